#!/usr/bin/env bash
# The fuzz build's library instrumentation (fuzz/CMakeLists.txt) on small trees of its own:
# every static library of the tree, nested folders included, gets the coverage and sanitizer
# flags, and a fuzz target that links a library the fuzz folder could not instrument (one
# defined after it) stops the configuration. Skipped (status 77) without clang.
set -euo pipefail
# shellcheck source=scratch.sh
source "$(dirname "$0")/scratch.sh"
if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "clang is not installed: skipped"
  exit 77
fi

# new_tree NAME TOP_LEVEL_TAIL: a tree whose fuzz target links `reader`, which reaches `nested`
# (in a sub-folder) through a header-only library; TOP_LEVEL_TAIL is appended after fuzz/.
new_tree() {
  local tree=$work/$1
  mkdir -p "$tree/fuzz" "$tree/parts/inner"
  cp "$source_dir/fuzz/CMakeLists.txt" "$tree/fuzz/"
  echo 'neurakit_fuzz(fuzz_reader DEPS reader)' >"$tree/fuzz/fuzz_reader.cmake"
  echo 'int main() { return 0; }' >"$tree/fuzz/fuzz_reader.cpp"
  echo 'int Reader() { return 1; }' >"$tree/reader.cpp"
  echo 'int Nested() { return 2; }' >"$tree/parts/inner/nested.cpp"
  echo 'add_subdirectory(inner)' >"$tree/parts/CMakeLists.txt"
  echo 'add_library(nested STATIC nested.cpp)' >"$tree/parts/inner/CMakeLists.txt"
  cat >"$tree/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(instrumentation_check C CXX)
set(NEURAKIT_FOLDERS reader)
add_library(reader STATIC reader.cpp)
add_subdirectory(parts)
add_library(headers INTERFACE)
target_link_libraries(headers INTERFACE nested)
target_link_libraries(reader PRIVATE headers)
add_subdirectory(fuzz)
$2
EOF
  echo "$tree"
}

# configure TREE: sets status and output.
configure() {
  status=0
  output=$(CC=clang CXX=clang++ cmake -S "$1" -B "$1/build" 2>&1) || status=$?
}

# Every library before fuzz/ is instrumented, the nested one too.
tree=$(new_tree sound "")
configure "$tree"
if [ "$status" -ne 0 ]; then
  fail "a tree whose libraries all come before fuzz/ is refused: $output"
else
  for flags in "$tree/build/CMakeFiles/reader.dir/flags.make" \
               "$tree/build/parts/inner/CMakeFiles/nested.dir/flags.make"; do
    grep -q -- '-fsanitize=fuzzer-no-link' "$flags" || fail "not instrumented: $flags"
    grep -q -- '-fsanitize=address,undefined' "$flags" || fail "no sanitizers: $flags"
  done
fi

# A library defined after fuzz/ and linked, through another, by the fuzz target stops the
# configuration with its name.
tree=$(new_tree late $'add_library(late STATIC reader.cpp)\ntarget_link_libraries(nested PRIVATE late)')
configure "$tree"
if [ "$status" -eq 0 ]; then
  fail "a fuzz target linking an uninstrumented library was configured"
elif ! grep -q "fuzz_reader links the library late, which is not instrumented" <<<"$output"; then
  fail "the refusal does not name the library: $output"
fi

# A library after fuzz/ that no fuzz target links does not matter.
tree=$(new_tree unlinked 'add_library(unlinked STATIC reader.cpp)')
configure "$tree"
[ "$status" -eq 0 ] || fail "an unlinked late library is refused: $output"

finish "fuzz instrumentation check: all cases pass"
