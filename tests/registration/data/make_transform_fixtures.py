#!/usr/bin/python3
"""Builds the byte-exact ".rgl" and ".warp" fixtures of the transform-file tests.

Every field is packed with struct at its offset in both byte orders, independently of the
library's own record code. Run from any directory; the files are written beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

S_FILE = b"/data/subject/brain.img"
R_FILE = b"/data/atlas/atlas_brain.img"
COMMENT = b"fixture comment"
RESERVED = b"reserved text"
S_INFO = (16, 256, 256, 124, 0.9375, 0.9375, 1.5)
R_INFO = (16, 181, 217, 181, 1.0, 1.0, 1.0)
S_HASH = 0x89ABCDEF
R_HASH = 0x12345678

RGL_E = [[0.98, 0.05, -0.02, 0.0],
         [-0.04, 1.02, 0.07, 0.0],
         [0.01, -0.06, 0.95, 0.0],
         [3.5, -7.25, 12.0, 1.0]]

# Old record: row 0 constants, rows 1-3 the x, y, z factors.
OLD_E = [RGL_E[3][:3], RGL_E[0][:3], RGL_E[1][:3], RGL_E[2][:3]]

WARP3_O2 = [[1.5 + 0.25 * t - 0.01 * t * t for t in range(10)],
            [-2.0 + 0.5 * t for t in range(10)],
            [0.125 * (t + 1) * (-1) ** t for t in range(10)]]
WARP3_O1 = [[RGL_E[3][c], RGL_E[0][c], RGL_E[1][c], RGL_E[2][c]] for c in range(3)]
WARP2_O1 = [[4.0, 0.9, 0.1], [-3.0, -0.2, 1.1]]


def text(value, size=128):
    return value + b"\0" * (size - len(value))


def key_info(order, info):
    return struct.pack(order + "IIIIddd", *info)


def trailer(order, written, pad=b""):
    """s_file .. reserved; `written` gives what the library's writer stores (zero volume
    numbers and reserved bytes)."""
    volumes = (0, 0) if written else (3, 4)
    reserved = b"\0" * 116 if written else text(RESERVED, 116)
    return (text(S_FILE) + pad + key_info(order, S_INFO) + text(R_FILE) + key_info(order, R_INFO)
            + text(COMMENT) + struct.pack(order + "QQHH", S_HASH, R_HASH, *volumes) + reserved)


def rgl16(order, written=False):
    matrix = b"".join(struct.pack(order + "d", v) for row in RGL_E for v in row)
    return matrix + trailer(order, written)


def oldrgl(order):
    matrix = b"".join(struct.pack(order + "d", v) for row in OLD_E for v in row)
    return matrix + trailer(order, False)


def warp(order, poly_order, rows, written=False):
    header = struct.pack(order + "III", poly_order, len(rows[0]), len(rows))
    header += trailer(order, written, pad=b"\0" * 4)
    body = b"".join(struct.pack(order + "d", v) for row in rows for v in row)
    return header + body


def rgl168(order, columns):
    """Terms 0..9 non-zero in the given columns; column 3 (never read) non-zero everywhere."""
    matrix = b""
    for t in range(56):
        for c in range(4):
            if c == 3:
                value = 100.0 + t
            elif c in columns and t <= 9:
                value = 0.5 * (t + 1) + c
            else:
                value = 0.0
            matrix += struct.pack(order + "d", value)
    return matrix + trailer(order, False)


FIXTURES = {
    "rgl16_le.rgl": rgl16("<"),
    "rgl16_be.rgl": rgl16(">"),
    "rgl16_written.rgl": rgl16("<", written=True),
    "oldrgl_le.rgl": oldrgl("<"),
    "oldrgl_be.rgl": oldrgl(">"),
    "warp3d_o2_le.warp": warp("<", 2, WARP3_O2),
    "warp3d_o2_be.warp": warp(">", 2, WARP3_O2),
    "warp3d_o2_written.warp": warp("<", 2, WARP3_O2, written=True),
    "warp3d_o1_le.warp": warp("<", 1, WARP3_O1),
    "warp2d_o1_le.warp": warp("<", 1, WARP2_O1),
    "rgl168_le.warp": rgl168("<", (0, 1, 2)),
    "rgl168_be.warp": rgl168(">", (0, 1, 2)),
    "rgl168_col0.warp": rgl168("<", (0,)),
}

EXPECTED_SIZES = {".rgl": (728, 696), ".warp": (616 + 240, 616 + 96, 616 + 48, 2392)}

if __name__ == "__main__":
    for name, data in FIXTURES.items():
        assert len(data) in EXPECTED_SIZES[os.path.splitext(name)[1]], (name, len(data))
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
