#!/usr/bin/env bash
# Side-by-side timing of -j: a folder of 4 photo-heavy presentations (COUNT photographs of
# 3000 x 2250 each) compressed one file at a time and two at a time; prints the ratio of the mean
# times (-j 2 over -j 1) and checks that both runs wrote byte-identical files.
# make_photo_deck.py always draws the same photographs, so the four presentations are copies of
# one deck; every copy is still read, decoded, reduced, encoded and written on its own.
# Usage: bench/jobs.sh TRELVANE_COMPRESS [COUNT]
set -euo pipefail
compress=$(realpath "${1:?path of trelvane-compress}")
count=${2:-6}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_photo_deck.py" "$work/deck" "$count"
mkdir "$work/in"
for i in 1 2 3 4; do
  cp "$work/deck/photos.ppt" "$work/in/deck$i.ppt"
done
rm -rf "$work/deck"

load=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --warmup 1 --runs 5 --export-markdown "$work/result.md" --export-json "$work/result.json" \
  -n "j1" "$compress -j 1 --quiet --overwrite --output-dir $work/out1 $work/in" \
  -n "j2" "$compress -j 2 --quiet --overwrite --output-dir $work/out2 $work/in"
cat "$work/result.md"
/usr/bin/python3 - "$work/result.json" <<'PYTHON'
import json
import sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
one, two = runs["j1"], runs["j2"]
print("mean -j 1: %.3f s, mean -j 2: %.3f s, ratio -j 2 / -j 1: %.2f (target <= 0.6)"
      % (one["mean"], two["mean"], two["mean"] / one["mean"]))
print("fastest -j 1: %.3f s, fastest -j 2: %.3f s, ratio %.2f (less disturbed by other programs)"
      % (one["min"], two["min"], two["min"] / one["min"]))
PYTHON
echo "4 presentations of $count pictures of 3000 x 2250, $(nproc) processors, load average before: $load"

status=0
files=0
for one in "$work/out1"/*; do
  two="$work/out2/$(basename "$one")"
  files=$((files + 1))
  if ! cmp -s "$one" "$two"; then
    echo "DIFFERENT: $(basename "$one")"
    status=1
  fi
done
if [ "$files" -ne 4 ] || [ "$(ls "$work/out2" | wc -l)" -ne 4 ]; then
  echo "expected 4 outputs in each folder: $(ls "$work/out1" | wc -l) and $(ls "$work/out2" | wc -l)"
  status=1
fi
[ "$status" -eq 0 ] && echo "outputs of -j 1 and -j 2: byte-identical ($files files)"
exit "$status"
