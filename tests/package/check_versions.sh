#!/usr/bin/env bash
# Every program answers --version with "<name> <version>", the project's one
# version, and exit status 0 - without a display, as over ssh or in a
# package check.
#   check_versions.sh VERSION PROGRAM...
set -uo pipefail
# shellcheck source=no_display.sh
source "$(dirname "${BASH_SOURCE[0]}")/no_display.sh"
version=$1
shift
failed=0
for program in "$@"; do
  expected="$(basename "$program") $version"
  out=$(no_display "$program" --version 2>&1)
  status=$?
  if [[ $status -ne 0 || $out != "$expected" ]]; then
    echo "FAIL: $program --version gave status $status and '$out', not '$expected'"
    failed=1
  else
    echo "ok: $expected"
  fi
done
exit $failed
