#!/usr/bin/python3
"""Dumps the messages and signals python3-canmatrix reads from DBC files.

Usage: canmatrix_dump.py <output file> <file.dbc>...

One record per line, tab-separated, texts as hex of their bytes:
  F  <file name>
  R  <line>                          a line canmatrix rejected
  M  <line> <id> <extended> <name> <size> <transmitters, comma-separated>
  S  <line> <name> <start bit> <size> <little endian> <signed>
     <factor> <offset> <minimum> <maximum> (hex floats) <unit> <receivers>
  E  <text>                          canmatrix's result could not be mapped
Start bits are given as the DBC file writes them (canmatrix's own inverse of
its Motorola renumbering). Lines are numbered from 1 as canmatrix counts them.
"""
import ast
import contextlib
import io
import os
import re
import sys

import canmatrix.formats


def hexs(text):
    return text.encode("iso-8859-1").hex()


def real(value):
    return float(value).hex()


def dump(path, out):
    out.write("F\t%s\n" % os.path.basename(path))
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured):
        db = canmatrix.formats.loadp(path, dbcImportEncoding="iso-8859-1")
    if isinstance(db, dict):
        db = next(iter(db.values()))
    # canmatrix's own line numbers go astray after value tables (its loop
    # variable is reused), so the rejected lines are found by their text, in
    # file order.
    rejected_texts = [ast.literal_eval(t) for t in
                      re.findall(r"error with line no: \d+\n(b'.*'|b\".*\")\n", captured.getvalue())]
    rejected = set()
    with open(path, "rb") as f:
        pending = 0
        for number, raw in enumerate(f, start=1):
            if pending < len(rejected_texts) and raw == rejected_texts[pending]:
                rejected.add(number)
                pending += 1
    if pending != len(rejected_texts):
        out.write("E\tonly %d of %d rejected lines found\n" % (pending, len(rejected_texts)))
    for line in sorted(rejected):
        out.write("R\t%d\n" % line)

    # Walk the file as canmatrix does to learn which line each message and
    # signal came from: frames follow the accepted BO_ lines, and signals are
    # added to the last accepted frame before them.
    frame_lines = []
    signal_lines = []  # per accepted frame
    with open(path, "rb") as f:
        for number, raw in enumerate(f, start=1):
            text = raw.strip().decode("iso-8859-1")
            if number in rejected:
                continue
            if text.startswith("BO_ "):
                frame_lines.append(number)
                signal_lines.append([])
            elif text.startswith("SG_ ") and signal_lines:
                signal_lines[-1].append(number)
    frames = list(db.frames)
    if len(frames) != len(frame_lines):
        out.write("E\t%d frames but %d BO_ lines\n" % (len(frames), len(frame_lines)))
        return
    for frame, line, lines in zip(frames, frame_lines, signal_lines):
        aid = frame.arbitration_id
        out.write("M\t%d\t%d\t%d\t%s\t%d\t%s\n" % (line, aid.id, 1 if aid.extended else 0, hexs(frame.name),
                                                   frame.size, ",".join(hexs(t) for t in frame.transmitters)))
        if len(frame.signals) != len(lines):
            out.write("E\tframe %s has %d signals but %d SG_ lines\n" % (frame.name, len(frame.signals), len(lines)))
            continue
        for signal, sline in zip(frame.signals, lines):
            out.write("S\t%d\t%s\t%d\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\n" % (
                sline, hexs(signal.name), signal.get_startbit(bit_numbering=1), signal.size,
                1 if signal.is_little_endian else 0, 1 if signal.is_signed else 0,
                real(signal.factor), real(signal.offset), real(signal.min), real(signal.max),
                hexs(signal.unit), ",".join(hexs(r) for r in signal.receivers)))


def main():
    with open(sys.argv[1], "w") as out:
        for path in sys.argv[2:]:
            dump(path, out)


if __name__ == "__main__":
    main()
