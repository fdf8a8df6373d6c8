#!/usr/bin/env bash
# Installs what the fuzz build needs beyond scripts/install-deps.sh: clang, its libFuzzer and
# sanitizer runtimes, and llvm-symbolizer for readable crash stacks (Debian packages; only those
# missing).
set -euo pipefail

exec "$(dirname "$0")/../scripts/install-packages.sh" clang libclang-rt-dev llvm
