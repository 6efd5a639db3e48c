#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: compresses the sample presentation
# (or the presentation given as the first argument) into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

input=${1:-examples/sample.ppt}
mkdir -p out
name=$(basename "$input")
output="out/${name%.*} (Trelvane).${name##*.}"
build/cli/trelvane-compress -o "$output" "$input"
