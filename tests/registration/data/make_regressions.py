#!/usr/bin/python3
"""Writes the minimised inputs that exposed faults of the registration library's Analyze input.

Each file is in the form fuzz/fuzz_rgl_load.cpp takes: the 348-byte header, then the image
(regressions/<target>/<name>). test_analyze_regressions.cpp replays them.
"""
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions')


def header(bits, dims):
    h = bytearray(348)
    struct.pack_into('<i', h, 0, 348)
    h[38] = ord('r')
    struct.pack_into('<5h', h, 40, 4, dims[0], dims[1], dims[2], 1)
    struct.pack_into('<hh', h, 70, 2 if bits != 16 else 4, bits)
    struct.pack_into('<3f', h, 80, 1.0, 1.0, 1.0)
    struct.pack_into('<ii', h, 140, 1 if bits == 1 else 65535, 0)
    return bytes(h)


def write(target, name, data):
    os.makedirs(os.path.join(OUT, target), exist_ok=True)
    with open(os.path.join(OUT, target, name), 'wb') as f:
        f.write(data)


def main():
    # The volume (2 GiB) used to be allocated before the 4 KiB image was opened.
    write('fuzz_rgl_load', 'header_claims_2gib_image_holds_4kib', header(16, (2048, 2048, 256)) + bytes(4096))
    # The packed 1-bit planes (4.3 GB) used to be allocated before the 16-byte image was read.
    write('fuzz_rgl_load', 'one_bit_claims_4gb_image_holds_16_bytes', header(1, (32767, 32767, 32)) + bytes(16))


if __name__ == '__main__':
    sys.exit(main())
