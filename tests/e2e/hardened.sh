#!/usr/bin/env bash
# The release program is built hardened: a position-independent executable
# with full RELRO (read-only relocations, bound at start), stack protector
# and fortified library calls.
set -euo pipefail
program=${1:?usage: hardened.sh path/to/keldrun}
fail() { echo "FAIL: $program: $*" >&2; exit 1; }
readelf -hW "$program" | grep -q 'Type:.*DYN' || fail "not a position-independent executable"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
readelf -dW "$program" | grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' || fail "relocations not bound at start (no -z now)"
symbols=$(readelf -sW --dyn-syms "$program")
grep -q __stack_chk_fail <<<"$symbols" || fail "no stack protector"
grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "no fortified library calls"
echo "ok: PIE, full RELRO, stack protector, fortified calls"
