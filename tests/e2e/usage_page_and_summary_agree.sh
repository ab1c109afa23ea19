#!/usr/bin/env bash
# The page and the JSON summary of the demo year side by side: every row of
# the decision table must say what the summary says of its feature (seats,
# peak, percentiles with their floors, time and days at the limit, trend,
# verdict, reason, seats to drop, what-if and renewal lines, cost and
# saving), and so must the first lines (verdicts counted, what can go, who
# pays), the sum row and each section's mean In-Use. Once for the demo year
# with prices and a renewal date, once with a pool of it and a second server.
set -euo pipefail
report=${1:?usage: usage_page_and_summary_agree.sh path/to/keldrun-report}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
command -v python3 >/dev/null || fail "python3 not installed"

make_work
cd "$work"
bash "$here/../../usage/demo/generate_statistics.sh" 365 1 >year.csv
ln -s year.csv server2.csv
printf '%s\n' 'featA;1200;EUR' 'featB;850;EUR' 'featC;2400;EUR' >prices.csv

"$report" year.csv --prices prices.csv --renewal 2027-03-31 -o year.html \
  --summary-json year.json 2>year.log || fail "demo year: $(cat year.log)"
"$report" year.csv server2.csv --pool "featA=year.csv:featA,server2.csv:featA" \
  --prices prices.csv -o pool.html --summary-json pool.json 2>pool.log || fail "pool: $(cat pool.log)"

cat >agree.py <<'PY'
import html.parser, json, re, sys

NB = "\u00a0"

def dec(value, digits):
    return f"{value:.{digits}f}".replace(".", ",")

def pct(share):
    return dec(share * 100, 1) + " %"

def hours(h):
    return dec(h, 0 if h >= 10 else 1) + " h"

def money(amount, currency):
    grouped = f"{amount:,.2f}".replace(",", "_").replace(".", ",").replace("_", ".")
    return grouped + " " + currency

def needed(c, p):
    if c["reports"] == 0:
        return "\u2013"
    return ("\u2265 " if c[f"covers_{p}_censored"] else "") + str(c[f"covers_{p}"])

class Table(html.parser.HTMLParser):
    """The decision table's cells: text, the <small> line, the reason lines."""
    def __init__(self):
        super().__init__()
        self.inside = False
        self.rows, self.cell, self.where = [], None, None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table" and a.get("class") == "decision":
            self.inside = True
        if not self.inside:
            return
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = {"text": "", "small": "", "reasons": [], "href": None,
                         "span": int(a.get("colspan", 1)), "tag": tag}
            self.rows[-1].append(self.cell)
            self.where = "text"
        elif tag == "small":
            self.where = "small"
        elif tag == "div":
            self.cell["reasons"].append("")
            self.where = "reason"
        elif tag == "a" and self.cell is not None:
            self.cell["href"] = a.get("href")
        elif tag == "br" and self.cell is not None:
            self.cell["text"] += " "
    def handle_endtag(self, tag):
        if tag == "table" and self.inside:
            self.inside = False
        elif tag in ("td", "th"):
            self.cell = None
        elif tag in ("small", "div"):
            self.where = "text"
    def handle_data(self, data):
        if not self.inside or self.cell is None:
            return
        data = data.replace(NB, " ")
        if self.where == "reason":
            self.cell["reasons"][-1] += data
        else:
            self.cell[self.where] += data

