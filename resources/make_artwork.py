#!/usr/bin/env python3
"""Draws the launcher's header artwork: a star field over a dusk-blue nebula with an amber glow.

Writes a 1672 x 941 RGB PNG with nothing but the standard library, deterministic for a given
seed, so every build embeds the same picture.
"""
import math
import random
import struct
import sys
import zlib

WIDTH, HEIGHT = 1672, 941


def clamp(value):
    return 0 if value < 0 else 255 if value > 255 else int(value)


def draw():
    rng = random.Random(20261216)
    # Base: deep blue-black gradient, brighter towards the lower right.
    rows = []
    glow_x, glow_y = WIDTH * 0.72, HEIGHT * 0.62
    nebula = [(rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT), rng.uniform(140, 420),
               rng.choice([(40, 70, 120), (70, 40, 110), (30, 90, 110)])) for _ in range(7)]
    for y in range(HEIGHT):
        row = bytearray(WIDTH * 3)
        fy = y / HEIGHT
        for x in range(WIDTH):
            fx = x / WIDTH
            r = 14 + 10 * fx + 6 * fy
            g = 18 + 12 * fx + 8 * fy
            b = 28 + 26 * fx + 12 * fy
            # Amber glow of a rising sun behind the horizon.
            d = math.hypot(x - glow_x, (y - glow_y) * 1.6) / 520.0
            if d < 1.0:
                w = (1.0 - d) ** 2
                r += 200 * w
                g += 110 * w
                b += 40 * w
            for nx, ny, radius, (cr, cg, cb) in nebula:
                dx = (x - nx) / radius
                if -1.0 < dx < 1.0:
                    dy = (y - ny) / radius
                    q = dx * dx + dy * dy
                    if q < 1.0:
                        w = (1.0 - q) ** 2 * 0.55
                        r += cr * w
                        g += cg * w
                        b += cb * w
            i = x * 3
            row[i] = clamp(r)
            row[i + 1] = clamp(g)
            row[i + 2] = clamp(b)
        rows.append(row)
    # Stars: small soft points, a few with a cross glint.
    for _ in range(2600):
        sx, sy = rng.randrange(WIDTH), rng.randrange(HEIGHT)
        bright = rng.random() ** 3
        level = 90 + 165 * bright
        tint = rng.choice([(1.0, 1.0, 1.0), (1.0, 0.9, 0.75), (0.8, 0.9, 1.0)])
        size = 1 if bright < 0.7 else 2
        for dy in range(-size, size + 1):
            for dx in range(-size, size + 1):
                px, py = sx + dx, sy + dy
                if 0 <= px < WIDTH and 0 <= py < HEIGHT:
                    fall = 1.0 / (1 + 2.5 * (dx * dx + dy * dy))
                    row = rows[py]
                    i = px * 3
                    for c in range(3):
                        row[i + c] = clamp(row[i + c] + level * tint[c] * fall)
        if bright > 0.85:
            for k in range(3, 10):
                fall = level * (1 - k / 10) * 0.6
                for px, py in ((sx + k, sy), (sx - k, sy), (sx, sy + k), (sx, sy - k)):
                    if 0 <= px < WIDTH and 0 <= py < HEIGHT:
                        row = rows[py]
                        i = px * 3
                        for c in range(3):
                            row[i + c] = clamp(row[i + c] + fall * tint[c])
    # A dark horizon ridge across the bottom.
    for x in range(WIDTH):
        ridge = HEIGHT - 90 - 40 * math.sin(x / 210.0) - 25 * math.sin(x / 57.0 + 1.3)
        for y in range(max(0, int(ridge)), HEIGHT):
            i = x * 3
            rows[y][i:i + 3] = bytes((10, 12, 16))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png(sys.argv[1], draw())
