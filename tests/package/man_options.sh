#!/usr/bin/env bash
# The manual page and --help name the same options: every option that
# PROGRAM --help prints is in the page (roff source, "\-" read as "-"), and
# every option the page names is one --help prints, so neither tells of an
# option the program does not have.
set -euo pipefail
program=${1:?usage: man_options.sh PROGRAM PAGE.1}
page=${2:?}
# An option: a dash or two and a letter at the start of a word (after a blank,
# "[", "," or a line start), so that "Entscheidungs-" and "08:00-18:00" are not.
options() { grep -oE '(^|[][ ,(])--?[a-z][a-z-]*' | sed -E 's/^[][ ,(]//' | sort -u; }
from_help=$("$program" --help | options)
from_page=$(sed 's/\\-/-/g' "$page" | options)
[ -n "$from_help" ] || { echo "FAIL: no option found in $program --help" >&2; exit 1; }
missing=$(comm -23 <(echo "$from_help") <(echo "$from_page"))
extra=$(comm -13 <(echo "$from_help") <(echo "$from_page"))
[ -z "$missing" ] || echo "FAIL: --help has, $page lacks:" $missing >&2
[ -z "$extra" ] || echo "FAIL: $page has, --help lacks:" $extra >&2
[ -z "$missing$extra" ]
echo "ok: $(echo $from_help | wc -w) options in both"
