#!/usr/bin/env python3
"""Draws the transfer row's button images (18 x 18 PNG, normal, rollover and disabled) into
skylet/images/. Shapes are filled by 4 x 4 supersampling; standard library only."""
import math
import os
import struct
import zlib

SIZE = 18
SAMPLES = 4
COLOURS = {
    "normal": (90, 104, 122),
    "rollover": (30, 110, 220),
    "disabled": (190, 194, 200),
}


def inside_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2


def ring(x, y, cx, cy, radius, width):
    return abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def inspect(x, y):
    # A framed rate graph.
    frame = (1.5 <= x <= 16.5 and 2.5 <= y <= 15.5) and not (3 <= x <= 15 and 4 <= y <= 14)
    line = [(4, 12), (7, 8), (10, 10), (14, 5)]
    graph = any(near_segment(x, y, line[i], line[i + 1], 1.8) for i in range(3))
    return frame or graph


def find(x, y):
    # A folder.
    tab = inside_polygon(x, y, [(1.5, 4), (7, 4), (8.5, 6), (1.5, 6)])
    body = 1.5 <= x <= 16.5 and 6 <= y <= 15
    return tab or body


def cancel(x, y):
    # A cross in a ring.
    cross = near_segment(x, y, (6, 6), (12, 12), 2.2) or near_segment(x, y, (12, 6), (6, 12), 2.2)
    return cross or ring(x, y, 9, 9, 7.2, 1.8)


def play(x, y):
    return inside_polygon(x, y, [(5, 3), (15, 9), (5, 15)])


def resume(x, y):
    # A circular arrow, open at the top right, with its head there.
    angle = math.degrees(math.atan2(y - 9, x - 9)) % 360
    arc = ring(x, y, 9, 9, 6, 2.2) and not (285 <= angle <= 345)
    head = inside_polygon(x, y, [(10.5, 0.5), (16.5, 4.5), (10, 7.5)])
    return arc or head


def png(pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(shape, colour):
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            hits = sum(shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                       for sx in range(SAMPLES) for sy in range(SAMPLES))
            row += [*colour, round(255 * hits / SAMPLES ** 2)]
        rows.append(row)
    return png(rows)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skylet", "images")
    for name, shape in (("inspect", inspect), ("find", find), ("cancel", cancel),
                        ("play", play), ("resume", resume)):
        for variant, colour in COLOURS.items():
            with open(os.path.join(folder, f"{name}-{variant}.png"), "wb") as out:
                out.write(draw(shape, colour))


if __name__ == "__main__":
    main()
