#!/usr/bin/env python3
"""Writes the plastic disc and game cases of the 3-D shelf into Resources/Bookshelf/Models/ (one "<name>.mesh" file
per case kind) and the grey bump image of their plastic, Resources/Bookshelf/bluray_wavy_plastic_normal.png.

Every model is built in inches with z up and its front facing -y, centred on the origin. Each part is a node of its
own, a direct child of the model's root, whose name the application looks for: the cover part, the parts painted in
the cover's colour, the plastic parts that reflect, the thumb indent. Clear plastic has a material transparency
below 1 (1 is opaque).

Mesh file layout (little-endian throughout):

    magic          6 bytes  "BLMESH"
    version        uint16   1
    part count     uint16
    then per part:
      name length  uint16   then that many bytes of UTF-8 (not empty)
      position     3 x float32: the part node's place in the model; the vertices are relative to it
      lighting     uint8    0 constant, 1 Lambert, 2 Phong, 3 Blinn
      flags        uint8    bit 0: double-sided; the other bits are 0
      diffuse      4 x float32 RGBA, 0..1
      specular     4 x float32 RGBA, 0..1
      shininess    float32
      transparency float32  1 opaque .. 0 invisible
      vertex count uint32   (at most 65536)
      positions    3 x float32 per vertex
      normals      3 x float32 per vertex (unit length)
      uvs          2 x float32 per vertex: one texture-coordinate set, v downwards from the top of the image
      index count  uint32   (a multiple of 3)
      indices      uint16 per index: triangles, counter-clockwise seen from outside

A part with no vertices has no geometry. The file ends right after the last part.

Run from anywhere when a case should change; the output is the same on any machine."""
import math
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from interface_images.raster import write_png  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent / "Resources" / "Bookshelf"
MODELS = ROOT / "Models"

MM = 1 / 25.4
CORNER_SEGMENTS = 4

PHONG, BLINN = 2, 3


# ---------------------------------------------------------------------------------------------------------------
# Meshes


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def normalized(v):
    length = math.sqrt(dot(v, v))
    return tuple(x / length for x in v)


class Mesh:
    def __init__(self):
        self.positions, self.normals, self.uvs, self.indices = [], [], [], []

    def vertex(self, position, normal, uv):
        self.positions.append(tuple(position))
        self.normals.append(normalized(normal))
        self.uvs.append(tuple(uv))
        return len(self.positions) - 1

    def triangle(self, a, b, c):
        """Adds a triangle of existing vertices, turned so that it faces along their normals."""
        face = cross(sub(self.positions[b], self.positions[a]), sub(self.positions[c], self.positions[a]))
        if dot(face, self.normals[a]) < 0:
            b, c = c, b
        self.indices += [a, b, c]

    def quad(self, corners, normal, uvs=((0, 1), (1, 1), (1, 0), (0, 0))):
        """Corners in order around the quad; the default uvs put the image upright when the corners start at the
        lower left and go anticlockwise as seen from outside."""
        v = [self.vertex(p, normal, uv) for p, uv in zip(corners, uvs)]
        self.triangle(v[0], v[1], v[2])
        self.triangle(v[0], v[2], v[3])

    def bounds(self):
        return (tuple(min(p[i] for p in self.positions) for i in range(3)),
                tuple(max(p[i] for p in self.positions) for i in range(3)))


def front_quad(mesh, x0, x1, z0, z1, y, facing):
    """A rectangle across x and z at depth y, facing -y (front) or +y (back), the image upright seen from there."""
    if facing < 0:
        corners = [(x0, y, z0), (x1, y, z0), (x1, y, z1), (x0, y, z1)]
    else:
        corners = [(x1, y, z0), (x0, y, z0), (x0, y, z1), (x1, y, z1)]
    mesh.quad(corners, (0, facing, 0))


def side_quad(mesh, y0, y1, z0, z1, x, facing):
    """A rectangle across y and z at x, facing -x (left) or +x (right), upright seen from there."""
    if facing < 0:
        corners = [(x, y1, z0), (x, y0, z0), (x, y0, z1), (x, y1, z1)]
    else:
        corners = [(x, y0, z0), (x, y1, z0), (x, y1, z1), (x, y0, z1)]
    mesh.quad(corners, (facing, 0, 0))


