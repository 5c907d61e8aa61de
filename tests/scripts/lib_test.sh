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

# install_packages gives a machine without Node.js Debian 12's own (major 18): the browser driver
# pinned in package.json must run on it, or every browser test exits before it starts.
lock="$QV_ROOT/package-lock.json"
engine="$(sed -n '/"node_modules\/playwright-core": {/,/"node": /p' "$lock" | sed -n 's/.*"node": ">=\([0-9]*\)".*/\1/p')"
if [ -z "$engine" ] || [ "$engine" -gt 18 ]; then
  echo "playwright-core in package-lock.json needs Node.js >=${engine:-?}; Debian 12 installs 18"
  fail=1
fi
exit $fail
