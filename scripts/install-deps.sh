#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (only those missing).
set -euo pipefail

# The format check needs clang-format 14, whose layout .clang-format describes. Where the
# distribution has no clang-format-14 any more, its own clang-format is installed instead and
# scripts/check-format.sh says it skips.
formatter=clang-format-14
if ! dpkg-query -W -f='${Status}' "$formatter" 2>/dev/null | grep -q "install ok installed" &&
  ! apt-cache policy "$formatter" 2>/dev/null | grep -q 'Candidate: [0-9]'; then
  echo "install-deps: $formatter is not available here; installing clang-format instead"
  formatter=clang-format
fi

exec "$(dirname "$0")/install-packages.sh" \
  cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
  libminc-dev libnetcdf-dev \
  python3 python3-nibabel nifti-bin minc-tools gzip \
  mricron-data netpbm "$formatter"
