#!/usr/bin/env bash
# The window shows the program's own icon: zol-ke-update.exe runs under Wine on an Xvfb of its own,
# and the icon that Wine hands to the X server for its main window (_NET_WM_ICON, taken from the
# window class's icon, which Qt loads from the resource IDI_ICON1) holds the icon's blue housing,
# not Wine's default program icon; and Wine reads the window's manifest without an error.
#
# usage: check-window-icon.sh PREFIX zol-ke-update.exe
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=$1
exe=$2
wine=$root/scripts/windows-wine
caption='ZOL KE Firmware Update v'
housing=$((0xff2e5a88)) # ARGB of the housing in packaging/zol-ke-update.svg

work=$(mktemp -d)
program_pid=""
# shellcheck source=xvfb-lib.sh
. "$(dirname "$0")/xvfb-lib.sh"
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  "$wine" --stop || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

start_xvfb || { echo "FAILED: Xvfb did not start"; exit 1; }

"$wine" --start
# Wine's errors about the activation context: a manifest that it cannot read.
WINEDEBUG=-all,err+actctx "$wine" "$exe" >"$work/window.log" 2>&1 </dev/null &
program_pid=$!

# The main window, once Wine has mapped it.
id=""
for _ in $(seq 1 600); do
  id=$(xdotool search --onlyvisible --name "^$caption" 2>/dev/null | head -n 1 || true)
  [ -n "$id" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$id" ]; then
  echo "FAILED: no main window appeared"
  cat "$work/window.log"
  exit 1
fi

# _NET_WM_ICON: for each image its width, its height and width * height ARGB pixels.
icon=""
for _ in $(seq 1 50); do
  icon=$(xprop -id "$id" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON | sed -n 's/^_NET_WM_ICON=//p' | tr -d ' ')
  [ -n "$icon" ] && break
  sleep 0.1
done
[ -n "$icon" ] || { echo "FAILED: the main window has no _NET_WM_ICON"; exit 1; }
summary=$(tr ',' '\n' <<<"$icon" | awk -v housing="$housing" '
  BEGIN { i = 0 }
  { v[i++] = $1 }
  END {
    p = 0
    while (p + 2 <= i) {
      w = v[p]; h = v[p + 1]; found = 0
      for (k = p + 2; k < p + 2 + w * h && k < i; k++) if (v[k] == housing) found++
      printf "%dx%d:%s ", w, h, (found > 0 ? "own" : "other")
      p += 2 + w * h
    }
  }')
echo "main window icon images: $summary"
if grep -q other <<<"$summary" || ! grep -q own <<<"$summary"; then
  echo "FAILED: the main window does not show the program's icon"
  cat "$work/window.log"
  exit 1
fi
if grep -F 'err:actctx' "$work/window.log"; then
  echo "FAILED: Wine could not read the window's manifest"
  exit 1
fi
