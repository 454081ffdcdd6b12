#!/usr/bin/env python3
"""Draws the program's own artwork into a resource folder.

The windows look their bitmaps, icons and cursors up by name in the folder
"<program>.res/" beside the program: this script writes them there as BMP,
ICO and CUR files, drawn from simple shapes. Greys 128, 192 and 223 in the
bitmaps are the button colours the windows replace with the system's.

Usage: make-artwork.py <folder>
"""

import math
import os
import struct
import sys

FACE = (192, 192, 192)
SHADOW = (128, 128, 128)
HIGHLIGHT = (10, 36, 106)
TEXT = (0, 0, 0)


class Picture:
    def __init__(self, width, height, fill=None):
        self.width = width
        self.height = height
        # RGBA rows from the top; alpha 0 is transparent.
        self.pixels = [[fill + (255,) if fill else (0, 0, 0, 0) for _ in range(width)]
                       for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour + (255,)

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r - 1), int(cy + r + 2)):
            for x in range(int(cx - r - 1), int(cx + r + 2)):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def rect(self, left, top, right, bottom, colour):
        for y in range(top, bottom):
            for x in range(left, right):
                self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            for dx in range(width):
                for dy in range(width):
                    self.put(int(round(x)) + dx, int(round(y)) + dy, colour)


def bmp_rows(picture, background):
    """24-bit rows, bottom-up, padded to four bytes; transparent pixels
    take the background."""
    stride = (picture.width * 3 + 3) // 4 * 4
    data = bytearray()
    for row in reversed(picture.pixels):
        line = bytearray()
        for r, g, b, a in row:
            if a == 0:
                r, g, b = background
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        data += line
    return bytes(data)


def write_bmp(path, picture, background=FACE):
    rows = bmp_rows(picture, background)
    header = struct.pack('<2sIHHI', b'BM', 54 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, picture.width, picture.height, 1, 24, 0, len(rows),
                       2835, 2835, 0, 0)
    with open(path, 'wb') as out:
        out.write(header + info + rows)


