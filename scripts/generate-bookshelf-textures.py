#!/usr/bin/env python3
"""Writes the textures of the books and boxes on the 3-D shelf into Resources/Bookshelf/: the page edges, the grey
height maps the covers and the inside board are bumped with, the white paper of the inset box and the three faces of
the taped cardboard box. Everything is drawn from seeded noise, so a run gives the same files on any machine. Run
from anywhere when the look should change."""
import math
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from interface_images.raster import write_png  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent.parent / "Resources" / "Bookshelf"


class Noise:
    """Value noise on a lattice that wraps at `period` cells, so the textures tile without a seam."""

    def __init__(self, seed, period):
        rng = random.Random(seed)
        self.period = period
        self.values = [rng.random() for _ in range(period * period)]

    def at(self, x, y):
        """x and y in lattice cells; smooth, in 0..1."""
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = x - x0, y - y0
        sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        p = self.period

        def v(i, j):
            return self.values[(j % p) * p + (i % p)]

        top = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * sx
        bottom = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * sx
        return top + (bottom - top) * sy


def fractal(noise, u, v, octaves, base_cells):
    """Sum of octaves of `noise` at unit coordinates (u, v), in 0..1."""
    total, weight, norm = 0.0, 1.0, 0.0
    cells = base_cells
    for _ in range(octaves):
        total += weight * noise.at(u * cells, v * cells)
        norm += weight
        weight *= 0.5
        cells *= 2
    return total / norm


def clamp_byte(value):
    return max(0, min(255, int(round(value))))


def save(name, width, height, pixel):
    """pixel(x, y) gives (r, g, b) in 0..255; the image is opaque."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            rows += bytes((clamp_byte(r), clamp_byte(g), clamp_byte(b), 255))
    write_png(str(OUT / f"{name}.png"), width, height, rows)


def grey(value):
    return (value, value, value)


def book_pages():
    """Page edges seen from above: the sheets run across the image and are stacked down it, each a little lighter
    or darker than its neighbours, with a faint shadow between them."""
    size = 256
    rng = random.Random(121)
    sheet_tones = [rng.uniform(-14, 8) for _ in range(size)]
    shadowed = [rng.random() < 0.6 for _ in range(size)]
    grain = Noise(7, 64)

    def pixel(x, y):
        sheet = y // 2
        gap = -18 if y % 2 == 1 and shadowed[sheet] else 0
        fibre = (fractal(grain, x / size, y / size, 3, 32) - 0.5) * 10
        value = 228 + sheet_tones[sheet] + gap + fibre
        return (value, value - 3, value - 10)

    save("BookPages", size, size, pixel)


def softcover_bump():
    """Coated card: a fine, even pebble grain."""
    size = 128
    noise = Noise(3, 128)
    save("BookSoftcoverBump", size, size,
         lambda x, y: grey(128 + (fractal(noise, x / size, y / size, 3, 32) - 0.5) * 90))


def hardcover_bump():
    """Book cloth: a plain weave of threads going over and under each other, with a little unevenness."""
    size = 128
    threads = 32  # per image side
    noise = Noise(5, 64)

    def pixel(x, y):
        u, v = x * threads / size, y * threads / size
        column, row = int(u), int(v)
        fu, fv = u - column, v - row
        # Where the vertical thread is on top, the cell is rounded across u and bulges along v; else the reverse.
        if (column + row) % 2 == 0:
            across, along = math.sin(math.pi * fu), math.sin(math.pi * fv)
        else:
            across, along = math.sin(math.pi * fv), math.sin(math.pi * fu)
        height = 0.2 + 0.8 * across * (0.6 + 0.4 * along)
        wobble = (fractal(noise, x / size, y / size, 2, 16) - 0.5) * 0.4
        return grey(40 + 170 * max(0.0, min(1.0, height + wobble)))

    save("BookHardcoverBump", size, size, pixel)


def back_inside():
    """The inside of a hard cover's board: paper pasted over board, slightly wavy and mottled."""
    size = 128
    noise = Noise(11, 64)
    save("BookBackInside", size, size,
         lambda x, y: grey(128 + (fractal(noise, x / size, y / size, 4, 4) - 0.5) * 120))


def white_paper():
    """Bright paper with a faint fibre texture."""
    size = 128
    noise = Noise(13, 128)

    def pixel(x, y):
        value = 240 + (fractal(noise, x / size, y / size, 4, 16) - 0.5) * 18
        return (value, value, value - 2)

    save("WhitePaper", size, size, pixel)


CARDBOARD = (190, 150, 104)
TAPE = (214, 178, 120)


def cardboard_tone(noise, x, y, size):
    """Kraft board: brown with blotches and the faint vertical ribs of the corrugation beneath."""
    blotch = (fractal(noise, x / size, y / size, 4, 4) - 0.5) * 26
    ribs = math.sin(2 * math.pi * x * 24 / size) * 3
    return tuple(c + blotch + ribs for c in CARDBOARD)


def tape_tone(noise, x, y, size, shade):
    """Packing tape: lighter and more even than the board, with a faint sheen along its length."""
    sheen = (fractal(noise, x / size, y / size, 2, 8) - 0.5) * 10
    return tuple(c + sheen + shade for c in TAPE)


def cardboard_box():
    size = 256
    noise = Noise(17, 64)
    save("Cardboard Box", size, size, lambda x, y: cardboard_tone(noise, x, y, size))


def cardboard_tape_edge():
    """Top and bottom faces: two flaps meeting across the middle, the seam covered by a band of tape that runs from
    the left edge to the right edge."""
    size = 256
    noise = Noise(19, 64)
    band = 0.18 * size

    def pixel(x, y):
        offset = abs(y + 0.5 - size / 2)
        if offset < band / 2:
            edge_shade = -12 if band / 2 - offset < 2 else 0
            return tape_tone(noise, x, y, size, edge_shade)
        tone = cardboard_tone(noise, x, y, size)
        if offset < band / 2 + 3:
            return tuple(c - 14 for c in tone)  # the tape's edge casts a hairline shadow
        return tone

    save("Cardboard Box Tape Edge", size, size, pixel)


def cardboard_side_edge():
    """Left and right faces: plain board, with the ends of the top and bottom tape folded down over the edges in
    the middle."""
    size = 256
    noise = Noise(23, 64)
    band = 0.18 * size
    tail = 0.16 * size

    def pixel(x, y):
        offset = abs(x + 0.5 - size / 2)
        near_edge = y < tail or y >= size - tail
        if near_edge and offset < band / 2:
            return tape_tone(noise, x, y, size, -12 if band / 2 - offset < 2 else 0)
        return cardboard_tone(noise, x, y, size)

    save("Cardboard Box Side Edge", size, size, pixel)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for draw in (book_pages, softcover_bump, hardcover_bump, back_inside, white_paper, cardboard_box,
                 cardboard_tape_edge, cardboard_side_edge):
        draw()


if __name__ == "__main__":
    main()
