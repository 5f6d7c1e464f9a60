#!/usr/bin/env bash
# Sets up, builds everything and runs every test: a normal build (library, GUI and CLI tests),
# then the library tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz harnesses (clang): every file of fuzz/regressions through each, and half a minute of each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSEL_SANITIZE=ON -DTESSEL_BUILD_APP=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L lib

bash fuzz/run.sh --build-only
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
