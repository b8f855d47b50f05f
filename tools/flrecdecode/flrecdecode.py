#!/usr/bin/python3
"""Decodes the prototyping unit's flight recorder from its recorder flash.

The image is the file the board simulator keeps for the recorder flash
(runner option --recorder-flash): the bytes of 0x02200000 to 0x02F80000 as
the board reads them (big-endian), then the trailer "KVRECFL1", block size
and block count (big-endian words) and one byte per block whose bit i marks
an erase of flash lane i that did not complete.

Layout: the 128-byte configuration header at 0x02200000 (key word "HlRc",
variable table address, data start, two dummy words, version, revision,
sub-version, a dummy, mode 0 linear or 1 ring); the variable table of 256
slots of 264 bytes at 0x02200080 (a used slot: data number 0, the 16-bit
word with the variable index in its lower and the data type in its upper
byte, the name, 256 characters NUL-terminated); the data groups of 16
8-byte entries from the data start on (linear: behind the table; ring: at
0x02240000, the oldest data at the first written block behind an erased
one). Entries (data word, tag word):

    value       the 32-bit value      index << 24 | T     (index 1 to 250)
    epoch       time-base upper word  0xFE000000, 0xFE800000 (lower bit 31 set)
    clock       sec_100 | sec << 8 | min << 16 | hour << 24
                                      date | month << 8 | year << 16 | 0xFD000000
    data lost   entries lost so far   0xFC000000 + T
    unused      0xFFFFFFFF            0xFFFFFFFF

T is (time-base lower word >> 7) AND 0xFFFFFF: a value's time in ticks is
upper << 32 | epoch bit 31 | T << 7, the time base counting from 0 at each
start of the recorder. Data type 1 is shown as a signed integer, 2 as a
single-precision number, others in hex.

    flrecdecode.py IMAGE            header, variables, entries
    flrecdecode.py --check IMAGE    also exits 1 on an unknown entry, a value
                                    of an unregistered variable or an erase
                                    left unfinished
    flrecdecode.py --tb-hz HZ       time-base frequency for the seconds shown
                                    (default 16500000: a 66 MHz bus / 4)
"""
import signal
import struct
import sys

BASE = 0x02200000
END = 0x02F80000
BLOCK = 0x40000
TABLE = 0x02200080
SLOT = 264
GROUP = 128
MAGIC = b"KVRECFL1"
KEY = 0x486C5263


class Image:
    def __init__(self, data):
        self.size = END - BASE
        if len(data) < self.size + 16 or data[self.size:self.size + 8] != MAGIC:
            raise ValueError("not a recorder flash image (no KVRECFL1 trailer at 0x%X)" % self.size)
        block, count = struct.unpack(">II", data[self.size + 8:self.size + 16])
        if block != BLOCK or count != self.size // BLOCK or len(data) != self.size + 16 + count:
            raise ValueError("trailer: block size 0x%X, %d blocks, file of %d bytes" %
                             (block, count, len(data)))
        self.data = data
        self.flags = data[self.size + 16:]

    def word(self, address):
        o = address - BASE
        return struct.unpack(">I", self.data[o:o + 4])[0]

    def half(self, address):
        o = address - BASE
        return struct.unpack(">H", self.data[o:o + 2])[0]

    def empty(self, address):
        return self.word(address) == 0xFFFFFFFF and self.word(address + 4) == 0xFFFFFFFF


def value_text(value, data_type):
    if data_type == 1:
        return str(struct.unpack(">i", struct.pack(">I", value))[0])
    if data_type == 2:
        return "%g" % struct.unpack(">f", struct.pack(">I", value))[0]
    return "0x%08X" % value


def stream_start(img, start, ring):
    """The groups in recording order: (address, ...) from the oldest on."""
    if not ring:
        return [start]
    first = start & 0x02FC0000
    blocks = list(range(first, END, BLOCK))
    for i, b in enumerate(blocks):
        pred = blocks[i - 1]
        if not img.empty(b) and img.empty(pred):
            return [b] + [x for x in blocks[i + 1:]] + blocks[:i]
    return blocks


