#!/usr/bin/env python3
"""Copies every Office Open XML presentation of a corpus with the package writer and checks the
copy with Python's zipfile: readable, the same entries in the same order, each with the same bytes
and the same stored (compressed) bytes. Files the table below names must be refused with the
system's own message instead. Every file's name is printed before it is processed; each copy has
a time limit; the corpus files are never changed.

corpus_round_trip.py --copy COPY_PACKAGE --corpus FOLDER   (FOLDER/pptx when there is one)
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_package  # noqa: E402

EXTENSIONS = (".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm")

# The files that must be refused, and a part of the reason.
REFUSED = {
    "Divino_Revelado.pptx": "Not a zip archive",
    "clusterfuzz-testcase-minimized-POIFuzzer-5205835528404992.pptx": "Not a zip archive",
    "clusterfuzz-testcase-minimized-POIXSLFFuzzer-5463285576892416.pptx": "Zip archive inconsistent",
    "clusterfuzz-testcase-minimized-POIXSLFFuzzer-5471515212382208.pptx": "Zip archive inconsistent",
    "clusterfuzz-testcase-minimized-POIXSLFFuzzer-6254434927378432.pptx": "Not a zip archive",
}
OUR_MESSAGE = "Damaged or unsupported presentation package"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def each_presentation(folder, program, judge, timeout, refused_status):
    """Runs `program SOURCE TARGET` (program: a path, or a list of the path and its options) on
    every presentation of the folder (FOLDER/pptx when there is one) and returns (names, judged, failures): the files the table above names must be refused
    with our message and that exit status, every other run must succeed and pass
    judge(name, source, target, run), which returns a failure's text or None. No run may change its
    corpus file or leave files behind."""
    if os.path.isdir(os.path.join(folder, "pptx")):
        folder = os.path.join(folder, "pptx")
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(EXTENSIONS))
    failures = []
    judged = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            print(name, flush=True)
            source = os.path.join(folder, name)
            before = digest(source)
            target = os.path.join(scratch, "copy" + os.path.splitext(name)[1])
            try:
                command = ([program] if isinstance(program, str) else list(program)) + [source, target]
                run = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
            except subprocess.TimeoutExpired:
                failures.append(f"{name}: no result within {timeout} seconds")
                continue
            if digest(source) != before:
                failures.append(f"{name}: the corpus file changed")
            if name in REFUSED:
                if (run.returncode != refused_status or OUR_MESSAGE not in run.stderr
                        or REFUSED[name] not in run.stderr):
                    failures.append(f"{name}: expected a refusal ({REFUSED[name]}), got {run.returncode}: "
                                    f"{run.stderr.strip()}")
            elif run.returncode != 0:
                failures.append(f"{name}: exit status {run.returncode}: {run.stderr.strip()}")
            else:
                failure = judge(name, source, target, run)
                if failure:
                    failures.append(f"{name}: {failure}")
                else:
                    judged += 1
            if os.path.exists(target):
                os.remove(target)
            left = os.listdir(scratch)
            if left:
                failures.append(f"{name}: left behind {left}")
                for leftover in left:
                    os.remove(os.path.join(scratch, leftover))
    return names, judged, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--copy", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()

    def judge(name, source, target, run):
        return "the copy differs (above)" if check_package.compare(source, target) != 0 else None

    names, copied, failures = each_presentation(args.corpus, args.copy, judge, 120, refused_status=2)
    print(f"{copied} copied byte for byte, {len(names) - copied} refused or failed")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
