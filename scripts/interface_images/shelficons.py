"""Template icons of shelves in the source list: a plain shelf (a board holding three books), a rule-based shelf (the
same with a spark of rules over it) and the whole library (a bookcase of two full boards). Black on clear, 16 points
with an @2x twin."""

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


def _library(canvas, scale):
    s = scale
    everywhere = (0, 0, canvas.width, canvas.height)
    # The bookcase's sides, with a board under each of its two rows of books.
    for x0, x1 in ((0.5, 1.8), (14.2, 15.5)):
        side, _ = raster.rounded_rect(x0 * s, 0.5 * s, x1 * s, 15.5 * s, 0.4 * s)
        raster.paint(canvas, (side, everywhere), BLACK)
    for top in (6.5, 14.0):
        board, _ = raster.rounded_rect(0.5 * s, top * s, 15.5 * s, (top + 1.5) * s, 0.3 * s)
        raster.paint(canvas, (board, everywhere), BLACK)
    for row_bottom, books in ((6.5, ((2.6, 1.6, 2.0), (4.8, 1.4, 3.0), (6.8, 1.8, 1.5), (9.2, 1.4, 2.5))),
                              (14.0, ((2.6, 1.8, 3.5), (5.0, 1.4, 2.5), (7.0, 1.6, 3.0), (9.2, 1.5, 4.0)))):
        for x0, width, top in books:
            book, _ = raster.rounded_rect(x0 * s, (row_bottom - 6.5 + top) * s, (x0 + width) * s, row_bottom * s,
                                          0.3 * s)
            raster.paint(canvas, (book, everywhere), BLACK)
        # A leaning book ends each row.
        raster.paint(canvas, raster.line(11.4 * s, (row_bottom - 0.3) * s, 13.4 * s, (row_bottom - 4.2) * s,
                                         1.4 * s), BLACK)


IMAGES = {
    "Shelf Template": (16, 16, _plain_shelf),
    "Smart Shelf Template": (16, 16, _smart_shelf),
    "Library Template": (16, 16, _library),
}


def draw(resources_folder):
    for name, (width, height, drawing) in IMAGES.items():
        raster.save_at_both_scales(resources_folder, name, width, height, drawing)
