#!/usr/bin/env bash
# End-to-end test of quadrel on the realistic 2 mm sample subject in every common encoding, in
# other orientations, with refused command lines and interruptions:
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
#
# With the atlas placed in the world (NIfTI), the subject stored x-reversed and stored with
# permuted axes under an oblique affine must give the same labels in world space as the subject
# stored in the atlas's orientation, and every output must carry its subject's placement; a
# subject stored x-reversed without a transform (pixdim[1] -2, NIfTI and Analyze, the Analyze
# one also with an originator in either byte order) must get outputs that overlay it in world
# space as nibabel reads them, and a subject stored x-reversed whose sform cannot place it must
# be placed by its qform. The
# command lines of the fault table (outputs naming inputs, unreadable or too small subjects,
# compressed inputs cut or empty in every role, an image without its header, a subject that no
# transform can place, values out of range, a failing registration step) must end with status 1
# and their message,
# leave the inputs unchanged and no file behind; SIGINT and SIGTERM during the registration
# must end the run with status 130 and 143 and leave nothing; saved transforms must name the
# user's files and be the same bytes on every run.
#
# The test is in parts, which CTest runs as entries of their own (tests/e2e/CMakeLists.txt):
#   run_e2e.sh BUILD_DIR                          every part, one after another
#   run_e2e.sh --part PART SHARED BUILD_DIR       one part
# "data" makes the sample data into SHARED/data and the orientation and refusal volumes into
# SHARED/placed; the other parts read them and work in a scratch folder of their own:
# "encodings" (every encoding, the NIfTI outputs read back), "registrations" (the other cost
# functions, the known warp and its saved transforms), "placement" (the orientation runs, beside
# a run of the subject stored as the atlas is), "grids" (atlas labels and masks stored on grids
# of their own, read onto one grid or refused), "refusals" (the fault table and the subjects
# without contrast) and "interruptions" (signals and the file-size limit).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=script_parts.sh
source "$here/script_parts.sh"
read_part_arguments "$@"
build=${arguments[0]:?usage: run_e2e.sh [--part PART SHARED] BUILD_DIR}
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

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

data=$shared/data
placed=$shared/placed
truth=$data/subject_labels.img

