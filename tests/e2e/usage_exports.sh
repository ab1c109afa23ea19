#!/usr/bin/env bash
# keldrun-report on two statistics files (one with changing columns, one
# from another license server with a feature of the same name): the long
# table and the JSON summary must read back with Python's csv and json
# modules as written; files without usable reports, a range past the data
# and wrong calls must end with the documented exit status, a message and no
# output written. A pool of the two servers' feature reads back summed.
set -euo pipefail
report=${1:?usage: usage_exports.sh path/to/keldrun-report}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '%s\r\n' \
  'Date;Time;cad;Total;In-Use;muc;Nord, "Alt";sim;Total;In-Use;muc;Nord, "Alt";0' \
  '5/4/2026;9:00;cad;4;3;2;1;sim;2;0;0;0;0' \
  '5/4/2026;9:01;cad;4;4;3;1;0;0;0;0;0;0' \
  'garbage' \
  'Date;Time;cad;Total;In-Use;ber;0' \
  '5/4/2026;9:30;cad;5;2;2;0' >a.csv
printf '%s\r\n' 'Date;Time;cad;Total;In-Use;0' '5/4/2026;9:00;cad;1;1;0' >b.csv

"$report" a.csv b.csv -o page.html --csv long.csv --summary-json summary.json --csv-daily daily.csv \
  --min-days 0 --min-reports 0 2>stderr.log ||
  fail "keldrun-report failed: $(cat stderr.log)"
