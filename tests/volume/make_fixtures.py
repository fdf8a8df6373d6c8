#!/usr/bin/python3
"""Writes volume fixtures for the reader tests into a directory.

NIfTI-1 and Analyze 7.5 files are written by nibabel in both byte orders; DUFF and UIF files are
built byte by byte. manifest.txt lists one fixture per line:
    file type_id nx ny nz rx ry rz expected_raw
where expected_raw holds the voxels as the reader must deliver them: little-endian, x fastest,
axes with a negative stored voxel size mirrored where no NIfTI-1 transform places the grid (an
Analyze pair); under a transform the voxels stay in stored order, whatever the sizes' signs.
"""
import gzip
import os
import shutil
import struct
import sys

import nibabel as nib
import numpy as np

SHAPE = (5, 4, 3)
ZOOMS = (0.75, 1.25, 2.5)
RGB = np.dtype([('R', 'u1'), ('G', 'u1'), ('B', 'u1')])

# numpy dtype, the reader's type id
NIFTI_TYPES = [('u1', 0), ('i1', 1), ('u2', 2), ('i2', 3), ('u4', 4), ('i4', 5), ('f4', 6), ('f8', 7), ('rgb', 8)]
ANALYZE_TYPES = [('u1', 0), ('i2', 3), ('i4', 5), ('f4', 6), ('f8', 7), ('rgb', 8)]


def pattern(dtype_name, shape=SHAPE, seed=1):
    n = int(np.prod(shape))
    idx = np.arange(n, dtype=np.uint64)
    if dtype_name == 'rgb':
        raw = ((idx * 3 * 2654435761 + seed) % 251).astype(np.uint8)
        arr = np.zeros(n, dtype=RGB)
        arr['R'] = raw
        arr['G'] = raw[::-1]
        arr['B'] = (raw * 7) % 256
        return arr.reshape(shape, order='F')
    dt = np.dtype(dtype_name)
    if dt.kind == 'f':
        values = (idx.astype(np.float64) - n / 2.0) * 0.37 + seed
        values[1] = 1e30 if dt.itemsize == 4 else 1e300
        return values.astype(dt).reshape(shape, order='F')
    bits = dt.itemsize * 8
    unsigned = ((idx * np.uint64(2654435761) + np.uint64(seed)) % np.uint64(2 ** bits)).astype('u%d' % dt.itemsize)
    return unsigned.view(dt).reshape(shape, order='F')


def little_endian_bytes(arr):
    if arr.dtype.fields is None:
        arr = arr.astype(arr.dtype.newbyteorder('<'))
    return arr.tobytes(order='F')


class Manifest:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.lines = []

    def add(self, name, type_id, expected, zooms):
        raw_name = name.replace('/', '_') + '.expected'
        with open(os.path.join(self.out_dir, raw_name), 'wb') as f:
            f.write(little_endian_bytes(expected))
        nx, ny, nz = expected.shape
        self.lines.append('%s %d %d %d %d %r %r %r %s' % (name, type_id, nx, ny, nz,
                                                          float(zooms[0]), float(zooms[1]), float(zooms[2]), raw_name))

    def save(self):
        with open(os.path.join(self.out_dir, 'manifest.txt'), 'w') as f:
            f.write('\n'.join(self.lines) + '\n')


def numpy_dtype(name, endian):
    return RGB if name == 'rgb' else np.dtype(name).newbyteorder(endian)


def save_nifti(path, data, endian):
    header = nib.Nifti1Header(endianness=endian)
    header.set_data_dtype(data.dtype)
    header.set_data_shape(data.shape)
    header.set_zooms(ZOOMS)
    nib.Nifti1Image(data, np.diag(list(ZOOMS) + [1.0]), header).to_filename(path)


def save_analyze(path, data, endian):
    header = nib.AnalyzeHeader(endianness=endian)
    header.set_data_dtype(data.dtype)
    header.set_data_shape(data.shape)
    header.set_zooms(ZOOMS)
    nib.AnalyzeImage(data, None, header).to_filename(path)


def gzip_file(path):
    with open(path, 'rb') as src, gzip.open(path + '.gz', 'wb') as dst:
        shutil.copyfileobj(src, dst)
    os.remove(path)


def patch_pixdim(path, endian, values):
    """Stores voxel sizes that nibabel refuses to write (negative ones) into a plain header."""
    with open(path, 'r+b') as f:
        f.seek(80)
        f.write(struct.pack(endian + 'fff', *values))


