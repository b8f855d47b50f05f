"""Reads the 8-bit RGB PNG pictures the toolkit writes, with zlib and struct
alone: read(path) gives (width, height, rows), each row a bytearray of
3 bytes a pixel; measure(path) gives what the scenarios check of a picture
drawn on a plain background, and `png.py PICTURE` prints it in one line:
WxH coverage C centroid X Y box W H black N."""
import struct
import sys
import zlib


def read(path):
    d = open(path, "rb").read()
    assert d[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    w, h, depth, kind = struct.unpack(">IIBB", d[16:26])
    assert depth == 8 and kind == 2, "not 8-bit RGB"
    pos, data = 8, b""
    while pos < len(d):
        n, = struct.unpack(">I", d[pos:pos + 4])
        if d[pos + 4:pos + 8] == b"IDAT":
            data += d[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(data)
    stride = 1 + 3 * w
    prev, rows = bytearray(3 * w), []
    for y in range(h):
        f, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for i in range(len(line)):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, rows


def measure(path):
    """The picture's size and its pixels that differ from the background (the
    top-left pixel's colour) by more than 2 in a channel: their share of the
    picture, their centroid (-1, -1 where there are none), the width and
    height of the box round them and how many of them are pure black."""
    w, h, rows = read(path)
    bg = rows[0][0:3]
    n = sx = sy = black = 0
    x0, y0, x1, y1 = w, h, -1, -1
    for y, line in enumerate(rows):
        for x in range(w):
            px = line[3 * x:3 * x + 3]
            if any(abs(px[i] - bg[i]) > 2 for i in range(3)):
                n, sx, sy = n + 1, sx + x, sy + y
                x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
                black += max(px) == 0
    return {"width": w, "height": h, "coverage": n / (w * h),
            "centroid": (sx / n, sy / n) if n else (-1, -1),
            "box": (x1 - x0 + 1, y1 - y0 + 1) if n else (0, 0), "black": black}


if __name__ == "__main__":
    m = measure(sys.argv[1])
    print("%dx%d coverage %.4f centroid %.1f %.1f box %d %d black %d" % (
        m["width"], m["height"], m["coverage"], m["centroid"][0], m["centroid"][1], m["box"][0],
        m["box"][1], m["black"]))
