#!/usr/bin/env bash
# Whole runs of the Windows command-line updater under Wine against the simulator of a Linux build.
# Each simulator's pseudo-terminal becomes a COM port of the Wine prefix (a symlink in dosdevices,
# in force at once); the updater (the command line's test build) runs with the real waits shortened
# (ZOL_TEST_FAST_WAITS=1) on an unpaced line unless the case says otherwise. The simulators' reports
# say what reached the units.
#
# usage: wine-e2e.sh CASE ZOL_SIM UPDATER_EXE WORK_DIR
#   Wlan                          a whole WLAN update: 0, image programmed
#   Ble                           a whole BLE update through the DFU tool the updater carries: 0,
#                                 image programmed, the temporary folder left empty
#   BleTempInUnicodeFolder        the same with TMP and TEMP in a folder whose name no ANSI code
#                                 page holds (Cyrillic, Polish and Japanese letters, blanks)
#   SilentBleBootloader           the BLE boot loader never answers: the tool's error line, 45
#   UnknownLogger                 a logger class without updates: 40
#   HistoryInUnicodeFolder        --history in such a folder: 0, one history line there
#   BatchHistoryInUnicodeFolder   two ports at once with --history there, output to a file: 0, two
#                                 history lines, plain lines without terminal escapes
#   DevicePathPrefix              the port typed as \\.\COMnn: a whole WLAN update
#   MissingPort                   a COM port that does not exist: 10 and the reason "no such port", naming \\.\COM30
#   KilledBatchEndsItsRuns        the command line killed during a batch of two paced updates: its
#                                 runs (in a job object) end with it and let go of the ports
#   UpToDateNotProgrammed         --skip-up-to-date on a unit that already runs the catalogue's
#                                 version: 71 with exit status 0, nothing sent to the unit, and the
#                                 technician's sentence on standard error
#   TraceReplaysOnLinux           a run traced by the Windows build (--trace) whose line goes dead
#                                 mid-transfer: the trace replays with zol-sim --replay against the
#                                 Linux build's command line with the same exit status and report
# Everything a run leaves (simulator logs, reports and traces, the updater's output) stays in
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
# shellcheck source=wine-lib.sh
. "$(dirname "$0")/wine-lib.sh"

[ -x "$sim" ] || { echo "no simulator at $sim (build zol-sim of a Linux build first)"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
trap wine_lib_cleanup EXIT

# A folder name that no single ANSI code page holds.
unicode_name="Юрий Łukasz 日本 Jürgen"

# Each case its own COM ports, so that cases may run side by side in one prefix.
case $case_name in
  Wlan) start_sim unit com21 --no-pace --unit wlan; port=COM21 expect=0 ;;
  Ble) start_sim unit com22 --no-pace --unit ble; port=COM22 expect=0 ;;
  BleTempInUnicodeFolder) start_sim unit com23 --no-pace --unit ble; port=COM23 expect=0 ;;
  SilentBleBootloader) start_sim unit com24 --no-pace --unit ble --drop-after 0; port=COM24 expect=45 ;;
  UnknownLogger) start_sim unit com25 --no-pace --unit wlan --logger-class 26136; port=COM25 expect=40 ;;
  HistoryInUnicodeFolder) start_sim unit com26 --no-pace --unit wlan; port=COM26 expect=0 ;;
  BatchHistoryInUnicodeFolder)
    start_sim first com27 --no-pace --unit wlan
    start_sim second com28 --no-pace --unit ble
    expect=0 ;;
  DevicePathPrefix) start_sim unit com29 --no-pace --unit wlan; port='\\.\COM29' expect=0 ;;
  MissingPort) rm -f "$WINEPREFIX/dosdevices/com30"; port=COM30 expect=10 ;;
  KilledBatchEndsItsRuns)
    start_sim first com31 --unit wlan
    start_sim second com32 --unit wlan
    expect=killed ;;
  TraceReplaysOnLinux) start_sim unit com37 --no-pace --unit wlan --drop-after 30000; port=COM37 expect=100 ;;
  UpToDateNotProgrammed) start_sim unit com36 --no-pace --unit wlan --fw-version 260; port=COM36 expect=0 ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

exe_win=$(win_path "$exe")
# The program's processes by their file name (the dots taken literally).
exe_pattern=$(basename "$exe" | sed 's/\./\\./g')
history_dir=$work/$unicode_name
history_win=$(win_path "$history_dir/bench.jsonl")

