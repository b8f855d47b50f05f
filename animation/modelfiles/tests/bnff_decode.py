#!/usr/bin/python3
"""Decodes a binary neutral file with struct alone (big-endian) and prints a
summary the tests compare with the geometry that was written.

    bnff_decode.py FILE            one geometry per "geometry" line
    bnff_decode.py --universe FILE the universe variant (no material part,
                                   16- or 32-bit indices)
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        values = struct.unpack_from(">" + fmt, self.data, self.pos)
        self.pos += struct.calcsize(">" + fmt)
        return values

    def u8(self):
        return self.take("B")[0]

    def u16(self):
        return self.take("H")[0]

    def u32(self):
        return self.take("I")[0]

    def floats(self, n):
        return self.take("%df" % n)

    def name(self):
        n = self.u8()
        text = self.data[self.pos:self.pos + n].decode("latin-1")
        self.pos += n
        return text


def f(values):
    return " ".join("%.4f" % v for v in values)


def attributes(r, out):
    while True:
        tag = r.u8()
        if tag == 0:
            return
        if tag == 1:
            out.append("both")
        elif tag == 2:
            out.append("texture " + r.name())
        elif tag == 3:
            out.append("portal " + r.name())
        elif tag == 4:
            out.append("rot " + f(r.floats(1)))
        elif tag == 5:
            out.append("scale " + f(r.floats(1)))
        elif tag == 6:
            out.append("trans " + f(r.floats(2)))
        elif tag == 7:
            out.append("mirror")


def header(r):
    assert r.data[:4] == b"bnff", "magic"
    r.pos = 4
    print("version %.2f" % r.floats(1)[0])
    while r.data[r.pos] != 3:
        tag = r.u8()
        if tag in (1, 2):
            print("view%d %s" % (tag, f(r.floats(3))))


def geometry(r):
    assert r.u8() == 3
    print("geometry " + r.name())
    assert r.u8() == 4 and r.u8() == 8
    props = []
    while True:
        b = r.u8()
        if b == 9:
            break
        props.append(b)
    print("properties " + " ".join(str(p) for p in props))
    while True:
        b = r.u8()
        if b == 5:
            break
        assert b == 0
        parts = []
        for p in props:
            assert r.u8() == p
            parts.append("%d %s" % (p, f(r.floats(1 if p in (8, 64) else 3))))
        print("entry " + " ".join(parts))
    n = r.u32()
    print("vertices %d" % n)
    for _ in range(n):
        pos = r.floats(3)
        flags = r.u8()
        line = "v %s flags %d" % (f(pos), flags)
        if flags & 1:
            line += " n " + f(r.floats(3))
        if flags & 2:
            line += " uv " + f(r.floats(2))
        if flags & 4:
            line += " rgb %d %d %d" % r.take("BBB")
        print(line)
    n = r.u32()
    print("polygons %d" % n)
    for _ in range(n):
        count = r.u32()
        idx = [r.u32() for _ in range(count)]
        out = ["p %d %s matid %d" % (count, " ".join(map(str, idx)), r.u32())]
        attributes(r, out)
        print(" ".join(out))


def universe(r):
    assert r.u8() == 3
    print("universe " + r.name())
    n = r.u32()
    print("vertices %d" % n)
    for _ in range(n):
        pos = r.floats(3)
        flags = r.u8()
        print("v %s flags %d rgb %d %d %d" % ((f(pos), flags) + r.take("BBB")))
    m = r.u32()
    print("polygons %d" % m)
    for _ in range(m):
        count = r.u8()
        idx = [r.u32() if n > 65535 else r.u16() for _ in range(count)]
        out = ["p %d %s" % (count, " ".join(map(str, idx)))]
        attributes(r, out)
        print(" ".join(out))


def main():
    args = sys.argv[1:]
    is_universe = args[0] == "--universe"
    path = args[-1]
    with open(path, "rb") as fh:
        r = Reader(fh.read())
    header(r)
    if is_universe:
        universe(r)
    else:
        while r.pos < len(r.data):
            geometry(r)
    assert r.pos == len(r.data), "trailing bytes"


main()
