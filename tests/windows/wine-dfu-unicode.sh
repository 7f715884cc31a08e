#!/usr/bin/env bash
# The Windows DFU tool (zol-ble-dfu.exe) under Wine with its package, its log file and its temporary
# folder in a folder whose name no single ANSI code page holds (Cyrillic, Polish, Japanese and
# Latin-1 letters, blanks). It programs the BLE boot loader of the simulator of a Linux build (the
# simulator's pseudo-terminal mapped to a COM port of the Wine prefix) and must then have written
# the log under its very name and left the temporary folder empty. A package that is not there is
# named in the usage error letter for letter.
#
# usage: wine-dfu-unicode.sh ZOL_SIM TOOL_EXE PACKAGE WORK_DIR
# Everything the run leaves (simulator log, report and trace, the tool's output) stays in WORK_DIR.
set -euo pipefail
sim=$1
exe=$2
package=$3
work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=$root/scripts/windows-wine
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wine-prefix}
export LC_ALL=C.UTF-8 # the arguments reach Windows as UTF-16 from UTF-8
com=com41             # no other Wine test uses this one
port=COM41

fail() {
  echo "FAILED: $*"
  local f
  for f in tool.out tool.err missing.err sim.log; do
    [ -f "$work/$f" ] || continue
    echo "---- $f"; tail -n 40 "$work/$f"
  done
  echo "---- report.json"; cat "$work/report.json" 2>/dev/null || true
  exit 1
}

[ -x "$sim" ] || { echo "no simulator at $sim (build zol-sim of a Linux build first)"; exit 1; }
rm -rf "$work"
mkdir -p "$work"

folder="$work/Юрий Łukasz 日本"
temp="$folder/temp ż ü"
mkdir -p "$temp"
pkg="$folder/пакет Jürgen 日本.zip"
log="$folder/журнал Ø ł.log"
cp "$package" "$pkg"
win() { local p=$1; echo "Z:${p//\//\\}"; }

# ---- the simulator: the BLE boot loader alone on the line ----
"$sim" --mode bootloader --unit ble --no-pace --report "$work/report.json" --log "$work/sim.log" \
  --trace "$work/trace.txt" >"$work/sim.out" 2>&1 &
sim_pid=$!
watch_pid=""
cleanup() {
  [ -z "$watch_pid" ] || kill "$watch_pid" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/$com"
}
trap cleanup EXIT
pty=""
for _ in $(seq 1 200); do
  pty=$(sed -n 's/^PORT //p' "$work/sim.out" | head -n 1)
  [ -n "$pty" ] && break
  kill -0 "$sim_pid" 2>/dev/null || fail "the simulator ended before it named its port"
  sleep 0.05
done
[ -n "$pty" ] || fail "the simulator named no port"
"$wine" --start
ln -sfn "$pty" "$WINEPREFIX/dosdevices/$com"

# ---- a whole programming run ----
# What appears in the temporary folder while the tool runs (its unpacked package).
(while :; do find "$temp" -mindepth 1 -maxdepth 1 -printf '%P\n' >>"$work/temp-seen.txt" 2>/dev/null; sleep 0.05; done) &
watch_pid=$!
set +e
# Wine takes TMP and TEMP from its registry, so they are set inside the Windows side by cmd; Wine
# quotes an argument with a blank as a whole, which is the form cmd's "set" takes.
"$wine" cmd /c set "TMP=$(win "$temp")" "&&" set "TEMP=$(win "$temp")" "&&" "$(win "$exe")" \
  --zol -p "$port" -pkg "$(win "$pkg")" -o "$(win "$log")" -cd 0 -v -v \
  </dev/null >"$work/tool.out" 2>"$work/tool.err"
status=$?
set -e
kill "$watch_pid" 2>/dev/null || true
wait "$watch_pid" 2>/dev/null || true
watch_pid=""
echo "programming run: exit status $status"

[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
out=$(tr -d '\r' <"$work/tool.out")
grep -qxF "Start programming." <<<"$out" || fail "the tool did not start programming"
grep -qxF "Device programmed." <<<"$out" || fail "the tool did not finish"
! grep -q "^Error: " <<<"$out" || fail "error lines in a good run"
grep -q '"programmed": *true' "$work/report.json" || fail "the simulator's boot loader was not programmed"
[ -f "$log" ] || fail "no log file by the name $(basename "$log") (found: $(ls "$folder"))"
grep -q " Using board at serial port: $port\$" <(tr -d '\r' <"$log") || fail "the log file lacks the port record"
grep -q " Image sent in " "$log" || fail "the log file lacks the image record"
grep -q "^ble_dfu_" "$work/temp-seen.txt" || fail "the tool unpacked nowhere in $temp"
[ -z "$(ls -A "$temp")" ] || fail "left in the temporary folder: $(ls -A "$temp")"

# ---- a package that is not there: named in the usage error as given ----
missing="$folder/нет ł 日本.zip"
set +e
"$wine" "$exe" --zol -p "$port" -pkg "$(win "$missing")" </dev/null >/dev/null 2>"$work/missing.err"
status=$?
set -e
[ "$status" -eq 2 ] || fail "exit status $status for a missing package, expected 2"
expected="Error: Invalid value for '-pkg' / '--package': File '$(win "$missing")' does not exist."
grep -qxF "$expected" <(tr -d '\r' <"$work/missing.err") || fail "usage error not as expected: $expected"
echo "passed"