# ---- the updater ----
started=$(date +%s%N)
set +e
case $case_name in
  Ble | BleTempInUnicodeFolder | SilentBleBootloader)
    # A temporary folder of the run's own, to see that nothing stays behind; Wine takes TMP and TEMP
    # from its registry, so they are set inside the Windows side by cmd.
    temp_name=temp
    [ "$case_name" = BleTempInUnicodeFolder ] && temp_name=$unicode_name
    temp=$work/$temp_name
    mkdir -p "$temp"
    temp_win=$(win_path "$temp")
    # What appears in the temporary folder while the updater runs (its run folder and the tool).
    (while :; do find "$temp" -mindepth 1 -printf '%P\n' >>"$work/temp-seen.txt" 2>/dev/null; sleep 0.05; done) &
    watch_pid=$!
    # Wine quotes an argument with a blank as a whole, which is the form cmd's "set" takes.
    ZOL_TEST_FAST_WAITS=1 "$wine" cmd /c set "TMP=$temp_win" "&&" set "TEMP=$temp_win" "&&" "$exe_win" --port "$port" \
      </dev/null >"$work/cli.out" 2>"$work/cli.err"
    status=$?
    kill "$watch_pid" 2>/dev/null || true
    wait "$watch_pid" 2>/dev/null || true
    ;;
  HistoryInUnicodeFolder)
    mkdir -p "$history_dir"
    ZOL_TEST_FAST_WAITS=1 "$wine" "$exe" --port "$port" --history "$history_win" </dev/null >"$work/cli.out" 2>"$work/cli.err"
    status=$?
    ;;
  BatchHistoryInUnicodeFolder)
    mkdir -p "$history_dir"
    ZOL_TEST_FAST_WAITS=1 "$wine" "$exe" --port COM27 --port COM28 --history "$history_win" \
      </dev/null >"$work/cli.out" 2>"$work/cli.err"
    status=$?
    ;;
  KilledBatchEndsItsRuns)
    # The batch's runs are the processes of the program with this case's ports and --json.
    batch_runs() { pgrep -fa "$exe_pattern" | grep -E -- '--port COM3[12]' | grep -c -- '--json' || true; }
    "$wine" "$exe" --port COM31 --port COM32 </dev/null >"$work/cli.out" 2>"$work/cli.err" &
    cli_pid=$!
    # Both runs under way: each simulator has been asked for its logger's identity.
    for _ in $(seq 1 600); do
      [ "$(batch_runs)" -ge 2 ] &&
        grep -q . "$work/first-trace.txt" 2>/dev/null && grep -q . "$work/second-trace.txt" 2>/dev/null && break
      kill -0 "$cli_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ "$(batch_runs)" -ge 2 ] || fail "the batch did not start its two runs"
    kill -KILL "$cli_pid"
    wait "$cli_pid" 2>/dev/null
    status=killed
    ;;
  TraceReplaysOnLinux)
    ZOL_TEST_FAST_WAITS=1 "$wine" "$exe" --port "$port" --trace "$(win_path "$work/windows.trace")" \
      </dev/null >"$work/cli.out" 2>"$work/cli.err"
    status=$?
    ;;
  UpToDateNotProgrammed)
    ZOL_TEST_FAST_WAITS=1 "$wine" "$exe" --port "$port" --skip-up-to-date </dev/null >"$work/cli.out" 2>"$work/cli.err"
    status=$?
    ;;
  *)
    ZOL_TEST_FAST_WAITS=1 "$wine" "$exe" --port "$port" </dev/null >"$work/cli.out" 2>"$work/cli.err"
    status=$?
    ;;
esac
set -e
ended=$(date +%s%N)
echo "$case_name: exit status $status after $(((ended - started) / 1000000)) ms under Wine"

