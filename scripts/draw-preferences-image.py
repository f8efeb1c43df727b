#!/usr/bin/env python3
"""Draws the transfers window's preferences button image (a 20 x 20 PNG gear) into
skylet/images/preferences.png. Filled by 4 x 4 supersampling; standard library only."""
import math
import os
import struct
import zlib

SIZE = 20
SAMPLES = 4
COLOUR = (90, 104, 122)
TEETH = 8


def inside_gear(x, y):
    dx, dy = x - SIZE / 2, y - SIZE / 2
    radius = math.hypot(dx, dy)
    if radius < 3.0:
        return False
    angle = math.atan2(dy, dx) % (2 * math.pi / TEETH)
    tooth = abs(angle - math.pi / TEETH) < math.pi / TEETH * 0.5
    return radius <= (9.5 if tooth else 7.0)


def pixel(px, py):
    hits = sum(inside_gear(px + (i + 0.5) / SAMPLES, py + (j + 0.5) / SAMPLES)
               for i in range(SAMPLES) for j in range(SAMPLES))
    return bytes(COLOUR) + bytes([round(255 * hits / SAMPLES ** 2)])


def png(rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    rows = [b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
    target = os.path.join(os.path.dirname(__file__), "..", "skylet", "images", "preferences.png")
    with open(target, "wb") as image:
        image.write(png(rows))


if __name__ == "__main__":
    main()
