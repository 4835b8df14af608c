#!/usr/bin/env bash
# Fuzzes the driver checks (or, with TARGET image, the disk-image checks) with libFuzzer
# for a given time:
#   scripts/fuzz.sh [SECONDS] [JOBS] [TARGET]
# Builds the target with clang (in build/fuzz, or VESKOR_FUZZ_BUILD), writes the seed
# corpus with our own driver builder, adds the kept regression inputs, and runs JOBS
# fuzzing processes over a working corpus kept in the build folder. An input that breaks
# a check is written to the build folder's fuzz-artifacts/ and the script fails. Ends
# with a line of summary: executions, time, corpus and findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${2:-1}
target=${3:-driver}
case $target in
  driver) binary=veskor_fuzz seedOption=() kept=fuzz/regressions suffix= ;;
  image) binary=veskor_fuzz_image seedOption=(--images) kept=fuzz/regressions/images suffix=-image ;;
  *) echo "unknown fuzz target: $target (driver or image)" >&2; exit 2 ;;
esac
build=${VESKOR_FUZZ_BUILD:-build/fuzz}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVESKOR_FUZZ=ON -DVESKOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$binary" make_fuzz_seeds >/dev/null

seeds="$build/fuzz-seeds$suffix"
corpus="$build/fuzz-corpus$suffix"
artifacts="$build/fuzz-artifacts$suffix"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/make_fuzz_seeds" "${seedOption[@]}" "$seeds"
for input in "$kept"/*; do
  [[ -f $input && $input != *.md ]] && cp "$input" "$seeds/"
done

# One byte over the image's capacity, so that inputs the load must refuse come up too.
options=(-max_total_time="$seconds" -max_len=61441 -timeout=10 -rss_limit_mb=2048
  -artifact_prefix="$artifacts/" -print_final_stats=1)
if ((jobs > 1)); then
  options+=(-fork="$jobs")
fi
echo "Fuzzing for ${seconds}s with ${jobs} job(s); corpus in $corpus"
artifactsBefore=$(find "$artifacts" -type f | wc -l)
output=$build/fuzz-last$suffix.log
start=$SECONDS
status=0
"$build/$binary" "${options[@]}" "$corpus" "$seeds" 2>&1 | tee "$output" || status=$?

# One line of summary: executions (the last status line with -fork, the final statistics
# without), time, corpus and findings (inputs written to the artifacts folder).
executions=$(sed -n -E 's/^#([0-9]+):? .*/\1/p; s/^stat::number_of_executed_units: *([0-9]+)/\1/p' \
  "$output" | tail -n 1)
findings=$(($(find "$artifacts" -type f | wc -l) - artifactsBefore))
summary="${executions:-no} executions in $((SECONDS - start)) s over $jobs job(s), corpus of"
summary+=" $(find "$corpus" -type f | wc -l) inputs, $findings findings"
((findings == 0)) || summary+=" (in $artifacts/)"
echo "$summary"
exit "$status"
