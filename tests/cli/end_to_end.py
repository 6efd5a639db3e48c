#!/usr/bin/env python3
"""End-to-end suite of trelvane-compress on real presentations written by LibreOffice.

Two decks are made here from computed photographs (see tests/corpus/photo_decks.py): a slow one of
six 3000 x 2250 photographs shown full slide (about half a second to a second per job, long
enough to interrupt) and a small one with a JPEG and a PNG picture. examples/sample.ppt is used as
well. Every check runs the command as a separate process with TMPDIR pointing at a private folder
that must be empty afterwards; the inputs must keep their bytes (except with --in-place when
replaced), no hidden or temporary file may stay beside the inputs or the outputs, and every
presentation written must open in olefile with a "PowerPoint Document" stream.

Usage: end_to_end.py --compress PATH_TO_trelvane-compress [--keep DIR]
"""
import argparse
import hashlib
import json
import os
import pathlib
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from concurrent.futures import ThreadPoolExecutor

import olefile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "corpus"))
from photo_decks import frame, photo, write_deck  # noqa: E402

SAMPLE = HERE.parent.parent / "examples" / "sample.ppt"
RUN_TIMEOUT = 120
INTERRUPT_GRACE = 5.0  # seconds the run may take to end once interrupted
VALUE_OPTIONS = {"-o", "--output-dir", "--modifier", "--level", "--jpeg-quality", "--display", "--flatten",
                 "-j", "--jobs"}
SUMMARY_PREFIXES = ("Interrupted", "Number of files processed", "Number of files that failed", "Total reduction",
                    "Average reduction", "Elapsed time")
LINE = re.compile(r"^(?P<name>.+?): (?:(?P<state>compressed|not reduced), (?P<original>[\d.]+ \S+) -> "
                  r"(?P<compressed>[\d.]+ \S+), (?P<percent>-?[\d.]+)%"
                  r"(?: -> (?P<output>.+)| \((?P<inplace>replaced|kept)\))"
                  r"|(?P<bad>failed|cancelled): (?P<why>.*))$")


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def is_presentation(path):
    try:
        if not olefile.isOleFile(str(path)):
            return False
        with olefile.OleFileIO(str(path)) as ole:
            return ole.exists("PowerPoint Document")
    except Exception:  # noqa: BLE001 - any reading problem means the file is not a valid output
        return False


