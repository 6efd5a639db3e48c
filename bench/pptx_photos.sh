#!/usr/bin/env bash
# Side by side: the photo deck of make_photo_deck.py (COUNT photographs of 3000 x 2250, each shown
# full slide) as the .ppt LibreOffice writes and as the .pptx LibreOffice converts that .ppt into,
# each compressed by its job in one hyperfine run. Checks first that both decks hold the same
# pictures (the .pptx has COUNT distinct media parts, and each one's bytes are in the .ppt's
# Pictures stream). Prints the ratio of the mean times (.pptx job over .ppt job; goal at most 1.2), each
# job's peak memory (maximum resident set size; goal within 64 MB) and the sizes before and after.
# Usage: bench/pptx_photos.sh BUILD_DIR [COUNT] [PICTURE_THREADS]
#   (a build of trelvane-compress and tools/cfbtool; COUNT 8, PICTURE_THREADS 1)
# Run it on a quiet pair of cores, e.g. taskset -c 13,14 bench/pptx_photos.sh build 8 2.
set -euo pipefail
build=$(realpath "${1:?build folder}")
count=${2:-8}
threads=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The two jobs, {in} and {out} standing for the files: the command line for both. PPTX_JOB may
# give the .pptx job from outside, e.g. the pass alone:
#   PPTX_JOB='build/tools/pptxpass --picture-threads 2 {in} {out}'
ppt_job="$build/cli/trelvane-compress --picture-threads $threads --quiet --overwrite -o {out} {in}"
pptx_job=${PPTX_JOB:-$ppt_job}
job() { local command=${1//"{in}"/$2}; echo "${command//"{out}"/$3}"; }

/usr/bin/python3 "$here/make_photo_deck.py" "$work/deck" "$count" > /dev/null
soffice "-env:UserInstallation=file://$work/lo-profile" --headless --convert-to pptx \
  --outdir "$work/deck" "$work/deck/photos.ppt" > /dev/null 2>&1
ppt=$work/deck/photos.ppt
pptx=$work/deck/photos.pptx

"$build/tools/cfbtool" cat "$ppt" Pictures > "$work/pictures.bin"
/usr/bin/python3 - "$count" "$work/pictures.bin" "$pptx" <<'PY'
import sys, zipfile
count, stream, package = int(sys.argv[1]), open(sys.argv[2], "rb").read(), sys.argv[3]
with zipfile.ZipFile(package) as z:
    media = {z.read(n) for n in z.namelist() if n.startswith("ppt/media/")}
if len(media) != count or not all(m in stream for m in media):
    sys.exit("the decks do not hold the same pictures: %d distinct media parts, %d of them in the"
             " .ppt's Pictures stream, %d photographs" % (len(media), sum(m in stream for m in media), count))
print("both decks hold the same %d pictures (each media part's bytes are in the Pictures stream)" % count)
PY

load=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine --warmup 1 --runs 10 --export-markdown "$work/result.md" --export-json "$work/result.json" \
  -n ppt "$(job "$ppt_job" "$ppt" "$work/out.ppt")" \
  -n pptx "$(job "$pptx_job" "$pptx" "$work/out.pptx")"
cat "$work/result.md"
/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ppt, pptx = runs["ppt"], runs["pptx"]
print("mean .ppt: %.3f s, mean .pptx: %.3f s, ratio .pptx / .ppt: %.2f (goal <= 1.2)"
      % (ppt["mean"], pptx["mean"], pptx["mean"] / ppt["mean"]))
print("fastest .ppt: %.3f s, fastest .pptx: %.3f s, ratio %.2f (less disturbed by other programs)"
      % (ppt["min"], pptx["min"], pptx["min"] / ppt["min"]))
PY

status=0
for kind in ppt pptx; do
  if [ "$kind" = ppt ]; then command=$(job "$ppt_job" "$ppt" "$work/out.ppt"); else command=$(job "$pptx_job" "$pptx" "$work/out.pptx"); fi
  rm -f "$work/out.$kind"
  # shellcheck disable=SC2086
  /usr/bin/time -f "%M" -o "$work/peak" $command > /dev/null
  peak=$(( $(cat "$work/peak") / 1024 ))
  input=$work/deck/photos.$kind
  printf '%-5s peak %3d MB (goal <= 64), %9d -> %9d bytes\n' "$kind" "$peak" \
    "$(stat -c %s "$input")" "$(stat -c %s "$work/out.$kind")"
  [ "$peak" -le 64 ] || status=1
done
echo "$count pictures of 3000 x 2250, picture threads $threads, $(nproc) processors," \
  "affinity $(taskset -cp $$ | sed 's/.*: //'), load average before: $load"
exit "$status"
