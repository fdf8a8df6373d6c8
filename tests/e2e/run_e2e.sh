#!/usr/bin/env bash
# End-to-end test of quadrel on the realistic 2 mm sample subject in every common encoding:
#   run_e2e.sh BUILD_DIR
# BUILD_DIR holds quadrel/quadrel and tools/sample_atlas/{make_sample_atlas,label_dice}.
#
# The sample subject is the atlas carried through an affine map and a smooth random
# displacement field, with a bias field and noise. quadrel runs with its defaults on the same
# subject stored as 8-bit, signed 16-bit with a small and with a large range, unsigned 16-bit,
# float in 0..1 and float with an offset, each once with Analyze input and outputs and once
# with NIfTI input and outputs (and on signed 32-bit and double in the Analyze form). Each run
# must end with status 0, leave exactly its two outputs in the working directory (no temporary
# files), leave the sample data untouched, and reach the calibrated Dice overlap for each label
# against the truth. The two forms of one encoding must give the same labels, and every
# encoding nearly the same labels as the signed 16-bit one. The cost functions 0 and 2 must
# work too, the subject carried through a known polynomial warp must be recovered exactly, and
# a subject without contrast (all 0, or one value everywhere) must be refused with status 1
# and leave no files. nibabel must read the NIfTI outputs as 8-bit volumes whose mask is
# exactly the labels 1 and 2.
set -euo pipefail

build=${1:?usage: run_e2e.sh BUILD_DIR}
build=$(cd "$build" && pwd)
# Calibrated on this subject. Worst measured against the truth: cerebrum (labels 1, 2) 0.9873,
# cerebellum (3, 4) 0.9732, and with the offset encoding 0.9849 and 0.9693. Between an
# encoding and the signed 16-bit one at least 0.9990, and 0.9808 with the offset: the brain
# scale keeps zero at zero, so an offset changes the contrast the atlas is compared with.
# The known warp comes back with 1.0000.
readonly min_dice_cerebrum=0.98
readonly min_dice_cerebellum=0.965
readonly min_agreement=0.998
readonly min_agreement_offset=0.975
readonly min_dice_known=0.999
quadrel=$build/quadrel/quadrel
make_sample=$build/tools/sample_atlas/make_sample_atlas
label_dice=$build/tools/sample_atlas/label_dice
for program in "$quadrel" "$make_sample" "$label_dice"; do
  if [ ! -x "$program" ]; then
    echo "FAIL: $program is missing (build the tree first)"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quadrel_e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

