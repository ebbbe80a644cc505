#!/usr/bin/env bash
# Checks the bash completion of encoder-cli: what it offers at typical points of a command line,
# and that its options are those the program's --help lists.
#   check_completion.sh <completion file> <encoder-cli>
set -uo pipefail
completion=$1
program=$2
# shellcheck source=/dev/null
source "$completion"

failures=0
# Completes the last word of the given words; prints the offers, sorted, on one line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _encoder_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local want=$1
  shift
  local got
  got=$(offers encoder-cli "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: encoder-cli $* -> '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}

expect "rd71 rf42 rf71" --simulate r
expect "libftdi" --driver = li
expect "auto d2xx libftdi sim" --driver =
expect "EN IT" --lang ""
expect "unplug-after=" --simulate rf71 --sim-fault unp
expect "connect" --simulate rf71 con
expect "direction" --simulate rf71 connect set di
expect "inverted" connect set direction i
expect "5-30v 5v" set output ""
expect "off on" check CheckBox1 ""
expect "Enter" key Edit2 E
expect "" click ""
expect "" set resolution ""
expect "--json" --simulate rf71 --js
expect "configure connect" --service con

# The completion offers after "--" exactly the options that --help lists.
offered=" $(offers encoder-cli --) "
listed=" $("$program" --help 2>&1 | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u | tr '\n' ' ')"
for option in $listed; do
  if [[ $offered != *" $option "* ]]; then
    echo "FAIL: --help lists $option, the completion does not offer it"
    failures=$((failures + 1))
  fi
done
for option in $offered; do
  if [[ $listed != *" $option "* ]]; then
    echo "FAIL: the completion offers $option, which --help does not list"
    failures=$((failures + 1))
  fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
