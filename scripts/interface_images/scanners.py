"""Images of the scan pane: the scanner kinds' template images (black shapes on transparency, 32 x 32 points) and
the camera view's aiming corner "Scan-Guide" (24 x 24 points, white, drawn as the top-right corner; the view mirrors
it for the other three). Each with an @2x twin."""

from . import raster

BLACK = (0, 0, 0, 255)
GUIDE_WHITE = (255, 255, 255, 230)


def _bluetooth(canvas, scale):
    """The rune: a stem with two closed arrow heads crossing it to the left."""
    s = scale
    width = 2.4 * s
    for a, b in (((16, 3), (16, 29)), ((16, 3), (23, 10)), ((23, 10), (9, 22)),
                 ((16, 29), (23, 22)), ((23, 22), (9, 10))):
        raster.paint(canvas, raster.line(a[0] * s, a[1] * s, b[0] * s, b[1] * s, width), BLACK)


def _camera(canvas, scale):
    """A camera body with a viewfinder bump on top and its lens cut out as a ring around a dot."""
    s = scale
    body = raster.rounded_rect(3 * s, 9 * s, 29 * s, 27 * s, 3 * s)
    body = raster.difference(body, raster.ring(16 * s, 18 * s, 5 * s, 2 * s))
    raster.paint(canvas, body, BLACK)
    raster.paint(canvas, raster.rounded_rect(11 * s, 5.5 * s, 21 * s, 10 * s, 1.2 * s), BLACK)


def _handheld_scanner(canvas, scale):
    """A scanner held like a pistol: a long head reading to the right and a handle under it."""
    s = scale
    head = raster.polygon([(3 * s, 6 * s), (24 * s, 6 * s), (29 * s, 9.5 * s), (29 * s, 15 * s), (3 * s, 15 * s)])
    head = raster.difference(head, raster.line(27 * s, 10.5 * s, 27 * s, 13.5 * s, 1.2 * s))
    raster.paint(canvas, head, BLACK)
    raster.paint(canvas, raster.polygon([(8 * s, 14 * s), (17 * s, 14 * s), (14 * s, 29 * s), (6 * s, 29 * s)]),
                 BLACK)


def _pocket_scanner(canvas, scale):
    """A small scanner kept on a key ring: an upright rounded body with a reading window and one button."""
    s = scale
    body = raster.rounded_rect(10 * s, 3 * s, 22 * s, 29 * s, 4 * s)
    body = raster.difference(body, raster.line(13 * s, 7 * s, 19 * s, 7 * s, 1.4 * s))
    body = raster.difference(body, raster.ring(16 * s, 20 * s, 2.6 * s, 1.2 * s))
    raster.paint(canvas, body, BLACK)


def _scan_guide(canvas, scale):
    """The top-right corner of the aiming box: a bar along the top edge meeting one down the right edge."""
    s = scale
    raster.paint(canvas, raster.rounded_rect(6 * s, 1 * s, 23 * s, 4 * s, 1.5 * s), GUIDE_WHITE)
    raster.paint(canvas, raster.rounded_rect(20 * s, 1 * s, 23 * s, 18 * s, 1.5 * s), GUIDE_WHITE)


TEMPLATES = {
    "Bluetooth Template": _bluetooth,
    "Camera Template": _camera,
    "Microvision Scanner Template": _handheld_scanner,
    "Opticon Scanner Template": _pocket_scanner,
}


def draw(resources_folder):
    for name, drawing in TEMPLATES.items():
        raster.save_at_both_scales(resources_folder, name, 32, 32, drawing)
    raster.save_at_both_scales(resources_folder, "Scan-Guide", 24, 24, _scan_guide)
