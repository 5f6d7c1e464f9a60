#!/usr/bin/env bash
# Installs every package the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libturbojpeg0-dev libxml2-dev zlib1g-dev libbrotli-dev
  qt6-base-dev qt6-translations-l10n
  libimage-exiftool-perl exiv2 imagemagick
  webp libjxl-tools libheif-examples
  poppler-utils
  libheif-dev libjxl-dev qt6-image-formats-plugins
  locales
  clang libclang-rt-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
