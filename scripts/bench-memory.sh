#!/usr/bin/env bash
# Peak memory (maximum resident set size) of a whole non-interactive reconfigure of a
# 61,439-byte driver, beside that of the one-byte dd patch of the same file for scale.
# Prints figures only; asserts nothing.      (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
[[ -x /usr/bin/time ]] || { echo "bench-memory: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }

source "$root/scripts/lib/build.sh"
source "$root/scripts/lib/bench.sh"
build_targets "$build" veskor make_sample_driver >/dev/null

scratch=$(mktemp -d "$build/bench-memory.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
driver=$scratch/IPX.COM
largest_sample_driver "$build" "$driver"
printf '\002' >"$scratch/choice"

echo "veskor DRIVER 2, peak resident set:   $(peak "$build/veskor" "$driver" 2) KiB"
echo "dd one-byte patch, peak resident set: $(peak dd if="$scratch/choice" of="$driver" bs=1 \
  seek="$(choice_offset "$driver")" count=1 conv=notrunc,fsync status=none) KiB"
