#!/usr/bin/env python3
"""Cuts JPEG files to their metadata: SOI, every segment up to the end of the SOS header, then two
zero bytes of picture data and EOI. Usage: make-samples.py OUT_DIR FILE..."""
import os
import struct
import sys


def cut(data):
    if data[:2] != b"\xff\xd8":
        raise ValueError("no JPEG")
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            raise ValueError(f"junk at {pos}")
        while data[pos + 1] == 0xFF:
            pos += 1
        marker = data[pos + 1]
        if marker == 0x01 or 0xD0 <= marker <= 0xD8:
            pos += 2
            continue
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker == 0xDA:
            return data[:pos + 2 + length] + b"\x00\x00\xff\xd9"
        pos += 2 + length
    raise ValueError("no start of scan")


if __name__ == "__main__":
    out_dir = sys.argv[1]
    for name in sys.argv[2:]:
        with open(name, "rb") as source:
            data = cut(source.read())
        with open(os.path.join(out_dir, os.path.basename(name)), "wb") as target:
            target.write(data)
