#!/usr/bin/env python3
"""Writes the placeholder covers shown for items without a cover: a dark card in the shape of the media type's
usual case, with a faint lighter border, for the item's title to be written over in white. Run from the repository
root; the PNG files go to Resources/."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from interface_images.raster import write_png  # noqa: E402

FILL = (0x40, 0x40, 0x40, 0xFF)
BORDER = (0x66, 0x66, 0x66, 0xFF)
BORDER_WIDTH = 3

# Width and height in pixels, after the shape of each type's usual case or package.
SIZES = {
    "Generic": (400, 600),
    "Book": (400, 600),
    "Movie": (380, 540),
    "Music": (500, 500),
    "Software": (380, 540),
    "VideoGame": (380, 540),
    "Toy": (500, 500),
    "Gadget": (500, 500),
    "Tool": (500, 500),
    "Apparel": (500, 500),
    "iTunesAlbum": (500, 500),
    "iTunesAudiobook": (500, 500),
    "iTunesMovie": (400, 600),
    "iTunesBook": (400, 600),
    "iTunesShow": (500, 500),
}


def png_rows(width, height):
    edge = bytes(BORDER) * width
    middle = bytes(BORDER) * BORDER_WIDTH + bytes(FILL) * (width - 2 * BORDER_WIDTH) + bytes(BORDER) * BORDER_WIDTH
    return b"".join(edge if y < BORDER_WIDTH or y >= height - BORDER_WIDTH else middle for y in range(height))


for media_type, (width, height) in SIZES.items():
    write_png(f"Resources/{media_type}_placeholderCover.png", width, height, png_rows(width, height))
