"""The progress panel's images, light shapes for its dark see-through background: the pictures beside the animated
icon ("hud-icon-bl1", "hud-icon-bl2", "hud-icon-folder", "hud-icon-network") and the numbered frames of its two
animations ("hud-radiowaves-1" to "-12": waves going out from a mast; "importing-1" to "-12": a light running along
a row of arrows)."""
import math

from .raster import Canvas, circle, line, paint, polygon, ring, rounded_rect, vertical_gradient

FRAMES = 12
ICON = 32
FRAME_SIZE = (64, 40)

LIGHT = (236, 238, 242, 255)
MID = (176, 182, 192, 255)
DIM = (120, 126, 136, 255)
BLUE_LIGHT = (200, 218, 240, 255)
BLUE = (126, 160, 206, 255)


def with_alpha(color, alpha):
    return color[:3] + (round(255 * max(0.0, min(1.0, alpha))),)


def ellipse(cx, cy, rx, ry):
    return (lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0), (cx - rx, cy - ry, cx + rx, cy + ry)


def ellipse_outline(cx, cy, rx, ry, width):
    outer, bounds = ellipse(cx, cy, rx + width / 2, ry + width / 2)
    inner, _ = ellipse(cx, cy, max(0.01, rx - width / 2), max(0.01, ry - width / 2))
    return (lambda x, y: outer(x, y) and not inner(x, y)), bounds


def clipped(shape, clip):
    (inside, bounds), (inside_clip, _) = shape, clip
    return (lambda x, y: inside(x, y) and inside_clip(x, y)), bounds


def book(canvas, x0, y0, x1, y1, top, bottom):
    """An upright book: a body with a light gradient and two bands across its spine."""
    paint(canvas, rounded_rect(x0, y0, x1, y1, 1.5), vertical_gradient(top, bottom, y0, y1))
    height = y1 - y0
    for band in (0.18, 0.78):
        y = y0 + height * band
        paint(canvas, rounded_rect(x0 + 1, y, x1 - 1, y + 1.5, 0.5), with_alpha(DIM, 0.9))


def draw_book(path):
    canvas = Canvas(ICON, ICON)
    paint(canvas, polygon([(9, 6), (23, 6), (25, 8), (25, 28), (9, 28)]), vertical_gradient(LIGHT, MID, 6, 28))
    paint(canvas, rounded_rect(7, 5, 12, 28, 1.5), vertical_gradient(BLUE_LIGHT, BLUE, 5, 28))
    for y in (9, 23):
        paint(canvas, line(8, y, 11, y, 1.2), with_alpha(LIGHT, 0.9))
    for y in (11, 14, 17):
        paint(canvas, line(15, y, 22, y, 1.0), with_alpha(DIM, 0.8))
    canvas.save(path)


def draw_library(path):
    canvas = Canvas(ICON, ICON)
    book(canvas, 4, 8, 10, 27, LIGHT, MID)
    book(canvas, 11, 5, 17, 27, BLUE_LIGHT, BLUE)
    book(canvas, 18, 9, 23, 27, LIGHT, MID)
    # The last book leans on its neighbour.
    inside, _ = polygon([(24, 12), (28, 10.5), (30, 26.5), (26, 27.5)])
    paint(canvas, (inside, (23, 10, 31, 28)), vertical_gradient(MID, DIM, 10, 28))
    paint(canvas, rounded_rect(2, 27, 30, 29.5, 1), LIGHT)
    canvas.save(path)


def draw_folder(path):
    canvas = Canvas(ICON, ICON)
    paint(canvas, polygon([(3, 8), (12, 8), (14.5, 10.5), (29, 10.5), (29, 26), (3, 26)]), with_alpha(BLUE, 1))
    paint(canvas, rounded_rect(3, 12.5, 29, 27, 1.5), vertical_gradient(BLUE_LIGHT, BLUE, 12.5, 27))
    paint(canvas, line(4.5, 14, 27.5, 14, 1.0), with_alpha(LIGHT, 0.7))
    canvas.save(path)


def draw_network(path):
    canvas = Canvas(ICON, ICON)
    cx, cy, r = 16, 16, 12
    paint(canvas, circle(cx, cy, r), vertical_gradient(with_alpha(BLUE_LIGHT, 0.35), with_alpha(BLUE, 0.35), 4, 28))
    globe = circle(cx, cy, r - 0.6)
    for rx in (4.5, 9):
        paint(canvas, clipped(ellipse_outline(cx, cy, rx, r, 1.2), globe), LIGHT)
    paint(canvas, line(cx, cy - r, cx, cy + r, 1.2), LIGHT)
    for y, half in ((cy, r), (cy - 6.5, r * 0.83), (cy + 6.5, r * 0.83)):
        paint(canvas, line(cx - half, y, cx + half, y, 1.2), LIGHT)
    paint(canvas, ring(cx, cy, r, 1.6), LIGHT)
    canvas.save(path)


def draw_radiowaves(path, frame):
    """Three waves leave the mast on each side; one cycle moves each wave out to the next one's place."""
    width, height = FRAME_SIZE
    canvas = Canvas(width, height)
    cx, cy = width / 2, height / 2 - 2
    paint(canvas, polygon([(cx - 1.5, cy), (cx + 1.5, cy), (cx + 4, height - 4), (cx - 4, height - 4)]), MID)
    paint(canvas, circle(cx, cy, 3), LIGHT)
    phase = (frame - 1) / FRAMES
    for wave in range(3):
        position = (wave + phase) / 3  # 0 at the mast, 1 at the edge
        radius = 7 + position * 18
        alpha = math.sin(math.pi * position) ** 0.8
        color = with_alpha(LIGHT, alpha)
        paint(canvas, ring(cx, cy, radius, 2.2, 55, 70), color)
        paint(canvas, ring(cx, cy, radius, 2.2, 235, 70), color)
    canvas.save(path)


def draw_importing(path, frame):
    """A row of arrows pointing right, lit one after the other from left to right."""
    width, height = FRAME_SIZE
    canvas = Canvas(width, height)
    count, step = 5, 10
    left = (width - (count - 1) * step) / 2 - 3
    lit = (frame - 1) / FRAMES * (count + 1) - 1  # runs from before the first arrow to past the last
    for index in range(count):
        x = left + index * step
        closeness = max(0.0, 1.0 - abs(index - lit) / 1.5)
        color = tuple(round(a + (b - a) * closeness) for a, b in zip(DIM, LIGHT))
        points = [(x, 12), (x + 4, 12), (x + 10, 20), (x + 4, 28), (x, 28), (x + 6, 20)]
        paint(canvas, polygon(points), color)
    canvas.save(path)


def draw(resources_folder):
    draw_book(resources_folder / "hud-icon-bl1.png")
    draw_library(resources_folder / "hud-icon-bl2.png")
    draw_folder(resources_folder / "hud-icon-folder.png")
    draw_network(resources_folder / "hud-icon-network.png")
    for frame in range(1, FRAMES + 1):
        draw_radiowaves(resources_folder / f"hud-radiowaves-{frame}.png", frame)
        draw_importing(resources_folder / f"importing-{frame}.png", frame)
