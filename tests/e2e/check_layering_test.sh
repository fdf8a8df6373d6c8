#!/usr/bin/env bash
# The layering check (scripts/check-layering.py) on small git trees of its own: it passes on a
# tree whose includes point down and match its link lines, and fails, naming the fault, on
# each kind of include that breaks the layering.
set -euo pipefail
# shellcheck source=scratch.sh
source "$(dirname "$0")/scratch.sh"
if ! command -v python3 >/dev/null 2>&1 || ! command -v git >/dev/null 2>&1; then
  echo "python3 or git is not installed: skipped"
  exit 77
fi

# A clean tree: img and segmentation over Public, with the includes every form allows.
#   Public/text.h          #include <string> (outside the project) and a commented-out include
#   img/sub/reader.cpp     "Public/text.h", and "../reader.h" (relative, inside img)
#   segmentation/main.cpp  "img/reader.h" and <Public/text.h>
clean_links=$'Public: \nimg: Public\nsegmentation: Public img\n'
new_tree() {
  local tree=$work/$1
  mkdir -p "$tree/Public" "$tree/img/sub" "$tree/segmentation" "$tree/pbt"
  printf '#include <string>\n// #include "segmentation/main.h"\n' >"$tree/Public/text.h"
  printf '#pragma once\n' >"$tree/img/reader.h"
  printf '#include "Public/text.h"\n#include "../reader.h"\n' >"$tree/img/sub/reader.cpp"
  printf '#include "img/reader.h"\n  #  include <Public/text.h>\n' >"$tree/segmentation/main.cpp"
  printf '#pragma once\n' >"$tree/pbt/tree.h"
  printf '%s' "$clean_links" >"$tree/links.txt"
  echo "$tree"
}

# run_check TREE [ARGS...]: tracks the tree's files and runs the check; sets status and output.
run_check() {
  local tree=$1
  shift
  git -C "$tree" init -q
  git -C "$tree" add .
  status=0
  output=$(python3 "$source_dir/scripts/check-layering.py" --root "$tree" "$@" 2>&1) || status=$?
}

tree=$(new_tree clean)
run_check "$tree" --links "$tree/links.txt"
[ "$status" -eq 0 ] || fail "clean tree: status $status; output: $output"
for arrow in "segmentation -> img Public" "img -> Public"; do
  grep -q -x "$arrow" <<<"$output" || fail "clean tree: no line '$arrow'; output: $output"
done
! grep -q "Public ->" <<<"$output" || fail "clean tree: a commented-out include counted: $output"

# Each row: case | file | its contents | link lines ("-": no --links) | expected message.
# Every row fails with status 1; the file is added to a fresh clean tree.
while IFS='|' read -r name file contents links message; do
  tree=$(new_tree "$name")
  mkdir -p "$(dirname "$tree/$file")"
  printf '%b' "$contents" >"$tree/$file"
  if [ "$links" = "-" ]; then
    run_check "$tree"
  else
    printf '%b' "$links" >"$tree/links.txt"
    run_check "$tree" --links "$tree/links.txt"
  fi
  [ "$status" -eq 1 ] || fail "$name: status $status, expected 1; output: $output"
  grep -q -F -- "$message" <<<"$output" || fail "$name: no '$message' in: $output"
