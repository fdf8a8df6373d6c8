#!/usr/bin/env bash
# End-to-end test of the segmentation programs on small realistic sample data:
#   run_segmira_e2e.sh BUILD_DIR [PROGRAM...]
# PROGRAM is segmira-gmm (the default) or segmira, each in BUILD_DIR/segmentation; BUILD_DIR
# also holds tools/seg_sample/make_seg_samples and tools/sample_atlas/label_dice.
#
# The sample data are the template brain and the left and right putamen of the anatomical
# atlas (original label values 73 and 74) carried through smooth random deformations with a
# bias field and noise, at 2 mm in a box around the structures: three training subjects and two
# held-out ones. The first program trains a two-stage cascade ("-r 1"), the model directory is
# assembled, and every program segments each held-out subject: each structure must reach the
# program's calibrated Dice bound, every output has the input's size, is 0 outside the models'
# sub-volume box and carries the original label values, and the log shows the program's own
# region competition. A second training, by the last program named, must write the same
# classifier files byte for byte (both builds train alike). Unusable training sources, a reused
# training directory holding label volumes of an earlier run, an output name of another format
# and an output that names the input are refused with status 1. The Dice of every program is printed side by side.
#
# The test is in parts, which CTest runs as entries of their own (CMakeLists.txt here):
#   run_segmira_e2e.sh BUILD_DIR [PROGRAM...]                      every part, one after another
#   run_segmira_e2e.sh --part PART SHARED BUILD_DIR [PROGRAM...]   one part
# "samples" makes the sample data into SHARED/data; "training" (the first program) trains into
# SHARED/training and assembles SHARED/model from it; "training-again" (the last program)
# trains into SHARED/training-again; "same-classifiers" compares the two trainings. "segment"
# (the held-out subjects, stored otherwise too, by every program) and "refusals" read the data
# and the model and work in a scratch folder of their own.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=segmira_e2e_lib.sh
source "$here/segmira_e2e_lib.sh"
# shellcheck source-path=SCRIPTDIR source=../script_parts.sh
source "$here/../script_parts.sh"
read_part_arguments "$@"
set -- "${arguments[@]}"
build=${1:?usage: run_segmira_e2e.sh [--part PART SHARED] BUILD_DIR [PROGRAM...]}
build=$(cd "$build" && pwd)
shift
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(segmira-gmm)
# Lowest Dice per structure, by program: calibrated on the held-out subjects of 8 sample sets
# drawn from other seeds (16 subjects, 32 structure segmentations; see README.md).
# segmira-gmm: median 0.866; 29 of them at 0.79 or more, the others 0.643, 0.702 and 0.768. The
# set of this test measures left 0.8948 and 0.8106, right 0.8455 and 0.8743, the same in
# optimised and sanitizer builds.
# segmira: median 0.863; 28 of them at 0.786 or more, the others 0.635, 0.713, 0.765 and 0.765
# (on the same subjects, 0.003 below segmira-gmm on average, from 0.015 below to 0.020 above).
# The set of this test measures left 0.8916 and 0.8112, right 0.8436 and 0.8668.
declare -A min_dice=([segmira-gmm]=0.78 [segmira]=0.78)
# What each build prints when its region competition starts on the models' box.
declare -A competition=([segmira-gmm]="#ite = 15,  edge = 4.00, intensity = 0.30, size = 1.40"
                        [segmira]="#ite = 15,  edge = 2.00, intensity = 0.90, size = 1.40")
readonly stages=2
label_dice=$build/tools/sample_atlas/label_dice
for program in "${programs[@]}"; do
  if [ -z "${min_dice[$program]:-}" ]; then
    echo "FAIL: unknown program $program (segmira-gmm or segmira)"
    exit 1
  fi
  require_programs "$build/segmentation/$program"
done
first=$build/segmentation/${programs[0]}
last=$build/segmentation/${programs[-1]}

