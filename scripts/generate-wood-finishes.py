#!/usr/bin/env python3
"""Writes the wood finishes of the 3-D bookshelf into Resources/Wood Textures/: one folder per finish holding its wood
picture ("_d"), where useful a ready normal map ("_n"), a height map ("_b") or a reflectivity map ("_r") of the same
base name, and the finish's own settings; painted finishes that have no picture are a settings file alone. The grain
is drawn from seeded noise, so a run gives the same files on any machine. Needs python3-numpy and python3-pil. Run
from anywhere when the look should change."""
import math
import pathlib
import plistlib
import shutil

import numpy as np
from PIL import Image

OUT = pathlib.Path(__file__).resolve().parent.parent / "Resources" / "Wood Textures"
SIZE = 512
QUALITY = 88


def tileable_noise(rng, size, cells, cells_across=None):
    """Smooth value noise in 0..1 over a size × size image, on a lattice of `cells` rows by `cells_across` columns
    (as many as rows unless given) that wraps around."""
    across = cells_across or cells
    lattice = rng.random((cells, across))

    def axis(count):
        coordinates = np.arange(size) * count / size
        i0 = np.floor(coordinates).astype(int)
        f = coordinates - i0
        return i0, (i0 + 1) % count, f * f * (3 - 2 * f)

    r0, r1, fy = axis(cells)
    c0, c1, fx = axis(across)
    top = lattice[r0][:, c0] + (lattice[r0][:, c1] - lattice[r0][:, c0]) * fx
    bottom = lattice[r1][:, c0] + (lattice[r1][:, c1] - lattice[r1][:, c0]) * fx
    return top + (bottom - top) * fy[:, None]


def fractal(rng, size, cells, octaves):
    total, weight, norm = np.zeros((size, size)), 1.0, 0.0
    for octave in range(octaves):
        total += weight * tileable_noise(rng, size, cells * 2 ** octave)
        norm += weight
        weight *= 0.5
    return total / norm


def grain(species, size=SIZE):
    """Height of the wood surface in 0..1 (1 is the hard, dark late wood of each ring) and a pore mask. The grain
    runs along the image's width: long boards in the shelf show it lengthwise."""
    rng = np.random.default_rng(species["seed"])
    y, x = np.mgrid[0:size, 0:size] / size
    # Rings are bands across the height, pushed around by slow noise so they wander like flat-sawn boards.
    warp = fractal(rng, size, 3, 3) - 0.5
    figure = fractal(rng, size, 2, 2) - 0.5
    fine = tileable_noise(rng, size, 48, 3) - 0.5
    rings = (y * species["rings"] + warp * species["wander"] * 0.45 + fine * 0.35
             + figure * np.sin(2 * math.pi * x) * species["cathedral"] * 0.6)
    phase = rings - np.floor(rings)
    late = np.clip((phase - species["early"]) / (1 - species["early"]), 0, 1) ** 0.6
    late = np.where(phase < species["early"], phase / species["early"] * 0.15, late)
    # Pores and rays: fine streaks stretched along the grain.
    streaks = tileable_noise(rng, size, 128, 8)
    pores = np.clip((streaks - 0.55) * 4, 0, 1) * species["pores"]
    knots = np.zeros((size, size))
    for _ in range(species.get("knots", 0)):
        cx, cy = rng.random(2)
        dx = np.minimum(abs(x - cx), 1 - abs(x - cx)) * 1.6
        dy = np.minimum(abs(y - cy), 1 - abs(y - cy))
        distance = np.sqrt(dx * dx + dy * dy)
        knots += np.clip(1 - distance / 0.035, 0, 1) ** 1.5
    height = np.clip(0.55 * late + 0.25 * (fractal(rng, size, 16, 3) - 0.5) + 0.3 * knots, 0, 1)
    return height, pores, np.clip(knots, 0, 1)


def colour(species, height, pores, knots):
    light = np.array(species["light"], dtype=float)
    dark = np.array(species["dark"], dtype=float)
    tone = np.clip(height + 0.35 * pores + 0.6 * knots, 0, 1)[..., None]
    rgb = light + (dark - light) * tone
    return np.clip(rgb, 0, 255).astype(np.uint8)


def normal_map(height, enhancer):
    """The same slopes the application uses when it makes a normal map from a height map."""
    left = np.roll(height, 1, axis=1)
    up = np.roll(height, 1, axis=0)
    a = np.arctan((left - height) * enhancer)
    b = np.arctan((up - height) * enhancer)
    n = np.stack([np.sin(a) * np.cos(b), -np.sin(b), np.cos(a) * np.cos(b)], axis=-1)
    rgb = np.stack([127 * n[..., 0] + 128, 127 * n[..., 1] + 128, 255 * n[..., 2]], axis=-1)
    return np.clip(rgb, 0, 255).astype(np.uint8)


def save(array, path, dpi):
    mode = "L" if array.ndim == 2 else "RGB"
    Image.fromarray(array, mode).save(path, quality=QUALITY, dpi=(dpi, dpi), optimize=True)


