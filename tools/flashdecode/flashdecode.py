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

    flashdecode.py IMAGE            blocks, chains, application headers, information area
    flashdecode.py --check IMAGE    also exits 1 unless every chain is whole,
                                    no erase is left interrupted and no block
                                    of ours lies outside a chain
"""
import struct
import sys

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


def main(argv):
    check = False
    args = argv[1:]
    if args and args[0] == "--check":
        check = True
        args = args[1:]
    if len(args) != 1:
        sys.stderr.write("usage: flashdecode.py [--check] IMAGE\n")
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
    area = len(flash) - 512
    if word(flash, area) != ERASED:
        info = info_record(flash, area)
        print("information area: name '%s' program_end 0x%08X" % (info["name"], info["program_end"]))
    else:
        print("information area: erased")
    for p in problems:
        print("problem: " + p)
    if check and problems:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