require_programs "$build/tools/seg_sample/make_seg_samples" "$label_dice"
data=$shared/data
model=$shared/model

# The parts. "samples", "training" and "training-again" work in $shared, the others in a
# scratch folder of their own; $work is the folder a part works in.
part_samples() {
  rm -rf "$shared"
  mkdir -p "$shared"
  make_samples "$data" --margin 50 --training 3 --heldout 2
}

# The cascade trained by the first program, and the model directory assembled from it.
part_training() {
  rm -rf "$shared/training" "$model"
  run "$first" training -r 1 "$data/train" "$work/training" -n "$structures" -t "$stages"
  check_training training "$stages"
  if [ -f "$work/training/1/clf" ]; then
    assemble training model
  fi
}

# A second training, by the last program, which only has to give the same classifiers. Its
# source names the template subject's files in upper case (0.brain.IMG/.HDR, 0.label.IMG/.HDR):
# the training reads them as it reads the plain names, so the classifiers are the same.
part_training-again() {
  rm -rf "$shared/training-again" "$shared/train-upper"
  python3 "$here/upper_case_source.py" "$data/train" "$shared/train-upper" 0 \
    || fail "the source with upper-case names could not be made"
  run "$last" training-again -r 1 "$shared/train-upper" "$work/training-again" -n "$structures" \
    -t "$stages"
  check_training training-again "$stages"
}

part_same-classifiers() {
  for ((s = 1; s <= stages; s++)); do
    cmp -s "$shared/training/$s/clf" "$shared/training-again/$s/clf" \
      || fail "the classifiers of stage $s of two trainings differ"
  done
}

