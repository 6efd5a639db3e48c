#!/usr/bin/env python3
"""Hostile-input suite: damaged copies of every corpus file go through trelvane-compress.

Each file is cut at several offsets and has bits flipped at several places (deterministically,
so a failure can be reproduced). Every run must end in a clean outcome (exit status 0 or 1 with
one line of result), within the time limit, with the damaged input unchanged and nothing left
behind in the output folder or the temporary folder.
"""
import argparse
import hashlib
import os
import pathlib
import random
import subprocess
import sys
import tempfile

TIME_LIMIT = 20
CUTS = (0.02, 0.3, 0.6, 0.97)
FLIPS_PER_FILE = 4
BITS_PER_FLIP = 8


def mutations(data, seed):
    rnd = random.Random(seed)
    for fraction in CUTS:
        yield "cut%.2f" % fraction, data[:max(1, int(len(data) * fraction))]
    for k in range(FLIPS_PER_FILE):
        damaged = bytearray(data)
        for _ in range(BITS_PER_FLIP):
            position = rnd.randrange(len(damaged))
            damaged[position] ^= 1 << rnd.randrange(8)
        yield "flip%d" % k, bytes(damaged)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    files = sorted(p for p in pathlib.Path(args.corpus).rglob("*") if p.is_file() and p.suffix.lower() in (".ppt", ".pps"))
    runs = failed = 0
    with tempfile.TemporaryDirectory(prefix="trelvane-mutations-") as work:
        tmpdir = os.path.join(work, "tmp")
        outdir = os.path.join(work, "out")
        os.makedirs(tmpdir)
        os.makedirs(outdir)
        env = dict(os.environ, TMPDIR=tmpdir)
        for path in files:
            print(path.name, flush=True)
            data = path.read_bytes()
            seed = int(hashlib.sha256(path.name.encode()).hexdigest()[:8], 16)
            for label, damaged in mutations(data, seed):
                runs += 1
                source = os.path.join(work, "input.ppt")
                pathlib.Path(source).write_bytes(damaged)
                output = os.path.join(outdir, "output.ppt")
                problem = None
                try:
                    result = subprocess.run([args.compress, "-o", output, source], capture_output=True, text=True,
                                            timeout=TIME_LIMIT, env=env)
                    # A compressed file's line goes to standard output, a failed file's to standard error.
                    reported = result.stdout.strip() if result.returncode == 0 else result.stderr.strip()
                    if result.returncode not in (0, 1) or not reported:
                        problem = "exit status %d: %s" % (result.returncode, result.stderr.strip()[-300:])
                except subprocess.TimeoutExpired:
                    problem = "no result within %d s" % TIME_LIMIT
                if problem is None and pathlib.Path(source).read_bytes() != damaged:
                    problem = "INPUT CHANGED"
                left = [n for n in os.listdir(outdir) if n != "output.ppt"] + os.listdir(tmpdir)
                if problem is None and left:
                    problem = "left behind: %s" % left
                if problem:
                    failed += 1
                    print("  FAIL %s: %s" % (label, problem), flush=True)
                for folder in (outdir, tmpdir):
                    for name in os.listdir(folder):
                        os.remove(os.path.join(folder, name))
    print("%d passed, %d failed" % (runs - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
