#!/usr/bin/env bash
# The README's command-line and --find recipes, run as written: every indented block of
# its sections "The command line" and "Finding the drivers" that is a command (not the
# synopsis, not a "$ " example of output), in order, in a scratch folder where `veskor`
# and build/make_sample_driver are this build's. The tree the loop runs over stands in
# for /srv/dos and holds folders whose names have a space, a tab and a line end; after
# the loop every driver in it must hold configuration 2, and the IPX.COM of the folder
# the loop runs in only what the first recipe set.
#   readme_find_test.sh README BUILD_DIR
set -euo pipefail
readme=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=recipe_support.sh
source "$here/recipe_support.sh"
recipe_folder "$2"

# Each command block of the two sections into a file of its own, in order.
cut_recipes "$readme" '^## (The command line|Finding the drivers)$' '^\$ |\[path\]'
blocks=$(find "$work" -maxdepth 1 -name 'recipe*.sh' | wc -l)
# The exit status in a script, the loop over --find --null.
if ((blocks != 2)); then
  echo "FAIL: $blocks command blocks in the two sections of $readme, expected 2" >&2
  exit 1
fi

cd "$work"
# The tree stands in for /srv/dos.
sed -i "s|/srv/dos|$work/srv/dos|g" recipe*.sh
choice() {  # choice FILE: the configuration the driver uses, as --find gives it
  veskor --find --null -- "$1" | { read -r -d '' _ && read -r -d '' n && echo "$n"; }
}

build/make_sample_driver IPX.COM
recipe 1
expect "the exit status recipe's words" "$(cat out1)" "IPX.COM set to 3"
expect "IPX.COM after the exit status recipe" "$(choice IPX.COM)" 3

folders=("NET" "with space" $'tab\there' $'line\nend' "-dash")
for folder in "${folders[@]}"; do
  mkdir -p "srv/dos/$folder"
  build/make_sample_driver "srv/dos/$folder/IPX.COM"
done
recipe 2
for folder in "${folders[@]}"; do
  expect "the driver in '$folder' after the loop" "$(choice "srv/dos/$folder/IPX.COM")" 2
done
expect "the folder's own IPX.COM after the loop" "$(choice IPX.COM)" 3
found=$(veskor --find --null srv/dos | tr -cd '\0' | wc -c)
expect "the fields --find --null gives for the tree" "$found" $((4 * ${#folders[@]}))
((failures == 0)) && echo "The README's $(cat recipe*.sh | wc -l) command-line and --find recipe lines work as written."
exit $((failures > 0))
