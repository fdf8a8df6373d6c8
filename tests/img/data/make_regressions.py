#!/usr/bin/python3
"""Writes the inputs that exposed faults of the volume readers of img/ and of ".3dm" files.

Each file is in the form its fuzz target takes (regressions/<target>/<name>): fuzz_img_load3d
reads the same bytes as a ".3dm" file and as an Analyze pair (the first 348 bytes the header,
the rest the image). test_img_regressions.cpp replays them.
"""
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions')


def write(target, name, data):
    os.makedirs(os.path.join(OUT, target), exist_ok=True)
    with open(os.path.join(OUT, target, name), 'wb') as f:
        f.write(data)


def header(datatype=4, bitpix=16, dims=(4, 3, 2), dim0=4, dim4=1, vox_offset=0.0,
           pixdim=(1.0, 1.0, 1.0), magic=b'', scaling=(0.0, 0.0)):
    """A 348-byte little-endian Analyze 7.5 header as the project's writer lays it out."""
    h = bytearray(348)
    struct.pack_into('<i', h, 0, 348)
    struct.pack_into('<i', h, 32, 16384)
    h[38] = ord('r')
    struct.pack_into('<5h', h, 40, dim0, dims[0], dims[1], dims[2], dim4)
    struct.pack_into('<hh', h, 70, datatype, bitpix)
    struct.pack_into('<3f', h, 80, *pixdim)
    struct.pack_into('<3f', h, 108, vox_offset, *scaling)
    struct.pack_into('<ii', h, 140, 32767, 0)
    h[344:344 + len(magic)] = magic
    return bytes(h)


def voxels16(count):
    return b''.join(struct.pack('<h', 7 * i) for i in range(count))


def dm3(dims, elements, extra=b''):
    return struct.pack('<3h', *dims) + elements + extra


def main():
    t = 'fuzz_img_load3d'
    # 16-bit data under a header of datatype 4 and bitpix 8 were read as bytes.
    write(t, 'datatype4_bitpix8', header(bitpix=8) + voxels16(24))
    # Float data with bitpix 16 were read as shorts.
    write(t, 'datatype16_bitpix16', header(datatype=16) + voxels16(24))
    # A negative dimension was made positive with a warning.
    write(t, 'negative_dimension', header(dims=(4, -3, 2)) + voxels16(24))
    # vox_offset NaN, and a fourth dimension of 32767, were ignored.
    write(t, 'vox_offset_nan', header(vox_offset=float('nan')) + voxels16(24))
    write(t, 'dim4_32767', header(dim4=32767) + voxels16(24))
    # Bytes after the image data were ignored.
    write(t, 'image_trailing_byte', header() + voxels16(24) + b'\x01')
    # A ".3dm" file longer than its dimensions need was read (with one dimension changed, as
    # the wrong shape).
    write(t, 'dm3_trailing_byte', dm3((2, 3, 4), voxels16(24), b'\x01'))
    write(t, 'dm3_height_halved', dm3((2, 2, 4), voxels16(24)))
    # Voxel sizes NaN or infinite were taken as 1 mm; 1e30 was copied into the outputs.
    write(t, 'pixdim_nan', header(pixdim=(float('nan'), 1.0, 1.0)) + voxels16(24))
    write(t, 'pixdim_inf', header(pixdim=(1.0, 1.0, float('inf'))) + voxels16(24))
    write(t, 'pixdim_1e30', header(pixdim=(1.0, 1e30, 1.0)) + voxels16(24))
    # dim[0] 5 with dims past 4 unused, and dim[0] 0.
    write(t, 'dim0_5', header(dim0=5) + voxels16(24))
    write(t, 'dim0_0', header(dim0=0) + voxels16(24))
    # A NIfTI pair's scaling was ignored: a NaN intercept, and a slope that makes values that
    # are no whole numbers.
    write(t, 'nifti_pair_scl_inter_nan', header(magic=b'ni1', scaling=(1.0, float('nan'))) +
          voxels16(24))
    write(t, 'nifti_pair_slope_half', header(magic=b'ni1', scaling=(0.5, 0.0)) + voxels16(24))


if __name__ == '__main__':
    sys.exit(main())
