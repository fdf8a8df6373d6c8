#!/usr/bin/python3
"""Reads volumes written by the library with nibabel and compares them with what was written.

Argument: a list file with one volume per line:
    file numpy_dtype nx ny nz rx ry rz expected_raw
numpy_dtype is the type the header declares (e.g. int16 for unsigned 16-bit Analyze voxels,
'rgb' for colour); expected_raw holds the voxels as written (x fastest, little-endian).
Prints one line per mismatch and exits 1 when there is any.
"""
import gzip
import os
import shutil
import sys
import tempfile

import nibabel as nib
import numpy as np

RGB = np.dtype([('R', 'u1'), ('G', 'u1'), ('B', 'u1')])


def load_pair(path, scratch):
    """nibabel expects both files of a pair compressed or neither: a plain header beside a gzip
    image is read through an uncompressed copy of the image."""
    base = path[:-4]
    if not path.endswith('.hdr') or os.path.exists(base + '.img') or not os.path.exists(base + '.img.gz'):
        return nib.load(path)
    copy = os.path.join(scratch, os.path.basename(base))
    shutil.copyfile(path, copy + '.hdr')
    with gzip.open(base + '.img.gz', 'rb') as src, open(copy + '.img', 'wb') as dst:
        shutil.copyfileobj(src, dst)
    return nib.load(copy + '.hdr')


def check(line, scratch):
    path, dtype_name, nx, ny, nz, rx, ry, rz, raw_path = line.split()
    shape = (int(nx), int(ny), int(nz))
    img = load_pair(path, scratch)
    problems = []
    if tuple(img.shape[:3]) != shape or any(d != 1 for d in img.shape[3:]):
        problems.append('shape %s, expected %s' % (img.shape, shape))
    zooms = img.header.get_zooms()[:3]
    if not np.allclose(zooms, [float(rx), float(ry), float(rz)], rtol=0, atol=1e-6):
        problems.append('voxel sizes %s, expected %s' % (zooms, (rx, ry, rz)))
    expected_dtype = RGB if dtype_name == 'rgb' else np.dtype(dtype_name)
    if img.get_data_dtype().newbyteorder('=') != expected_dtype.newbyteorder('='):
        problems.append('dtype %s, expected %s' % (img.get_data_dtype(), expected_dtype))
    data = np.asanyarray(img.dataobj).reshape(shape, order='F')
    if data.dtype.fields is None:
        data = data.astype(data.dtype.newbyteorder('<'))
    with open(raw_path, 'rb') as f:
        expected = f.read()
    if data.tobytes(order='F') != expected:
        problems.append('voxel values differ')
    return ['%s: %s' % (path, p) for p in problems]


def main():
    with open(sys.argv[1]) as f:
        lines = [l for l in f.read().splitlines() if l.strip()]
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for line in lines:
            problems.extend(check(line, scratch))
    for p in problems:
        print(p)
    print('checked %d volumes, %d problems' % (len(lines), len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
