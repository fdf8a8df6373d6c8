#!/usr/bin/env bash
# Installs the dependencies, builds the Release configuration and runs the main jobs on sample
# data: quadrel labels a realistic sample subject (the atlas carried through an affine map and a
# smooth random displacement field, with a bias field and noise, stored as signed 16-bit), and
# segmira-gmm trains a small model of four deep structures on labelled sample subjects (in the
# background, while quadrel runs) and segments two held-out subjects with it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
cmake --preset release
cmake --build build -j "$jobs"

data=demo-data
out=demo-output
rm -rf "$out"
mkdir -p "$out"

# segmira-gmm's sample data: the left and right putamen and thalamus at 2 mm in a box around
# them, five training subjects and two held-out ones.
seg_data=$data/segmentation
seg_out=$out/segmentation
seg_structures=putamen,thalamus
# A run starts afresh: the training and model directories refuse what an earlier run left.
rm -rf "$seg_data" "$seg_out"
mkdir -p "$seg_out"
echo "Making the segmentation sample subjects in $seg_data/"
./build/tools/seg_sample/make_seg_samples --voxel 2 --crop --training 5 --heldout 2 \
    --structures "$seg_structures" "$seg_data" >"$seg_out/samples.log"
seg_count=$(wc -l <"$seg_data/structures.txt")
echo "Training segmira-gmm on $seg_data/train in the background (log: $seg_out/training.log)"
./build/segmentation/segmira-gmm -r 1 "$seg_data/train" "$seg_out/training" -n "$seg_count" -t 2 \
    >"$seg_out/training.log" 2>&1 &
training=$!
trap 'kill "$training" 2>/dev/null || true' EXIT

echo "Making the 1 mm sample atlas and subject in $data/"
./build/tools/sample_atlas/make_sample_atlas --voxel 1 "$data"
echo "Running quadrel on $data/subject_brain.img"
(cd "$out" && ../build/quadrel/quadrel -i "../$data/subject_brain.img" \
    --atlas "../$data/atlas_brain.img" --atlaslabels "../$data/atlas_labels.img" \
    -o mask.img -l labels.img)
echo "Cerebrum mask: $PWD/$out/mask.img"
echo "Labels:        $PWD/$out/labels.img"
echo "Dice of each label against the known truth:"
./build/tools/sample_atlas/label_dice "$out/labels.img" "$data/subject_labels.img"

echo "Waiting for the segmira-gmm training"
if ! wait "$training"; then
  echo "The training failed: see $seg_out/training.log"
  exit 1
fi
trap - EXIT
./scripts/assemble-model-dir.sh "$seg_out/training" "$seg_out/model"
seg_labels=$(cut -d' ' -f1 "$seg_data/structures.txt" | paste -sd,)
for brain in "$seg_data"/heldout/*.brain.img; do
  subject=$(basename "$brain" .brain.img)
  echo "Segmenting held-out subject $subject with segmira-gmm"
  ./build/segmentation/segmira-gmm "$brain" "$seg_out/labels_$subject.img" -m "$seg_out/model" \
      >"$seg_out/segment_$subject.log"
  echo "Labels: $PWD/$seg_out/labels_$subject.img; Dice of each structure against the truth:"
  ./build/tools/sample_atlas/label_dice "$seg_out/labels_$subject.img" \
      "$seg_data/heldout/$subject.label.img" --labels "$seg_labels"
done
echo "Structures: $(paste -sd' ' "$seg_data/structures.txt" | sed 's/ \([0-9]\)/, \1/g')"
