#!/usr/bin/env bash
# Times a whole non-interactive reconfigure of a 61,439-byte driver (`veskor DRIVER 2`)
# against the least a reconfigure can cost: the floor (bench/one_byte_write: open, a
# one-byte write, fsync, close) and a one-byte `dd conv=notrunc,fsync` patch, each at the
# driver's choice byte. Each command has a driver of its own; the rounds alternate choices
# 3 and 2, so every run changes its byte, and after each round every driver must be the
# sample with that choice and nothing else changed. One run of each command a round, in
# turns; prints each command's median, min and max (N runs), and the per-round ratios.
# Prints figures and checks that the commands did their work; asserts no time.
#   scripts/bench-run.sh [ROUNDS]      (default 300; BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-300}
build=${BUILD_DIR:-$root/build/bench}
for tool in dd od cmp; do
  command -v "$tool" >/dev/null || { echo "bench-run: $tool is missing (Debian: coreutils)" >&2; exit 1; }
done

source "$root/scripts/lib/build.sh"
source "$root/scripts/lib/bench.sh"
build_targets "$build" veskor make_sample_driver one_byte_write wall_time >/dev/null

# The scratch folder sits on the same file system as the build, not on a tmpfs, so
# that every fsync reaches a disk.
scratch=$(mktemp -d "$build/bench-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
largest_sample_driver "$build" "$scratch/IPX.COM"  # left with choice 2
offset=$(choice_offset "$scratch/IPX.COM")
for choice in 2 3; do with_choice "$scratch/IPX.COM" "$offset" "$choice" "$scratch/expected-$choice"; done
names=(veskor floor dd)
for name in "${names[@]}"; do cp "$scratch/IPX.COM" "$scratch/$name.COM"; done

run_one() {  # run_one NAME CHOICE
  local driver=$scratch/$1.COM
  case $1 in
    veskor) "$build/wall_time" "$build/veskor" "$driver" "$2" ;;
    floor) "$build/wall_time" "$build/one_byte_write" "$driver" "$offset" "$2" ;;
    dd) "$build/wall_time" dd if="$scratch/choice-$2" of="$driver" bs=1 seek="$offset" count=1 \
      conv=notrunc,fsync status=none ;;
  esac
}
check_round() {  # check_round CHOICE: each driver is the sample with CHOICE, all else kept
  local name
  for name in "${names[@]}"; do
    cmp -s "$scratch/$name.COM" "$scratch/expected-$1" ||
      { echo "bench-run: $name did not leave the driver with choice $1" >&2; return 1; }
  done
}

interleave "$rounds" 5 "$scratch/times" "${names[@]}"
echo "whole run on a 61,439-byte driver, $rounds rounds (one run of each a round):"
times "$scratch/times" veskor "veskor DRIVER 2|3"
times "$scratch/times" floor "floor (open, write 1, fsync)"
times "$scratch/times" dd "dd one-byte patch"
echo "per-round ratios:"
ratio "$scratch/times" veskor floor "veskor / floor"
ratio "$scratch/times" veskor dd "veskor / dd"
ratio "$scratch/times" dd floor "dd / floor"
machine "$scratch"
