#!/usr/bin/env python3
"""The desktop program's windows against the command line on twenty corpus presentations and eight
presentation packages.

Twenty 97-2003 presentations of the corpus, chosen the same way every time (some of each outcome
the corpus table lists, the rest spread over the files that compress), and eight of its
presentation packages (the first of each kind other than .pptx, the rest spread over the .pptx
files) are copied into two scratch folders. trelvane-compress compresses one copy into OUT1 with its defaults (Normal level, no
flattening, the default naming). TrelvaneFC, on a private Xvfb display with an empty settings
store, compresses the other copy through its real windows: `--automated-run` lists the files in
the main window, presses Compress, sets the batch options to one folder (OUT2) and accepts them,
lets the results window run every file and writes its rows as JSON when the summary is shown.

Each file must end with the same outcome in both (failures with the same description), with the
same original and compressed sizes, and the compressed files must have the same name and the same
bytes (the engine is deterministic; a package's entries are compared, name and contents, since the
archive records when a changed entry was written). The originals must be left unchanged.
"""
import argparse
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

COUNT = 20
PACKAGES = 8
PACKAGE_KINDS = (".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm")
EXPECTED = pathlib.Path(__file__).resolve().parent.parent / "corpus" / "presentations_expected.tsv"
# How many of each outcome other than "compressed" the choice takes, at most.
OTHERS = {"encrypted": 2, "old-version": 1, "not-powerpoint": 2, "error": 1, "repaired": 1}
TIME_LIMIT = 1200


def corpus_files(corpus):
    found = {}
    for path in sorted(pathlib.Path(corpus).rglob("*")):
        if path.is_file() and path.suffix.lower() in (".ppt", ".pps") and path.name not in found:
            found[path.name] = path
    return found


def corpus_packages(corpus):
    found = {}
    for path in sorted(pathlib.Path(corpus).rglob("*")):
        if path.is_file() and path.suffix.lower() in PACKAGE_KINDS and path.name not in found:
            found[path.name] = path
    return found


def choose_packages(packages):
    chosen = []
    for kind in PACKAGE_KINDS[1:]:
        chosen += sorted(n for n in packages if n.lower().endswith(kind))[:1]
    plain = sorted(n for n in packages if n.lower().endswith(".pptx"))
    wanted = min(PACKAGES - len(chosen), len(plain))
    step = len(plain) / wanted if wanted else 1
    chosen += [plain[int(i * step)] for i in range(wanted)]
    return chosen


def same_contents(a, b):
    """Whether two outputs hold the same bytes or, for packages, the same entries with the same
    contents in the same order."""
    if sha(a) == sha(b):
        return True
    if not (zipfile.is_zipfile(a) and zipfile.is_zipfile(b)):
        return False
    with zipfile.ZipFile(a) as first, zipfile.ZipFile(b) as second:
        names = [info.filename for info in first.infolist()]
        if names != [info.filename for info in second.infolist()]:
            return False
        return all(first.read(name) == second.read(name) for name in names)


def expected_outcomes():
    table = {}
    for line in EXPECTED.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, outcome, _reason = line.split("\t", 2)
            table[name] = outcome
    return table


def choose(files):
    table = expected_outcomes()
    chosen = []
    for outcome, count in OTHERS.items():
        names = sorted(n for n in files if table.get(n) == outcome)
        chosen += names[:count]
    plain = sorted(n for n in files if n not in table)
    wanted = COUNT - len(chosen)
    if len(plain) < wanted:
        sys.exit(f"the corpus has only {len(plain)} presentations that compress")
    step = len(plain) / wanted
    chosen += [plain[int(i * step)] for i in range(wanted)]
    return chosen


