#!/usr/bin/env bash
# Times a reconfigure of a 61,439-byte driver inside a disk image (`veskor -i IMAGE
# NET\IPX.COM 2`) in a 1.44 MB floppy image and in a 2 GiB FAT32 hard-disk image (a
# sparse file with an MBR partition table), against the least it can cost at the driver's
# byte of the same image: the floor (bench/one_byte_write: open, a one-byte write, fsync,
# close) and a one-byte `dd conv=notrunc,fsync` patch; and against the mtools round trip
# (mcopy out, `veskor FILE 2`, mcopy -o back). Each command has an image of its own; the
# rounds alternate choices 3 and 2, so every run changes its byte, and after each round
# every image must hold the driver with that choice (the floppies must be the image with
# that choice and nothing else changed; the hard disks are compared whole at the end). One
# run of each command a round, in turns; prints each command's median, min and max (N
# runs), the per-round ratios and each image's peak memory. Prints figures and checks that
# the commands did their work; asserts no time.
#   scripts/bench-image.sh [ROUNDS]    (default 100; BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-100}
build=${BUILD_DIR:-$root/build/bench}
PATH=$PATH:/usr/sbin:/sbin
for tool in dd od cmp mkfs.fat mcopy mmd sfdisk; do
  command -v "$tool" >/dev/null ||
    { echo "bench-image: $tool is missing (Debian: coreutils, dosfstools, mtools, fdisk)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "bench-image: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1

source "$root/scripts/lib/build.sh"
source "$root/scripts/lib/bench.sh"
build_targets "$build" veskor make_sample_driver one_byte_write wall_time >/dev/null

# On the same file system as the build, not on a tmpfs, so that every fsync reaches a disk.
scratch=$(mktemp -d "$build/bench-image.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
largest_sample_driver "$build" "$scratch/IPX.COM"  # left with choice 2
driverOffset=$(choice_offset "$scratch/IPX.COM")
for choice in 2 3; do with_choice "$scratch/IPX.COM" "$driverOffset" "$choice" "$scratch/driver-$choice"; done

# The floppy, and the hard disk: one FAT32 partition from 1 MiB on, over the whole 2 GiB.
mkfs.fat -C "$scratch/floppy.img" 1440 >/dev/null
mmd -i "$scratch/floppy.img" ::NET
mcopy -i "$scratch/floppy.img" "$scratch/IPX.COM" ::NET/IPX.COM
fat32_disk "$scratch/disk.img" 2048 "$scratch/IPX.COM"

# The round trip as a user types it: the driver out of the image, reconfigured, back in.
cat >"$scratch/round-trip.sh" <<'END'
mcopy -n -i "$1" ::NET/IPX.COM "$3" && "$2" "$3" "$4" && mcopy -o -i "$1" "$3" ::NET/IPX.COM
END

names=(veskor floor dd mtools)
figures() {  # figures LABEL IMAGE MTOOLS_SUFFIX WHOLE: WHOLE compares the images each round
  local label=$1 image=$2 suffix=$3 whole=$4 name choice
  offset=$(choice_offset "$image")
  for choice in 2 3; do with_choice "$image" "$offset" "$choice" "$scratch/expected-$choice.img"; done
  for name in "${names[@]}"; do cp --sparse=always "$image" "$scratch/$name.img"; done
  mtoolsImage=$scratch/mtools.img$suffix
  compareWhole=$whole
  interleave "$rounds" 3 "$scratch/times" "${names[@]}"
  # Every byte of the images that veskor, the floor and dd changed: only the choice.
  for name in veskor floor dd; do
    cmp -s "$scratch/$name.img" "$scratch/expected-$((2 + (rounds + 3) % 2)).img" ||
      { echo "bench-image: $name changed more than the choice byte in $label" >&2; exit 1; }
  done
  echo "$label, $rounds rounds (one run of each a round):"
  times "$scratch/times" veskor "veskor -i IMAGE NAME 2|3"
  times "$scratch/times" floor "floor (open, write 1, fsync)"
  times "$scratch/times" dd "dd one-byte patch"
  times "$scratch/times" mtools "mtools round trip"
  echo " per-round ratios:"
  ratio "$scratch/times" veskor floor "veskor / floor"
  ratio "$scratch/times" veskor dd "veskor / dd"
  ratio "$scratch/times" dd floor "dd / floor"
  ratio "$scratch/times" veskor mtools "veskor / mtools"
  echo "  veskor -i IMAGE NAME, peak resident set: $(peak "$build/veskor" -i \
    "$scratch/veskor.img" 'NET\IPX.COM' "$((3 - (rounds + 3) % 2))") KiB"
  rm -f "$scratch"/{veskor,floor,dd,mtools,expected-2,expected-3}.img
}

run_one() {  # run_one NAME CHOICE
  local image=$scratch/$1.img
  case $1 in
    veskor) "$build/wall_time" "$build/veskor" -i "$image" 'NET\IPX.COM' "$2" ;;
    floor) "$build/wall_time" "$build/one_byte_write" "$image" "$offset" "$2" ;;
    dd) "$build/wall_time" dd if="$scratch/choice-$2" of="$image" bs=1 seek="$offset" count=1 \
      conv=notrunc,fsync status=none ;;
    mtools) "$build/wall_time" sh "$scratch/round-trip.sh" "$mtoolsImage" "$build/veskor" \
      "$scratch/OUT.COM" "$2" ;;
  esac
}
check_round() {  # check_round CHOICE: every image holds the driver with CHOICE
  local name
  for name in veskor floor dd; do
    if [[ $(byte_at "$scratch/$name.img" "$offset") != "$1" ]] ||
      { ((compareWhole)) && ! cmp -s "$scratch/$name.img" "$scratch/expected-$1.img"; }; then
      echo "bench-image: $name did not leave the image with choice $1" >&2
      return 1
    fi
  done
  # mcopy -o may move the driver to other clusters: it is read back by its name.
  if ! mcopy -n -i "$mtoolsImage" ::NET/IPX.COM "$scratch/BACK.COM" ||
    ! cmp -s "$scratch/BACK.COM" "$scratch/driver-$1"; then
    echo "bench-image: the mtools round trip did not leave the driver with choice $1" >&2
    return 1
  fi
}

figures "floppy (1.44 MB, FAT12)" "$scratch/floppy.img" "" 1
figures "hard disk (2 GiB sparse, MBR, FAT32)" "$scratch/disk.img" "@@1M" 0
machine "$scratch"
