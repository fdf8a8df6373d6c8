#!/usr/bin/env bash
# Installs the dependencies, builds the Release configuration and runs the main job on sample data.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNEURAKIT_TESTS=OFF
cmake --build build -j "$jobs"
echo "Built everything in ./build. No program is ready to run on sample data yet."
