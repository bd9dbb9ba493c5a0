#!/usr/bin/env python3
"""Draws the toolbox's button strips as PNG files in tools/ (run once; the
PNGs are kept in the tree).  Each strip is six 28 x 28 images side by side:
normal, selected (pressed in), disabled, then the same three checked (a
lighter dotted face).  Plain pictures of each tool."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
S = 28
WHITE, BLACK, GREY, DARK = (255, 255, 255), (0, 0, 0), (192, 192, 192), (128, 128, 128)
BLUE, RED, GREEN, YELLOW = (0, 0, 160), (192, 0, 0), (0, 128, 0), (224, 192, 0)


def png(path, w, h, px):
    raw = b"".join(b"\0" + bytes(c for x in range(w) for c in px[y][x]) for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


# A glyph is a set of (x, y, colour) points on a 28 x 28 cell.
class G:
    def __init__(self):
        self.p = {}

    def dot(self, x, y, c=BLACK):
        if 0 <= x < S and 0 <= y < S:
            self.p[(int(x), int(y))] = c

    def rect(self, x0, y0, x1, y1, c=BLACK, fill=None):
        if fill:
            for y in range(y0 + 1, y1):
                for x in range(x0 + 1, x1):
                    self.dot(x, y, fill)
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def line(self, x0, y0, x1, y1, c=BLACK):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            self.dot(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), c)

    def curve(self, f, a, b, c=BLACK, steps=80):
        pts = [f(a + (b - a) * i / steps) for i in range(steps + 1)]
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            self.line(x0, y0, x1, y1, c)

    def text(self, s, x, y, c=BLACK, scale=1):
        for ch in s:
            rows = FONT[ch]
            for j, row in enumerate(rows):
                for i, bit in enumerate(row):
                    if bit == "#":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.dot(x + i * scale + dx, y + j * scale + dy, c)
            x += (len(rows[0]) + 1) * scale


FONT = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "{": ["..##", ".#..", ".#..", "#...", ".#..", ".#..", "..##"],
    "}": ["##..", "..#.", "..#.", "...#", "..#.", "..#.", "##.."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
}


def glyph(tool):
    g = G()
    if tool == 4121:  # Select: the arrow pointer
        for i in range(12):
            g.line(9, 6 + i, 9 + min(i, 7), 6 + i)
        g.line(12, 16, 15, 22)
        g.line(13, 16, 16, 22)
    elif tool == 4127:  # Reshape: a polyline with handles
        pts = [(5, 20), (10, 8), (17, 16), (22, 6)]
        for a, b in zip(pts, pts[1:]):
            g.line(*a, *b)
        for x, y in pts:
            g.rect(x - 1, y - 1, x + 1, y + 1, BLUE, BLUE)
    elif tool == 4138:  # Rotate: a turning arrow
        g.curve(lambda t: (14 + 8 * math.cos(t), 14 + 8 * math.sin(t)), 0.3, 5.6)
        g.line(21, 13, 23, 9)
        g.line(21, 13, 18, 10)
    elif tool == 4125:  # Cut: scissors
        g.line(9, 5, 17, 17)
        g.line(19, 5, 11, 17)
        g.curve(lambda t: (9 + 3 * math.cos(t), 20 + 3 * math.sin(t)), 0, 6.3)
        g.curve(lambda t: (19 + 3 * math.cos(t), 20 + 3 * math.sin(t)), 0, 6.3)
    elif tool == 4124:  # Copy: two pages
        g.rect(5, 5, 15, 17, BLACK, WHITE)
        g.rect(12, 10, 22, 22, BLACK, WHITE)
    elif tool == 4126:  # Paste: a clipboard
        g.rect(6, 6, 21, 23, BLACK, YELLOW)
        g.rect(10, 4, 17, 8, BLACK, DARK)
        g.rect(11, 11, 19, 21, BLACK, WHITE)
    elif tool == 4131:  # Align: bars on a left edge
        g.line(6, 4, 6, 23)
        for y, w in ((6, 14), (12, 9), (18, 12)):
            g.rect(7, y, 7 + w, y + 3, BLACK, BLUE)
    elif tool in (4129, 4130):  # Front, Back
        front = tool == 4129
        g.rect(5, 5, 16, 16, BLACK, BLUE if not front else WHITE)
        g.rect(11, 11, 22, 22, BLACK, BLUE if front else None)
        if not front:
            g.rect(5, 5, 16, 16, BLACK, BLUE)
    elif tool == 4133:  # Combine
        g.rect(4, 8, 13, 19, BLACK, BLUE)
        g.rect(14, 8, 23, 19, BLACK, RED)
        g.rect(3, 7, 24, 20, DARK)
    elif tool == 4134:  # Connect
        g.rect(3, 9, 10, 18, BLACK, BLUE)
        g.rect(17, 9, 24, 18, BLACK, RED)
        g.line(10, 13, 17, 13)
        g.line(10, 14, 17, 14)
    elif tool == 4135:  # Separate
        g.rect(3, 9, 10, 18, BLACK, BLUE)
        g.rect(17, 9, 24, 18, BLACK, RED)
        g.line(12, 13, 15, 13, DARK)
    elif tool == 4157:  # Text
        g.text("T", 9, 7, BLACK, 2)
    elif tool == 4150:  # Line
        g.line(5, 22, 22, 5)
    elif tool == 4155:  # Polygon
        pts = [(5, 20), (9, 6), (20, 5), (22, 16), (13, 22), (5, 20)]
        for a, b in zip(pts, pts[1:]):
            g.line(*a, *b)
    elif tool == 4153:  # Box
        g.rect(5, 7, 22, 20)
    elif tool == 4154:  # Ellipse
        g.curve(lambda t: (13.5 + 9 * math.cos(t), 13.5 + 6 * math.sin(t)), 0, 6.3)
    elif tool == 4151:  # Arc
        g.curve(lambda t: (5 + 16 * math.cos(t), 22 - 16 * math.sin(t)), 0, math.pi / 2)
    elif tool == 4152:  # Parabola
        g.curve(lambda t: (t, 5 + ((t - 13.5) ** 2) / 10), 4, 23)
    elif tool == 4156:  # Spline
        g.curve(lambda t: (t, 14 - 7 * math.sin((t - 4) / 19 * 2 * math.pi)), 4, 23)
    elif tool in (4158, 4211):  # Legend, legend animation
        c = BLACK if tool == 4158 else RED
        g.line(8, 4, 8, 23, c)
        for y in range(4, 24, 4):
            g.line(8, y, 12, y, c)
        g.text("1", 15, 5, c)
        g.text("2", 15, 15, c)
    elif tool == 4170:  # Line attributes
        for i, y in enumerate((7, 12, 18)):
            for k in range(i + 1):
                g.line(5, y + k, 22, y + k)
    elif tool == 4171:  # Fill attributes
        g.rect(5, 5, 22, 22)
        for d in range(-18, 18, 4):
            for x in range(6, 22):
                y = x + d
                if 6 <= y < 22:
                    g.dot(x, y, BLUE)
    elif tool == 4172:  # Text attributes
        g.text("A", 4, 7, BLACK, 2)
        g.text("a", 16, 11, BLUE)
    elif tool == 4205:  # Output text
        g.rect(3, 8, 24, 19, BLACK, WHITE)
        g.text("12", 6, 10, BLUE)
    elif tool == 4206:  # Input text
        g.rect(3, 8, 24, 19, BLACK, WHITE)
        g.text("Ab", 5, 10, BLACK)
        g.line(19, 10, 19, 17, RED)
    elif tool == 4200:  # Paint
        g.rect(5, 5, 22, 22, BLACK, RED)
    elif tool == 4201:  # Bar
        for x, h in ((5, 8), (11, 14), (17, 11)):
            g.rect(x, 22 - h, x + 5, 22, BLACK, GREEN)
    elif tool == 4202:  # Symbol
        pts = [(14, 4), (17, 11), (24, 11), (18, 16), (21, 23), (14, 19), (7, 23), (10, 16),
               (4, 11), (11, 11), (14, 4)]
        for a, b in zip(pts, pts[1:]):
            g.line(*a, *b)
    elif tool == 4204:  # Chart
        g.line(4, 4, 4, 23)
        g.line(4, 23, 23, 23)
        pts = [(5, 18), (10, 12), (14, 15), (19, 7), (23, 10)]
        for a, b in zip(pts, pts[1:]):
            g.line(*a, *b, RED)
    elif tool == 4203:  # Button
        g.rect(4, 8, 23, 19, BLACK, GREY)
        g.line(5, 9, 22, 9, WHITE)
        g.line(5, 9, 5, 18, WHITE)
        g.line(5, 18, 22, 18, DARK)
        g.line(22, 9, 22, 18, DARK)
    elif tool == 4216:  # Scrivane
        g.rect(6, 4, 21, 23, BLACK, WHITE)
        g.text("S", 9, 8, BLUE, 2)
    elif tool == 4214:  # Template
        g.text("{}", 6, 7, BLUE, 2)
    elif tool == 4212:  # Test: a start triangle
        for i in range(8):
            g.line(9, 6 + i, 9, 22 - i, GREEN)
            g.line(9 + i * 1.5, 6 + i, 9 + i * 1.5, 22 - i, GREEN)
        for i in range(9):
            g.line(9 + i * 1.5, 6 + i, 9 + i * 1.5, 22 - i, GREEN)
    elif tool == 4115:  # Tag dictionary: a book
        g.rect(6, 4, 21, 23, BLACK, BLUE)
        g.line(9, 4, 9, 23, WHITE)
        g.text("?", 12, 10, WHITE)
    return g


def image(tool, state, checked):
    g = glyph(tool)
    face = [[GREY for _ in range(S)] for _ in range(S)]
    if checked:
        for y in range(S):
            for x in range(S):
                face[y][x] = WHITE if (x + y) % 2 else GREY
    light, shade = (WHITE, DARK) if state != 1 and not checked else (DARK, WHITE)
    for i in range(S):
        face[0][i] = light
        face[i][0] = light
        face[S - 1][i] = BLACK
        face[i][S - 1] = BLACK
    for i in range(1, S - 1):
        face[S - 2][i] = shade
        face[i][S - 2] = shade
        face[1][i] = light if state == 1 or checked else face[1][i]
        face[i][1] = light if state == 1 or checked else face[i][1]
    shift = 1 if state == 1 or checked else 0
    for (x, y), c in g.p.items():
        x, y = x + shift, y + shift
        if not (2 <= x < S - 2 and 2 <= y < S - 2):
            continue
        if state == 2:
            if x + 1 < S - 2 and y + 1 < S - 2:
                face[y + 1][x + 1] = WHITE
            face[y][x] = DARK
        else:
            face[y][x] = c
    return face


def main():
    ids = [4121, 4127, 4138, 4125, 4124, 4126, 4131, 4129, 4130, 4133, 4134, 4135,
           4157, 4150, 4155, 4153, 4154, 4151, 4152, 4156, 4158, 4170, 4171, 4172,
           4205, 4206, 4200, 4201, 4202, 4204, 4203, 4211, 4216, 4214, 4212, 4115]
    out = os.path.join(HERE, "tools")
    os.makedirs(out, exist_ok=True)
    for tool in ids:
        imgs = [image(tool, s, c) for c in (False, True) for s in (0, 1, 2)]
        strip = [sum((img[y] for img in imgs), []) for y in range(S)]
        png(os.path.join(out, "%d.png" % tool), 6 * S, S, strip)
    with open(os.path.join(HERE, "ed_tools.qrc"), "w") as f:
        f.write('<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/">\n')
        for tool in ids:
            f.write("  <file>tools/%d.png</file>\n" % tool)
        f.write("</qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
