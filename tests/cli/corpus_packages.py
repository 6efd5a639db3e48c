#!/usr/bin/env python3
"""The command line end to end on real presentation packages of the corpus.

Each chosen package is compressed at two levels with --json into a named output, into standard
output and in place (on a copy). Every run must end as the JSON report says: a compressed or not
reduced file whose output keeps the input's extension and passes the independent package checker
as a rewrite of its input, every media part listed with its sizes or the reason it stayed, a macro
project copied byte for byte; the damaged archives of the corpus are refused (message 179) with
nothing written.
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
CHECKER = HERE.parent / "corpus" / "ooxml_package_check.py"

PACKAGES = ["bug59273.potx", "testPPT.pptm", "testPPT.ppsx", "testPPT.ppsm", "54542_cropped_bitmap.pptx",
            "SampleShow.pptx", "backgrounds.pptx", "PPTWithAttachments.pptm"]
DAMAGED = ["Divino_Revelado.pptx", "clusterfuzz-testcase-minimized-POIFuzzer-5205835528404992.pptx"]


def run(compress, args, **kwargs):
    return subprocess.run([compress, *args], capture_output=True, timeout=600, **kwargs)


def check_output(failures, name, source, output, report):
    if report["outcome"] not in ("compressed", "not reduced"):
        failures.append(f"{name}: outcome {report['outcome']}: {report['description']}")
        return
    if pathlib.Path(report["output"]).suffix != source.suffix:
        failures.append(f"{name}: output {report['output']} lost the extension {source.suffix}")
    checked = subprocess.run([sys.executable, str(CHECKER), str(output), "--original", str(source), "--lenient"],
                             capture_output=True, text=True, timeout=600)
    if checked.returncode != 0:
        failures.append(f"{name}: the checker refused the output:\n{checked.stdout}{checked.stderr}")
    media = report.get("media", [])
    for picture in media:
        if picture["replaced"]:
            if not picture["bytesAfter"] < picture["bytesBefore"]:
                failures.append(f"{name}: {picture['part']} replaced without getting smaller")
        elif not picture["reason"]:
            failures.append(f"{name}: {picture['part']} stayed without a reason")
    replaced = sum(1 for picture in media if picture["replaced"])
    if replaced > report["pictures"]["replaced"]:
        failures.append(f"{name}: {replaced} media parts replaced but the totals say {report['pictures']['replaced']}")
    with zipfile.ZipFile(source) as before, zipfile.ZipFile(output) as after:
        for info in before.infolist():
            if info.filename.endswith("vbaProject.bin") and before.read(info) != after.read(info.filename):
                failures.append(f"{name}: the macro project changed")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compress", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    corpus = pathlib.Path(args.corpus) / "pptx"
    failures = []
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for file in PACKAGES:
            source = corpus / file
            for level in ("normal", "mobile"):
                name = f"{file} --level {level}"
                output = work / f"{level} {file}"
                result = run(args.compress, ["--json", "--level", level, "-o", str(output), str(source)])
                try:
                    report = json.loads(result.stdout)["files"][0]
                except (ValueError, KeyError, IndexError):
                    failures.append(f"{name}: no JSON report (status {result.returncode}): {result.stderr!r}")
                    continue
                check_output(failures, name, source, output, report)
            # Standard output: the same bytes as a named output.
            piped = run(args.compress, ["-q", "-o", "-", str(source)])
            named = (work / f"normal {file}").read_bytes() if (work / f"normal {file}").exists() else b""
            if piped.returncode != 0 or piped.stdout != named:
                failures.append(f"{file}: standard output differs from the named output (status {piped.returncode})")
            # In place, on a copy: replaced only when smaller, and then still a package.
            copy = work / f"in place {file}"
            shutil.copyfile(source, copy)
            placed = run(args.compress, ["-q", "--in-place", str(copy)])
            if placed.returncode != 0 or not zipfile.is_zipfile(copy):
                failures.append(f"{file}: in place failed (status {placed.returncode}): {placed.stderr!r}")
            elif os.path.getsize(copy) > os.path.getsize(source):
                failures.append(f"{file}: in place made it larger")
        for file in DAMAGED:
            output = work / f"damaged {file}"
            result = run(args.compress, ["--json", "-o", str(output), str(corpus / file)])
            report = json.loads(result.stdout)["files"][0]
            if report["message"] != 179 or output.exists() or result.returncode != 1:
                failures.append(f"{file}: expected message 179 and no output, got {report} ({result.returncode})")
    for failure in failures:
        print(failure)
    print(f"{len(PACKAGES)} packages at two levels, {len(DAMAGED)} damaged archives: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
