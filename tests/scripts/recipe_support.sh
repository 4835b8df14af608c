# What the README recipe tests share: the scratch folder they run in, the cutting of the
# README's blocks into recipeN.sh there, and the running and checking of them.
failures=0
# recipe_folder BUILD_DIR: makes the scratch folder $work, removed on exit, where `veskor`
# and build/make_sample_driver are this build's.
recipe_folder() {
  local build
  build=$(cd "$1" && pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/build"
  ln -s "$build/make_sample_driver" "$work/build/make_sample_driver"
  export PATH="$build:$PATH"
}
# cut_recipes README HEADING [SKIP]: each indented block of the sections whose heading
# matches the pattern HEADING into $work/recipeN.sh of its own, in order; a block whose
# first line matches SKIP is left out. The patterns go through the environment so that
# awk takes their backslashes as written.
cut_recipes() {
  HEADING=$2 SKIP=${3-} awk '
    $0 ~ ENVIRON["HEADING"] { on = 1; next } /^## / { on = 0 }
    on && /^    / { line = $0; sub(/^    /, "", line)
                    if (!inside) { inside = 1; skip = ENVIRON["SKIP"] != "" && line ~ ENVIRON["SKIP"]; if (!skip) ++block }
                    if (!skip) print line > (work "/recipe" block ".sh"); next }
    { inside = 0 }' work="$work" "$1"
}
expect() {  # expect WHAT ACTUAL WANTED
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1: '$2', expected '$3'" >&2
    failures=$((failures + 1))
  fi
}
# recipe N: runs recipeN.sh without a terminal, as a script runs it; each line must
# succeed. Its standard output goes to outN, its standard error to log.
recipe() {
  if ! setsid -w bash -euo pipefail "recipe$1.sh" </dev/null >>"out$1" 2>>log; then
    echo "FAIL: a recipe failed:" >&2
    cat "recipe$1.sh" log >&2
    exit 1
  fi
}
