#!/usr/bin/env python3
"""Corpus suite for the compound-file layer, judged by an independent reader (olefile).

For every file of the corpus: our reader must list the same root streams with the same sizes as
olefile, and copying the root streams and class identifier into a new file with our writer must
give a file that olefile opens with byte-identical streams and the same class identifier. Files
that olefile tolerates but our reader refuses are listed, with the reason, in the table of
expected outcomes beside this script. The input files must not change.
"""
import argparse
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile

import olefile

TIME_LIMIT = 60  # seconds per command; a hang is a failure, not a stall of the suite


def load_expectations(path):
    """File name -> (outcome, reason)."""
    table = {}
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, outcome, reason = line.split("\t", 2)
            table[name] = (outcome, reason)
    return table


def escaped(name):
    return "".join("\\x%02x" % ord(c) if ord(c) < 0x20 or c == "\\" else c for c in name)


def olefile_root_streams(path):
    with olefile.OleFileIO(path) as ole:
        return sorted((escaped(e[0]), ole.get_size(e)) for e in ole.listdir(streams=True, storages=False)
                      if len(e) == 1)


def olefile_contents(path):
    """Root streams as olefile reads them, split into whole ones and damaged ones (olefile quietly
    returns fewer bytes than the stream's size when its sector chain is broken)."""
    with olefile.OleFileIO(path) as ole:
        whole, damaged = {}, set()
        for entry in ole.listdir(streams=True, storages=False):
            if len(entry) != 1:
                continue
            data = ole.openstream(entry).read()
            if len(data) == ole.get_size(entry):
                whole[entry[0]] = data
            else:
                damaged.add(entry[0])
        return whole, damaged, ole.root.clsid, ole.listdir(streams=False, storages=True)


def run(cfbtool, *args):
    return subprocess.run([cfbtool, *args], capture_output=True, timeout=TIME_LIMIT)


def our_root_streams(cfbtool, path):
    result = run(cfbtool, "streams", path)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace").strip())
    rows = []
    for line in result.stdout.decode("utf-8", errors="replace").splitlines():
        size, name = line.split("\t", 1)
        rows.append((name, int(size)))
    return sorted(rows)


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def check_file(cfbtool, path, expected, reason, scratch):
    """Returns a list of problems (empty when the file passes). A refusal must give the reason
    the table lists: the defect and where it is."""
    problems = []
    before = sha256(path)
    is_ole = olefile.isOleFile(path)
    try:
        ours = our_root_streams(cfbtool, path)
        refused = None
    except RuntimeError as error:
        ours, refused = None, str(error)

    if not is_ole:
        if refused is None or "not a storage object" not in refused:
            problems.append("not a compound file, but our reader said: %s" % (refused or "ok"))
    elif expected == "refused":
        if refused is None or "HRESULT(8003" not in refused:
            problems.append("expected a refusal with a storage result, got: %s" % (refused or "ok"))
        elif reason not in refused:
            problems.append("expected the refusal to say %r, got: %s" % (reason, refused))
    elif refused is not None:
        problems.append("our reader refused a file olefile reads: %s" % refused)
    else:
        theirs = olefile_root_streams(path)
        if expected == "name-replacement":  # olefile shows an odd trailing name byte as U+FFFD
            theirs = sorted((name.rstrip("\ufffd"), size) for name, size in theirs)
        if ours != theirs:
            problems.append("root streams differ:\n  olefile %s\n  ours    %s" % (theirs, ours))
        else:
            problems += check_copy(cfbtool, path, scratch, expected == "omitted")

    if sha256(path) != before:
        problems.append("INPUT CHANGED")
    return problems


def check_copy(cfbtool, path, scratch, omissions_expected):
    output = os.path.join(scratch, "copy.cfb")
    result = run(cfbtool, "copy-root", path, output)
    if result.returncode != 0:
        return ["copy failed: %s" % result.stderr.decode(errors="replace").strip()]
    try:
        original, damaged, original_clsid, _ = olefile_contents(path)
        copied, _, copied_clsid, storages = olefile_contents(output)
    except Exception as error:  # olefile refusing our output is exactly what this suite looks for
        return ["olefile cannot read the copy: %r" % error]
    finally:
        if os.path.exists(output):
            os.remove(output)
    problems = []
    # A stream with a broken chain cannot be copied; our writer must leave it out, not truncate it.
    if omissions_expected:
        for name in set(original) - set(copied):
            if run(cfbtool, "cat", path, name).returncode == 0:
                problems.append("stream %r is readable but was not copied" % name)
            del original[name]
    if sorted(original) != sorted(copied):
        problems.append("copied stream names differ: %s vs %s" % (sorted(original), sorted(copied)))
    for name in damaged & set(copied):
        problems.append("damaged stream %r was copied" % name)
    for name, data in original.items():
        if copied.get(name) != data:
            problems.append("stream %r differs after copying" % name)
    if original_clsid != copied_clsid:
        problems.append("class identifier differs: %s vs %s" % (original_clsid, copied_clsid))
    if storages:
        problems.append("the copy has sub-storages: %s" % storages)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cfbtool", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--expected", default=os.path.join(os.path.dirname(__file__), "compound_files_expected.tsv"))
    args = parser.parse_args()

    expectations = load_expectations(args.expected)
    files = sorted(p for p in pathlib.Path(args.corpus).rglob("*") if p.is_file() and p.suffix.lower() in (".ppt", ".pps", ".pot"))
    if not files:
        print("no corpus files under %s" % args.corpus)
        return 1
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="trelvane-corpus-") as scratch:
        for path in files:
            print(path.name, flush=True)
            try:
                outcome, reason = expectations.get(path.name, ("same", ""))
                problems = check_file(args.cfbtool, str(path), outcome, reason, scratch)
            except subprocess.TimeoutExpired:
                problems = ["took longer than %d s" % TIME_LIMIT]
            if problems:
                failed += 1
                for problem in problems:
                    print("  FAIL: %s" % problem, flush=True)
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
