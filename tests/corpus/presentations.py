#!/usr/bin/env python3
"""Corpus suite for the compression job, judged by independent readers.

Every file of the corpus goes through trelvane-compress. Each must end in the outcome the table
beside this script expects (compressed unless listed), within a time limit, with its input
unchanged and no temporary or partial file left behind. Every presentation written is opened by
olefile and by Apache POI, which must find the same number of slides and pictures as in the
input, and LibreOffice must render it with the same pages and the same pixels as the input
(pictures are passed through unchanged by this job, so the pages must match up to antialiasing
noise: mean absolute difference per channel at most MAX_MEAN_DIFFERENCE).
"""
import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import olefile

TIME_LIMIT = 60
MAX_MEAN_DIFFERENCE = 0.5  # of 255, per channel, over a whole page
RENDER_DPI = "40"

POI_CHECK = r"""
import java.io.FileInputStream;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.apache.poi.hslf.usermodel.*;

// Prints, per file: slides, picture shapes on slides and masters, and a digest of the sorted
// digests of the pictures those shapes show.
public class PoiCheck {
    static void collect(List<HSLFShape> shapes, List<String> pictures) throws Exception {
        for (HSLFShape shape : shapes) {
            if (shape instanceof HSLFGroupShape) {
                collect(((HSLFGroupShape) shape).getShapes(), pictures);
            } else if (shape instanceof HSLFPictureShape) {
                HSLFPictureData data = ((HSLFPictureShape) shape).getPictureData();
                pictures.add(data == null ? "none" : hex(MessageDigest.getInstance("MD5").digest(data.getData())));
            }
        }
    }
    static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) text.append(String.format("%02x", b));
        return text.toString();
    }
    public static void main(String[] args) throws Exception {
        for (String path : args) {
            try (FileInputStream in = new FileInputStream(path); HSLFSlideShow show = new HSLFSlideShow(in)) {
                List<String> pictures = new ArrayList<>();
                for (HSLFSlide slide : show.getSlides()) collect(slide.getShapes(), pictures);
                for (HSLFSlideMaster master : show.getSlideMasters()) collect(master.getShapes(), pictures);
                Collections.sort(pictures);
                String digest = hex(MessageDigest.getInstance("MD5").digest(String.join(",", pictures).getBytes("UTF-8")));
                System.out.println(path + "\t" + show.getSlides().size() + "\t" + pictures.size() + "\t" + digest);
            } catch (Throwable error) {
                System.out.println(path + "\tERROR\t" + error.toString().replace('\n', ' '));
            }
        }
    }
}
"""


def load_expectations(path):
    table = {}
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            name, outcome, _reason = line.split("\t", 2)
            table[name] = outcome
    return table


def classify(line):
    text = line.split(": ", 1)[1] if ": " in line else line
    if text.startswith("compressed") or text.startswith("not reduced"):
        return "compressed"
    if "cannot compress encrypted presentations" in text:
        return "encrypted"
    if "created in an old version of PowerPoint" in text:
        return "old-version"
    if "This is not a PowerPoint file" in text:
        return "not-powerpoint"
    if "sharing violation" in text or "open in another application" in text:
        return "locked"
    if text.startswith("failed: "):
        return "error"
    return "unknown: " + text


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def olefile_counts(path):
    """olefile must open the file and find the document stream; the number of picture records
    in the Pictures stream may only shrink (identical pictures are stored once, and pictures no
    shape of the current document reaches are dropped)."""
    with olefile.OleFileIO(path) as ole:
        # An old presentation carrying a 97 copy is compressed from that copy.
        prefix = "PP97_DUALSTORAGE/" if ole.exists("PP97_DUALSTORAGE/PowerPoint Document") else ""
        if not ole.exists(prefix + "PowerPoint Document"):
            return None
        pictures = 0
        if ole.exists(prefix + "Pictures"):
            data = ole.openstream(prefix + "Pictures").read()
            position = 0
            while position + 8 <= len(data):
                length = int.from_bytes(data[position + 4:position + 8], "little")
                pictures += 1
                position += 8 + length
        return pictures


def build_poi_check(work):
    jars = [j for j in ("/usr/share/java/poi.jar", "/usr/share/java/poi-scratchpad.jar") if os.path.exists(j)]
    deps = [str(p) for p in pathlib.Path("/usr/share/java").glob("*.jar")
            if p.name.startswith(("commons-", "log4j", "SparseBitSet", "commons-io"))]
    classpath = ":".join(jars + deps)
    source = pathlib.Path(work, "PoiCheck.java")
    source.write_text(POI_CHECK)
    subprocess.run(["javac", "-cp", classpath, "-d", work, str(source)], check=True, capture_output=True)
    return classpath + ":" + work


def poi_counts(classpath, paths):
    result = subprocess.run(["java", "-cp", classpath, "PoiCheck", *paths], capture_output=True, text=True,
                            timeout=600)
    counts = {}
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        counts[fields[0]] = None if fields[1] == "ERROR" else tuple(fields[1:])
    return counts


def render(paths, outdir, work):
    """PDF pages of every file through LibreOffice, one process for the whole list."""
    os.makedirs(outdir, exist_ok=True)
    profile = pathlib.Path(work, "lo-profile").as_uri()
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                    "--outdir", outdir, *paths], capture_output=True, timeout=1800)


