#!/usr/bin/env bash
# Renders the program's icon ui/icons/vortel-fwupdate.svg to the PNG sizes
# next to it, which the desktop program carries as its window icon and the
# package installs beside the SVG. Run it after changing the SVG and commit
# the PNGs with it.
#   scripts/render-icons.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
icons="$root/ui/icons"

"$root/scripts/deps.sh" icons
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" "$icons/vortel-fwupdate.svg" \
    --output "$icons/vortel-fwupdate-$size.png"
done
ls -l "$icons"
