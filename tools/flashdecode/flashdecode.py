#!/usr/bin/python3
"""Lists what a processor-board flash image holds.

The image is the file the board simulator keeps for the flash (runner option
--flash): the flash bytes as the board reads them (big-endian words, the
flash base 0x18000000 at offset 0), then a trailer: "KVFLASH1", block size
and block count (big-endian words) and one byte per block (bit 4h lock,
bit 4h+1 interrupted erase of device half h).

Every used block starts with a 96-byte header: usage tag (APPL, PARA, HEAD,
DATA, NVDA, CUST), application switch (recorder slot for DATA), parameter
switch, chain number, chain length, previous and next block, header size
(96) and structure version, 15 reserved words. An application's first block
holds at +96 its 408-byte header: image start and length, slave firmware
start and length, the 312-byte information record (host memory start and
size, program end, stack size, slave firmware start, heap start, name as 128
16-bit units, date as 8, option size, host reserved, host valid, option
address) and 20 reserved words. The information area is the flash's last 512
bytes.

The NVDA block holds at +96 the non-volatile data section: its header (CRC-32
of the dataset_size - 4 bytes after the CRC word, polynomial 0x04C11DB7,
initial value 0, no reflection, no final XOR; the address of the first data
set, block + 120; dataset_size; the number of data sets; version 1.0.0/15),
then the data sets: name (10 characters, blank padded), size (16 bits), 2
bytes padding, the data padded to a multiple of 4.

Flight recorders: slot s of the HEAD block lies at +(s + 1) * 0x8000: the
128-byte configuration header ("HlRc", variable table address, data start,
two dummy words, version, revision, sub-version, a dummy, mode 0 stop or 1
ring, board type, structure version) and the variable table, 128-byte
entries (a used entry starts with the word 0; the 16-bit index and type
word, index in the low byte; the name, 122 characters). The slot's DATA
chain carries the stream from offset 128 of each block on, in 64-byte
chunks: pairs of words, tagged by the top byte of the second word: 1..250 a
sample of that variable (time tag in the low 24 bits), 0xFB the clock,
0xFC data lost (first word: lost pairs + 1), 0xFE a time segment (first word
the macro time); every block but a fresh recording's first starts with a
4-word block-start record (clock low and high, segment macro, segment micro
>> 8 | 0xFE000000). A ring's stream starts at its oldest block: the first
whose first chunk holds data after one whose first chunk is erased.

    flashdecode.py IMAGE              blocks, chains, application headers,
                                      NV data, recorders, information area
    flashdecode.py --check IMAGE      also exits 1 unless every chain is whole,
                                      no erase is left interrupted, no block of
                                      ours lies outside a chain, an NV section
                                      that holds data is sound and every
                                      recorder stream decodes
    flashdecode.py --records IMAGE    also lists every record of the streams
"""
import signal
import struct
import sys

try:
    import crcmod
except ImportError:  # the NV check then says what is missing
    crcmod = None

BASE = 0x18000000
ERASED = 0xFFFFFFFF
TAGS = {b"APPL", b"PARA", b"HEAD", b"DATA", b"NVDA", b"CUST"}
MAGIC = b"KVFLASH1"


class ImageError(Exception):
    pass


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    # The trailer sits behind the flash bytes: the last magic whose block
    # size and count give its own position.
    idx = data.rfind(MAGIC)
    while idx >= 0:
        if idx + 16 <= len(data):
            bs, nb = struct.unpack(">II", data[idx + 8 : idx + 16])
            if bs and idx == bs * nb and idx + 16 + nb == len(data):
                return data[:idx], bs, nb, data[idx + 16 :]
        idx = data.rfind(MAGIC, 0, idx)
    raise ImageError("%s: not a flash image (no trailer matching its size)" % path)


def word(flash, off):
    return struct.unpack(">I", flash[off : off + 4])[0]


