#!/usr/bin/env python3
"""Runs the picture pass over every Office Open XML presentation of a corpus and checks each output
with the independent package checker (tests/corpus/ooxml_package_check.py) as a rewrite of its
input: every part but the pictures and the parts that refer to them byte for byte the original's,
every picture still referenced, changed pictures decoding. The damaged files the round trip's table
names must be refused with the system's own message instead. Every file's name is printed before it
is processed; each run has a time limit; the corpus files are never changed.

With --flatten the pass also flattens OLE objects and compresses embedded packages (pptxpass
--flatten --embedded): what happened to every embedded part and OLE object frame is printed, and
the only parts an output may lack are the embedded parts the pass reports as removed (the checker's
relationship and content-type checks make sure nothing still refers to them), and the only other
parts that may change are those whose frames it reports flattened.

corpus_picture_pass.py --pass PPTXPASS --corpus FOLDER [--flatten]   (FOLDER/pptx when there is one)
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
    parser.add_argument("--flatten", action="store_true")
    args = parser.parse_args()
    replaced = []
    counts = {"frames": 0, "flattened": 0, "embedded": 0, "compressed": 0, "removed": 0}

    def judge(name, source, target, run):
        removed = set()
        flattened = set()
        for line in run.stdout.splitlines():
            fields = line.split("\t")
            if fields[0] == "embedded":
                counts["embedded"] += 1
                print(f"  {fields[1]}: {fields[2]} ({fields[3]})")
                if fields[2] == "removed":
                    removed.add(fields[1].lower())
                    counts["removed"] += 1
                elif fields[2].startswith("compressed"):
                    counts["compressed"] += 1
            elif fields[0] == "flatten":
                counts["frames"] += 1
                print(f"  {fields[1]} {fields[2]} {fields[3]}: {fields[4]}")
                if fields[4] == "flattened":
                    counts["flattened"] += 1
                    flattened.add(fields[1].lower())
        report = ooxml_package_check.check(target, original=source)
        problems = [p for p in report.problems
                    if not (p.code == "original-part-missing" and p.part.lower() in removed)
                    and not (p.code == "original-part-changed" and p.part.lower() in flattened)]
        if problems:
            return "; ".join(p.text() for p in problems[:5])
        replaced.append(run.stdout.count("\treplaced -> "))
        return None

    command = [args.run_pass, "--flatten", "--embedded"] if args.flatten else args.run_pass
    names, passed, failures = each_presentation(args.corpus, command, judge, 300, refused_status=1)
    print(f"{passed} passed the checker with {sum(replaced)} pictures replaced, "
          f"{len(names) - passed} refused or failed")
    if args.flatten:
        print(f"{counts['frames']} OLE object frames, {counts['flattened']} flattened; {counts['embedded']} "
              f"embedded parts, {counts['compressed']} compressed, {counts['removed']} removed")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
