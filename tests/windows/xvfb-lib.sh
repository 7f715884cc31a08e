# Shared by the Wine scripts that need an X display (sourced): an Xvfb of the script's own.
# Needs $work (a folder of the script's); the caller's EXIT trap calls stop_xvfb.
xvfb_pid=""

# start_xvfb: starts Xvfb on a free display and exports DISPLAY once it accepts connections;
# returns 1 (with its log on stdout) when it did not start within a minute.
start_xvfb() {
  # Xvfb picks a free display and writes its number once it accepts connections.
  mkfifo "$work/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local display=""
  read -r -t 60 display <"$work/display" || true
  if [ -z "$display" ]; then
    cat "$work/xvfb.log"
    return 1
  fi
  export DISPLAY=:$display
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
