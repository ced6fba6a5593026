#!/usr/bin/env python3
"""Compares the picture inside the module's screenshot PNG with the engine's
own screenshot (an uncompressed TGA) of about the same moment: every sampled
pixel against the engine's pixel at the place the PNG's text names. The
game moves on between the two (animated walls, the weapon sways), so the
test is that most pixels are close and the picture is no flat or painted
stand-in.
   check_engine_shot.py PNG TGA"""
import re
import struct
import sys

from check_scene import read_png

CLOSE = 48          # per channel, out of 255
MOST = 0.80         # of the sampled pixels must be close


def read_tga(path):
    data = open(path, "rb").read()
    id_length, _, kind = data[0], data[1], data[2]
    width, height, bits, descriptor = struct.unpack("<HHBB", data[12:18])
    if kind != 2 or bits not in (24, 32):
        raise ValueError(f"{path}: not an uncompressed true-colour TGA")
    step = bits // 8
    pixels = data[18 + id_length:]
    top_first = descriptor & 0x20

    def pixel(x, y):
        row = y if top_first else height - 1 - y
        at = (row * width + x) * step
        b, g, r = pixels[at:at + 3]
        return r, g, b
    return width, height, pixel


def main(png_path, tga_path):
    width, height, text, rows = read_png(png_path)
    capture = re.search(r"Capture: DirectDraw (\d+)x(\d+) of \d+x\d+, rate (\d+)", text)
    window = re.search(r"Window: \d+x\d+ at (-?\d+),(-?\d+)", text)
    if not capture or not window:
        print(f"{png_path}: not a capture of the screen: {text!r}")
        return False
    sampled_w, sampled_h, rate = (int(v) for v in capture.groups())
    offset_x, offset_y = (int(v) for v in window.groups())
    screen_w, screen_h, engine = read_tga(tga_path)
    left, top, stride = (width - sampled_w) // 2, 10, 1 + 3 * width
    compared = close = 0
    colours = set()
    for sy in range(sampled_h):
        for sx in range(sampled_w):
            x, y = offset_x + sx * rate, offset_y + sy * rate
            if not (0 <= x < screen_w and 0 <= y < screen_h):
                continue
            at = (top + sy) * stride + 1 + 3 * (left + sx)
            got = tuple(rows[at:at + 3])
            want = engine(x, y)
            compared += 1
            close += all(abs(a - b) <= CLOSE for a, b in zip(got, want))
            colours.add(got)
    share = close / compared if compared else 0
    print(f"{png_path}: {sampled_w}x{sampled_h} at {offset_x},{offset_y} rate {rate} against {tga_path} "
          f"({screen_w}x{screen_h}): {close} of {compared} pixels close ({share:.0%}), {len(colours)} colours")
    return compared > 0 and share >= MOST and len(colours) >= 64


if __name__ == "__main__":
    sys.exit(0 if len(sys.argv) == 3 and main(sys.argv[1], sys.argv[2]) else 1)
