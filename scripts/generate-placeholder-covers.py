#!/usr/bin/env python3
"""Writes the placeholder covers shown for items without a cover: a light card in the shape of the media type's
usual case, with a faint border. Run from the repository root; the PNG files go to Resources/."""
import struct
import zlib

FILL = (0xE6, 0xE6, 0xE6, 0xFF)
BORDER = (0xB4, 0xB4, 0xB4, 0xFF)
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


def png(width, height):
    edge = bytes(BORDER) * width
    middle = bytes(BORDER) * BORDER_WIDTH + bytes(FILL) * (width - 2 * BORDER_WIDTH) + bytes(BORDER) * BORDER_WIDTH
    rows = [edge if y < BORDER_WIDTH or y >= height - BORDER_WIDTH else middle for y in range(height)]
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


for media_type, (width, height) in SIZES.items():
    with open(f"Resources/{media_type}_placeholderCover.png", "wb") as file:
        file.write(png(width, height))
