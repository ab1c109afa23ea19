#!/usr/bin/env bash
# keldrun-report.exe under Wine takes file names as bytes like the Linux
# build: a statistics file and a page whose names hold a non-ASCII letter and
# a blank; a second run replaces the page (Windows renames only onto a free
# name unless told to replace); the statistics file itself as the page is
# refused and left as it was.
set -euo pipefail
source "$(dirname "$0")/win32_lib.sh"
wine_test_arguments report -- "$@"

# Wine turns Unix file names into Windows ones through the Unix locale's
# character set; in the C locale "ä" has no Windows name at all. The names are
# UTF-8 here, so Wine runs with a UTF-8 locale whatever the caller's is.
export LC_ALL=C.UTF-8

make_work
statistics="$work/Statistik März.csv"
page="$work/Nutzung März.html"
worked_example_statistics >"$statistics"

for run in first second; do
  "$wine_run" "$prefix" "$report" "$(windows_path "$statistics")" -o "$(windows_path "$page")" \
    >/dev/null 2>"$work/stderr.log" || { cat "$work/stderr.log" >&2; fail "$run run failed"; }
  grep -q featA "$page" || fail "$run run: no page with featA"
done
[ -z "$(find "$work" -name '*.tmp')" ] || fail "temporary page left"
echo "ok: page written and replaced under non-ASCII names"

status=0
"$wine_run" "$prefix" "$report" "$(windows_path "$statistics")" -o "$(windows_path "$statistics")" \
  >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "page onto the statistics file: exit status $status, expected 1"
expect_bytes "$statistics" worked_example_statistics
echo "ok: the statistics file as the page is refused"
