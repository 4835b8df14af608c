#!/usr/bin/env bash
# Every C++ file is formatted by the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "Run clang-format -i on the files above." >&2
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says."