def header(flash, off):
    w = struct.unpack(">24I", flash[off : off + 96])
    return {
        "usage": flash[off : off + 4],
        "appl": w[1],
        "para": w[2],
        "number": w[3],
        "length": w[4],
        "previous": w[5],
        "next": w[6],
        "size": w[7],
        "version": w[8],
    }


def text16(flash, off, units):
    chars = []
    for i in range(units):
        u = struct.unpack(">H", flash[off + 2 * i : off + 2 * i + 2])[0]
        if u == 0 or u == 0xFFFF:
            break
        chars.append(chr(u) if u < 0x110000 else "?")
    return "".join(chars)


def info_record(flash, off):
    w = struct.unpack(">6I", flash[off : off + 24])
    tail = struct.unpack(">4I", flash[off + 296 : off + 312])
    return {
        "hostmem_start": w[0],
        "hostmem_size": w[1],
        "program_end": w[2],
        "stacksize": w[3],
        "slvfw_start": w[4],
        "heap_start": w[5],
        "name": text16(flash, off + 24, 128),
        "date": text16(flash, off + 280, 8),
        "opt_size": tail[0],
        "opt_host_reserved": tail[1],
        "opt_host_valid": tail[2],
        "opt_address": tail[3],
    }


def tag_name(t):
    return t.decode("ascii") if t in TAGS else "0x%08X" % struct.unpack(">I", t)[0]


def analyse(flash, bs, nb, flags):
    blocks = []
    for i in range(nb):
        off = i * bs
        h = header(flash, off)
        h["index"] = i
        h["address"] = BASE + off
        h["flags"] = flags[i]
        h["free"] = word(flash, off) == ERASED
        h["ours"] = h["usage"] in TAGS and h["size"] == 96
        blocks.append(h)
    problems = []
    for b in blocks:
        f = b["flags"]
        if f & 0x22:
            problems.append("block %d: interrupted erase" % b["index"])
    chains = []
    reached = set()
    for b in blocks:
        if not b["ours"] or b["number"] != 0:
            continue
        links = []
        cur = b
        whole = 1 <= b["length"] <= nb
        while whole:
            if (cur["usage"] != b["usage"] or cur["number"] != len(links)
                    or cur["length"] != b["length"] or cur["index"] in reached
                    or cur["index"] in [l["index"] for l in links]):
                whole = False
                break
            links.append(cur)
            if len(links) == b["length"]:
                break
            nxt = cur["next"]
            if nxt < BASE or (nxt - BASE) % bs or (nxt - BASE) // bs >= nb:
                whole = False
                break
            n = blocks[(nxt - BASE) // bs]
            if n["previous"] != cur["address"]:
                whole = False
                break
            cur = n
        for l in links:
            reached.add(l["index"])
        chains.append((b, links, whole))
        if not whole:
            problems.append("chain %s at block %d is not whole (%d of %d links)"
                            % (tag_name(b["usage"]), b["index"], len(links), b["length"]))
    for b in blocks:
        if b["ours"] and b["number"] != 0 and b["index"] not in reached:
            problems.append("block %d (%s link %d) belongs to no chain"
                            % (b["index"], tag_name(b["usage"]), b["number"]))
    return blocks, chains, problems


NV_HEADER = 24
RECORDER_KEY = 0x486C5263
SLOT_SIZE = 0x8000
DATA_START = 128
CHUNK = 64


def nv_crc(data):
    if crcmod is None:
        raise ImageError("python3-crcmod is missing: cannot check the NV data CRC")
    return crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=False, xorOut=0)(data)


