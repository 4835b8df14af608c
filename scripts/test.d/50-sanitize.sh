#!/usr/bin/env bash
# The unit and robustness suites built and run with AddressSanitizer and
# UndefinedBehaviorSanitizer (the "sanitize" preset; its folder, or VESKOR_SANITIZE_BUILD).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${VESKOR_SANITIZE_BUILD:-build/sanitize}
jobs=$(nproc)
cmake --preset sanitize -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target unit_tests robustness_tests veskor
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -L 'unit|robustness' --no-tests=error --output-on-failure -j "$jobs"
