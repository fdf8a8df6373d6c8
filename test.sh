#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The layout of the C++ sources first: it needs no build and fails fast (skipped, saying so, when
# only a clang-format other than the layout's version 14 is installed).
./scripts/check-format.sh
jobs=$(nproc)
cmake --preset test
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test -j "$jobs" --output-on-failure --no-tests=error
