"""Reads the 8-bit RGB PNG pictures the toolkit writes, with zlib and struct
alone: read(path) gives (width, height, rows), each row a bytearray of
3 bytes a pixel."""
import struct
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
