#!/usr/bin/env python3
"""Draws Velmora's mark and writes icon.ico and icon.png beside this script.

The mark is a folded "V" (two wing-like strokes, the right one in a paler
tint) on a rounded tile with a teal-to-indigo gradient. Only the standard
library is used: edges are anti-aliased by supersampling, and both file
formats are written by hand.

The .ico holds exactly one 256 x 243 image: a 40-byte BITMAPINFOHEADER, the
pixels as B, G, R, A bottom row first, then a 1-bit AND mask. The build turns
these pixels into the program's default window icon, so regenerate both files
together by running this script.
"""

import struct
import zlib
from pathlib import Path

WIDTH = 256
HEIGHT = 243
SUPERSAMPLE = 8  # per axis, for pixels that straddle an edge

# The tile: a rounded rectangle inset from the image border so that the
# corners of the image stay fully transparent.
TILE_LEFT, TILE_TOP, TILE_RIGHT, TILE_BOTTOM = 8.0, 5.0, 248.0, 238.0
TILE_RADIUS = 58.0
TILE_FROM = (22, 184, 170)   # teal, top left
TILE_TO = (52, 62, 196)      # indigo, bottom right

LIGHT = (255, 255, 255)
FOLD = (196, 226, 250)       # the right stroke, a shade darker than LIGHT


def _stroke(outer_top, inner_top, bottom):
    """A stroke of the V: a quadrilateral whose inner edge runs parallel to
    its outer edge and ends on the centre line x = bottom.x."""
    (ox, oy), (ix, iy), (bx, by) = outer_top, inner_top, bottom
    t = (bx - ix) / (bx - ox)
    inner_end = (bx, iy + t * (by - oy))
    return [outer_top, inner_top, inner_end, bottom]


CENTRE_X = 128.0
LEFT_STROKE = _stroke((54.0, 52.0), (98.0, 70.0), (CENTRE_X, 200.0))
RIGHT_STROKE = [(2 * CENTRE_X - x, y) for x, y in LEFT_STROKE]

# A small diamond in the notch of the V, like a compass point.
DIAMOND = [(CENTRE_X, 44.0), (CENTRE_X + 15.0, 62.0),
           (CENTRE_X, 80.0), (CENTRE_X - 15.0, 62.0)]


def _inside_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                inside = not inside
    return inside


def _inside_tile(x, y):
    if not (TILE_LEFT <= x <= TILE_RIGHT and TILE_TOP <= y <= TILE_BOTTOM):
        return False
    cx = min(max(x, TILE_LEFT + TILE_RADIUS), TILE_RIGHT - TILE_RADIUS)
    cy = min(max(y, TILE_TOP + TILE_RADIUS), TILE_BOTTOM - TILE_RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= TILE_RADIUS ** 2


def _region(x, y):
    """Which part of the picture covers the point: 0 outside, 1 tile,
    2 left stroke or diamond, 3 right stroke."""
    if not _inside_tile(x, y):
        return 0
    if _inside_polygon(x, y, LEFT_STROKE) or _inside_polygon(x, y, DIAMOND):
        return 2
    if _inside_polygon(x, y, RIGHT_STROKE):
        return 3
    return 1


def _tile_colour(x, y):
    # Diagonal gradient from the top-left to the bottom-right of the tile.
    span = (TILE_RIGHT - TILE_LEFT) + (TILE_BOTTOM - TILE_TOP)
    t = ((x - TILE_LEFT) + (y - TILE_TOP)) / span
    t = min(max(t, 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(TILE_FROM, TILE_TO))


def _colour(region, x, y):
    if region == 1:
        return _tile_colour(x, y)
    if region == 2:
        return LIGHT
    return FOLD


def render():
    """Returns the picture as rows of (r, g, b, a) tuples, top row first."""
    # Regions at the pixel corners: a pixel whose four corners agree lies
    # in one region (no feature of the mark is thinner than a pixel), so
    # only the others are supersampled.
    corners = [[_region(float(x), float(y)) for x in range(WIDTH + 1)]
               for y in range(HEIGHT + 1)]
    step = 1.0 / SUPERSAMPLE
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            r0 = corners[y][x]
            uniform = (r0 == corners[y][x + 1] == corners[y + 1][x]
                       == corners[y + 1][x + 1])
            if uniform:
                if r0 == 0:
                    row.append((0, 0, 0, 0))
                else:
                    c = _colour(r0, x + 0.5, y + 0.5)
                    row.append(tuple(round(v) for v in c) + (255,))
                continue
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SUPERSAMPLE):
                py = y + (sy + 0.5) * step
                for sx in range(SUPERSAMPLE):
                    px = x + (sx + 0.5) * step
                    region = _region(px, py)
                    if region == 0:
                        continue
                    c = _colour(region, px, py)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    covered += 1
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            # Straight (not premultiplied) alpha, as both formats store it.
            alpha = round(255 * covered / SUPERSAMPLE ** 2)
            row.append(tuple(round(v / covered) for v in acc) + (alpha,))
        rows.append(row)
    return rows


def ico_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    # AND mask: one bit per pixel, set where the pixel is fully transparent;
    # each row padded to a multiple of four bytes, bottom-up like the pixels.
    mask_stride = (width + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0,
                         len(pixels), 2834, 2834, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    offset = len(directory) + 16
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                        len(image), offset)
    return directory + entry + bytes(image)


def png_bytes(rows):
    def chunk(kind, data):
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)

    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for pixel in row:
            raw += bytes(pixel)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    rows = render()
    here = Path(__file__).resolve().parent
    (here / "icon.ico").write_bytes(ico_bytes(rows))
    (here / "icon.png").write_bytes(png_bytes(rows))


if __name__ == "__main__":
    main()
