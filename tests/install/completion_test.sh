#!/usr/bin/env bash
# Sources the bash completion in a plain bash and asks it for completions
# where a user would press Tab: the options, then a control file in any
# letter case (or a folder on the way to one), then any file.
#   completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a.ctl B.CTL d.Ctl c.txt
mkdir sub

# shellcheck source=/dev/null
source "$completion"
complete -p colweave >/dev/null || { echo "no completion for colweave"; exit 1; }

failed=0
# expect "the words, typed so far" "the completions, sorted, blank-separated"
expect() {
  local words=$1 wanted=$2
  read -r -a COMP_WORDS <<<"$words"
  [[ $words == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _colweave
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$wanted" ]]; then
    echo "after '$words': got '$got', wanted '$wanted'"
    failed=1
  fi
}

expect "colweave --s" "--strict --sync"
expect "colweave --h" "--help"
expect "colweave -" "-- --help --strict --sync --version -V -h"
expect "colweave " "B.CTL a.ctl d.Ctl sub"
expect "colweave a" "a.ctl"
expect "colweave --sync " "B.CTL a.ctl d.Ctl sub"
expect "colweave a.ctl " "B.CTL a.ctl c.txt d.Ctl sub"
expect "colweave a.ctl c" "c.txt"
expect "colweave a.ctl --strict " "B.CTL a.ctl c.txt d.Ctl sub"
expect "colweave a.ctl out.txt " ""
expect "colweave -- -" ""
[ "$failed" = 0 ] && echo "completion: ok"
exit "$failed"
