"""Template icons of the media-type filter above a shelf's items: a house for "all item types" and one small glyph
per media type ("<type> Template"). Black on clear, 16 points with an @2x twin."""

from . import raster

BLACK = (0, 0, 0, 255)


def _everywhere(canvas):
    return (0, 0, canvas.width, canvas.height)


def _fill(canvas, inside_and_bounds):
    raster.paint(canvas, inside_and_bounds, BLACK)


def _rect(canvas, s, x0, y0, x1, y1, radius=0.5):
    inside, _ = raster.rounded_rect(x0 * s, y0 * s, x1 * s, y1 * s, radius * s)
    _fill(canvas, (inside, _everywhere(canvas)))


def _hollow_rect(canvas, s, x0, y0, x1, y1, width=1.2, radius=1.0):
    outer = raster.rounded_rect(x0 * s, y0 * s, x1 * s, y1 * s, radius * s)
    hole = raster.rounded_rect((x0 + width) * s, (y0 + width) * s, (x1 - width) * s, (y1 - width) * s,
                               max(0.1, radius - width / 2) * s)
    _fill(canvas, raster.difference(outer, hole))


def _line(canvas, s, ax, ay, bx, by, width=1.3):
    _fill(canvas, raster.line(ax * s, ay * s, bx * s, by * s, width * s))


def _house(canvas, s):
    _fill(canvas, raster.polygon([(8 * s, 1.5 * s), (15 * s, 8 * s), (13 * s, 8 * s), (13 * s, 14.5 * s),
                                  (9.5 * s, 14.5 * s), (9.5 * s, 10 * s), (6.5 * s, 10 * s), (6.5 * s, 14.5 * s),
                                  (3 * s, 14.5 * s), (3 * s, 8 * s), (1 * s, 8 * s)]))


def _book(canvas, s):
    # A closed book with a gap between spine and cover.
    cover = raster.rounded_rect(3 * s, 1.5 * s, 13 * s, 14.5 * s, 1.0 * s)
    gap = raster.line(5.5 * s, 1.0 * s, 5.5 * s, 15.0 * s, 0.9 * s)
    _fill(canvas, raster.difference(cover, gap))


def _movie(canvas, s):
    _hollow_rect(canvas, s, 1.5, 3, 14.5, 13, 1.4, 1.0)
    for y in (5.0, 8.0, 11.0):
        _rect(canvas, s, 3.4, y - 0.6, 4.6, y + 0.6, 0.2)
        _rect(canvas, s, 11.4, y - 0.6, 12.6, y + 0.6, 0.2)


def _music(canvas, s):
    _fill(canvas, raster.circle(4.5 * s, 12.5 * s, 2.2 * s))
    _fill(canvas, raster.circle(11.5 * s, 11 * s, 2.2 * s))
    _line(canvas, s, 6.2, 12.5, 6.2, 3.5, 1.2)
    _line(canvas, s, 13.2, 11, 13.2, 2, 1.2)
    _line(canvas, s, 6.2, 3.5, 13.2, 2, 1.8)


def _software(canvas, s):
    _hollow_rect(canvas, s, 1.5, 2.5, 14.5, 13.5, 1.3, 1.2)
    _line(canvas, s, 4.5, 6, 6.5, 8)
    _line(canvas, s, 6.5, 8, 4.5, 10)
    _line(canvas, s, 8, 10.5, 11.5, 10.5)


def _video_game(canvas, s):
    # A controller: a pad on the left, two buttons on the right, cut out of the body.
    body = raster.rounded_rect(1 * s, 4.5 * s, 15 * s, 12 * s, 3.0 * s)
    cross = raster.polygon([(3.3 * s, 7.6 * s), (4.3 * s, 7.6 * s), (4.3 * s, 6.6 * s), (5.3 * s, 6.6 * s),
                            (5.3 * s, 7.6 * s), (6.3 * s, 7.6 * s), (6.3 * s, 8.6 * s), (5.3 * s, 8.6 * s),
                            (5.3 * s, 9.6 * s), (4.3 * s, 9.6 * s), (4.3 * s, 8.6 * s), (3.3 * s, 8.6 * s)])
    _fill(canvas, raster.difference(raster.difference(raster.difference(body, cross),
                                                      raster.circle(10.5 * s, 9 * s, 0.9 * s)),
                                    raster.circle(12.5 * s, 7.3 * s, 0.9 * s)))


def _toy(canvas, s):
    _fill(canvas, raster.circle(8 * s, 5 * s, 3 * s))
    _rect(canvas, s, 3.5, 8.5, 12.5, 14.5, 2.5)


def _gadget(canvas, s):
    _hollow_rect(canvas, s, 4, 1.5, 12, 14.5, 1.3, 1.5)
    _fill(canvas, raster.circle(8 * s, 12.3 * s, 0.9 * s))


def _tool(canvas, s):
    _line(canvas, s, 3, 13, 10, 6, 2.2)
    _fill(canvas, raster.difference(raster.circle(11.5 * s, 4.5 * s, 3.5 * s), raster.circle(13 * s, 3 * s, 1.8 * s)))


def _apparel(canvas, s):
    _fill(canvas, raster.polygon([(5.5 * s, 2 * s), (8 * s, 3.5 * s), (10.5 * s, 2 * s), (15 * s, 5 * s),
                                  (13 * s, 8 * s), (11.5 * s, 7 * s), (11.5 * s, 14.5 * s), (4.5 * s, 14.5 * s),
                                  (4.5 * s, 7 * s), (3 * s, 8 * s), (1 * s, 5 * s)]))


def _album(canvas, s):
    _fill(canvas, raster.difference(raster.circle(8 * s, 8 * s, 6.5 * s), raster.circle(8 * s, 8 * s, 1.5 * s)))


def _audiobook(canvas, s):
    _fill(canvas, raster.ring(8 * s, 9.5 * s, 5.8 * s, 1.4 * s, 270.0, 180.0))
    _rect(canvas, s, 1.5, 9, 4.5, 14.5, 1.0)
    _rect(canvas, s, 11.5, 9, 14.5, 14.5, 1.0)


def _show(canvas, s):
    _hollow_rect(canvas, s, 1, 3, 15, 12.5, 1.3, 1.2)
    _line(canvas, s, 5, 14.5, 11, 14.5, 1.2)


IMAGES = {
    "House Template": _house,
    "Book Template": _book,
    "Movie Template": _movie,
    "Music Template": _music,
    "Software Template": _software,
    "VideoGame Template": _video_game,
    "Toy Template": _toy,
    "Gadget Template": _gadget,
    "Tool Template": _tool,
    "Apparel Template": _apparel,
    "iTunesAlbum Template": _album,
    "iTunesAudiobook Template": _audiobook,
    "iTunesMovie Template": _movie,
    "iTunesBook Template": _book,
    "iTunesShow Template": _show,
}


def draw(resources_folder):
    for name, drawing in IMAGES.items():
        raster.save_at_both_scales(resources_folder, name, 16, 16, drawing)
