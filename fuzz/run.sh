#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, AddressSanitizer, UndefinedBehavior-
# Sanitizer, leak detection) and runs each one for a bounded time from the
# seeds the tests' images make, keeping what it learns in a corpus.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]   (default 300, all targets)
#
# Any crash, leak, timeout or allocation past the limit is left in
# build-fuzz/artifacts/TARGET/ and makes the script fail: copy it into
# fuzz/regressions/TARGET/, where the ordinary build's tests replay it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decode jpeg_bands resource_file cli_options plugin_record saved_parameters)
build=${ONDULE_FUZZ_BUILD:-$here/build-fuzz}

cmake -S "$here" -B "$build" -G Ninja -DONDULE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${ONDULE_FUZZ_JOBS:-8}"
rm -rf "$build/seeds"
# The seed maker is no target: leak checking it tells nothing, and clang
# 14's leak checker trips at its exit over the thread-local block of a
# module it loaded (the TIFF codec's).
ASAN_OPTIONS=detect_leaks=0 "$build/bin/make_fuzz_seeds" "$build/seeds"

# The targets' own files; a crash leaves them here, not in /tmp.
export TMPDIR=$build/tmp
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"

failed=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  log=$build/fuzz-$t.log
  # The decoders' budget is 256 MB: a single allocation of 512 MB or an
  # RSS past 2 GB is a finding.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$build/seeds/$t" "$here/fuzz/regressions/$t" \
       >"$log" 2>&1; then
    status=ok
  else
    status=FOUND
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz $t: $status, ${runs:-?} executions in ${seconds} s, corpus $(ls "$corpus" | wc -l) files"
  if [ "$status" = FOUND ]; then
    grep -m3 -E "ERROR|SUMMARY|out-of-memory|timeout" "$log" || tail -20 "$log"
    ls "$artifacts"
  fi
done
exit $failed
