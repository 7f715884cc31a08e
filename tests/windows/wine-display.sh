#!/usr/bin/env bash
# Runs a Windows test program under Wine with an X display and a Wine prefix of its own, for tests
# that need real top-level windows (Wine creates none without a display). The X server (Xvfb) and
# the prefix's Wine server end with the script.
#
# usage: wine-display.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=$1
shift
wine=$root/scripts/windows-wine

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  "$wine" --stop || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 60 display <"$work/display" || true
if [ -z "$display" ]; then
  echo "wine-display.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display

# A time-out's signal ends the program and still cleans up.
"$wine" "$@" &
program_pid=$!
trap 'kill "$program_pid" 2>/dev/null || true; exit 143' TERM INT
status=0
wait "$program_pid" || status=$?
exit "$status"
