#!/usr/bin/env bash
# Prints what takes the space in a DOS .COM program, from its link map: bytes of code,
# texts (string literals), tables (other read-only data) and initialised data per object
# file, and the uninitialised data that the file does not hold.
#   scripts/dos-size-table.sh build/ci/platform/dos/veskor_com.dir/veskor_com.map
set -euo pipefail
map=${1:?usage: dos-size-table.sh LINK.map}
awk '
  /^Linker script and memory map/ { inmap = 1; next }
  !inmap { next }
  # An input section: " .name addr size file", or its name alone with the rest on the
  # next line when the name is long.
  /^ \.[A-Za-z_]/ && NF == 1 { pending = $1; next }
  /^ \.[A-Za-z_]/ && NF >= 4 { take($1, $3, $4); pending = ""; next }
  pending != "" && NF >= 3 && $1 ~ /^0x/ { take(pending, $2, $3); pending = ""; next }
  $2 == "__file_end" && $1 ~ /^0x/ { fileEnd = hex($1) }
  { pending = "" }
  function hex(text,    i, n) {
    n = 0
    for (i = 3; i <= length(text); ++i) n = n * 16 + index("0123456789abcdef", substr(tolower(text), i, 1)) - 1
    return n
  }
  function take(name, size, file,    kind, n) {
    if (file !~ /\.o$/) return
    n = hex(size); if (n == 0) return
    if (name ~ /^\.text/) kind = "code"
    else if (name ~ /\.str[0-9]/ || name ~ /^\.rodata\.start/) kind = "texts"
    else if (name ~ /^\.rodata/) kind = "tables"
    else if (name ~ /^\.data/) kind = "data"
    else if (name ~ /^\.bss/ || name ~ /^COMMON/) kind = "bss"
    else return
    sub(/.*\//, "", file); sub(/\.o$/, "", file)
    bytes[file, kind] += n; total[kind] += n; files[file] = 1
  }
  END {
    printf "%-36s %6s %6s %6s %6s %8s %6s\n", "object", "code", "texts", "tables", "data", "in file", "bss"
    n = 0
    for (f in files) sorted[++n] = f
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
    for (i = 1; i <= n; ++i) {
      f = sorted[i]
      inFile = bytes[f, "code"] + bytes[f, "texts"] + bytes[f, "tables"] + bytes[f, "data"]
      printf "%-36s %6d %6d %6d %6d %8d %6d\n", f, bytes[f, "code"], bytes[f, "texts"],
             bytes[f, "tables"], bytes[f, "data"], inFile, bytes[f, "bss"]
    }
    inFile = total["code"] + total["texts"] + total["tables"] + total["data"]
    if (fileEnd > 0)
      printf "%-36s %6s %6s %6s %6s %8d\n", "alignment, merged texts", "", "", "", "", fileEnd - 256 - inFile
    printf "%-36s %6d %6d %6d %6d %8d %6d\n", "total", total["code"], total["texts"],
           total["tables"], total["data"], (fileEnd > 0 ? fileEnd - 256 : inFile), total["bss"]
  }
' "$map"
