#!/usr/bin/env bash
# man-pages.sh PROGRAM PAGE [PROGRAM PAGE...]: each manual page says what its program's --help
# and --version say: the same options and arguments with the same texts in the same order, the same
# description, synopsis and version.
set -euo pipefail

fail=0
complain() { echo "$page: $*" >&2; fail=1; }

# "HEAD<TAB>TEXT" for each entry of a list whose entries start at `indent` spaces, from a line
# matching `start` to one matching `stop`; a head ends where two spaces start its text, and
# deeper lines go on with the text. --help's Options and Arguments use two spaces; the page's
# OPTIONS section, as man renders it (help2man puts the arguments there too, under a heading
# of their own), seven.
entries() { # START STOP INDENT SKIP
  awk -v start="$1" -v stop="$2" -v indent="$3" -v skip="$4" '
    $0 ~ start { on = 1; next }
    on && $0 ~ stop { on = 0 }
    !on || (skip != "" && $0 ~ skip) { next }
    substr($0, 1, indent) ~ /^ *$/ && substr($0, indent + 1, 1) ~ /[^ ]/ {
      if (head) print head "\t" text
      line = substr($0, indent + 1)
      if (match(line, /  +/)) { head = substr(line, 1, RSTART - 1); text = substr(line, RSTART) }
      else { head = line; text = "" }
      next
    }
    { text = text " " $0 }
    END { if (head) print head "\t" text }' |
    normalise
}
help_entries() { entries '^(Options|Arguments):' '^$' 2 ''; }
page_entries() { entries '^OPTIONS' '^[^ ]' 7 '^ +Arguments:'; }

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
