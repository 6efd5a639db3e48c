#!/usr/bin/env bash
# Side-by-side timing of copyAll on a 200 MB stream against cp of a 200 MB file, plus the peak
# memory of the copy. Usage: bench/copyall.sh BUILD_DIR [MEGABYTES]
set -euo pipefail
build=${1:?build folder with TRELVANE_BUILD_BENCH=ON}
megabytes=${2:-200}
tool="$build/bench/copyall_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" make "$work/in.cfb" "$megabytes"
head -c "$((megabytes * 1048576))" /dev/urandom > "$work/in.bin"
hyperfine --warmup 2 --runs 10 --export-markdown "$work/result.md" \
  -n cp "cp $work/in.bin $work/out.bin" \
  -n copyAll "$tool copy $work/in.cfb $work/out.cfb"
cat "$work/result.md"
/usr/bin/time -f "copyAll peak memory: %M KB" "$tool" copy "$work/in.cfb" "$work/out.cfb"