part_segment() {
  dice_table=$work/dice.txt
  for subject in "$data"/heldout/*.brain.img; do
    name=$(basename "$subject" .brain.img)
    for program in "${programs[@]}"; do
      output=$work/heldout_${name}_$program.img
      run "$build/segmentation/$program" "segment-$name-$program" "$subject" "$output" -m "$model"
      if [ "$status" -ne 0 ]; then
        fail "segment-$name-$program: exit status $status"
        tail -n 20 "$work/segment-$name-$program.log"
        continue
      fi
      grep -qF -- "${competition[$program]}" "$work/segment-$name-$program.log" \
        || fail "segment-$name-$program: not the region competition of $program"
      check_output "$output" "$subject" "$model" \
        || fail "segment-$name-$program: the output does not fit the input and the models"
      dice_status=0
      "$label_dice" "$output" "$data/heldout/$name.label.img" --labels "$labels" --min "${min_dice[$program]}" \
        >"$work/dice-$name-$program.txt" || dice_status=$?
      cat "$work/dice-$name-$program.txt"
      [ "$dice_status" -eq 0 ] || fail "segment-$name-$program: a Dice overlap is below ${min_dice[$program]}"
      sed -n "s/^label \([0-9]*\): dice \([0-9.]*\).*/$name \1 $program \2/p" "$work/dice-$name-$program.txt" \
        >>"$dice_table"
    done
  done
  # segments_as_plain WHAT INPUT: the held-out subject $name stored otherwise (INPUT) segments
  # byte for byte as the plain subject.
  segments_as_plain() {
    local what=$1 input=$2
    run "$first" "segment-$what-$name" "$input" "$work/${what}_$name.img" -m "$model"
    [ "$status" -eq 0 ] || fail "segment-$what-$name: exit status $status"
    cmp -s "$work/${what}_$name.img" "$work/heldout_${name}_${programs[0]}.img" \
      || fail "segment-$what-$name: the labels differ from those of the plain subject"
  }
  # Intensities stored with an offset (background at -1000, signed 16-bit), and the subject as a
  # NIfTI pair (384-byte header with an extension, voxels at vox_offset 352), segment exactly as
  # the plain subject. Damaged headers are refused naming the field.
  variants=$work/variants
  mkdir "$variants"
  for subject in "$data"/heldout/*.brain.img; do
    name=$(basename "$subject" .brain.img)
    python3 "$here/store_with_offset.py" "$subject" "$work/offset_$name.brain.img" -1000
    segments_as_plain offset "$work/offset_$name.brain.img"
    python3 "$here/../pair_variants.py" "${subject%.img}" "$variants"
    segments_as_plain nifti352 "$variants/nifti352.img"
    break
  done
  for variant in "bitpix64:Analyze header $variants/bitpix64.hdr refused: datatype" \
    "pixdim_nan:Analyze header $variants/pixdim_nan.hdr refused: pixdim[1] nan is not a voxel size" \
    "image_short:image file $variants/image_short.img refused: it holds"; do
    run "$first" "refused-${variant%%:*}" "$variants/${variant%%:*}.img" "$work/${variant%%:*}.img" -m "$model"
    [ "$status" -eq 1 ] || fail "refused-${variant%%:*}: exit status $status, expected 1"
    grep -qF -- "${variant#*:}" "$work/refused-${variant%%:*}.log" \
      || fail "refused-${variant%%:*}: no message \"${variant#*:}\""
    [ ! -e "$work/${variant%%:*}.img" ] || fail "refused-${variant%%:*}: an output was written"
  done
  if [ -s "$dice_table" ]; then
    echo "Dice per held-out subject and structure:"
    printf "%-8s %-6s" subject label
    printf " %12s" "${programs[@]}"
    echo
    for key in $(cut -d' ' -f1,2 "$dice_table" | sort -u | tr ' ' ':'); do
      printf "%-8s %-6s" "${key%%:*}" "${key##*:}"
      for program in "${programs[@]}"; do
        value=$(awk -v s="${key%%:*}" -v l="${key##*:}" -v p="$program" '$1 == s && $2 == l && $3 == p {print $4}' \
          "$dice_table")
        printf " %12s" "${value:--}"
      done
      echo
    done
  fi
}

part_refusals() {
  # refused PROGRAM NAME MESSAGE ARGS...: status 1 and the message.
  refused() {
    local program=$1 name=$2 message=$3
    shift 3
    run "$program" "$name" "$@"
    [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1"
    grep -qF -- "$message" "$work/$name.log" || fail "$name: no message \"$message\""
  }
  # The finished training, copied: it holds the label volumes of its run.
  cp -r "$shared/training" "$work/training"
  broken=$work/broken
  mkdir "$broken"
  cp "$data"/train/0.* "$data"/train/1.brain.* "$broken/"
  refused "$first" missing-label "corresponding label file $broken/1.label.img doesn't exist" \
    -r 1 "$broken" "$work/refused-missing" -n "$structures" -t "$stages"
  cp "$data"/train/1.label.* "$broken/"
  refused "$first" stale-labels "holds I00002_label.3dm from an earlier run" \
    -r 1 "$broken" "$work/training" -n "$structures" -t "$stages"
  # The output named as the input (here through its header) is refused; the input (a copy of a
  # held-out subject) stays as it was.
  subject=$work/3.brain
  cp "$data/heldout/3.brain.hdr" "$data/heldout/3.brain.img" "$work/"
  for program in "${programs[@]}"; do
    refused "$build/segmentation/$program" "other-format-$program" "a label volume is written as .3dm, .img or .hdr" \
      "$data/heldout/3.brain.img" "$work/labels.nii" -m "$model"
    [ ! -e "$work/labels.nii" ] || fail "other-format-$program: an output was written"
    sums=$(cksum "$subject.hdr" "$subject.img")
    refused "$build/segmentation/$program" "same-as-input-$program" "is the input volume" \
      "$subject.img" "$subject.hdr" -m "$model"
    [ "$(cksum "$subject.hdr" "$subject.img")" = "$sums" ] || fail "same-as-input-$program: the input changed"
  done
}

run_parts "samples training training-again" samples training training-again same-classifiers segment refusals

finish "${programs[*]} end to end ($part)"
