#!/usr/bin/env python3
"""Writes a deck for the peak-memory benchmark: one computed photograph of WIDTH x HEIGHT pixels
(100 megapixels by default) saved as a baseline JPEG at quality 92 and shown full slide.

The picture is made a band of rows at a time and piped into cjpeg, so that making it does not
need the whole picture in memory either.

Usage: make_large_jpeg_deck.py FOLDER [WIDTH HEIGHT]   (writes FOLDER/large.ppt and FOLDER/large.jpg)
"""
import os
import pathlib
import subprocess
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "corpus"))
from photo_decks import convert_to_ppt, frame, write_deck  # noqa: E402


def write_photo(path, width, height):
    encoder = subprocess.Popen(["cjpeg", "-quality", "92", "-outfile", path], stdin=subprocess.PIPE)
    encoder.stdin.write(b"P6\n%d %d\n255\n" % (width, height))
    rng = np.random.default_rng(1)
    x = np.arange(width, dtype=np.float64)
    for top in range(0, height, 256):
        y = np.arange(top, min(height, top + 256), dtype=np.float64)[:, None]
        red = 40 + 150 * x / width + 20 * np.sin(y / 37.0) + 25 * np.sin((x + 2 * y) / 211.0)
        green = 60 + 120 * y / height + 20 * np.sin(x / 53.0) + 25 * np.cos((2 * x - y) / 173.0)
        blue = 128 + 60 * np.sin((x + y) / 91.0) + 0 * y
        band = np.stack([red, green, blue], axis=-1)
        band += rng.normal(0, 4, band.shape)
        encoder.stdin.write(np.clip(band, 0, 255).astype(np.uint8).tobytes())
    encoder.stdin.close()
    if encoder.wait() != 0:
        raise SystemExit("cjpeg failed")


def main():
    folder = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (12000, 8400)
    os.makedirs(folder, exist_ok=True)
    picture = os.path.join(folder, "large.jpg")
    write_photo(picture, width, height)
    source = os.path.join(folder, "large.fodp")
    write_deck(source, [[frame(picture, 0, 0, 25.4, 19.05)]])
    convert_to_ppt(folder, [source], folder, timeout=1200)
    print("wrote %s with one %d x %d JPEG" % (os.path.join(folder, "large.ppt"), width, height))


if __name__ == "__main__":
    main()