# ---- checks ----
[ "$status" = "$expect" ] || fail "exit status $status, expected $expect"
texts=$(sed 's/^[0-9][0-9]-[0-9][0-9]-[0-9][0-9] -> //; s/\r$//' "$work/cli.out")
has_line() { grep -qxF -- "$1" <<<"$texts"; }
history_lines() { [ -f "$history_dir/bench.jsonl" ] && grep -c . "$history_dir/bench.jsonl" || echo 0; }
case $case_name in
  Wlan | DevicePathPrefix)
    [ "$(programmed unit)" = true ] || fail "the simulator's unit was not programmed"
    has_line "Start at serial port \"$port\"" || fail "no start line for $port"
    tail -n 1 <<<"$texts" | grep -q "succesfully completed\.$" || fail "the last line is not the success text"
    ;;
  Ble | BleTempInUnicodeFolder)
    [ "$(programmed unit)" = true ] || fail "the simulator's unit was not programmed"
    has_line "Start programming." || fail "the DFU tool did not start programming"
    has_line "Device programmed." || fail "the DFU tool did not finish"
    has_line "Update BLE2 ZOL610WD V2.05 succesfully completed." || fail "no success text"
    ! grep -q "^Error: " <<<"$texts" || fail "error lines in a good run"
    grep -q "/zol_ble_dfu.exe$" "$work/temp-seen.txt" || fail "the DFU tool was not written into $temp"
    [ -z "$(ls -A "$temp")" ] || fail "left in the temporary folder: $(ls -A "$temp")"
    ;;
  SilentBleBootloader)
    [ "$(programmed unit)" != true ] || fail "programmed although the boot loader was silent"
    grep -q "^Error: " <<<"$texts" || fail "no error line of the DFU tool"
    has_line "Update was not successfull!" || fail "no failure text"
    [ -z "$(ls -A "$temp")" ] || fail "left in the temporary folder: $(ls -A "$temp")"
    ;;
  UnknownLogger)
    has_line "Aborted because no update is available for this logger!" || fail "no abort text"
    has_line "Class 26136 [ZOL78]" || fail "the logger's class was not reported"
    ;;
  HistoryInUnicodeFolder)
    [ "$(programmed unit)" = true ] || fail "the simulator's unit was not programmed"
    [ "$(history_lines)" = 1 ] || fail "expected one history line in $history_dir, found $(history_lines)"
    grep -q '"port":"COM26"' "$history_dir/bench.jsonl" || fail "the history line is not the run's"
    grep -q '"result_code":0' "$history_dir/bench.jsonl" || fail "the history line is not a success"
    ;;
  BatchHistoryInUnicodeFolder)
    [ "$(programmed first)" = true ] && [ "$(programmed second)" = true ] || fail "not both units were programmed"
    [ "$(history_lines)" = 2 ] || fail "expected two history lines in $history_dir, found $(history_lines)"
    for p in COM27 COM28; do grep -q "\"port\":\"$p\"" "$history_dir/bench.jsonl" || fail "no history line of $p"; done
    ! grep -q $'\x1b' "$work/cli.out" "$work/cli.err" || fail "terminal escapes in output to a file"
    grep -q "^COM27 " "$work/cli.out" && grep -q "^COM28 " "$work/cli.out" || fail "no plain lines per port"
    ;;
  MissingPort)
    has_line "Aborted because serial port \"COM30\" is not ready!" || fail "no port error in the report"
    grep -qxF 'zol-ke-update-cli: serial port "COM30": \\.\COM30: no such port' <(tr -d '\r' <"$work/cli.err") ||
      fail "the reason is not named"
    grep -q '^What now: .*no such port' <(tr -d '\r' <"$work/cli.err") || fail "no advice naming the reason"
    ;;
  TraceReplaysOnLinux)
    [ -s "$work/windows.trace" ] || fail "no trace written"
    # The Linux build's command line beside the simulator of the same build.
    linux_cli=$(cd "$(dirname "$sim")/../../tests/cli" && pwd)/zol-ke-update-cli-fastwait
    [ -x "$linux_cli" ] || fail "no Linux command line at $linux_cli"
    "$sim" --replay "$work/windows.trace" --fast --link "$work/replayed" >"$work/replay-sim.out" 2>"$work/replay-sim.log" &
    replay_pid=$!
    sim_pids+=("$replay_pid")
    for _ in $(seq 1 200); do [ -e "$work/replayed" ] && break; sleep 0.05; done
    [ -e "$work/replayed" ] || fail "the replay named no port"
    set +e
    XDG_CONFIG_HOME="$work/config" ZOL_TEST_FAST_WAITS=1 "$linux_cli" --port "$work/replayed" \
      </dev/null >"$work/linux.out" 2>"$work/linux.err"
    linux_status=$?
    set -e
    [ "$linux_status" = "$status" ] || fail "the replay ended with $linux_status, the Windows run with $status"
    # The same report but for the port's name in the start line.
    strip() { sed 's/^[0-9][0-9]-[0-9][0-9]-[0-9][0-9] -> //; s/\r$//' "$1" | grep -v '^Start at serial port '; }
    diff <(strip "$work/cli.out") <(strip "$work/linux.out") >"$work/report.diff" || fail "the reports differ: $(cat "$work/report.diff")"
    ;;
  UpToDateNotProgrammed)
    has_line "Unit already runs WLAN ZOL610W2D V1.04: not programmed." || fail "no up-to-date text"
    grep -q '^What now: .*Nothing was written' <(tr -d '\r' <"$work/cli.err") || fail "no advice on standard error"
    [ "$(programmed unit)" != true ] || fail "the unit was programmed"
    grep -q '"transparent_entries": *0' "$work/unit-report.json" || fail "the unit was addressed in transparent mode"
    ;;
  KilledBatchEndsItsRuns)
    # The runs were in the batch's job: killing the batch closes the job and ends them.
    for _ in $(seq 1 100); do
      [ "$(batch_runs)" -eq 0 ] && break
      sleep 0.1
    done
    [ "$(batch_runs)" -eq 0 ] || fail "runs outlived the killed command line: $(pgrep -fa "$exe_pattern" || true)"
    [ "$(programmed first)" != true ] && [ "$(programmed second)" != true ] || fail "a paced update cannot be done yet"
    ;;
esac
echo "$case_name: passed"
