#!/usr/bin/env python3
"""Wraps a PNG picture in an icon file (one image, stored as PNG): png_to_ico.py IN.png OUT.ico"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("png_to_ico.py: %s is not a PNG file" % sys.argv[1])
width, height = struct.unpack(">II", data[16:24])
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), 6 + 16)
with open(sys.argv[2], "wb") as out:
    out.write(struct.pack("<HHH", 0, 1, 1) + entry + data)
