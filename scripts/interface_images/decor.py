"""Backgrounds of the decorative views: the dark stipple behind the address-bar look-alike toolbar."""
import pathlib

from . import raster

# A 4 x 4 tile of dark grey with a few lighter and darker grains; repeated, it reads as a fine stipple.
STIPPLE_BASE = (54, 54, 56, 255)
STIPPLE_GRAINS = {
    (0, 0): (68, 68, 70, 255),
    (2, 1): (46, 46, 48, 255),
    (1, 2): (64, 64, 66, 255),
    (3, 3): (44, 44, 46, 255),
}


def stipple_background():
    canvas = raster.Canvas(4, 4)
    for y in range(4):
        for x in range(4):
            color = STIPPLE_GRAINS.get((x, y), STIPPLE_BASE)
            raster.paint(canvas, (lambda px, py: True, (x, y, x + 1, y + 1)), color)
    return canvas


def draw(resources_folder):
    folder = pathlib.Path(resources_folder)
    stipple_background().save(str(folder / "stipple_background.png"))
