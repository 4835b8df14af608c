#!/usr/bin/env bash
# The README's disk-image recipes, run as written: every indented block of its section
# "A driver inside a DOS disk image", in order, in a scratch folder where `veskor` and
# build/make_sample_driver are this build's; after each block the image must hold what
# that block set, and at the end fsck.fat must find the floppy clean.
#   readme_images_test.sh README BUILD_DIR
set -euo pipefail
readme=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=recipe_support.sh
source "$here/recipe_support.sh"
recipe_folder "$2"
export PATH="$PATH:/usr/sbin:/sbin"

# Each indented block of the section into a file of its own, in order.
cut_recipes "$readme" '^## A driver inside a DOS disk image'
blocks=$(find "$work" -maxdepth 1 -name 'recipe*.sh' | wc -l)
# The floppy, the hard disk, the loop over --find, the qcow2, the mtools way.
if ((blocks != 5)); then
  echo "FAIL: $blocks blocks of recipes in $readme, expected 5" >&2
  exit 1
fi

cd "$work"
listed() {  # listed IMAGE: each driver's path and configuration in use, as --find gives them
  veskor -i "$1" --find | cut -f2,3
}
# Where two blocks set the same configuration, the driver is set to another one in
# between, so that each block is seen to do its own part.
recipe 1
expect "the floppy's driver after its recipe" "$(listed dos.img)" $'NET\\IPX.COM\t3'
recipe 2
expect "the hard disk's driver after its recipe" "$(listed hd.img)" $'NWCLIENT\\IPX.COM\t2'
veskor -i hd.img 'NWCLIENT\IPX.COM' 1 >>log 2>&1
recipe 3
expect "the hard disk's driver after the loop" "$(listed hd.img)" $'NWCLIENT\\IPX.COM\t2'
recipe 4
expect "the qcow2's driver after its recipe" "$(listed hd.qcow2)" $'NWCLIENT\\IPX.COM\t3'
expect "the raw hard disk it was made from" "$(listed hd.img)" $'NWCLIENT\\IPX.COM\t2'
veskor -i dos.img 'NET\IPX.COM' 1 >>log 2>&1
recipe 5
expect "the floppy's driver after the mtools round trip" "$(listed dos.img)" $'NET\\IPX.COM\t3'
fsck.fat -n dos.img >/dev/null || { echo "FAIL: fsck.fat finds dos.img damaged" >&2; failures=$((failures + 1)); }
((failures == 0)) && echo "The README's $(cat recipe*.sh | wc -l) disk-image recipe lines work as written."
exit $((failures > 0))
