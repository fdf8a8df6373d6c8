#!/usr/bin/python3
"""Writes the NIfTI volumes of the orientation and refusal runs of the end-to-end test.

    placed_subjects.py DATA_DIR OUT_DIR

From DATA_DIR (the 2 mm sample data) it writes into OUT_DIR:
  atlas_brain.nii.gz, atlas_labels.nii.gz  the Analyze atlas placed in the world (2 mm axes
                                           along x, y, z with an origin offset)
  subject_xrev.nii.gz        the signed 16-bit subject stored with its x axis reversed, its
                             affine saying so
  subject_oblique.nii.gz     the subject stored with permuted and reversed axes under an
                             oblique affine (qform code 1, sform code 2, different matrices)
  subject_mirrored.nii.gz    the subject stored x-reversed with no transform (qform and sform
                             codes 0, handedness factor -1) and pixdim[1] -2, which says so
  subject_mirrored.img/.hdr  the same voxels as an Analyze pair with pixdim[1] -2
  subject_xrev_zero_sform.nii.gz  the subject stored x-reversed, its qform (code 1) saying so
                             and an sform of code 1 whose rows are all 0, which cannot place it
  subject_no_transform.nii.gz  the same with qform code 0: no transform can place it
  subject_origin.img/.hdr    the subject stored x-reversed as an Analyze pair with pixdim[1] -2
                             and an originator, little-endian
  subject_origin_be.img/.hdr the same, big-endian, with another originator
  subject_zero_size.nii.gz   the subject with a voxel size of 0 (the registration refuses it)
  one_voxel.nii              a subject of one voxel
The subject's own file (subject_brain_int16.nii.gz) is stored in the atlas's voxel order; the
subjects written here are placed in the placed atlas's axes.
"""
import gzip
import os
import struct
import sys

import nibabel as nib
import numpy as np


def main():
    data, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    placed = np.array([[2.0, 0, 0, -90], [0, 2.0, 0, -126], [0, 0, 2.0, -72], [0, 0, 0, 1]])
    for name in ('atlas_brain', 'atlas_labels'):
        analyze = nib.load(os.path.join(data, name + '.img'))
        volume = np.asanyarray(analyze.dataobj)[..., 0]
        if volume.dtype == np.int16 and analyze.header['glmax'] > 32767:
            volume = volume.view(np.uint16)  # Analyze tells unsigned 16-bit voxels by glmax
        nib.save(nib.Nifti1Image(volume, placed), os.path.join(out, name + '.nii.gz'))

    subject = nib.load(os.path.join(data, 'subject_brain_int16.nii.gz'))
    voxels = np.asanyarray(subject.dataobj)
    # The subject's voxels in the placed atlas's axes (2 mm along x, y, z from the world's
    # origin), as the reference run reads them against the Analyze atlas.
    affine = np.diag([2.0, 2.0, 2.0, 1.0])
    n = voxels.shape
    flip_x = np.array([[-1.0, 0, 0, n[0] - 1], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])
    nib.save(nib.Nifti1Image(voxels[::-1], affine @ flip_x), os.path.join(out, 'subject_xrev.nii.gz'))

    # Stored voxel (a, b, c) is the subject's voxel (n0 - 1 - b, c, a), turned by 12 degrees
    # about z and by 5 about x, and shifted.
    stored = np.transpose(voxels[::-1], (2, 0, 1))
    index = np.zeros((4, 4))
    index[0, 1], index[0, 3], index[1, 2], index[2, 0], index[3, 3] = -1, n[0] - 1, 1, 1, 1
    t, u = np.deg2rad(12), np.deg2rad(5)
    turn = np.array([[np.cos(t), -np.sin(t), 0, 4.5], [np.sin(t), np.cos(t), 0, -3], [0, 0, 1, 7], [0, 0, 0, 1]])
    tilt = np.array([[1, 0, 0, 0], [0, np.cos(u), -np.sin(u), 0], [0, np.sin(u), np.cos(u), 0], [0, 0, 0, 1]])
    image = nib.Nifti1Image(stored, turn @ affine @ index)
    image.set_qform(turn @ affine @ index, code=1)
    image.set_sform(tilt @ turn @ affine @ index, code=2)
    nib.save(image, os.path.join(out, 'subject_oblique.nii.gz'))

    # Without a transform a negative voxel size marks an axis stored mirrored. nibabel writes a
    # transform of its own, so the header's placement is set in the bytes written.
    mirrored = bytearray(nib.Nifti1Image(voxels[::-1], np.diag([2.0, 2.0, 2.0, 1.0])).to_bytes())
    mirrored[76:92] = struct.pack('<4f', -1.0, -2.0, 2.0, 2.0)
    mirrored[252:256] = struct.pack('<2h', 0, 0)
    with gzip.open(os.path.join(out, 'subject_mirrored.nii.gz'), 'wb') as f:
        f.write(bytes(mirrored))
    pair = nib.AnalyzeImage(voxels[::-1], None)
    pair.header['pixdim'][1:4] = [-2.0, 2.0, 2.0]
    nib.save(pair, os.path.join(out, 'subject_mirrored.img'))

    # A coded sform that cannot place the grid (all rows 0) beside a qform that can, and alone.
    for name, qform_code in (('subject_xrev_zero_sform', 1), ('subject_no_transform', 0)):
        image = nib.Nifti1Image(voxels[::-1], affine @ flip_x)
        image.set_qform(affine @ flip_x, code=qform_code)
        spoilt = bytearray(image.to_bytes())
        spoilt[254:256] = struct.pack('<h', 1)
        spoilt[280:328] = bytes(48)
        with gzip.open(os.path.join(out, name + '.nii.gz'), 'wb') as f:
            f.write(bytes(spoilt))

    # Analyze pairs with an originator (bytes 253 on), x stored mirrored with pixdim[1] -2.
    for name, order, origin in (('subject_origin', '<', (50, 61, 34)),
                                ('subject_origin_be', '>', (-6, 120, 2))):
        pair = nib.AnalyzeImage(voxels[::-1], None)
        if order == '>':
            pair = nib.AnalyzeImage(voxels[::-1], None, pair.header.as_byteswapped('>'))
        nib.save(pair, os.path.join(out, name + '.img'))
        with open(os.path.join(out, name + '.hdr'), 'r+b') as f:
            f.seek(80)
            f.write(struct.pack(order + '3f', -2.0, 2.0, 2.0))
            f.seek(253)
            f.write(struct.pack(order + '3h', *origin))

    zero_size = nib.Nifti1Image(voxels, affine)
    zero_size.header['pixdim'][1] = 0.0
    nib.save(zero_size, os.path.join(out, 'subject_zero_size.nii.gz'))
    nib.save(nib.Nifti1Image(np.full((1, 1, 1), 500, dtype=np.int16), np.eye(4)),
             os.path.join(out, 'one_voxel.nii'))


if __name__ == '__main__':
    main()
