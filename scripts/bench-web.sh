#!/usr/bin/env bash
# Figures for the web page in the real headless Chromium: the page's size, the time from
# choosing a driver to the drawn list, and a whole reconfigure through the page. Prints
# figures only; asserts nothing.
#   scripts/bench-web.sh [RUNS]       (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
build=${BUILD_DIR:-$root/build/bench}
source "$root/scripts/lib/build.sh"

web_page "$build"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/make_sample_driver" "$scratch/IPX.COM"
"$(debian_python)" "$root/tests/web/bench_web.py" "$build/veskor.html" "$scratch/IPX.COM" "$runs"