def write_settings(path, settings):
    if settings:
        # No reader needs the document type line, and it names an outside address.
        plist = plistlib.dumps(settings, fmt=plistlib.FMT_XML).decode("utf-8")
        plist = "".join(line for line in plist.splitlines(keepends=True) if not line.startswith("<!DOCTYPE"))
        path.write_text(plist, encoding="utf-8")


# Pictures. "dpi" fixes the real-world size one copy of the picture covers (512 px at 32 dpi is 16 in).
SPECIES = [
    {"folder": "White Oak", "base": "wood-001_oak-white-1", "seed": 11, "rings": 9, "wander": 2.2,
     "cathedral": 1.2, "early": 0.55, "pores": 0.8, "light": (206, 176, 132), "dark": (150, 112, 70), "dpi": 32,
     "companions": ("_n", "_r"), "settings": {}},
    {"folder": "American Walnut", "base": "wood-002_walnut-american-1", "stain": "oiled", "seed": 23, "rings": 7,
     "wander": 2.8, "cathedral": 1.6, "early": 0.5, "pores": 0.5, "light": (128, 88, 58), "dark": (62, 38, 24),
     "dpi": 32, "companions": ("_b",),
     "settings": {"frameSideDepthInInches": 13.0, "plankDepthInInches": 12.0}},
    {"folder": "Black Cherry", "base": "wood-003_cherry-black-1", "seed": 37, "rings": 8, "wander": 1.6,
     "cathedral": 0.8, "early": 0.6, "pores": 0.25, "light": (184, 104, 66), "dark": (120, 58, 34), "dpi": 36,
     "companions": ("_n", "_r"), "settings": {}},
    {"folder": "Sugar Maple", "base": "wood-004_maple-sugar-1", "stain": "bleached", "seed": 41, "rings": 12,
     "wander": 1.2, "cathedral": 0.5, "early": 0.7, "pores": 0.15, "light": (236, 222, 196),
     "dark": (206, 184, 150), "dpi": 32, "companions": (), "settings": {"plankHeightInInches": 1.0}},
    {"folder": "Ash", "base": "wood-005_ash-1", "stain": "ebonised", "seed": 53, "rings": 6, "wander": 2.0,
     "cathedral": 1.4, "early": 0.45, "pores": 0.9, "light": (92, 84, 78), "dark": (34, 30, 28), "dpi": 32,
     "companions": ("_b", "_r"), "settings": {}},
    {"folder": "Knotty Pine", "base": "wood-006_pine-knotty-1", "stain": "waxed", "seed": 67, "rings": 10,
     "wander": 2.4, "cathedral": 1.8, "early": 0.65, "pores": 0.1, "knots": 3, "light": (226, 186, 128),
     "dark": (178, 122, 62), "dpi": 28, "companions": ("_n",), "settings": {"frameSideWidthInInches": 1.0}},
]

# A painted board: the picture's name is its display name, and it has no companions.
PAINTS = [
    {"folder": "Paint—Sage", "seed": 79, "rings": 8, "wander": 2.0, "cathedral": 1.0, "early": 0.55, "pores": 0.3,
     "light": (170, 186, 160), "dark": (150, 166, 140), "dpi": 32},
]

# Flat colours without a picture or planks.
FLATS = [
    {"folder": "Flat—Off-white", "flatRed": 0.93, "flatGreen": 0.92, "flatBlue": 0.88},
    {"folder": "Flat—Graphite", "flatRed": 0.22, "flatGreen": 0.23, "flatBlue": 0.25},
]


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    OUT.mkdir(parents=True)
    for species in SPECIES:
        folder = OUT / species["folder"]
        folder.mkdir()
        stain = species.get("stain")
        base = species["base"]
        picture = f"{base}-{stain}_d" if stain else f"{base}_d"
        height, pores, knots = grain(species)
        save(colour(species, height, pores, knots), folder / f"{picture}.jpg", species["dpi"])
        if "_n" in species["companions"]:
            save(normal_map(height, 2.0), folder / f"{base}_n.jpg", species["dpi"])
        if "_b" in species["companions"]:
            save((np.clip(1 - height - 0.3 * pores, 0, 1) * 255).astype(np.uint8), folder / f"{base}_b.jpg",
                 species["dpi"])
        if "_r" in species["companions"]:
            # Pores hold no polish: they reflect least.
            save((np.clip(0.45 + 0.25 * height - 0.35 * pores, 0, 1) * 255).astype(np.uint8),
                 folder / f"{base}_r.jpg", species["dpi"])
        write_settings(folder / f"{base}.plist", species["settings"])
    for paint in PAINTS:
        folder = OUT / paint["folder"]
        folder.mkdir()
        height, pores, knots = grain(paint)
        save(colour(paint, height, pores, knots), folder / f"{paint['folder']}.jpg", paint["dpi"])
    for flat in FLATS:
        folder = OUT / flat["folder"]
        folder.mkdir()
        settings = {key: value for key, value in flat.items() if key != "folder"}
        settings["plankHeightInInches"] = 0.0
        write_settings(folder / f"{flat['folder']}.plist", settings)


if __name__ == "__main__":
    main()
