#!/usr/bin/env python3
"""Embedded documents, judged by independent readers.

Inputs: every file of the corpus (when --corpus is given) that embeds at least one document, and
the decks that make_embedded_decks.py builds with LibreOffice (presentations embedded two levels
deep, a workbook, a text document, a chart). Each input is compressed twice:

- as the command line does by default (--flatten never): every ExEmbed stays, with its program;
  documents of other programs are stored byte for byte as they were; every embedded presentation
  inflates to a file that olefile, Apache POI and LibreOffice open on their own, with the same
  pages as before, and its storage is never larger than before. In the generated decks, whose
  embedded presentations hold photographs, each is smaller at both levels.
- with --flatten always: only embedded presentations and linked objects keep their ExEmbed; Apache
  POI finds the same slides and picture shapes; LibreOffice renders the same pages, each looking
  like the input's (the similarity measure and thresholds of presentations.py, each window allowed
  a one-pixel offset, as the object is now drawn from its preview picture rather than by its
  program), so every slide that showed a flattened object still shows its picture.

Every run must leave the input unchanged and nothing behind in the temporary folder.

Usage: embedded.py --compress TRELVANE_COMPRESS [--corpus DIR] [--keep DIR]
"""
import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from embedded_objects import embedded_objects
from judges import build_poi_check, pages, poi_view, render, similarity

TIME_LIMIT = 120
MIN_MEAN = 0.90
MIN_LOW = 0.30
DISPLAY = (1024, 768)
HERE = os.path.dirname(os.path.abspath(__file__))


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def load_expectations():
    table = {}
    for line in pathlib.Path(HERE, "presentations_expected.tsv").read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, outcome, _ = line.split("\t", 2)
            table[name] = outcome
    return table


def embeds_of(path):
    try:
        return embedded_objects(path)
    except Exception:
        return None


def key(embed):
    return (embed.ex_obj_id, embed.program_id, embed.object_type)