def leftovers(folder):
    """Hidden or temporary files anywhere below the folder."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            if name.startswith(".") or name.startswith("mwl"):
                found.append(os.path.join(root, name))
    return found


def files_below(folder):
    """Every file below folder, as sorted paths relative to it."""
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


def make_decks_once(work, cache):
    """The decks of make_decks, taken from the cache folder when an earlier run left them there
    (the suite runs against several builds in one CI run and LibreOffice is slow to write them)."""
    names = ("photos.ppt", "small.ppt")
    if cache and all(os.path.isfile(os.path.join(cache, n)) for n in names):
        decks = os.path.join(work, "decks")
        os.makedirs(decks)
        for name in names:
            shutil.copyfile(os.path.join(cache, name), os.path.join(decks, name))
        return tuple(os.path.join(decks, n) for n in names)
    made = make_decks(work)
    if cache:
        os.makedirs(cache, exist_ok=True)
        for path in made:
            # Copied under a temporary name and renamed, so a half-written deck is never taken.
            target = os.path.join(cache, os.path.basename(path))
            shutil.copyfile(path, target + ".part")
            os.replace(target + ".part", target)
    return made


def make_decks(work):
    """The slow photo deck and the small deck, written by LibreOffice; returns their paths."""
    pictures = os.path.join(work, "pictures")
    os.makedirs(pictures)
    jobs = [("photo%d" % i, 3000, 2250, 100 + i, "jpg") for i in range(6)]
    jobs += [("small-jpeg", 1200, 900, 7, "jpg"), ("small-png", 640, 480, 8, "png")]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        made = list(pool.map(lambda j: photo(pictures, *j), jobs))
    photos, small_jpeg, small_png = made[:6], made[6], made[7]
    write_deck(os.path.join(pictures, "photos.fodp"), [[frame(p, 0, 0, 25.4, 19.05)] for p in photos])
    write_deck(os.path.join(pictures, "small.fodp"),
               [[frame(small_jpeg, 0, 0, 25.4, 19.05)], [frame(small_png, 6, 5, 12, 9)]])
    decks = os.path.join(work, "decks")
    profile = pathlib.Path(work, "lo-profile").as_uri()
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "ppt", "--outdir",
                    decks, os.path.join(pictures, "photos.fodp"), os.path.join(pictures, "small.fodp")],
                   check=True, capture_output=True, timeout=600)
    shutil.rmtree(pictures)
    shutil.rmtree(os.path.join(work, "lo-profile"), ignore_errors=True)
    return os.path.join(decks, "photos.ppt"), os.path.join(decks, "small.ppt")


class Result:
    def __init__(self, code, out, err, cwd):
        self.code, self.out, self.err, self.cwd = code, out, err, cwd
        self.lines = []    # (text, match or None) for each file line, in order
        self.summary = []  # the other lines
        # Results come on standard output, the lines of files that failed on standard error.
        for text in out.splitlines() + [t for t in err.splitlines() if LINE.match(t)]:
            if text.startswith(SUMMARY_PREFIXES):
                self.summary.append(text)
            else:
                self.lines.append((text, LINE.match(text)))

    def line_for(self, name):
        return next((m for _, m in self.lines if m and m["name"] == name), None)

    def outputs(self):
        return [os.path.join(self.cwd, m["output"]) for _, m in self.lines if m and m["output"]]

    def show(self):
        return "exit %d, stdout %r, stderr %r" % (self.code, self.out[-600:], self.err[-400:])


class Suite:
    def __init__(self, binary, work):
        self.binary = os.path.abspath(binary)
        self.work = work
        self.passed = 0
        self.failed = 0
        self.known = 0
        self.serial = 0
        self.problems = []

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path)
        return path

    def fresh_tmp(self):
        self.serial += 1
        return self.folder("tmp/run-%d" % self.serial)

    def check(self, name, body, known_bug=None):
        """Runs one check. A check marked with a known bug that still fails is reported but not
        counted as failed; once it passes it fails, so that the mark is taken off."""
        self.problems = []
        start = time.monotonic()
        try:
            body()
        except Exception:  # noqa: BLE001 - a crashing check is a failed check
            self.problems.append("exception:\n" + traceback.format_exc())
        took = time.monotonic() - start
        if known_bug and self.problems:
            self.known += 1
            print("KNOWN BUG %s (%.1f s): %s\n    %s" % (name, took, known_bug, "\n    ".join(self.problems)),
                  flush=True)
        elif known_bug:
            self.failed += 1
            print("FAIL %s (%.1f s): passes now; take off its known-bug mark (%s)" % (name, took, known_bug),
                  flush=True)
        elif self.problems:
            self.failed += 1
            print("FAIL %s (%.1f s): %s" % (name, took, "\n    ".join(self.problems)), flush=True)
        else:
            self.passed += 1
            print("PASS %s (%.1f s)" % (name, took), flush=True)

    def expect(self, condition, text):
        if not condition:
            self.problems.append(text)
        return bool(condition)

    def paths_in(self, arguments, cwd):
        """The existing files and folders named as inputs, and the folders outputs go to."""
        inputs, destinations = [], []
        skip = False
        for i, a in enumerate(arguments):
            if skip:
                skip = False
                continue
            if a in VALUE_OPTIONS:
                skip = True
                if i + 1 < len(arguments) and a in ("-o", "--output-dir"):
                    target = os.path.join(cwd, arguments[i + 1])
                    destinations.append(target if a == "--output-dir" else os.path.dirname(target) or cwd)
                continue
            if not a.startswith("-"):
                inputs.append(os.path.join(cwd, a))
        return inputs, destinations

    def watched_files(self, inputs):
        files = []
        for path in inputs:
            if os.path.isfile(path):
                files.append(path)
            elif os.path.isdir(path):
                files += [os.path.join(r, f) for r, _, names in os.walk(path) for f in names]
        return files

    def run(self, arguments, cwd=None, may_change=(), timeout=RUN_TIMEOUT):
        """Runs the command, then checks the temporary folder, the inputs and the folders involved."""
        cwd = cwd or self.work
        inputs, destinations = self.paths_in(arguments, cwd)
        may_change = {os.path.realpath(p) for p in may_change}
        before = {p: sha256(p) for p in self.watched_files(inputs) if os.path.realpath(p) not in may_change}
        tmp = self.fresh_tmp()
        env = dict(os.environ, TMPDIR=tmp)
        run = subprocess.run([self.binary, *arguments], cwd=cwd, env=env, capture_output=True, text=True,
                             timeout=timeout)
        result = Result(run.returncode, run.stdout, run.stderr, cwd)
        self.after_run(result, tmp, before, inputs + destinations)
        return result

    def after_run(self, result, tmp, before, places):
        self.expect(not os.listdir(tmp), "files left in TMPDIR: %s" % os.listdir(tmp))
        shutil.rmtree(tmp)
        for path, digest in before.items():
            if not os.path.exists(path):
                self.problems.append("input %s disappeared" % path)
            elif sha256(path) != digest:
                self.problems.append("input %s changed" % path)
        for place in places:
            folder = place if os.path.isdir(place) else os.path.dirname(place)
            if folder and os.path.isdir(folder):
                left = leftovers(folder)
                self.expect(not left, "hidden or temporary files left: %s" % left)
        for output in result.outputs():
            self.expect(is_presentation(output), "output %s does not open as a presentation" % output)

    def expect_code(self, result, code, what=""):
        return self.expect(result.code == code, "%sexpected exit %d: %s" % (what, code, result.show()))


def copy(source, *targets):
    for target in targets:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)


def size(path):
    return os.path.getsize(path)


def damaged(target):
    """A copy of the sample whose PowerPoint Document stream is zeroed: a compound file that only
    the job itself can find wrong."""
    copy(SAMPLE, target)
    with olefile.OleFileIO(target, write_mode=True) as ole:
        length = len(ole.openstream("PowerPoint Document").read())
        ole.write_stream("PowerPoint Document", bytes(length))


def define_checks(s, photos, small):
    def help_and_version():
        for option in ("--help", "-h"):
            r = s.run([option])
            s.expect_code(r, 0, option + ": ")
            s.expect("usage: trelvane-compress" in r.out, option + " prints no usage: %s" % r.show())
        r = s.run(["--version"])
        s.expect_code(r, 0, "--version: ")
        s.expect(r.out.startswith("trelvane-compress "), "--version prints %r" % r.out)

    def usage_errors():
        d = s.folder("usage")
        copy(SAMPLE, os.path.join(d, "in", "a.ppt"), os.path.join(d, "in", "b.ppt"))
        os.makedirs(os.path.join(d, "empty"))
        cases = [
            [], ["--bogus", "in/a.ppt"], ["-o"], ["in/a.ppt", "-o"], ["-o", "x.ppt", "in/a.ppt", "in/b.ppt"],
            ["-o", "x.ppt", "in"], ["-o", "x.ppt", "--output-dir", "out", "in/a.ppt"],
            ["--in-place", "--output-dir", "out", "in/a.ppt"], ["--same-name", "in/a.ppt"],
            ["--copy-uncompressed", "in/a.ppt"], ["--json", "--quiet", "in/a.ppt"], ["--level", "huge", "in/a.ppt"],
            ["--level"], ["--jpeg-quality", "0", "in/a.ppt"], ["--jpeg-quality", "10", "in/a.ppt"],
            ["--display", "1024", "in/a.ppt"], ["--display", "0x768", "in/a.ppt"],
            ["--flatten", "sometimes", "in/a.ppt"], ["-j", "0", "in/a.ppt"], ["-j", "x", "in/a.ppt"],
            ["--modifier", "", "in/a.ppt"], ["--modifier", "   ", "in/a.ppt"], ["--output-dir", "", "in/a.ppt"],
            ["--json=1", "in/a.ppt"], ["--null", "in/a.ppt"],
        ]
        for arguments in cases:
            r = s.run(arguments, cwd=d)
            s.expect_code(r, 2, "%s: " % arguments)
            s.expect(r.err.strip(), "%s: no message on stderr" % arguments)
            s.expect(not r.out, "%s: printed %r" % (arguments, r.out))
        # A folder with nothing to compress is not a usage error.
        r = s.run(["empty"], cwd=d)
        s.expect_code(r, 0, "a folder without presentations: ")
        s.expect("no presentation found" in r.err, "a folder without presentations says so: %s" % r.err)
        s.expect(sorted(os.listdir(d)) == ["empty", "in"], "usage errors wrote %s" % sorted(os.listdir(d)))
        s.expect(sorted(os.listdir(os.path.join(d, "in"))) == ["a.ppt", "b.ppt"], "usage errors wrote into in/")

    def default_naming():
        d = s.folder("default")
        copy(SAMPLE, os.path.join(d, "sample.ppt"))
        copy(small, os.path.join(d, "show.PPS"))
        r = s.run(["sample.ppt", "show.PPS"], cwd=d)
        s.expect_code(r, 0)
        for name, output in (("sample.ppt", "sample (Trelvane).ppt"), ("show.PPS", "show (Trelvane).PPS")):
            m = r.line_for(name)
            if s.expect(m and m["state"] == "compressed", "%s: no compressed line: %s" % (name, r.show())):
                s.expect(m["output"] == output, "%s: output named %r" % (name, m["output"]))
            path = os.path.join(d, output)
            s.expect(os.path.exists(path) and size(path) < size(os.path.join(d, name)),
                     "%s missing or not smaller" % output)
        s.expect(len(os.listdir(d)) == 4, "folder holds %s" % sorted(os.listdir(d)))
        s.expect(any(t.startswith("Number of files processed: 2") for t in r.summary), "no summary: %s" % r.show())
        # One file: no summary.
        r = s.run([os.path.join(d, "sample.ppt"), "--overwrite"])
        s.expect_code(r, 0, "one file: ")
        s.expect(len(r.lines) == 1 and not r.summary, "one file prints %r" % r.out)

    def output_file():
        d = s.folder("dash-o")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        r = s.run(["-o", "result.ppt", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 0)
        m = r.line_for("sample.ppt")
        s.expect(m and m["output"] == "result.ppt", "line %s" % r.out)
        s.expect(is_presentation(os.path.join(d, "result.ppt")), "result.ppt not written")
        s.expect(os.listdir(os.path.join(d, "in")) == ["sample.ppt"], "wrote beside the input")
        first = sha256(os.path.join(d, "result.ppt"))
        # The file named with -o is the user's choice: replaced without --overwrite.
        pathlib.Path(d, "result.ppt").write_bytes(b"placeholder")
        r = s.run(["-o", "result.ppt", "in/sample.ppt"], cwd=d, may_change=[os.path.join(d, "result.ppt")])
        s.expect_code(r, 0, "-o over an existing file: ")
        s.expect(sha256(os.path.join(d, "result.ppt")) == first, "second -o run wrote different bytes")
        # -o naming the input itself is refused and leaves it alone.
        r = s.run(["-o", "in/sample.ppt", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 1, "-o onto the input: ")

    def output_dir():
        d = s.folder("output-dir")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        copy(small, os.path.join(d, "in", "small.ppt"))
        r = s.run(["--output-dir", "made/deep/er", "in/sample.ppt", "in/small.ppt"], cwd=d)
        s.expect_code(r, 0)
        out = os.path.join(d, "made", "deep", "er")
        s.expect(os.path.isdir(out) and sorted(os.listdir(out)) == ["sample (Trelvane).ppt", "small (Trelvane).ppt"],
                 "output folder holds %s" % (os.path.isdir(out) and sorted(os.listdir(out))))
        s.expect(sorted(os.listdir(os.path.join(d, "in"))) == ["sample.ppt", "small.ppt"], "wrote beside the inputs")
        for _, m in r.lines:
            s.expect(m and m["output"].startswith("made/deep/er/"), "line %r" % (m and m.string))
        # A file where the folder should be is refused.
        pathlib.Path(d, "plain").write_text("not a folder")
        r = s.run(["--output-dir", "plain", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 2, "--output-dir naming a file: ")

    def recursive():
        d = s.folder("recursive")
        tree = {"top/a.ppt": SAMPLE, "top/B.PPT": small, "top/c.Pps": SAMPLE, "top/sub/d.ppt": small,
                "top/sub/deeper/e.PPS": SAMPLE, "top/sub/deeper/f.pPt": small}
        for name, source in tree.items():
            copy(source, os.path.join(d, name))
        for name in ("top/notes.txt", "top/report.docx", "top/sub/readme.md", "top/sub/deeper/ppt", "top/old.ppt.bak"):
            pathlib.Path(d, name).write_text("not a presentation")
        os.makedirs(os.path.join(d, "top", "folder.ppt"))
        r = s.run(["--output-dir", "flat", "top"], cwd=d)
        s.expect_code(r, 0, "without -r: ")
        names = [m["name"] if m else t for t, m in r.lines]
        s.expect(names == ["B.PPT", "a.ppt", "c.Pps"], "without -r the files are %s" % names)
        r = s.run(["-r", "--output-dir", "deep", "top"], cwd=d)
        s.expect_code(r, 0, "-r: ")
        names = sorted(m["name"] if m else t for t, m in r.lines)
        # Each line names the file by its path below the folder given.
        s.expect(names == ["B.PPT", "a.ppt", "c.Pps", "sub/d.ppt", "sub/deeper/e.PPS", "sub/deeper/f.pPt"],
                 "with -r the files are %s" % names)
        # Each output keeps its path below the folder given.
        expected = ["B (Trelvane).PPT", "a (Trelvane).ppt", "c (Trelvane).Pps", "sub/d (Trelvane).ppt",
                    "sub/deeper/e (Trelvane).PPS", "sub/deeper/f (Trelvane).pPt"]
        s.expect(files_below(os.path.join(d, "deep")) == expected,
                 "output folder holds %s" % files_below(os.path.join(d, "deep")))
        s.expect(any(t.startswith("Number of files processed: 6") for t in r.summary), "summary %s" % r.summary)
        # Without --output-dir each output goes beside its input, in the subfolders too.
        r = s.run(["--recursive", "top"], cwd=d)
        s.expect_code(r, 0, "-r beside the inputs: ")
        for name in tree:
            stem, extension = os.path.splitext(name)
            s.expect(is_presentation(os.path.join(d, stem + " (Trelvane)" + extension)), "no output beside " + name)

    def modifiers():
        d = s.folder("modifier")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        cases = [(["--modifier", "-small"], "sample-small.ppt"),
                 (["--modifier", "_x", "--after"], "sample_x.ppt"),
                 (["--modifier", "small_", "--before"], "small_sample.ppt"),
                 (["--before", "--modifier", "tiny "], "tiny sample.ppt")]
        for i, (options, expected) in enumerate(cases):
            out = "out%d" % i
            r = s.run([*options, "--output-dir", out, "in/sample.ppt"], cwd=d)
            s.expect_code(r, 0, "%s: " % options)
            s.expect(os.listdir(os.path.join(d, out)) == [expected],
                     "%s wrote %s instead of %s" % (options, os.listdir(os.path.join(d, out)), expected))
        r = s.run(["--modifier", ".lite", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 0, "beside the input: ")
        s.expect(os.path.exists(os.path.join(d, "in", "sample.lite.ppt")),
                 "in/ holds %s" % os.listdir(os.path.join(d, "in")))

    def same_name():
        d = s.folder("same-name")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        copy(small, os.path.join(d, "in", "sub", "small.ppt"))
        r = s.run(["--same-name", "--output-dir", "out", "in/sample.ppt", "in/sub/small.ppt"], cwd=d)
        s.expect_code(r, 0)
        s.expect(sorted(os.listdir(os.path.join(d, "out"))) == ["sample.ppt", "small.ppt"],
                 "out holds %s" % sorted(os.listdir(os.path.join(d, "out"))))
        s.expect(size(os.path.join(d, "out", "sample.ppt")) < size(SAMPLE), "out/sample.ppt not smaller")
        for folder in ("in", "in/", "./in", "in/sub/..", os.path.join(d, "in"), "in/sub"):
            r = s.run(["--same-name", "--output-dir", folder, "in/sample.ppt", "in/sub/small.ppt"], cwd=d)
            s.expect_code(r, 2, "--same-name into %s: " % folder)
            s.expect(not r.out and r.err.strip(), "--same-name into %s printed %r / %r" % (folder, r.out, r.err))
        s.expect(sorted(os.listdir(os.path.join(d, "in"))) == ["sample.ppt", "sub"], "in/ changed")
        s.expect(os.listdir(os.path.join(d, "in", "sub")) == ["small.ppt"], "in/sub changed")
        # Through a link to the inputs' folder.
        os.symlink("in", os.path.join(d, "link"))
        r = s.run(["--same-name", "--output-dir", "link", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 2, "--same-name into a link to in/: ")

    def overwrite():
        d = s.folder("overwrite")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        copy(small, os.path.join(d, "in", "small.ppt"))
        existing = os.path.join(d, "out", "sample (Trelvane).ppt")
        copy(photos, existing)  # an unrelated file already where the output goes
        kept = sha256(existing)
        r = s.run(["--output-dir", "out", "in"], cwd=d)
        s.expect_code(r, 1, "without --overwrite: ")
        m = r.line_for("sample.ppt")
        s.expect(m and m["bad"] == "failed", "sample.ppt line: %s" % r.show())
        m = r.line_for("small.ppt")
        s.expect(m and m["state"] == "compressed", "small.ppt line: %s" % r.show())
        s.expect(sha256(existing) == kept, "the existing output was changed without --overwrite")
        r = s.run(["--overwrite", "--output-dir", "out", "in"], cwd=d)
        s.expect_code(r, 0, "with --overwrite: ")
        s.expect(sha256(existing) != kept and size(existing) < size(SAMPLE), "--overwrite did not replace the output")
        s.expect(all(m and m["state"] == "compressed" for _, m in r.lines), "lines %s" % r.out)

    def copy_uncompressed():
        d = s.folder("copy-uncompressed")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        r = s.run(["-o", "done.ppt", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 0, "making a compressed file: ")
        copy(os.path.join(d, "done.ppt"), os.path.join(d, "in", "done.ppt"))  # cannot be made smaller again
        r = s.run(["--copy-uncompressed", "--output-dir", "out", "in"], cwd=d)
        s.expect_code(r, 0)
        m = r.line_for("done.ppt")
        s.expect(m and m["state"] == "not reduced", "done.ppt line: %s" % r.show())
        m = r.line_for("sample.ppt")
        s.expect(m and m["state"] == "compressed", "sample.ppt line: %s" % r.show())
        out = os.path.join(d, "out")
        s.expect(os.path.exists(os.path.join(out, "done.ppt"))
                 and sha256(os.path.join(out, "done.ppt")) == sha256(os.path.join(d, "in", "done.ppt")),
                 "the file not reduced was not copied as it is: out holds %s" % sorted(os.listdir(out)))
        s.expect(not os.path.exists(os.path.join(out, "sample.ppt")), "the compressed file was copied too")
        r = s.run(["--output-dir", "out2", "in"], cwd=d)
        s.expect_code(r, 0, "without --copy-uncompressed: ")
        s.expect(sorted(os.listdir(os.path.join(d, "out2"))) == ["done (Trelvane).ppt", "sample (Trelvane).ppt"],
                 "out2 holds %s" % sorted(os.listdir(os.path.join(d, "out2"))))

    def copy_keeps_refused_output():
        d = s.folder("copy-keeps-output")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        r = s.run(["--same-name", "--output-dir", "out", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 0, "first run: ")
        output = os.path.join(d, "out", "sample.ppt")
        earlier = sha256(output)
        r = s.run(["--same-name", "--copy-uncompressed", "--output-dir", "out", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 1, "second run without --overwrite: ")
        m = r.line_for("sample.ppt")
        s.expect(m and m["bad"] == "failed", "second run line: %s" % r.show())
        s.expect(sha256(output) == earlier, "the existing output out/sample.ppt was replaced by the uncompressed input")

    def preserve_time():
        d = s.folder("preserve-time")
        source = os.path.join(d, "sample.ppt")
        copy(SAMPLE, source)
        old = 1_000_000_000_123_456_789
        os.utime(source, ns=(old, old))
        r = s.run(["--preserve-time", "-o", "kept.ppt", "sample.ppt"], cwd=d)
        s.expect_code(r, 0)
        s.expect(os.stat(os.path.join(d, "kept.ppt")).st_mtime_ns == os.stat(source).st_mtime_ns == old,
                 "mtime %d, input %d" % (os.stat(os.path.join(d, "kept.ppt")).st_mtime_ns, os.stat(source).st_mtime_ns))
        r = s.run(["-o", "new.ppt", "sample.ppt"], cwd=d)
        s.expect_code(r, 0, "without --preserve-time: ")
        s.expect(os.stat(os.path.join(d, "new.ppt")).st_mtime > time.time() - 600, "mtime of new.ppt is old")

    def in_place():
        d = s.folder("in-place")
        target = os.path.join(d, "deck.ppt")
        copy(SAMPLE, target)
        other = os.path.join(d, "small.ppt")
        copy(small, other)
        os.chmod(target, 0o640)
        os.chmod(other, 0o604)
        original = size(target)
        r = s.run(["--in-place", "deck.ppt", "small.ppt"], cwd=d, may_change=[target, other])
        s.expect_code(r, 0)
        for name, mode in (("deck.ppt", 0o640), ("small.ppt", 0o604)):
            m = r.line_for(name)
            s.expect(m and m["state"] == "compressed" and m["inplace"] == "replaced", "%s line: %s" % (name, r.show()))
            path = os.path.join(d, name)
            s.expect(is_presentation(path), name + " is no longer a presentation")
            actual = stat.S_IMODE(os.stat(path).st_mode)
            s.expect(actual == mode, "%s mode %o instead of %o" % (name, actual, mode))
        s.expect(size(target) < original, "deck.ppt is not smaller")
        s.expect(sorted(os.listdir(d)) == ["deck.ppt", "small.ppt"], "folder holds %s" % sorted(os.listdir(d)))
        before = sha256(target)
        r = s.run(["--in-place", "deck.ppt"], cwd=d, may_change=[target])
        s.expect_code(r, 0, "second run: ")
        m = r.line_for("deck.ppt")
        s.expect(m and m["state"] == "not reduced" and m["inplace"] == "kept", "second run line: %s" % r.show())
        s.expect(sha256(target) == before, "second run changed the file")
        s.expect(stat.S_IMODE(os.stat(target).st_mode) == 0o640, "second run changed the mode")
        s.expect(sorted(os.listdir(d)) == ["deck.ppt", "small.ppt"], "folder holds %s" % sorted(os.listdir(d)))

    def flatten():
        d = s.folder("flatten")
        copy(SAMPLE, os.path.join(d, "sample.ppt"))
        copy(small, os.path.join(d, "small.ppt"))
        digests = {}
        for mode in ("default", "never", "always"):
            options = [] if mode == "default" else ["--flatten", mode]
            r = s.run([*options, "--output-dir", mode, "sample.ppt", "small.ppt"], cwd=d)
            s.expect_code(r, 0, mode + ": ")
            digests[mode] = [sha256(os.path.join(d, mode, n)) for n in sorted(os.listdir(os.path.join(d, mode)))]
        s.expect(len(digests["default"]) == 2 and digests["default"] == digests["never"] == digests["always"],
                 "--flatten changed a file without embedded objects")

    def compression_options():
        d = s.folder("compression")
        copy(SAMPLE, os.path.join(d, "sample.ppt"))
        copy(small, os.path.join(d, "small.ppt"))
        sizes = {}
        settings = {"default": [], "mobile": ["--level", "mobile"], "extra": ["--level", "extra"],
                    "normal": ["--level", "normal"], "high": ["--level", "high"], "q1": ["--jpeg-quality", "1"],
                    "q9": ["--jpeg-quality", "9"], "nojpeg": ["--no-jpeg"], "d640": ["--display", "640x480"],
                    "d2048": ["--display", "2048X1536"]}
        for name, options in settings.items():
            r = s.run([*options, "--output-dir", name, "sample.ppt", "small.ppt"], cwd=d)
            s.expect_code(r, 0, "%s: " % options)
            sizes[name] = {f: size(os.path.join(d, name, f.replace(".ppt", " (Trelvane).ppt")))
                           for f in ("sample.ppt", "small.ppt")}
        for deck in ("sample.ppt", "small.ppt"):
            z = {k: v[deck] for k, v in sizes.items()}
            orders = [("mobile", "extra"), ("extra", "normal"), ("normal", "high"), ("q1", "default"),
                      ("default", "q9"), ("default", "nojpeg"), ("d640", "default"), ("default", "d2048")]
            for smaller, larger in orders:
                s.expect(z[smaller] < z[larger],
                         "%s: %s gives %d bytes, %s %d" % (deck, smaller, z[smaller], larger, z[larger]))
            s.expect(z["default"] == z["normal"], "%s: the default is not the normal level" % deck)
            s.expect(z["high"] < size(os.path.join(d, deck)), "%s: high is not smaller than the input" % deck)

    def json_report():
        d = s.folder("json")
        copy(SAMPLE, os.path.join(d, "in", "a-sample.ppt"))
        copy(small, os.path.join(d, "in", "b-small.ppt"))
        r = s.run(["-o", "c.ppt", "in/a-sample.ppt"], cwd=d)
        copy(os.path.join(d, "c.ppt"), os.path.join(d, "in", "c-done.ppt"))
        pathlib.Path(d, "in", "d-text.ppt").write_text("this is not a presentation\n" * 100)
        damaged(os.path.join(d, "in", "f-damaged.ppt"))
        inputs = ["in/a-sample.ppt", "in/b-small.ppt", "in/c-done.ppt", "in/d-text.ppt", "in/e-missing.ppt",
                  "in/f-damaged.ppt"]
        r = s.run(["--json", "--output-dir", "out", *inputs], cwd=d)
        s.expect_code(r, 1)
        try:
            report = json.loads(r.out)
        except ValueError as error:
            s.problems.append("not JSON (%s): %r" % (error, r.out))
            return
        files = report.get("files", [])
        s.expect([f.get("input") for f in files] == inputs, "entries %s" % [f.get("input") for f in files])
        outcomes = [f.get("outcome") for f in files]
        s.expect(outcomes == ["compressed", "compressed", "not reduced", "failed", "failed", "failed"],
                 "outcomes %s" % outcomes)
        for f in files:
            for key in ("output", "originalSize", "compressedSize", "reduction", "description", "seconds", "pictures"):
                s.expect(key in f, "%s has no %s" % (f.get("input"), key))
            pictures = f.get("pictures", {})
            if f.get("outcome") == "compressed":
                s.expect(f.get("seconds", 0) > 0, "%s: no seconds" % f.get("input"))
                s.expect(pictures.get("replaced", 0) == 0 or pictures.get("bytesAfter", 0) < pictures.get("bytesBefore", 0),
                         "%s: replaced pictures did not get smaller %s" % (f.get("input"), pictures))
            if f.get("outcome") not in ("compressed", "not reduced"):
                s.expect(f.get("output") is None, "%s: a failed file has an output" % f.get("input"))
            if f.get("outcome") in ("compressed", "not reduced"):
                path = os.path.join(d, f["output"])
                s.expect(f["originalSize"] == size(os.path.join(d, f["input"])), "%s originalSize" % f["input"])
                s.expect(os.path.exists(path) and f["compressedSize"] == size(path), "%s compressedSize" % f["input"])
                s.expect(is_presentation(path), "%s output is no presentation" % f["input"])
                if f["outcome"] == "compressed":
                    s.expect(f["compressedSize"] < f["originalSize"] and f["reduction"] > 0, "%s sizes" % f["input"])
                else:
                    s.expect(f["reduction"] <= 0, "%s reduction %s" % (f["input"], f["reduction"]))
            else:
                s.expect(f.get("description"), "%s: failed without a description" % f.get("input"))
        summary = report.get("summary", {})
        done = [f for f in files if f.get("outcome") in ("compressed", "not reduced")]
        s.expect(summary.get("processed") == len(files), "processed %s" % summary.get("processed"))
        s.expect(summary.get("compressed") == 2 and summary.get("notReduced") == 1,
                 "compressed %s, not reduced %s" % (summary.get("compressed"), summary.get("notReduced")))
        s.expect(summary.get("bytesSaved") == sum(f["originalSize"] - f["compressedSize"] for f in done),
                 "bytesSaved %s" % summary.get("bytesSaved"))
        # Every file that failed counts: turned away before the job or not.
        s.expect(summary.get("failed") == 3, "failed counter %s" % summary.get("failed"))
        s.expect(summary.get("interrupted") is False, "interrupted %s" % summary.get("interrupted"))
        s.expect(sorted(os.listdir(os.path.join(d, "out"))) ==
                 ["a-sample (Trelvane).ppt", "b-small (Trelvane).ppt", "c-done (Trelvane).ppt"],
                 "out holds %s" % sorted(os.listdir(os.path.join(d, "out"))))
        r = s.run(["--json", "--output-dir", "out-good", "in/a-sample.ppt"], cwd=d)
        s.expect_code(r, 0, "one good file: ")
        try:
            report = json.loads(r.out)
            s.expect(len(report["files"]) == 1 and report["summary"]["failed"] == 0, "report %s" % report)
        except (ValueError, KeyError, TypeError) as error:
            s.problems.append("one good file: %s in %r" % (error, r.out))

    def quiet():
        d = s.folder("quiet")
        copy(SAMPLE, os.path.join(d, "in", "sample.ppt"))
        copy(small, os.path.join(d, "in", "small.ppt"))
        for option in ("--quiet", "-q"):
            r = s.run([option, "--output-dir", "out" + option, "in"], cwd=d)
            s.expect_code(r, 0, option + ": ")
            s.expect(r.out == "", "%s printed %r" % (option, r.out))
            s.expect(len(os.listdir(os.path.join(d, "out" + option))) == 2, option + " wrote no outputs")
        pathlib.Path(d, "bad.ppt").write_text("not a presentation")
        r = s.run(["--quiet", "--output-dir", "out-bad", "bad.ppt", "in/sample.ppt"], cwd=d)
        s.expect_code(r, 1, "--quiet with a bad file: ")
        s.expect(r.out == "", "--quiet with a bad file printed %r" % r.out)

    def failures_among_good():
        d = s.folder("failures")
        copy(SAMPLE, os.path.join(d, "a.ppt"))
        copy(small, os.path.join(d, "d.ppt"))
        pathlib.Path(d, "b.ppt").write_bytes(os.urandom(20000))
        damaged(os.path.join(d, "e.ppt"))
        r = s.run(["a.ppt", "b.ppt", "c-missing.ppt", "d.ppt", "e.ppt"], cwd=d)
        s.expect_code(r, 1)
        names = [m["name"] if m else t for t, m in r.lines]
        s.expect(names == ["a.ppt", "d.ppt", "b.ppt", "c-missing.ppt", "e.ppt"], "lines for %s" % names)
        for name, good in (("a.ppt", True), ("b.ppt", False), ("c-missing.ppt", False), ("d.ppt", True),
                           ("e.ppt", False)):
            m = r.line_for(name)
            if good:
                s.expect(m and m["state"] == "compressed", "%s: %s" % (name, r.show()))
            else:
                s.expect(m and m["bad"] == "failed" and m["why"].strip(), "%s: %s" % (name, r.show()))
        s.expect(sorted(os.listdir(d)) == ["a (Trelvane).ppt", "a.ppt", "b.ppt", "d (Trelvane).ppt", "d.ppt", "e.ppt"],
                 "folder holds %s" % sorted(os.listdir(d)))
        s.expect(any(t.startswith("Number of files processed: 5") for t in r.summary), "summary %s" % r.summary)
        # The good files alone: exit 0.
        r = s.run(["--overwrite", "a.ppt", "d.ppt"], cwd=d)
        s.expect_code(r, 0, "good files only: ")

    def jobs_same_results():
        d = s.folder("jobs")
        copy(photos, os.path.join(d, "in", "a-photos.ppt"))
        copy(SAMPLE, os.path.join(d, "in", "b-sample.ppt"))
        copy(photos, os.path.join(d, "in", "c-photos.pps"))
        copy(small, os.path.join(d, "in", "sub", "d-small.ppt"))
        damaged(os.path.join(d, "in", "e-damaged.ppt"))
        results = {}
        for jobs in ("1", "2"):
            r = s.run(["-r", "-j", jobs, "--output-dir", "out" + jobs, "in"], cwd=d)
            s.expect_code(r, 1, "-j %s: " % jobs)
            results[jobs] = r
        one, two = (os.path.join(d, "out" + j) for j in ("1", "2"))
        names = files_below(one)
        s.expect(len(names) == 4 and names == files_below(two),
                 "outputs %s and %s" % (names, files_below(two)))
        for name in names:
            s.expect(sha256(os.path.join(one, name)) == sha256(os.path.join(two, name)),
                     "%s differs between -j 1 and -j 2" % name)
        lines = {j: [t.replace("out" + j + "/", "OUT/") for t in r.out.splitlines() if not t.startswith("Elapsed")]
                 for j, r in results.items()}
        s.expect(lines["1"] == lines["2"], "lines differ:\n%s\n%s" % (lines["1"], lines["2"]))
        s.expect(any(m and m["bad"] == "failed" for _, m in results["1"].lines), "the damaged file did not fail")

    def interrupt():
        d = s.folder("interrupt")
        folder = os.path.join(d, "in")
        for i in range(6):
            copy(photos, os.path.join(folder, "deck%d.ppt" % i))
        before = {p: sha256(p) for p in s.watched_files([folder])}
        out = os.path.join(d, "out")
        tmp = s.fresh_tmp()
        process = subprocess.Popen([s.binary, "-j", "2", "--output-dir", out, folder], cwd=d, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=dict(os.environ, TMPDIR=tmp))
        lines = []
        first = threading.Event()

        def read():
            for text in process.stdout:
                lines.append(text)
                first.set()

        reader = threading.Thread(target=read)
        reader.start()
        first.wait(2.0)
        signalled = time.monotonic()
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        took = time.monotonic() - signalled
        reader.join()
        err = process.stderr.read()
        process.stderr.close()
        process.stdout.close()
        r = Result(process.returncode, "".join(lines), err, d)
        s.expect(took <= INTERRUPT_GRACE, "the run ended %.1f s after the signal" % took)
        s.expect_code(r, 130)
        s.expect(any("Interrupted" in t for t in r.summary), "no Interrupted summary: %s" % r.show())
        s.expect(len(r.lines) == 6 and all(m for _, m in r.lines), "file lines: %s" % r.show())
        s.expect(any(m and m["bad"] == "cancelled" for _, m in r.lines), "no file was cancelled: %s" % r.show())
        written = sorted(os.listdir(out)) if os.path.isdir(out) else []
        compressed = sorted(os.path.basename(m["output"]) for _, m in r.lines if m and m["output"])
        s.expect(written == compressed, "outputs %s, compressed lines for %s" % (written, compressed))
        for name in written:
            s.expect(is_presentation(os.path.join(out, name)), "%s is incomplete" % name)
        s.after_run(r, tmp, before, [folder, out])
        print("    interrupted after %d of 6 files were reported; ended %.2f s after the signal"
              % (sum(1 for _, m in r.lines if m and m["state"]), took), flush=True)

    return [("--help and --version", help_and_version), ("usage errors exit 2", usage_errors),
            ("default naming beside the input", default_naming), ("-o", output_file),
            ("--output-dir", output_dir), ("-r with folders and subfolders", recursive),
            ("--modifier, --before, --after", modifiers), ("--same-name", same_name), ("--overwrite", overwrite),
            ("--copy-uncompressed", copy_uncompressed),
            ("--copy-uncompressed leaves an output it refused to replace", copy_keeps_refused_output),
            ("--preserve-time", preserve_time), ("--in-place", in_place),
            ("--flatten never|always", flatten), ("--level, --jpeg-quality, --no-jpeg, --display", compression_options),
            ("--json", json_report), ("--quiet", quiet),
            ("failed and missing files among good ones", failures_among_good),
            ("-j 2 matches -j 1", jobs_same_results), ("SIGINT", interrupt)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", required=True)
    parser.add_argument("--keep", help="keep the work folder here instead of removing it")
    parser.add_argument("--decks", default=os.environ.get("TRELVANE_E2E_DECKS"),
                        help="folder that keeps the generated decks for later runs "
                             "(default: $TRELVANE_E2E_DECKS; none: made afresh each run)")
    args = parser.parse_args()
    if not os.access(args.compress, os.X_OK):
        print("cannot run %s" % args.compress)
        return 1
    work = tempfile.mkdtemp(prefix="trelvane-e2e-")
    try:
        start = time.monotonic()
        photos, small = make_decks_once(work, args.decks)
        print("decks: photos.ppt %d bytes, small.ppt %d bytes (%.0f s)"
              % (size(photos), size(small), time.monotonic() - start), flush=True)
        suite = Suite(args.compress, work)
        for name, body, *known_bug in define_checks(suite, photos, small):
            suite.check(name, body, *known_bug)
        if suite.known:
            print("%d known bug%s (not counted)" % (suite.known, "" if suite.known == 1 else "s"))
        print("%d passed, %d failed" % (suite.passed, suite.failed))
        return 1 if suite.failed else 0
    finally:
        if args.keep:
            shutil.copytree(work, args.keep, symlinks=True, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
