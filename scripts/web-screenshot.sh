#!/usr/bin/env bash
# Takes docs/web-page.png anew: the real page in the real headless Chromium.
#   scripts/web-screenshot.sh        (BUILD_DIR overrides build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/scripts/lib/build.sh"
web_page "$build"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/make_sample_driver" "$scratch/IPX.COM"
"$(debian_python)" "$root/tests/web/screenshot.py" "$build/veskor.html" "$scratch/IPX.COM" "$root/docs/web-page.png"
echo "docs/web-page.png"
