#!/usr/bin/env bash
# Keeps each manual page in step with its program's --help: every option
# (--name, -x, key:value) of the help is described under OPTIONS, every
# command has its entry and every exit status its entry under EXIT STATUS,
# and the page describes no option or exit status the help lacks. Then man
# renders each page without a warning.
#   check_manpages.sh PROGRAM PAGE [PROGRAM PAGE]...
# Exits 77 (skipped) when man is not installed (scripts/deps.sh test).
# Lists are searched through here-strings, not "printf | grep -q": with
# pipefail that pipeline fails whenever grep stops reading early and printf
# gets SIGPIPE, which depends on timing.
set -uo pipefail
# shellcheck source=no_display.sh
source "$(dirname "${BASH_SOURCE[0]}")/no_display.sh"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The page's source as plain text: no font changes, \- as -, \(dq as ".
plain_page() {  # page
  sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\(dq/"/g' "$1"
}

# The lines of one section of the plain page, without its heading.
page_section() {  # page heading
  plain_page "$1" | awk -v heading="$2" '
    /^\.SH / { inside = ($0 == ".SH " heading || $0 == ".SH \"" heading "\"") ; next }
    inside'
}

# The commands of the help's "Commands:" block, one per line.
help_commands() {  # help text
  sed -n '/^Commands:/,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$1"
}

# The options of the help's option lines ("  -h, --help   text",
# "  --port <PORT>   text", "  mf:+   text"), one per line.
help_options() {  # help text
  grep -E '^  (-|[a-z]+:[-+])' <<<"$1" | sed -E 's/^  //; s/ {2,}.*//; s/ <?[A-Z]+>?$//' |
    tr ',' '\n' | sed -E 's/^ +//; s/ .*//' | grep -E '^(-|[a-z]+:[-+]$)'
}

# The exit statuses: every number in the help's "Exit status:" block.
help_exit_statuses() {  # help text
  sed -n '/^Exit status:/,/^$/p' <<<"$1" | grep -oE '(^|[^0-9.A-Za-z])[0-9]+([^0-9.A-Za-z]|$)' | tr -dc '0-9\n' |
    grep -v '^$'
}

# The options that the OPTIONS section of the plain page describes: those
# on the tag lines of its entries (the line after each .TP), one per line.
page_options() {  # page
  page_section "$1" OPTIONS | awk 'tag { print } { tag = ($0 == ".TP") }' |
    grep -oE -- '(^|[ "])(-[-A-Za-z0-9]+|[a-z]+:[-+])' | sed -E 's/^[ "]//'
}

check_page() {  # program page
  local program=$1 page=$2 name help status plain described
  name=$(basename "$program")
  plain=$(plain_page "$page")
  described=$(page_options "$page" | sort -u)
  help=$(no_display "$program" --help 2>&1)
  status=$?
  [[ $status -eq 0 ]] || fail "$name --help ended with status $status"
  local texts=("$help") command
  for command in $(help_commands "$help"); do
    grep -qE "^\.B ${command}$" <<<"$plain" || fail "$page: no entry for the command '$command'"
    texts+=("$(no_display "$program" "$command" --help 2>&1)")
  done

  local options=() statuses=() text
  for text in "${texts[@]}"; do
    mapfile -t -O "${#options[@]}" options < <(help_options "$text")
    mapfile -t -O "${#statuses[@]}" statuses < <(help_exit_statuses "$text")
  done
  [[ ${#options[@]} -gt 0 ]] || fail "$name --help shows no options"
  local option status_code
  for option in $(printf '%s\n' "${options[@]}" | sort -u); do
    grep -qxF -- "$option" <<<"$described" || fail "$page describes no option '$option' of $name --help"
  done
  for option in $described; do
    grep -qxF -- "$option" <<<"$(printf '%s\n' "${options[@]}")" ||
      fail "$page describes the option '$option', which $name --help does not have"
  done

  local page_statuses
  page_statuses=$(page_section "$page" "EXIT STATUS" | sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' | sort -un)
  [[ -n $page_statuses ]] || fail "$page has no exit statuses"
  for status_code in $(printf '%s\n' "${statuses[@]}" | sort -un); do
    grep -qx "$status_code" <<<"$page_statuses" || fail "$page lacks the exit status $status_code of $name --help"
  done
  for status_code in $page_statuses; do
    grep -qx "$status_code" <<<"$(printf '%s\n' "${statuses[@]}")" ||
      fail "$page names the exit status $status_code, which $name --help does not"
  done

  if command -v man >/dev/null; then
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about $page: $warnings"
  fi
  echo "checked $page against $name --help: $(wc -l <<<"$described") options, $(wc -w <<<"$page_statuses") exit statuses"
}

while [[ $# -ge 2 ]]; do
  check_page "$1" "$2"
  shift 2
done
[[ $failed -eq 0 ]] || exit 1
if ! command -v man >/dev/null; then
  echo "man is not installed (scripts/deps.sh test): the pages were not rendered"
  exit 77
fi
