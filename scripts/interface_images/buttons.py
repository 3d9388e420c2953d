"""Images of the bottom bar's buttons: the scanner kinds' template images, black shapes on transparency that the
buttons fit to their size and tint. Drawn at 32 x 32 points, with an @2x twin of 64 x 64 pixels."""

from . import raster

BLACK = (0, 0, 0, 255)


def _usb(canvas, scale):
    """The USB trident: a stem with a round foot, a centre arrow head and two side branches (circle and square)."""
    s = scale
    raster.paint(canvas, raster.line(16 * s, 7 * s, 16 * s, 24 * s, 2.2 * s), BLACK)
    raster.paint(canvas, raster.polygon([(16 * s, 2.5 * s), (19.5 * s, 8 * s), (12.5 * s, 8 * s)]), BLACK)
    raster.paint(canvas, raster.circle(16 * s, 26 * s, 3.2 * s), BLACK)
    raster.paint(canvas, raster.line(16 * s, 20 * s, 9 * s, 15 * s, 2.2 * s), BLACK)
    raster.paint(canvas, raster.line(9 * s, 15 * s, 9 * s, 12 * s, 2.2 * s), BLACK)
    raster.paint(canvas, raster.circle(9 * s, 10.5 * s, 2.6 * s), BLACK)
    raster.paint(canvas, raster.line(16 * s, 17 * s, 23 * s, 12.5 * s, 2.2 * s), BLACK)
    raster.paint(canvas, raster.line(23 * s, 12.5 * s, 23 * s, 10 * s, 2.2 * s), BLACK)
    raster.paint(canvas, raster.rounded_rect(20.6 * s, 6 * s, 25.4 * s, 10.8 * s, 0.6 * s), BLACK)


def _phone(canvas, scale):
    """A phone seen from the front: a rounded body with the screen, the speaker slot and a home button ring cut out."""
    s = scale
    body = raster.rounded_rect(9 * s, 2 * s, 23 * s, 30 * s, 3 * s)
    holes = [raster.rounded_rect(11 * s, 6 * s, 21 * s, 24.5 * s, 0.5 * s),
             raster.line(14.5 * s, 4 * s, 17.5 * s, 4 * s, 0.9 * s),
             raster.ring(16 * s, 27.2 * s, 1.2 * s, 0.8 * s)]
    shape = body
    for hole in holes:
        shape = raster.difference(shape, hole)
    raster.paint(canvas, shape, BLACK)


IMAGES = {
    "USB Template": _usb,
    "iPhone Template": _phone,
}


def draw(resources_folder):
    for name, drawing in IMAGES.items():
        raster.save_at_both_scales(resources_folder, name, 32, 32, drawing)
