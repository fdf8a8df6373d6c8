#!/usr/bin/python3
"""Checks that volumes lie where their source lies, as nibabel reads them.

    same_affine.py LIST_FILE

Each line of LIST_FILE names a source volume and the volumes written from it:
    source output [output ...]
Every output must have the source's shape (first three axes) and affine in nibabel's reading
(Analyze pairs as nibabel takes them, the originator field included). Prints one line per
mismatch and exits 1 when there is any.
"""
import sys

import nibabel as nib
import numpy as np

nib.imageglobals.logger.setLevel(40)  # no notes on negative voxel sizes: they are meant


def main():
    problems = 0
    checked = 0
    with open(sys.argv[1]) as lines:
        for line in lines:
            names = line.split()
            if not names:
                continue
            source = nib.load(names[0])
            for name in names[1:]:
                output = nib.load(name)
                checked += 1
                if output.shape[:3] != source.shape[:3]:
                    print('%s: shape %s, %s has %s' % (name, output.shape, names[0], source.shape))
                    problems += 1
                elif not np.allclose(output.affine, source.affine, rtol=0, atol=1e-5):
                    print('%s: affine\n%s\n%s has\n%s' % (name, output.affine, names[0],
                                                          source.affine))
                    problems += 1
    print('checked %d volumes, %d problems' % (checked, problems))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
