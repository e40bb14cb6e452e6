#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the sources of the core
# and the front ends, from the compile database of a build tree, and prints
# every warning, then the count of warnings by check and by file.
#   scripts/tidy.sh [BUILD_DIR]   default build/dev; configured first if it
#                                 has no compile_commands.json
# Exit status 1 when there was a warning.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/dev}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [[ -z $tidy ]]; then
  echo "tidy.sh: clang-tidy is missing (scripts/deps.sh test installs it)" >&2
  exit 2
fi
if [[ ! -f $build/compile_commands.json ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi

# The core and the front ends; the generated image modules are tables only.
cd "$root"
mapfile -t files < <(git ls-files 'link/*.cpp' 'firmware/*.cpp' 'update/*.cpp' 'frontend/*.cpp' 'ui/*.cpp' 'cli/*.cpp' |
  grep -v '^firmware/uFW_VORTEL_' |
  while read -r f; do grep -q "\"file\": \"$root/$f\"" "$build/compile_commands.json" && echo "$f"; done)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet 2>/dev/null >"$log" || true
# One line per warning, each once (a header's warning comes once per source).
warnings=$(grep -E '^/.*: (warning|error): ' "$log" | sed "s|^$root/||" | sort -u || true)
if [[ -z $warnings ]]; then
  echo "tidy.sh: no warnings in ${#files[@]} files"
  exit 0
fi
echo "$warnings"
echo
echo "== by check"
echo "$warnings" | sed -E 's/.*\[([^]]+)\]$/\1/' | sort | uniq -c | sort -rn
echo "== by file"
echo "$warnings" | cut -d: -f1 | sort | uniq -c | sort -rn
echo "tidy.sh: $(echo "$warnings" | wc -l) warnings in ${#files[@]} files" >&2
exit 1
