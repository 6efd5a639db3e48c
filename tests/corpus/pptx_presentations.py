#!/usr/bin/env python3
"""Corpus suite for Office Open XML presentations (.pptx and its relatives), judged by LibreOffice.

Every presentation of the corpus (FOLDER/pptx when there is one) goes through the program under
test, given as one command line in which {input} and {output} stand for the two files. The damaged
archives the round trip's table names may be refused (no output); every other file must be
written, within a time limit, with its input unchanged. Then every output must open in LibreOffice,
through UNO, with as many slides as its input, and LibreOffice must render it with as many pages as
its input, each looking the same as the input's when both are rendered at the size the level's
display (1024 x 768) shows the slide at (a wide slide at 1024 x 576: the size the pictures were
fitted to): the corpus suite's structural similarity and thresholds (presentations.py says why), so
a picture that moved, stretched, lost its crop or its transparency shows. A page below the
thresholds passes when it keeps them with every window at its best offset of one pixel (the
embedded-object suite's tolerance): a picture fitted to the display and the renderer's own
resampling of the original put one-pixel lines a pixel apart, and the page says so in the log. A
file LibreOffice itself cannot open or render is skipped, with the reason printed.

pptx_presentations.py --compress "PROGRAM {input} {output}" --corpus FOLDER [--sample N]
  for example --compress "pptxpass {input} {output}" or "trelvane-compress -o {output} {input}"
"""
import argparse
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "unit", "ooxml"))
from corpus_round_trip import EXTENSIONS, REFUSED  # noqa: E402
from judges import LibreOffice, command_line, compare_renderings, display_size, lowest_scores, render, similarity  # noqa: E402
from presentations import DISPLAY, MIN_LOW, MIN_MEAN  # noqa: E402

TIME_LIMIT = 300


