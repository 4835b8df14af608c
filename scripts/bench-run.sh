#!/usr/bin/env bash
# Times a whole non-interactive reconfigure of a 61,439-byte driver (`veskor DRIVER 2`)
# against the least a reconfigure can cost: a one-byte patch of the same file with
# `dd conv=notrunc,fsync`. The two alternate over many rounds of hyperfine so that a
# slow spell of the machine falls on both; prints the medians and their ratio.
# Prints figures only; asserts nothing.
#   scripts/bench-run.sh [ROUNDS [RUNS_PER_ROUND]]      (BUILD_DIR overrides build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-10}
runs=${2:-30}
build=${BUILD_DIR:-$root/build/bench}
for tool in hyperfine jq dd; do
  command -v "$tool" >/dev/null || { echo "bench-run: $tool is missing (Debian: $tool)" >&2; exit 1; }
done

source "$root/scripts/lib/build.sh"
build_targets "$build" veskor make_sample_driver >/dev/null

# The scratch folder sits on the same file system as the build, not on a tmpfs, so
# that both fsyncs reach a disk.
scratch=$(mktemp -d "$build/bench-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
driver=$scratch/IPX.COM
largest_sample_driver "$build" "$driver"
choiceOffset=$(choice_offset "$driver")
printf '\002' >"$scratch/choice"

# Neither command gets a terminal, so veskor runs as it does from a script.
# hyperfine splits these into words itself (no shell in between), so paths are quoted.
printf -v veskorCommand '%q %q 2' "$build/veskor" "$driver"
printf -v ddCommand 'dd if=%q of=%q bs=1 seek=%d count=1 conv=notrunc,fsync status=none' \
  "$scratch/choice" "$driver" "$choiceOffset"
for ((round = 1; round <= rounds; ++round)); do
  # Alternate which command goes first as well.
  if ((round % 2)); then first=$veskorCommand second=$ddCommand; else first=$ddCommand second=$veskorCommand; fi
  setsid -w hyperfine -N --style none --warmup 5 --runs "$runs" \
    --export-json "$scratch/round-$round.json" "$first" "$second" >/dev/null 2>&1 </dev/null
done

jq -s --arg veskor "$veskorCommand" --arg dd "$ddCommand" -r '
  def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                     else (.[length / 2 - 1] + .[length / 2]) / 2 end;
  def times($c): [.[].results[] | select(.command == $c) | .times[]];
  def roundMedian($r; $c): [$r.results[] | select(.command == $c) | .times[]] | median;
  (times($veskor) | median) as $v | (times($dd) | median) as $d |
  ([.[] | roundMedian(.; $veskor) / roundMedian(.; $dd)] | median) as $perRound |
  "runs of each:              \(times($veskor) | length)",
  "veskor DRIVER 2, median:   \($v * 1e6 | round / 1000) ms",
  "dd one-byte patch, median: \($d * 1e6 | round / 1000) ms",
  "median ratio veskor / dd:  \($v / $d * 100 | round / 100)",
  "median of per-round ratios: \($perRound * 100 | round / 100)"
' "$scratch"/round-*.json
echo "driver: 61,439 bytes on $(df -T "$scratch" | awk 'NR == 2 { print $2 }'); $(nproc) CPUs," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
