#!/usr/bin/env python3
"""Writes the surroundings of the 3-D bookcase into Resources/Bookshelf/: the wooden floor boards ("wood-14_d"), the
strip of dust along the floor in front of the bookcase ("dirt") and the plaster of the wall behind it
("seamlessstucco_darker"). All three tile without a seam and come from seeded noise, so a run gives the same files on
any machine. It also writes the room that glossy and wooden surfaces reflect, as a mirror ball sees it
(Resources/spheremap.png). Run from anywhere when the look should change."""
import importlib.util
import math
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
_source = importlib.util.spec_from_file_location("bookshelf_textures", HERE / "generate-bookshelf-textures.py")
textures = importlib.util.module_from_spec(_source)
_source.loader.exec_module(textures)
Noise, fractal, save, grey = textures.Noise, textures.fractal, textures.save, textures.grey


def floor_boards():
    """Four boards across, running along v, with long grain streaks and a dark seam between boards."""
    size = 256
    grain = Noise(1401, 64)
    tone = Noise(1402, 8)
    boards = 4

    def pixel(x, y):
        u, v = x / size, y / size
        board = int(u * boards)
        within = u * boards - board
        streak = fractal(grain, u * 4.0 + board * 0.31, v * 0.25, 3, 16)
        shade = 0.75 + 0.5 * tone.at(board * 2.0 + 0.5, v * 2.0)
        base = (150 + 60 * streak) * shade
        if within < 0.02 or within > 0.98:
            base *= 0.45
        return (base, base * 0.72, base * 0.48)

    save("wood-14_d", size, size, pixel)


def dirt():
    """Faint grey-brown blotches."""
    size = 128
    noise = Noise(1501, 16)

    def pixel(x, y):
        value = fractal(noise, x / size, y / size, 4, 4)
        level = 70 + 60 * value
        return (level, level * 0.93, level * 0.82)

    save("dirt", size, size, pixel)


def stucco():
    """Grey plaster: fine bumps over a slow, shallow swell."""
    size = 256
    fine = Noise(1601, 64)
    slow = Noise(1602, 4)

    def pixel(x, y):
        u, v = x / size, y / size
        value = 0.7 * fractal(fine, u, v, 3, 32) + 0.3 * slow.at(u * 4, v * 4)
        return grey(60 + 90 * math.pow(value, 1.3))

    save("seamlessstucco_darker", size, size, pixel)


def sphere_map():
    """A mirror ball in a quiet room: a soft light above, pale walls around the middle, a darker floor below; outside
    the ball, the wall's tone."""
    size = 256
    rows = bytearray()
    for y in range(size):
        for x in range(size):
            u, v = (x + 0.5) / size * 2 - 1, 1 - (y + 0.5) / size * 2
            r2 = u * u + v * v
            if r2 > 1:
                level = 150
            else:
                # The reflected direction's height: the ball's normal is (u, v, sqrt(1 - r2)) and the viewer looks
                # down -z, so the reflection rises with 2 * v * z.
                z = math.sqrt(1 - r2)
                up = 2 * v * z
                light = math.exp(-((u * 1.4) ** 2 + ((v - 0.55) * 2.2) ** 2)) * 90
                level = 150 + 50 * up + light
            rows += bytes((textures.clamp_byte(level), textures.clamp_byte(level * 0.98),
                           textures.clamp_byte(level * 0.94), 255))
    textures.write_png(str(textures.OUT.parent / "spheremap.png"), size, size, rows)


def main():
    textures.OUT.mkdir(parents=True, exist_ok=True)
    for draw in (floor_boards, dirt, stucco, sphere_map):
        draw()


if __name__ == "__main__":
    main()
