#!/usr/bin/env bash
# Takes docs/web-page.png anew: the real page in the real headless Chromium.
#   scripts/web-screenshot.sh        (BUILD_DIR overrides build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake --build "$build" --target veskor_html make_sample_driver >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/make_sample_driver" "$scratch/IPX.COM"
python=/usr/bin/python3
[[ -x $python ]] || python=python3
"$python" "$root/tests/web/screenshot.py" "$build/veskor.html" "$scratch/IPX.COM" "$root/docs/web-page.png"
echo "docs/web-page.png"
