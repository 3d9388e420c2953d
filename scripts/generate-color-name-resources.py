#!/usr/bin/env python3
"""Writes the two colour-naming resources: CommonColorNames.plist and CommonColorCubeUnsignedCharIndices.data.

How the table is made: the RGB cube is cut into 16 x 16 x 20 cells (red, green, blue). Each cell's centre,
((red + 0.5) / 16, (green + 0.5) / 16, (blue + 0.5) / 20) read as sRGB, is converted to CIELAB (D65) and compared
by CIEDE2000 with the prototype colours of every name below. A name may have several prototypes (gray at several
lightnesses, green from dark to light) so that its region follows how the word is used rather than one point.
- Level 0 (common names) names every cell: the name of the nearest prototype.
- Levels 1 and 2 (less common, rare) name a cell only when their nearest prototype lies within the level's
  distance limit; other cells get 255, "no name at this level".
The plist lists the names of all levels (common first); a name's position is the byte stored in the cube, which is
laid out [level][red][green][blue] with blue fastest. Run with the Resources folder as the only argument; the
output is deterministic.
"""

import math
import plistlib
import sys
from pathlib import Path

RED_CELLS, GREEN_CELLS, BLUE_CELLS = 16, 16, 20
NO_NAME = 255

COMMON = {
    "black": [(0, 0, 0), (20, 20, 24)],
    "white": [(255, 255, 255), (245, 245, 240)],
    "gray": [(64, 64, 64), (100, 100, 100), (128, 128, 128), (160, 160, 160), (195, 195, 195)],
    "red": [(220, 20, 20), (180, 0, 0), (255, 50, 50), (140, 10, 20)],
    "orange": [(255, 140, 0), (240, 110, 30), (255, 170, 60)],
    "yellow": [(255, 230, 0), (250, 245, 100), (230, 200, 20)],
    "green": [(0, 160, 0), (60, 180, 60), (0, 100, 0), (130, 210, 90), (30, 70, 30), (80, 130, 60), (20, 120, 100)],
    "blue": [(0, 70, 230), (30, 100, 200), (0, 0, 180), (100, 160, 240), (10, 30, 110), (0, 150, 220), (20, 110, 140), (80, 220, 240)],
    "purple": [(128, 0, 160), (150, 60, 190), (80, 20, 110), (180, 120, 220)],
    "pink": [(255, 150, 190), (240, 90, 160), (255, 195, 215), (220, 60, 140)],
    "brown": [(140, 80, 30), (100, 55, 20), (160, 110, 60), (70, 40, 20), (200, 160, 110), (180, 140, 100)],
}

LESS_COMMON = {
    "navy": [(0, 0, 110)],
    "teal": [(0, 128, 128)],
    "olive": [(128, 128, 0)],
    "maroon": [(128, 0, 0)],
    "beige": [(225, 205, 165)],
    "tan": [(210, 180, 140)],
    "turquoise": [(64, 224, 208)],
    "lavender": [(190, 170, 230)],
    "magenta": [(255, 0, 255)],
    "gold": [(230, 190, 40)],
    "silver": [(192, 192, 192)],
    "cream": [(255, 250, 215)],
    "cyan": [(0, 230, 240)],
    "lime": [(160, 230, 40)],
    "violet": [(140, 80, 220)],
    "charcoal": [(54, 60, 64)],
    "sky blue": [(135, 206, 235)],
    "burgundy": [(128, 0, 32)],
    "khaki": [(195, 176, 145)],
}

RARE = {
    "crimson": [(220, 20, 60)],
    "scarlet": [(255, 36, 0)],
    "coral": [(255, 127, 80)],
    "salmon": [(250, 128, 114)],
    "ochre": [(204, 119, 34)],
    "mustard": [(225, 173, 1)],
    "indigo": [(75, 0, 130)],
    "mauve": [(224, 176, 255)],
    "plum": [(142, 69, 133)],
    "rust": [(183, 65, 14)],
    "chocolate": [(123, 63, 0)],
    "copper": [(184, 115, 51)],
    "ivory": [(255, 255, 240)],
    "mint": [(152, 255, 152)],
    "emerald": [(80, 200, 120)],
    "forest green": [(34, 139, 34)],
    "sage": [(178, 172, 136)],
    "sand": [(194, 178, 128)],
    "slate": [(112, 128, 144)],
    "periwinkle": [(204, 204, 255)],
    "cerulean": [(0, 123, 167)],
    "azure": [(0, 127, 255)],
    "cobalt": [(0, 71, 171)],
    "peach": [(255, 203, 164)],
    "lilac": [(200, 162, 200)],
}

