#!/usr/bin/env bash
# completion.sh PROGRAM COMPLETION PICTURE SCRATCH: the bash completion offers every option the
# program's --help lists and no other; for an option's value, files of the suffix its FILE.x
# names, folders for DIR, nothing for a number, a colour or a name, and otherwise words, each
# of which the program takes; pictures and folders for the rest.
set -uo pipefail
program=$(realpath "$1") completion=$(realpath "$2") picture=$(realpath "$3") scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch/files/sub" && cd "$scratch/files" || exit 1
touch a.png b.GIF c.h d.txt e.bin

fail=0
expect() { # WHAT EXPECTED ACTUAL
  [[ $2 == "$3" ]] || { printf '%s: expected [%s], offered [%s]\n' "$1" "$2" "$3" >&2; fail=1; }
}

source /usr/share/bash-completion/bash_completion
source "$completion"
expect "complete -p" "complete -F _tessarin_convert tessarin-convert" \
  "$(complete -p tessarin-convert)"

# Read --help once here: each call below runs in a subshell, which cannot keep it for the next.
_tessarin_convert_help "$program" >/dev/null

# What a Tab after the words offers, as bash calls the function, sorted on one line.
offered() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tessarin_convert "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

# The option heads of --help, up to the two spaces before their text: "-W, --width <N>".
heads=$(LC_ALL=C "$program" --help | grep -E '^  -' | sed -E 's/^  //; s/  .*//')
long=$(grep -oE -- '--[a-z0-9-]+' <<<"$heads" | sort | xargs)
all=$(grep -oE -- '(^|, )-[A-Za-z0-9-]+' <<<"$heads" | sed -E 's/^, //' | sort | xargs)
[[ $long == *--width* ]] || { echo "no options read from --help" >&2; exit 1; }
expect "--" "$long" "$(offered --)"
expect "-" "$all" "$(offered -)"

while IFS= read -r head; do
  [[ $head =~ (--[a-z0-9-]+)\ \<([^>]+)\> ]] || continue
  option=${BASH_REMATCH[1]} placeholder=${BASH_REMATCH[2]}
  words=$(offered "$option" "")
  case $placeholder in
    DIR) expect "$option" "sub" "$words" ;;
    FILE.*) expect "$option" "$(ls -d ./*."${placeholder#FILE.}" sub | sed 's|^\./||' | xargs)" \
      "$words" ;;
    N | RRGGBB | NAME | TEXT) expect "$option" "" "$words" ;;
    *)
      [[ $words ]] || { echo "$option <$placeholder>: no words offered" >&2; fail=1; }
      for word in $words; do
        "$program" -q --threads 1 -W 4 -H 4 -o "$scratch/out" "$option" "$word" "$picture" ||
          { echo "$option $word: offered, but the program refuses it" >&2; fail=1; }
      done
      ;;
  esac
done <<<"$heads"

expect "--fit=c" "contain cover" "$(offered --fit=c)"
expect "a picture" "a.png b.GIF sub" "$(offered -W 8 "")"
exit $fail
