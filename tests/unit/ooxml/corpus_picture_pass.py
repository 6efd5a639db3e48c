#!/usr/bin/env python3
"""Runs the picture pass over every Office Open XML presentation of a corpus and checks each output
with the independent package checker (tests/corpus/ooxml_package_check.py) as a rewrite of its
input: every part but the pictures and the parts that refer to them byte for byte the original's,
every picture still referenced, changed pictures decoding. The damaged files the round trip's table
names must be refused with the system's own message instead. Every file's name is printed before it
is processed; each run has a time limit; the corpus files are never changed.

corpus_picture_pass.py --pass PPTXPASS --corpus FOLDER   (FOLDER/pptx when there is one)
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "corpus"))
from corpus_round_trip import EXTENSIONS, OUR_MESSAGE, REFUSED, digest  # noqa: E402
import ooxml_package_check  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pass", dest="run_pass", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.corpus, "pptx") if os.path.isdir(os.path.join(args.corpus, "pptx")) else args.corpus
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(EXTENSIONS))
    failures = []
    passed = 0
    replaced = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            print(name, flush=True)
            source = os.path.join(folder, name)
            before = digest(source)
            target = os.path.join(scratch, "out" + os.path.splitext(name)[1])
            try:
                run = subprocess.run([args.run_pass, source, target], capture_output=True, text=True, timeout=300)
            except subprocess.TimeoutExpired:
                failures.append(f"{name}: no result within 300 seconds")
                continue
            if digest(source) != before:
                failures.append(f"{name}: the corpus file changed")
            if name in REFUSED:
                if run.returncode == 0 or OUR_MESSAGE not in run.stderr or REFUSED[name] not in run.stderr:
                    failures.append(f"{name}: expected a refusal ({REFUSED[name]}), got {run.returncode}: "
                                    f"{run.stderr.strip()}")
            elif run.returncode != 0:
                failures.append(f"{name}: exit status {run.returncode}: {run.stderr.strip()}")
            else:
                report = ooxml_package_check.check(target, original=source)
                if not report.ok():
                    failures.append(f"{name}: " + "; ".join(p.text() for p in report.problems[:5]))
                else:
                    passed += 1
                    replaced += run.stdout.count("\treplaced -> ")
            if os.path.exists(target):
                os.remove(target)
    print(f"{passed} passed the checker with {replaced} pictures replaced, {len(names) - passed} refused or failed")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
