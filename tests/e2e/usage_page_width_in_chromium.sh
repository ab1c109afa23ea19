#!/usr/bin/env bash
# keldrun-report's widest pages in headless Chromium at a 1280 px window:
# nothing on them may be wider than the page's column (the body's content
# box), and the document must not scroll sideways. The pages: the demo year
# with prices and a renewal date; a pool of two servers with prices; 30
# features with a second file, a pool and prices, whose decision table has
# every column. A copy of each page gets a script at its end that measures
# the laid-out page and writes what sticks out into the DOM, which
# --dump-dom returns. Exits 77 (skipped) when Chromium is not installed.
set -euo pipefail
report=${1:?usage: usage_page_width_in_chromium.sh path/to/keldrun-report}
here=$(cd "$(dirname "$0")" && pwd)
demo=$here/../../usage/demo
source "$here/lib.sh"
command -v chromium >/dev/null || { echo "chromium not installed: skipped"; exit 77; }

make_work
cd "$work"
bash "$demo/generate_statistics.sh" 365 5 >year.csv
ln -s year.csv server2.csv
bash "$demo/generate_many.sh" 365 5 30 5 >wide.csv
{
  printf '%s\n' 'featA;1200;EUR' 'featB;850;EUR' 'featC;2400;EUR'
  for k in $(seq 1 30); do printf 'feature%02d;%d,50;EUR\n' "$k" $((k * 750)); done
} >prices.csv

cat >measure.html <<'JS'
<script>
(() => {
  const body = document.body, style = getComputedStyle(body), box = body.getBoundingClientRect();
  const left = box.left + parseFloat(style.paddingLeft);
  const right = box.right - parseFloat(style.paddingRight);
  const out = [];
  for (const e of document.querySelectorAll('body *')) {
    // An SVG's inside is scaled into the SVG's own box, which is measured.
    if (e.closest('svg') !== e && e.closest('svg') !== null) continue;
    const r = e.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (r.left < left - 0.5 || r.right > right + 0.5) {
      out.push(`${e.tagName} ${Math.round(r.left)}..${Math.round(r.right)}: ` +
               e.textContent.replace(/\s+/g, ' ').slice(0, 60));
    }
  }
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth)
    out.push(`document scrolls sideways: ${root.scrollWidth} > ${root.clientWidth}`);
  const pre = document.createElement('pre');
  pre.id = 'measured';
  pre.textContent = `column ${Math.round(left)}..${Math.round(right)}\n` + out.join('\n');
  body.appendChild(pre);
})();
</script>
JS

# check NAME ARGS...: writes NAME.html with ARGS and measures it.
check() {
  local name=$1; shift
  "$report" "$@" -o "$name.html" 2>"$name.log" || fail "$name: keldrun-report failed: $(cat "$name.log")"
  grep -q '<table class="decision">' "$name.html" || fail "$name: no decision table"
  cat "$name.html" measure.html >"$name-measured.html"
  timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile-$name" --window-size=1280,900 \
    --dump-dom "file://$work/$name-measured.html" >"$name.dom" 2>>chromium.log ||
    fail "$name: chromium --dump-dom failed"
  sed -n '/<pre id="measured">/,/<\/pre>/p' "$name.dom" | sed 's/<[^>]*>//g' >"$name.measured"
  grep -q '^column ' "$name.measured" || fail "$name: the page was not measured"
  local column wide
  column=$(head -1 "$name.measured")
  wide=$(tail -n +2 "$name.measured" | grep -c . || true)
  [ "$wide" -eq 0 ] || fail "$name: $wide elements beyond the page's $column:
$(tail -n +2 "$name.measured" | head -20)"
  echo "$name: nothing beyond the page's $column"
}

check year-priced year.csv --prices prices.csv --renewal 2027-03-31
check pool-priced year.csv server2.csv --pool "featA=year.csv:featA,server2.csv:featA" \
  --prices prices.csv
check wide-pool-priced wide.csv year.csv server2.csv \
  --pool "featA=year.csv:featA,server2.csv:featA" --prices prices.csv --renewal 2027-03-31
echo "ok"
