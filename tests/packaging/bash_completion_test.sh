#!/usr/bin/env bash
# The bash completion of dtk, driven the way bash drives it: the command line split into words at
# blanks and word-break characters, the completion function called for the last word, and what it
# offers compared with what it should.
#
#   bash_completion_test.sh COMPLETION_FILE        (exit 77: bash-completion is not installed)
set -u
completion=$(realpath "${1:?usage: bash_completion_test.sh COMPLETION_FILE}")
helpers=/usr/share/bash-completion/bash_completion
[ -f "$helpers" ] || { echo "skipped: $helpers is missing (Debian: bash-completion)"; exit 77; }
# shellcheck source=/dev/null
source "$helpers"
# shellcheck source=/dev/null
source "$completion"

# compopt acts only inside a real completion; record what the function asks of it instead.
options=""
compopt() { options+=" $*"; }

# Completes LINE with the cursor at its end and prints the sorted offers, joined by "|".
complete_line() {
  local line=$1 word="" ch i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    ch=${line:i:1}
    if [[ $ch == " " ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word=""
    elif [[ $ch == [:=] ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      COMP_WORDS+=("$ch")
      word=""
    else
      word+=$ch
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  options=""
  _dtk dtk "$word" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|'
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch PROG.BAS prog2.bas OUT.TXT KEYS.TXT ./-x.BAS
mkdir "sub dir" Sub

failures=0
# WANT is every offer, or with a leading "+" some of them (beside the machine's own root folders).
check() {
  local line=$1 want=$2 got item ok=1
  got=$(complete_line "$line")
  if [[ $want == +* ]]; then
    IFS='|' read -ra items <<<"${want#+}"
    for item in "${items[@]}"; do
      [[ "|$got|" == *"|$item|"* ]] || ok=0
    done
  else
    [[ $got == "$want" ]] || ok=0
  fi
  if [[ $ok -eq 0 ]]; then
    printf 'FAIL: "%s": offered [%s], expected [%s]\n' "$line" "$got" "$want"
    failures=$((failures + 1))
  fi
}

# Options, long and short.
check "dtk --k" "--keys"
check "dtk --ver" "--version"
check "dtk -" "--|--codepage|--color|--crlf|--dos|--help|--identify|--jobs|--keys|--output|--recursive|--text|--unprotect|--version|--with-filename|-H|-V|-h|-i|-j|-o|-r|-t|-u"
check "dtk --c" "--codepage|--color|--crlf"
check "dtk --color=" "always|auto|never"
# The code pages, also in the --name=value form.
check "dtk --codepage 86" "860|861|862|863|865|866|869"
check "dtk --codepage=85" "850|852|855|857"
# The count of jobs, not a file.
check "dtk -j " "1|2|4|8"
check "dtk --jobs=" "1|2|4|8"
# Program names are files of any name, and directories on the way to them.
check "dtk P" "PROG.BAS"
check "dtk -t p" "prog2.bas"
check "dtk s" "sub dir"
# After "--" a name beginning with "-" is a program.
check "dtk -- -" "-x.BAS"
# The options that take a file, also in the --name=value form.
check "dtk --keys K" "KEYS.TXT"
check "dtk -o O" "OUT.TXT"
check "dtk -o S" "Sub"
check "dtk --output=O" "OUT.TXT"
check "dtk --keys=K" "KEYS.TXT"
# DOS options in either case, and an absolute path beside them.
check "dtk /p" "+/P"
check "dtk /" "+/F:|/P|/?|/tmp"
check "dtk PROG.BAS /?" "/?"
check "dtk /tm" "/tmp"
# /F:NAME completes the name after the colon (the word bash replaces), files only.
check "dtk /F:O" "OUT.TXT"
check "dtk /f:K" "KEYS.TXT"
check "dtk /F:S" ""

# "/F:" is offered without the blank that would end the argument.
complete_line "dtk /F" >/dev/null
[[ $options == *nospace* ]] || { echo "FAIL: \"dtk /F\" completes to \"/F:\" with a blank after it"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "bash completion: all cases passed"
