#!/usr/bin/env bash
# A minute of fuzzing for each target (the driver checks, the disk-image checks) on its
# seed corpus: long enough to catch a fault that the seeds lead straight to, short enough
# for every run of the suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/fuzz.sh "${VESKOR_FUZZ_SECONDS:-60}" "$(nproc)"
bash scripts/fuzz.sh "${VESKOR_FUZZ_SECONDS:-60}" "$(nproc)" image