def nv_section(flash, bs, block_index):
    """Lines describing the NVDA block's section, and problems found."""
    lines, problems = [], []
    base = block_index * bs
    off = base + 96
    crc, ptr, size = struct.unpack(">III", flash[off:off + 12])
    count = struct.unpack(">H", flash[off + 12:off + 14])[0]
    ver = flash[off + 16:off + 20]
    if crc == ERASED and ptr == ERASED:
        lines.append("    NV data: section reserved, no data stored")
        return lines, problems
    lines.append("    NV data: %d data sets, dataset_size %d, version %d.%d.%d/%d, CRC 0x%08X"
                 % (count, size, ver[0], ver[1], ver[2], ver[3], crc))
    if size < NV_HEADER or size > bs - 96 or size % 4 or ptr != BASE + base + 120:
        problems.append("NV data: section header out of range (size %d, first set 0x%08X)"
                        % (size, ptr))
        return lines, problems
    try:
        actual = nv_crc(flash[off + 4:off + size])
    except ImageError as e:
        problems.append(str(e))
        return lines, problems
    if actual != crc:
        problems.append("NV data: CRC 0x%08X, stored 0x%08X" % (actual, crc))
    pos = NV_HEADER
    for i in range(count):
        if pos + 12 > size:
            problems.append("NV data: data set %d lies beyond dataset_size" % i)
            return lines, problems
        name = flash[off + pos:off + pos + 10].decode("latin-1")
        n = struct.unpack(">H", flash[off + pos + 10:off + pos + 12])[0]
        nxt = pos + 12 + ((n + 3) & ~3)
        if nxt > size:
            problems.append("NV data: data set '%s' crosses dataset_size" % name.rstrip())
            return lines, problems
        data = flash[off + pos + 12:off + pos + 12 + n]
        lines.append("      '%s' size %d: %s" % (name.rstrip(), n, data.hex()))
        pos = nxt
    if pos != size:
        problems.append("NV data: %d bytes after the last data set" % (size - pos))
    return lines, problems


def recorder_slots(flash, bs, head_index):
    """(slot, header, variables) for every slot of the HEAD block with a header."""
    slots = []
    head = head_index * bs
    for s in range(5):
        off = head + (s + 1) * SLOT_SIZE
        if off + SLOT_SIZE > head + bs:
            break
        w = struct.unpack(">10I", flash[off:off + 40])
        if w[0] != RECORDER_KEY:
            continue
        hdr = {"table": w[1], "data": w[2], "version": "%d.%d.%d" % (w[5] >> 16, w[5] & 0xFFFF,
                                                                       w[6] >> 16),
               "mode": w[7], "board_type": w[8], "struct": w[9]}
        variables = {}
        t = hdr["table"] - BASE
        if head <= t < head + bs and t % 4 == 0:
            for k in range(251):
                e = t + 128 * k
                if e + 128 > head + bs or word(flash, e) != 0:
                    break
                it = struct.unpack(">H", flash[e + 4:e + 6])[0]
                name = flash[e + 6:e + 128].split(b"\0")[0].decode("latin-1")
                variables[it & 0xFF] = (it >> 8, name)
        slots.append((s, hdr, variables))
    return slots


def recorder_stream(flash, bs, nb, blocks, links, ring):
    """Records of a DATA chain from its oldest block, and problems."""
    records, problems = [], []

    def chunk_used(b):
        return word(flash, b["index"] * bs + DATA_START) != ERASED or \
            word(flash, b["index"] * bs + DATA_START + 4) != ERASED

    n = len(links)
    used = [chunk_used(b) for b in links]
    start = 0
    if ring:
        for k in range(n):
            if used[k] and not used[k - 1]:
                start = k
                break
    for j in range(n):
        k = (start + j) % n
        b = links[k]
        if not used[k]:
            continue
        off = b["index"] * bs + DATA_START
        end = b["index"] * bs + bs
        first = True
        while off + 8 <= end:
            w0, w1 = struct.unpack(">II", flash[off:off + 8])
            at = BASE + off
            if w0 == ERASED and w1 == ERASED:
                # A flushed chunk's unused tail, or the end of the data.
                off += 8
                continue
            tag = w1 >> 24
            if first and tag not in range(1, 251) and tag not in (0xFB, 0xFC, 0xFE) \
                    and off + 16 <= end:
                w2, w3 = struct.unpack(">II", flash[off + 8:off + 16])
                if w3 >> 24 == 0xFE:
                    records.append(("block-start", at, w0, w1, w2, (w3 & 0xFFFFFF) << 8))
                    off += 16
                    first = False
                    continue
            first = False
            if 1 <= tag <= 250:
                records.append(("sample", at, tag, w0, w1 & 0xFFFFFF))
            elif tag == 0xFB:
                records.append(("clock", at, w0, w1))
            elif tag == 0xFC:
                records.append(("data-lost", at, w0, w1 & 0xFFFFFF))
            elif tag == 0xFE:
                records.append(("segment", at, w0, 0x80000000 if w1 & 0x800000 else 0))
            else:
                problems.append("unknown record 0x%08X 0x%08X at 0x%08X" % (w0, w1, at))
            off += 8
    return records, problems


