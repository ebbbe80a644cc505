#!/usr/bin/env bash
# Checks that a manual page describes every option its program's --help lists.
#   check_manual.sh <manual page source> <program>
set -uo pipefail
page=$1
program=$2

# The page writes an option as \-\-name.
described=" $(sed 's/\\-/-/g' "$page" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u | tr '\n' ' ')"
failures=0
for option in $("$program" --help 2>&1 | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
  if [[ $described != *" $option "* ]]; then
    echo "FAIL: $(basename "$program") --help lists $option, $(basename "$page") does not describe it"
    failures=$((failures + 1))
  fi
done
echo "$failures failed"
[ "$failures" -eq 0 ]
