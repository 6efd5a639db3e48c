#!/usr/bin/env python3
"""Writes a photo deck for the benchmarks: COUNT computed photographs of 3000 x 2250 pixels, each
shown full slide (so the pass reduces each to 1024 x 768), and keeps the JPEG files beside it.

Usage: make_photo_deck.py FOLDER COUNT    (writes FOLDER/photos.ppt and FOLDER/photo*.jpg)
"""
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "corpus"))
from photo_decks import convert_to_ppt, frame, photo, write_deck  # noqa: E402


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    pictures = [photo(folder, "photo%d" % i, 3000, 2250, 100 + i) for i in range(count)]
    source = os.path.join(folder, "photos.fodp")
    write_deck(source, [[frame(p, 0, 0, 25.4, 19.05)] for p in pictures])
    convert_to_ppt(folder, [source], folder, timeout=1200)
    print("wrote %s with %d pictures" % (os.path.join(folder, "photos.ppt"), count))


if __name__ == "__main__":
    main()
