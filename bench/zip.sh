#!/usr/bin/env bash
# Side-by-side timing of packing a large presentation into a ZIP archive with our writer against
# Debian's zip at the same level, plus the writer's peak memory (it streams: 16 KiB reads).
# Usage: bench/zip.sh BUILD_DIR [MEGABYTES]   (needs cjpeg, hyperfine and zip)
set -euo pipefail
build=${1:?build folder with TRELVANE_BUILD_BENCH=ON}
megabytes=${2:-300}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -c "import os,sys; sys.stdout.buffer.write(b'P6\n1600 1200\n255\n' + os.urandom(1600*1200*3))" > "$work/noise.ppm"
cjpeg -quality 95 -outfile "$work/noise.jpg" "$work/noise.ppm"
/usr/bin/python3 "$here/make_large_presentation.py" "$build/tools/cfbtool" "$work/Deck.ppt" "$work/noise.jpg" "$megabytes"
ls -l "$work/Deck.ppt"

hyperfine --warmup 1 --runs 5 --export-markdown "$work/result.md" \
  -n "zip -8" "rm -f $work/b.zip; zip -q -8 -j $work/b.zip $work/Deck.ppt" \
  -n ZipWriter "$build/bench/zip_bench $work/a.zip $work/Deck.ppt"
cat "$work/result.md"
/usr/bin/time -f "ZipWriter peak memory: %M KB" "$build/bench/zip_bench" "$work/a.zip" "$work/Deck.ppt"
unzip -tq "$work/a.zip"