def sha(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            piece = pipe.read(1)
            if not piece:
                break
            number += piece
    if not number.strip():
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number.decode().strip()


def run_cli(compress, folder, out, names):
    result = subprocess.run([compress, "--json", "--output-dir", str(out)] + [str(folder / n) for n in names],
                            capture_output=True, text=True, timeout=TIME_LIMIT)
    if result.returncode not in (0, 1):
        sys.exit(f"trelvane-compress exited with {result.returncode}: {result.stderr}")
    report = json.loads(result.stdout)
    return {pathlib.Path(f["input"]).name: f for f in report["files"]}


def run_window(program, folder, out, names, scratch):
    server, display = start_xvfb()
    try:
        config = scratch / "config"
        config.mkdir()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=str(config),
                   HOME=str(scratch), LC_ALL="C.UTF-8")
        report = scratch / "window.json"
        result = subprocess.run([program, "--automated-run", str(out), str(report)] +
                                [str(folder / n) for n in names],
                                env=env, capture_output=True, text=True, timeout=TIME_LIMIT)
        if result.returncode != 0:
            sys.exit(f"TrelvaneFC --automated-run exited with {result.returncode}: {result.stderr}")
        rows = json.loads(report.read_text(encoding="utf-8"))["files"]
        return {pathlib.Path(r["input"]).name: r for r in rows}
    finally:
        server.terminate()
        server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compress", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()

    files = corpus_files(args.corpus)
    names = choose(files)
    packages = corpus_packages(args.corpus)
    package_names = choose_packages(packages)
    if len(package_names) < PACKAGES:
        sys.exit(f"the corpus has only {len(package_names)} presentation packages to choose")
    names += package_names
    files.update({name: packages[name] for name in package_names})
    problems = []
    with tempfile.TemporaryDirectory(prefix="corpus-window-") as temp:
        scratch = pathlib.Path(temp)
        in1, in2, out1, out2 = (scratch / d for d in ("in1", "in2", "OUT1", "OUT2"))
        for folder in (in1, in2, out1, out2):
            folder.mkdir()
        originals = {}
        for name in names:
            shutil.copyfile(files[name], in1 / name)
            shutil.copyfile(files[name], in2 / name)
            originals[name] = sha(files[name])

        cli = run_cli(args.compress, in1, out1, names)
        window = run_window(args.program, in2, out2, names, scratch)

        same_bytes = 0
        print(f"{'file':58} {'command line':>14} {'window':>14} {'original':>9} {'compressed':>10}")
        for name in names:
            c, w = cli.get(name), window.get(name)
            if c is None or w is None:
                problems.append(f"{name}: missing from the {'command line' if c is None else 'window'} report")
                continue
            print(f"{name[:58]:58} {c['outcome']:>14} {w['outcome']:>14} {w['originalSize']:>9} "
                  f"{w['compressedSize']:>10}")
            if c["outcome"] != w["outcome"]:
                problems.append(f"{name}: outcome {c['outcome']} on the command line, {w['outcome']} in the window")
            if c["outcome"] == w["outcome"] and c["outcome"] not in ("compressed", "not reduced") and \
                    (c.get("description") or "") != (w.get("description") or ""):
                problems.append(f"{name}: described as {c.get('description')!r} on the command line, "
                                f"{w.get('description')!r} in the window")
            for key in ("originalSize", "compressedSize"):
                if int(c[key]) != int(w[key]):
                    problems.append(f"{name}: {key} {c[key]} on the command line, {w[key]} in the window")
            c_out, w_out = c.get("output"), w.get("output")
            if bool(c_out) != bool(w_out):
                problems.append(f"{name}: output {c_out} on the command line, {w_out} in the window")
            elif c_out:
                if pathlib.Path(c_out).name != pathlib.Path(w_out).name:
                    problems.append(f"{name}: output named {pathlib.Path(c_out).name} and {pathlib.Path(w_out).name}")
                elif not pathlib.Path(w_out).is_file() or pathlib.Path(w_out).parent != out2:
                    problems.append(f"{name}: the window's output {w_out} is not in {out2}")
                elif not same_contents(c_out, w_out):
                    problems.append(f"{name}: the compressed files differ")
                else:
                    same_bytes += 1
            for folder in (in1, in2):
                if sha(folder / name) != originals[name]:
                    problems.append(f"{name}: the original in {folder.name} changed")
        extra1 = sorted(p.name for p in out1.iterdir())
        extra2 = sorted(p.name for p in out2.iterdir())
        if extra1 != extra2:
            problems.append(f"the output folders differ: {extra1} and {extra2}")

        outcomes = {}
        for row in window.values():
            outcomes[row["outcome"]] = outcomes.get(row["outcome"], 0) + 1
        print(f"{len(names)} files; outcomes {outcomes}; {same_bytes} compressed files alike")

    for problem in problems:
        print("FAIL", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
