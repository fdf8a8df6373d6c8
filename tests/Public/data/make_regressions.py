#!/usr/bin/python3
"""Writes the minimised inputs that exposed faults of the record readers of Public/.

Each file is in the form its fuzz target takes (regressions/<target>/<name>);
test_matrix_refusals.cpp replays them.
"""
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions')


def write(target, name, data):
    os.makedirs(os.path.join(OUT, target), exist_ok=True)
    with open(os.path.join(OUT, target, name), 'wb') as f:
        f.write(data)


def main():
    # A record file with a zero dimension used to reach an assertion in LoadFrom.
    write('fuzz_matrix_record', 'zero_rows', struct.pack('<ii', 0, 1) + b'\x07')


if __name__ == '__main__':
    sys.exit(main())
