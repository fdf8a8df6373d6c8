#!/usr/bin/env python3
"""Checks a label volume written by segmira-gmm against its input and model directory:
    check_labels.py OUTPUT.img INPUT.hdr MODEL_DIR
The output must be a 16-bit Analyze volume of the input's size, 0 outside the sub-volume box of
MODEL_DIR/appearance/setting.txt, and hold only 0 and the original label values of
MODEL_DIR/appearance/label_mapping.txt, each structure at least once. Exit status 1 when not."""
import struct
import sys
from array import array


def analyze_header(path):
    with open(path, "rb") as f:
        header = f.read(348)
    if len(header) != 348 or struct.unpack("<i", header[0:4])[0] != 348:
        raise SystemExit(f"{path}: not a little-endian Analyze header")
    dims = struct.unpack("<8h", header[40:56])
    bits = struct.unpack("<h", header[72:74])[0]
    return dims[1], dims[2], dims[3], bits


def read_box(model):
    with open(f"{model}/appearance/setting.txt") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key.strip() == "Sub-volume":
                return [int(v) for v in value.split()]
    raise SystemExit("no Sub-volume line in the settings")


def read_originals(model):
    originals = {}
    with open(f"{model}/appearance/label_mapping.txt") as f:
        for line in f:
            original, internal = (int(v) for v in line.split())
            originals[internal] = original
    return originals


def main():
    output, input_header, model = sys.argv[1:4]
    width, height, depth, bits = analyze_header(output[:-4] + ".hdr")
    in_width, in_height, in_depth, _ = analyze_header(input_header)
    problems = []
    if (width, height, depth) != (in_width, in_height, in_depth):
        problems.append(f"size {width}x{height}x{depth}, input {in_width}x{in_height}x{in_depth}")
    if bits != 16:
        problems.append(f"{bits} bits per voxel, expected 16")
    voxels = array("h")
    with open(output, "rb") as f:
        voxels.frombytes(f.read())
    if sys.byteorder != "little":
        voxels.byteswap()
    if len(voxels) != width * height * depth:
        raise SystemExit(f"{output}: {len(voxels)} voxels, expected {width * height * depth}")
    left, top, front, right, bottom, back = read_box(model)
    originals = read_originals(model)
    allowed = set(originals.values()) | {0}
    seen = set()
    outside = 0
    for z in range(depth):
        for y in range(height):
            row = (z * height + y) * width
            inside_row = front <= z <= back and top <= y <= bottom
            for x in range(width):
                v = voxels[row + x]
                seen.add(v)
                if v != 0 and not (inside_row and left <= x <= right):
                    outside += 1
    if outside:
        problems.append(f"{outside} labelled voxels outside the box {left} {top} {front} {right} {bottom} {back}")
    if not seen <= allowed:
        problems.append(f"values {sorted(seen - allowed)} are not original label values")
    missing = sorted(v for k, v in originals.items() if k != 0 and v not in seen)
    if missing:
        problems.append(f"the structures {missing} are missing")
    for p in problems:
        print(f"{output}: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
