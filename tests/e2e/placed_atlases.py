#!/usr/bin/python3
"""Writes the atlas and mask files of the grid table of the end-to-end test.

    placed_atlases.py DATA_DIR OUT_DIR

From DATA_DIR (the 2 mm sample data) it makes a 4 mm atlas and subject (every other voxel), and
writes into OUT_DIR each atlas brain and its labels, and each subject and its mask, in the forms
a user may store them: Analyze pairs (negative voxel sizes, originators), NIfTI files (sform,
qform, both codes 0) and mixed, with their voxels in the reference's order or in another (axes
reversed or permuted, the header saying so). OUT_DIR/table.txt lists the runs, one a line:

    atlas NAME BRAIN LABELS same|refused [MESSAGE]
    mask NAME SUBJECT MASK same|refused [MESSAGE]

An atlas run marked "same" must give the outputs of the reference atlas (ref_brain, ref_labels)
byte for byte: its labels lie on its brain's grid as nibabel places both, as the reference's do
(the generator checks that with nibabel). A mask run marked "same" must give the outputs of the
run with mask_ref, a mask stored as its subject is, with the subject's header; nibabel places
both masks alike on the subject. A run marked "refused" must be refused with MESSAGE (the rest
of the line); nibabel places its labels (mask) on no grid of the brain (subject).
"""
import gzip
import os
import struct
import sys

import nibabel as nib
import numpy as np

FLOAT_LIMIT = 1e-3  # voxels: how far from a voxel nibabel may place one of another file's
nib.imageglobals.logger.setLevel(40)  # nibabel's notes on negative voxel sizes: they are meant


