#!/usr/bin/env bash
# The README's disk-image recipes, run as written: every indented line of its section
# "A driver inside a DOS disk image", in order, in a scratch folder where `veskor` and
# build/make_sample_driver are this build's; then the images must hold what the recipes
# set, and fsck.fat must find the floppy clean.
#   readme_images_test.sh README BUILD_DIR
set -euo pipefail
readme=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/build"
ln -s "$build/make_sample_driver" "$work/build/make_sample_driver"
export PATH="$build:$PATH:/usr/sbin:/sbin"

awk '/^## A driver inside a DOS disk image/ { on = 1; next } /^## / { on = 0 }
     on && /^    / { sub(/^    /, ""); print }' "$readme" >"$work/recipes.sh"
if [[ ! -s $work/recipes.sh ]]; then
  echo "FAIL: no recipes found in $readme" >&2
  exit 1
fi
# Without a terminal, as a script runs them; each line must succeed.
if ! (cd "$work" && setsid -w bash -euo pipefail recipes.sh </dev/null >log 2>&1); then
  echo "FAIL: a recipe failed:" >&2
  cat "$work/recipes.sh" "$work/log" >&2
  exit 1
fi

cd "$work"
failures=0
expect() {  # expect WHAT ACTUAL WANTED
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1: '$2', expected '$3'" >&2
    failures=$((failures + 1))
  fi
}
expect "the floppy's driver" "$(veskor -i dos.img --find | cut -f1,2)" $'NET\\IPX.COM\t3'
expect "the hard disk's driver" "$(veskor -i hd.img --find | cut -f1,2)" $'NWCLIENT\\IPX.COM\t2'
fsck.fat -n dos.img >/dev/null || { echo "FAIL: fsck.fat finds dos.img damaged" >&2; failures=$((failures + 1)); }
((failures == 0)) && echo "The README's $(wc -l <recipes.sh) disk-image recipe lines work as written."
exit $((failures > 0))
