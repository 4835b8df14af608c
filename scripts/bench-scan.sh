#!/usr/bin/env bash
# Runs the scan benchmarks (marker search and configuration read, bench/): bytes per
# second over typical and adversarial drivers of up to 61,439 bytes, with a linear fit
# per kind of image. Extra arguments go to Google Benchmark (for example
# --benchmark_filter=FindMarkers). Prints figures only.   (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
source "$root/scripts/lib/build.sh"
build_targets "$build" scan_benchmark >/dev/null
"$build/scan_benchmark" "$@"
