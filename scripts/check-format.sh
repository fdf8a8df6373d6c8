#!/usr/bin/env bash
# Checks that every C++ source of the tree is laid out as .clang-format says. Lists the files
# clang-format would change and exits 1 when there are any, 0 when there are none; changes
# nothing. To fix a listed file: clang-format-14 -i FILE.
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The layout is that of clang-format 14; another version may format some constructs otherwise.
formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check-format: clang-format is not installed; install it with scripts/install-deps.sh" >&2
  exit 2
fi

# The C++ sources by their endings: in a git checkout the tracked files and the new ones not
# yet added (ignored files, such as the build trees, left out); elsewhere every file outside
# the build trees.
list_sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- \
      '*.cpp' '*.h' '*.hpp' '*.cc' '*.inl' '*.inc'
  else
    find . -path './build*' -prune -o -type f \
      \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.inl' \
         -o -name '*.inc' \) -print0 | sed -z 's,^\./,,'
  fi
}

# Files whose first line starts with "// Generated" are written by a program (tables of
# expected values): their one-entry-a-line layout is the generator's, and formatting them would
# only re-wrap the tables until the next generation.
sources=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue  # tracked but deleted in the working tree
  first=""
  IFS= read -r first <"$file" || true
  case "$first" in
    "// Generated"*) continue ;;
  esac
  sources+=("$file")
done < <(list_sources | sort -z)

if [ ${#sources[@]} -eq 0 ]; then
  echo "check-format: no C++ sources found" >&2
  exit 2
fi

# With --Werror clang-format reports every place it would change as "FILE:LINE:COLUMN: error:
# code should be clang-formatted" and ends non-zero; the files are taken from those lines. A
# non-zero status without such a line means it could not do its work (a file it cannot read).
# Few processes over many files each: starting clang-format costs more than checking a file.
status=0
report=$(printf '%s\0' "${sources[@]}" | xargs -0 "$formatter" --dry-run --Werror 2>&1) || status=$?
differ=$(printf '%s\n' "$report" |
  sed -n -E 's/^([^:]+):[0-9]+:[0-9]+: (error|warning): code should be clang-formatted.*/\1/p' |
  sort -u)
if [ "$status" -ne 0 ] && [ -z "$differ" ]; then
  printf '%s\n' "$report" >&2
  echo "check-format: $formatter failed (status $status)" >&2
  exit 2
fi

if [ -n "$differ" ]; then
  count=$(printf '%s\n' "$differ" | wc -l)
  echo "check-format: $count of ${#sources[@]} C++ sources are not formatted as .clang-format says:"
  printf '%s\n' "$differ" | sed 's/^/  /'
  echo "Format each with: $formatter -i FILE"
  exit 1
fi
echo "check-format: all ${#sources[@]} C++ sources are formatted"