class Suite:
    def __init__(self, compress, work):
        self.compress = compress
        self.work = work
        self.tmpdir = os.path.join(work, "tmp")
        os.makedirs(self.tmpdir)
        self.failures = {}
        self.to_render = []      # (name, input, output): flattened outputs compared page by page
        self.extracted = []      # (name, input copy, output copy) of embedded presentations
        self.poi = []            # (name, input, output) whose slides and picture shapes must agree

    def fail(self, name, problem):
        self.failures.setdefault(name, []).append(problem)

    def run(self, name, source, output, flatten):
        before = sha256(source)
        env = dict(os.environ, TMPDIR=self.tmpdir)
        try:
            result = subprocess.run([self.compress, "--flatten", flatten, "-o", output, source],
                                    capture_output=True, text=True, timeout=TIME_LIMIT, env=env)
        except subprocess.TimeoutExpired:
            self.fail(name, "--flatten %s: over %d s" % (flatten, TIME_LIMIT))
            return False
        if sha256(source) != before:
            self.fail(name, "INPUT CHANGED")
        left = os.listdir(self.tmpdir)
        if left:
            self.fail(name, "left in the temporary folder: %s" % left)
            for entry in left:
                os.remove(os.path.join(self.tmpdir, entry))
        if result.returncode != 0 or not os.path.exists(output):
            self.fail(name, "--flatten %s: exit %d: %s" % (flatten, result.returncode,
                                                            (result.stdout + result.stderr).strip()[-300:]))
            return False
        return True

    def check_kept(self, name, source, output, generated):
        before, after = embeds_of(source), embeds_of(output)
        if after is None or [key(e) for e in after] != [key(e) for e in before]:
            self.fail(name, "never: embedded objects %s became %s"
                      % ([key(e) for e in before], None if after is None else [key(e) for e in after]))
            return
        stem = pathlib.Path(name).stem
        for index, (old, new) in enumerate(zip(before, after)):
            if old.is_presentation():
                self.check_presentation(name, "%s-embedded%d" % (stem, index), old, new, generated)
            elif new.stored != old.stored:
                self.fail(name, "never: the storage of object %s (%s) changed" % (old.ex_obj_id, old.program_id))

    def check_presentation(self, name, label, old, new, generated):
        if not new.is_presentation():
            self.fail(name, "the embedded presentation %s does not open after compression" % old.ex_obj_id)
            return
        if len(new.stored) > len(old.stored):
            self.fail(name, "the embedded presentation %s grew: %d -> %d bytes"
                      % (old.ex_obj_id, len(old.stored), len(new.stored)))
        if generated and len(new.stored) >= len(old.stored):
            self.fail(name, "the embedded presentation %s holds photographs but did not shrink" % old.ex_obj_id)
        folder = os.path.join(self.work, "extracted")
        os.makedirs(folder, exist_ok=True)
        old_path, new_path = os.path.join(folder, label + "-in.ppt"), os.path.join(folder, label + "-out.ppt")
        pathlib.Path(old_path).write_bytes(old.inflated)
        pathlib.Path(new_path).write_bytes(new.inflated)
        self.extracted.append((name, old_path, new_path))
        self.poi.append((name, old_path, new_path))
        # A presentation inside the embedded one is checked the same way.
        inner_old, inner_new = embeds_of(old_path) or [], embeds_of(new_path) or []
        if [key(e) for e in inner_old] != [key(e) for e in inner_new]:
            self.fail(name, "the objects inside embedded presentation %s changed" % old.ex_obj_id)
            return
        for index, (a, b) in enumerate(zip(inner_old, inner_new)):
            if a.is_presentation():
                self.check_presentation(name, "%s-%d" % (label, index), a, b, generated)

    def check_flattened(self, name, source, output):
        before, after = embeds_of(source), embeds_of(output)
        expected = [key(e) for e in before if e.object_type != 0 or e.is_presentation()]
        if after is None or [key(e) for e in after] != expected:
            self.fail(name, "always: expected objects %s, found %s"
                      % (expected, None if after is None else [key(e) for e in after]))
        self.poi.append((name, source, output))
        self.to_render.append((name, source, output))

    def judge_poi(self):
        classpath = build_poi_check(self.work)
        view = poi_view(classpath, [p for _, a, b in self.poi for p in (a, b)])
        for name, source, output in self.poi:
            a, b = view.get(source), view.get(output)
            if a is not None and (b is None or a[:2] != b[:2]):
                self.fail(name, "POI (slides, picture shapes): %s for %s, %s for %s"
                          % (a and a[:2], os.path.basename(source), b and b[:2], os.path.basename(output)))

    def judge_rendering(self, expectations):
        pairs = [(n, a, b, True) for n, a, b in self.to_render] + [(n, a, b, False) for n, a, b in self.extracted]
        sources = sorted({a for _, a, _, _ in pairs})
        outputs = sorted({b for _, _, b, _ in pairs})
        render(sources, os.path.join(self.work, "pdf-in"), self.work)
        render(outputs, os.path.join(self.work, "pdf-out"), self.work)
        lowest = []
        for name, source, output, compare in pairs:
            stem_a, stem_b = pathlib.Path(source).stem, pathlib.Path(output).stem
            a = pages(os.path.join(self.work, "pdf-in", stem_a + ".pdf"),
                      os.path.join(self.work, "png-in", stem_a + "-"), *DISPLAY)
            b = pages(os.path.join(self.work, "pdf-out", stem_b + ".pdf"),
                      os.path.join(self.work, "png-out", stem_b + "-"), *DISPLAY)
            if a is None or expectations.get(name) == "repaired":
                continue  # LibreOffice cannot render the input itself: nothing to compare with
            if b is None or len(a) != len(b):
                self.fail(name, "LibreOffice: %s pages for %s, %s for %s"
                          % (len(a), os.path.basename(source), None if b is None else len(b),
                             os.path.basename(output)))
                continue
            if not compare:
                continue
            # A flattened object is drawn from its preview picture instead of by its program: thin
            # lines may land a pixel apart.
            scores = [similarity(x, y, shift=1) for x, y in zip(a, b)]
            mean, low = min(m for m, _ in scores), min(l for _, l in scores)
            lowest.append((mean, low, name))
            if mean < MIN_MEAN or low < MIN_LOW:
                self.fail(name, "LibreOffice: a flattened page differs (mean %.3f, low %.3f)" % (mean, low))
        if lowest:
            print("lowest flattened page similarity: mean %.3f (%s), low %.3f (%s)"
                  % (min(lowest)[0], min(lowest)[2], min(lowest, key=lambda v: v[1])[1],
                     min(lowest, key=lambda v: v[1])[2]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", required=True)
    parser.add_argument("--corpus")
    parser.add_argument("--keep", help="keep the work folder here")
    args = parser.parse_args()
    expectations = load_expectations()
    work = args.keep or tempfile.mkdtemp(prefix="trelvane-embedded-")
    os.makedirs(work, exist_ok=True)
    try:
        decks = os.path.join(work, "decks")
        os.makedirs(decks, exist_ok=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_embedded_decks.py"), "--program-ids", decks],
                       check=True, timeout=900)
        inputs = [(p.name, str(p), True) for p in sorted(pathlib.Path(decks).glob("*.ppt"))]
        if args.corpus:
            for path in sorted(pathlib.Path(args.corpus).rglob("*")):
                if path.suffix.lower() not in (".ppt", ".pps") or expectations.get(path.name, "compressed") not in (
                        "compressed", "repaired"):
                    continue
                found = embeds_of(str(path))
                if found and any(e.object_type == 0 for e in found):
                    inputs.append((path.name, str(path), False))
        suite = Suite(args.compress, work)
        outdir = os.path.join(work, "out")
        os.makedirs(outdir, exist_ok=True)
        for name, source, generated in inputs:
            print(name, flush=True)
            stem = pathlib.Path(name).stem
            kept, flat = os.path.join(outdir, stem + "-kept.ppt"), os.path.join(outdir, stem + "-flat.ppt")
            if suite.run(name, source, kept, "never"):
                suite.check_kept(name, source, kept, generated)
            if suite.run(name, source, flat, "always"):
                suite.check_flattened(name, source, flat)
        print("checking %d pairs with Apache POI" % len(suite.poi), flush=True)
        suite.judge_poi()
        print("rendering with LibreOffice", flush=True)
        suite.judge_rendering(expectations)
        for name in sorted(suite.failures):
            print("FAIL %s" % name)
            for problem in suite.failures[name]:
                print("  %s" % problem)
        print("%d files with embedded documents (%d generated), %d embedded presentations extracted: "
              "%d passed, %d failed" % (len(inputs), sum(1 for i in inputs if i[2]), len(suite.extracted),
                                        len(inputs) - len(suite.failures), len(suite.failures)))
        return 1 if suite.failures else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