def box(mesh, x0, x1, y0, y1, z0, z1, faces="fblrtd"):
    """A box; faces: f front (-y), b back, l left (-x), r right, t top (+z), d down."""
    if "f" in faces:
        front_quad(mesh, x0, x1, z0, z1, y0, -1)
    if "b" in faces:
        front_quad(mesh, x0, x1, z0, z1, y1, 1)
    if "l" in faces:
        side_quad(mesh, y0, y1, z0, z1, x0, -1)
    if "r" in faces:
        side_quad(mesh, y0, y1, z0, z1, x1, 1)
    if "t" in faces:
        mesh.quad([(x0, y1, z1), (x1, y1, z1), (x1, y0, z1), (x0, y0, z1)], (0, 0, 1))
    if "d" in faces:
        mesh.quad([(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0)], (0, 0, -1))


def arc(cx, cy, radius, start, end):
    """Points and outward normals of a quarter circle in the xy plane, angles in degrees."""
    points = []
    for step in range(CORNER_SEGMENTS + 1):
        angle = math.radians(start + (end - start) * step / CORNER_SEGMENTS)
        normal = (math.cos(angle), math.sin(angle))
        points.append(((cx + radius * normal[0], cy + radius * normal[1]), normal))
    return points


class Outline:
    """The footprint of a keep case seen from above: a rectangle whose left (spine) corners are rounded with `spine`
    and right corners with `edge`. Its pieces are smooth runs of (point, outward normal)."""

    def __init__(self, half_width, y0, y1, spine, edge):
        w = half_width
        self.front = [((-w + spine, y0), (0, -1)), ((w - edge, y0), (0, -1))]
        self.right = (arc(w - edge, y0 + edge, edge, -90, 0) + arc(w - edge, y1 - edge, edge, 0, 90))
        self.back = [((w - edge, y1), (0, 1)), ((-w + spine, y1), (0, 1))]
        self.left = (arc(-w + spine, y1 - spine, spine, 90, 180) + arc(-w + spine, y0 + spine, spine, 180, 270))

    def runs(self):
        return [self.front, self.right, self.back, self.left]

    def polygon(self):
        points = []
        for run in self.runs():
            for point, _ in run:
                if not points or math.dist(points[-1], point) > 1e-9:
                    points.append(point)
        if math.dist(points[0], points[-1]) <= 1e-9:
            points.pop()
        return points