def pages(pdf, prefix):
    if not os.path.exists(pdf):
        return None
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    subprocess.run(["pdftoppm", "-r", RENDER_DPI, pdf, prefix], check=True, capture_output=True, timeout=300)
    return sorted(pathlib.Path(prefix).parent.glob(pathlib.Path(prefix).name + "*.ppm"))


def read_ppm(path):
    data = pathlib.Path(path).read_bytes()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4][-width * height * 3:]


def mean_difference(a, b):
    wa, ha, pa = read_ppm(a)
    wb, hb, pb = read_ppm(b)
    if (wa, ha) != (wb, hb):
        return 255.0
    return sum(abs(x - y) for x, y in zip(pa, pb)) / max(1, len(pa))


def leftovers(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if p.name.startswith((".", "mwl", "mws")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--expected", default=os.path.join(os.path.dirname(__file__), "presentations_expected.tsv"))
    parser.add_argument("--no-render", action="store_true", help="skip the LibreOffice comparison")
    args = parser.parse_args()
    expectations = load_expectations(args.expected)
    files = sorted(p for p in pathlib.Path(args.corpus).rglob("*") if p.is_file() and p.suffix.lower() in (".ppt", ".pps"))
    failures = {}
    compressed = {}
    skip_render = set()
    with tempfile.TemporaryDirectory(prefix="trelvane-corpus-") as work:
        outdir = os.path.join(work, "out")
        tmpdir = os.path.join(work, "tmp")
        os.makedirs(outdir)
        os.makedirs(tmpdir)
        env = dict(os.environ, TMPDIR=tmpdir)
        for path in files:
            print(path.name, flush=True)
            before = sha256(path)
            output = os.path.join(outdir, path.name)
            try:
                run = subprocess.run([args.compress, "-o", output, str(path)], capture_output=True, text=True,
                                     timeout=TIME_LIMIT, env=env)
                line = run.stdout.strip().splitlines()[-1] if run.stdout.strip() else run.stderr.strip()
                outcome = classify(line)
                if run.returncode < 0 or run.returncode > 1:
                    failures.setdefault(path.name, []).append("exit status %d: %s" % (run.returncode, run.stderr[-300:]))
            except subprocess.TimeoutExpired:
                outcome, line = "timeout", ""
            expected = expectations.get(path.name, "compressed")
            repaired = expected == "repaired"
            if repaired:
                expected = "compressed"
            if outcome != expected:
                failures.setdefault(path.name, []).append("outcome %s, expected %s (%s)" % (outcome, expected, line))
            if sha256(path) != before:
                failures.setdefault(path.name, []).append("INPUT CHANGED")
            if outcome != "compressed" and os.path.exists(output):
                failures.setdefault(path.name, []).append("an output was left although the job did not compress")
            if outcome == "compressed":
                compressed[path.name] = (str(path), output)
            if outcome == "compressed" and repaired:
                skip_render.add(path.name)
            left = leftovers(outdir) + leftovers(tmpdir)
            if left:
                failures.setdefault(path.name, []).append("left behind: %s" % left)
                for name in left:
                    os.remove(os.path.join(outdir if os.path.exists(os.path.join(outdir, name)) else tmpdir, name))

        print("checking %d outputs with olefile and Apache POI" % len(compressed), flush=True)
        classpath = build_poi_check(work)
        poi = poi_counts(classpath, [p for pair in compressed.values() for p in pair])
        for name, (source, output) in compressed.items():
            try:
                before, after = olefile_counts(source), olefile_counts(output)
                if after is None or (before is not None and after > before):
                    failures.setdefault(name, []).append("olefile: %s picture records in the input, %s in the output"
                                                         % (before, after))
            except Exception as error:
                failures.setdefault(name, []).append("olefile cannot read the output: %r" % error)
            # Slides, picture shapes and the pictures they show must all be the same.
            if poi.get(source) is not None and poi.get(output) != poi.get(source):
                failures.setdefault(name, []).append("POI (slides, picture shapes, pictures digest): %s for the "
                                                     "input, %s for the output" % (poi.get(source), poi.get(output)))

        if not args.no_render:
            print("rendering %d inputs and outputs with LibreOffice" % len(compressed), flush=True)
            render([s for s, _ in compressed.values()], os.path.join(work, "pdf-in"), work)
            render([o for _, o in compressed.values()], os.path.join(work, "pdf-out"), work)
            for name, (source, output) in sorted(compressed.items()):
                stem = pathlib.Path(name).stem
                a = pages(os.path.join(work, "pdf-in", stem + ".pdf"), os.path.join(work, "png-in", stem + "-"))
                b = pages(os.path.join(work, "pdf-out", stem + ".pdf"), os.path.join(work, "png-out", stem + "-"))
                if a is None or name in skip_render:
                    continue  # LibreOffice cannot render the input itself: nothing to compare with
                if b is None or len(a) != len(b):
                    failures.setdefault(name, []).append("LibreOffice: %s pages for the input, %s for the output"
                                                         % (len(a), None if b is None else len(b)))
                    continue
                worst = max((mean_difference(x, y) for x, y in zip(a, b)), default=0.0)
                if worst > MAX_MEAN_DIFFERENCE:
                    failures.setdefault(name, []).append("LibreOffice: pages differ (mean difference %.2f)" % worst)

    for name in sorted(failures):
        print("FAIL %s" % name)
        for problem in failures[name]:
            print("  %s" % problem)
    print("%d passed, %d failed" % (len(files) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
