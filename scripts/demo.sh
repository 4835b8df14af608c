#!/usr/bin/env bash
# Installs what the demo needs, builds VESKOR, makes a sample driver in a scratch folder
# and runs VESKOR on it there. Arguments are passed on to veskor (for example a
# configuration number). The scratch folder is removed at the end; --keep (before the
# arguments for veskor) or KEEP=1 keeps it.            (BUILD_DIR overrides build)
#   scripts/demo.sh [--keep] [veskor's arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
keep=${KEEP:-0}
if [[ ${1:-} == --keep ]]; then
  keep=1
  shift
fi

bash "$root/scripts/install-packages.sh" --demo

source "$root/scripts/lib/build.sh"
echo "Building veskor in $build ..."
build_targets "$build" veskor make_sample_driver

scratch=$(mktemp -d "${TMPDIR:-/tmp}/veskor-demo.XXXXXX")
if [[ $keep != 1 ]]; then
  trap 'rm -rf "$scratch"' EXIT
fi
driver=$scratch/IPX.COM
"$build/make_sample_driver" "$driver"
echo "Sample driver: $driver"
cd "$scratch"
status=0
"$build/veskor" "$@" || status=$?

# The configuration screen has covered the lines above.
if [[ $keep == 1 ]]; then
  echo "Sample driver: $driver (kept)"
else
  echo "Sample driver: $driver (removed with its folder; --keep or KEEP=1 keeps it)"
fi
exit "$status"
