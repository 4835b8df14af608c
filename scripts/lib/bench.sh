# Sourced by the benchmarks: they time whole runs of commands against each other, run by
# run, so that a slow spell of the machine falls on all of them alike, and measure memory.

# interleave ROUNDS WARMUP OUT NAME...: WARMUP + ROUNDS rounds in which each NAME runs
# once, through the caller's `run_one NAME CHOICE` (which runs it under wall_time and
# prints its seconds), in an order turned by one from round to round. The rounds
# alternate choices 3 and 2, so that every run changes the byte it is about; after each
# round the caller's `check_round CHOICE` must find that every command changed what it
# was meant to, else the script ends. The times of the rounds after the warm-up go to OUT
# as lines "ROUND NAME SECONDS".
interleave() {
  local rounds=$1 warmup=$2 out=$3
  shift 3
  local names=("$@") round k choice seconds name
  : >"$out"
  for ((round = 1; round <= warmup + rounds; ++round)); do
    choice=$((2 + round % 2))
    k=$((round % ${#names[@]}))
    for name in "${names[@]:k}" "${names[@]:0:k}"; do
      seconds=$(run_one "$name" "$choice") ||
        { echo "${0##*/}: $name failed in round $round" >&2; exit 1; }
      if ((round > warmup)); then echo "$((round - warmup)) $name $seconds" >>"$out"; fi
    done
    check_round "$choice" || { echo "${0##*/}: round $round (choice $choice)" >&2; exit 1; }
  done
}

# summary: the median, minimum and maximum of the numbers on standard input, one a line,
# times SCALE (default 1), with their count.
summary() {
  sort -g | awk -v scale="${1:-1}" '{ v[NR] = $1 * scale }
    END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "median %.3f, min %.3f, max %.3f, N %d\n", m, v[1], v[NR], NR
    }'
}

# times OUT NAME LABEL: one command's times in OUT, in milliseconds.
times() {
  printf '  %-32s %s (ms)\n' "$3" "$(awk -v n="$2" '$2 == n { print $3 }' "$1" | summary 1000)"
}

# ratio OUT A B LABEL: the ratios of A's time to B's, round by round.
ratio() {
  printf '  %-32s %s\n' "$4" "$(awk -v a="$2" -v b="$3" '
    $2 == a { ta[$1] = $3 } $2 == b { tb[$1] = $3 }
    END { for (r in ta) if (r in tb) print ta[r] / tb[r] }' "$1" | summary)"
}

# with_choice FILE OFFSET CHOICE COPY: COPY is FILE (kept sparse) with the byte CHOICE
# at OFFSET; FOLDER/choice-CHOICE, the byte alone, is made too (FOLDER is COPY's).
with_choice() {
  local folder
  folder=$(dirname "$4")
  printf '%b' "\\0$3" >"$folder/choice-$3"
  cp --sparse=always "$1" "$4"
  dd if="$folder/choice-$3" of="$4" bs=1 seek="$2" conv=notrunc status=none
}

# byte_at FILE OFFSET: the byte at OFFSET in FILE, as a decimal number.
byte_at() {
  od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '
}

# peak COMMAND...: the command's peak resident set in KiB (the largest of it and the
# processes it waits for).
peak() {
  setsid -w /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}

# machine: the line that says where the figures were taken.
machine() {
  echo "on $(df -T "$1" | awk 'NR == 2 { print $2 }'); $(nproc) CPUs," \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//');" \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
}
