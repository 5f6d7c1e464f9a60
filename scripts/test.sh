#!/usr/bin/env bash
# Sets up, builds everything and runs every test: a normal build (library, GUI and CLI tests),
# then the library tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz harnesses (clang): every file of fuzz/regressions through each, and half a minute of each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# The configurations are CMake presets (CMakePresets.json): warnings are errors there, and the
# tests that compare with exiftool and exiv2 fail rather than skip when a peer is missing.
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

bash fuzz/run.sh --build-only
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
