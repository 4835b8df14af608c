# What the README recipe tests share; sourced in the scratch folder they run in.
# The recipes themselves are cut out of the README by each test, into recipeN.sh.
failures=0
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