def corpus_files(folder, sample):
    """The presentations of the folder in name order; with sample, at most that many of them,
    spread evenly over the list (the first is always among them)."""
    if os.path.isdir(os.path.join(folder, "pptx")):
        folder = os.path.join(folder, "pptx")
    files = sorted(p for p in pathlib.Path(folder).iterdir() if p.is_file() and p.suffix.lower() in EXTENSIONS)
    if sample and sample < len(files):
        files = [files[i * len(files) // sample] for i in range(sample)]
    return files


def stem_of(path):
    """A name LibreOffice's PDF of the file does not share with another corpus file's
    (testPPT.pptx and testPPT.ppsx would both give testPPT.pdf)."""
    return path.name.replace(".", "_")


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", required=True, help="the command line, with {input} and {output}")
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--sample", type=int, default=0, help="judge only this many files, spread over the corpus")
    args = parser.parse_args()
    files = corpus_files(args.corpus, args.sample)
    failures = {}
    skipped = {}
    written = {}  # name -> (link to the input, output, what the program printed)
    with tempfile.TemporaryDirectory(prefix="trelvane-pptx-") as work:
        indir, outdir = os.path.join(work, "in"), os.path.join(work, "out")
        os.makedirs(indir)
        os.makedirs(outdir)
        for path in files:
            print(path.name, flush=True)
            before = digest(path)
            # Both under names of their own: the same stem for the input's and the output's pages.
            link = pathlib.Path(indir, stem_of(path) + path.suffix)
            link.symlink_to(path.absolute())
            output = pathlib.Path(outdir, link.name)
            try:
                run = subprocess.run(command_line(args.compress, path, output), capture_output=True, text=True,
                                     timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                failures.setdefault(path.name, []).append("no result within %d seconds" % TIME_LIMIT)
                continue
            said = (run.stdout + run.stderr).strip()
            if digest(path) != before:
                failures.setdefault(path.name, []).append("INPUT CHANGED")
            if run.returncode == 0 and output.exists():
                written[path.name] = (link, output, said)
            elif path.name in REFUSED and not output.exists():
                skipped[path.name] = "a damaged archive, refused: " + said.splitlines()[-1] if said else "refused"
            else:
                failures.setdefault(path.name, []).append("exit status %d, %s: %s" % (
                    run.returncode, "an output" if output.exists() else "no output", said[-400:]))

        print("counting the slides of %d inputs and outputs through UNO" % len(written), flush=True)
        slides = {}
        with LibreOffice() as office:
            for name, (source, output, _) in sorted(written.items()):
                slides[name] = (office.slide_count(source), office.slide_count(output))
        for name, (before, after) in sorted(slides.items()):
            if before is None:
                skipped[name] = "LibreOffice cannot open the input"
                del written[name]
            elif after != before:
                failures.setdefault(name, []).append("UNO: %d slides in the input, %s in the output" % (before, after))

        print("rendering %d inputs and outputs with LibreOffice" % len(written), flush=True)
        render([str(s) for s, _, _ in written.values()], os.path.join(work, "pdf-in"), work)
        render([str(o) for _, o, _ in written.values()], os.path.join(work, "pdf-out"), work)
        lowest = []
        for name, (source, output, said) in sorted(written.items()):
            stem = source.stem
            size = display_size(os.path.join(work, "pdf-in", stem + ".pdf"), DISPLAY)
            if size is None:
                skipped[name] = "LibreOffice renders no PDF of the input"
                continue
            a, b, scores = compare_renderings(os.path.join(work, "pdf-in", stem + ".pdf"),
                                              os.path.join(work, "pdf-out", stem + ".pdf"),
                                              os.path.join(work, "png-in", stem + "-"),
                                              os.path.join(work, "png-out", stem + "-"), *size)
            if not a:
                skipped[name] = "LibreOffice renders a PDF without pages of the input"
                continue
            if scores is None:
                failures.setdefault(name, []).append("LibreOffice: %d pages for the input, %s for the output"
                                                     % (len(a), None if b is None else len(b)))
                continue
            mean, low = lowest_scores(scores)
            lowest.append((mean, low, name))
            print("  %s: %d slides, %d pages at %d x %d, lowest mean %.3f, low %.3f"
                  % (name, slides[name][0], len(a), size[0], size[1], mean, low), flush=True)
            bad = []
            for i, (m, l) in enumerate(scores):
                if m >= MIN_MEAN and l >= MIN_LOW:
                    continue
                # A picture re-encoded at the size the display shows it and the original resampled
                # by the renderer put thin lines (a one-pixel border, a rule in a screenshot) a
                # pixel apart; the page passes when it keeps the thresholds with each window at its
                # best offset of one pixel (a missing, shifted or different picture does not).
                m1, l1 = similarity(a[i], b[i], shift=1)
                if m1 >= MIN_MEAN and l1 >= MIN_LOW:
                    print("    page %d: mean %.3f, low %.3f; with thin lines a pixel apart: mean %.3f, low %.3f"
                          % (i + 1, m, l, m1, l1), flush=True)
                    continue
                bad.append("page %d: mean %.3f, low %.3f (a pixel apart: %.3f, %.3f)" % (i + 1, m, l, m1, l1))
            if bad:
                pictures = [line for line in said.splitlines() if "replaced" in line or "compressed" in line]
                failures.setdefault(name, []).append("LibreOffice: pages differ (structural similarity below %.2f mean "
                                                     "or %.2f low): %s; the program said: %s"
                                                     % (MIN_MEAN, MIN_LOW, "; ".join(bad), " | ".join(pictures)))
        if lowest:
            print("lowest page similarity: mean %.3f (%s), low %.3f (%s)"
                  % (min(lowest)[0], min(lowest)[2], min(lowest, key=lambda v: v[1])[1],
                     min(lowest, key=lambda v: v[1])[2]))

    for name in sorted(skipped):
        print("SKIP %s: %s" % (name, skipped[name]))
    for name in sorted(failures):
        print("FAIL %s" % name)
        for problem in failures[name]:
            print("  %s" % problem)
    judged = len(files) - len(skipped) - len(failures)
    print("%d passed, %d failed, %d skipped (of %d files)" % (judged, len(failures), len(skipped), len(files)))
    return 1 if failures or judged == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
