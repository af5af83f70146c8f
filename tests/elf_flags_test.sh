#!/usr/bin/env bash
# Checks the hardening of each program given, as its ELF headers show it: a position-independent
# executable (type DYN), immediate binding (BIND_NOW, or NOW among the FLAGS_1) and a GNU_RELRO
# segment. Immediate binding is what keeps the loader from saving the vector registers, which may
# hold the key, on a stack at a library function's first call; a processor whose registers are
# too narrow to hold any of it shows no copy, so the flag is checked here on every machine.
#
# Usage: elf_flags_test.sh PROGRAM...
set -u
if ! command -v readelf >/dev/null; then
  echo "elf_flags_test: readelf not found (binutils)" >&2
  exit 1
fi

FAILED=0
for program in "$@"; do
  header=$(readelf --file-header --wide -- "$program") || { FAILED=1; continue; }
  dynamic=$(readelf --dynamic --wide -- "$program") || { FAILED=1; continue; }
  segments=$(readelf --program-headers --wide -- "$program") || { FAILED=1; continue; }
  if ! grep -Eq '^ *Type: +DYN ' <<<"$header"; then
    echo "FAIL: $program is not position-independent:"
    grep -E '^ *Type:' <<<"$header"
    FAILED=1
  fi
  if ! grep -Eq '\(BIND_NOW\)|\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW( |$)' <<<"$dynamic"; then
    echo "FAIL: $program binds lazily:"
    grep -E 'FLAGS' <<<"$dynamic"
    FAILED=1
  fi
  if ! grep -Eq '^ *GNU_RELRO ' <<<"$segments"; then
    echo "FAIL: $program has no GNU_RELRO segment"
    FAILED=1
  fi
  grep -E '^ *Type:' <<<"$header"
  grep -E 'BIND_NOW|FLAGS' <<<"$dynamic"
  grep -E '^ *GNU_RELRO ' <<<"$segments"
done
exit "$FAILED"
