#!/usr/bin/python3
"""Writes the Analyze and NIfTI-1 pairs and files that exposed faults of the volume library's readers.

A pair is in the form fuzz_volume_analyze takes (regressions/fuzz_volume_analyze/<name>): the
first 348 bytes the header, the rest the image. A single NIfTI-1 file is in the form
fuzz_volume_nifti takes (regressions/fuzz_volume_nifti/<name>), gzip data when compressed.
reader_regressions_test.cpp replays them.
"""
import gzip
import os
import struct
import sys

REGRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions')
OUT = os.path.join(REGRESSIONS, 'fuzz_volume_analyze')
NIFTI_OUT = os.path.join(REGRESSIONS, 'fuzz_volume_nifti')


def write(name, data, folder=OUT):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def header(datatype=4, bitpix=16, dim0=3, dim4=1, vox_offset=0.0, pixdim=(1.0, 1.0, 1.0),
           magic=b'', scaling=(0.0, 0.0)):
    """A 348-byte little-endian header of a 4 x 3 x 2 volume."""
    h = bytearray(348)
    struct.pack_into('<i', h, 0, 348)
    struct.pack_into('<5h', h, 40, dim0, 4, 3, 2, dim4)
    struct.pack_into('<hh', h, 70, datatype, bitpix)
    struct.pack_into('<3f', h, 80, *pixdim)
    struct.pack_into('<3f', h, 108, vox_offset, *scaling)
    struct.pack_into('<ii', h, 140, 32767, 0)
    h[344:344 + len(magic)] = magic
    return bytes(h)


def voxels16():
    return b''.join(struct.pack('<h', 7 * i) for i in range(24))


def main():
    # A NIfTI pair's voxels at vox_offset 352 were read from byte 0.
    write('nifti_pair_offset_352', header(vox_offset=352.0, magic=b'ni1') + bytes(352) + voxels16())
    # Headers whose fields disagree were read: 16-bit data under datatype 2, datatype 4 with
    # bitpix 64, dim[0] 0 or 5, a 4-D header of two volumes, vox_offset NaN or -4, voxel sizes
    # NaN or infinite, and an image of one byte.
    write('datatype2_over_16bit', header(datatype=2) + voxels16())
    write('datatype4_bitpix64', header(bitpix=64) + voxels16())
    write('dim0_0', header(dim0=0) + voxels16())
    write('dim0_5', header(dim0=5) + voxels16())
    write('dim4_2_in_4d', header(dim0=4, dim4=2) + voxels16() + voxels16())
    write('vox_offset_nan', header(vox_offset=float('nan')) + voxels16())
    write('vox_offset_minus_4', header(vox_offset=-4.0) + voxels16())
    write('pixdim_nan', header(pixdim=(float('nan'), 1.0, 1.0)) + voxels16())
    write('pixdim_inf', header(pixdim=(1.0, float('inf'), 1.0)) + voxels16())
    write('one_byte_image', header() + b'\x07')
    # dims past dim[0] are unused: a stale dim[4] 2 under dim[0] 3 reads.
    write('stale_dim4', header(dim4=2) + voxels16())
    # A NIfTI pair's scaling was ignored; a non-finite one is refused, a slope of 0.5 on int16
    # values reads (as floats).
    write('nifti_pair_scl_inter_inf', header(magic=b'ni1', scaling=(2.0, float('inf'))) + voxels16())
    write('nifti_pair_slope_half', header(magic=b'ni1', scaling=(0.5, 0.0)) + voxels16())

    # Single NIfTI-1 files were read without the pair's header check: voxels inside the header
    # (vox_offset 348), a bitpix that disagrees with the datatype, a NaN voxel size, data past
    # the image, a NaN scl_slope, and compressed data one byte longer than the header describes.
    def nifti(**fields):
        fields.setdefault('vox_offset', 352.0)
        return header(magic=b'n+1', **fields) + bytes(4)

    write('vox_offset_348', nifti(vox_offset=348.0) + voxels16(), NIFTI_OUT)
    write('bitpix_disagrees', nifti(datatype=2) + voxels16(), NIFTI_OUT)
    write('pixdim_nan', nifti(pixdim=(float('nan'), 1.0, 1.0)) + voxels16(), NIFTI_OUT)
    write('data_past_image', nifti() + voxels16() + b'\x01', NIFTI_OUT)
    write('scl_slope_nan', nifti(scaling=(float('nan'), 0.0)) + voxels16(), NIFTI_OUT)
    write('gzip_one_byte_long', gzip.compress(nifti() + voxels16() + b'\x01', mtime=0), NIFTI_OUT)


if __name__ == '__main__':
    sys.exit(main())
