#!/usr/bin/python3
"""Checks the runs of subjects stored mirrored without a transform in the end-to-end test.

    check_stored_grid.py REFERENCE_DIR RUN_DIR SUBJECT MASK LABELS

REFERENCE_DIR holds mask.nii.gz and labels.nii of the subject stored in the atlas's orientation;
SUBJECT is the same subject stored x-reversed (a negative pixdim[1], no transform) and RUN_DIR
the outputs of its run. Read with nibabel, every output voxel must lie at the world position of
the subject voxel it labels (the subject's affine and shape) and hold the reference's label of
that voxel.
"""
import sys

import nibabel as nib
import numpy as np


def main():
    reference, run, subject_name, mask_name, labels_name = sys.argv[1:6]
    subject = nib.load(subject_name)
    expected = {
        labels_name: np.asanyarray(nib.load(reference + '/labels.nii').dataobj)[::-1],
        mask_name: np.asanyarray(nib.load(reference + '/mask.nii.gz').dataobj)[::-1],
    }
    for name, wanted in expected.items():
        output = nib.load(run + '/' + name)
        assert output.shape[:3] == subject.shape[:3], (name, output.shape, subject.shape)
        assert np.allclose(output.affine, subject.affine, atol=1e-5), \
            (name, output.affine, subject.affine)
        voxels = np.asanyarray(output.dataobj).reshape(wanted.shape)
        assert np.array_equal(voxels, wanted), name + ': labels differ in world space'
    print(run + ': the outputs overlay the mirrored subject in world space')


if __name__ == '__main__':
    main()
