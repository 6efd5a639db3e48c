#!/usr/bin/env python3
"""Writes the decks of the peak-memory benchmark (bench/memory.sh), each from computed photographs
(tests/corpus/photo_decks.py) made into a presentation by LibreOffice:

- photos.ppt: ten JPEG photographs of camera sizes, the largest 5640 x 3172 (about 23 MB), each
  shown full slide, so that every one is reduced;
- png.ppt: two PNG photographs (8 bits a sample), 5640 x 3172 and 4000 x 3000, shown full slide;
- cropped.ppt: four JPEG photographs, the largest 5640 x 3172, shown with a crop.

Usage: make_memory_decks.py FOLDER   (writes FOLDER/photos.ppt, FOLDER/png.ppt, FOLDER/cropped.ppt)
"""
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "corpus"))
from photo_decks import convert_to_ppt, frame, photo, write_deck  # noqa: E402

CONVERT = "/usr/bin/convert"

SIZES = [(5640, 3172), (5184, 3456), (4608, 3456), (4032, 3024), (4000, 3000), (3264, 2448),
         (3000, 2250), (2592, 1944), (2048, 1536), (1600, 1200)]


def png_photo(folder, name, width, height, seed):
    """A photograph as an 8-bit RGB PNG (ImageMagick's plasma alone would write 16 bits a sample)."""
    jpeg = photo(folder, name, width, height, seed)
    out = os.path.join(folder, name + ".png")
    subprocess.run([CONVERT, jpeg, "-depth", "8", "PNG24:" + out], check=True)
    os.remove(jpeg)
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    full = lambda path: frame(path, 0, 0, 25.4, 19.05)
    decks = {
        "photos": [[full(photo(folder, "j%d" % i, w, h, 200 + i))] for i, (w, h) in enumerate(SIZES)],
        "png": [[full(png_photo(folder, "p%d" % i, w, h, 300 + i))] for i, (w, h) in enumerate([SIZES[0], SIZES[4]])],
        "cropped": [[frame(photo(folder, "c%d" % i, w, h, 400 + i), 1, 1, 23.4, 15.6, style="Centre")]
                    for i, (w, h) in enumerate(SIZES[:4])],
    }
    sources = []
    for name, slides in decks.items():
        source = os.path.join(folder, name + ".fodp")
        write_deck(source, slides)
        sources.append(source)
    convert_to_ppt(folder, sources, folder, timeout=1800)
    for name in decks:
        print("wrote %s (%d bytes)" % (os.path.join(folder, name + ".ppt"),
                                       os.path.getsize(os.path.join(folder, name + ".ppt"))))


if __name__ == "__main__":
    main()
