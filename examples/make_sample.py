#!/usr/bin/env python3
"""Makes examples/sample.ppt: a small presentation with photo-like JPEG pictures and a PNG
diagram, written by LibreOffice from a flat ODP document. Every picture is computed here.

Needs: python3, cjpeg (libjpeg-turbo-progs) and soffice (libreoffice-impress).
Usage: examples/make_sample.py [OUTPUT.ppt] [--tiny]
  --tiny makes a one-slide deck with a 32 x 24 picture (a fuzzing seed).
"""
import base64
import math
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def photo_pixels(width, height, seed):
    """Smooth colour fields with ripples and grain: compresses like a photograph, not like a chart."""
    rnd = random.Random(seed)
    fx, fy, phase = rnd.uniform(2, 6), rnd.uniform(2, 6), rnd.uniform(0, math.pi)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            u, v = x / width, y / height
            r = 128 + 90 * math.sin(fx * u * math.pi + phase) * math.cos(v * 2.1)
            g = 110 + 80 * math.cos(fy * v * math.pi - phase) * math.sin(u * 2.7 + 0.3)
            b = 140 + 70 * math.sin((u + v) * 5.3 + phase * 2)
            grain = rnd.randint(-9, 9)
            row += bytes(max(0, min(255, int(c) + grain)) for c in (r, g, b))
        rows.append(bytes(row))
    return rows


def write_jpeg(path, width, height, seed, work):
    ppm = os.path.join(work, "picture.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in photo_pixels(width, height, seed):
            f.write(row)
    subprocess.run(["cjpeg", "-quality", "85", "-outfile", path, ppm], check=True)


def write_png(path, width, height):
    """A flat-coloured diagram: bars on a white ground."""
    colours = [(220, 60, 50), (60, 140, 220), (90, 180, 90), (240, 180, 40)]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            bar = x * len(colours) // width
            top = height - (bar + 1) * height // (len(colours) + 1)
            inside = y >= top and (x % (width // len(colours))) > 12
            raw += bytes(colours[bar] if inside else (255, 255, 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    pathlib.Path(path).write_bytes(png)


def image_frame(path, x, y, width, height, style=None):
    data = base64.b64encode(pathlib.Path(path).read_bytes()).decode()
    style_attr = ' draw:style-name="%s"' % style if style else ""
    return ('<draw:frame%s svg:x="%s" svg:y="%s" svg:width="%s" svg:height="%s"><draw:image>'
            '<office:binary-data>%s</office:binary-data></draw:image></draw:frame>'
            % (style_attr, x, y, width, height, data))


def text_frame(text, x, y, width, height):
    return ('<draw:frame svg:x="%s" svg:y="%s" svg:width="%s" svg:height="%s"><draw:text-box>'
            '<text:p>%s</text:p></draw:text-box></draw:frame>' % (x, y, width, height, text))


def flat_odp(slides):
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
          'xmlns:xlink="http://www.w3.org/1999/xlink"')
    pages = "".join('<draw:page draw:name="page%d" draw:master-page-name="Default">%s</draw:page>'
                    % (i + 1, "".join(shapes)) for i, shapes in enumerate(slides))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation">'
            '<office:styles/>'
            '<office:automatic-styles>'
            '<style:page-layout style:name="Layout"><style:page-layout-properties fo:page-width="25.4cm" '
            'fo:page-height="19.05cm" style:print-orientation="landscape"/></style:page-layout>'
            '<style:style style:name="Cropped" style:family="graphic"><style:graphic-properties '
            'fo:clip="rect(1cm, 2cm, 1cm, 2cm)"/></style:style>'
            '</office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="Layout"/>'
            '</office:master-styles>'
            '<office:body><office:presentation>%s</office:presentation></office:body></office:document>'
            % (ns, pages))


def main():
    arguments = [a for a in sys.argv[1:] if a != "--tiny"]
    tiny = "--tiny" in sys.argv[1:]
    output = pathlib.Path(arguments[0] if arguments else pathlib.Path(__file__).with_name("sample.ppt"))
    with tempfile.TemporaryDirectory(prefix="trelvane-sample-") as work:
        photo1, photo2, chart = (os.path.join(work, n) for n in ("photo1.jpg", "photo2.jpg", "chart.png"))
        if tiny:
            write_jpeg(photo1, 32, 24, 1, work)
            slides = [[image_frame(photo1, "2cm", "3cm", "8cm", "6cm")]]
        else:
            write_jpeg(photo1, 1200, 900, 1, work)
            write_jpeg(photo2, 1000, 750, 2, work)
            write_png(chart, 800, 500)
            slides = [
                [text_frame("Sample presentation", "2cm", "0.8cm", "21cm", "2cm"),
                 image_frame(photo1, "2cm", "3cm", "21.4cm", "16cm")],
                [text_frame("A small picture", "2cm", "0.8cm", "21cm", "2cm"),
                 image_frame(photo2, "8cm", "6cm", "8cm", "6cm")],
                [text_frame("A cropped chart", "2cm", "0.8cm", "21cm", "2cm"),
                 image_frame(chart, "3cm", "4cm", "18cm", "11cm", style="Cropped")],
            ]
        source = os.path.join(work, "sample.fodp")
        pathlib.Path(source).write_text(flat_odp(slides), encoding="utf-8")
        profile = pathlib.Path(work, "profile").as_uri()
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "ppt",
                        "--outdir", work, source], check=True, capture_output=True, timeout=300)
        shutil.copyfile(os.path.join(work, "sample.ppt"), output)
    print("wrote %s (%d bytes)" % (output, output.stat().st_size))


if __name__ == "__main__":
    main()
