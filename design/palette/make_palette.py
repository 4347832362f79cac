#!/usr/bin/env python3
"""Draws the palette images of the design-time package (run once; the PNG files are committed).

Each image is a rounded tile in the colour of its family with a letter on it, 24 x 24 and, with the
suffix "16", 16 x 16 pixels. Usage: make_palette.py [output folder], default: this script's folder.
"""
import os
import struct
import sys
import zlib

FONT = {  # 5 x 7 letters
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
}

CLIENT = (0x2F, 0x6D, 0xC4)
DATASET = (0x1C, 0x8C, 0x8C)
SERVER = (0x3A, 0x8F, 0x3A)
HANDLER = (0xD0, 0x7A, 0x1E)
TEMPLATE = (0x90, 0x90, 0x90)

IMAGES = {
    "TDRUVCLIENTCOMPCONNECTIONZQ": (CLIENT, "C"),
    "TDRUVCLIENTCOMPFUNCTIONZQ": (CLIENT, "F"),
    "TDRUVCLIENTCOMPTABLEZQ": (DATASET, "T"),
    "TDRUVCLIENTCOMPPARAMETERSZQ": (DATASET, "P"),
    "TDRUVCLIENTCOMPSERVERTABLEZQ": (DATASET, "R"),
    "TDRUVSERVERCOMPCONNECTIONZQ": (SERVER, "C"),
    "TDRUVSERVERCOMPFUNCTIONZQ": (SERVER, "F"),
    "TDRUVCLIENTCOMPCONNECTIONBUSYZQ": (HANDLER, "B"),
    "TDRUVCLIENTCOMPLOGINZQ": (HANDLER, "L"),
    "__TEMPLATE": (TEMPLATE, None),
}


def draw(size, colour, letter):
    clear = (0, 0, 0, 0)
    fill = colour + (255,)
    border = tuple(c * 3 // 5 for c in colour) + (255,)
    pixels = [[clear] * size for _ in range(size)]
    last = size - 1
    for y in range(size):
        for x in range(size):
            if (x in (0, last)) and (y in (0, last)):
                continue  # rounded corners
            edge = x in (0, last) or y in (0, last)
            pixels[y][x] = border if edge else fill
    if letter:
        left, top = (size - 10) // 2, (size - 14) // 2
        for row, bits in enumerate(FONT[letter]):
            for column, bit in enumerate(bits):
                if bit == "#":
                    for dy in (0, 1):
                        for dx in (0, 1):
                            pixels[top + 2 * row + dy][left + 2 * column + dx] = (255, 255, 255, 255)
    return pixels


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, (colour, letter) in IMAGES.items():
        for size, suffix in ((24, ""), (16, "16")):
            with open(os.path.join(folder, name + suffix + ".png"), "wb") as f:
                f.write(png(draw(size, colour, letter)))


if __name__ == "__main__":
    main()