def record_text(r):
    kind, at = r[0], r[1]
    if kind == "sample":
        return "0x%08X sample %d value %d (0x%08X) time 0x%06X" % (at, r[2], 
            r[3] - (1 << 32) if r[3] & 0x80000000 else r[3], r[3], r[4])
    if kind == "clock":
        return "0x%08X clock 0x%08X 0x%08X" % (at, r[2], r[3])
    if kind == "data-lost":
        return "0x%08X data-lost %d time 0x%06X" % (at, r[2], r[3])
    if kind == "segment":
        return "0x%08X segment macro %d micro 0x%08X" % (at, r[2], r[3])
    return "0x%08X block-start clock 0x%08X 0x%08X segment %d micro 0x%08X" % r[1:]


def describe_recorders(flash, bs, nb, blocks, chains, with_records):
    lines, problems = [], []
    heads = [c for c in chains if c[0]["usage"] == b"HEAD" and c[2]]
    if not heads:
        return lines, problems
    for s, hdr, variables in recorder_slots(flash, bs, heads[0][0]["index"]):
        lines.append("recorder slot %d: %s mode, version %s, structure 0x%08X, data 0x%08X, "
                     "%d variables" % (s, "ring" if hdr["mode"] == 1 else "stop", hdr["version"],
                                        hdr["struct"], hdr["data"], len(variables)))
        for i in sorted(variables):
            lines.append("  variable %d '%s' type %d" % (i, variables[i][1], variables[i][0]))
        data = [c for c in chains if c[0]["usage"] == b"DATA" and c[0]["appl"] == s and c[2]]
        if not data:
            lines.append("  no data chain")
            continue
        records, bad = recorder_stream(flash, bs, nb, blocks, data[0][1], hdr["mode"] == 1)
        problems += ["recorder slot %d: %s" % (s, p) for p in bad]
        counts = {}
        for r in records:
            counts[r[0]] = counts.get(r[0], 0) + 1
        lines.append("  stream: %d records: %s" % (len(records), ", ".join(
            "%s %d" % (k, counts[k]) for k in ("sample", "clock", "data-lost", "segment",
                                                "block-start") if k in counts)))
        last_tt = None
        for r in records:
            if r[0] == "sample":
                if r[2] not in variables:
                    problems.append("recorder slot %d: sample of unknown variable %d at 0x%08X"
                                    % (s, r[2], r[1]))
                if last_tt is not None and r[4] < last_tt:
                    problems.append("recorder slot %d: time goes back at 0x%08X" % (s, r[1]))
                last_tt = r[4]
            elif r[0] in ("segment", "block-start", "clock"):
                last_tt = None
        if with_records:
            lines += ["    " + record_text(r) for r in records]
    return lines, problems


USAGE = """usage: flashdecode.py [--check] [--records] IMAGE
Lists a processor-board flash image (the file of boardrunner's --flash FILE):
blocks, chains, application headers, NV data, recorders, information area.
  --check      ends with "check: passed" (exit 0) or "check: N problems" (exit 1):
               every chain whole, no erase left interrupted, no block of ours
               outside a chain, a sound NV section, every recorder stream decodes
  --records    also lists every record of the recorder streams
  -h, --help   this text
"""


