#!/usr/bin/env bash
# Regenerates the built-in image modules firmware/uFW_VORTEL_*.h/.cpp from the
# firmware files in firmware/images/. Whoever holds the real firmware files
# puts them there under the same names and runs this script.
#   scripts/gen-images.sh                 regenerate the modules
#   scripts/gen-images.sh --placeholders  first rewrite firmware/images/ with
#                                         the placeholder pattern
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/gen-images"
images="$root/firmware/images"

case "${1:-}" in
  "") placeholders=false ;;
  --placeholders) placeholders=true ;;
  *) echo "usage: $0 [--placeholders]" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh" build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fwgen
fwgen="$build/tools/fwgen/fwgen"

if $placeholders; then
  "$fwgen" placeholders "$images"
fi
# firmware/images/<name>.hex makes firmware/uFW_<name>.h/.cpp; the expected
# name guards against a file that carries another image's header.
for image in "$images"/*.hex; do
  name=$(basename "$image" .hex)
  "$fwgen" module "$image" "$root/firmware" "uFW_$name"
done
