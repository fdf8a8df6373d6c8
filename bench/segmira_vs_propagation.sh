#!/usr/bin/env bash
# Structure segmentation of held-out subjects by segmira-gmm, side by side with what a user
# would do without a trained model: propagate the template's labels by registration with
# elastix (affine, then B-spline, both by mean squares) and transformix (nearest neighbour).
#   bench/segmira_vs_propagation.sh [BUILD_DIR [WORK_DIR [SAMPLE OPTIONS...]]]
# BUILD_DIR is an optimised tree holding segmentation/segmira-gmm, bench/bench_segmira,
# tools/seg_sample/make_seg_samples and tools/sample_atlas/label_dice (default: build).
# WORK_DIR receives the sample data (kept and reused when WORK_DIR/data/structures.txt exists),
# the runs and table.md (default: a new directory under /tmp). SAMPLE OPTIONS go to
# make_seg_samples (default: --voxel 2 --training 10 --heldout 5, the whole brain).
# SEGMIRA_STAGES sets the auto-context stages of the training (default 3). Not run by CI.
#
# segmira-gmm trains on the training subjects (timed as its preparation, with the time of each
# stage from its log), then segments each held-out subject. After the table, bench_segmira
# measures the whole-volume classification of the first held-out subject (voxel-stages per
# second and peak memory against a tight loop of integral-volume box sums).
#
# For every held-out subject and chosen structure the script prints the Dice overlap of each
# method against the truth, and for every subject the wall time of each method; then the mean
# Dice per structure. Installs the Debian package elastix when it is missing (only this script
# does that). Every method runs single-threaded, one subject after the other.
#
# Methods: each NAME in `methods` provides
#   NAME_prepare              once, after the sample data exist (training, format changes),
#                             timed as the method's preparation
#   NAME_segment SUBJECT OUT  the label volume of held-out subject SUBJECT (its brain is
#                             $data/heldout/SUBJECT.brain.img) written as OUT (ending in
#                             $ending_NAME: ".nii", or ".img" for an Analyze pair) on the
#                             subject's grid with the original label values, timed per subject
# and the variables title_NAME (its column title) and ending_NAME. A method is added by
# defining the two functions and the two variables, and appending NAME to `methods`.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d /tmp/segmira_vs_propagation.XXXXXX)}
shift $(($# < 2 ? $# : 2))
sample_options=("$@")
[ ${#sample_options[@]} -gt 0 ] || sample_options=(--voxel 2 --training 10 --heldout 5)
mkdir -p "$work"
work=$(cd "$work" && pwd)
make_samples=$build/tools/seg_sample/make_seg_samples
label_dice=$build/tools/sample_atlas/label_dice
segmira=$build/segmentation/segmira-gmm
bench_segmira=$build/bench/bench_segmira
source_dir=$(cd "$(dirname "$0")/.." && pwd)
segmira_stages=${SEGMIRA_STAGES:-3}
for program in "$make_samples" "$label_dice" "$segmira" "$bench_segmira"; do
  [ -x "$program" ] || { echo "$program is missing: build the tree first" >&2; exit 1; }
done

source "$(dirname "$0")/elastix_support.sh"
ensure_elastix

data=$work/data
if [ ! -f "$data/structures.txt" ]; then
  rm -rf "$data"
  "$make_samples" "${sample_options[@]}" "$data"
fi
mapfile -t structure_values < <(awk '{print $1}' "$data/structures.txt")
mapfile -t structure_names < <(awk '{print $2}' "$data/structures.txt")
mapfile -t subjects < <(find "$data/heldout" -name '*.brain.img' -printf '%f\n' |
  sed 's/\.brain\.img$//' | sort -n)
labels_csv=$(IFS=,; echo "${structure_values[*]}")

# ---- propagation: the template "0" registered to each subject, its labels carried along ----
title_propagation="propagation (elastix)"
ending_propagation=.nii

# to_nifti OUT FILE SCALE: NIfTI copy of an Analyze volume for the toolkit; brains (SCALE 1)
# mapped onto one scale (99th percentile of the brain voxels on 32768) for mean squares.
to_nifti() {
  /usr/bin/python3 - "$@" <<'EOF'
import sys
import nibabel as nib
import numpy as np
out, name, scale = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
image = nib.load(name)
a = np.squeeze(np.asarray(image.dataobj)).astype(np.float64)
voxel = float(abs(image.header.get_zooms()[0]))
if scale:
    a = np.where(a > 0, a * 32768.0 / np.percentile(a[a > 0], 99.0), 0.0)
    a = a.astype(np.float32)
else:
    a = np.rint(a).astype(np.int16)
nib.save(nib.Nifti1Image(a, np.diag([voxel, voxel, voxel, 1.0])), out)
EOF
}

propagation_prepare() {
  local dir=$work/propagation
  rm -rf "$dir" && mkdir -p "$dir/inputs"
  to_nifti "$dir/inputs/template_brain.nii.gz" "$data/train/0.brain.img" 1
  to_nifti "$dir/inputs/template_labels.nii.gz" "$data/train/0.label.img" 0
  for s in "${subjects[@]}"; do
    to_nifti "$dir/inputs/$s.brain.nii.gz" "$data/heldout/$s.brain.img" 1
  done
  write_elastix_parameters "$dir" 3 424242 8.0
}

propagation_segment() {
  local subject=$1 out=$2 dir=$work/propagation/$1
  rm -rf "$dir" && mkdir -p "$dir/reg" "$dir/labels"
  elastix -f "$work/propagation/inputs/$subject.brain.nii.gz" \
    -m "$work/propagation/inputs/template_brain.nii.gz" \
    -p "$work/propagation/affine.txt" -p "$work/propagation/bspline.txt" \
    -out "$dir/reg" -threads 1 >"$dir/elastix.log" 2>&1
  sed -e 's/(FinalBSplineInterpolationOrder [0-9]*)/(FinalBSplineInterpolationOrder 0)/' \
    -e 's/(ResultImagePixelType "[a-z ]*")/(ResultImagePixelType "short")/' \
    "$dir/reg/TransformParameters.1.txt" >"$dir/labels.txt"
  transformix -in "$work/propagation/inputs/template_labels.nii.gz" -tp "$dir/labels.txt" \
    -out "$dir/labels" -threads 1 >"$dir/transformix.log" 2>&1
  mv "$dir/labels/result.nii" "$out"
}

# ---- segmira-gmm: a cascade trained on the training subjects ---------------------------------
title_segmira="segmira-gmm"
ending_segmira=.img

segmira_prepare() {
  local dir=$work/segmira
  rm -rf "$dir" && mkdir -p "$dir"
  "$segmira" -r 1 "$data/train" "$dir/training" -n "${#structure_values[@]}" -t "$segmira_stages" \
    >"$dir/training.log" 2>&1
  "$source_dir/scripts/assemble-model-dir.sh" "$dir/training" "$dir/model" >/dev/null
}

segmira_segment() {
  "$segmira" "$data/heldout/$1.brain.img" "$2" -m "$work/segmira/model" >"$work/segmira/$1.log" 2>&1
}

# Ties of the comparison go to the first method listed.
methods=(propagation segmira)

# ---- runs -----------------------------------------------------------------------------------
# timed KEY COMMAND...: runs the command; its wall time in seconds goes to seconds[KEY].
declare -A dice seconds
timed() {
  local key=$1 start
  shift
  start=$(date +%s.%N)
  "$@"
  seconds[$key]=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
}

for m in "${methods[@]}"; do
  echo "preparing: $m"
  timed "$m,prepare" "${m}_prepare"
done

for s in "${subjects[@]}"; do
  for m in "${methods[@]}"; do
    echo "subject $s: $m"
    ending_var=ending_$m
    out=$work/results/$m/$s.labels${!ending_var}
    mkdir -p "$(dirname "$out")"
    timed "$m,$s" "${m}_segment" "$s" "$out"
    while read -r _ value _ d _; do
      dice[$m,$s,${value%:}]=$d
    done < <("$label_dice" "$out" "$data/heldout/$s.label.img" --labels "$labels_csv")
  done
done

# ---- table ----------------------------------------------------------------------------------
table=$work/table.md
grid=$(head -c 48 "$data/heldout/${subjects[0]}.brain.hdr" | od -An -j42 -N6 -td2 | xargs |
  sed 's/ / x /g')
{
  echo "Sample data: ${#subjects[@]} held-out subjects of $grid voxels (make_seg_samples" \
    "${sample_options[*]}); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  header="| subject | structure |"
  rule="|---|---|"
  for m in "${methods[@]}"; do
    title_var=title_$m
    header+=" Dice, ${!title_var} |"
    rule+="---|"
  done
  echo "$header"
  echo "$rule"
  for s in "${subjects[@]}"; do
    for i in "${!structure_values[@]}"; do
      row="| $s | ${structure_names[$i]} |"
      for m in "${methods[@]}"; do row+=" ${dice[$m,$s,${structure_values[$i]}]} |"; done
      echo "$row"
    done
    row="| $s | wall time |"
    for m in "${methods[@]}"; do row+=" ${seconds[$m,$s]} s |"; done
    echo "$row"
  done
  echo
  echo "$header" | sed 's/| subject | structure |/| structure |/'
  echo "${rule#|---}"
  for i in "${!structure_values[@]}"; do
    row="| ${structure_names[$i]} |"
    for m in "${methods[@]}"; do
      row+=" $(for s in "${subjects[@]}"; do echo "${dice[$m,$s,${structure_values[$i]}]}"; done |
        awk '{ sum += $1 } END { printf "%.4f", sum / NR }') |"
    done
    echo "$row"
  done
  row="| mean wall time |"
  for m in "${methods[@]}"; do
    row+=" $(for s in "${subjects[@]}"; do echo "${seconds[$m,$s]}"; done |
      awk '{ sum += $1 } END { printf "%.1f", sum / NR }') s |"
  done
  echo "$row"
  row="| preparation (once) |"
  for m in "${methods[@]}"; do row+=" ${seconds[$m,prepare]} s |"; done
  echo "$row"
  if [ ${#methods[@]} -gt 1 ]; then
    # Per structure, the method of the highest mean Dice (ties to the first listed).
    declare -A best_count
    for i in "${!structure_values[@]}"; do
      best= best_mean=-1
      for m in "${methods[@]}"; do
        mean=$(for s in "${subjects[@]}"; do echo "${dice[$m,$s,${structure_values[$i]}]}"; done |
          awk '{ sum += $1 } END { printf "%.6f", sum / NR }')
        if awk -v a="$mean" -v b="$best_mean" 'BEGIN { exit !(a > b) }'; then
          best=$m best_mean=$mean
        fi
      done
      best_count[$best]=$((${best_count[$best]:-0} + 1))
    done
    echo
    for m in "${methods[@]}"; do
      title_var=title_$m
      echo "${!title_var}: highest mean Dice on ${best_count[$m]:-0} of" \
        "${#structure_values[@]} structures"
    done
  fi
  echo
  echo "segmira-gmm training ($segmira_stages stages), minutes per stage from its log:" \
    "$(grep -o 'Done Training.*(time=[0-9.]* minutes)' "$work/segmira/training.log" |
      sed 's/.*(time=\([0-9.]*\) minutes)/\1/' | paste -sd' ')"
} >"$table"
echo
cat "$table"
echo
echo "Whole-volume classification of held-out subject ${subjects[0]}:"
SEGMIRA_BENCH_MODEL=$work/segmira/model SEGMIRA_BENCH_SUBJECT=$data/heldout/${subjects[0]}.brain.img \
  "$bench_segmira"
