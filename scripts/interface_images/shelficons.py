"""Template icons of user shelves in the source list: a plain shelf (a board holding three books) and a rule-based
shelf (the same with a spark of rules over it). Black on clear, 16 points with an @2x twin."""

from . import raster

BLACK = (0, 0, 0, 255)


def _books_on_board(canvas, scale):
    s = scale
    everywhere = (0, 0, canvas.width, canvas.height)
    board, _ = raster.rounded_rect(1 * s, 12.5 * s, 15 * s, 14.5 * s, 0.5 * s)
    raster.paint(canvas, (board, everywhere), BLACK)
    for x0, top, width in ((2.5, 5.0, 2.5), (5.5, 6.5, 2.0), (8.0, 8.5, 2.5)):
        book, _ = raster.rounded_rect(x0 * s, top * s, (x0 + width) * s, 12.5 * s, 0.4 * s)
        raster.paint(canvas, (book, everywhere), BLACK)
    # A leaning fourth book closes the row.
    raster.paint(canvas, raster.line(11.5 * s, 12.2 * s, 14.0 * s, 7.0 * s, 2.0 * s), BLACK)


def _plain_shelf(canvas, scale):
    _books_on_board(canvas, scale)


def _smart_shelf(canvas, scale):
    _books_on_board(canvas, scale)
    s = scale
    # A four-pointed spark above the leaning book.
    raster.paint(canvas, raster.polygon([(13 * s, 0.5 * s), (13.8 * s, 2.7 * s), (16 * s, 3.5 * s), (13.8 * s, 4.3 * s),
                                         (13 * s, 6.5 * s), (12.2 * s, 4.3 * s), (10 * s, 3.5 * s),
                                         (12.2 * s, 2.7 * s)]), BLACK)


IMAGES = {
    "Shelf Template": (16, 16, _plain_shelf),
    "Smart Shelf Template": (16, 16, _smart_shelf),
}


def draw(resources_folder):
    for name, (width, height, drawing) in IMAGES.items():
        raster.save_at_both_scales(resources_folder, name, width, height, drawing)
