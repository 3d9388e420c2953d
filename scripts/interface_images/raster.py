"""A small anti-aliased rasterizer for the interface images: shapes are tests of a point, each pixel is sampled on a
grid of sub-pixels, and paint is composited source-over. Only the standard library, so the images can be redrawn on
any machine."""
import math
import pathlib
import struct
import zlib

SUBSAMPLES = 4


def write_png(path, width, height, rgba):
    """Writes 8-bit RGBA pixels (bytes, rows top to bottom) as a PNG file."""
    stride = width * 4
    raw = b"".join(b"\x00" + bytes(rgba[y * stride:(y + 1) * stride]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                   + chunk(b"IEND", b""))


class Canvas:
    """Premultiplied-free RGBA canvas in pixels, origin top left. Colours are (r, g, b, a) with 0-255 components."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [(0.0, 0.0, 0.0, 0.0)] * (width * height)

    def fill(self, inside, color, bounds=None):
        """Paints `color` (a tuple, or a function of x and y giving one) where inside(x, y) holds for the sample
        points; `bounds` (x0, y0, x1, y1) limits the pixels visited."""
        x0, y0, x1, y1 = bounds if bounds else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / SUBSAMPLES
        offsets = [step * (i + 0.5) for i in range(SUBSAMPLES)]
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = sum(1 for sy in offsets for sx in offsets if inside(px + sx, py + sy))
                if hits:
                    paint = color(px + 0.5, py + 0.5) if callable(color) else color
                    self._blend(px, py, paint, hits / (SUBSAMPLES * SUBSAMPLES))

    def _blend(self, x, y, color, coverage):
        r, g, b, a = color
        source_alpha = a / 255.0 * coverage
        dr, dg, db, da = self.pixels[y * self.width + x]
        out_alpha = source_alpha + da * (1 - source_alpha)
        if out_alpha <= 0:
            return
        mix = lambda s, d: (s * source_alpha + d * da * (1 - source_alpha)) / out_alpha
        self.pixels[y * self.width + x] = (mix(r, dr), mix(g, dg), mix(b, db), out_alpha)

    def rgba(self):
        out = bytearray()
        for r, g, b, a in self.pixels:
            out += bytes((round(r), round(g), round(b), round(a * 255)))
        return out

    def save(self, path):
        write_png(path, self.width, self.height, self.rgba())


# Shapes: each returns a test of a point and the bounds it can touch.

def circle(cx, cy, radius):
    return (lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius), (cx - radius, cy - radius,
                                                                             cx + radius, cy + radius)


def ring(cx, cy, radius, width, start_degrees=0.0, span_degrees=360.0):
    """An arc of a ring; angles clockwise from the top."""
    def inside(x, y):
        distance = math.hypot(x - cx, y - cy)
        if abs(distance - radius) > width / 2:
            return False
        angle = (math.degrees(math.atan2(x - cx, cy - y)) - start_degrees) % 360.0
        return angle <= span_degrees
    reach = radius + width / 2
    return inside, (cx - reach, cy - reach, cx + reach, cy + reach)


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        nx = min(max(x, x0 + radius), x1 - radius)
        ny = min(max(y, y0 + radius), y1 - radius)
        return (x - nx) ** 2 + (y - ny) ** 2 <= radius * radius
    return inside, (x0, y0, x1, y1)


def polygon(points):
    def inside(x, y):
        result = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                result = not result
        return result
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return inside, (min(xs), min(ys), max(xs), max(ys))


def line(ax, ay, bx, by, width):
    """A segment with round ends."""
    length_squared = (bx - ax) ** 2 + (by - ay) ** 2

    def inside(x, y):
        t = 0.0 if length_squared == 0 else max(0.0, min(1.0, ((x - ax) * (bx - ax) + (y - ay) * (by - ay))
                                                          / length_squared))
        return (x - ax - t * (bx - ax)) ** 2 + (y - ay - t * (by - ay)) ** 2 <= (width / 2) ** 2
    half = width / 2
    return inside, (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half)


def difference(shape, hole):
    (inside, bounds), (inside_hole, _) = shape, hole
    return (lambda x, y: inside(x, y) and not inside_hole(x, y)), bounds


def vertical_gradient(top_color, bottom_color, y0, y1):
    """A colour function for Canvas.fill blending linearly from top to bottom."""
    def color(x, y):
        t = min(1.0, max(0.0, (y - y0) / (y1 - y0))) if y1 != y0 else 0.0
        return tuple(a + (b - a) * t for a, b in zip(top_color, bottom_color))
    return color


def paint(canvas, shape, color):
    inside, bounds = shape
    canvas.fill(inside, color, bounds)


def save_at_both_scales(folder, name, width, height, drawing):
    """Draws `drawing(canvas, scale)` at 1x and 2x into "<name>.png" and "<name>@2x.png" in the folder."""
    for suffix, scale in (("", 1), ("@2x", 2)):
        canvas = Canvas(width * scale, height * scale)
        drawing(canvas, scale)
        canvas.save(pathlib.Path(folder) / f"{name}{suffix}.png")
