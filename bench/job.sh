#!/usr/bin/env bash
# Side-by-side timing of a full compression job on a large presentation whose pictures pass
# through unchanged, against cp of the same file, plus the job's peak memory.
# Usage: bench/job.sh BUILD_DIR [MEGABYTES]   (needs cjpeg and hyperfine)
set -euo pipefail
build=${1:?build folder}
megabytes=${2:-300}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 4 MB picture of noise: it does not compress, like a photograph kept at full quality.
python3 -c "import os,sys; sys.stdout.buffer.write(b'P6\n1600 1200\n255\n' + os.urandom(1600*1200*3))" > "$work/noise.ppm"
cjpeg -quality 95 -outfile "$work/noise.jpg" "$work/noise.ppm"
/usr/bin/python3 "$here/make_large_presentation.py" "$build/tools/cfbtool" "$work/large.ppt" "$work/noise.jpg" "$megabytes"

hyperfine --warmup 2 --runs 10 --export-markdown "$work/result.md" \
  -n cp "cp $work/large.ppt $work/copy.ppt" \
  -n job "$build/cli/trelvane-compress -o $work/out.ppt $work/large.ppt"
cat "$work/result.md"
/usr/bin/time -f "job peak memory: %M KB" "$build/cli/trelvane-compress" -o "$work/out.ppt" "$work/large.ppt"
