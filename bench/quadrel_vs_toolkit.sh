#!/usr/bin/env bash
# quadrel side by side with a general registration toolkit (elastix: affine, then B-spline,
# both with mean squares) propagating the same atlas labels to the realistic 2 mm and 1 mm
# sample subjects:
#   bench/quadrel_vs_toolkit.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR is an optimised tree holding quadrel/quadrel and
# tools/sample_atlas/{make_sample_atlas,label_dice} (default: build). WORK_DIR receives the sample
# data, the runs and table.md (default: a new directory under /tmp). Not run by CI.
#
# Installs the Debian package elastix when it is missing (only this script does that). Both
# programs run single-threaded, one after the other. The toolkit compares intensities by mean
# squares, so it is given the subject and the atlas brain mapped onto one scale the way quadrel
# maps them (99th percentile of the brain voxels on 32768); its labels are carried by nearest
# neighbour and, like quadrel's, kept to the subject's brain. Its time is that of the
# registration plus the label resampling (elastix and transformix).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d /tmp/quadrel_vs_toolkit.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
quadrel=$build/quadrel/quadrel
make_sample=$build/tools/sample_atlas/make_sample_atlas
label_dice=$build/tools/sample_atlas/label_dice
for program in "$quadrel" "$make_sample" "$label_dice"; do
  [ -x "$program" ] || { echo "$program is missing: build the tree first" >&2; exit 1; }
done

source "$(dirname "$0")/elastix_support.sh"
ensure_elastix

# Parameter files: a typical affine, then B-spline registration by mean squares.
write_elastix_parameters "$work" 4 121212 10.0

# to_toolkit DATA DIR: NIfTI inputs for the toolkit (brains on one scale, atlas labels).
to_toolkit() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
import nibabel as nib
import numpy as np
data, out = sys.argv[1], sys.argv[2]
def values(name, unsigned16=False):
    image = nib.load(name)
    a = np.squeeze(np.asarray(image.dataobj))
    if unsigned16:  # the sample atlas stores unsigned 16-bit in an Analyze pair
        a = a.view(np.uint16)
    return a.astype(np.float64), float(abs(image.header.get_zooms()[0]))
def save(a, voxel, name, dtype):
    affine = np.diag([voxel, voxel, voxel, 1.0])
    nib.save(nib.Nifti1Image(a.astype(dtype), affine), out + "/" + name)
def on_scale(a):
    return np.where(a > 0, a * 32768.0 / np.percentile(a[a > 0], 99.0), 0.0)
subject, voxel = values(data + "/subject_brain.nii.gz")
atlas, _ = values(data + "/atlas_brain.img", unsigned16=True)
labels, _ = values(data + "/atlas_labels.img")
save(on_scale(subject), voxel, "fixed.nii.gz", np.float32)
save(on_scale(atlas), voxel, "moving.nii.gz", np.float32)
save(labels, voxel, "moving_labels.nii.gz", np.uint8)
save(subject > 0, voxel, "subject_brain_mask.nii.gz", np.uint8)
EOF
}

# keep_to_brain RESULT MASK OUT: labels outside the subject's brain set to 0.
keep_to_brain() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'EOF'
import sys
import nibabel as nib
import numpy as np
result = nib.load(sys.argv[1])
labels = np.rint(np.squeeze(np.asarray(result.dataobj))).astype(np.uint8)
mask = np.squeeze(np.asarray(nib.load(sys.argv[2]).dataobj)) > 0
nib.save(nib.Nifti1Image(np.where(mask, labels, 0).astype(np.uint8), result.affine), sys.argv[3])
EOF
}

# timed LOG COMMAND...: runs the command with its output in LOG; "seconds kilobytes" in LOG.time.
timed() {
  local log=$1
  shift
  /usr/bin/time -f "%e %M" -o "$log.time" "$@" >"$log" 2>&1
}

megabytes() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

dice_row() {
  "$label_dice" "$1" "$2" | awk '{printf "%s%s", sep, $4; sep=" / "}'
}

table=$work/table.md
{
  echo "| sample pair | program | wall time | peak memory | Dice, labels 1 / 2 / 3 / 4 |"
  echo "|---|---|---|---|---|"
} >"$table"
ratios=()
for voxel in 2 1; do
  data=$work/data$voxel
  [ -f "$data/subject_labels.img" ] || "$make_sample" --voxel "$voxel" "$data" >/dev/null
  truth=$data/subject_labels.img
  size=$([ "$voxel" = 2 ] && echo "91 x 109 x 91" || echo "181 x 217 x 181")

  run=$work/quadrel$voxel
  rm -rf "$run" && mkdir -p "$run"
  echo "${voxel} mm: quadrel"
  (cd "$run" && timed "$run/log" "$quadrel" -i "$data/subject_brain.nii.gz" \
    --atlas "$data/atlas_brain.img" --atlaslabels "$data/atlas_labels.img" -l labels.nii -v 0)
  read -r q_time q_kb <"$run/log.time"
  q_dice=$(dice_row "$run/labels.nii" "$truth")

  tk=$work/toolkit$voxel
  rm -rf "$tk" && mkdir -p "$tk/reg" "$tk/labels"
  to_toolkit "$data" "$tk"
  echo "${voxel} mm: elastix"
  timed "$tk/elastix.log" elastix -f "$tk/fixed.nii.gz" -m "$tk/moving.nii.gz" \
    -p "$work/affine.txt" -p "$work/bspline.txt" -out "$tk/reg" -threads 1
  sed -e 's/(FinalBSplineInterpolationOrder [0-9]*)/(FinalBSplineInterpolationOrder 0)/' \
    -e 's/(ResultImagePixelType "[a-z ]*")/(ResultImagePixelType "unsigned char")/' \
    "$tk/reg/TransformParameters.1.txt" >"$tk/labels.txt"
  timed "$tk/transformix.log" transformix -in "$tk/moving_labels.nii.gz" -tp "$tk/labels.txt" \
    -out "$tk/labels" -threads 1
  keep_to_brain "$tk/labels/result.nii" "$tk/subject_brain_mask.nii.gz" "$tk/labels.nii"
  read -r e_time e_kb <"$tk/elastix.log.time"
  read -r t_time t_kb <"$tk/transformix.log.time"
  k_time=$(awk -v a="$e_time" -v b="$t_time" 'BEGIN { printf "%.2f", a + b }')
  k_kb=$((e_kb > t_kb ? e_kb : t_kb))
  k_dice=$(dice_row "$tk/labels.nii" "$truth")

  {
    echo "| $voxel mm ($size) | quadrel | ${q_time} s | $(megabytes "$q_kb") MB | $q_dice |"
    echo "| $voxel mm ($size) | elastix (affine + B-spline) | ${k_time} s | $(megabytes "$k_kb") MB | $k_dice |"
  } >>"$table"
  ratios+=("$voxel mm: the toolkit took $(awk -v a="$k_time" -v b="$q_time" \
    'BEGIN { printf "%.1f", a / b }') times quadrel's wall time")
done

echo
cat "$table"
echo
printf '%s\n' "${ratios[@]}" | tee -a "$table"
