#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the program icon (the controller front of the window icon) as a Windows .ico file
with 16, 32 and 48 pixel images. Usage: make-icon.py <output.ico>"""
import struct
import sys

HOUSING = (0x24, 0x4A, 0x7A)
KEY = (0xF2, 0xB1, 0x34)


def inside(x, y):
    """The colour at a point of the 64x64 drawing, or None outside it."""
    for row in range(2):
        for col in range(4):
            cx, cy = 8 + col * 13 + 4.5, 18 + row * 16 + 4.5
            if (x - cx) ** 2 + (y - cy) ** 2 <= 4.5 ** 2:
                return KEY
    left, top, right, bottom, r = 2, 10, 62, 54, 6
    if left <= x <= right and top <= y <= bottom:
        nx = min(max(x, left + r), right - r)
        ny = min(max(y, top + r), bottom - r)
        if (x - nx) ** 2 + (y - ny) ** 2 <= r * r:
            return HOUSING
    return None


def image(size, samples=4):
    """A bottom-up 32-bit BGRA bitmap entry (header, pixels, mask) of the given size."""
    pixels = bytearray()
    for py in reversed(range(size)):
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 64 / size
                    y = (py + (sy + 0.5) / samples) * 64 / size
                    c = inside(x, y)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n:
                pixels += bytes([acc[2] // n, acc[1] // n, acc[0] // n, 255 * n // samples ** 2])
            else:
                pixels += bytes(4)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + mask_row * size, 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask_row * size)


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