done <<'EOF'
quoted include of a higher folder|Public/cycle.cpp|#include "segmentation/main.h"\n|-|include cycle: Public -> segmentation -> Public
angle include of a higher folder|Public/cycle.cpp|#include <img/reader.h>\n|-|include cycle: Public -> img -> Public
relative include leaving the folder|img/sub/up.cpp|#include "../../Public/text.h"\n|-|img/sub/up.cpp:1: #include "../../Public/text.h" leaves img by a relative path
relative include into another folder|segmentation/up.cpp|#include "../pbt/tree.h"\n|-|segmentation/up.cpp:1: #include "../pbt/tree.h" leaves segmentation
relative include counted as an arrow|img/up.cpp|#include "../segmentation/main.h"\n|-|include cycle: img -> segmentation -> img
angle include of a folder not linked|img/tree.cpp|#include <pbt/tree.h>\n|Public: \nimg: Public\nsegmentation: Public img\n|img includes pbt (img/tree.cpp) but its library does not link pbt
quoted include of a folder not linked|segmentation/tree.cpp|#include "pbt/tree.h"\n|Public: \nimg: Public\nsegmentation: Public img\n|segmentation includes pbt (segmentation/tree.cpp) but its library does not link pbt
link unused|img/more.cpp|// nothing\n|Public: \nimg: Public pbt\nsegmentation: Public img\n|img links pbt but includes none of its headers
link cycle|img/more.cpp|// nothing\n|Public: img\nimg: Public\nsegmentation: Public img\n|link cycle: Public -> img -> Public
quoted include up the order|img/up.cpp|#include "pbt/tree.h"\n|-|img includes pbt (img/up.cpp), which lies above it in the order
angle include up the order, linked|img/up.cpp|#include <pbt/tree.h>\n|Public: \nimg: Public pbt\nsegmentation: Public img\n|img includes pbt (img/up.cpp), which lies above it in the order
shared library including a half|safefiles/up.cpp|#include "Public/text.h"\n|-|safefiles includes Public (safefiles/up.cpp), which lies above it in the order
labelling half including the segmentation half|volume/read.cpp|#include "Public/text.h"\n|-|volume includes Public (volume/read.cpp): the labelling half and the segmentation half meet only at the libraries below both (safefiles, segmiraoptions, headercheck)
segmentation half including the labelling half|img/read.cpp|#include <vol3d/volume.h>\n|-|img includes volume (img/read.cpp): the segmentation half and the labelling half meet only at the libraries below both
driver including a program's folder|runvane/flow.cpp|#include "segmentation/main.h"\n|-|runvane includes segmentation (runvane/flow.cpp), the folder of a program: a program is run, never included
library including a program's folder|registration/run.cpp|#include "quadrel/main.h"\n|-|registration includes quadrel (registration/run.cpp), the folder of a program
EOF

# The libraries below both halves serve either half, and the driver above both uses the core
# libraries of each: a tree with those includes passes.
tree=$(new_tree shared)
mkdir -p "$tree/safefiles" "$tree/segmiraoptions" "$tree/headercheck" "$tree/include/vol3d" \
  "$tree/volume" "$tree/registration" "$tree/runvane/tools"
printf '#pragma once\n' >"$tree/safefiles/files.h"
printf '#include "safefiles/files.h"\n' >"$tree/segmiraoptions/options.h"
printf '#include "safefiles/files.h"\n' >"$tree/headercheck/check.h"
printf '#include "headercheck/check.h"\n#include <safefiles/files.h>\n' \
  >"$tree/include/vol3d/volume.h"
printf '#include "vol3d/volume.h"\n#include "headercheck/check.h"\n' >"$tree/registration/reg.cpp"
printf '#include "segmiraoptions/options.h"\n#include "headercheck/check.h"\n' \
  >"$tree/img/shared.cpp"
printf '#include "segmiraoptions/options.h"\n#include "Public/text.h"\n' >"$tree/runvane/flow.cpp"
printf '#include <vol3d/volume.h>\n' >"$tree/runvane/tools/tool.cpp"
run_check "$tree"
[ "$status" -eq 0 ] || fail "shared libraries: status $status; output: $output"
for arrow in "runvane -> volume segmiraoptions Public" "volume -> headercheck safefiles" \
  "img -> segmiraoptions headercheck Public"; do
  grep -q -x -- "$arrow" <<<"$output" || fail "shared libraries: no line '$arrow'; output: $output"
done

# The sources of the working tree: a new file not yet added is read, an ignored one and a
# tracked one since deleted are not.
tree=$(new_tree worktree)
printf 'build/\n' >"$tree/.gitignore"
printf '#include "segmentation/main.h"\n' >"$tree/img/gone.cpp"
run_check "$tree"
rm "$tree/img/gone.cpp"
mkdir -p "$tree/img/build"
printf '#include "segmentation/main.h"\n' >"$tree/img/build/made.cpp"
printf '#include <pbt/tree.h>\n' >"$tree/img/new.cpp"
status=0
output=$(python3 "$source_dir/scripts/check-layering.py" --root "$tree" --links "$tree/links.txt" \
  2>&1) || status=$?
[ "$status" -eq 1 ] || fail "working tree: status $status, expected 1; output: $output"
unlinked="check-layering: img includes pbt (img/new.cpp) but its library does not link pbt"
grep -q -x "$unlinked" <<<"$output" ||
  fail "working tree: the new file is not read: $output"
! grep -q "cycle" <<<"$output" || fail "working tree: an ignored or deleted file is read: $output"

finish "check-layering behaves as expected"