# quadrel_in NAME ARGS...: runs quadrel in a fresh working directory work/NAME (the default
# temporary directory base is the working directory); sets $status.
quadrel_in() {
  local name=$1
  shift
  mkdir "$work/$name"
  status=0
  (cd "$work/$name" && "$quadrel" --atlas "$data/atlas_brain.img" \
    --atlaslabels "$data/atlas_labels.img" "$@") >"$work/$name.out" 2>"$work/$name.err" ||
    status=$?
  cat "$work/$name.out" "$work/$name.err" >"$work/$name.log"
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
  if [ -z "$truth" ]; then
    return  # compared in world space by check_placement.py
  elif [ "$truth" = "$data/known_subject_labels.img" ]; then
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

# The parts. Each runs in a scratch folder of its own, $work; only "data" writes into $shared.
part_data() {
  rm -rf "$shared"
  mkdir -p "$shared"
  "$make_sample" --voxel 2 --all-encodings --known-transform "$data"
  # Every form of one sample volume lies where nibabel places the others, whatever its format.
  (cd "$data" && echo subject_labels.img subject_brain.img subject_brain.nii.gz \
    subject_brain_*.img subject_brain_*.nii.gz && echo atlas_labels.img atlas_brain.img) \
    >"$shared/sample_forms.txt"
  (cd "$data" && /usr/bin/python3 "$here/../support/same_affine.py" "$shared/sample_forms.txt") \
    >"$shared/sample_forms.log" ||
    fail "the sample files of one volume lie apart: $(cat "$shared/sample_forms.log")"
  /usr/bin/python3 "$here/placed_subjects.py" "$data" "$placed"
}

part_encodings() {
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
}

part_registrations() {
  # The other cost functions on the default subject (signed 16-bit).
  run_quadrel cost0 "$data/subject_brain.img" mask.img labels.img "$truth" -c 0
  # Ratio image uniformity on a subject with few grey levels (an 8-bit scan stored as 16-bit),
  # which once ended at a wrong transform with status 0.
  run_quadrel cost0-int16-small "$data/subject_brain_int16-small.img" mask.img labels.img \
    "$truth" -c 0
  run_quadrel cost2 "$data/subject_brain.img" mask.img labels.img "$truth" -c 2

  # A warp the polynomial model holds exactly: the labels come back exactly. Its saved transforms
  # name the user's files and are the same bytes when the run is repeated.
  transforms=$work/transforms
  mkdir "$transforms"
  for name in known known-again; do
    run_quadrel "$name" "$data/known_subject_brain.img" mask.img labels.img \
      "$data/known_subject_labels.img" --rgl "$transforms/$name.rgl" --warp "$transforms/$name.warp"
  done
  for kind in rgl warp; do
    cmp -s "$transforms/known.$kind" "$transforms/known-again.$kind" \
      || fail "the saved .$kind files of two runs differ"
  done
  /usr/bin/python3 "$here/check_transform_names.py" "$transforms/known.rgl" "$transforms/known.warp" \
    "$data/known_subject_brain.img" "$data/atlas_brain.img" \
    || fail "the saved transforms do not name the subject and the atlas brain"
}

part_placement() {
  # Orientation: the atlas placed in the world, the subject stored as the atlas is (its int16
  # NIfTI run, the reference), x-reversed, and permuted under an oblique affine.
  run_quadrel int16-nifti "$data/subject_brain_int16.nii.gz" mask.nii.gz labels.nii "$truth"
  # The x-reversed subject whose sform (code 1) cannot place it is placed by its qform.
  for name in xrev oblique xrev_zero_sform; do
    run_quadrel "placed-$name" "$placed/subject_$name.nii.gz" mask.nii.gz labels.nii.gz "" \
      --atlas "$placed/atlas_brain.nii.gz" --atlaslabels "$placed/atlas_labels.nii.gz"
  done
  grep -qF "warning: $placed/subject_xrev_zero_sform.nii.gz: sform_code 1, but srow_x[0..2] are all 0" \
    "$work/placed-xrev_zero_sform.log" || fail "placed-xrev_zero_sform: no warning naming the sform"
  /usr/bin/python3 "$here/check_placement.py" "$work/int16-nifti" "$work/placed-xrev" \
    "$work/placed-oblique" "$placed" "$work/placed-xrev_zero_sform=subject_xrev_zero_sform.nii.gz" ||
    fail "the reoriented subjects' labels or placements differ"
  # The subject stored x-reversed without a transform (a negative pixdim[1]), as NIfTI and as an
  # Analyze pair: the outputs must overlay it in world space as nibabel reads them.
  run_quadrel mirrored-nifti "$placed/subject_mirrored.nii.gz" mask.nii.gz labels.nii ""
  run_quadrel mirrored-analyze "$placed/subject_mirrored.img" mask.img labels.img ""
  /usr/bin/python3 "$here/check_stored_grid.py" "$work/int16-nifti" "$work/mirrored-nifti" \
    "$placed/subject_mirrored.nii.gz" mask.nii.gz labels.nii ||
    fail "the outputs of the mirrored NIfTI subject do not overlay it"
  /usr/bin/python3 "$here/check_stored_grid.py" "$work/int16-nifti" "$work/mirrored-analyze" \
    "$placed/subject_mirrored.img" mask.img labels.img ||
    fail "the outputs of the mirrored Analyze subject do not overlay it"
  # Mirrored Analyze subjects with an originator, in either byte order: every output, Analyze or
  # NIfTI, lies where nibabel places the subject.
  run_quadrel origin-analyze "$placed/subject_origin.img" mask.img labels.nii ""
  run_quadrel origin-analyze-be "$placed/subject_origin_be.img" mask.nii.gz labels.img ""
  /usr/bin/python3 "$here/check_stored_grid.py" "$work/int16-nifti" "$work/origin-analyze" \
    "$placed/subject_origin.img" mask.img labels.nii ||
    fail "the outputs of the Analyze subject with an origin do not overlay it"
  /usr/bin/python3 "$here/check_stored_grid.py" "$work/int16-nifti" "$work/origin-analyze-be" \
    "$placed/subject_origin_be.img" mask.nii.gz labels.img ||
    fail "the outputs of the big-endian Analyze subject with an origin do not overlay it"
}

part_grids() {
  # The grid table: atlas labels and masks in the forms a user may store them (4 mm, made from
  # the sample data by placed_atlases.py, which checks with nibabel where each lies). Labels on
  # their brain's grid as nibabel places both give the reference atlas's outputs byte for byte
  # (so left and right are where the reference has them); masks on the subject's grid give the
  # reference mask's outputs, and every output keeps to its mask as nibabel places it; grids
  # that are not one are refused before any work, in one line.
  grids=$work/grids
  /usr/bin/python3 "$here/placed_atlases.py" "$data" "$grids/files"
  grids_before=$(cd "$grids/files" && md5sum ./*)
  # grid_run NAME ARGS...: a run of quadrel in $grids/NAME writing mask.img and labels.img.
  grid_run() {
    local name=$1
    shift
    mkdir "$grids/$name"
    status=0
    (cd "$grids/$name" && "$quadrel" -o mask.img -l labels.img "$@") >"$grids/$name.out" \
      2>"$grids/$name.err" || status=$?
  }
  grid_run reference -i "$grids/files/subject.img" --atlas "$grids/files/ref_brain.img" \
    --atlaslabels "$grids/files/ref_labels.img"
  [ "$status" -eq 0 ] || fail "grids: the reference run ended with status $status"
  grid_run mask-reference -i "$grids/files/subject.img" --atlas "$grids/files/ref_brain.img" \
    --atlaslabels "$grids/files/ref_labels.img" -m "$grids/files/mask_ref.img"
  [ "$status" -eq 0 ] || fail "grids: the reference mask run ended with status $status"
  # The labels each reference holds (the mask keeps some of them out).
  held_labels() {
    /usr/bin/python3 -c 'import sys, nibabel as n, numpy as np
n.imageglobals.logger.setLevel(40)
print(",".join(str(v) for v in np.unique(np.asarray(n.load(sys.argv[1]).dataobj)) if v))' "$1"
  }
  while read -r kind name first second outcome message; do
    if [ "$kind" = atlas ]; then
      reference=$grids/reference
      grid_run "$kind-$name" -i "$grids/files/subject.img" --atlas "$first" --atlaslabels "$second"
    else
      grid_run "$kind-$name" -i "$first" -m "$second" --atlas "$grids/files/ref_brain.img" \
        --atlaslabels "$grids/files/ref_labels.img"
      reference=$grids/mask-reference
    fi
    if [ "$outcome" = refused ]; then
      [ "$status" -eq 1 ] || fail "grids $kind $name: exit status $status, expected 1"
      grep -qF -- "$message" "$grids/$kind-$name.err" ||
        fail "grids $kind $name: no message \"$message\" on standard error"
      [ "$(wc -l <"$grids/$kind-$name.err")" -eq 1 ] || fail "grids $kind $name: not one line"
      [ -z "$(ls -A "$grids/$kind-$name")" ] || fail "grids $kind $name: files left behind"
      continue
    fi
    [ "$status" -eq 0 ] ||
      fail "grids $kind $name: exit status $status: $(cat "$grids/$kind-$name.err")"
    "$label_dice" "$grids/$kind-$name/labels.img" "$reference/labels.img" \
      --labels "$(held_labels "$reference/labels.img")" --min 0.999 >/dev/null ||
      fail "grids $kind $name: a label's Dice against the reference run"
    for output in mask.img mask.hdr labels.img labels.hdr; do
      cmp -s "$grids/$kind-$name/$output" "$reference/$output" ||
        fail "grids $kind $name: $output differs from the reference run's"
    done
    if [ "$kind" = mask ]; then
      /usr/bin/python3 "$here/check_masked.py" "$second" "$grids/$kind-$name/labels.img" \
        "$grids/$kind-$name/mask.img" >/dev/null || fail "grids mask $name: outputs outside the mask"
    fi
  done <"$grids/files/table.txt"
  /usr/bin/python3 "$here/check_masked.py" "$grids/files/mask_ref.img" \
    "$grids/mask-reference/labels.img" "$grids/mask-reference/mask.img" >/dev/null ||
    fail "grids: the reference mask run's outputs lie outside the mask"
  [ "$(cd "$grids/files" && md5sum ./*)" = "$grids_before" ] || fail "grids: an input changed"
}

part_refusals() {
  # The fault table: refused before any work with status 1 and a message, the inputs unchanged
  # and nothing left in the working directory.
  scratch=$work/scratch
  mkdir "$scratch"
  cp "$data/subject_brain_int16.nii.gz" "$scratch/subject.nii.gz"
  cp "$data/subject_brain.img" "$data/subject_brain.hdr" "$scratch/"
  head -c 100000 "$data/subject_brain_int16.nii.gz" >"$scratch/truncated.nii.gz"
  # Cut where the data left could never hold the voxels, and a compressed pair cut and empty.
  head -c 1000 "$data/subject_brain_int16.nii.gz" >"$scratch/cut.nii.gz"
  gzip -c "$data/subject_brain.img" >"$work/whole_pair.img.gz"
  head -c 1500 "$work/whole_pair.img.gz" >"$scratch/cut_pair.img.gz"
  cp "$data/subject_brain.hdr" "$scratch/cut_pair.hdr"
  : >"$scratch/empty_pair.img.gz"
  cp "$data/subject_brain.hdr" "$scratch/empty_pair.hdr"
  gzip -dc "$data/subject_brain_int16.nii.gz" >"$work/whole_subject.nii"
  for at in 0 4 100 300 347; do
    head -c "$at" "$work/whole_subject.nii" >"$scratch/cut_header_$at.nii"
  done
  cp "$data/subject_brain.hdr" "$scratch/lone.hdr"
  # An image whose header is there only in another letter case.
  cp "$data/subject_brain.img" "$scratch/upper.IMG"
  cp "$data/subject_brain.hdr" "$scratch/upper.hdr"
  # Damaged copies of the subject's pair (refused by the same header check as segmira-gmm's
  # reader), and the pair as a NIfTI pair whose voxels start at 352 (read in the valid runs).
  /usr/bin/python3 "$here/pair_variants.py" "$data/subject_brain" "$scratch"
  scratch_before=$(cd "$scratch" && md5sum ./*)
  # refused NAME MESSAGE ARGS...: status 1 and the message as the one line on standard error.
  refused() {
    local name=$1 message=$2
    shift 2
    quadrel_in "$name" "$@"
    [ "$status" -eq 1 ] || fail "$name: quadrel exit status $status, expected 1"
    if ! grep -qF -- "$message" "$work/$name.err"; then
      fail "$name: no message \"$message\" on standard error"
      tail -n 5 "$work/$name.log"
    fi
    [ "$(wc -l <"$work/$name.err")" -eq 1 ] ||
      fail "$name: $(wc -l <"$work/$name.err") lines on standard error, expected 1"
    [ -z "$(ls -A "$work/$name")" ] || fail "$name: files left behind: $(ls -A "$work/$name")"
  }
  s=$scratch/subject.nii.gz
  refused out-is-subject "would write over $s, a file of the input -i" -i "$s" -o "$s"
  refused labels-is-subject "would write over $scratch/subject_brain.img, a file of the input -i" \
    -i "$scratch/subject_brain.img" -l "$scratch/subject_brain.img"
  refused missing-subject \
    "cannot read the input -i $scratch/missing.nii.gz: $scratch/missing.nii.gz does not exist" \
    -i "$scratch/missing.nii.gz" -o m.img
  refused one-voxel "has only 1 voxel along x: at least 8 along each axis" \
    -i "$placed/one_voxel.nii" -o m.img
  refused warplevel-1 "Error: --warplevel must be one of 2, 3, 4, 5, 6, 7, 8 (got 1)." \
    -i "$s" -o m.img --warplevel 1
  refused warpconv-negative "Error: --warpconv must be a positive number (got -1)." \
    -i "$s" -o m.img --warpconv -1
  refused linconv-zero "Error: --linconv must be a positive number (got 0)." \
    -i "$s" -o m.img --linconv 0
  damaged="its gzip data are damaged or cut, or followed by bytes that are no whole gzip member"
  refused truncated-subject "image file $scratch/truncated.nii.gz refused: $damaged" \
    -i "$scratch/truncated.nii.gz" -o m.img
  refused cut-subject "image file $scratch/cut.nii.gz refused: $damaged" -i "$scratch/cut.nii.gz" -o m.img
  # A plain .nii cut inside its header, and a header without its image: one line each.
  for at in 0 4 100 300 347; do
    refused "cut-header-$at" \
      "NIfTI-1 header of $scratch/cut_header_$at.nii refused: the file holds $at bytes" \
      -i "$scratch/cut_header_$at.nii" -o m.img
  done
  refused lone-header "$scratch/lone.hdr has no image $scratch/lone.img" -i "$scratch/lone.hdr" -o m.img
  refused cut-pair-image "image file $scratch/cut_pair.img.gz refused: $damaged" \
    -i "$scratch/cut_pair.img.gz" -o m.img
  refused cut-pair-header "image file $scratch/cut_pair.img.gz refused: $damaged" \
    -i "$scratch/cut_pair.hdr" -o m.img
  refused cut-atlas "image file $scratch/cut.nii.gz refused: $damaged" \
    -i "$s" -o m.img --atlas "$scratch/cut.nii.gz"
  refused empty-labels "image file $scratch/empty_pair.img.gz refused: $damaged" \
    -i "$s" -o m.img --atlaslabels "$scratch/empty_pair.hdr"
  refused cut-mask "image file $scratch/cut_pair.img.gz refused: $damaged" \
    -i "$s" -o m.img -m "$scratch/cut_pair.img.gz"
  refused missing-header "$scratch/upper.IMG has no header $scratch/upper.HDR" \
    -i "$scratch/upper.IMG" -o m.img
  refused no-transform "NIfTI-1 header of $placed/subject_no_transform.nii.gz refused: sform_code 1, but srow_x[0..2] are all 0" \
    -i "$placed/subject_no_transform.nii.gz" -o m.img
  refused missing-labels \
    "cannot read the input --atlaslabels $scratch/labels.img: $scratch/labels.img does not exist" \
    -i "$s" -o m.img --atlaslabels "$scratch/labels.img"
  refused missing-directory "cannot write the output -o no/such/m.img: the directory no/such does not exist" \
    -i "$s" -o no/such/m.img
  refused c-abc 'Error: the value "abc" of -c is not a whole number.' -i "$s" -o m.img -c abc
  refused c-5 "Error: -c must be 0, 1 or 2 (got 5)." -i "$s" -o m.img -c 5
  refused c-1.5 'Error: the value "1.5" of -c is not a whole number.' -i "$s" -o m.img -c 1.5
  refused warplevel-5x 'Error: the value "5x" of --warplevel is not a whole number.' \
    -i "$s" -o m.img --warplevel 5x
  refused bitpix64 "Analyze header $scratch/bitpix64.hdr refused: datatype" \
    -i "$scratch/bitpix64.img" -o m.img
  refused pixdim-nan "Analyze header $scratch/pixdim_nan.hdr refused: pixdim[1] nan is not a voxel size" \
    -i "$scratch/pixdim_nan.img" -o m.img
  refused image-short "image file $scratch/image_short.img refused: it holds" \
    -i "$scratch/image_short.img" -o m.img
  # A voxel size of 0 is refused as the subject's header is read, naming the subject, before any
  # temporary exists.
  refused zero-voxel-size \
    "NIfTI-1 header of $placed/subject_zero_size.nii.gz refused: pixdim[1] 0 is not a voxel size" \
    -i "$placed/subject_zero_size.nii.gz" -o m.img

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
}

part_interruptions() {
  # Interrupted while registering: status 130 or 143 and nothing left.
  for signal in INT:130 TERM:143; do
    mkdir "$work/sig${signal%%:*}"
    /usr/bin/python3 "$here/interrupt_run.py" "$quadrel" "$work/sig${signal%%:*}" "${signal%%:*}" \
      "${signal##*:}" -- -i "$data/subject_brain.img" --atlas "$data/atlas_brain.img" \
      --atlaslabels "$data/atlas_labels.img" -o mask.img || fail "SIG${signal%%:*} during the registration"
  done

  # Under a file-size limit a write fails with a message and status 1 (SIGXFSZ does not end the
  # run): the earlier outputs stay as they were and the temporary directory goes.
  mkdir "$work/fsize-out"
  printf 'the earlier mask' >"$work/fsize-out/mask.img"
  printf 'the earlier header' >"$work/fsize-out/mask.hdr"
  fsize_before=$(cd "$work/fsize-out" && md5sum ./*)
  status=0
  (
    ulimit -f 50
    quadrel_in fsize -i "$data/subject_brain.img" -o "$work/fsize-out/mask.img"
    exit "$status"
  ) || status=$?
  [ "$status" -eq 1 ] || fail "fsize: quadrel exit status $status under ulimit -f 50, expected 1"
  grep -q "File too large" "$work/fsize.log" || fail "fsize: no message: $(tail -n 3 "$work/fsize.log")"
  [ -z "$(ls -A "$work/fsize")" ] || fail "fsize: files left behind: $(ls -A "$work/fsize")"
  [ "$(cd "$work/fsize-out" && md5sum ./*)" = "$fsize_before" ] ||
    fail "fsize: the earlier outputs changed"
}

# Before the first part that reads them: the sample data and the placed volumes as they are.
before_part() {
  if [ "$1" != data ] && [ -z "${data_before:-}" ]; then
    data_before=$(cd "$data" && ls -l --time-style=+%s.%N && md5sum ./*)
    placed_before=$(cd "$placed" && md5sum ./*)
  fi
}
run_parts data data encodings registrations placement grids refusals interruptions

# Each part leaves the sample data, the placed volumes and the refusal runs' inputs as they were.
if [ -n "${data_before:-}" ]; then
  if [ "$(cd "$data" && ls -l --time-style=+%s.%N && md5sum ./*)" != "$data_before" ]; then
    fail "quadrel changed the sample data directory"
  fi
  if [ "$(cd "$placed" && md5sum ./*)" != "$placed_before" ]; then
    fail "quadrel changed an input of the orientation or refusal runs"
  fi
fi
if [ -n "${scratch_before:-}" ] && [ "$(cd "$scratch" && md5sum ./*)" != "$scratch_before" ]; then
  fail "quadrel changed an input of the refusal runs"
fi

if [ "$failures" -ne 0 ]; then
  echo "quadrel end-to-end ($part): $failures failure(s)"
  exit 1
fi
echo "quadrel end-to-end ($part): passed"
