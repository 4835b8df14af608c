#!/usr/bin/env bash
# scripts/demo.sh without a terminal: it reconfigures the sample driver to the choice
# given, prints the driver's path before and after the run, and removes its scratch
# folder unless KEEP=1 or --keep asks to keep it.
#   demo_test.sh DEMO_SCRIPT BUILD_DIR
set -euo pipefail
demo=$1
export BUILD_DIR=$2
export TMPDIR
TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for way in removed KEEP=1 --keep; do
  out=$TMPDIR/out err=$TMPDIR/err
  case $way in
    removed) setsid -w env -u KEEP bash "$demo" 2 </dev/null >"$out" 2>"$err" || fail "$way: exit $?" ;;
    KEEP=1) setsid -w env KEEP=1 bash "$demo" 2 </dev/null >"$out" 2>"$err" || fail "$way: exit $?" ;;
    --keep) setsid -w env -u KEEP bash "$demo" --keep 2 </dev/null >"$out" 2>"$err" || fail "$way: exit $?" ;;
  esac
  mapfile -t paths < <(sed -n 's/^Sample driver: \([^ ]*\).*/\1/p' "$out")
  if ((${#paths[@]} != 2)) || [[ ${paths[0]} != "${paths[1]}" ]]; then
    fail "$way: the driver's path is not printed before and after the run:"
    cat "$out" >&2
    continue
  fi
  grep -q 'Saving IPX...Saved!' "$err" || fail "$way: no save in the final screen: $(cat "$err")"
  grep -q 'Built target veskor' "$out" || fail "$way: the build's progress is not shown"
  driver=${paths[0]}
  if [[ $way == removed ]]; then
    [[ ! -e $(dirname "$driver") ]] || fail "$way: the scratch folder $(dirname "$driver") is left"
  else
    [[ -f $driver ]] || fail "$way: the driver $driver is not kept"
    grep -q '(kept)' "$out" || fail "$way: the last line does not say the driver is kept"
    rm -rf "$(dirname "$driver")"
  fi
done

# --help reaches veskor through the demo, which then ends with 0 and its help on the screen.
setsid -w bash "$demo" --help </dev/null >"$TMPDIR/out" 2>&1 || fail "--help: exit $?"
grep -q '^Usage: veskor' "$TMPDIR/out" || fail "--help: no help"
left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'veskor-demo.*')
[[ -z $left ]] || fail "scratch folders left: $left"

((failures == 0)) && echo "demo.sh: every way passed"
exit $((failures > 0))
