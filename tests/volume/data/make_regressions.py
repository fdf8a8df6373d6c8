#!/usr/bin/python3
"""Writes the minimised inputs that exposed faults of the volume library's readers.

Each file is in the form its fuzz target takes (regressions/<target>/<name>), so that an input
a fuzz run reports can be added beside them as it is. reader_regressions_test.cpp replays them.
"""
import gzip
import os
import random
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions')


def write(target, name, data):
    os.makedirs(os.path.join(OUT, target), exist_ok=True)
    with open(os.path.join(OUT, target, name), 'wb') as f:
        f.write(data)


def duff(data_type, dims, voxels=b''):
    h = bytearray(256)
    h[0:8] = b'DUFFVOLM'
    h[8] = 1
    h[11] = 1
    struct.pack_into('<i', h, 12, 256)
    h[26] = data_type
    h[28] = 4
    struct.pack_into('<3i', h, 32, *dims)
    struct.pack_into('<i', h, 44, 1)
    h[48:56] = b'xyzt++++'
    for i in range(16):
        struct.pack_into('<d', h, 56 + 8 * i, 1.0 if i % 5 == 0 else 0.0)
    for r in range(8):
        struct.pack_into('<hBBf', h, 184 + 8 * r, 1 if r in (3, 7) else 0, 253, 0, 1.0)
    return bytes(h) + voxels


def nifti1(dims, datatype, bitpix, voxels, big=False, dim0=3):
    e = '>' if big else '<'
    h = bytearray(352)
    struct.pack_into(e + 'i', h, 0, 348)
    h[38] = ord('r')
    struct.pack_into(e + '8h', h, 40, dim0, dims[0], dims[1], dims[2], 1, 0, 0, 0)
    struct.pack_into(e + 'hh', h, 70, datatype, bitpix)
    struct.pack_into(e + '8f', h, 76, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)
    struct.pack_into(e + 'f', h, 108, 352.0)
    h[344:348] = b'n+1\0'
    return bytes(h) + voxels


def nifti2(dims, datatype, bitpix, voxels):
    h = bytearray(544)
    struct.pack_into('<i', h, 0, 540)
    h[4:12] = b'n+2\0\r\n\x1a\n'
    struct.pack_into('<hh', h, 12, datatype, bitpix)
    struct.pack_into('<8q', h, 16, 3, dims[0], dims[1], dims[2], 1, 1, 1, 1)
    struct.pack_into('<8d', h, 104, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)
    struct.pack_into('<q', h, 168, 544)
    return bytes(h) + voxels


def main():
    # The voxel count as a 64-bit product of three header dimensions wraps past 2^64: to 29386
    # voxels, which the compressed file holds, and to none at all.
    write('fuzz_volume_duff', 'product_wraps_to_29386_voxels',
          gzip.compress(duff(0, (122183, 74297, 2032065302), bytes(29386)), mtime=0))
    write('fuzz_volume_duff', 'product_wraps_to_no_voxel', duff(0, (1 << 22, 1 << 21, 1 << 21)))
    # A bit volume as the library writes it (gzip-compressed DUFF, data type 2): must load back.
    words = b''.join(struct.pack('<I', (0x9E3779B9 * (i + 1)) & 0xFFFFFFFF) for i in range(12))
    write('fuzz_volume_duff', 'bit_volume_as_written', gzip.compress(duff(2, (40, 3, 2), words), mtime=0))

    # gzip data far shorter than its header claims (128^3 int16, 4 MiB) but long enough for the
    # bound of deflate's largest expansion: the whole claim used to be allocated and cleared.
    rng = random.Random(7)
    noise = bytes(rng.randrange(256) for _ in range(4400))
    write('fuzz_volume_nifti', 'gzip_claims_4mib_holds_4kib', gzip.compress(nifti1((128, 128, 128), 4, 16, noise), mtime=0))
    # Datatypes the library does not hold used to load as the first x*y*z bytes.
    for name, code, bits in (('complex64', 32, 64), ('int64', 1024, 64), ('uint64', 1280, 64)):
        for big in (False, True):
            write('fuzz_volume_nifti', 'datatype_%s_%s' % (name, 'be' if big else 'le'),
                  nifti1((2, 2, 1), code, bits, bytes(range(32)), big))
    # NIfTI-2 used to be refused only as dimension 0 of the NIfTI-1 layout.
    write('fuzz_volume_nifti', 'nifti2', nifti2((2, 2, 1), 2, 8, bytes(4)))
    # A 2-D image: dim[0] 2 and dim[3] 0, which used to be refused as 5 x 4 x 0.
    write('fuzz_volume_nifti', 'two_dimensional_5x4', nifti1((5, 4, 0), 2, 8, bytes(range(20)), dim0=2))


if __name__ == '__main__':
    sys.exit(main())