python3 - <<'PY' || fail "exports do not read back as written"
import csv, json
with open("long.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
assert rows[0] == ["source", "time", "feature", "total", "in_use", "location", "users"], rows[0]
expected = [
    ["a.csv", "2026-05-04T09:00:00", "cad", "4", "3", "muc", "2"],
    ["a.csv", "2026-05-04T09:00:00", "cad", "4", "3", 'Nord, "Alt"', "1"],
    ["a.csv", "2026-05-04T09:00:00", "sim", "2", "0", "muc", "0"],
    ["a.csv", "2026-05-04T09:00:00", "sim", "2", "0", 'Nord, "Alt"', "0"],
    ["a.csv", "2026-05-04T09:01:00", "cad", "4", "4", "muc", "3"],
    ["a.csv", "2026-05-04T09:01:00", "cad", "4", "4", 'Nord, "Alt"', "1"],
    ["a.csv", "2026-05-04T09:30:00", "cad", "5", "2", "ber", "2"],
    ["b.csv", "2026-05-04T09:00:00", "cad", "1", "1", "", ""],
]
assert rows[1:] == expected, rows[1:]
with open("summary.json", encoding="utf-8") as f:
    summary = json.load(f)
assert summary["sources"] == ["a.csv", "b.csv"], summary["sources"]
assert summary["reports"] == 4, summary["reports"]
features = [(r["source"], r["feature"], r["verdict"], r["seats"]) for r in summary["features"]]
assert sorted(features) == [("a.csv", "cad", "tight", 5), ("a.csv", "sim", "oversized", 2),
                            ("b.csv", "cad", "tight", 1)], features
cad = next(r for r in summary["features"] if r["source"] == "a.csv" and r["feature"] == "cad")
assert cad["peak_in_use"] == 4 and cad["total_min"] == 4 and cad["total_max"] == 5, cad
assert cad["working_time"]["covers_100"] == 4, cad
# a.csv's cad was at its limit of 4: its figures from 4 up are floors.
assert cad["working_time"]["covers_100_censored"] is True, cad
sim = next(r for r in summary["features"] if r["feature"] == "sim")
assert sim["working_time"]["covers_100_censored"] is False, sim
with open("daily.csv", newline="", encoding="utf-8") as f:
    daily = list(csv.DictReader(f))
got = [(r["source"], r["date"], r["feature"], r["peak"], r["limit_minutes"], r["location"],
        r["location_peak"]) for r in daily]
assert got == [
    ("a.csv", "2026-05-04", "cad", "4", "1", "muc", "3"),
    ("a.csv", "2026-05-04", "cad", "4", "1", 'Nord, "Alt"', "1"),
    ("a.csv", "2026-05-04", "cad", "4", "1", "ber", "2"),
    ("a.csv", "2026-05-04", "sim", "0", "0", "muc", "0"),
    ("a.csv", "2026-05-04", "sim", "0", "0", 'Nord, "Alt"', "0"),
    ("a.csv", "2026-05-04", "sim", "0", "0", "ber", "0"),
    ("b.csv", "2026-05-04", "cad", "1", "1", "", ""),
], got
PY
grep -q 'a.csv: Anzahl der Felder passt nicht zur Kopfzeile, .*: Zeile 4' stderr.log ||
  fail "no note on the bad line: $(cat stderr.log)"
grep -q '<a href="#f2">cad</a>' page.html || fail "second file's cad has no row of its own"

# Names a spreadsheet would run as formulas open as text, in both tables.
printf '%s\r\n' 'Date;Time;=HYPERLINK("http://x");Total;In-Use;@loc;0' \
  '5/4/2026;9:00;=HYPERLINK("http://x");2;1;1;0' >formula.csv
"$report" formula.csv --csv f-long.csv --csv-daily f-daily.csv 2>/dev/null || fail "formula.csv failed"
python3 - <<'PY' || fail "a cell starting a formula went out unchanged"
import csv
for name in ("f-long.csv", "f-daily.csv"):
    with open(name, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    for row in rows:
        for key, value in row.items():
            assert not value or value[0] not in "=+-@\t\r", (name, key, value)
        assert row["feature"] == "'=HYPERLINK(\"http://x\")", row
        assert row["location"] == "'@loc", row
PY

# A file rotated without a header continues the columns of the one before it.
printf '%s\r\n' '5/4/2026;9:40;cad;5;5;5;0' >rotated.csv
"$report" a.csv rotated.csv --summary-json rotated.json --min-days 0 --min-reports 0 2>rotated.log ||
  fail "rotated file not read: $(cat rotated.log)"
# -F: the quotes are several bytes each, which '.' does not match without a UTF-8 locale.
grep -qF 'rotated.csv: Datei beginnt ohne Kopfzeile; mit den Spalten von „a.csv“ gelesen: Zeile 1' rotated.log ||
  fail "no note on the continued columns: $(cat rotated.log)"
python3 -c 'import json; s = json.load(open("rotated.json")); assert s["reports"] == 4, s["reports"]' ||
  fail "rotated file's sample not counted"

# With prices: the chargeback table reads back with csv, each feature's parts
# add up to its yearly cost and the summary's total; a location named like a
# formula opens as text. Without prices nothing in money appears.
printf '%s\r\n' \
  'Date;Time;cad;Total;In-Use;muc;@ham;sim;Total;In-Use;muc;@ham;0' \
  '5/4/2026;9:00;cad;6;3;1;2;sim;2;1;1;0;0' \
  '5/4/2026;9:01;cad;6;3;2;1;sim;2;0;0;0;0' >priced.csv
printf '%s\n' '# Preise 2026' 'cad;1000,01;EUR' 'sim;250' 'unused;9' >prices.csv
"$report" priced.csv --prices prices.csv --chargeback-csv charge.csv --summary-json priced.json \
  -o priced.html --min-days 0 --min-reports 0 2>priced.log || fail "priced run failed: $(cat priced.log)"
python3 - <<'PY' || fail "chargeback does not read back or add up"
import csv, json
from decimal import Decimal
with open("charge.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
assert list(rows[0].keys()) == ["location", "source", "feature", "user_hours", "cost", "currency"]
got = [(r["location"], r["feature"], r["user_hours"], r["cost"], r["currency"]) for r in rows]
# cad: 6 x 1000.01 = 6000.06 in halves (3 user-minutes each); sim: 500.00 to muc alone.
assert got == [("muc", "cad", "0.05", "3000.03", "EUR"), ("muc", "sim", "0.02", "500.00", "EUR"),
               ("'@ham", "cad", "0.05", "3000.03", "EUR")], got
summary = json.load(open("priced.json", encoding="utf-8"))
total = sum(Decimal(r["cost"]) for r in rows)
assert total == Decimal(str(summary["money"]["yearly_cost"])) == Decimal("6500.06"), total
assert summary["money"]["currency"] == "EUR", summary["money"]
cad = next(r for r in summary["features"] if r["feature"] == "cad")
assert cad["seats_to_drop"] == 2 and cad["yearly_saving"] == 2000.02, cad
PY
grep -qF 'Wer trägt welche Kosten' priced.html || fail "no chargeback table on the page"
"$report" priced.csv -o unpriced.html --min-days 0 --min-reports 0 2>/dev/null || fail "unpriced run failed"
if grep -q 'Kosten' unpriced.html; then fail "money on a page without prices"; fi
printf 'cad;12.000,00\n' >bad-prices.csv
"$report" priced.csv --prices bad-prices.csv -o bad.html 2>bad.log && fail "bad prices accepted"
grep -qF 'bad-prices.csv:1: Preis nicht lesbar' bad.log || fail "bad prices not named: $(cat bad.log)"
[ ! -e bad.html ] || fail "page written despite bad prices"
# The prices file is an input: no output may replace it.
cp prices.csv prices.orig
"$report" priced.csv --prices prices.csv --chargeback-csv prices.csv 2>/dev/null &&
  fail "chargeback over the prices file accepted"
"$report" priced.csv --prices prices.csv -o prices.csv 2>/dev/null && fail "page over the prices file accepted"
cmp -s prices.csv prices.orig || fail "prices file changed"

# The forecast in the summary: seven months growing by one a month (the
# hand-checked line of forecast_test.cpp: 6 + (k - 3), standard error
# 0.16903), a partial first and last month left out, the seats (20) reached
# in June 2027 and 17 expected at the renewal in March 2027.
python3 - <<'PY'
from datetime import datetime, timedelta
series = [4, 3, 5, 6, 7, 7, 10]
t, end = datetime(2025, 12, 25), datetime(2026, 8, 4)
with open("growing.csv", "w", newline="") as f:
    f.write("Date;Time;cad;Total;In-Use;0\r\n")
    while t < end:
        k = (t.year - 2026) * 12 + t.month - 1
        in_use = series[k] if 0 <= k < len(series) else 15
        f.write(f"{t.month}/{t.day}/{t.year};{t.hour}:00;cad;20;{in_use};0\r\n")
        t += timedelta(hours=1)
PY
"$report" growing.csv --summary-json growing.json --renewal 2027-03-31 2>growing.log ||
  fail "growing file failed: $(cat growing.log)"
python3 - <<'PY' || fail "forecast does not read back as documented"
import json
cad = json.load(open("growing.json", encoding="utf-8"))["features"][0]
fc = cad["forecast"]
assert list(fc) == ["stretch", "months", "censored_months", "trend", "no_trend", "renewal"], list(fc)
assert fc["stretch"] == "working_time" and fc["no_trend"] is None, fc
months = fc["months"]
assert [m["month"] for m in months] == ["2025-12"] + [f"2026-{m:02d}" for m in range(1, 9)], months
assert list(months[1]) == ["month", "reports", "p95", "p95_censored", "limit_share", "coverage",
                           "counted"], list(months[1])
assert [m["p95"] for m in months] == [15, 4, 3, 5, 6, 7, 7, 10, 15], months
assert [m["counted"] for m in months] == [False] + [True] * 7 + [False], months
assert all(0 <= m["coverage"] <= 1 and m["limit_share"] == 0 for m in months), months
trend = fc["trend"]
assert list(trend) == ["months", "per_month", "stderr", "residual", "reaches_seats"], list(trend)
assert trend["months"] == 7 and abs(trend["per_month"] - 1) < 1e-9, trend
assert abs(trend["stderr"] - 0.16903) < 1e-5 and trend["reaches_seats"] == "2027-06", trend
renewal = fc["renewal"]
assert renewal["date"] == "2027-03-31" and renewal["month"] == "2027-03", renewal
assert renewal["outcome"] == "projected" and abs(renewal["expected_p95"] - 17) < 1e-9, renewal
assert abs(renewal["band_high"] - renewal["expected_p95"] - 4.18159) < 1e-4, renewal
# Without --renewal the key is there and null; a short range has no trend and says why.
plain = json.load(open("summary.json", encoding="utf-8"))["features"][0]["forecast"]
assert plain["renewal"] is None and plain["trend"] is None, plain
assert plain["no_trend"] == "too_few_months", plain
PY
# A pool of one feature on two servers: summed minute by minute in the
# summary's "pools" and in the long table; server 2 has no report at 9:02
# (marked, not summed as 0) and its 9:04 comes before its 9:03. Priced, the
# pool counts in no sum: its seats are the members' seats.
printf '%s\r\n' 'Date;Time;CAD;Total;In-Use;muc;0' '5/4/2026;9:00;CAD;5;2;2;0' \
  '5/4/2026;9:01;CAD;5;5;5;0' '5/4/2026;9:02;CAD;5;4;4;0' '5/4/2026;9:03;CAD;5;3;3;0' \
  '5/4/2026;9:04;CAD;5;1;1;0' >server1.csv
printf '%s\r\n' 'Date;Time;CAD;Total;In-Use;muc;ber;0' '5/4/2026;9:00;CAD;3;1;0;1;0' \
  '5/4/2026;9:01;CAD;3;3;1;2;0' '5/4/2026;9:04;CAD;3;0;0;0;0' '5/4/2026;9:03;CAD;3;2;2;0;0' >server2.csv
printf 'CAD;100\n' >pool-prices.csv
"$report" server1.csv server2.csv --pool CAD=server1.csv:CAD,server2.csv:CAD --summary-json pool.json \
  --csv pool-long.csv -o pool.html --prices pool-prices.csv --min-days 0 --min-reports 0 2>pool.log ||
  fail "pool run failed: $(cat pool.log)"
python3 - <<'PY' || fail "pool does not read back as summed"
import csv, json
summary = json.load(open("pool.json", encoding="utf-8"))
assert summary["sources"] == ["server1.csv", "server2.csv"], summary["sources"]
assert summary["reports"] == 9, summary["reports"]
assert sorted((r["source"], r["feature"]) for r in summary["features"]) == [
    ("server1.csv", "CAD"), ("server2.csv", "CAD")], summary["features"]
[pool] = summary["pools"]
assert pool["name"] == "CAD" and pool["source"] == "Pool CAD", pool
assert pool["members"] == [
    {"file": "server1.csv", "feature": "CAD", "minutes_missing": 0, "lines_outside_window": 0,
     "lines_same_minute": 0},
    {"file": "server2.csv", "feature": "CAD", "minutes_missing": 1, "lines_outside_window": 0,
     "lines_same_minute": 0}], pool["members"]
assert (pool["minutes"], pool["minutes_complete"], pool["minutes_incomplete"]) == (5, 4, 1), pool
assert pool["incomplete_stretches"] == 1, pool
assert pool["longest_incomplete"] == [
    {"from": "2026-05-04T09:02:00", "to": "2026-05-04T09:03:00", "minutes": 1}], pool
# 9:00 3 of 8, 9:01 8 of 8, 9:03 5 of 8, 9:04 1 of 8; never 4 of 5 (server 1 alone at 9:02).
assert (pool["seats"], pool["total_min"], pool["peak_in_use"], pool["reports"]) == (8, 8, 8, 4), pool
assert pool["whole_range"]["limit_hours"] * 60 == 1, pool["whole_range"]
assert pool["yearly_cost"] is None, pool
assert summary["money"]["yearly_cost"] == 800, summary["money"]
with open("pool-long.csv", newline="", encoding="utf-8") as f:
    rows = [r for r in csv.DictReader(f) if r["source"] == "Pool CAD"]
got = [(r["time"][11:16], r["total"], r["in_use"], r["location"], r["users"]) for r in rows]
assert got == [
    ("09:00", "8", "3", "muc", "2"), ("09:00", "8", "3", "ber", "1"),
    ("09:01", "8", "8", "muc", "6"), ("09:01", "8", "8", "ber", "2"),
    ("09:03", "8", "5", "muc", "5"), ("09:03", "8", "5", "ber", "0"),
    ("09:04", "8", "1", "muc", "1"), ("09:04", "8", "1", "ber", "0")], got
PY
grep -qF '1 Minute ohne alle Mitglieder' pool.html || fail "pool page does not mark the minute"
grep -qF '04.05.2026 09:02 – 04.05.2026 09:03 (1 min)' pool.html || fail "pool page lacks the stretch"
expect_pool_refused() {
  local message=$1; shift
  rm -f pool-out.html
  local got=0
  "$report" server1.csv server2.csv -o pool-out.html "$@" 2>err.log || got=$?
  [ "$got" -eq 2 ] || fail "exit $got instead of 2 for: $* ($(cat err.log))"
  grep -qF -- "$message" err.log || fail "no \"$message\" for: $*: $(cat err.log)"
  [ ! -e pool-out.html ] || fail "page written for: $*"
}
expect_pool_refused 'Pool "CAD": server2.csv hat kein Feature "CDA" (vorhanden: CAD).' \
  --pool CAD=server1.csv:CAD,server2.csv:CDA
expect_pool_refused 'Pool "CAD": "server3.csv" ist keine der angegebenen Statistikdateien' \
  --pool CAD=server1.csv:CAD,server3.csv:CAD
expect_pool_refused 'Pool "CAD": Mitglied "server2.csv" ohne Feature' --pool CAD=server1.csv:CAD,server2.csv

# No command line harms an input: an output whose temporary file is the
# input, two outputs on one file, an output linked to the input.
cp a.csv stats.tmp && cp a.csv a.orig
ln -s a.csv linked.html
for args in "-o stats" "--csv stats" "-o same.out --csv same.out" "-o linked.html" \
            "--summary-json s.json --csv-daily s.json.tmp"; do
  # shellcheck disable=SC2086
  if "$report" stats.tmp a.csv $args 2>harm.log; then fail "accepted: $args"; fi
  cmp -s stats.tmp a.orig && cmp -s a.csv a.orig || fail "input changed by: $args"
  [ -L linked.html ] || fail "link replaced by: $args"
  [ ! -e stats ] && [ ! -e same.out ] && [ ! -e s.json ] || fail "output written for: $args"
done

# expect_exit STATUS MESSAGE ARGS...: keldrun-report ARGS ends with STATUS,
# says MESSAGE on stderr and writes neither page nor table.
expect_exit() {
  local status=$1 message=$2; shift 2
  rm -f out.html out.csv
  local got=0
  "$report" "$@" 2>err.log || got=$?
  [ "$got" -eq "$status" ] || fail "exit $got instead of $status for: $* ($(cat err.log))"
  grep -qF -- "$message" err.log || fail "no \"$message\" for: $*: $(cat err.log)"
  [ ! -e out.html ] && [ ! -e out.csv ] && [ ! -e out.csv.tmp ] || fail "output written for: $*"
}
: >empty.csv
expect_exit 1 "Keine auswertbaren Berichte in empty.csv; nichts geschrieben" empty.csv -o out.html
expect_exit 1 "Keine auswertbaren Berichte in /etc/passwd" /etc/passwd -o out.html --csv out.csv
expect_exit 1 "Keine auswertbaren Berichte im gewählten Zeitraum 01.01.2027 00:00 – Ende in a.csv; nichts geschrieben. a.csv: Berichte vom 04.05.2026 09:00 bis 04.05.2026 09:30." \
  a.csv -o out.html --csv out.csv --from 2027-01-01
expect_exit 1 "rotated.csv: Berichte vom 04.05.2026 09:40 bis 04.05.2026 09:40, aber ohne Kopfzeile" \
  rotated.csv -o out.html
expect_exit 1 "missing.csv: No such file or directory" missing.csv -o out.html
expect_exit 2 "Unbekannte Option: --verbose" a.csv -o out.html --verbose
expect_exit 2 "Option --from ist mehrfach angegeben" a.csv -o out.html --from 2026-01-01 --from 2026-02-01
expect_exit 2 "Datum und Uhrzeit geh" a.csv -o out.html --from 2026-05-04 9:00
expect_exit 2 "Keine Ausgabe angegeben" a.csv
expect_exit 2 "Datum für --renewal nicht lesbar: \"2027-02-30\"" a.csv -o out.html --renewal 2027-02-30
# A wrong call: its reason and one line pointing at --help, not the help.
"$report" a.csv --verbose 2>err.log && fail "--verbose accepted"
[ "$(wc -l <err.log)" -eq 2 ] && grep -qx 'Alle Optionen: keldrun-report --help' err.log ||
  fail "usage error not two lines: $(cat err.log)"

# A page that exists stays as it was when there is nothing to show.
echo "old page" >kept.html
"$report" empty.csv -o kept.html 2>/dev/null && fail "empty file accepted"
[ "$(cat kept.html)" = "old page" ] || fail "page replaced although nothing was to show"

# Into a log file, no progress line with carriage returns, even for a big file.
awk 'BEGIN { printf "Date;Time;cad;Total;In-Use;0\r\n"
            for (i = 0; i < 800000; i++) printf "5/4/2026;9:00;cad;4;3;0\r\n" }' >big.csv
"$report" big.csv -o big.html 2>big.log || fail "big file failed: $(cat big.log)"
if grep -q $'\r' big.log; then fail "progress line written into a log file"; fi
grep -q "800000 Berichte" big.log || fail "unexpected summary: $(cat big.log)"
# The collector's widest lines: 30,000 features at 4 locations.
awk 'BEGIN { printf "Date;Time"
            for (f = 0; f < 30000; f++) printf ";feature%d;Total;In-Use;muc;ham;ber;fra", f
            printf ";0\r\n5/4/2026;9:00"
            for (f = 0; f < 30000; f++) printf ";feature%d;9;3;1;1;1;0", f
            printf ";0\r\n" }' >wide.csv
[ "$(head -1 wide.csv | wc -c)" -gt 1048576 ] || fail "wide header not over 1 MiB"
"$report" wide.csv -o wide.html --summary-json wide.json --min-days 0 --min-reports 0 2>wide.log ||
  fail "wide file failed: $(cat wide.log)"
grep -q "1 Berichte, 30000 Features" wide.log || fail "wide file: $(cat wide.log)"
[ "$(stat -c %s wide.html)" -lt 5000000 ] || fail "page of 30,000 features too big: $(stat -c %s wide.html)"
echo "ok: exports read back, exit statuses 0/1/2 as documented"