data=$work/data
"$make_sample" --voxel 2 --all-encodings --known-transform "$data"
data_before=$(cd "$data" && ls -l --time-style=+%s.%N && md5sum ./*)

# quadrel_in NAME ARGS...: runs quadrel in a fresh working directory work/NAME (the default
# temporary directory base is the working directory); sets $status.
quadrel_in() {
  local name=$1
  shift
  mkdir "$work/$name"
  status=0
  (cd "$work/$name" && "$quadrel" --atlas "$data/atlas_brain.img" \
    --atlaslabels "$data/atlas_labels.img" "$@") >"$work/$name.log" 2>&1 || status=$?
}

# dice_at_least RESULT TRUTH LABELS MIN WHAT
dice_at_least() {
  "$label_dice" "$1" "$2" --labels "$3" --min "$4" || fail "$5: a Dice of labels $3 is below $4"
}

# run_quadrel NAME INPUT MASK_OUT LABELS_OUT TRUTH [OPTIONS...]: one labelling run and its checks.
run_quadrel() {
  local name=$1 input=$2 mask=$3 labels=$4 truth=$5
  shift 5
  local start end
  start=$(date +%s%N)
  quadrel_in "$name" -i "$input" -o "$mask" -l "$labels" "$@"
  end=$(date +%s%N)
  echo "$name: quadrel exit status $status after $(((end - start) / 1000000)) ms"
  if [ "$status" -ne 0 ]; then
    fail "$name: quadrel exit status $status"
    tail -n 30 "$work/$name.log"
    return
  fi
  local expected left
  expected=$(for f in "$mask" "$labels"; do
    echo "$f"
    case $f in *.img) echo "${f%.img}.hdr" ;; esac
  done | sort)
  left=$(cd "$work/$name" && ls -A | sort)
  if [ "$left" != "$expected" ]; then
    fail "$name: working directory holds [$(echo $left)], expected [$(echo $expected)]"
  fi
  if [ "$truth" = "$data/known_subject_labels.img" ]; then
    dice_at_least "$work/$name/$labels" "$truth" 1,2,3,4 "$min_dice_known" "$name"
  else
    dice_at_least "$work/$name/$labels" "$truth" 1,2 "$min_dice_cerebrum" "$name"
    dice_at_least "$work/$name/$labels" "$truth" 3,4 "$min_dice_cerebellum" "$name"
  fi
}

# same_outputs A_DIR A_MASK A_LABELS B_DIR B_MASK B_LABELS: voxel for voxel.
same_outputs() {
  [ -f "$work/$1/$3" ] && [ -f "$work/$4/$6" ] || return 0
  "$label_dice" "$work/$1/$3" "$work/$4/$6" --min 1 >/dev/null \
    || fail "the label outputs of $1 and $4 differ"
  "$label_dice" "$work/$1/$2" "$work/$4/$5" --labels 255 --min 1 >/dev/null \
    || fail "the mask outputs of $1 and $4 differ"
}

truth=$data/subject_labels.img
for encoding in uint8 int16-small int16 uint16 float32-unit float32-offset; do
  run_quadrel "$encoding-analyze" "$data/subject_brain_$encoding.img" mask.img labels.img "$truth"
  run_quadrel "$encoding-nifti" "$data/subject_brain_$encoding.nii.gz" mask.nii.gz labels.nii \
    "$truth"
  same_outputs "$encoding-analyze" mask.img labels.img "$encoding-nifti" mask.nii.gz labels.nii
done
for encoding in int32 float64; do
  run_quadrel "$encoding-analyze" "$data/subject_brain_$encoding.img" mask.img labels.img "$truth"
done
for name in uint8 int16-small uint16 float32-unit float32-offset int32 float64; do
  labels=$work/$name-analyze/labels.img
  reference=$work/int16-analyze/labels.img
  bound=$min_agreement
  [ "$name" = float32-offset ] && bound=$min_agreement_offset
  if [ -f "$labels" ] && [ -f "$reference" ]; then
    echo "$name against int16:"
    dice_at_least "$labels" "$reference" 1,2,3,4 "$bound" "$name against int16"
  fi
done

# The other cost functions on the default subject (signed 16-bit).
run_quadrel cost0 "$data/subject_brain.img" mask.img labels.img "$truth" -c 0
run_quadrel cost2 "$data/subject_brain.img" mask.img labels.img "$truth" -c 2

# A warp the polynomial model holds exactly: the labels come back exactly.
run_quadrel known "$data/known_subject_brain.img" mask.img labels.img \
  "$data/known_subject_labels.img"

# Subjects without contrast are refused before anything is written.
/usr/bin/python3 - "$work/flat" <<'EOF'
import os, sys
import nibabel as nib
import numpy as np
os.makedirs(sys.argv[1])
for name, value in (("zero", 0), ("constant", 1234)):
    volume = np.full((20, 24, 18), value, dtype=np.int16)
    nib.save(nib.Nifti1Image(volume, np.diag([2.0, 2.0, 2.0, 1.0])),
             os.path.join(sys.argv[1], name + ".nii"))
EOF
for name in zero constant; do
  quadrel_in "refused-$name" -i "$work/flat/$name.nii" -o mask.img -l labels.nii
  if [ "$status" -ne 1 ]; then
    fail "refused-$name: quadrel exit status $status, expected 1"
  fi
  if ! grep -q "error: the subject .*: there is nothing to register" "$work/refused-$name.log"; then
    fail "refused-$name: no refusal message"
    cat "$work/refused-$name.log"
  fi
  if [ -n "$(ls -A "$work/refused-$name")" ]; then
    fail "refused-$name: files left behind: $(ls -A "$work/refused-$name")"
  fi
done

if [ -f "$work/int16-nifti/labels.nii" ]; then
  /usr/bin/python3 - "$work/int16-nifti/mask.nii.gz" "$work/int16-nifti/labels.nii" <<'EOF' \
    || fail "the NIfTI outputs do not read back as a cerebrum mask and its labels"
import sys
import nibabel as nib
import numpy as np
mask = np.asarray(nib.load(sys.argv[1]).dataobj)
labels = np.asarray(nib.load(sys.argv[2]).dataobj)
assert mask.shape == labels.shape == (91, 109, 91), (mask.shape, labels.shape)
assert mask.dtype == labels.dtype == np.uint8, (mask.dtype, labels.dtype)
assert np.array_equal(mask == 255, np.isin(labels, (1, 2))), "mask is not labels 1 and 2"
assert set(np.unique(mask)) <= {0, 255}
assert set(np.unique(labels)) == {0, 1, 2, 3, 4}, np.unique(labels)
EOF
fi

if [ "$(cd "$data" && ls -l --time-style=+%s.%N && md5sum ./*)" != "$data_before" ]; then
  fail "quadrel changed the sample data directory"
fi

if [ "$failures" -ne 0 ]; then
  echo "quadrel end-to-end: $failures failure(s)"
  exit 1
fi
echo "quadrel end-to-end: passed"
