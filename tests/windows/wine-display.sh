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
# shellcheck source=xvfb-lib.sh
. "$(dirname "$0")/xvfb-lib.sh"
cleanup() {
  "$wine" --stop || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

if ! start_xvfb >&2; then
  echo "wine-display.sh: Xvfb did not start" >&2
  exit 1
fi

# A time-out's signal ends the program and still cleans up.
"$wine" "$@" &
program_pid=$!
trap 'kill "$program_pid" 2>/dev/null || true; exit 143' TERM INT
status=0
wait "$program_pid" || status=$?
exit "$status"
