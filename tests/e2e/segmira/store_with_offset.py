#!/usr/bin/env python3
"""Stores an Analyze intensity pair again as signed 16-bit data with an offset added.

    store_with_offset.py IN.img OUT.img OFFSET

A scanner or a conversion tool may store intensities with an offset, so that the background
lies below 0 (OFFSET -1000: a background of 0 becomes -1000). The header is copied with the
datatype set to signed 16-bit (4) and 16 bits per voxel; every other field is kept.
"""
import array
import struct
import sys

HEADER_SIZE = 348
DATATYPE_OFFSET = 70
BITPIX_OFFSET = 72
SIGNED_SHORT = 4


def read_pair(base):
    with open(base + ".hdr", "rb") as f:
        header = bytearray(f.read(HEADER_SIZE))
    if len(header) != HEADER_SIZE:
        sys.exit("%s.hdr is shorter than an Analyze header" % base)
    order = "<" if struct.unpack("<i", header[0:4])[0] == HEADER_SIZE else ">"
    datatype, bitpix = struct.unpack(order + "hh", header[DATATYPE_OFFSET:DATATYPE_OFFSET + 4])
    codes = {(2, 8): "B", (256, 8): "b", (4, 16): "h", (512, 16): "H", (0, 16): "H", (0, 8): "B"}
    if (datatype, bitpix) not in codes:
        sys.exit("%s.hdr: datatype %d with %d bits is not handled" % (base, datatype, bitpix))
    values = array.array(codes[(datatype, bitpix)])
    with open(base + ".img", "rb") as f:
        values.frombytes(f.read())
    if order != "<" and values.itemsize > 1:
        values.byteswap()
    return header, order, values


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, target, offset = sys.argv[1][:-4], sys.argv[2][:-4], int(sys.argv[3])
    header, order, values = read_pair(source)
    moved = array.array("h", [v + offset for v in values])
    if order != "<":
        moved.byteswap()
    header[DATATYPE_OFFSET:DATATYPE_OFFSET + 4] = struct.pack(order + "hh", SIGNED_SHORT, 16)
    with open(target + ".hdr", "wb") as f:
        f.write(header)
    with open(target + ".img", "wb") as f:
        f.write(moved.tobytes())


if __name__ == "__main__":
    main()
