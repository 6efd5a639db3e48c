#!/usr/bin/env bash
# Renders the program icon (gui/resources/icons/TrelvaneFC.svg) to the PNG sizes the desktop
# uses, beside the SVG. Needs rsvg-convert (Debian package librsvg2-bin). Run after editing the SVG
# and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
icons=gui/resources/icons
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --output "$icons/TrelvaneFC-$size.png" "$icons/TrelvaneFC.svg"
done
echo "Rendered $icons/TrelvaneFC-{16,32,48,64,128,256}.png"
