"""The glyph of the second rating in the star-rating cell: a template image (black shape, coverage in alpha) the
size of one rating slot, a rounded diamond so that it never reads as one of the stars of the item's own rating."""
import pathlib

from .raster import Canvas, paint, polygon, circle

SLOT = 16  # points


def _diamond(canvas, scale):
    size = SLOT * scale
    centre = size / 2.0
    reach = 6.5 * scale
    waist = 5.0 * scale
    points = [(centre, centre - reach), (centre + waist, centre), (centre, centre + reach), (centre - waist, centre)]
    black = (0, 0, 0, 255)
    paint(canvas, polygon(points), black)
    # Soften the four tips a little.
    for x, y in points:
        paint(canvas, circle(x + (centre - x) * 0.12, y + (centre - y) * 0.12, 0.6 * scale), black)


def draw(resources_folder):
    folder = pathlib.Path(resources_folder)
    for scale, suffix in ((1, ""), (2, "@2x")):
        canvas = Canvas(SLOT * scale, SLOT * scale)
        _diamond(canvas, scale)
        canvas.save(folder / f"Kestrane Template{suffix}.png")
