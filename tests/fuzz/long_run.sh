#!/usr/bin/env bash
# The long fuzz gate, run by hand: each target in a built fuzz tree runs
# until 10 million executions or one hour, whichever comes first, from its
# seeds and the corpus earlier runs left. Prints one table row per target
# (for docs/fuzzing.md) and exits non-zero if any target found something.
#   tests/fuzz/long_run.sh [build-fuzz] [target...]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-fuzz}" && pwd)
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/tests/fuzz/*_fuzz; do targets+=("$(basename "$f")"); done
fi
logs=$build/tests/fuzz/long-run
mkdir -p "$logs"
status=0
echo "| target | executions | seconds | executions/s | corpus | findings |"
echo "|---|---|---|---|---|---|"
for t in "${targets[@]}"; do
  corpus=$build/tests/fuzz/corpus/$t
  mkdir -p "$corpus"
  log=$logs/$t.log
  (cd "$logs" && ASAN_OPTIONS=detect_leaks=1 "$build/tests/fuzz/$t" -runs=10000000 -max_total_time=3600 \
    -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "$corpus" "$root/tests/fuzz/seeds/$t" \
    >"$log" 2>&1)
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  [ -n "$secs" ] || secs=$(sed -n 's/^#[0-9]*.*time: *\([0-9]*\)s.*/\1/p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  files=$(find "$corpus" -type f | wc -l)
  findings=0
  if [ $rc -ne 0 ]; then findings="exit $rc, see tests/fuzz/long-run/$t.log in the build folder"; status=1; fi
  echo "| \`$t\` | ${runs:-?} | ${secs:-?} | ${rate:-?} | $files | $findings |"
done
exit $status
