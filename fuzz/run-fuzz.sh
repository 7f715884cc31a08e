#!/usr/bin/env bash
# Fuzzes targets one after the other and keeps a minimised corpus, or runs the short smoke check.
#
#   fuzz/run-fuzz.sh [seconds per target] [target...]           (0 seconds: only minimise the corpus)
#   fuzz/run-fuzz.sh --smoke [seconds per target] [target...]   (20 s unless given)
#   FUZZ_RUNS=10000000 fuzz/run-fuzz.sh 3600 [target...]           (a campaign: each target until it
#                                                                  has run that many inputs or its time is up)
#   FUZZ_TIMEOUT=120 ...                                           (seconds one input may take, 25 unless given:
#                                                                  libFuzzer counts wall time, so a campaign
#                                                                  beside other work wants more)
#
# Needs the fuzz preset built (cmake --preset fuzz && cmake --build --preset fuzz); FUZZ_BUILD
# overrides the build folder. For each target: fuzz a scratch copy of corpus/<target> for the given
# time (one job), write any crash input to crashes/<target>/, then merge: the hand-made seed_* files
# stay, and only inputs that add coverage join them. Logs go to <build>/fuzz-logs/<target>.log.
#
# --smoke fuzzes the same way but leaves the corpus as it is (no merge), runs FUZZ_JOBS targets at
# once (default: the number of cores) and fails when any target crashed, leaked, hung, ran out of
# memory or stopped before its time was up. One line per target gives its runs and coverage.
set -euo pipefail
build=$(cd "${FUZZ_BUILD:-$(dirname "$0")/../build/fuzz}" && pwd)
cd "$(dirname "$0")"
smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
seconds=${1:-$([ $smoke -eq 1 ] && echo 20 || echo 240)}
shift || true
logs="$build/fuzz-logs"
mkdir -p "$logs"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_logger_answer fuzz_ke_receive fuzz_power_on fuzz_line_filter fuzz_header_file fuzz_dfu_slip
           fuzz_dfu_package)
fi

# fuzz_one TARGET CORPUS: fuzzes the folder CORPUS for $seconds; libFuzzer's status is the result.
fuzz_one() {
  local t=$1 maxlen=4096
  [ "$t" = fuzz_dfu_package ] && maxlen=8192
  mkdir -p crashes/"$t"
  local runs=()
  [ $smoke -eq 1 ] || [ -z "${FUZZ_RUNS:-}" ] || runs=(-runs="$FUZZ_RUNS")
  "$build/fuzz/$t" "${runs[@]}" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-25}" -rss_limit_mb=2048 -max_len="$maxlen" -print_final_stats=1 \
    -artifact_prefix=crashes/"$t"/ "$2" > "$logs/$t.log" 2>&1
}

# smoke_one TARGET: fuzzes a scratch copy of the target's corpus and prints its verdict line (then,
# on a failure, what libFuzzer said about it); the status is 0 only for a run that used its whole time.
# Runs in a subshell of its own: the scratch folder is removed when that ends.
smoke_one() {
  local t=$1 status=0
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # Called as an if's condition, so errors do not end this function by themselves: each is checked.
  if ! cp corpus/"$t"/* "$scratch"/ || [ ! -x "$build/fuzz/$t" ]; then
    echo "FAIL $t: no corpus in fuzz/corpus/$t or no program $build/fuzz/$t"
    return 1
  fi
  fuzz_one "$t" "$scratch" || status=$?
  local log="$logs/$t.log" done_line inited final runs=0 took=0 loaded=-1
  # "#<runs> INITED" ends the pass over the corpus; "Done <runs> runs in <seconds> second(s)" closes
  # a run that reached its time limit.
  inited=$(grep -oE '^#[0-9]+[[:space:]]+INITED' "$log" | head -n 1 || true)
  [ -z "$inited" ] || loaded=$(echo "$inited" | tr -dc '0-9')
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
  if [ -n "$done_line" ]; then
    runs=$(echo "$done_line" | awk '{print $2}')
    took=$(echo "$done_line" | awk '{print $5}')
  fi
  final=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  local figures="$runs runs in $took s, ${final:-no coverage figures}"
  if [ $status -ne 0 ]; then
    echo "FAIL $t: libFuzzer stopped with status $status ($figures); log $log"
    grep -E 'ERROR: |^SUMMARY: |fuzz check failed|what\(\)|Test unit written to' "$log" | head -n 8 | sed 's/^/    /'
    return 1
  fi
  # The time limit is the only way a healthy run ends. A run that ends sooner, never got through its
  # corpus, or after it fuzzed fewer than one input a second (a target stuck on slow inputs) did not
  # check what the stage is there for. The floor stays far below what the targets run (hundreds to
  # thousands of inputs a second, also on a busy machine), so load alone does not fail it.
  if [ -z "$done_line" ] || [ "$took" -lt "$seconds" ] || [ "$loaded" -lt 0 ] ||
     [ "$runs" -lt $((loaded + seconds)) ]; then
    echo "FAIL $t: stopped early ($figures of $seconds s); log $log"
    tail -n 5 "$log" | sed 's/^/    /'
    return 1
  fi
  echo "ok   $t: $figures"
}

if [ $smoke -eq 1 ]; then
  [ "$seconds" -gt 0 ] || { echo "run-fuzz.sh: --smoke needs a time above 0 s" >&2; exit 2; }
  jobs_max=${FUZZ_JOBS:-$(nproc)}
  echo "== fuzz smoke: ${#targets[@]} targets, $seconds s each, $jobs_max at once"
  for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
    # The verdict goes to a file and is printed in target order once all are done.
    (
      rm -f "$logs/$t.failed"
      if ! smoke_one "$t" > "$logs/$t.smoke" 2>&1; then touch "$logs/$t.failed"; fi
    ) &
  done
  wait
  failed=0
  for t in "${targets[@]}"; do
    cat "$logs/$t.smoke"
    [ ! -e "$logs/$t.failed" ] || failed=$((failed + 1))
  done
  if [ $failed -ne 0 ]; then
    echo "== fuzz smoke: $failed of ${#targets[@]} targets failed; crash inputs are in fuzz/crashes/<target>/"
    exit 1
  fi
  echo "== fuzz smoke: all ${#targets[@]} targets ran their $seconds s"
  exit 0
fi

for t in "${targets[@]}"; do
  exe="$build/fuzz/$t"
  work=$(mktemp -d)
  merged=$(mktemp -d)
  trap 'rm -rf "$work" "$merged"' EXIT
  cp corpus/"$t"/* "$work"/
  if [ "$seconds" -gt 0 ]; then
    echo "== $t: fuzzing for $seconds s"
    status=0
    fuzz_one "$t" "$work" || status=$?
    grep -E "^stat::number_of_executed_units|^stat::new_units_added|Done [0-9]+ runs" "$logs/$t.log" || true
    if [ $status -ne 0 ]; then
      echo "== $t: stopped with status $status, see $logs/$t.log and crashes/$t/"
    fi
  fi
  cp corpus/"$t"/seed_* "$merged"/
  "$exe" -merge=1 -timeout="${FUZZ_TIMEOUT:-25}" -rss_limit_mb=2048 "$merged" "$work" >> "$logs/$t.log" 2>&1
  find corpus/"$t" -type f ! -name 'seed_*' -delete
  cp -n "$merged"/* corpus/"$t"/
  echo "== $t: corpus now $(ls corpus/"$t" | wc -l) files"
  rm -rf "$work" "$merged"
  trap - EXIT
done