def main(argv):
    check = False
    with_records = False
    images = []
    for arg in argv[1:]:
        if arg in ("-h", "--help"):
            sys.stdout.write(USAGE)
            return 0
        if arg == "--check":
            check = True
        elif arg == "--records":
            with_records = True
        elif arg.startswith("-") and arg != "-":
            sys.stderr.write("flashdecode.py: unknown option %s\n%s" % (arg, USAGE))
            return 2
        else:
            images.append(arg)
    args = images
    if len(args) != 1:
        sys.stderr.write("flashdecode.py: give one IMAGE\n%s" % USAGE)
        return 2
    try:
        flash, bs, nb, flags = load(args[0])
    except (OSError, ImageError) as e:
        sys.stderr.write("flashdecode: %s\n" % e)
        return 2
    blocks, chains, problems = analyse(flash, bs, nb, flags)
    free = sum(1 for b in blocks if b["free"])
    print("flash: %d blocks of 0x%X bytes at 0x%08X, %d free" % (nb, bs, BASE, free))
    print("blocks:")
    for b in blocks:
        marks = []
        if b["flags"] & 0x11:
            marks.append("locked")
        if b["flags"] & 0x22:
            marks.append("interrupted-erase")
        extra = (" [" + ",".join(marks) + "]") if marks else ""
        if b["free"]:
            if marks:
                print("  %3d 0x%08X free%s" % (b["index"], b["address"], extra))
            continue
        print("  %3d 0x%08X %s switch %d para %s chain %d/%d prev %s next %s%s" % (
            b["index"], b["address"], tag_name(b["usage"]), b["appl"],
            "-" if b["para"] == ERASED else b["para"], b["number"], b["length"],
            "-" if b["previous"] == ERASED else "0x%08X" % b["previous"],
            "-" if b["next"] == ERASED else "0x%08X" % b["next"], extra))
    print("chains:")
    for first, links, whole in chains:
        where = ""
        if first["usage"] == b"APPL":
            where = " application %d" % first["appl"]
        elif first["usage"] == b"PARA":
            where = " parameter set %d of application %d" % (first["para"], first["appl"])
        elif first["usage"] == b"DATA":
            where = " recorder slot %d" % first["appl"]
        print("  %s%s: %s%s" % (tag_name(first["usage"]), where,
                                " ".join("%d" % l["index"] for l in links),
                                "" if whole else " (broken)"))
        if first["usage"] == b"APPL" and whole and bs >= 96 + 408:
            off = first["index"] * bs + 96
            w = struct.unpack(">4I", flash[off : off + 16])
            info = info_record(flash, off + 16)
            print("    appl_start 0x%08X appl_length %d slvfw_start %s slvfw_length %d" % (
                w[0], w[1], "-" if w[2] == ERASED else "0x%08X" % w[2], w[3]))
            print("    name '%s' date '%s' hostmem 0x%08X+0x%X program_end 0x%08X stack 0x%X heap 0x%08X"
                  % (info["name"], info["date"], info["hostmem_start"], info["hostmem_size"],
                     info["program_end"], info["stacksize"], info["heap_start"]))
        if first["usage"] == b"NVDA" and whole and bs >= 96 + NV_HEADER:
            nv_lines, nv_problems = nv_section(flash, bs, first["index"])
            for line in nv_lines:
                print(line)
            problems += nv_problems
    rec_lines, rec_problems = describe_recorders(flash, bs, nb, blocks, chains, with_records)
    for line in rec_lines:
        print(line)
    problems += rec_problems
    area = len(flash) - 512
    if word(flash, area) != ERASED:
        info = info_record(flash, area)
        print("information area: name '%s' program_end 0x%08X" % (info["name"], info["program_end"]))
    else:
        print("information area: erased")
    for p in problems:
        print("problem: " + p)
    if check:
        print("check: %s" % ("%d problems" % len(problems) if problems else "passed"))
        return 1 if problems else 0
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a closed pipe ends the listing quietly
    sys.exit(main(sys.argv))
