#!/usr/bin/env bash
# Installs the dependencies, builds the Release configuration and runs the main job on sample
# data: quadrel labels a realistic sample subject (the atlas carried through an affine map and a
# smooth random displacement field, with a bias field and noise, stored as signed 16-bit).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNEURAKIT_TESTS=OFF
cmake --build build -j "$jobs"

data=demo-data
out=demo-output
rm -rf "$out"
mkdir -p "$out"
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