def decode(img, out, tb_hz):
    problems = []
    key = img.word(BASE)
    if key != KEY:
        out.append("no recorder header (key word 0x%08X)" % key)
        return problems
    table, start = img.word(BASE + 4), img.word(BASE + 8)
    version, revision, sub = img.half(BASE + 20), img.half(BASE + 22), img.half(BASE + 24)
    mode = img.word(BASE + 28)
    if mode not in (0, 1) or start not in (TABLE + 0x10800, 0x02240000) or table != TABLE:
        problems.append("header: mode %d, table 0x%08X, data start 0x%08X" % (mode, table, start))
        return problems
    ring = mode == 1
    out.append("recorder: %s mode, version %d.%d.%d, data from 0x%08X" %
               ("ring" if ring else "linear", version, revision, sub, start))
    for b, f in enumerate(img.flags):
        if f:
            problems.append("block 0x%08X: erase unfinished on lanes 0x%X" % (BASE + b * BLOCK, f))
    variables = {}
    for k in range(1, 251):
        slot = TABLE + (k - 1) * SLOT
        if img.data[slot - BASE] == 0xFF:
            break
        word = img.half(slot + 4)
        raw = img.data[slot + 6 - BASE:slot + 6 + 256 - BASE]
        name = raw.split(b"\0", 1)[0].decode("latin-1")
        variables[word & 0xFF] = (name, word >> 8)
        out.append("variable %d '%s' type %d" % (word & 0xFF, name, word >> 8))
    epoch_low, epoch_high = 0, 0
    values = 0
    for group in groups(img, start, ring):
        for e in range(16):
            a = group + 8 * e
            data, tag = img.word(a), img.word(a + 4)
            kind = tag >> 24
            if data == 0xFFFFFFFF and tag == 0xFFFFFFFF:
                continue
            if kind == 0xFD:
                out.append("clock %02d-%02d-%02d %02d:%02d:%02d.%02d" %
                           ((tag >> 16) & 0xFF, (tag >> 8) & 0xFF, tag & 0xFF, data >> 24,
                            (data >> 16) & 0xFF, (data >> 8) & 0xFF, data & 0xFF))
            elif kind == 0xFE and tag & 0x00FFFFFF in (0, 0x800000):
                epoch_high, epoch_low = data, tag & 0x800000 and 0x80000000
                out.append("epoch upper 0x%08X lower 0x%08X" % (epoch_high, epoch_low))
            elif kind == 0xFC:
                out.append("data lost %d entries" % data)
            elif 1 <= kind <= 250:
                ticks = (epoch_high << 32) | epoch_low | ((tag & 0xFFFFFF) << 7)
                name, data_type = variables.get(kind, ("?", 0))
                if kind not in variables:
                    problems.append("0x%08X: value of unregistered variable %d" % (a, kind))
                out.append("value %d '%s' = %s at %.6f s" %
                           (kind, name, value_text(data, data_type), ticks / tb_hz))
                values += 1
            else:
                problems.append("0x%08X: unknown entry 0x%08X 0x%08X" % (a, data, tag))
    out.append("%d values" % values)
    return problems


def groups(img, start, ring):
    """Every written group in recording order."""
    if not ring:
        a = start
        while a < END and not img.empty(a):
            yield a
            a += GROUP
        return
    for b in stream_start(img, start, ring):
        a = b
        while a < b + BLOCK and not img.empty(a):
            yield a
            a += GROUP


USAGE = """usage: flrecdecode.py [--check] [--tb-hz HZ] IMAGE
Decodes the prototyping unit's flight recorder from its recorder flash file
(the unit's runner option --recorder-flash FILE): header, variables, entries.
  --check      ends with "check: passed" (exit 0) or "check: N problems" (exit 1):
               an unknown entry, a value of an unregistered variable or an erase
               left unfinished is a problem
  --tb-hz HZ   time-base frequency for the seconds shown (default 16500000)
  -h, --help   this text
"""


def main(argv):
    check = False
    tb_hz = 16500000.0
    args = []
    i = 1
    while i < len(argv):
        if argv[i] in ("-h", "--help"):
            sys.stdout.write(USAGE)
            return 0
        if argv[i] == "--check":
            check = True
        elif argv[i] == "--tb-hz" and i + 1 >= len(argv):
            sys.stderr.write("flrecdecode.py: --tb-hz needs a value\n%s" % USAGE)
            return 2
        elif argv[i].startswith("-") and argv[i] not in ("-", "--tb-hz"):
            sys.stderr.write("flrecdecode.py: unknown option %s\n%s" % (argv[i], USAGE))
            return 2
        elif argv[i] == "--tb-hz":
            i += 1
            try:
                tb_hz = float(argv[i])
            except ValueError:
                tb_hz = 0.0
            if not tb_hz > 0 or tb_hz == float("inf"):
                print("flrecdecode: --tb-hz %s: expected a positive frequency" % argv[i],
                      file=sys.stderr)
                return 2
        else:
            args.append(argv[i])
        i += 1
    if len(args) != 1:
        sys.stderr.write("flrecdecode.py: give one IMAGE\n%s" % USAGE)
        return 2
    try:
        with open(args[0], "rb") as f:
            img = Image(f.read())
    except (OSError, ValueError) as e:
        print("flrecdecode: %s: %s" % (args[0], e), file=sys.stderr)
        return 2
    out = []
    problems = decode(img, out, tb_hz)
    for line in out:
        print(line)
    for p in problems:
        print("problem: " + p)
    if check:
        print("check: %s" % ("%d problems" % len(problems) if problems else "passed"))
        return 1 if problems else 0
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a closed pipe ends the listing quietly
    sys.exit(main(sys.argv))
