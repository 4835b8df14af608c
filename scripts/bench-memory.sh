#!/usr/bin/env bash
# Peak memory (maximum resident set size) of a whole non-interactive reconfigure of a
# 61,439-byte driver, beside that of the one-byte dd patch of the same file for scale.
# Prints figures only; asserts nothing.      (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
[[ -x /usr/bin/time ]] || { echo "bench-memory: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }

# A new build folder is made without the test suites; an existing one is kept as it is.
if [[ -f $build/CMakeCache.txt ]]; then cmake "$build" >/dev/null; else cmake -S "$root" -B "$build" -DVESKOR_TESTS=OFF >/dev/null; fi
cmake --build "$build" -j "$(nproc)" --target veskor make_sample_driver >/dev/null

scratch=$(mktemp -d "$build/bench-memory.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
driver=$scratch/IPX.COM
"$build/make_sample_driver" "$driver"
truncate -s 61439 "$driver"
signature=$(grep -abo -m1 'NetWareDriverLAN WS  ' "$driver" | cut -d: -f1)
printf '\002' >"$scratch/choice"

# A run that refused the driver would time nothing worth knowing.
if ! setsid -w "$build/veskor" "$driver" 2 </dev/null 2>&1 >/dev/null | grep -q 'Saved!'; then
  echo "${0##*/}: veskor did not reconfigure the sample driver" >&2
  exit 1
fi

peak() {  # the command's peak resident set in KiB
  setsid -w /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}
echo "veskor DRIVER 2, peak resident set:   $(peak "$build/veskor" "$driver" 2) KiB"
echo "dd one-byte patch, peak resident set: $(peak dd if="$scratch/choice" of="$driver" bs=1 \
  seek=$((signature + 54)) count=1 conv=notrunc,fsync status=none) KiB"
