#!/usr/bin/env bash
# Installs what is missing, builds VESKOR and runs every test suite. Prints one line per
# stage and per failing test; the full output of each stage is kept in build/ci/logs/.
# On a failure it prints the log's path and the failing output, and exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/ci
logs=$build/logs
jobs=$(nproc)
mkdir -p "$logs"

# A stage's line: its name, its summary and how long it took.
line() {
  printf '%-10s %s (%d s)\n' "$1" "$2" "$3"
}

# progress LOG: how far a running stage has got, read off its output: the tests done out of
# the total (CTest), else how much is built (CMake), else only that it is under way.
progress() {
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#/ { split($1, n, "/"); tests = n[1] " of " n[2] " tests done" }
    /^\[ *[0-9]+%\]/ { built = $0; sub(/^\[ */, "", built); sub(/%.*/, "% built", built) }
    END { print tests ? tests : built ? built : "under way" }
  ' "$1" 2>/dev/null || echo "under way"
}

# ticker NAME LOG: while a stage runs, shows its progress so that the command never goes
# quiet for long: on a terminal one line rewritten every second, otherwise a line every
# 20 s. It stops by itself should the script end without stopping it.
ticker() {
  local name=$1 log=$2 begun=$SECONDS shown=$SECONDS
  while sleep 1 </dev/null >/dev/null 2>&1 && kill -0 $$ 2>/dev/null; do
    if [[ -t 1 ]]; then
      printf '\r\033[K%-10s %s (%d s)' "$name" "$(progress "$log")" $((SECONDS - begun))
    elif ((SECONDS - shown >= 20)); then
      line "$name" "$(progress "$log")" $((SECONDS - begun))
      shown=$SECONDS
    fi
  done
}

# run NAME COMMAND...: the command's output into logs/NAME.log, its progress shown while
# it runs; 0 or its exit status.
run() {
  local name=$1
  shift
  local status=0 ticking
  : >"$logs/$name.log"
  ticker "$name" "$logs/$name.log" &
  ticking=$!
  "$@" >"$logs/$name.log" 2>&1 </dev/null || status=$?
  kill "$ticking" 2>/dev/null || true
  wait "$ticking" 2>/dev/null || true
  if [[ -t 1 ]]; then
    printf '\r\033[K'
  fi
  return "$status"
}

failed() {  # NAME: the failing stage's log, its end, and the exit
  echo "FAILED: $1; the whole output is in $logs/$1.log. Its end:" >&2
  tail -n 40 "$logs/$1.log" | sed 's/^/  /' >&2
  exit 1
}

start=$SECONDS
run packages bash scripts/install-packages.sh || failed packages
line packages "$(tail -n 1 "$logs/packages.log")" $((SECONDS - start))

start=$SECONDS
run configure cmake --preset ci || failed configure
line configure "done" $((SECONDS - start))

start=$SECONDS
if ! run build cmake --build --preset ci -j "$jobs"; then
  echo "FAILED: build; the whole output is in $logs/build.log. The errors:" >&2
  grep -E -m 30 -A 3 '(error|Error)[: ]' "$logs/build.log" | sed 's/^/  /' >&2 || tail -n 40 "$logs/build.log" >&2
  exit 1
fi
line build "$(grep -c 'Built target' "$logs/build.log") targets built" $((SECONDS - start))

# Each test's name is one a person can copy from a log into `ctest -R`: a printed parameter
# (a discovery without NO_PRETTY_VALUES) holds addresses that change with every link, and a
# bare case number (a table without a name generator) says nothing of the case.
start=$SECONDS
run names ctest --preset ci -N || failed names
if grep -E 'GetParam\(\) =|TypeParam =|/[0-9]+$' "$logs/names.log" >"$logs/names-unfit.log"; then
  echo "FAILED: names; these tests are named by a printed parameter or a number (give their" \
    "table a name generator, their discovery NO_PRETTY_VALUES):" >&2
  sed 's/^/  /' "$logs/names-unfit.log" >&2
  exit 1
fi
count=$(sed -n -E 's/^Total Tests: //p' "$logs/names.log")
line names "$count tests, none named by a printed parameter or a number" $((SECONDS - start))

start=$SECONDS
status=0
run tests ctest --preset ci -j "$jobs" || status=$?
elapsed=$((SECONDS - start))
closing=$(grep -E '^[0-9]+% tests passed' "$logs/tests.log" || echo "CTest ended with exit status $status")
line tests "$closing" "$elapsed"
grep -E '^Total Test time' "$logs/tests.log" || true
# A real browser's session can die on a loaded machine, through no fault of the page: when
# only browser tests failed, they get one second run, and the line names them. Any other
# failure, or a browser test that fails twice, fails the stage.
if ((status != 0)); then
  mapfile -t failing < <(sed -n -E 's/^\s+[0-9]+ - (.*) \(([^()]*)\)$/\1/p' "$logs/tests.log")
  if ((${#failing[@]} > 0)) && ! printf '%s\n' "${failing[@]}" | grep -q -v '^web_'; then
    if run tests-again ctest --preset ci --rerun-failed -j "$jobs"; then
      line tests "passed on a second run: ${failing[*]}" $((SECONDS - start))
      status=0
    else
      cp "$logs/tests-again.log" "$logs/tests.log"
    fi
  fi
fi
if ((status != 0)); then
  mapfile -t failing < <(sed -n -E 's/^\s+[0-9]+ - (.*) \(([^()]*)\)$/\1/p' "$logs/tests.log")
  for name in "${failing[@]}"; do
    echo "FAILED test: $name"
  done
  if ((${#failing[@]} > 0)); then
    echo "Run one again: ctest --preset ci --output-on-failure -R '^${failing[0]}\$'"
  fi
  echo "The output of each failing test (the whole output is in $logs/tests.log):" >&2
  # CTest keeps each test's output in one block of LastTest.log.
  for name in "${failing[@]}"; do
    echo "--- $name" >&2
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Testing: / {
        inside = substr($0, index($0, " Testing: ") + 10) == name
        output = 0
        next
      }
      inside && /^<end of output>$/ { inside = 0 }
      inside && output { print }
      inside && /^Output:$/ { getline; output = 1 }
    ' "$build/Testing/Temporary/LastTest.log" | tail -n 40 | sed 's/^/  /' >&2
  done
  exit 1
fi

# Further stages (format, sanitizers, fuzzing, ...) each live in a script of their own
# that ends its output with a line of summary.
for stage in scripts/test.d/*.sh; do
  [[ -e $stage ]] || continue
  name=${stage##*/}
  name=${name%.sh}
  name=${name#[0-9][0-9]-}
  start=$SECONDS
  run "$name" bash "$stage" || failed "$name"
  line "$name" "$(tail -n 1 "$logs/$name.log")" $((SECONDS - start))
done
echo "All test suites passed."
