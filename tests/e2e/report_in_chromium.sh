#!/usr/bin/env bash
# The real keldrun-report on a generated week of reports, opened in headless
# Chromium: the page must hold one chart per feature with drawn paths, and
# its screenshot must show the charts' colours. Exits 77 (skipped) when
# Chromium is not installed; scripts/test installs it.
set -euo pipefail
report=${1:?usage: report_in_chromium.sh path/to/keldrun-report path/to/png_probe}
probe=${2:?usage: report_in_chromium.sh path/to/keldrun-report path/to/png_probe}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
command -v chromium >/dev/null || { echo "chromium not installed: skipped"; exit 77; }

make_work
bash "$here/../../usage/demo/generate_statistics.sh" 7 5 >"$work/statistics.csv"
"$report" "$work/statistics.csv" -o "$work/report.html" 2>"$work/stderr.log" || fail "keldrun-report failed: $(cat "$work/stderr.log")"

# chromium PROFILE ARGS...: one headless run with a fresh profile, bounded in time.
chromium_run() {
  local profile=$work/profile-$1; shift
  timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" "$@" 2>>"$work/chromium.log"
}

chromium_run dom --dump-dom "file://$work/report.html" >"$work/dom.html" || fail "chromium --dump-dom failed"
charts=$(grep -o '<svg class="chart"' "$work/dom.html" | wc -l)
[ "$charts" -eq 3 ] || fail "expected 3 charts in the rendered page, found $charts"
for kind in stack inuse total; do
  empty=$(grep -Ec "<path class=\"$kind\"[^>]* d=\"\"" "$work/dom.html" || true)
  drawn=$(grep -Eo "<path class=\"$kind\"[^>]* d=\"M[0-9]" "$work/dom.html" | wc -l)
  [ "$empty" -eq 0 ] || fail "$empty empty $kind paths"
  [ "$drawn" -ge 3 ] || fail "only $drawn drawn $kind paths"
done

chromium_run shot --hide-scrollbars --window-size=1100,2400 --screenshot="$work/report.png" \
  "file://$work/report.html" >/dev/null || fail "chromium --screenshot failed"
[ -s "$work/report.png" ] || fail "no screenshot"
# The first two location colours of the stacks (muc, ham) and the In-Use line.
"$probe" "$work/report.png" 8fb8de f4b183 1f3b73 >"$work/probe.txt" || fail "screenshot not readable"
value() { awk -v key="$1" '$1 == key { print $2 }' "$work/probe.txt"; }
[ "$(value not-white)" -gt 100000 ] || fail "screenshot nearly blank: $(cat "$work/probe.txt")"
[ "$(value colours)" -gt 50 ] || fail "screenshot has too few colours: $(cat "$work/probe.txt")"
[ "$(value 8fb8de)" -gt 5000 ] || fail "muc stack not painted: $(cat "$work/probe.txt")"
[ "$(value f4b183)" -gt 2000 ] || fail "ham stack not painted: $(cat "$work/probe.txt")"
[ "$(value 1f3b73)" -gt 500 ] || fail "In-Use line not painted: $(cat "$work/probe.txt")"
echo "ok: 3 charts rendered; $(tr '\n' ' ' <"$work/probe.txt")"
