#!/usr/bin/env python3
"""Draws the editor's control bitmaps as PNG files in bmp/ (run once; the
PNGs are kept in the tree).  Plain pictures: arrows for the direction
chooser, boxes and bars for the alignment and pen pictures."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, w, h, px):
    raw = b"".join(b"\0" + bytes(c for x in range(w) for c in px[y][x]) for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def canvas(w, h, c):
    return [[c for _ in range(w)] for _ in range(h)]


def rect(px, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(len(px), y1)):
        for x in range(max(0, x0), min(len(px[0]), x1)):
            px[y][x] = c


WHITE, BLACK, GREY, BLUE, RED = (255, 255, 255), (0, 0, 0), (128, 128, 128), (0, 0, 192), (192, 0, 0)


def arrow(direction, both=False, bar=False):
    px = canvas(24, 24, WHITE)

    def up(p):  # an arrow pointing up drawn into p
        for i in range(8):
            rect(p, 12 - i - 1, 3 + i, 12 + i + 1, 4 + i, BLUE)
        rect(p, 9, 11, 15, 21, BLUE)

    up(px)
    if both:
        for y in range(12, 24):
            px[y] = list(px[23 - y])
    if bar:
        rect(px, 3, 21, 21, 23, BLACK)
    for _ in range({"up": 0, "right": 1, "down": 2, "left": 3}[direction]):
        px = [[px[23 - x][y] for x in range(24)] for y in range(24)]
    return px


def main():
    out = os.path.join(HERE, "bmp")
    os.makedirs(out, exist_ok=True)
    pics = {
        1021: arrow("up"), 1022: arrow("down"), 1023: arrow("left"), 1024: arrow("right"),
        1025: arrow("up", both=True), 1026: arrow("left", both=True),
        1027: arrow("up", bar=True), 1028: arrow("down", bar=True),
        1029: arrow("left", bar=True), 1030: arrow("right", bar=True),
    }
    for k, px in pics.items():
        png(os.path.join(out, "%d.png" % k), 24, 24, px)
    # Alignment, spacing and size pictures: three boxes placed by the rule.
    for n, k in enumerate(range(1031, 1043)):
        px = canvas(32, 32, WHITE)
        for i in range(3):
            w = 6 + 4 * ((i + n) % 3)
            if n < 6:  # aligned to an edge or a centre line
                x = [3, 16 - w // 2, 29 - w][n % 3] if n < 3 else 3 + 10 * i
                y = 3 + 10 * i if n < 3 else [3, 16 - w // 2, 29 - w][n % 3]
                rect(px, x, y, x + (w if n < 3 else 7), y + (7 if n < 3 else w), BLUE)
            else:      # spaced or sized alike
                x, y = 3 + 10 * i, 3 + (n - 6) * 4
                rect(px, x, y, x + 7, y + 8 + (i * 3 if n < 9 else 0), RED)
        rect(px, 0, 0, 32, 1, GREY)
        png(os.path.join(out, "%d.png" % k), 32, 32, px)
    # Pen pictures: line weights and dash rhythms.
    for n, k in enumerate(list(range(1051, 1057)) + list(range(1061, 1070))):
        px = canvas(48, 16, WHITE)
        thick = 1 + n % 4
        step = 3 + n
        for x in range(4, 44):
            if (x // step) % 2 == 0 or n < 6:
                rect(px, x, 8 - thick // 2, x + 1, 8 - thick // 2 + thick, BLACK)
        png(os.path.join(out, "%d.png" % k), 48, 16, px)
    for n, k in enumerate((1076, 1077)):
        px = canvas(72, 24, WHITE)
        for i in range(6):
            h = 4 + 3 * i if n == 0 else 19 - 3 * i
            rect(px, 4 + 11 * i, 22 - h, 12 + 11 * i, 22, BLUE)
        png(os.path.join(out, "%d.png" % k), 72, 24, px)
    ids = sorted(int(f[:-4]) for f in os.listdir(out) if f.endswith(".png"))
    with open(os.path.join(HERE, "ed_bitmaps.qrc"), "w") as f:
        f.write('<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/">\n')
        for i in ids:
            f.write('  <file>bmp/%d.png</file>\n' % i)
        f.write("</qresource>\n</RCC>\n")


main()
