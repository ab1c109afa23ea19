#!/usr/bin/env bash
# keldrun-report's pages for a week, a year, ten years, a year of 30
# features at 5 locations and a week of 50 features, opened in headless
# Chromium: each must hold drawn SVG charts, and the first screen
# (1100 x 900) must show the decision table with its verdicts in colour.
# Exits 77 (skipped) when Chromium is not installed; scripts/test
# installs it. With KEEP_SCREENSHOTS=DIR the screenshots are kept there.
set -euo pipefail
report=${1:?usage: usage_pages_in_chromium.sh path/to/keldrun-report path/to/png_probe}
probe=${2:?usage: usage_pages_in_chromium.sh path/to/keldrun-report path/to/png_probe}
here=$(cd "$(dirname "$0")" && pwd)
demo=$here/../../usage/demo
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

chromium_run() {
  local profile=$work/profile-$1; shift
  timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" "$@" 2>>"$work/chromium.log"
}

# check NAME MIN_CHARTS VERDICT_COLOUR...: renders NAME.html, counts its
# charts, screenshots the first screen and looks for the verdict colours.
check() {
  local name=$1 charts=$2; shift 2
  chromium_run "$name-dom" --dump-dom "file://$work/$name.html" >"$work/$name.dom" ||
    fail "$name: chromium --dump-dom failed"
  local found
  found=$(grep -o '<svg class="chart' "$work/$name.dom" | wc -l)
  [ "$found" -ge "$charts" ] || fail "$name: $found charts, expected at least $charts"
  if grep -Eq '<path class="(inuse|curve)"[^>]* d=""' "$work/$name.dom"; then fail "$name: empty path"; fi
  chromium_run "$name-shot" --hide-scrollbars --window-size=1100,900 --screenshot="$work/$name.png" \
    "file://$work/$name.html" >/dev/null || fail "$name: chromium --screenshot failed"
  "$probe" "$work/$name.png" "$@" >"$work/$name.probe" || fail "$name: screenshot not readable"
  value() { awk -v key="$1" '$1 == key { print $2 }' "$work/$name.probe"; }
  [ "$(value not-white)" -gt 30000 ] || fail "$name: screenshot nearly blank: $(cat "$work/$name.probe")"
  for colour in "$@"; do
    [ "$(value "$colour")" -gt 200 ] || fail "$name: colour $colour missing on the first screen: $(cat "$work/$name.probe")"
  done
  if [ -n "${KEEP_SCREENSHOTS:-}" ]; then cp "$work/$name.png" "$KEEP_SCREENSHOTS/"; fi
  echo "$name: $found charts; $(tr '\n' ' ' <"$work/$name.probe")"
}

# Verdict badges: f8d0d0 "zu knapp", fde9c4 "überdimensioniert". With 50
# features the first screen holds only the tight ones, sorted first.
bash "$demo/generate_statistics.sh" 7 5 >"$work/week.csv"
"$report" "$work/week.csv" -o "$work/week.html" 2>/dev/null || fail "week: keldrun-report failed"
check week 9 f8d0d0 fde9c4
bash "$demo/generate_statistics.sh" 365 1 >"$work/year.csv"
"$report" "$work/year.csv" -o "$work/year.html" 2>/dev/null || fail "year: keldrun-report failed"
grep -q '<svg class="chart daily"' "$work/year.html" || fail "year: no daily chart"
check year 9 f8d0d0 fde9c4
bash "$demo/generate_statistics.sh" 3650 5 >"$work/decade.csv"
"$report" "$work/decade.csv" -o "$work/decade.html" 2>/dev/null || fail "decade: keldrun-report failed"
check decade 9 f8d0d0 fde9c4
bash "$demo/generate_many.sh" 365 5 30 5 >"$work/wide.csv"
"$report" "$work/wide.csv" -o "$work/wide.html" 2>/dev/null || fail "wide: keldrun-report failed"
check wide 90 f8d0d0
bash "$demo/generate_many.sh" 7 5 50 4 >"$work/many.csv"
"$report" "$work/many.csv" -o "$work/many.html" 2>/dev/null || fail "50 features: keldrun-report failed"
check many 150 f8d0d0
echo "ok"