# (names, largest CIEDE2000 distance at which a cell still takes the name; None for no limit)
LEVELS = [(COMMON, None), (LESS_COMMON, 12.0), (RARE, 8.0)]


def srgb_to_lab(rgb):
    def linear(c):
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (linear(c) for c in rgb)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883

    def f(t):
        return t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29

    fx, fy, fz = f(x), f(y), f(z)
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


def ciede2000(lab1, lab2):
    l1, a1, b1 = lab1
    l2, a2, b2 = lab2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    c_mean = (c1 + c2) / 2
    g = 0.5 * (1 - math.sqrt(c_mean ** 7 / (c_mean ** 7 + 25 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = math.hypot(a1p, b1), math.hypot(a2p, b2)
    h1p = math.degrees(math.atan2(b1, a1p)) % 360 if c1p else 0.0
    h2p = math.degrees(math.atan2(b2, a2p)) % 360 if c2p else 0.0
    dl = l2 - l1
    dc = c2p - c1p
    if c1p * c2p == 0:
        dh = 0.0
    elif abs(h2p - h1p) <= 180:
        dh = h2p - h1p
    elif h2p - h1p > 180:
        dh = h2p - h1p - 360
    else:
        dh = h2p - h1p + 360
    dH = 2 * math.sqrt(c1p * c2p) * math.sin(math.radians(dh / 2))
    l_mean = (l1 + l2) / 2
    cp_mean = (c1p + c2p) / 2
    if c1p * c2p == 0:
        hp_mean = h1p + h2p
    elif abs(h1p - h2p) <= 180:
        hp_mean = (h1p + h2p) / 2
    elif h1p + h2p < 360:
        hp_mean = (h1p + h2p + 360) / 2
    else:
        hp_mean = (h1p + h2p - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(hp_mean - 30)) + 0.24 * math.cos(math.radians(2 * hp_mean))
         + 0.32 * math.cos(math.radians(3 * hp_mean + 6)) - 0.20 * math.cos(math.radians(4 * hp_mean - 63)))
    d_theta = 30 * math.exp(-(((hp_mean - 275) / 25) ** 2))
    r_c = 2 * math.sqrt(cp_mean ** 7 / (cp_mean ** 7 + 25 ** 7))
    s_l = 1 + 0.015 * (l_mean - 50) ** 2 / math.sqrt(20 + (l_mean - 50) ** 2)
    s_c = 1 + 0.045 * cp_mean
    s_h = 1 + 0.015 * cp_mean * t
    r_t = -math.sin(math.radians(2 * d_theta)) * r_c
    return math.sqrt((dl / s_l) ** 2 + (dc / s_c) ** 2 + (dH / s_h) ** 2 + r_t * (dc / s_c) * (dH / s_h))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate-color-name-resources.py <Resources folder>")
    resources = Path(sys.argv[1])
    names = [name for level, _ in LEVELS for name in level]
    assert len(names) == len(set(names)) and len(names) < NO_NAME
    prototypes = [[(names.index(name), srgb_to_lab(tuple(c / 255 for c in rgb)))
                   for name, colours in level.items() for rgb in colours] for level, _ in LEVELS]

    cube = bytearray()
    for (_, limit), level_prototypes in zip(LEVELS, prototypes):
        for red in range(RED_CELLS):
            for green in range(GREEN_CELLS):
                for blue in range(BLUE_CELLS):
                    centre = srgb_to_lab(((red + 0.5) / RED_CELLS, (green + 0.5) / GREEN_CELLS,
                                          (blue + 0.5) / BLUE_CELLS))
                    distance, index = min((ciede2000(centre, lab), index) for index, lab in level_prototypes)
                    cube.append(index if limit is None or distance <= limit else NO_NAME)
    assert len(cube) == len(LEVELS) * RED_CELLS * GREEN_CELLS * BLUE_CELLS == 15360

    # No reader needs the document type line, and it names an outside address.
    plist = plistlib.dumps(names, fmt=plistlib.FMT_XML).decode("utf-8")
    plist = "".join(line for line in plist.splitlines(keepends=True) if not line.startswith("<!DOCTYPE"))
    (resources / "CommonColorNames.plist").write_text(plist, encoding="utf-8")
    (resources / "CommonColorCubeUnsignedCharIndices.data").write_bytes(bytes(cube))


if __name__ == "__main__":
    main()