def icon_image(picture):
    """A 32-bit image with alpha and its AND mask, as icon files hold them."""
    info = struct.pack('<IiiHHIIiiII', 40, picture.width, picture.height * 2, 1, 32, 0, 0, 0, 0,
                       0, 0)
    xor = bytearray()
    for row in reversed(picture.pixels):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = (picture.width + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(picture.pixels):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return info + bytes(xor) + bytes(mask)


def write_icon(path, pictures, cursor=False, hot=(0, 0)):
    images = [icon_image(p) for p in pictures]
    out = struct.pack('<HHH', 0, 2 if cursor else 1, len(images))
    offset = 6 + 16 * len(images)
    for picture, image in zip(pictures, images):
        a, b = (hot if cursor else (1, 32))
        out += struct.pack('<BBBBHHII', picture.width % 256, picture.height % 256, 0, 0, a, b,
                           len(image), offset)
        offset += len(image)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


def logo():
    # A blue panel with a white wave and three rising bars.
    p = Picture(115, 150, (23, 63, 130))
    for y in range(150):
        shade = int(40 * y / 150)
        for x in range(115):
            p.put(x, y, (23 + shade // 2, 63 + shade, 130 + shade))
    for i, height in enumerate((30, 50, 70)):
        p.rect(22 + i * 26, 110 - height, 40 + i * 26, 110, (255, 255, 255))
    for x in range(10, 105):
        y = int(125 + 6 * math.sin(x / 9.0))
        p.rect(x, y, x + 1, y + 3, (120, 200, 255))
    return p


def activity_frame(frame):
    p = Picture(96, 46, FACE)
    dots = 12
    lit = frame % dots
    for dot in range(dots):
        angle = 2 * math.pi * dot / dots
        cx = 48 + 17 * math.sin(angle)
        cy = 23 - 17 * math.cos(angle)
        trail = (lit - dot) % dots
        colour = HIGHLIGHT if trail == 0 else (60, 90, 160) if trail == 1 else SHADOW
        p.disc(cx, cy, 3 if trail == 0 else 2.2, colour)
    return p


def arrow(up):
    p = Picture(11, 7, FACE)
    for row in range(6):
        y = 1 + row if up else 5 - row
        for x in range(5 - row, 6 + row):
            p.put(x, y, TEXT)
    return p


def tick(size):
    p = Picture(size, size)
    s = size / 16
    p.line(int(3 * s), int(8 * s), int(6 * s), int(11 * s), (0, 128, 0), max(2, int(2 * s)))
    p.line(int(6 * s), int(11 * s), int(13 * s), int(4 * s), (0, 128, 0), max(2, int(2 * s)))
    return p


def cross(size):
    p = Picture(size, size)
    s = size / 16
    w = max(2, int(2 * s))
    p.line(int(3 * s), int(3 * s), int(12 * s), int(12 * s), (192, 0, 0), w)
    p.line(int(12 * s), int(3 * s), int(3 * s), int(12 * s), (192, 0, 0), w)
    return p


def pointer(size):
    p = Picture(size, size)
    s = size / 16
    for row in range(int(12 * s)):
        for x in range(int(row * 0.6) + 1):
            p.put(int(3 * s) + x, int(2 * s) + row, TEXT if x in (0, int(row * 0.6)) else (255, 255, 255))
    return p


def key(size):
    p = Picture(size, size)
    s = size / 32
    gold = (200, 160, 30)
    p.disc(10 * s, 16 * s, 7 * s, gold)
    p.disc(10 * s, 16 * s, 3 * s, (255, 255, 255))
    for x in range(int(16 * s), int(29 * s)):
        p.rect(x, int(14 * s), x + 1, int(18 * s), gold)
    p.rect(int(24 * s), int(18 * s), int(26 * s), int(23 * s), gold)
    p.rect(int(27 * s), int(18 * s), int(29 * s), int(21 * s), gold)
    return p


def open_folder(size):
    p = Picture(size, size)
    s = size / 32
    p.rect(int(3 * s), int(8 * s), int(14 * s), int(12 * s), (220, 180, 60))
    p.rect(int(3 * s), int(11 * s), int(28 * s), int(26 * s), (240, 200, 80))
    for y in range(int(15 * s), int(26 * s)):
        shift = int((y - 15 * s) * 0.4)
        p.rect(int(7 * s) - shift, y, int(31 * s) - shift, y + 1, (250, 225, 130))
    return p


def launcher(size):
    p = Picture(size, size)
    s = size / 32
    p.disc(16 * s, 16 * s, 14 * s, (23, 63, 130))
    for i, height in enumerate((6, 10, 14)):
        p.rect(int((9 + i * 6) * s), int((22 - height) * s), int((13 + i * 6) * s), int(22 * s),
               (255, 255, 255))
    return p


def tray(size):
    # The notification area's icon: a page with lines of an inventory and
    # a tick over its corner, plain enough to read at 16 pixels.
    p = Picture(size, size)
    s = size / 32
    p.rect(int(5 * s), int(2 * s), int(23 * s), int(30 * s), TEXT)
    p.rect(int(6 * s), int(3 * s), int(22 * s), int(29 * s), (255, 255, 255))
    for y in (8, 13, 18, 23):
        p.rect(int(9 * s), int(y * s), int(19 * s), int((y + 2) * s), (23, 63, 130))
    p.disc(23 * s, 23 * s, 8 * s, (40, 150, 60))
    p.line(int(19 * s), int(23 * s), int(22 * s), int(26 * s), (255, 255, 255), max(1, int(2 * s)))
    p.line(int(22 * s), int(26 * s), int(27 * s), int(19 * s), (255, 255, 255), max(1, int(2 * s)))
    return p


def hand(size):
    # A pointing hand: the finger up, the hot spot at its tip.
    p = Picture(size, size)
    skin, ink = (255, 255, 255), TEXT
    p.rect(11, 1, 16, 16, ink)
    p.rect(12, 2, 15, 16, skin)
    p.rect(8, 12, 25, 27, ink)
    p.rect(9, 13, 24, 26, skin)
    for x in (16, 20):
        p.line(x, 13, x, 20, ink)
    return p


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_bmp(os.path.join(folder, 'logo.bmp'), logo())
    for frame in range(24):
        write_bmp(os.path.join(folder, 'status%d.bmp' % (frame + 1)), activity_frame(frame))
    write_bmp(os.path.join(folder, 'statusup.bmp'), arrow(True))
    write_bmp(os.path.join(folder, 'statusdn.bmp'), arrow(False))
    write_icon(os.path.join(folder, 'tick.ico'), [tick(16), tick(32)])
    write_icon(os.path.join(folder, 'cross.ico'), [cross(16), cross(32)])
    write_icon(os.path.join(folder, 'pointer.ico'), [pointer(16), pointer(32)])
    write_icon(os.path.join(folder, 'key.ico'), [key(32), key(16)])
    write_icon(os.path.join(folder, 'openf.ico'), [open_folder(32), open_folder(16)])
    write_icon(os.path.join(folder, 'wylaunch.ico'), [launcher(32), launcher(16)])
    write_icon(os.path.join(folder, 'tray.ico'), [tray(32), tray(16)])
    write_icon(os.path.join(folder, 'hyperlnk.cur'), [hand(32)], cursor=True, hot=(13, 1))
    return 0


if __name__ == '__main__':
    sys.exit(main())
