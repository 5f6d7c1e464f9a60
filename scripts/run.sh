#!/usr/bin/env bash
# Sets up, builds and starts Exifant, or with --exifette first the reduced edition Exifette; JPEG
# paths given here are opened as if dropped on the window.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
program=Exifant
if [[ "${1:-}" == "--exifette" ]]; then
  program=Exifette
  shift
fi
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target "$program"
exec "$top/build/release/app/$program" "$@"