def nibabel_fixtures(out, manifest):
    for endian, tag in (('<', 'le'), ('>', 'be')):
        for name, type_id in NIFTI_TYPES:
            data = pattern(name).astype(numpy_dtype(name, endian))
            for ext in ('nii', 'nii.gz'):
                file = 'nib_%s_%s.%s' % (name, tag, ext)
                save_nifti(os.path.join(out, file), data, endian)
                manifest.add(file, type_id, data, ZOOMS)
        for name, type_id in ANALYZE_TYPES:
            data = pattern(name, seed=3).astype(numpy_dtype(name, endian))
            plain = 'ana_%s_%s' % (name, tag)
            save_analyze(os.path.join(out, plain + '.hdr'), data, endian)
            manifest.add(plain + '.hdr', type_id, data, ZOOMS)
            packed = 'anagz_%s_%s' % (name, tag)
            save_analyze(os.path.join(out, packed + '.hdr'), data, endian)
            gzip_file(os.path.join(out, packed + '.img'))
            manifest.add(packed + '.img.gz', type_id, data, ZOOMS)

        # Negative voxel sizes: an Analyze pair's stored voxels are mirrored along those axes;
        # NIfTI-1 files (nibabel writes their sform) are placed by the transform alone.
        data = pattern('i2', seed=5).astype(np.dtype('i2').newbyteorder(endian))
        file = 'negx_%s.nii' % tag
        save_nifti(os.path.join(out, file), data, endian)
        patch_pixdim(os.path.join(out, file), endian, (-ZOOMS[0], ZOOMS[1], ZOOMS[2]))
        manifest.add(file, 3, data, ZOOMS)

        data = pattern('f4', seed=6).astype(np.dtype('f4').newbyteorder(endian))
        file = 'negyz_%s' % tag
        save_analyze(os.path.join(out, file + '.hdr'), data, endian)
        patch_pixdim(os.path.join(out, file + '.hdr'), endian, (ZOOMS[0], -ZOOMS[1], -ZOOMS[2]))
        gzip_file(os.path.join(out, file + '.img'))
        manifest.add(file + '.hdr', 6, np.flip(np.flip(data, axis=1), axis=2), ZOOMS)

        data = pattern('u1', seed=7)
        file = 'negxgz_%s.nii' % tag
        save_nifti(os.path.join(out, file), data, endian)
        patch_pixdim(os.path.join(out, file), endian, (-ZOOMS[0], -ZOOMS[1], ZOOMS[2]))
        gzip_file(os.path.join(out, file))
        manifest.add(file + '.gz', 0, data, ZOOMS)


def duff_header(data_type, shape, zooms):
    h = bytearray(256)
    h[0:8] = b'DUFFVOLM'
    h[8:12] = bytes([1, 0, 0, 1])
    struct.pack_into('<i', h, 12, 256)
    h[26] = data_type
    h[28] = 4
    struct.pack_into('<iiii', h, 32, shape[0], shape[1], shape[2], 1)
    h[48:56] = b'xyzt++++'
    struct.pack_into('<16d', h, 56, *[1.0 if i % 5 == 0 else 0.0 for i in range(16)])
    for r in range(8):
        struct.pack_into('<hBBf', h, 184 + 8 * r, 1 if r in (3, 7) else 0, 253, 0,
                         zooms[r] if r < 3 else 1.0)
    return bytes(h)


def struct_fixtures(out, manifest):
    zooms = (0.5, 2.0, 1.5)
    data = pattern('u1', seed=9)
    with open(os.path.join(out, 'd8.duff'), 'wb') as f:
        f.write(duff_header(0, SHAPE, zooms) + little_endian_bytes(data))
    manifest.add('d8.duff', 0, data, zooms)

    data = pattern('u2', seed=10)
    with gzip.open(os.path.join(out, 'd16.duff.gz'), 'wb') as f:
        f.write(duff_header(1, SHAPE, zooms) + little_endian_bytes(data))
    manifest.add('d16.duff.gz', 2, data, zooms)

    for depth, name, type_id in ((8, 'u1', 0), (24, 'rgb', 8)):
        data = pattern(name, shape=(7, 6, 1), seed=11)
        text = ('<width=> 7 <height=> 6 <DEPTH=> %d' % depth).ljust(512).encode('ascii')
        file = 'uif%d.uif' % depth
        with open(os.path.join(out, file), 'wb') as f:
            f.write(text + little_endian_bytes(data))
        manifest.add(file, type_id, data, (1.0, 1.0, 1.0))


def main():
    out = sys.argv[1]
    manifest = Manifest(out)
    nibabel_fixtures(out, manifest)
    struct_fixtures(out, manifest)
    manifest.save()


if __name__ == '__main__':
    main()
