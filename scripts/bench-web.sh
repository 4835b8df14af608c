#!/usr/bin/env bash
# Figures for the web page in real headless Chromium, Firefox and WebKit: the page's size,
# the time from choosing a file to the drawn list for the 480-byte sample, a 61,439-byte
# driver and a 1 GiB FAT32 image (a sparse file) that holds it, and a whole reconfigure
# through the page. Prints median, min, max and N per figure; asserts nothing.
#   scripts/bench-web.sh [RUNS [ENGINE...]]     (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
shift || true
build=${BUILD_DIR:-$root/build/bench}
PATH=$PATH:/usr/sbin:/sbin
for tool in mkfs.fat mcopy mmd sfdisk; do
  command -v "$tool" >/dev/null ||
    { echo "bench-web: $tool is missing (Debian: dosfstools, mtools, fdisk)" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1
source "$root/scripts/lib/build.sh"

web_page "$build"
build_targets "$build" veskor >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/sample" "$scratch/driver"
"$build/make_sample_driver" "$scratch/sample/IPX.COM"
largest_sample_driver "$build" "$scratch/driver/IPX.COM"
image=$scratch/HD.IMG
fat32_disk "$image" 1024 "$scratch/driver/IPX.COM"

# Firefox's driver, puppeteer-core, is installed once into the build folder; WebKit needs
# an X display of its own.
export VESKOR_NODE_PACKAGES=$build/node-packages
display=()
if command -v xvfb-run >/dev/null; then display=(xvfb-run -a -s "-screen 0 1920x1200x24"); fi
"${display[@]}" "$(debian_python)" "$root/tests/web/bench_web.py" "$build/veskor.html" \
  "$scratch/sample/IPX.COM" "$scratch/driver/IPX.COM" "$image" "$runs" "$@"