def extrude(mesh, run, z0, z1, inset=0.0):
    """The wall standing on a smooth run from z0 to z1, moved inwards by `inset`; u follows the run."""
    lengths = [0.0]
    for (a, _), (b, _) in zip(run, run[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    total = lengths[-1] or 1.0
    columns = []
    for ((x, y), (nx, ny)), length in zip(run, lengths):
        px, py = x - nx * inset, y - ny * inset
        u = length / total
        columns.append((mesh.vertex((px, py, z0), (nx, ny, 0), (u, 1)), mesh.vertex((px, py, z1), (nx, ny, 0), (u, 0))))
    for (a0, a1), (b0, b1) in zip(columns, columns[1:]):
        mesh.triangle(a0, b0, b1)
        mesh.triangle(a0, b1, a1)


def cap(mesh, polygon, z, facing):
    """A convex polygon at height z, facing up (+1) or down (-1), as a fan around its centre."""
    xs, ys = [p[0] for p in polygon], [p[1] for p in polygon]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)

    def uv(x, y):
        return ((x - x0) / (x1 - x0), (y - y0) / (y1 - y0))

    cx, cy = sum(xs) / len(xs), sum(ys) / len(ys)
    centre = mesh.vertex((cx, cy, z), (0, 0, facing), uv(cx, cy))
    ring = [mesh.vertex((x, y, z), (0, 0, facing), uv(x, y)) for x, y in polygon]
    for a, b in zip(ring, ring[1:] + ring[:1]):
        mesh.triangle(centre, a, b)


def ledge(mesh, run, inset, z, facing):
    """The flat ring between a run and the same run moved inwards by `inset`, at height z."""
    def vertices(amount):
        return [mesh.vertex((x - nx * amount, y - ny * amount, z), (0, 0, facing), (0.5, 0.5))
                for (x, y), (nx, ny) in run]
    outer, inner = vertices(0.0), vertices(inset)
    for i in range(len(run) - 1):
        mesh.triangle(outer[i], outer[i + 1], inner[i + 1])
        mesh.triangle(outer[i], inner[i + 1], inner[i])


# ---------------------------------------------------------------------------------------------------------------
# Materials and parts


class Material:
    def __init__(self, diffuse, transparency=1.0, specular=(0.6, 0.6, 0.6, 1.0), shininess=0.35, lighting=BLINN,
                 double_sided=False):
        self.diffuse = tuple(diffuse) + (1.0,) * (4 - len(diffuse))
        self.specular = specular
        self.shininess = shininess
        self.transparency = transparency
        self.lighting = lighting
        self.double_sided = double_sided


# The printed inserts: any colour will do, the application paints them per item.
ARTWORK = Material((1.0, 1.0, 1.0), specular=(0.2, 0.2, 0.2, 1.0), shininess=0.1, lighting=PHONG)
CLEAR_SLEEVE = Material((0.92, 0.94, 0.96), transparency=0.12, specular=(1, 1, 1, 1), shininess=0.8)
CLEAR_LID = Material((0.9, 0.93, 0.95), transparency=0.25, specular=(1, 1, 1, 1), shininess=0.9)
BLACK_TRAY = Material((0.03, 0.03, 0.035), specular=(0.3, 0.3, 0.3, 1.0), shininess=0.4)


class Part:
    def __init__(self, name, mesh, material):
        self.name, self.mesh, self.material = name, mesh, material


class Model:
    def __init__(self):
        self.parts = []

    def add(self, name, material, build):
        mesh = Mesh()
        build(mesh)
        self.parts.append(Part(name, mesh, material))

    def bounds(self):
        boxes = [part.mesh.bounds() for part in self.parts]
        return (tuple(min(b[0][i] for b in boxes) for i in range(3)),
                tuple(max(b[1][i] for b in boxes) for i in range(3)))

    def centred(self):
        """The application stands a model's front on the item's front by its depth alone, so its box must be
        centred on the origin (a sleeve on one side only would move it)."""
        lo, hi = self.bounds()
        shift = tuple((a + b) / 2 for a, b in zip(lo, hi))
        for part in self.parts:
            part.mesh.positions = [sub(p, shift) for p in part.mesh.positions]
        return self


# ---------------------------------------------------------------------------------------------------------------
# Cases


def keep_case(names, size_mm, plastic, sleeves=()):
    """A moulded keep case: top and bottom walls, a rounded spine, the opening edge with its thumb indent, the front
    and back inserts and, where named, clear sleeves over the front and back.

    names maps "front_artwork", "back_artwork", "spine_artwork", "top", "bottom", "thumb_indent", "edge" and the
    sleeves "front" and "back" to part names."""
    width, height, depth = (value * MM for value in size_mm)
    hw, hh, hd = width / 2, height / 2, depth / 2
    sleeve = 0.3 * MM if sleeves else 0.0
    wall = 1.2 * MM
    spine_radius = min(3.0 * MM, hd - sleeve)
    edge_radius = 1.0 * MM
    indent_depth, indent_half_height = 1.6 * MM, 16 * MM
    y0, y1 = -hd + sleeve, hd - sleeve
    outline = Outline(hw, y0, y1, spine_radius, edge_radius)
    inner_top, inner_bottom = hh - wall, -hh + wall
    art_x0, art_x1 = -hw + spine_radius, hw - edge_radius

    model = Model()

    def wall_part(z0, z1, facing):
        def build(mesh):
            for run in outline.runs():
                extrude(mesh, run, z0, z1)
            cap(mesh, outline.polygon(), z1 if facing > 0 else z0, facing)
        return build

    model.add(names["top"], plastic, wall_part(inner_top, hh, 1))
    model.add(names["bottom"], plastic, wall_part(-hh, inner_bottom, -1))
    model.add(names["spine_artwork"], ARTWORK, lambda mesh: extrude(mesh, outline.left, inner_bottom, inner_top))

    def edge(mesh):
        extrude(mesh, outline.right, indent_half_height, inner_top)
        extrude(mesh, outline.right, inner_bottom, -indent_half_height)
    model.add(names["edge"], plastic, edge)

    def thumb_indent(mesh):
        extrude(mesh, outline.right, -indent_half_height, indent_half_height, inset=indent_depth)
        ledge(mesh, outline.right, indent_depth, indent_half_height, -1)
        ledge(mesh, outline.right, indent_depth, -indent_half_height, 1)
    model.add(names["thumb_indent"], plastic, thumb_indent)

    model.add(names["front_artwork"], ARTWORK,
              lambda mesh: front_quad(mesh, art_x0, art_x1, inner_bottom, inner_top, y0, -1))
    model.add(names["back_artwork"], ARTWORK,
              lambda mesh: front_quad(mesh, art_x0, art_x1, inner_bottom, inner_top, y1, 1))
    if "front" in sleeves:
        model.add(names["front"], CLEAR_SLEEVE, lambda mesh: front_quad(mesh, art_x0, hw, -hh, hh, -hd, -1))
    if "back" in sleeves:
        model.add(names["back"], CLEAR_SLEEVE, lambda mesh: front_quad(mesh, art_x0, hw, -hh, hh, hd, 1))
    return model


def jewel_case():
    """A CD jewel case: a clear lid over the booklet, clear top and bottom edges, a black tray, and the inlay that
    shows on the back, the spine and the opening side."""
    width, height, depth = 142 * MM, 125 * MM, 10.4 * MM
    hw, hh, hd = width / 2, height / 2, depth / 2
    lid, edge = 1.5 * MM, 2.0 * MM
    booklet = 120 * MM
    margin = 2.5 * MM
    model = Model()
    model.add("cd_front", CLEAR_LID, lambda mesh: box(mesh, -hw, hw, -hd, -hd + lid, -hh, hh))
    model.add("cd_top", CLEAR_LID, lambda mesh: box(mesh, -hw, hw, -hd + lid, hd, hh - edge, hh, "blrtd"))
    model.add("cd_bottom", CLEAR_LID, lambda mesh: box(mesh, -hw, hw, -hd + lid, hd, -hh, -hh + edge, "blrtd"))
    model.add("cd_tray", BLACK_TRAY,
              lambda mesh: box(mesh, -hw + 0.5 * MM, hw - 0.5 * MM, -hd + 4 * MM, hd - 0.6 * MM, -hh + edge,
                               hh - edge, "f"))
    model.add("cd_front_artwork", ARTWORK,
              lambda mesh: front_quad(mesh, hw - margin - booklet, hw - margin, -booklet / 2, booklet / 2,
                                      -hd + lid + 0.4 * MM, -1))
    model.add("cd_spine_artwork", ARTWORK,
              lambda mesh: side_quad(mesh, -hd + lid, hd, -hh + edge, hh - edge, -hw, -1))
    model.add("cd_back_artwork", ARTWORK, lambda mesh: front_quad(mesh, -hw, hw, -hh + edge, hh - edge, hd, 1))
    model.add("cd_thumb_indent_artwork", ARTWORK,
              lambda mesh: side_quad(mesh, -hd + lid, hd, -hh + edge, hh - edge, hw, 1))
    return model


def plastic(r, g, b, transparency=1.0):
    return Material((r, g, b), transparency=transparency)


# (file base name, part-name prefix, part names that differ from "<prefix>_<role>_artwork", size in mm (width,
#  height, depth), plastic, clear sleeves)
KEEP_CASES = [
    ("BluRayAudio", "blurayaudio", {}, (128.5, 148, 12), plastic(0.08, 0.09, 0.1), ("front",)),
    ("dvd", "DVD", {"front_artwork": "DVD_front", "back_artwork": "DVD_back", "spine_artwork": "DVD_spine"},
     (135, 190, 14), plastic(0.04, 0.04, 0.045), ()),
    ("hd-dvd", "hd", {}, (135, 181, 11), plastic(0.55, 0.04, 0.05), ("front",)),
    ("blu-ray", "bluray", {}, (128.5, 148, 12), plastic(0.05, 0.22, 0.55), ("front",)),
    ("blu-ray4K", "_K", {}, (128.5, 148, 12), plastic(0.03, 0.03, 0.03), ("front",)),
    ("ds", "DS", {}, (125, 137, 14), plastic(0.85, 0.86, 0.88), ()),
    ("wii", "wii", {"front_artwork": "wii_front", "back_artwork": "wii_back", "spine_artwork": "wii_spine"},
     (135, 190, 14), plastic(0.93, 0.93, 0.94), ()),
    ("3ds", "_DS", {}, (125, 137, 11), plastic(0.85, 0.86, 0.88), ()),
    ("wiiu", "WiiU", {"front_artwork": "WiiU_front", "back_artwork": "WiiU_back", "spine_artwork": "WiiU_spine"},
     (135, 190, 14), plastic(0.1, 0.45, 0.75), ()),
    ("psp", "PSP", {}, (105, 180, 14), plastic(0.04, 0.04, 0.045), ()),
    ("ps3", "ps3", {}, (137, 170, 14), plastic(0.04, 0.04, 0.045), ("front", "back")),
    ("ps4", "PS4", {}, (135, 170, 13), plastic(0.08, 0.25, 0.6), ("front", "back")),
    ("vita", "vita", {}, (105, 135, 12), plastic(0.1, 0.1, 0.11), ()),
    ("xbox", "xbox", {"front_artwork": "xbox_front", "back_artwork": "xbox_back", "spine_artwork": "xbox_spine"},
     (135, 190, 14), plastic(0.04, 0.04, 0.045), ()),
    ("xbox360", "xbox360",
     {"front_artwork": "xbox360_front", "back_artwork": "xbox360_back", "spine_artwork": "xbox360_spine"},
     (136, 190, 14), plastic(0.2, 0.55, 0.1), ()),
    ("xbox360kinect", "xbox360kinect",
     {"front_artwork": "xbox360kinect_front", "back_artwork": "xbox360kinect_back",
      "spine_artwork": "xbox360kinect_spine"},
     (136, 190, 14), plastic(0.45, 0.2, 0.6), ()),
    ("xboxone", "XboxOne", {}, (135, 170, 12), plastic(0.15, 0.5, 0.12), ("front", "back")),
]


def keep_case_names(prefix, overrides):
    names = {role: f"{prefix}_{role}_artwork" for role in ("front", "back", "spine")}
    names = {f"{role}_artwork": name for role, name in names.items()}
    for role in ("top", "bottom", "thumb_indent", "edge", "front", "back"):
        names[role] = f"{prefix}_{role}"
    names.update(overrides)
    return names


def all_models():
    models = {"cd": jewel_case().centred()}
    for basename, prefix, overrides, size, material, sleeves in KEEP_CASES:
        models[basename] = keep_case(keep_case_names(prefix, overrides), size, material, sleeves).centred()
    return models


# ---------------------------------------------------------------------------------------------------------------
# Writing


def part_bytes(part):
    name = part.name.encode("utf-8")
    mesh = part.mesh
    lo, hi = mesh.bounds() if mesh.positions else ((0, 0, 0), (0, 0, 0))
    centre = tuple(round((a + b) / 2, 4) for a, b in zip(lo, hi))
    material = part.material
    out = struct.pack("<H", len(name)) + name
    out += struct.pack("<3f", *centre)
    out += struct.pack("<BB", material.lighting, 1 if material.double_sided else 0)
    out += struct.pack("<4f", *material.diffuse) + struct.pack("<4f", *material.specular)
    out += struct.pack("<2f", material.shininess, material.transparency)
    if len(mesh.positions) > 65536:
        raise ValueError(f"{part.name}: too many vertices")
    out += struct.pack("<I", len(mesh.positions))
    for p in mesh.positions:
        out += struct.pack("<3f", *(a - c for a, c in zip(p, centre)))
    for n in mesh.normals:
        out += struct.pack("<3f", *n)
    for uv in mesh.uvs:
        out += struct.pack("<2f", *uv)
    out += struct.pack("<I", len(mesh.indices)) + struct.pack(f"<{len(mesh.indices)}H", *mesh.indices)
    return out


def write_model(path, model):
    data = b"BLMESH" + struct.pack("<HH", 1, len(model.parts)) + b"".join(part_bytes(p) for p in model.parts)
    path.write_bytes(data)


# ---------------------------------------------------------------------------------------------------------------
# Plastic bump image


def wavy_plastic(size=256):
    """Heights of moulded clear plastic: long, shallow ripples running across, with a few crossing ones. Every
    wave has a whole number of periods across the image, so it tiles."""
    waves = [(1, 3, 0.0, 0.45), (2, 5, 1.3, 0.25), (-3, 4, 2.1, 0.15), (5, -2, 0.7, 0.08), (7, 9, 4.2, 0.05)]
    rows = bytearray()
    for y in range(size):
        for x in range(size):
            u, v = x / size, y / size
            h = sum(a * math.sin(2 * math.pi * (fx * u + fy * v) + phase) for fx, fy, phase, a in waves)
            value = max(0, min(255, int(round(128 + 120 * h))))
            rows += bytes((value, value, value, 255))
    write_png(str(ROOT / "bluray_wavy_plastic_normal.png"), size, size, rows)


def main():
    MODELS.mkdir(parents=True, exist_ok=True)
    for basename, model in all_models().items():
        write_model(MODELS / f"{basename}.mesh", model)
        lo, hi = model.bounds()
        size = " x ".join(f"{b - a:.3f}" for a, b in zip(lo, hi))
        print(f"{basename}: {len(model.parts)} parts, {size} in")
    wavy_plastic()


if __name__ == "__main__":
    main()
