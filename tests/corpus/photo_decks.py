#!/usr/bin/env python3
"""Photo-heavy presentations, made here with LibreOffice from computed photographs, must shrink
at the Normal level by at least MIN_TOTAL_REDUCTION in total, and every page must look the same
as the original's when both are rendered at 1024 x 768 (structural similarity with the
thresholds of the corpus suite, justified there). As a check that the measure can tell pages
apart, two different photographs must fail it. Apache POI must find the same slides and
picture shapes in every output.

The photographs are plasma fractals with grain (ImageMagick), saved as JPEG at quality 92 or as
PNG: they compress like camera pictures, not like flat drawings. Decks show them full slide,
side by side, small, and cropped. Every deck is compressed twice more: on one picture thread, which
must give the same bytes, and with every JPEG decoded at full size, whose pictures must be the same
bytes or have a structural similarity of at least 0.99 to the reduced-scale decode's.

With --keep-look every deck is also compressed with the look guard on: its outputs must open in
Apache POI with the same slides and shapes, and every page must pass the stricter margin
MIN_MEAN_GUARDED / MIN_LOW_GUARDED. The guard keeps each picture's look at the size shown, so its
pages come closer to the originals' than the level's fixed quality brings them: measured, the
lowest page without the guard scored 0.977 mean / 0.962 low (below this margin), with it 0.985 /
0.974.

With --pptx-compress, LibreOffice also converts every .ppt deck to .pptx and the program that
command line names ({input} and {output} stand for the files) compresses each: every output must be
at least MIN_PPTX_REDUCTION smaller than its deck, pass the independent package checker
(ooxml_package_check.py) as a rewrite of it, open in LibreOffice (through UNO) with as many slides,
and render with as many pages, each passing the same judge as the .ppt decks' pages.

Usage: photo_decks.py --compress TRELVANE_COMPRESS [--keep-look] [--keep DIR]
                      [--pptx-compress "PROGRAM {input} {output}"]
"""
import argparse
import base64
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import ooxml_package_check
from judges import (LibreOffice, build_poi_check, command_line, compare_renderings, compare_with_other_runs,
                    lowest_scores, pages, poi_view, render, similarity, similarity_figures)

MIN_TOTAL_REDUCTION = 0.70
MIN_PPTX_REDUCTION = 0.70  # each .pptx deck
MIN_MEAN = 0.90
MIN_LOW = 0.30
MIN_MEAN_GUARDED = 0.98
MIN_LOW_GUARDED = 0.97
DISPLAY = (1024, 768)
CONVERT = "/usr/bin/convert"


def photo(work, name, width, height, seed, kind="jpg"):
    ppm = os.path.join(work, name + ".ppm")
    subprocess.run([CONVERT, "-size", "%dx%d" % (width, height), "-seed", str(seed), "plasma:fractal",
                    "-blur", "0x1.5", "-attenuate", "0.25", "+noise", "Gaussian", ppm], check=True)
    out = os.path.join(work, "%s.%s" % (name, kind))
    if kind == "jpg":
        subprocess.run(["cjpeg", "-quality", "92", "-outfile", out, ppm], check=True)
    else:
        subprocess.run([CONVERT, ppm, out], check=True)
    os.remove(ppm)
    return out


def frame(path, x, y, width, height, style=None):
    data = base64.b64encode(pathlib.Path(path).read_bytes()).decode()
    style_attr = ' draw:style-name="%s"' % style if style else ""
    return ('<draw:frame%s svg:x="%scm" svg:y="%scm" svg:width="%scm" svg:height="%scm"><draw:image>'
            '<office:binary-data>%s</office:binary-data></draw:image></draw:frame>'
            % (style_attr, x, y, width, height, data))


