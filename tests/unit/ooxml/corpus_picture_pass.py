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
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "corpus"))
from corpus_round_trip import each_presentation  # noqa: E402
import ooxml_package_check  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pass", dest="run_pass", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    replaced = []

    def judge(name, source, target, run):
        report = ooxml_package_check.check(target, original=source)
        if not report.ok():
            return "; ".join(p.text() for p in report.problems[:5])
        replaced.append(run.stdout.count("\treplaced -> "))
        return None

    names, passed, failures = each_presentation(args.corpus, args.run_pass, judge, 300, refused_status=1)
    print(f"{passed} passed the checker with {sum(replaced)} pictures replaced, "
          f"{len(names) - passed} refused or failed")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
