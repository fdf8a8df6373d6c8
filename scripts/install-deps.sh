#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (only those missing).
set -euo pipefail

exec "$(dirname "$0")/install-packages.sh" \
  cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
  libminc-dev libnetcdf-dev \
  python3 python3-nibabel nifti-bin minc-tools gzip \
  mricron-data netpbm clang-format