def write_deck(path, slides):
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
          'xmlns:xlink="http://www.w3.org/1999/xlink"')
    body = "".join('<draw:page draw:name="p%d" draw:master-page-name="Default">%s</draw:page>'
                   % (i + 1, "".join(shapes)) for i, shapes in enumerate(slides))
    pathlib.Path(path).write_text(
        '<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
        'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:styles/>'
        '<office:automatic-styles><style:page-layout style:name="L"><style:page-layout-properties '
        'fo:page-width="25.4cm" fo:page-height="19.05cm"/></style:page-layout>'
        '<style:style style:name="Centre" style:family="graphic"><style:graphic-properties '
        'fo:clip="rect(3cm, 5cm, 3cm, 5cm)"/></style:style></office:automatic-styles>'
        '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="L"/>'
        '</office:master-styles><office:body><office:presentation>%s</office:presentation></office:body>'
        '</office:document>' % (ns, body), encoding="utf-8")


def convert_to_ppt(work, sources, outdir, timeout):
    """The flat decks at sources written as .ppt files into outdir by LibreOffice (one run, with a
    profile of its own in work)."""
    _convert(work, sources, outdir, timeout, "ppt")


def convert_to_pptx(work, sources, outdir, timeout):
    """The decks at sources (flat or .ppt) written as .pptx files into outdir by LibreOffice (one
    run, with a profile of its own in work)."""
    _convert(work, sources, outdir, timeout, "pptx")


def _convert(work, sources, outdir, timeout, kind):
    profile = pathlib.Path(work, "lo-profile").as_uri()
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", kind,
                    "--outdir", outdir, *sources], check=True, capture_output=True, timeout=timeout)


def make_decks(work):
    p = lambda name, w, h, seed, kind="jpg": photo(work, name, w, h, seed, kind)
    decks = {
        "full-slide": [[frame(p("a%d" % i, 3000, 2250, 10 + i), 0, 0, 25.4, 19.05)] for i in range(4)],
        "side-by-side": [[frame(p("b%d" % i, 2400, 1800, 20 + i), 0.7, 5, 11.7, 8.8),
                          frame(p("c%d" % i, 2400, 1800, 30 + i), 13, 5, 11.7, 8.8)] for i in range(2)],
        "small-and-cropped": [[frame(p("d0", 3000, 2000, 40), 2, 2, 6, 4)],
                              [frame(p("d1", 3000, 2000, 41), 1, 1, 23.4, 15.6, style="Centre")]],
        "png-photos": [[frame(p("e%d" % i, 1600, 1200, 50 + i, "png"), 0, 0, 25.4, 19.05)] for i in range(2)],
    }
    paths = []
    for name, slides in decks.items():
        source = os.path.join(work, name + ".fodp")
        write_deck(source, slides)
        paths.append(source)
    convert_to_ppt(work, paths, os.path.join(work, "decks"), timeout=1200)
    return sorted(pathlib.Path(work, "decks").glob("*.ppt"))


def judge_pages(work, deck, folders):
    """The pages of deck rendered from the PDFs in folders (the PDF before, the PDF after, the pages
    before, the pages after; all in work) at the display size and compared, each page's similarity
    printed: (failures, the pages before, or None when the pages could not be compared)."""
    pdf_in, pdf_out, img_in, img_out = (os.path.join(work, folder) for folder in folders)
    a, b, scores = compare_renderings(os.path.join(pdf_in, deck.stem + ".pdf"),
                                      os.path.join(pdf_out, deck.stem + ".pdf"), os.path.join(img_in, deck.stem + "-"),
                                      os.path.join(img_out, deck.stem + "-"), *DISPLAY)
    if not a or not scores:
        return ["%s: pages %s vs %s" % (deck.name, a and len(a), b and len(b))], None
    print("  %s: structural similarity per page %s" % (deck.name, " ".join("%.3f/%.3f" % v for v in scores)))
    mean, low = lowest_scores(scores)
    if mean < MIN_MEAN or low < MIN_LOW:
        return ["%s: a page differs (%s)" % (deck.name, scores)], a
    return [], a


