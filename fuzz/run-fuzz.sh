#!/usr/bin/env bash
# Fuzzes targets one after the other and keeps a minimised corpus.
#
#   fuzz/run-fuzz.sh [seconds per target] [target...]      (0 seconds: only minimise the corpus)
#
# Needs the fuzz preset built (cmake --preset fuzz && cmake --build --preset fuzz); FUZZ_BUILD
# overrides the build folder. For each target: fuzz a scratch copy of corpus/<target> for the given
# time (one job), write any crash input to crashes/<target>/, then merge: the hand-made seed_* files
# stay, and only inputs that add coverage join them. Logs go to <build>/fuzz-logs/<target>.log.
set -euo pipefail
build=$(cd "${FUZZ_BUILD:-$(dirname "$0")/../build/fuzz}" && pwd)
cd "$(dirname "$0")"
seconds=${1:-240}
shift || true
logs="$build/fuzz-logs"
mkdir -p "$logs"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_logger_answer fuzz_ke_receive fuzz_power_on fuzz_line_filter fuzz_header_file fuzz_dfu_slip
           fuzz_dfu_package)
fi
for t in "${targets[@]}"; do
  exe="$build/fuzz/$t"
  work=$(mktemp -d)
  merged=$(mktemp -d)
  trap 'rm -rf "$work" "$merged"' EXIT
  cp corpus/"$t"/* "$work"/
  mkdir -p crashes/"$t"
  maxlen=4096
  [ "$t" = fuzz_dfu_package ] && maxlen=8192
  if [ "$seconds" -gt 0 ]; then
    echo "== $t: fuzzing for $seconds s"
    status=0
    "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len="$maxlen" -print_final_stats=1 \
      -artifact_prefix=crashes/"$t"/ "$work" > "$logs/$t.log" 2>&1 || status=$?
    grep -E "^stat::number_of_executed_units|^stat::new_units_added|Done [0-9]+ runs" "$logs/$t.log" || true
    if [ $status -ne 0 ]; then
      echo "== $t: stopped with status $status, see $logs/$t.log and crashes/$t/"
    fi
  fi
  cp corpus/"$t"/seed_* "$merged"/
  "$exe" -merge=1 -timeout=25 -rss_limit_mb=2048 "$merged" "$work" >> "$logs/$t.log" 2>&1
  find corpus/"$t" -type f ! -name 'seed_*' -delete
  cp -n "$merged"/* corpus/"$t"/
  echo "== $t: corpus now $(ls corpus/"$t" | wc -l) files"
  rm -rf "$work" "$merged"
  trap - EXIT
done
