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
    # Alignment pictures (1031-1036: left edges, centres, right edges; top
    # edges, centres, bottom edges): three boxes placed by the rule.
    for n, k in enumerate(range(1031, 1037)):
        px = canvas(32, 32, WHITE)
        for i in range(3):
            w = 6 + 4 * ((i + n) % 3)
            if n < 3:
                x = [3, 16 - w // 2, 29 - w][n % 3]
                rect(px, x, 3 + 10 * i, x + w, 10 + 10 * i, BLUE)
            else:
                y = [3, 16 - w // 2, 29 - w][n % 3]
                rect(px, 3 + 10 * i, y, 10 + 10 * i, y + w, BLUE)
        rect(px, 0, 0, 32, 1, GREY)
        png(os.path.join(out, "%d.png" % k), 32, 32, px)
    # Spacing and size pictures (1037 space across, 1038 space down, 1039 as
    # wide as the widest, 1040 as narrow as the narrowest, 1041 as tall as
    # the tallest, 1042 as short as the shortest): the boxes after the rule,
    # the gaps or the common measure marked in grey.
    spaced = {
        1037: [(2, 10, 8, 22), (13, 10, 19, 22), (24, 10, 30, 22)],
        1038: [(10, 2, 22, 8), (10, 13, 22, 19), (10, 24, 22, 30)],
        1039: [(3, 3, 29, 9), (3, 13, 29, 19), (3, 23, 29, 29)],
        1040: [(12, 3, 20, 9), (12, 13, 20, 19), (12, 23, 20, 29)],
        1041: [(3, 3, 9, 29), (13, 3, 19, 29), (23, 3, 29, 29)],
        1042: [(3, 12, 9, 20), (13, 12, 19, 20), (23, 12, 29, 20)],
    }
    for k, boxes in spaced.items():
        px = canvas(32, 32, WHITE)
        if k == 1037:
            for x in (9, 11, 20, 22):
                rect(px, x, 15, x + 2, 17, GREY)
        elif k == 1038:
            for y in (9, 11, 20, 22):
                rect(px, 15, y, 17, y + 2, GREY)
        elif k in (1039, 1040):
            x0, x1 = boxes[0][0], boxes[0][2]
            rect(px, x0 - 1, 0, x0, 32, GREY)
            rect(px, x1, 0, x1 + 1, 32, GREY)
        else:
            y0, y1 = boxes[0][1], boxes[0][3]
            rect(px, 0, y0 - 1, 32, y0, GREY)
            rect(px, 0, y1, 32, y1 + 1, GREY)
        for (x0, y0, x1, y1) in boxes:
            rect(px, x0, y0, x1, y1, RED)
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
