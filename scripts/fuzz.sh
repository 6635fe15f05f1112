#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR/fuzz for FUZZ_SECONDS (60) each, from
# a working corpus seeded with fuzz/corpus/<target>/ (the tests' fixtures),
# and prints the executions of each. A crash, leak or broken property
# leaves its input in BUILD_DIR/fuzz-findings/<target>/ and fails the run.
# Usage: fuzz.sh BUILD_DIR [TARGET...]   (run inside the jail)
set -euo pipefail
build=$(cd "$1" && pwd)
shift
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$binary" _fuzz)"); done
fi
failed=()
for target in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$target
  findings=$build/fuzz-findings/$target
  mkdir -p "$corpus" "$findings"
  [ -d "$top/fuzz/corpus/$target" ] && cp -n "$top/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  log=$build/fuzz-findings/$target.log
  status=0
  ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" -timeout=30 -rss_limit_mb=2048 "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "fuzz: $target FAILED after ${runs:-?} executions (log: $log)"
    grep -m5 -E 'ERROR|property does not hold|runtime error|Test unit written' "$log" || true
  else
    echo "fuzz: $target ${runs:-?} executions in ${seconds}s, no finding"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: findings in ${failed[*]}"; exit 1; }
