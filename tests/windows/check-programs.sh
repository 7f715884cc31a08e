#!/usr/bin/env bash
# The Windows programs as shipped: each imports only DLLs that every Windows has (the C++ runtime,
# zlib and libzip are linked in), and the command line's --help names where the internal-mode
# setting lives on Windows.
#
# usage: check-programs.sh OBJDUMP UPDATER_EXE DFU_TOOL_EXE
set -euo pipefail
objdump=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
system_dlls='^(KERNEL32|ADVAPI32|USER32|msvcrt|bcrypt|SHELL32|ole32|WS2_32|ntdll)\.dll$'
failed=0
for exe in "$2" "$3"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  others=$(grep -viE "$system_dlls" <<<"$dlls" || true)
  if [ -n "$others" ]; then
    echo "FAILED: $(basename "$exe") imports $(echo $others)"
    failed=1
  else
    echo "$(basename "$exe"): imports only $(echo $dlls)"
  fi
done
help=$(mktemp)
trap 'rm -f "$help"' EXIT
"$root/scripts/windows-wine" "$2" --help </dev/null >"$help" 2>&1 || true
if ! tr -d '\r' <"$help" | grep -qF 'HKEY_CURRENT_USER\Software\Quendaro\Zol'; then
  echo "FAILED: --help does not name the registry key of the setting"
  cat "$help"
  failed=1
fi
exit $failed
