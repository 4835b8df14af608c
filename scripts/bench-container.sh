#!/usr/bin/env bash
# Times a reconfigure of a 61,439-byte driver inside a 2 GiB qcow2 hard-disk image (one
# FAT32 partition, half of it in use by a file; the image as qemu-img makes it): the whole
# `veskor -i disk.qcow2 NET\IPX.COM 2`, in place through qemu-nbd, against the four steps
# a user takes without it (qemu-img convert to raw, `veskor -i` on the raw copy, qemu-img
# convert back to qcow2, the copy moved over the original). Each command has an image of
# its own; the rounds alternate choices 3 and 2, and after each round both images must hold
# the choice in the guest's byte (read by qemu-io). Prints each command's median, min and
# max (N runs) and the per-round ratio; then the peak memory of a run in place on a 64 MiB
# and on the 2 GiB qcow2 (the run's own, and qemu-nbd's beside it), and that a run on a
# raw image never loads libnbd. Prints figures and checks that the commands did their
# work; asserts no time.
#   scripts/bench-container.sh [ROUNDS]    (default 20; BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-20}
build=${BUILD_DIR:-$root/build/bench}
PATH=$PATH:/usr/sbin:/sbin
for tool in qemu-img qemu-io qemu-nbd mkfs.fat mcopy mmd sfdisk od; do
  command -v "$tool" >/dev/null || {
    echo "bench-container: $tool is missing (Debian: qemu-utils, dosfstools, mtools, fdisk)" >&2
    exit 1
  }
done
[[ -x /usr/bin/time ]] || { echo "bench-container: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1

source "$root/scripts/lib/build.sh"
source "$root/scripts/lib/bench.sh"
build_targets "$build" veskor make_sample_driver wall_time >/dev/null

# On the same file system as the build, not on a tmpfs, so that every flush reaches a disk.
scratch=$(mktemp -d "$build/bench-container.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
largest_sample_driver "$build" "$scratch/IPX.COM"

# disk SIZE_MIB NAME [FILL_MIB]: a qcow2 hard disk of SIZE_MIB with one FAT32 partition
# from 1 MiB on, the driver in NET and, as on a disk in use, a file of FILL_MIB of data
# beside it; its raw form is kept as NAME.raw.
disk() {
  local raw=$scratch/$2.raw
  fat32_disk "$raw" "$1" "$scratch/IPX.COM"
  if (($# > 2)); then
    { yes 'the files of a disk in use' || true; } | head -c "$3M" >"$scratch/DATA.BIN"
    mcopy -i "$raw@@1M" "$scratch/DATA.BIN" ::DATA.BIN
    rm "$scratch/DATA.BIN"
  fi
  qemu-img convert -f raw -O qcow2 "$raw" "$scratch/$2.qcow2"
}
disk 2048 large 1024
offset=$(choice_offset "$scratch/large.raw")

# The round trip as a user types it, in four steps.
cat >"$scratch/round-trip.sh" <<'END'
set -e
qemu-img convert -f qcow2 -O raw "$1" "$1.raw"
"$2" -i "$1.raw" 'NET\IPX.COM' "$3" >/dev/null 2>&1
qemu-img convert -f raw -O qcow2 "$1.raw" "$1.new"
rm "$1.raw"
mv "$1.new" "$1"
END

cp "$scratch/large.qcow2" "$scratch/veskor.qcow2"
cp "$scratch/large.qcow2" "$scratch/trip.qcow2"
run_one() {  # run_one NAME CHOICE
  case $1 in
    veskor) "$build/wall_time" "$build/veskor" -i "$scratch/veskor.qcow2" 'NET\IPX.COM' "$2" ;;
    trip) "$build/wall_time" sh "$scratch/round-trip.sh" "$scratch/trip.qcow2" "$build/veskor" "$2" ;;
  esac
}
guest_byte() {  # guest_byte IMAGE: the choice byte as the guest's disk holds it
  echo $((16#$(qemu-io -f qcow2 -r -c "read -v $offset 1" "$1" | awk 'NR == 1 { print $2 }')))
}
check_round() {  # check_round CHOICE
  local name
  for name in veskor trip; do
    if [[ $(guest_byte "$scratch/$name.qcow2") != "$1" ]]; then
      echo "bench-container: $name did not leave the guest's driver with choice $1" >&2
      return 1
    fi
  done
  qemu-img check -q "$scratch/veskor.qcow2" ||
    { echo "bench-container: qemu-img check finds the image damaged" >&2; return 1; }
}
interleave "$rounds" 1 "$scratch/times" veskor trip
echo "2 GiB qcow2 hard disk (FAT32 partition, 1 GiB in use), $rounds rounds (one run of each a round):"
times "$scratch/times" veskor "veskor -i disk.qcow2 NAME 2|3"
times "$scratch/times" trip "four-step round trip"
echo " per-round ratio:"
ratio "$scratch/times" trip veskor "round trip / veskor"

# run_peak IMAGE: the peak resident set of a run on IMAGE (the largest of the run and the
# qemu-nbd it started, which it waits for), in KiB.
run_peak() {
  peak "$build/veskor" -i "$1" 'NET\IPX.COM' 3
}
disk 64 small
echo "peak resident set of a run in place (the run or its qemu-nbd, whichever is larger):"
echo "  64 MiB qcow2: $(run_peak "$scratch/small.qcow2") KiB"
echo "  2 GiB qcow2:  $(run_peak "$scratch/large.qcow2") KiB"
echo "  2 GiB raw:    $(run_peak "$scratch/large.raw") KiB (no qemu-nbd)"
# A run on a raw image or a plain file loads no library beyond the C library's.
loaded=$(LD_DEBUG=libs setsid -w "$build/veskor" -i "$scratch/large.raw" 'NET\IPX.COM' 2 2>&1 </dev/null |
  grep -c 'calling init: .*libnbd' || true)
echo "  libnbd loaded by a run on the raw image: $( ((loaded == 0)) && echo no || echo yes)"
machine "$scratch"
