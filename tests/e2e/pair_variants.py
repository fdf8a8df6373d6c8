#!/usr/bin/env python3
"""Writes variants of an Analyze pair, byte for byte, for the programs' header tests.

    pair_variants.py IN_BASE OUT_DIR

From IN_BASE.hdr and IN_BASE.img, writes into OUT_DIR:
  nifti352.hdr/.img     the same voxels as a NIfTI-1 pair (magic "ni1") whose 384-byte header
                        holds the extender and one 32-byte extension and whose voxels start at
                        vox_offset 352 (after 352 filler bytes): read to the same voxels
  bitpix64.hdr/.img     bitpix 64 under the pair's datatype: refused, naming the field
  pixdim_nan.hdr/.img   pixdim[1] NaN: refused, naming the field
  image_short.hdr/.img  the image one byte short: refused, naming both sizes
The header's byte order is kept.
"""
import os
import struct
import sys

HEADER_SIZE = 348


def main():
    base, out = sys.argv[1], sys.argv[2]
    with open(base + ".hdr", "rb") as f:
        header = bytearray(f.read(HEADER_SIZE))
    with open(base + ".img", "rb") as f:
        image = f.read()
    order = "<" if struct.unpack_from("<i", header, 0)[0] == HEADER_SIZE else ">"

    def pair(name, fields, tail=b"", image_bytes=image):
        h = bytearray(header)
        for at, form, value in fields:
            struct.pack_into(order + form, h, at, value)
        with open(os.path.join(out, name + ".hdr"), "wb") as f:
            f.write(bytes(h) + tail)
        with open(os.path.join(out, name + ".img"), "wb") as f:
            f.write(image_bytes)

    extension = struct.pack(order + "ii", 32, 6) + bytes(24)
    pair("nifti352", [(108, "f", 352.0), (344, "4s", b"ni1\0")], b"\x01\0\0\0" + extension,
         bytes(352) + image)
    pair("bitpix64", [(72, "h", 64)])
    pair("pixdim_nan", [(80, "f", float("nan"))])
    pair("image_short", [], image_bytes=image[:-1])


if __name__ == "__main__":
    sys.exit(main())
