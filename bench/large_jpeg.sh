#!/usr/bin/env bash
# Peak memory of a job on a deck holding one 100-megapixel JPEG photograph shown full slide, at the
# Normal level: the picture is decoded at a reduced scale, so memory does not grow with its size.
# Also the same job with --full-size-decode for comparison.
# Usage: bench/large_jpeg.sh BUILD_DIR   (BUILD_DIR configured with -DTRELVANE_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_large_jpeg_deck.py" "$work"
ls -l "$work/large.jpg" "$work/large.ppt"
/usr/bin/time -f "job peak memory: %M KB, %e s" "$build/cli/trelvane-compress" -o "$work/out.ppt" "$work/large.ppt"
/usr/bin/time -f "job with --full-size-decode peak memory: %M KB, %e s" \
  "$build/cli/trelvane-compress" --full-size-decode --overwrite -o "$work/out-full.ppt" "$work/large.ppt"
