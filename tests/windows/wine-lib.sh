# Shared by the Wine whole-run scripts (sourced): simulators on pseudo-terminals mapped to COM ports
# of the Wine prefix. Needs $work (the case's folder) and $wine (scripts/windows-wine); the caller's
# EXIT trap calls wine_lib_cleanup.
sim_pids=()
mapped_coms=()

fail() {
  echo "FAILED ($case_name): $*"
  local f
  for f in "$work"/*.out "$work"/*.err; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f")"; tail -n 60 "$f"
  done
  for f in "$work"/*sim*.log; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f")"; tail -n 40 "$f"
  done
  for f in "$work"/*report*.json; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f")"; cat "$f"
  done
  exit 1
}

# start_sim NAME COM [SIMULATOR OPTIONS...]: a simulator whose port becomes COM (e.g. com21), with
# its report in $work/NAME-report.json and its log in $work/NAME-sim.log.
start_sim() {
  local name=$1 com=$2
  shift 2
  "$sim" "$@" --report "$work/$name-report.json" --log "$work/$name-sim.log" \
    --trace "$work/$name-trace.txt" >"$work/$name-sim.out" 2>&1 &
  local pid=$!
  sim_pids+=("$pid")
  local pty="" _
  for _ in $(seq 1 200); do
    pty=$(sed -n 's/^PORT //p' "$work/$name-sim.out" | head -n 1)
    [ -n "$pty" ] && break
    kill -0 "$pid" 2>/dev/null || fail "simulator $name ended before it named its port"
    sleep 0.05
  done
  [ -n "$pty" ] || fail "simulator $name named no port"
  "$wine" --start
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/$com"
  mapped_coms+=("$com")
}

# programmed NAME: "true" when simulator NAME's unit received a whole image.
programmed() {
  grep -o '"programmed": *[a-z]*' "$work/$1-report.json" 2>/dev/null | sed 's/.*: *//' || true
}

wine_lib_cleanup() {
  local p c
  for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${sim_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for c in "${mapped_coms[@]}"; do rm -f "$WINEPREFIX/dosdevices/$c"; done
}

# Windows form of a Linux path through Wine's drive Z:.
win_path() { local p=$1; echo "Z:${p//\//\\}"; }
