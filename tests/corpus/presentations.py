#!/usr/bin/env python3
"""Corpus suite for the compression job, judged by independent readers.

Every file of the corpus goes through trelvane-compress. Each must end in the outcome the table
beside this script expects (compressed unless listed), within a time limit, with its input
unchanged and no temporary or partial file left behind. A sample of the files with JPEG pictures is
compressed again on one picture thread (the same bytes) and with full-size JPEG decoding (every
picture the same or a JPEG with a structural similarity of at least 0.99). Every presentation written is opened by
olefile and by Apache POI, which must find the same slides and the same picture shapes as in the
input (the pictures themselves are re-encoded), and LibreOffice must render it with the same
pages, each looking the same as the input's when both are rendered at the display size of the
level (1024 x 768): structural similarity (see judges.similarity) with a mean of at least MIN_MEAN
and a 1st-percentile window of at least MIN_LOW.

Why these thresholds: pictures are downsampled to the size they are shown at on that display and
re-encoded as JPEG at quality 65, so a page differs from the original only by fine texture inside
pictures. Measured on this corpus and the photo sets, such pages score a mean of 0.93 or more and
a low of 0.5 or more. A picture shifted by 8 pixels (crop values not rewritten) scores a mean of
0.51, one scaled by 3% 0.46, and a blanked 400 x 400 area keeps a mean of 0.80 but a low of 0.01.
"""
import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import olefile

from judges import (build_poi_check, compare_renderings, compare_with_other_runs, lowest_scores, picture_records,
                    poi_view, render, similarity_figures)

TIME_LIMIT = 60
# Compressed files holding JPEG pictures that are run again on one picture thread and with full-size
# JPEG decoding (see judges.compare_with_other_runs), at most this many, in name order.
SAMPLE = 30
MIN_MEAN = 0.90
MIN_LOW = 0.30
DISPLAY = (1024, 768)



def load_expectations(path):
    table = {}
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, outcome, _reason = line.split("\t", 2)
            table[name] = outcome
    return table


def classify(line):
    text = line.split(": ", 1)[1] if ": " in line else line
    if text.startswith("compressed") or text.startswith("not reduced"):
        return "compressed"
    if "cannot compress encrypted presentations" in text:
        return "encrypted"
    if "created in an old version of PowerPoint" in text:
        return "old-version"
    if "This is not a PowerPoint file" in text:
        return "not-powerpoint"
    if "sharing violation" in text or "open in another application" in text:
        return "locked"
    if text.startswith("failed: "):
        return "error"
    return "unknown: " + text


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def olefile_counts(path):
    """olefile must open the file and find the document stream; the number of picture records
    in the Pictures stream may only shrink (identical pictures are stored once, and pictures no
    shape of the current document reaches are dropped)."""
    with olefile.OleFileIO(path) as ole:
        # An old presentation carrying a 97 copy is compressed from that copy.
        prefix = "PP97_DUALSTORAGE/" if ole.exists("PP97_DUALSTORAGE/PowerPoint Document") else ""
        if not ole.exists(prefix + "PowerPoint Document"):
            return None
        pictures = 0
        if ole.exists(prefix + "Pictures"):
            data = ole.openstream(prefix + "Pictures").read()
            position = 0
            while position + 8 <= len(data):
                length = int.from_bytes(data[position + 4:position + 8], "little")
                pictures += 1
                position += 8 + length
        return pictures


