#!/usr/bin/env bash
# Times a reconfigure of a 61,439-byte driver inside a disk image (`veskor -i IMAGE
# NET\IPX.COM 2`) in a 1.44 MB floppy image and in a 2 GiB FAT32 hard-disk image (a
# sparse file with an MBR partition table), each against the least it can cost, a
# one-byte patch at the same offset with `dd conv=notrunc,fsync`, and against the mtools
# round trip (mcopy out, `veskor FILE 2`, mcopy -o back). Before every timed run the
# choice byte is set back to 1, so that each run really changes it. The commands take
# turns over several rounds of hyperfine, so that a slow spell of the machine falls on
# all; prints the medians, their ratios and each image's peak memory. Asserts nothing.
#   scripts/bench-image.sh [ROUNDS [RUNS_PER_ROUND]]    (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-6}
runs=${2:-20}
build=${BUILD_DIR:-$root/build/bench}
PATH=$PATH:/usr/sbin:/sbin
for tool in hyperfine jq dd mkfs.fat mcopy mmd sfdisk; do
  command -v "$tool" >/dev/null ||
    { echo "bench-image: $tool is missing (Debian: hyperfine, jq, dosfstools, mtools, fdisk)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "bench-image: /usr/bin/time is missing (Debian: time)" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1

source "$root/scripts/lib/build.sh"
build_targets "$build" veskor make_sample_driver >/dev/null

# On the same file system as the build, not on a tmpfs, so that every fsync reaches a disk.
scratch=$(mktemp -d "$build/bench-image.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
largest_sample_driver "$build" "$scratch/IPX.COM"
printf '\001' >"$scratch/one"
printf '\002' >"$scratch/two"

# The floppy, and the hard disk: one FAT32 partition from 1 MiB on, over the whole 2 GiB.
floppy=$scratch/floppy.img
mkfs.fat -C "$floppy" 1440 >/dev/null
mmd -i "$floppy" ::NET
mcopy -i "$floppy" "$scratch/IPX.COM" ::NET/IPX.COM
disk=$scratch/disk.img
truncate -s 2G "$disk"
echo 'start=2048, type=c' | sfdisk -q "$disk"
mkfs.fat -F 32 --offset 2048 "$disk" $(((2 * 1024 * 1024 * 1024 - 1024 * 1024) / 1024)) >/dev/null
mmd -i "$disk@@1M" ::NET
mcopy -i "$disk@@1M" "$scratch/IPX.COM" ::NET/IPX.COM

# The round trip as a user types it: the driver out of the image, reconfigured, back in.
cat >"$scratch/round-trip.sh" <<'EOF'
mcopy -n -i "$1" ::NET/IPX.COM "$3" && "$2" "$3" 2 2>/dev/null && mcopy -o -i "$1" "$3" ::NET/IPX.COM
EOF

figures() {  # figures NAME IMAGE MTOOLS_IMAGE
  local name=$1 image=$2 mimage=$3 offset
  offset=$(choice_offset "$image")
  local veskor dd mtools reset
  # hyperfine splits these into words itself (no shell in between), so paths are quoted.
  printf -v veskor '%q -i %q %q 2' "$build/veskor" "$image" 'NET\IPX.COM'
  printf -v dd 'dd if=%q of=%q bs=1 seek=%d count=1 conv=notrunc,fsync status=none' \
    "$scratch/two" "$image" "$offset"
  printf -v mtools 'sh %q %q %q %q' "$scratch/round-trip.sh" "$mimage" "$build/veskor" \
    "$scratch/OUT.COM"
  printf -v reset 'dd if=%q of=%q bs=1 seek=%d count=1 conv=notrunc status=none' \
    "$scratch/one" "$image" "$offset"
  for ((round = 1; round <= rounds; ++round)); do
    # Each command first in one round out of three.
    local order=("$veskor" "$dd" "$mtools")
    local k=$((round % 3))
    order=("${order[@]:k}" "${order[@]:0:k}")
    setsid -w hyperfine -N --style none --warmup 3 --runs "$runs" --prepare "$reset" \
      --export-json "$scratch/$name-$round.json" "${order[@]}" >/dev/null 2>&1 </dev/null
  done
  # What the last veskor run left: the choice byte it wrote and nothing else changed.
  setsid -w $reset </dev/null
  setsid -w "$build/veskor" -i "$image" 'NET\IPX.COM' 2 </dev/null 2>&1 | grep -q 'Saved!' ||
    { echo "bench-image: veskor did not reconfigure the driver in $name" >&2; exit 1; }
  jq -s --arg name "$name" --arg veskor "$veskor" --arg dd "$dd" --arg mtools "$mtools" -r '
    def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                       else (.[length / 2 - 1] + .[length / 2]) / 2 end;
    def times($c): [.[].results[] | select(.command == $c) | .times[]];
    def ms: . * 1e6 | round / 1000;
    def roundMedian($r; $c): [$r.results[] | select(.command == $c) | .times[]] | median;
    (times($veskor) | median) as $v | (times($dd) | median) as $d |
    (times($mtools) | median) as $m |
    ([.[] | roundMedian(.; $veskor) / roundMedian(.; $dd)] | median) as $perRound |
    "\($name): runs of each \(times($veskor) | length)",
    "  veskor -i IMAGE NAME 2, median:  \($v | ms) ms",
    "  dd one-byte patch, median:       \($d | ms) ms",
    "  mtools round trip, median:       \($m | ms) ms",
    "  ratio veskor / dd:               \($v / $d * 100 | round / 100) (median of the per-round ratios: \($perRound * 100 | round / 100))",
    "  ratio veskor / mtools:           \($v / $m * 100 | round / 100)"
  ' "$scratch/$name"-*.json
  local peak
  peak=$(setsid -w /usr/bin/time -v "$build/veskor" -i "$image" 'NET\IPX.COM' 3 2>&1 >/dev/null </dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
  echo "  veskor -i IMAGE NAME 3, peak resident set: $peak KiB"
}

figures "floppy (1.44 MB, FAT12)" "$floppy" "$floppy"
figures "hard disk (2 GiB sparse, MBR, FAT32)" "$disk" "$disk@@1M"
echo "on $(df -T "$scratch" | awk 'NR == 2 { print $2 }'); $(nproc) CPUs," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