def judge_pptx_decks(template, work, decks):
    """The .pptx versions of the .ppt decks, compressed by the command line template and judged
    (see the module's text). Returns (failures, checks made)."""
    failures = []
    source_dir, out_dir = os.path.join(work, "decks-pptx"), os.path.join(work, "out-pptx")
    os.makedirs(out_dir)
    convert_to_pptx(work, [str(deck) for deck in decks], source_dir, timeout=1200)
    sources = sorted(pathlib.Path(source_dir).glob("*.pptx"))
    if len(sources) != len(decks):
        failures.append("LibreOffice made %d .pptx decks of %d .ppt decks" % (len(sources), len(decks)))
    outputs = []
    for source in sources:
        output = os.path.join(out_dir, source.name)
        run = subprocess.run(command_line(template, source, output), capture_output=True, text=True, timeout=600)
        if run.returncode != 0 or not os.path.exists(output):
            failures.append("%s: exit status %d: %s %s" % (source.name, run.returncode, run.stdout.strip(),
                                                         run.stderr.strip()))
            continue
        before, after = source.stat().st_size, os.path.getsize(output)
        reduction = 1 - after / max(1, before)
        print("  %s: %d -> %d bytes, %.1f%% smaller" % (source.name, before, after, 100 * reduction), flush=True)
        if reduction < MIN_PPTX_REDUCTION:
            failures.append("%s: %.1f%% smaller, below %.0f%%"
                            % (source.name, 100 * reduction, 100 * MIN_PPTX_REDUCTION))
        report = ooxml_package_check.check(output, original=str(source))
        if not report.ok():
            failures.append("%s: the package checker: %s"
                            % (source.name, "; ".join(p.text() for p in report.problems[:5])))
        outputs.append((source, output))
    with LibreOffice() as office:
        for source, output in outputs:
            before, after = office.slide_count(source), office.slide_count(output)
            if before is None or before != after:
                failures.append("%s: LibreOffice finds %s slides in the input and %s in the output"
                                % (source.name, before, after))
    render([str(s) for s, _ in outputs], os.path.join(work, "pdf-pptx-in"), work)
    render([o for _, o in outputs], os.path.join(work, "pdf-pptx-out"), work)
    for source, _ in outputs:
        failures.extend(judge_pages(work, source, ("pdf-pptx-in", "pdf-pptx-out", "img-pptx-in", "img-pptx-out"))[0])
    # the deck count; per deck its reduction, the package checker, the slides and the pages
    return failures, 1 + 4 * len(decks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", required=True)
    parser.add_argument("--keep", help="also copy the decks and their outputs here")
    parser.add_argument("--keep-look", action="store_true", help="also compress with the look guard")
    parser.add_argument("--pptx-compress", help="also judge .pptx decks, compressed by this command line "
                                                "({input} and {output} stand for the files)")
    args = parser.parse_args()
    pptx_checks = 0
    failures = []
    with tempfile.TemporaryDirectory(prefix="trelvane-photos-") as work:
        decks = make_decks(work)
        outdir = os.path.join(work, "out")
        os.makedirs(outdir)
        total_in = total_out = 0
        outputs = []
        picture_scores = []
        for deck in decks:
            print(deck.name, flush=True)
            output = os.path.join(outdir, deck.name)
            run = subprocess.run([args.compress, "-o", output, str(deck)], capture_output=True, text=True, timeout=600)
            print("  " + run.stdout.strip(), flush=True)
            if run.returncode != 0 or not os.path.exists(output):
                failures.append("%s: %s %s" % (deck.name, run.stdout.strip(), run.stderr.strip()))
                continue
            total_in += deck.stat().st_size
            total_out += os.path.getsize(output)
            outputs.append((deck, output))
            problems, scores = compare_with_other_runs(args.compress, deck, output, work)
            failures.extend(problems)
            picture_scores.extend(scores)
        if len(decks) != 4:
            failures.append("LibreOffice made %d decks instead of 4" % len(decks))
        print(similarity_figures(picture_scores), flush=True)
        guarded = []
        if args.keep_look:
            guarded_dir = os.path.join(work, "guarded")
            os.makedirs(guarded_dir)
            guarded_out = 0
            for deck, _ in outputs:
                output = os.path.join(guarded_dir, deck.name)
                run = subprocess.run([args.compress, "--keep-look", "--json", "-o", output, str(deck)],
                                     capture_output=True, text=True, timeout=600)
                if run.returncode != 0 or not os.path.exists(output):
                    failures.append("%s --keep-look: %s %s" % (deck.name, run.stdout.strip(), run.stderr.strip()))
                    continue
                summary = json.loads(run.stdout)["summary"]["lookGuard"]
                print("  %s with the look guard: %d bytes, %d pictures raised, %d kept"
                      % (deck.name, os.path.getsize(output), summary["raised"], summary["kept"]), flush=True)
                guarded_out += os.path.getsize(output)
                guarded.append((deck, output))
        reduction = 1 - total_out / max(1, total_in)
        print("total: %d -> %d bytes, %.1f%% smaller" % (total_in, total_out, 100 * reduction))
        if reduction < MIN_TOTAL_REDUCTION:
            failures.append("total reduction %.1f%% is below %.0f%%" % (100 * reduction, 100 * MIN_TOTAL_REDUCTION))

        if args.keep_look:
            print("total with the look guard: %d -> %d bytes" % (total_in, guarded_out))

        classpath = build_poi_check(work)
        view = poi_view(classpath, [str(p) for pair in outputs + guarded for p in pair])
        for deck, output in outputs + guarded:
            if view.get(str(deck)) is None or view.get(output) is None or view[str(deck)][:2] != view[output][:2]:
                failures.append("%s: POI sees %s in the input and %s in the output"
                                % (deck.name, view.get(str(deck)), view.get(output)))

        render([str(d) for d, _ in outputs], os.path.join(work, "pdf-in"), work)
        render([o for _, o in outputs], os.path.join(work, "pdf-out"), work)
        if guarded:
            render([o for _, o in guarded], os.path.join(work, "pdf-guarded"), work)
        guarded_names = {deck.name for deck, _ in guarded}
        for deck, _ in outputs:
            found, a = judge_pages(work, deck, ("pdf-in", "pdf-out", "img-in", "img-out"))
            failures.extend(found)
            if a is None:
                continue
            if deck.name in guarded_names:
                g = pages(os.path.join(work, "pdf-guarded", deck.stem + ".pdf"),
                          os.path.join(work, "img-guarded", deck.stem + "-"), *DISPLAY)
                if not g or len(a) != len(g):
                    failures.append("%s --keep-look: pages %s vs %s" % (deck.name, len(a), g and len(g)))
                    continue
                guarded_scores = [similarity(x, y) for x, y in zip(a, g)]
                print("  %s with the look guard: structural similarity per page %s"
                      % (deck.name, " ".join("%.3f/%.3f" % v for v in guarded_scores)))
                guarded_mean, guarded_low = lowest_scores(guarded_scores)
                if guarded_mean < MIN_MEAN_GUARDED or guarded_low < MIN_LOW_GUARDED:
                    failures.append("%s --keep-look: a page differs beyond the stricter margin (%s)"
                                    % (deck.name, guarded_scores))
            if len(a) > 1:
                mean, low = similarity(a[0], a[1])
                if mean >= MIN_MEAN and low >= MIN_LOW:
                    failures.append("%s: two different pages pass as the same (%.3f/%.3f)" % (deck.name, mean, low))
        if args.pptx_compress:
            print("the decks as .pptx", flush=True)
            found, pptx_checks = judge_pptx_decks(args.pptx_compress, work, decks)
            failures.extend(found)
        else:
            print("no .pptx decks: --pptx-compress names no program", flush=True)
        if args.keep:
            kept = [os.path.join(work, name) for name in ("decks-pptx", "out-pptx")
                    if os.path.isdir(os.path.join(work, name))]
            subprocess.run(["cp", "-r", os.path.join(work, "decks"), outdir, os.path.join(work, "img-in"),
                            os.path.join(work, "img-out"), *kept, args.keep])
    for failure in failures:
        print("FAIL " + failure)
    # the total reduction, the deck count; POI, pages, discrimination, one thread and full-size pictures per deck;
    # with the guard, its run, POI and pages per deck; the .pptx decks' checks
    checks = 2 + 5 * len(decks) + (3 * len(decks) if args.keep_look else 0) + pptx_checks
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
