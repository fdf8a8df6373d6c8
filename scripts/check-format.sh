#!/usr/bin/env bash
# Checks that every C++ source of the tree is laid out as .clang-format says. Lists the files
# clang-format 14 would change and exits 1 when there are any, 0 when there are none (or when
# only another version of clang-format is installed, which it says), 2 when it cannot check;
# changes nothing. To fix a listed file: clang-format-14 -i FILE.
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The layout is that of clang-format 14: other major versions format some constructs otherwise,
# so with only another version at hand the check is skipped rather than failed on their
# differences. The first of clang-format-14 and clang-format that is version 14 is used.
layout_version=14
major_version() {  # "Debian clang-format version 14.0.6" -> 14
  "$1" --version 2>/dev/null | sed -n -E 's/.*clang-format version ([0-9]+)\..*/\1/p' | head -n 1
}
formatter=""
others=()
for candidate in clang-format-$layout_version clang-format; do
  command -v "$candidate" >/dev/null 2>&1 || continue
  version=$(major_version "$candidate")
  if [ "$version" = "$layout_version" ]; then
    formatter=$candidate
    break
  fi
  others+=("$candidate (version ${version:-unknown})")
done
if [ -z "$formatter" ] && [ ${#others[@]} -gt 0 ]; then
  found=$(printf '%s, ' "${others[@]}")
  echo "check-format: skipped: the layout is clang-format $layout_version's and only ${found%, }" \
    "is installed; install clang-format-$layout_version (scripts/install-deps.sh) to check it"
  exit 0
fi
if [ -z "$formatter" ]; then
  echo "check-format: clang-format is not installed; install clang-format-$layout_version with" \
    "scripts/install-deps.sh" >&2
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