def leftovers(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if p.name.startswith((".", "mwl", "mws")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--expected", default=os.path.join(os.path.dirname(__file__), "presentations_expected.tsv"))
    parser.add_argument("--no-render", action="store_true", help="skip the LibreOffice comparison")
    parser.add_argument("--keep-look", action="store_true", help="compress with the look guard on")
    args = parser.parse_args()
    guard = ["--keep-look"] if args.keep_look else []
    expectations = load_expectations(args.expected)
    files = sorted(p for p in pathlib.Path(args.corpus).rglob("*") if p.is_file() and p.suffix.lower() in (".ppt", ".pps"))
    failures = {}
    compressed = {}
    skip_render = set()
    lowest = []
    with tempfile.TemporaryDirectory(prefix="trelvane-corpus-") as work:
        outdir = os.path.join(work, "out")
        tmpdir = os.path.join(work, "tmp")
        os.makedirs(outdir)
        os.makedirs(tmpdir)
        env = dict(os.environ, TMPDIR=tmpdir)
        for path in files:
            print(path.name, flush=True)
            before = sha256(path)
            output = os.path.join(outdir, path.name)
            try:
                run = subprocess.run([args.compress, *guard, "-o", output, str(path)], capture_output=True, text=True,
                                     timeout=TIME_LIMIT, env=env)
                line = run.stdout.strip().splitlines()[-1] if run.stdout.strip() else run.stderr.strip()
                outcome = classify(line)
                if run.returncode < 0 or run.returncode > 1:
                    failures.setdefault(path.name, []).append("exit status %d: %s" % (run.returncode, run.stderr[-300:]))
            except subprocess.TimeoutExpired:
                outcome, line = "timeout", ""
            expected = expectations.get(path.name, "compressed")
            repaired = expected == "repaired"
            if repaired:
                expected = "compressed"
            if outcome != expected:
                failures.setdefault(path.name, []).append("outcome %s, expected %s (%s)" % (outcome, expected, line))
            if sha256(path) != before:
                failures.setdefault(path.name, []).append("INPUT CHANGED")
            if outcome != "compressed" and os.path.exists(output):
                failures.setdefault(path.name, []).append("an output was left although the job did not compress")
            if outcome == "compressed":
                compressed[path.name] = (str(path), output)
            if outcome == "compressed" and repaired:
                skip_render.add(path.name)
            left = leftovers(outdir) + leftovers(tmpdir)
            if left:
                failures.setdefault(path.name, []).append("left behind: %s" % left)
                for name in left:
                    os.remove(os.path.join(outdir if os.path.exists(os.path.join(outdir, name)) else tmpdir, name))

        print("checking %d outputs with olefile and Apache POI" % len(compressed), flush=True)
        classpath = build_poi_check(work)
        poi = poi_view(classpath, [p for pair in compressed.values() for p in pair])
        for name, (source, output) in compressed.items():
            try:
                before, after = olefile_counts(source), olefile_counts(output)
                if after is None or (before is not None and after > before):
                    failures.setdefault(name, []).append("olefile: %s picture records in the input, %s in the output"
                                                         % (before, after))
            except Exception as error:
                failures.setdefault(name, []).append("olefile cannot read the output: %r" % error)
            # Slides and picture shapes must be the same; picture records may only become fewer.
            before, after = poi.get(source), poi.get(output)
            if before is not None and (after is None or after[:2] != before[:2] or after[3] > before[3]):
                failures.setdefault(name, []).append("POI (slides, picture shapes, -, picture records): %s for "
                                                     "the input, %s for the output" % (before, after))

        sample = [name for name in sorted(compressed)
                  if any(kind == 0xF01D for kind, _ in picture_records(compressed[name][0]))][:SAMPLE]
        print("comparing %d outputs with one picture thread and with full-size JPEG decoding" % len(sample), flush=True)
        scores = []
        for name in sample:
            problems, found = compare_with_other_runs(args.compress, compressed[name][0], compressed[name][1], tmpdir,
                                                      guard)
            scores.extend(found)
            for problem in problems:
                failures.setdefault(name, []).append(problem)
        print(similarity_figures(scores), flush=True)

        if not args.no_render:
            print("rendering %d inputs and outputs with LibreOffice" % len(compressed), flush=True)
            render([s for s, _ in compressed.values()], os.path.join(work, "pdf-in"), work)
            render([o for _, o in compressed.values()], os.path.join(work, "pdf-out"), work)
            for name, (source, output) in sorted(compressed.items()):
                stem = pathlib.Path(name).stem
                a, b, scores = compare_renderings(os.path.join(work, "pdf-in", stem + ".pdf"),
                                                  os.path.join(work, "pdf-out", stem + ".pdf"),
                                                  os.path.join(work, "png-in", stem + "-"),
                                                  os.path.join(work, "png-out", stem + "-"), *DISPLAY)
                if a is None or name in skip_render:
                    continue  # LibreOffice cannot render the input itself: nothing to compare with
                if scores is None:
                    failures.setdefault(name, []).append("LibreOffice: %s pages for the input, %s for the output"
                                                         % (len(a), None if b is None else len(b)))
                    continue
                mean, low = lowest_scores(scores)
                lowest.append((mean, low, name))
                if mean < MIN_MEAN or low < MIN_LOW:
                    failures.setdefault(name, []).append("LibreOffice: a page differs (structural similarity "
                                                         "mean %.3f, low %.3f)" % (mean, low))
            if lowest:
                print("lowest page similarity: mean %.3f (%s), low %.3f (%s)"
                      % (min(lowest)[0], min(lowest)[2], min(lowest, key=lambda v: v[1])[1],
                         min(lowest, key=lambda v: v[1])[2]))

    for name in sorted(failures):
        print("FAIL %s" % name)
        for problem in failures[name]:
            print("  %s" % problem)
    print("%d passed, %d failed" % (len(files) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
