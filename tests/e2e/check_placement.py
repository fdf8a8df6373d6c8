#!/usr/bin/python3
"""Checks the orientation runs of the end-to-end test.

    check_placement.py REFERENCE_DIR XREV_DIR OBLIQUE_DIR PLACED_DIR [RUN_DIR=SUBJECT ...]

REFERENCE_DIR holds mask.nii.gz and labels.nii of the subject stored in the atlas's
orientation; XREV_DIR and OBLIQUE_DIR hold mask.nii.gz and labels.nii.gz of the same subject
stored x-reversed and stored permuted under an oblique affine (PLACED_DIR has those subjects).
Each further RUN_DIR holds the outputs of another subject of PLACED_DIR stored x-reversed.
The labels must be the same in world space (voxel for voxel once the storage is undone), and
every output must carry its subject's qform and sform with their codes, voxel sizes and units.
"""
import os
import sys

import nibabel as nib
import numpy as np


def voxels(path):
    return np.asanyarray(nib.load(path).dataobj)


def same_placement(output, subject):
    a, b = nib.load(output).header, nib.load(subject).header
    for get in ('get_qform', 'get_sform'):
        (ma, ca), (mb, cb) = getattr(a, get)(coded=True), getattr(b, get)(coded=True)
        assert int(ca) == int(cb), (output, get, ca, cb)
        if int(cb) > 0:
            assert np.allclose(ma, mb, atol=1e-5), (output, get, ma, mb)
    assert np.allclose(a.get_zooms()[:3], b.get_zooms()[:3]), (output, a.get_zooms(), b.get_zooms())
    assert a['xyzt_units'] == b['xyzt_units'], (output, a['xyzt_units'], b['xyzt_units'])


def main():
    reference, xrev, oblique, placed = sys.argv[1:5]
    ref_labels = voxels(os.path.join(reference, 'labels.nii'))
    ref_mask = voxels(os.path.join(reference, 'mask.nii.gz'))
    assert set(np.unique(ref_labels)) == {0, 1, 2, 3, 4}, np.unique(ref_labels)
    undo = {xrev: lambda v: v[::-1], oblique: lambda v: np.transpose(v, (1, 2, 0))[::-1]}
    subjects = {xrev: 'subject_xrev.nii.gz', oblique: 'subject_oblique.nii.gz'}
    for more in sys.argv[5:]:
        run, subject = more.split('=', 1)
        undo[run] = lambda v: v[::-1]
        subjects[run] = subject
    for run, back in undo.items():
        labels = voxels(os.path.join(run, 'labels.nii.gz'))
        mask = voxels(os.path.join(run, 'mask.nii.gz'))
        assert np.array_equal(back(labels), ref_labels), run + ': labels differ in world space'
        assert np.array_equal(back(mask), ref_mask), run + ': mask differs in world space'
        for output in ('labels.nii.gz', 'mask.nii.gz'):
            same_placement(os.path.join(run, output), os.path.join(placed, subjects[run]))
    print('the stored-reversed and oblique subjects give the same labels in world space, '
          'and their outputs carry their placement')


if __name__ == '__main__':
    main()
