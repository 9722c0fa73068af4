#!/usr/bin/env bash
# man-pages.sh PROGRAM PAGE [PROGRAM PAGE...]: each manual page says what its program's --help
# and --version say: the same options and arguments with the same texts in the same order, the same
# description, synopsis and version.
set -euo pipefail

fail=0
complain() { echo "$page: $*" >&2; fail=1; }

# "HEAD<TAB>TEXT" for every option and argument of --help, continuation lines joined. A head
# ends where two spaces start its text.
help_entries() {
  awk '/^(Options|Arguments):/ { on = 1; next }
       on && /^$/ { on = 0 }
       on && /^  [^ ]/ { entry(substr($0, 3)); next }
       on { text = text " " $0 }
       function entry(line) {
         if (head) print head "\t" text
         if (match(line, /  +/)) { head = substr(line, 1, RSTART - 1); text = substr(line, RSTART) }
         else { head = line; text = "" }
       }
       END { if (head) print head "\t" text }' |
    normalise
}

# The same from the page's OPTIONS section (help2man puts the arguments there too), as man
# renders it: a head on a line of its own, or its text beside it after two spaces.
page_entries() {
  awk '/^OPTIONS/ { on = 1; next }
       on && /^[^ ]/ { on = 0 }
       on && /^ +Arguments:/ { next }
       on && /^       [^ ]/ { entry(substr($0, 8)); next }
       on { text = text " " $0 }
       function entry(line) {
         if (head) print head "\t" text
         if (match(line, /  +/)) { head = substr(line, 1, RSTART - 1); text = substr(line, RSTART) }
         else { head = line; text = "" }
       }
       END { if (head) print head "\t" text }' |
    normalise
}

# One space between words, none at either end of a field.
normalise() { sed -E 's/ +/ /g; s/^ //; s/ $//; s/ ?\t ?/\t/'; }

# The paragraph under a heading of the rendered page.
section() { awk -v name="$1" '$0 == name { on = 1; next } on && /^[^ ]/ { exit } on' | tr -s ' \n' '  ' | normalise; }

while (($# >= 2)); do
  program=$1 page=$2
  shift 2
  name=$(basename "$program")
  help=$(cd "$(dirname "$program")" && PATH=.:$PATH "$name" --help)
  rendered=$(MANWIDTH=2000 LC_ALL=C.UTF-8 man -E ascii -l "$page" 2>/dev/null | col -bx)

  diff <(help_entries <<<"$help") <(page_entries <<<"$rendered") >&2 ||
    complain "options differ from $name --help (< --help, > page)"
  (($(help_entries <<<"$help" | wc -l) >= 2)) || complain "no options read from --help"

  description=$(sed -n 2p <<<"$help" | normalise)
  [[ $(section DESCRIPTION <<<"$rendered") == "$description" ]] ||
    complain "DESCRIPTION is not --help's: $description"
  usage=$(sed -n '1s/^Usage: //p' <<<"$help" | normalise)
  [[ $(section SYNOPSIS <<<"$rendered") == "$usage" ]] || complain "SYNOPSIS is not '$usage'"
  version=$("$program" --version)
  [[ $(tail -n 1 <<<"$rendered") == "$version "* ]] || complain "not the page of '$version'"
done
exit $fail
