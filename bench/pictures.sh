#!/usr/bin/env bash
# Side-by-side timing of the picture pass: a whole job on a deck of COUNT photographs against the
# same decode, reduction and encode done alone on the same JPEG files, and the job with the look
# guard on; then the job's peak memory.
# Usage: bench/pictures.sh BUILD_DIR [COUNT]   (BUILD_DIR configured with -DTRELVANE_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
count=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_photo_deck.py" "$work" "$count"
hyperfine --warmup 1 --runs 5 --export-markdown "$work/result.md" \
  -n job "$build/cli/trelvane-compress --overwrite -o $work/out.ppt $work/photos.ppt" \
  -n "job --keep-look" "$build/cli/trelvane-compress --keep-look --overwrite -o $work/guarded.ppt $work/photos.ppt" \
  -n alone "$build/bench/picture_baseline 1024 768 $work/photo*.jpg"
cat "$work/result.md"
echo "pictures: $count of 3000 x 2250 (20 MB decoded each)"
/usr/bin/time -f "job peak memory: %M KB" "$build/cli/trelvane-compress" --overwrite -o "$work/out.ppt" "$work/photos.ppt"
