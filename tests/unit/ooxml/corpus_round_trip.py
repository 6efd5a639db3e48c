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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--copy", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.corpus, "pptx") if os.path.isdir(os.path.join(args.corpus, "pptx")) else args.corpus
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(EXTENSIONS))
    failures = []
    copied = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            print(name, flush=True)
            source = os.path.join(folder, name)
            before = digest(source)
            target = os.path.join(scratch, "copy" + os.path.splitext(name)[1])
            try:
                run = subprocess.run([args.copy, source, target], capture_output=True, text=True, timeout=120)
            except subprocess.TimeoutExpired:
                failures.append(f"{name}: no result within 120 seconds")
                continue
            if digest(source) != before:
                failures.append(f"{name}: the corpus file changed")
            if name in REFUSED:
                if run.returncode != 2 or OUR_MESSAGE not in run.stderr or REFUSED[name] not in run.stderr:
                    failures.append(f"{name}: expected a refusal ({REFUSED[name]}), got {run.returncode}: "
                                    f"{run.stderr.strip()}")
            elif run.returncode != 0:
                failures.append(f"{name}: exit status {run.returncode}: {run.stderr.strip()}")
            elif check_package.compare(source, target) != 0:
                failures.append(f"{name}: the copy differs (above)")
            else:
                copied += 1
            if os.path.exists(target):
                os.remove(target)
            left = os.listdir(scratch)
            if left:
                failures.append(f"{name}: left behind {left}")
                for leftover in left:
                    os.remove(os.path.join(scratch, leftover))
    print(f"{copied} copied byte for byte, {len(names) - copied} refused or failed")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