def check(name):
    page = open(f"{name}.html", encoding="utf-8").read()
    summary = json.load(open(f"{name}.json", encoding="utf-8"))
    rows_json = summary["features"] + summary["pools"]
    table = Table()
    table.feed(page)
    head, sub, *rows = table.rows
    columns = []
    for th in head:
        columns += [c["text"] for c in sub] if th["span"] > 1 else [th["text"]]
    problems = []
    def expect(what, got, want):
        if got != want:
            problems.append(f"{name}: {what}: page {got!r}, summary {want!r}")
    body = [r for r in rows if r[0]["tag"] == "td"]
    expect("rows", len(body), len(rows_json))
    currency = summary["money"]["currency"].replace(NB, " ")
    by_name = {(f["source"], f["feature"]): f for f in rows_json}
    order = []
    for cells in body:
        cell = dict(zip(columns, cells))
        source = cell["Quelle"]["text"] if "Quelle" in cell else summary["sources"][0]
        label = f"{source}:{cell['Feature']['text']}"
        f = by_name.get((source, cell["Feature"]["text"]))
        if f is None:
            problems.append(f"{name}: {label} is not in the summary")
            continue
        if not source.startswith("Pool "):
            order.append(f)
        seats = str(f["seats"])
        if f["total_min"] != f["total_max"]:
            seats += f"{f['total_min']}\u2013{f['total_max']}"
        expect(label + " seats", cell["Lizenzen (Total)"]["text"] + cell["Lizenzen (Total)"]["small"], seats)
        expect(label + " peak", cell["Spitze In-Use"]["text"], str(f["peak_in_use"]))
        w, a = f["working_time"], f["whole_range"]
        for p in ("95", "99", "100"):
            expect(f"{label} {p} %", (cell[p + " %"]["text"], cell[p + " %"]["small"]),
                   (needed(w, p), "ges. " + needed(a, p)))
        expect(label + " time at the limit", (cell["Zeit am Limit"]["text"], cell["Zeit am Limit"]["small"]),
               (f"{hours(w['limit_hours'])} ({pct(w['limit_share'])})",
                f"ges. {hours(a['limit_hours'])} ({pct(a['limit_share'])})"))
        expect(label + " days at the limit", (cell["Tage am Limit"]["text"], cell["Tage am Limit"]["small"]),
               (str(w["limit_days"]), "ges. " + str(a["limit_days"])))
        t = f["trend"]
        arrow = {1: "\u2197", -1: "\u2198", 0: "\u2192"}[t["direction"]] if t else None
        expect(label + " trend", cell["Trend am Limit (4 Wochen)"]["text"],
               f"{arrow} {pct(t['earlier_limit_share'])} \u2192 {pct(t['recent_limit_share'])}" if t else "\u2013")
        verdict = cell["Urteil"]
        expect(label + " verdict", verdict["text"], f["verdict_text"])
        reasons = verdict["reasons"]
        expect(label + " reason", reasons[0] if reasons else None, f["reason"])
        drop = f["seats_to_drop"]
        expect(label + " seats to drop", any(r.startswith(f"{drop} Lizenz") and r.endswith(" weg") for r in reasons), drop > 0)
        expect(label + " what-if line", f["what_if_line"] in reasons, f["what_if_line"] != "")
        renewal = f["forecast"]["renewal"]
        expect(label + " renewal line", any(r.startswith(f"zur Verl\u00e4ngerung {renewal['month']}: ") for r in reasons) if renewal else False, renewal is not None)
        if f["source"].startswith("Pool "):
            expect(label + " money", (cell["Kosten pro Jahr"]["text"], cell["Kosten pro Jahr"]["span"]), ("Pool: bei den Mitgliedern", 2))
            expect(label + " price", f["price_per_seat"], None)
        else:
            expect(label + " cost", cell["Kosten pro Jahr"]["text"], money(f["yearly_cost"], currency))
            expect(label + " saving", cell["Einsparung pro Jahr"]["text"],
                   money(f["yearly_saving"], currency) if f["yearly_saving"] > 0 else "\u2013")
        anchor = cell["Feature"]["href"]
        section = page[page.index(f'<h2 id="{anchor[1:]}"'):]
        mean = re.search(r"<tr><th>Mittel In-Use</th><td>([^<]*)</td>", section).group(1)
        expect(label + " mean In-Use", mean, f"{dec(w['mean_in_use'], 1)} in der Arbeitszeit, {dec(a['mean_in_use'], 1)} insgesamt")
    expect("order of the statistics files' features", order, summary["features"])
    m = summary["money"]
    sums = [r for r in rows if r[0]["text"] == "Summe der Features mit Preis"]
    expect("sum row", [c["text"] for c in sums[0][1:]] if sums else None,
           [money(m["yearly_cost"], currency), money(m["yearly_saving"], currency)])
    # The first lines.
    names = {"tight": "zu knapp", "oversized": "\u00fcberdimensioniert", "fitting": "passend",
             "too_little_data": "zu wenig Daten", "no_data": "keine Daten"}
    counted = [f"{sum(f['verdict'] == k for f in rows_json)} {v}" for k, v in names.items()
               if any(f["verdict"] == k for f in rows_json)]
    n = len(rows_json)
    expect("verdicts counted", re.search(r'<p class="counts">([^<]*)</p>', page).group(1),
           f"{n} Feature{'s' if n != 1 else ''}: " + ", ".join(counted))
    glance = page[page.index('<div class="glance">'):page.index('<h2 id="entscheidung">')].replace(NB, " ")
    for f in rows_json:
        if f["seats_to_drop"] > 0 and f["verdict"] != "tight":
            item = f"{f['feature']}: {f['seats_to_drop']} Lizenz"
            if f["price_per_seat"] is not None:
                item = item + ("en" if f["seats_to_drop"] > 1 else "") + f" ({money(f['yearly_saving'], currency)} pro Jahr)"
            expect(f"can go: {f['feature']}", item in glance, True)
    for c in m["chargeback"]:
        expect(f"who pays: {c['location']}", f"{c['location']} {money(c['yearly_cost'], currency)}" in glance, True)
    print(f"{name}: {len(body)} rows agree")
    return problems

problems = check("year") + check("pool")
if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
PY
python3 agree.py || fail "the page and the summary disagree"
echo "ok"
