#!/usr/bin/env bash
# End-to-end test of quadrel on the 2 mm sample data, run against an optimised build tree:
#   run_e2e.sh BUILD_DIR
# BUILD_DIR holds quadrel/quadrel and tools/sample_atlas/{make_sample_atlas,label_dice}.
# Makes the sample atlas and subject, runs quadrel with its defaults once with Analyze and
# once with NIfTI input and outputs, and requires for each run: status 0, exactly the two
# outputs left in the working directory (no temporary files), the sample data untouched, and a
# Dice overlap of at least 0.95 for each of the labels 1..4 against the carried atlas labels.
# Both forms must agree, and an independent reader (nibabel) must read the NIfTI outputs with a
# mask that is exactly the cerebrum labels 1 and 2.
set -euo pipefail

build=${1:?usage: run_e2e.sh BUILD_DIR}
build=$(cd "$build" && pwd)
readonly min_dice=0.95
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
"$make_sample" --voxel 2 "$data"
data_before=$(cd "$data" && ls -l --time-style=+%s.%N)

# run_quadrel NAME INPUT MASK_OUT LABELS_OUT: runs in a fresh working directory work/NAME (the
# default temporary directory base is the working directory) and checks what is left there.
run_quadrel() {
  local name=$1 input=$2 mask=$3 labels=$4
  local dir=$work/$name
  mkdir "$dir"
  local start end status=0
  start=$(date +%s%N)
  (cd "$dir" && "$quadrel" -i "$input" --atlas "$data/atlas_brain.img" \
    --atlaslabels "$data/atlas_labels.img" -o "$mask" -l "$labels") >"$work/$name.log" 2>&1 \
    || status=$?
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
  left=$(cd "$dir" && ls -A | sort)
  if [ "$left" != "$expected" ]; then
    fail "$name: working directory holds [$(echo $left)], expected [$(echo $expected)]"
  fi
  echo "$name: Dice against the truth"
  "$label_dice" "$dir/$labels" "$data/subject_labels.img" --min "$min_dice" \
    || fail "$name: a label's Dice is below $min_dice"
}

run_quadrel analyze "$data/subject_brain.img" mask.img labels.img
run_quadrel nifti "$data/subject_brain.nii.gz" mask.nii.gz labels.nii

if [ -f "$work/analyze/labels.img" ] && [ -f "$work/nifti/labels.nii" ]; then
  "$label_dice" "$work/analyze/labels.img" "$work/nifti/labels.nii" --min 1 >/dev/null \
    || fail "the Analyze and NIfTI label outputs differ"
  "$label_dice" "$work/analyze/mask.img" "$work/nifti/mask.nii.gz" --labels 255 --min 1 >/dev/null \
    || fail "the Analyze and NIfTI mask outputs differ"
  /usr/bin/python3 - "$work/nifti/mask.nii.gz" "$work/nifti/labels.nii" <<'EOF' \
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

if [ "$(cd "$data" && ls -l --time-style=+%s.%N)" != "$data_before" ]; then
  fail "quadrel changed the sample data directory"
fi

if [ "$failures" -ne 0 ]; then
  echo "quadrel end-to-end: $failures failure(s)"
  exit 1
fi
echo "quadrel end-to-end: passed"
