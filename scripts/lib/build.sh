# Sourced by the scripts that build VESKOR for their own use (the demo, the benchmarks).

# build_targets BUILD TARGET...: a new build folder is made without the test suites, an
# existing one is kept as it is; then the targets are built there. What the build prints
# goes wherever the caller sends it.
build_targets() {
  local build=$1 source
  shift
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [[ -f $build/CMakeCache.txt ]]; then
    cmake "$build" >/dev/null
  else
    cmake -S "$source" -B "$build" -DVESKOR_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target "$@"
}

# choice_offset FILE: the offset in FILE (the sample driver, or a disk image that holds
# it in its first 64 MiB) of the driver's choice byte, 54 bytes after the start of its
# signature. Only the start is searched: grep holds a whole "line" of a sparse image's
# zeros in memory.
choice_offset() {
  echo $(($(head -c 64M "$1" | LC_ALL=C grep -abo -m1 'NetWareDriverLAN WS  ' | cut -d: -f1) + 54))
}

# largest_sample_driver BUILD DRIVER: the sample driver at DRIVER, filled up to 61,439
# bytes, the largest VESKOR takes; ends the script unless veskor reconfigures it (a run
# that refused the driver would measure nothing worth knowing).
largest_sample_driver() {
  local build=$1 driver=$2
  "$build/make_sample_driver" "$driver"
  truncate -s 61439 "$driver"
  if ! setsid -w "$build/veskor" "$driver" 2 </dev/null 2>&1 >/dev/null | grep -q 'Saved!'; then
    echo "${0##*/}: veskor did not reconfigure the sample driver" >&2
    exit 1
  fi
}

# fat32_disk IMAGE MIB DRIVER: a hard-disk image of MIB MiB (a sparse file) with an MBR
# partition table and one FAT32 partition from 1 MiB on, holding DRIVER as NET\IPX.COM.
fat32_disk() {
  local image=$1 mib=$2 driver=$3
  truncate -s "${mib}M" "$image"
  echo 'start=2048, type=c' | sfdisk -q "$image"
  mkfs.fat -F 32 --offset 2048 "$image" $(((mib - 1) * 1024)) >/dev/null
  mmd -i "$image@@1M" ::NET
  mcopy -i "$image@@1M" "$driver" ::NET/IPX.COM
}

# The python3 of Debian, which has python3-selenium.
debian_python() {
  if [[ -x /usr/bin/python3 ]]; then echo /usr/bin/python3; else echo python3; fi
}

# web_page BUILD: builds veskor.html and make_sample_driver in BUILD; ends the script with
# a clear message where the page is not there (where clang, wasm-ld or wasm-opt are
# missing, the build has no page to make).
web_page() {
  local build=$1
  if ! build_targets "$build" veskor_html make_sample_driver >/dev/null ||
    [[ ! -f $build/veskor.html ]]; then
    echo "${0##*/}: veskor.html was not built (it needs the Debian packages clang, lld and binaryen)" >&2
    exit 1
  fi
}
