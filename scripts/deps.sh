#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Sentoria need, when missing.
# Usage: scripts/deps.sh [package...]   (extra packages are added to the base set)
set -euo pipefail

packages=(cmake g++ make qt6-base-dev qt6-translations-l10n libxcb1-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev xvfb
  python3-dev pybind11-dev python3-numpy python3-pytest python3-matplotlib
  python3-nbformat python3-nbconvert python3-ipykernel python3-notebook python3-pandas
  python3-distributed python3-dask python3-tqdm "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  echo "error: the packages ${missing[*]} are missing, and installing them needs root or sudo." >&2
  echo "Install them as root with: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq "${missing[@]}"