def four_mm(data, name):
    """A 2 mm sample volume at 4 mm: every other voxel, as plain numbers."""
    image = nib.load(os.path.join(data, name + '.img'))
    volume = np.asanyarray(image.dataobj)[..., 0]
    if volume.dtype == np.int16 and image.header['glmax'] > 32767:
        volume = (volume.view(np.uint16) // 2).astype(np.int16)  # Analyze's unsigned 16 bits
    return np.ascontiguousarray(volume[::2, ::2, ::2])


def save_analyze(path, volume, sizes=(4.0, 4.0, 4.0), origin=None):
    """An Analyze pair with these voxel sizes (signs kept) and originator."""
    image = nib.Spm2AnalyzeImage(volume, None)
    image.header.set_zooms([abs(s) for s in sizes])
    nib.save(image, path)
    header = bytearray(open(path[:-4] + '.hdr', 'rb').read())
    header[80:92] = struct.pack('<3f', *sizes)
    if origin is not None:
        header[253:259] = struct.pack('<3h', *origin)
    open(path[:-4] + '.hdr', 'wb').write(bytes(header))


def save_nifti(path, volume, sform=None, qform=None, sizes=(4.0, 4.0, 4.0)):
    """A single NIfTI-1 file placed by these transforms (code 1 each, code 0 for none), its
    voxel sizes those of the transforms, or `sizes` (signs kept) without one."""
    header = nib.Nifti1Header()
    header.set_data_shape(volume.shape)
    header.set_data_dtype(volume.dtype)
    header.set_xyzt_units('mm')
    header.set_zooms([abs(s) for s in sizes])
    for affine, setter in ((qform, header.set_qform), (sform, header.set_sform)):
        if affine is not None:
            setter(affine, code=1)
    header['vox_offset'] = 352
    raw = bytearray(header.binaryblock)
    if sform is None and qform is None:
        raw[80:92] = struct.pack('<3f', *sizes)
    raw[252:256] = struct.pack('<2h', 1 if qform is not None else 0, 1 if sform is not None else 0)
    voxels = np.asarray(volume, dtype=volume.dtype.newbyteorder('<')).tobytes(order='F')
    with (gzip.open if path.endswith('.gz') else open)(path, 'wb') as f:
        f.write(bytes(raw) + bytes(4) + voxels)


def stored(volume, affine, order=(0, 1, 2), reversed_axes=()):
    """The volume stored with its axes in `order` (stored axis k is axis order[k]) and the
    reversed ones read backwards, and the affine that places the stored voxels where the
    volume's voxels lie."""
    n = volume.shape
    index = np.zeros((4, 4))
    index[3, 3] = 1
    for k, axis in enumerate(order):
        if axis in reversed_axes:
            index[axis, k], index[axis, 3] = -1, n[axis] - 1
        else:
            index[axis, k] = 1
    out = volume
    for axis in reversed_axes:
        out = np.flip(out, axis)
    return np.ascontiguousarray(np.transpose(out, order)), affine @ index


def on_grid(grid_file, volume_file):
    """The voxels of volume_file on the voxel grid of grid_file as nibabel places both (each grid
    voxel takes the voxel at its world position); None when the grids are not one grid."""
    grid = nib.load(grid_file)
    image = nib.load(volume_file)
    voxels = np.asanyarray(image.dataobj).reshape(image.shape[:3])
    to_volume = np.linalg.inv(image.affine) @ grid.affine
    ijk = np.indices(grid.shape[:3]).reshape(3, -1)
    mapped = to_volume[:3, :3] @ ijk + to_volume[:3, 3:4]
    rounded = np.rint(mapped)
    if np.abs(mapped - rounded).max() > FLOAT_LIMIT:
        return None
    rounded = rounded.astype(int)
    if (rounded < 0).any() or (rounded >= np.array(voxels.shape)[:, None]).any():
        return None
    return voxels[tuple(rounded)].reshape(grid.shape[:3])


def turned(degrees):
    t = np.deg2rad(degrees)
    return np.array([[np.cos(t), -np.sin(t), 0, 0], [np.sin(t), np.cos(t), 0, 0], [0, 0, 1, 0],
                     [0, 0, 0, 1]])


def shifted(x, y, z):
    move = np.eye(4)
    move[:3, 3] = [x, y, z]
    return move


def main():
    data, out = sys.argv[1:3]
    os.makedirs(out, exist_ok=True)
    path = lambda name: os.path.join(out, name)
    brain, labels = four_mm(data, 'atlas_brain'), four_mm(data, 'atlas_labels').astype(np.uint8)
    subject = four_mm(data, 'subject_brain')
    save_analyze(path('ref_brain.img'), brain)
    save_analyze(path('ref_labels.img'), labels)
    base = nib.load(path('ref_brain.img')).affine  # nibabel's: x to the left, centred
    rows = []

    def atlas(name, brain_file, labels_file, outcome, message='', undo=lambda v: v):
        """A row; for "same", nibabel must put the labels on the brain's grid as the reference
        labels lie on the reference brain's (`undo` takes the brain's stored order to the
        reference's), and for "refused" on no grid of the brain."""
        rows.append(f'atlas {name} {path(brain_file)} {path(labels_file)} {outcome} {message}')
        placed_labels = on_grid(path(brain_file), path(labels_file))
        if outcome == 'same':
            assert placed_labels is not None and np.array_equal(undo(placed_labels), labels), name
        else:
            assert placed_labels is None, name

    # Row 1: the brain stored x-reversed with pixdim[1] -4 and its labels stored the same way
    # with +4 (nibabel takes no sign from a voxel size: one affine for both).
    save_analyze(path('xrev_brain.img'), brain[::-1], sizes=(-4.0, 4.0, 4.0))
    save_analyze(path('xrev_labels.img'), labels[::-1])
    atlas('analyze-signs', 'xrev_brain.img', 'xrev_labels.img', 'same', undo=lambda v: v[::-1])
    # The NIfTI form: labels stored x-reversed (and permuted) with transforms that say so.
    for name, order, rev, form in (('nifti-xrev-sform', (0, 1, 2), (0,), 'sform'),
                                   ('nifti-permuted-sform', (1, 0, 2), (0,), 'sform'),
                                   ('nifti-permuted-qform', (2, 0, 1), (1,), 'qform')):
        voxels, affine = stored(labels, base, order, rev)
        save_nifti(path(name + '.nii'), voxels, **{form: affine})
        atlas(name, 'ref_brain.img', name + '.nii', 'same')
    # A NIfTI brain without transforms (placed as Analyze is) and the Analyze labels.
    save_nifti(path('codes0_brain.nii'), brain, sizes=(4.0, 4.0, 4.0))
    atlas('nifti-codes-0', 'codes0_brain.nii', 'ref_labels.img', 'same')
    # An Analyze brain with an originator, and labels placed where nibabel places it, stored
    # z-reversed under an sform that says so.
    save_analyze(path('origin_brain.img'), brain, origin=(20, 30, 18))
    origin_affine = nib.load(path('origin_brain.img')).affine
    voxels, affine = stored(labels, origin_affine, (0, 1, 2), (2,))
    save_nifti(path('origin_labels.nii'), voxels, sform=affine)
    atlas('analyze-origin', 'origin_brain.img', 'origin_labels.nii', 'same')
    # Grids that differ: a shift of one voxel, an originator the brain lacks, another voxel
    # size, an angle of 3 degrees, other dimensions.
    different = 'lie on different grids as their headers place them: '
    save_nifti(path('shifted_labels.nii'), labels, sform=shifted(4, 0, 0) @ base)
    atlas('shifted', 'ref_brain.img', 'shifted_labels.nii', 'refused',
          different + 'one lies (4, 0, 0) mm from the other')
    save_analyze(path('origin_labels.img'), labels, origin=(20, 30, 18))
    atlas('originator', 'ref_brain.img', 'origin_labels.img', 'refused',
          different + 'one lies (')
    scaled = base.copy()
    scaled[:3, :3] *= 1.05
    save_nifti(path('scaled_labels.nii'), labels, sform=scaled)
    atlas('voxel-size', 'ref_brain.img', 'scaled_labels.nii', 'refused',
          different + 'their voxel sizes differ')
    save_nifti(path('turned_labels.nii'), labels, sform=turned(3) @ base)
    atlas('angle', 'ref_brain.img', 'turned_labels.nii', 'refused',
          different + 'their axes differ by an angle of 3 degrees')
    save_analyze(path('short_labels.img'), np.ascontiguousarray(labels[:, :, 1:]))
    atlas('dimensions', 'ref_brain.img', 'short_labels.img', 'refused',
          different + 'they hold other numbers of voxels')
    # Brain and labels placed by quaternions alone, each a half turn (x to the left is a half
    # turn about y with qfac -1): the labels turned half about z lie on the brain's grid; shifted
    # half a voxel or a fifth of one along x they do not, however the quaternions were rounded.
    save_nifti(path('qform_brain.nii'), brain, qform=base)
    voxels, affine = stored(labels, base, (0, 1, 2), (0, 1))
    save_nifti(path('qform_turned_labels.nii'), voxels, qform=affine)
    atlas('qform-half-turn', 'qform_brain.nii', 'qform_turned_labels.nii', 'same')
    for name, shift, rev in (('half', 2, (0, 1)), ('fifth', 0.8, (1,))):
        voxels, affine = stored(labels, shifted(shift, 0, 0) @ base, (0, 1, 2), rev)
        save_nifti(path(f'qform_{name}_labels.nii'), voxels, qform=affine)
        atlas(f'qform-{name}-voxel', 'qform_brain.nii', f'qform_{name}_labels.nii', 'refused',
              different + f'one lies ({shift:g}, 0, 0) mm from the other')

    # The subject stored x-reversed with pixdim[1] -4, and a mask of its voxels that cuts
    # through both hemispheres unevenly: voxels right of x = -30 mm and above z = -20 mm.
    save_analyze(path('subject.img'), subject[::-1], sizes=(-4.0, 4.0, 4.0))
    placed = nib.load(path('subject.img')).affine
    ijk = np.indices(subject.shape).reshape(3, -1)
    world = placed[:3, :3] @ ijk + placed[:3, 3:4]
    mask = ((world[0] > -30) & (world[2] > -20)).reshape(subject.shape).astype(np.uint8)
    save_analyze(path('mask_ref.img'), mask, sizes=(-4.0, 4.0, 4.0))

    def mask_row(name, mask_file, outcome, message=''):
        """A row; for "same", nibabel must put the mask on the subject's grid as the reference
        mask lies on it, and for "refused" on no grid of the subject."""
        rows.append(f'mask {name} {path("subject.img")} {path(mask_file)} {outcome} {message}')
        placed_mask = on_grid(path('subject.img'), path(mask_file))
        if outcome == 'same':
            assert placed_mask is not None and np.array_equal(placed_mask, mask), name
        else:
            assert placed_mask is None, name

    # The mask on the subject's stored grid under +4 (row 2 of the issue), as NIfTI with the
    # affine nibabel gives the subject, without transforms, and in another stored order.
    save_analyze(path('mask_plus.img'), mask)
    mask_row('analyze-plus', 'mask_plus.img', 'same')
    save_nifti(path('mask_sform.nii.gz'), mask, sform=placed)
    mask_row('nifti-sform', 'mask_sform.nii.gz', 'same')
    save_nifti(path('mask_codes0.nii'), mask, sizes=(-4.0, 4.0, 4.0))
    mask_row('nifti-codes-0', 'mask_codes0.nii', 'same')
    voxels, affine = stored(mask, placed, (2, 1, 0), (0, 2))
    save_nifti(path('mask_permuted.nii'), voxels, qform=affine)
    mask_row('nifti-permuted', 'mask_permuted.nii', 'same')
    save_nifti(path('mask_shifted.nii'), mask, sform=shifted(0, 0, -8) @ placed)
    mask_row('shifted', 'mask_shifted.nii', 'refused', different + 'one lies (0, 0, -8) mm from')
    # Masks placed by a quaternion alone, stored z-reversed (a half turn): on the
    # subject's grid, and shifted a voxel or a fifth of one along x.
    for name, shift, outcome in (('qform', 0, 'same'), ('qform-voxel', 4, 'refused'),
                                 ('qform-fifth', 0.8, 'refused')):
        voxels, affine = stored(mask, shifted(shift, 0, 0) @ placed, (0, 1, 2), (2,))
        save_nifti(path(f'mask_{name}.nii'), voxels, qform=affine)
        mask_row(name, f'mask_{name}.nii', outcome,
                 different + f'one lies ({shift:g}, 0, 0) mm from' if shift else '')
    with open(path('table.txt'), 'w') as table:
        table.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
