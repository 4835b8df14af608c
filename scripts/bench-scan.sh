#!/usr/bin/env bash
# Runs the scan benchmarks (marker search and configuration read, bench/): bytes per
# second over typical and adversarial drivers of up to 61,439 bytes, with a linear fit
# per kind of image. Extra arguments go to Google Benchmark (for example
# --benchmark_filter=FindMarkers). Prints figures only.   (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
# A new build folder is made without the test suites; an existing one is kept as it is.
if [[ -f $build/CMakeCache.txt ]]; then cmake "$build" >/dev/null; else cmake -S "$root" -B "$build" -DVESKOR_TESTS=OFF >/dev/null; fi
cmake --build "$build" -j "$(nproc)" --target scan_benchmark >/dev/null
"$build/scan_benchmark" "$@"
