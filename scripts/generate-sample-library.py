#!/usr/bin/env python3
"""Writes Resources/"Sample Brambly Library.plist", the small sample library a new user can start with: a binary
property list, an array with one dictionary per item (attribute names of the item as keys, an optional
"firstSynopsis"). The items are invented editions of old public-domain works and plain everyday things; every item
gets a cover drawn here: a coloured ground with a band, the title and the creator in a small dot-matrix lettering.
Run from the repository root; the output is committed."""
import datetime
import pathlib
import plistlib
import sys
import tempfile

scripts = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(scripts))
from interface_images import raster  # noqa: E402

OUTPUT = scripts.parent / "Resources" / "Sample Brambly Library.plist"
COVER_WIDTH, COVER_HEIGHT = 84, 128

# 5 × 7 capitals, digits and a little punctuation; "#" is ink.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": [".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    ",": [".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."],
    "'": ["..#..", "..#..", ".#...", ".....", ".....", ".....", "....."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    "&": [".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "/": ["....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}
ACCENTS = str.maketrans("ÀÁÂÄÉÈÊËÍÎÏÓÔÖÚÛÜÇÑ", "AAAAEEEEIIIOOOUUUCN")


def wrap(text, columns):
    lines, current = [], ""
    for word in text.upper().translate(ACCENTS).split():
        word = "".join(c for c in word if c in GLYPHS)
        while len(word) > columns:
            if current:
                lines.append(current)
                current = ""
            lines.append(word[:columns])
            word = word[columns:]
        candidate = f"{current} {word}" if current else word
        if len(candidate) <= columns:
            current = candidate
        else:
            lines.append(current)
            current = word
    if current:
        lines.append(current)
    return lines


def draw_text(canvas, lines, top, dot, color):
    """Centred lines of dot-matrix capitals; each dot a small square of `dot` pixels."""
    advance, line_height = 6 * dot, 9 * dot
    for row, line in enumerate(lines):
        left = (canvas.width - (len(line) * advance - dot)) / 2
        y0 = top + row * line_height
        for index, character in enumerate(line):
            for gy, pattern in enumerate(GLYPHS[character]):
                for gx, ink in enumerate(pattern):
                    if ink == "#":
                        x = left + index * advance + gx * dot
                        y = y0 + gy * dot
                        raster.paint(canvas, raster.rounded_rect(x, y, x + dot, y + dot, dot * 0.3), color)
    return top + len(lines) * line_height


def cover_png(title, creator, ground, ink):
    canvas = raster.Canvas(COVER_WIDTH, COVER_HEIGHT)
    raster.paint(canvas, raster.rounded_rect(0, 0, COVER_WIDTH, COVER_HEIGHT, 0), ground + (255,))
    band = tuple(round(c * 0.78) for c in ground) + (255,)
    raster.paint(canvas, raster.rounded_rect(0, 88, COVER_WIDTH, 112, 0), band)
    raster.paint(canvas, raster.line(10, 14, COVER_WIDTH - 10, 14, 1.5), ink + (255,))
    # The longest word decides the size of the lettering, so no word is broken.
    longest = max(len(word) for word in title.split())
    dot = min(2.0, (COVER_WIDTH - 10) / (6 * longest))
    title_lines = wrap(title, int((COVER_WIDTH - 10 + dot) // (6 * dot)))[:5]
    bottom = draw_text(canvas, title_lines, 22, dot, ink + (255,))
    raster.paint(canvas, raster.line(30, bottom + 2, COVER_WIDTH - 30, bottom + 2, 1), ink + (255,))
    draw_text(canvas, wrap(creator, 13)[:2], 93, 1, ink + (255,))
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "cover.png"
        canvas.save(path)
        return path.read_bytes()


def packed_rgba(color):
    """Red in bits 0-7, green 8-15, blue 16-23, opaque alpha in 24-31, read as the signed 32-bit stored value."""
    value = color[0] | color[1] << 8 | color[2] << 16 | 255 << 24
    return value - (1 << 32)


def day(year, month=1, date=1):
    return datetime.datetime(year, month, date, 12, 0, 0)


def synopsis(text):
    return {"order": 0.0, "source": "Brambly Library", "htmlString": f"<p>{text}</p>"}


# (type, title, creators, publisher, date, extra attributes, synopsis, ground colour, ink colour)
ITEMS = [
    ("Book", "Pride and Prejudice", "Jane Austen", "Harbour Lane Press", day(1813, 1, 28),
     {"pages": 432, "genresCompositeString": "Classics\nRomance"},
     "Five unmarried sisters, one proud gentleman and a great deal of first impressions that turn out to be wrong.",
     (233, 220, 196), (92, 42, 54)),
    ("Book", "Moby-Dick", "Herman Melville", "Old Quarry Books", day(1851, 10, 18),
     {"pages": 720, "subtitle": "or, The Whale", "genresCompositeString": "Classics\nAdventure"},
     "A schoolteacher signs on to a whaling ship whose captain has only one whale in mind.",
     (28, 58, 94), (236, 228, 206)),
    ("Book", "The Time Machine", "H. G. Wells", "Kestrel Street Editions", day(1895, 5, 7),
     {"pages": 118, "genresCompositeString": "Science Fiction"}, None, (52, 52, 60), (240, 186, 72)),
    ("Book", "Frankenstein", "Mary Shelley", "Harbour Lane Press", day(1818, 1, 1),
     {"pages": 280, "subtitle": "or, The Modern Prometheus", "genresCompositeString": "Classics\nHorror"},
     "A young scientist builds a living being and flees from what he has made.", (64, 86, 60), (222, 232, 206)),
    ("Book", "Great Expectations", "Charles Dickens", "Old Quarry Books", day(1861, 8, 1),
     {"pages": 544}, None, (120, 40, 36), (244, 226, 190)),
    ("Book", "The Adventures of Sherlock Holmes", "Arthur Conan Doyle", "Kestrel Street Editions",
     day(1892, 10, 14), {"pages": 307, "genresCompositeString": "Mystery"}, None, (30, 30, 34), (214, 190, 140)),
    ("Book", "Little Women", "Louisa May Alcott", "Harbour Lane Press", day(1868, 9, 30),
     {"pages": 449}, None, (196, 214, 226), (64, 60, 110)),
    ("Book", "Treasure Island", "Robert Louis Stevenson", "Old Quarry Books", day(1883, 11, 14),
     {"pages": 292, "genresCompositeString": "Adventure"},
     "A map, a cook with one leg and a boy who hears too much aboard the Hispaniola.", (214, 164, 74),
     (58, 34, 20)),
    ("Book", "The Odyssey", "Homer", "Kestrel Street Editions", day(1900, 3, 1),
     {"pages": 416, "illustratorsCompositeString": "Ada Thornbury"}, None, (22, 84, 104), (246, 214, 160)),
    ("Book", "Walden", "Henry David Thoreau", "Harbour Lane Press", day(1854, 8, 9),
     {"pages": 352, "subtitle": "or, Life in the Woods"}, None, (176, 196, 150), (40, 60, 36)),
    ("Movie", "Nosferatu", "F. W. Murnau", "Silver Nitrate Films", day(1922, 3, 4),
     {"minutes": 94, "formatSingularString": "Blu-ray", "theatricalDate": day(1922, 3, 4)},
     "A house agent travels to a distant castle to sell a house to a count who never sleeps at night.",
     (18, 18, 20), (200, 40, 40)),
    ("Movie", "Metropolis", "Fritz Lang", "Silver Nitrate Films", day(1927, 1, 10),
     {"minutes": 153, "formatSingularString": "DVD", "theatricalDate": day(1927, 1, 10)}, None,
     (180, 160, 110), (26, 26, 30)),
    ("Movie", "The General", "Buster Keaton\nClyde Bruckman", "Silver Nitrate Films", day(1926, 12, 31),
     {"minutes": 78, "formatSingularString": "DVD"}, None, (90, 70, 50), (240, 230, 210)),
    ("Movie", "The Cabinet of Dr. Caligari", "Robert Wiene", "Silver Nitrate Films", day(1920, 2, 26),
     {"minutes": 76, "formatSingularString": "Blu-ray"}, None, (96, 120, 60), (250, 240, 150)),
    ("Movie", "A Trip to the Moon", "Georges Méliès", "Silver Nitrate Films", day(1902, 9, 1),
     {"minutes": 14, "formatSingularString": "DVD"},
     "Six astronomers are fired from a cannon and land in the eye of the Moon.", (14, 22, 60), (246, 232, 150)),
    ("Music", "The Four Seasons", "Antonio Vivaldi", "Fieldfare Records", day(2009, 4, 6),
     {"conductorsCompositeString": "Marta Lindqvist", "numberOfMedia": 1}, None, (216, 120, 60), (255, 246, 226)),
    ("Music", "Goldberg Variations", "Johann Sebastian Bach", "Fieldfare Records", day(2012, 9, 17),
     {"numberOfMedia": 1}, None, (240, 236, 226), (40, 40, 40)),
    ("Music", "Symphony No. 9", "Ludwig van Beethoven", "Fieldfare Records", day(2015, 12, 1),
     {"conductorsCompositeString": "Tomas Ferreira", "numberOfMedia": 1}, None, (120, 20, 30), (236, 200, 120)),
    ("Music", "The Nutcracker", "Pyotr Ilyich Tchaikovsky", "Fieldfare Records", day(2011, 11, 21),
     {"numberOfMedia": 2}, None, (30, 70, 50), (230, 200, 90)),
    ("Music", "Maple Leaf Rag & Other Rags", "Scott Joplin", "Fieldfare Records", day(2018, 5, 4),
     {"numberOfMedia": 1}, None, (236, 200, 70), (70, 30, 20)),
    ("VideoGame", "Lanterns of the Deep", "Thornbush Games", "Thornbush Games", day(2019, 10, 3),
     {"platformsCompositeString": "Linux", "audienceRecommendedAgeSingularString": "10+"}, None, (10, 40, 70),
     (120, 230, 220)),
    ("VideoGame", "Orchard Keeper", "Little Wren Studio", "Thornbush Games", day(2021, 4, 22),
     {"platformsCompositeString": "Linux", "minimumPlayers": 1, "maximumPlayers": 2},
     "Plant, prune and harvest through twelve seasons on a hillside orchard.", (110, 160, 60), (255, 250, 220)),
    ("VideoGame", "Starfall Racers", "Comet Tail Interactive", "Thornbush Games", day(2017, 6, 9),
     {"platformsCompositeString": "Linux", "minimumPlayers": 1, "maximumPlayers": 4}, None, (60, 20, 90),
     (250, 200, 60)),
    ("VideoGame", "Chess Classics", "Gambit Works", "Thornbush Games", day(2016, 2, 12),
     {"platformsCompositeString": "Linux", "minimumPlayers": 1, "maximumPlayers": 2}, None, (200, 200, 196),
     (30, 30, 30)),
    ("Software", "Ledger Home Accounts", "Quill & Abacus", "Quill & Abacus", day(2020, 1, 15),
     {"platformsCompositeString": "Linux"}, None, (30, 100, 80), (240, 250, 240)),
    ("Software", "Sketchbook Studio", "Paper Moth Software", "Paper Moth Software", day(2022, 3, 8),
     {"platformsCompositeString": "Linux"}, None, (250, 246, 236), (200, 70, 50)),
    ("Software", "Typing Tutor Deluxe", "Clatter Keys", "Clatter Keys", day(2018, 8, 27),
     {"platformsCompositeString": "Linux"}, None, (40, 40, 46), (120, 220, 120)),
    ("Gadget", "Pocket Weather Station", "Nimbus Works", "Nimbus Works", day(2021, 5, 3), {}, None,
     (140, 190, 230), (20, 40, 80)),
    ("Gadget", "Solar Desk Lamp", "Heliotrope", "Heliotrope", day(2020, 9, 14), {}, None, (250, 210, 60),
     (60, 50, 20)),
    ("Gadget", "Retro Wireless Speaker", "Valve & Grille", "Valve & Grille", day(2019, 11, 29), {}, None,
     (150, 90, 60), (250, 236, 210)),
    ("Toy", "Wooden Train Set", "Acorn & Pine Toys", "Acorn & Pine Toys", day(2018, 10, 1),
     {"audienceRecommendedAgeSingularString": "3+"}, None, (200, 60, 50), (250, 240, 200)),
    ("Toy", "Spinning Top Collection", "Acorn & Pine Toys", "Acorn & Pine Toys", day(2020, 6, 18),
     {"audienceRecommendedAgeSingularString": "5+"}, None, (60, 130, 190), (255, 240, 120)),
    ("Toy", "Red Falcon Kite", "Windward Kites", "Windward Kites", day(2017, 4, 2), {}, None, (230, 230, 220),
     (190, 30, 30)),
    ("Tool", "Claw Hammer 16 oz", "Ironbark Tools", "Ironbark Tools", day(2015, 3, 20), {}, None, (50, 50, 54),
     (230, 120, 40)),
    ("Tool", "Bench Plane No. 4", "Ironbark Tools", "Ironbark Tools", day(2016, 7, 11), {}, None, (110, 70, 40),
     (240, 220, 190)),
    ("Tool", "Folding Rule 2 m", "Meadowgate Hardware", "Meadowgate Hardware", day(2019, 1, 7), {}, None,
     (240, 200, 40), (30, 30, 30)),
    ("Apparel", "Wool Fisherman Sweater", "Hebridean Knitters", "Hebridean Knitters", day(2018, 11, 5),
     {"formatSingularString": "Medium"}, None, (226, 218, 196), (70, 60, 50)),
    ("Apparel", "Waxed Canvas Field Jacket", "Fell & Tarn", "Fell & Tarn", day(2020, 10, 12),
     {"formatSingularString": "Large"}, None, (80, 90, 60), (236, 226, 196)),
    ("Apparel", "Linen Flat Cap", "Fell & Tarn", "Fell & Tarn", day(2021, 4, 30), {}, None, (190, 170, 140),
     (50, 40, 30)),
]


def item_dictionary(item):
    media_type, title, creators, publisher, date, extra, text, ground, ink = item
    dictionary = {
        "type": media_type,
        "title": title,
        "creatorsCompositeString": creators,
        "publishersCompositeString": publisher,
        "publishDate": date,
        "coverImageTinyImageData": cover_png(title, creators.split("\n")[0], ground, ink),
        "coverImageLargestWidthInPixels": COVER_WIDTH,
        "coverImageLargestHeightInPixels": COVER_HEIGHT,
        "coverImageDominantColorRGBA": packed_rgba(ground),
        "coverImageEdgeDominantColorRGBA": packed_rgba(ground),
        "coverImageNormalizedAreaOfInterestData": b"{{0, 0}, {1, 1}}",
    }
    dictionary.update(extra)
    if text:
        dictionary["firstSynopsis"] = synopsis(text)
    return dictionary


def main():
    items = [item_dictionary(item) for item in ITEMS]
    OUTPUT.write_bytes(plistlib.dumps(items, fmt=plistlib.FMT_BINARY, sort_keys=True))
    print(f"{OUTPUT.name}: {len(items)} items, {OUTPUT.stat().st_size} bytes")


if __name__ == "__main__":
    main()
