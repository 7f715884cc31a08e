#!/usr/bin/env bash
# The Windows download as shipped (the zip, unpacked):
#   - the command line and the DFU tool import only DLLs that every Windows has, and none of the
#     windowing ones (user32, gdi32, shell32), so that they see log-off and shut-down (the C++ runtime,
#     zlib and libzip are linked in);
#   - every other program and DLL in it (the window, Qt's DLLs and plugins, the runtime's DLLs)
#     imports only such system DLLs and DLLs that lie beside the window;
#   - the window, its platform plugin and the licence texts that go with Qt are there;
#   - the window starts from there (its --version);
#   - the command line's --help names where the internal-mode setting lives on Windows;
#   - no program in it holds a test switch (ZOL_TEST_ text): the command line's test build stays out.
#
# usage: check-programs.sh OBJDUMP DOWNLOAD_ZIP
set -euo pipefail
objdump=$1
zip=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
# DLLs of Windows itself (and of Wine, which has them too).
system_dlls='^(KERNEL32|ADVAPI32|USER32|GDI32|SHELL32|ole32|OLEAUT32|COMDLG32|IMM32|WINMM|UxTheme|dwmapi|VERSION|NETAPI32|USERENV|WS2_32|mpr|SHLWAPI|dwrite|d3d9|d3d11|dxgi|SETUPAPI|CFGMGR32|WTSAPI32|AUTHZ|SHCORE|msvcrt|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$folder" ] || { echo "FAILED: the zip holds no folder"; exit 1; }

failed=0
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }

for exe in zol-ke-update-cli.exe zol-ble-dfu.exe; do
  [ -f "$folder/$exe" ] || { echo "FAILED: $exe is missing"; failed=1; continue; }
  dlls=$(imports "$folder/$exe")
  others=$(grep -viE "$system_dlls" <<<"$dlls" || true)
  if [ -n "$others" ]; then
    echo "FAILED: $exe imports $(echo $others)"
    failed=1
  else
    echo "$exe: imports only $(echo $dlls)"
  fi
  # A console program that loads user32 (directly or through shell32 or gdi32) is not told of
  # log-off and shut-down, and could not end its run cleanly then.
  windowing=$(grep -iE '^(USER32|GDI32|SHELL32)\.dll$' <<<"$dlls" || true)
  if [ -n "$windowing" ]; then
    echo "FAILED: $exe imports $(echo $windowing): it would not see log-off and shut-down"
    failed=1
  fi
done

for f in zol-ke-update.exe zol-ke-bench.exe platforms/qwindows.dll licenses/LGPL-3.0-only.txt licenses/README.txt; do
  [ -f "$folder/$f" ] || { echo "FAILED: $f is missing"; failed=1; }
done

# Every DLL a shipped file imports is a system DLL or lies beside the window (letter case ignored,
# as Windows does).
beside=$(cd "$folder" && ls -1 | tr '[:upper:]' '[:lower:]')
while IFS= read -r -d '' file; do
  rel=${file#"$folder"/}
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    grep -qiE "$system_dlls" <<<"$dll" && continue
    grep -qxF "$(tr '[:upper:]' '[:lower:]' <<<"$dll")" <<<"$beside" && continue
    echo "FAILED: $rel imports $dll, which is neither a system DLL nor in the download"
    failed=1
  done < <(imports "$file")
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

help=$(mktemp)
trap 'rm -rf "$work" "$help"' EXIT
# The window starts from the unpacked folder: Windows loads every DLL it imports before main, and
# --version answers before a window is made.
"$root/scripts/windows-wine" "$folder/zol-ke-update.exe" --version </dev/null >"$help" 2>&1 || true
# grep reads a file of its own: in a pipeline under pipefail, grep -q leaving at its first match could
# end the writer with SIGPIPE and fail a check that found what it looked for.
if ! grep -qx $'zol-ke-update [0-9.]*\r\\?' "$help"; then
  echo "FAILED: the window from the download does not start"
  cat "$help"
  failed=1
fi
"$root/scripts/windows-wine" "$folder/zol-ke-bench.exe" --version </dev/null >"$help" 2>&1 || true
if ! grep -qx $'zol-ke-bench [0-9.]*\r\\?' "$help"; then
  echo "FAILED: the bench window from the download does not start"
  cat "$help"
  failed=1
fi
"$root/scripts/windows-wine" "$folder/zol-ke-update-cli.exe" --help </dev/null >"$help" 2>&1 || true
if ! grep -qF 'HKEY_CURRENT_USER\Software\Quendaro\Zol' "$help"; then
  echo "FAILED: --help does not name the registry key of the setting"
  cat "$help"
  failed=1
fi
mapfile -d '' programs < <(find "$folder" -type f -iname '*.exe' -print0)
"$root/tests/cli/check-no-test-switch.sh" "${programs[@]}" || failed=1
[ $failed -eq 0 ] && echo "the download is complete: $(cd "$folder" && find . -type f | sort | tr '\n' ' ')"
exit $failed
