#!/usr/bin/env python3
"""Makes an icon file from a PNG picture: png_to_ico.py IN.png OUT.ico

The icon holds one 32-bit image with an alpha channel in the classic bitmap form, which every
Windows version (and Wine without its PNG codec) can load. PNG input: RGB or RGBA, 8 or 16 bits a
channel, not interlaced."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("png_to_ico.py: %s is not a PNG file" % path)
    at, packed = 8, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    if colour not in (2, 6) or depth not in (8, 16) or interlace:
        sys.exit("png_to_ico.py: %s: only RGB(A) pictures of 8 or 16 bits, not interlaced" % path)
    channels = 4 if colour == 6 else 3
    step = channels * depth // 8
    stride = width * step
    raw = zlib.decompress(packed)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        row = []
        for x in range(width):
            values = [line[x * step + c * depth // 8] for c in range(channels)]  # high bytes
            if channels == 3:
                values.append(255)
            row.append(values)
        pixels.append(row)
    return width, height, pixels


width, height, pixels = read_png(sys.argv[1])
xor = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
mask_stride = ((width + 31) // 32) * 4
and_mask = bytes(mask_stride * height)  # the alpha channel decides
header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
image = header + xor + and_mask
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), 6 + 16)
with open(sys.argv[2], "wb") as out:
    out.write(struct.pack("<HHH", 0, 1, 1) + entry + image)
