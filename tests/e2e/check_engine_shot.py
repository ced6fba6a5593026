#!/usr/bin/env python3
"""Compares the picture inside the module's screenshot PNG with the engine's
own screenshot (an uncompressed TGA) of about the same moment: every sampled
pixel against the engine's pixel at the place the PNG's text names. The
game moves on between the two (animated walls, the weapon sways), so the
test is that most pixels are close and the picture is no flat or painted
stand-in.
   check_engine_shot.py PNG TGA"""
import struct
import sys

from check_scene import Capture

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
    try:
        picture = Capture(png_path)
    except ValueError as error:
        print(error)
        return False
    screen_w, screen_h, engine = read_tga(tga_path)
    compared = close = 0
    colours = set()
    for sy in range(picture.sampled_h):
        for sx in range(picture.sampled_w):
            x, y = picture.offset_x + sx * picture.rate, picture.offset_y + sy * picture.rate
            if not (0 <= x < screen_w and 0 <= y < screen_h):
                continue
            got = picture.pixel(sx, sy)
            want = engine(x, y)
            compared += 1
            close += all(abs(a - b) <= CLOSE for a, b in zip(got, want))
            colours.add(got)
    share = close / compared if compared else 0
    print(f"{png_path}: {picture.sampled_w}x{picture.sampled_h} at {picture.offset_x},{picture.offset_y} "
          f"rate {picture.rate} against {tga_path} "
          f"({screen_w}x{screen_h}): {close} of {compared} pixels close ({share:.0%}), {len(colours)} colours")
    return compared > 0 and share >= MOST and len(colours) >= 64


if __name__ == "__main__":
    sys.exit(0 if len(sys.argv) == 3 and main(sys.argv[1], sys.argv[2]) else 1)
