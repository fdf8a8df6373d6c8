#!/usr/bin/env bash
# Installs what the fuzz build needs beyond scripts/install-deps.sh: clang, its libFuzzer and
# sanitizer runtimes, and llvm-symbolizer for readable crash stacks (Debian packages).
# Does nothing when all are present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(clang libclang-rt-dev llvm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
