#!/usr/bin/env bash
# Sets up, builds and starts Exifant; JPEG paths given here are opened as if dropped on the window.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target Exifant
exec "$top/build/release/app/Exifant" "$@"
