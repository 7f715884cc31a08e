#!/usr/bin/env bash
# check-no-test-switch.sh PROGRAM...: fails when a shipped program's file holds test-only text, such
# as the name of a variable of the test build (ZOL_TEST_...). It reads every byte of the file
# (strings -a), not only the sections an ELF or PE file declares as data, as 8-bit text and as
# UTF-16 (the wide strings of a Windows program); STRINGS in the
# environment names another strings program (the cross toolchain's, for instance).
set -euo pipefail
strings_program=${STRINGS:-strings}
command -v "$strings_program" >/dev/null || { echo "FAILED: $strings_program is missing (binutils)"; exit 1; }
failed=0
for program in "$@"; do
  [ -f "$program" ] || { echo "FAILED: $program is missing"; failed=1; continue; }
  # The whole list first: a grep that stops at its first match would end strings with SIGPIPE.
  found=$({ "$strings_program" -a "$program"; "$strings_program" -a -e l "$program"; } | grep -E 'ZOL_TEST_' || true)
  if [ -n "$found" ]; then
    echo "FAILED: $(basename "$program") holds test-only text: $(echo $found)"
    failed=1
  else
    echo "$(basename "$program"): no test switch"
  fi
done
exit $failed
