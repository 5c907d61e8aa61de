#!/usr/bin/env bash
# sql_text turns any password into one SQL string literal.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
fail=0
check() {
  local got
  got="$(sql_text "$1")"
  if [ "$got" != "$2" ]; then
    echo "sql_text [$1]: got [$got], expected [$2]"
    fail=1
  fi
}
check "quillbrom" "'quillbrom'"
check "d'água" "'d''água'"
check "''" "''''''"
check "a;b--c" "'a;b--c'"
check "%s \\n" "'%s \\n'"
check "" "''"
exit $fail
