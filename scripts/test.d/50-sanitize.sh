#!/usr/bin/env bash
# The unit and robustness suites built and run with AddressSanitizer and
# UndefinedBehaviorSanitizer (the "sanitize" preset; its folder, or VESKOR_SANITIZE_BUILD).
# Ends with a line of summary: the tests run, the time, the sanitizers' findings.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${VESKOR_SANITIZE_BUILD:-build/sanitize}
jobs=$(nproc)
cmake --preset sanitize -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target unit_tests robustness_tests veskor
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
results=$build/sanitize-tests.log
status=0
ctest --test-dir "$build" -L 'unit|robustness' --no-tests=error --output-on-failure -j "$jobs" \
  2>&1 | tee "$results" || status=$?

tests=$(sed -n -E 's/.* tests failed out of ([0-9]+)$/\1/p' "$results")
failedTests=$(sed -n -E 's/.* ([0-9]+) tests failed out of [0-9]+$/\1/p' "$results")
testTime=$(sed -n -E 's/^Total Test time \(real\) = *([0-9.]+) sec$/\1/p' "$results")
findings=$(grep -c -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$results" || true)
echo "${tests:-no} tests of the unit and robustness suites under ASan and UBSan in" \
  "${testTime:-?} s: ${failedTests:-?} failed, $findings sanitizer findings"
exit "$status"
