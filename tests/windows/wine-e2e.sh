#!/usr/bin/env bash
# A whole run of the Windows command-line updater under Wine against the simulator of a Linux build.
# The simulator's pseudo-terminal becomes a COM port of the Wine prefix (a symlink in dosdevices,
# in force at once); the updater runs with the real waits shortened (ZOL_TEST_FAST_WAITS=1) on an
# unpaced line. The simulator's report says what reached the unit.
#
# usage: wine-e2e.sh CASE ZOL_SIM UPDATER_EXE WORK_DIR
#   Wlan                          a whole WLAN update: 0, image programmed
#   Ble                           a whole BLE update through the DFU tool the updater carries: 0,
#                                 image programmed, the temporary folder left empty
#   BleTempWithBlankAndNonAscii   the same with TMP and TEMP set to a folder "Jürgen Ø"
#   SilentBleBootloader           the BLE boot loader never answers: the tool's error line, 45
#   UnknownLogger                 a logger class without updates: 40
# Everything a run leaves (simulator log, report and trace, the updater's output) stays in
# WORK_DIR/CASE for a look after a failure.
set -euo pipefail
case_name=$1
sim=$2
exe=$3
work=$4/$case_name
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=$root/scripts/windows-wine
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wine-prefix}
export LC_ALL=C.UTF-8 # the arguments reach Windows as UTF-16 from UTF-8

fail() {
  echo "FAILED ($case_name): $*"
  echo "---- updater output"; cat "$work/cli.out" 2>/dev/null || true
  echo "---- updater errors"; cat "$work/cli.err" 2>/dev/null || true
  echo "---- simulator log"; tail -n 40 "$work/sim.log" 2>/dev/null || true
  echo "---- simulator report"; cat "$work/report.json" 2>/dev/null || true
  exit 1
}

[ -x "$sim" ] || { echo "no simulator at $sim (build zol-sim of a Linux build first)"; exit 1; }
rm -rf "$work"
mkdir -p "$work"

# Each case its own COM port, so that cases may run side by side in one prefix.
case $case_name in
  Wlan) com=com21; sim_args=(--unit wlan) expect=0 ;;
  Ble) com=com22; sim_args=(--unit ble) expect=0 ;;
  BleTempWithBlankAndNonAscii) com=com23; sim_args=(--unit ble) expect=0 ;;
  SilentBleBootloader) com=com24; sim_args=(--unit ble --drop-after 0) expect=45 ;;
  UnknownLogger) com=com25; sim_args=(--unit wlan --logger-class 26136) expect=40 ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

# ---- the simulator ----
"$sim" --no-pace "${sim_args[@]}" --report "$work/report.json" --log "$work/sim.log" \
  --trace "$work/trace.txt" >"$work/sim.out" 2>&1 &
sim_pid=$!
cleanup() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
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

# ---- the COM port ----
"$wine" --start
ln -sfn "$pty" "$WINEPREFIX/dosdevices/$com"
port=${com^^}

# ---- the updater ----
# A temporary folder of the run's own, to see that nothing stays behind; Wine takes TMP and TEMP
# from its registry, so they are set inside the Windows side by cmd.
temp_name=temp
[ "$case_name" = BleTempWithBlankAndNonAscii ] && temp_name="Jürgen Ø"
temp=$work/$temp_name
mkdir -p "$temp"
temp_win="Z:${temp//\//\\}"
exe_win="Z:${exe//\//\\}"
# What appears in the temporary folder while the updater runs (its run folder and the tool).
(while :; do find "$temp" -mindepth 1 -printf '%P\n' >>"$work/temp-seen.txt" 2>/dev/null; sleep 0.05; done) &
watch_pid=$!
started=$(date +%s%N)
set +e
# Wine quotes an argument with a blank as a whole, which is the form cmd's "set" takes.
ZOL_TEST_FAST_WAITS=1 "$wine" cmd /c set "TMP=$temp_win" "&&" set "TEMP=$temp_win" "&&" "$exe_win" --port "$port" \
  </dev/null >"$work/cli.out" 2>"$work/cli.err"
status=$?
set -e
kill "$watch_pid" 2>/dev/null || true
wait "$watch_pid" 2>/dev/null || true
ended=$(date +%s%N)
echo "$case_name: exit status $status after $(((ended - started) / 1000000)) ms under Wine"

# ---- checks ----
[ "$status" -eq "$expect" ] || fail "exit status $status, expected $expect"
report=$(cat "$work/report.json" 2>/dev/null || echo '{}')
programmed=$(echo "$report" | grep -o '"programmed": *[a-z]*' | sed 's/.*: *//' || true)
texts=$(sed 's/^[0-9][0-9]-[0-9][0-9]-[0-9][0-9] -> //; s/\r$//' "$work/cli.out")
has_line() { grep -qxF -- "$1" <<<"$texts"; }
case $case_name in
  Wlan)
    [ "$programmed" = true ] || fail "the simulator's unit was not programmed"
    has_line "Start at serial port \"$port\"" || fail "no start line for $port"
    tail -n 1 <<<"$texts" | grep -q "succesfully completed\.$" || fail "the last line is not the success text"
    ;;
  Ble | BleTempWithBlankAndNonAscii)
    [ "$programmed" = true ] || fail "the simulator's unit was not programmed"
    has_line "Start programming." || fail "the DFU tool did not start programming"
    has_line "Device programmed." || fail "the DFU tool did not finish"
    has_line "Update BLE2 ZOL610WD V2.05 succesfully completed." || fail "no success text"
    ! grep -q "^Error: " <<<"$texts" || fail "error lines in a good run"
    grep -q "/zol_ble_dfu.exe$" "$work/temp-seen.txt" || fail "the DFU tool was not written into $temp"
    [ -z "$(ls -A "$temp")" ] || fail "left in the temporary folder: $(ls -A "$temp")"
    ;;
  SilentBleBootloader)
    [ "$programmed" != true ] || fail "programmed although the boot loader was silent"
    grep -q "^Error: " <<<"$texts" || fail "no error line of the DFU tool"
    has_line "Update was not successfull!" || fail "no failure text"
    [ -z "$(ls -A "$temp")" ] || fail "left in the temporary folder: $(ls -A "$temp")"
    ;;
  UnknownLogger)
    has_line "Aborted because no update is available for this logger!" || fail "no abort text"
    has_line "Class 26136 [ZOL78]" || fail "the logger's class was not reported"
    ;;
esac
echo "$case_name: passed"
