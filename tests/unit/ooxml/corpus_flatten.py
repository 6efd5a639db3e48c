#!/usr/bin/env python3
"""Runs the picture pass with flattening and embedded packages (pptxpass --flatten --embedded) over
every Office Open XML presentation of a corpus and checks each output with the independent package
checker as a rewrite of its input. The only parts the output may lack are the embedded parts the
pass reports as removed (their objects all flattened); the checker's relationship and content-type
checks make sure nothing still refers to them. Prints what happened to every embedded part and OLE
object frame.

corpus_flatten.py --pass PPTXPASS --corpus FOLDER   (FOLDER/pptx when there is one)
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
    counts = {"flattened": 0, "frames": 0, "removed": 0, "compressed": 0, "embedded": 0}

    def judge(name, source, target, run):
        removed = set()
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
        report = ooxml_package_check.check(target, original=source)
        problems = [p for p in report.problems
                    if not (p.code == "original-part-missing" and p.part.lower() in removed)]
        if problems:
            return "; ".join(p.text() for p in problems[:5])
        return None

    names, passed, failures = each_presentation(args.corpus, [args.run_pass, "--flatten", "--embedded"],
                                                judge, 300, refused_status=1)
    print(f"{passed} passed the checker; {counts['frames']} OLE object frames, {counts['flattened']} flattened; "
          f"{counts['embedded']} embedded parts, {counts['compressed']} compressed, {counts['removed']} removed; "
          f"{len(names) - passed} refused or failed")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main())
