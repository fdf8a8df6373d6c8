#!/usr/bin/python3
"""Checks that quadrel's outputs keep to a mask as nibabel places it.

    check_masked.py MASK OUTPUT...

Every OUTPUT (a label volume or a cerebrum mask) must lie on one grid with MASK as nibabel places
both, hold 0 wherever MASK holds 0 there, and hold something where MASK does not.
"""
import sys

import nibabel as nib
import numpy as np

# The helper beside it is imported without writing compiled files into the source tree.
sys.dont_write_bytecode = True
from placed_atlases import on_grid  # noqa: E402


def main():
    mask_name = sys.argv[1]
    for output_name in sys.argv[2:]:
        mask = on_grid(output_name, mask_name)
        assert mask is not None, output_name + ': not on the mask\'s grid'
        output = np.asanyarray(nib.load(output_name).dataobj).reshape(mask.shape)
        outside = np.count_nonzero(output[mask == 0])
        assert outside == 0, f'{output_name}: {outside} voxels hold a label outside the mask'
        assert np.count_nonzero(output[mask != 0]) > 0, output_name + ': nothing inside the mask'
    print(mask_name + ': the outputs keep to the mask')


if __name__ == '__main__':
    main()
