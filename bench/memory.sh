#!/usr/bin/env bash
# Peak memory (maximum resident set size, /usr/bin/time) of a job on the decks of
# make_memory_decks.py: ten JPEG photographs of camera sizes (the largest 5640 x 3172, about 23 MB),
# the same photographs saved progressive (libjpeg holds a progressive file's coefficients whole),
# large PNG photographs and cropped photographs; each with 1 and 2 picture threads, at the Normal
# level, with --keep-look, with --no-resize, with both and with --full-size-decode.
# Usage: bench/memory.sh BUILD_DIR   (any build of trelvane-compress; a Release build is meant)
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_memory_decks.py" "$work"
# The progressive deck: the same photographs, saved progressive by jpegtran.
mkdir -p "$work/progressive"
for photo in "$work"/j*.jpg; do
  jpegtran -progressive -copy all -outfile "$work/progressive/$(basename "$photo")" "$photo"
done
/usr/bin/python3 - "$here" "$work/progressive" <<'PY'
import pathlib, subprocess, sys
sys.path.insert(0, str(pathlib.Path(sys.argv[1]).parent / "tests" / "corpus"))
from photo_decks import frame, write_deck
folder = pathlib.Path(sys.argv[2])
photos = sorted(folder.glob("j*.jpg"), key=lambda p: int(p.stem[1:]))
write_deck(str(folder / "progressive.fodp"), [[frame(str(p), 0, 0, 25.4, 19.05)] for p in photos])
subprocess.run(["soffice", "-env:UserInstallation=" + (folder / "lo-profile").as_uri(), "--headless",
                "--convert-to", "ppt", "--outdir", str(folder), str(folder / "progressive.fodp")],
               check=True, capture_output=True, timeout=1800)
PY
mv "$work/progressive/progressive.ppt" "$work/progressive.ppt"

printf '%-12s %-24s %9s %9s\n' deck settings "1 thread" "2 threads"
for deck in photos progressive png cropped; do
  ls -l "$work/$deck.ppt" >&2
  for settings in "" "--keep-look" "--no-resize" "--keep-look --no-resize" "--full-size-decode"; do
    peaks=()
    for threads in 1 2; do
      # shellcheck disable=SC2086
      /usr/bin/time -f "%M" -o "$work/peak" "$build/cli/trelvane-compress" $settings --picture-threads "$threads" \
        --overwrite -o "$work/out.ppt" "$work/$deck.ppt" > /dev/null
      peaks+=("$(( $(cat "$work/peak") / 1024 )) MB")
    done
    printf '%-12s %-24s %9s %9s\n' "$deck" "${settings:-normal}" "${peaks[0]}" "${peaks[1]}"
  done
done
