"""Images of the source list: the pieces of the sliding on/off switch (a capsule cut into caps and a middle, track
fills, the on and off labels, the thumb), the row's editing controls (delete button, drag handle), the warning
button and the template image of the expanding bottom-bar button. Drawn at their size in points, with an @2x twin."""

from . import raster

SWITCH_HEIGHT = 18
SWITCH_CAP = 9
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def _capsule(scale, width):
    h = SWITCH_HEIGHT * scale
    return raster.rounded_rect(0, 0, width * scale, h, h / 2)


def _shape_mask(piece):
    """The switch's outline: a capsule of 2 caps and a 1-point middle; each piece is its slice of the capsule."""
    def draw(canvas, scale):
        offset = {"L": 0, "M": SWITCH_CAP, "R": SWITCH_CAP + 1}[piece] * scale
        inside, _ = _capsule(scale, 2 * SWITCH_CAP + 1)
        raster.paint(canvas, (lambda x, y: inside(x + offset, y), (0, 0, canvas.width, canvas.height)), BLACK)
    return draw


def _shape_shadow(piece):
    """The inner shadow over the track: a dark rim, heavier along the top edge."""
    def draw(canvas, scale):
        offset = {"L": 0, "M": SWITCH_CAP, "R": SWITCH_CAP + 1}[piece] * scale
        width = (2 * SWITCH_CAP + 1) * scale
        h = SWITCH_HEIGHT * scale
        outer, _ = raster.rounded_rect(0, 0, width, h, h / 2)
        inner, _ = raster.rounded_rect(1 * scale, 1 * scale, width - 1 * scale, h - 1 * scale, h / 2 - 1 * scale)
        top, _ = raster.rounded_rect(1 * scale, 2 * scale, width - 1 * scale, h - 1 * scale, h / 2 - 1 * scale)
        everywhere = (0, 0, canvas.width, canvas.height)
        raster.paint(canvas, (lambda x, y: outer(x + offset, y) and not inner(x + offset, y), everywhere),
                     (0, 0, 0, 110))
        raster.paint(canvas, (lambda x, y: inner(x + offset, y) and not top(x + offset, y), everywhere),
                     (0, 0, 0, 55))
    return draw


def _track(top, bottom):
    def draw(canvas, scale):
        raster.paint(canvas, (lambda x, y: True, (0, 0, canvas.width, canvas.height)),
                     raster.vertical_gradient(top, bottom, 0, canvas.height))
    return draw


def _label_on(canvas, scale):
    raster.paint(canvas, raster.line(3 * scale, 1.5 * scale, 3 * scale, 8.5 * scale, 1.6 * scale), WHITE)


def _label_off(canvas, scale):
    raster.paint(canvas, raster.ring(5 * scale, 5 * scale, 3.4 * scale, 1.4 * scale), (140, 140, 140, 255))


def _thumb(fill):
    def draw(canvas, scale):
        s = scale
        raster.paint(canvas, raster.circle(9 * s, 9.6 * s, 8.6 * s), (0, 0, 0, 70))
        raster.paint(canvas, raster.circle(9 * s, 9 * s, 8.5 * s), (170, 170, 170, 255))
        raster.paint(canvas, raster.circle(9 * s, 9 * s, 7.8 * s), raster.vertical_gradient(fill[0], fill[1], 1 * s,
                                                                                             17 * s))
    return draw


def _delete_button(canvas, scale):
    s = scale
    raster.paint(canvas, raster.circle(8 * s, 8 * s, 7 * s), (200, 30, 30, 255))
    raster.paint(canvas, raster.circle(8 * s, 8 * s, 6 * s), raster.vertical_gradient((240, 80, 70, 255),
                                                                                       (205, 35, 30, 255), 2 * s,
                                                                                       14 * s))
    raster.paint(canvas, raster.line(4.5 * s, 8 * s, 11.5 * s, 8 * s, 2 * s), WHITE)


def _grabber(canvas, scale):
    s = scale
    for y in (5, 8, 11):
        raster.paint(canvas, raster.line(3 * s, y * s, 13 * s, y * s, 1.2 * s), (128, 128, 128, 255))


def _warning(canvas, scale):
    s = scale
    raster.paint(canvas, raster.polygon([(8 * s, 1 * s), (15.5 * s, 14.5 * s), (0.5 * s, 14.5 * s)]),
                 (150, 110, 0, 255))
    raster.paint(canvas, raster.polygon([(8 * s, 2.8 * s), (14 * s, 13.6 * s), (2 * s, 13.6 * s)]),
                 (250, 200, 40, 255))
    raster.paint(canvas, raster.line(8 * s, 6 * s, 8 * s, 9.5 * s, 1.6 * s), BLACK)
    raster.paint(canvas, raster.circle(8 * s, 11.8 * s, 0.9 * s), BLACK)


def _expand_source_list(canvas, scale):
    """A sidebar beside a page, with an arrow pointing out of the sidebar: the list grows."""
    s = scale
    frame = raster.difference(raster.rounded_rect(1 * s, 2 * s, 15 * s, 14 * s, 1.5 * s),
                              raster.rounded_rect(2.3 * s, 3.3 * s, 13.7 * s, 12.7 * s, 0.5 * s))
    raster.paint(canvas, frame, BLACK)
    raster.paint(canvas, raster.line(6 * s, 3 * s, 6 * s, 13 * s, 1.2 * s), BLACK)
    raster.paint(canvas, raster.line(8.5 * s, 8 * s, 12 * s, 8 * s, 1.3 * s), BLACK)
    raster.paint(canvas, raster.polygon([(12.8 * s, 8 * s), (10.5 * s, 5.8 * s), (10.5 * s, 10.2 * s)]), BLACK)


BLUE_TRACK = ((40, 110, 225, 255), (95, 160, 250, 255))
CLEAR_TRACK = ((228, 228, 228, 255), (252, 252, 252, 255))

# name: (width, height in points, drawing)
IMAGES = {
    "UISwitchShapeMask L": (SWITCH_CAP, SWITCH_HEIGHT, _shape_mask("L")),
    "UISwitchShapeMask M": (1, SWITCH_HEIGHT, _shape_mask("M")),
    "UISwitchShapeMask R": (SWITCH_CAP, SWITCH_HEIGHT, _shape_mask("R")),
    "UISwitchShapeShadow L": (SWITCH_CAP, SWITCH_HEIGHT, _shape_shadow("L")),
    "UISwitchShapeShadow M": (1, SWITCH_HEIGHT, _shape_shadow("M")),
    "UISwitchShapeShadow R": (SWITCH_CAP, SWITCH_HEIGHT, _shape_shadow("R")),
    "UISwitchTrackBlue Center": (1, SWITCH_HEIGHT, _track(*BLUE_TRACK)),
    "UISwitchTrackClear Center": (1, SWITCH_HEIGHT, _track(*CLEAR_TRACK)),
    "UISwitchButtonOn": (6, 10, _label_on),
    "UISwitchButtonOff": (10, 10, _label_off),
    "UISwitchThumb": (18, 18, _thumb(((255, 255, 255, 255), (236, 236, 236, 255)))),
    "UISwitchThumbPressed": (18, 18, _thumb(((218, 218, 218, 255), (198, 198, 198, 255)))),
    "SourceListDeleteButton": (16, 16, _delete_button),
    "SourceListGrabber": (16, 16, _grabber),
    "SourceListWarning": (16, 16, _warning),
    "ExpandSourceListTemplate": (16, 16, _expand_source_list),
}


def draw(resources_folder):
    for name, (width, height, drawing) in IMAGES.items():
        raster.save_at_both_scales(resources_folder, name, width, height, drawing)
