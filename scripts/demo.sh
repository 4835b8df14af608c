#!/usr/bin/env bash
# Builds VESKOR, makes a sample driver in a scratch folder and runs VESKOR on it.
# Arguments are passed on to veskor (for example a configuration number).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -DVESKOR_TESTS=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target veskor make_sample_driver >/dev/null
scratch=$(mktemp -d)
"$root/build/make_sample_driver" "$scratch/IPX.COM"
echo "Sample driver: $scratch/IPX.COM"
cd "$scratch"
"$root/build/veskor" "$@"
