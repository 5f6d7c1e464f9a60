#!/usr/bin/env bash
# Runs one libFuzzer harness of the library under ASan and UBSan:
#
#   fuzz/run.sh [OPTIONS] HARNESS MINUTES
#
# HARNESS is load, xmp, rewrite, roundtrip, containers, isobmff, tracks or previews; MINUTES may have a fraction (0.5 is 30 seconds). The harnesses
# are built first in build/fuzz (clang). The run starts from generated seeds, the sample files of
# ../shared/corpus (cut to their metadata) and fuzz/regressions/, and keeps what it finds in the
# corpus build/fuzz/corpus/HARNESS, which the next run goes on from. A crash, leak, hang or giant
# allocation stops the run and is written to build/fuzz/findings/HARNESS/; minimise it
# (HARNESS BINARY -minimize_crash=1 -runs=100000 FILE), put it into fuzz/regressions/ and fix it.
#
# Options:
#   --replay           run every file of fuzz/regressions/ once through HARNESS instead (no MINUTES)
#   --build-only       only build the harnesses (no HARNESS, no MINUTES)
#   --fresh            start from the seeds alone in a corpus that is thrown away afterwards, with a
#                      fixed random seed so that a run goes the same way each time (CI)
#   --keep-going       go on after a finding (libFuzzer's fork mode), for long unattended runs
#   --no-build         use the harnesses as they are built
#   --build-dir DIR    the fuzz build (default build/fuzz)
#   --jobs N           run N fuzzing processes side by side (default 1; the machine is shared)
#   --max-len N        cut inputs at N bytes instead (default 65536, 32768 for xmp); small inputs
#                      run several times faster and reach nearly all the code: 4096 or 8192 suit
#                      long runs, which then do not grow the inputs the default lets them reach
# The environment variable TESSEL_SAMPLES names another folder of sample files (default: the
# shared corpus beside the repository, else the repository's own samples).
set -euo pipefail
Source="$(cd "$(dirname "$0")/.." && pwd)"
Build="$Source/build/fuzz"
Replay=0 Fresh=0 KeepGoing=0 NoBuild=0 BuildOnly=0 Jobs=1 UserMaxLen=
while [ $# -gt 0 ]; do
  case "$1" in
    --replay) Replay=1 ;;
    --build-only) BuildOnly=1 ;;
    --fresh) Fresh=1 ;;
    --keep-going) KeepGoing=1 ;;
    --no-build) NoBuild=1 ;;
    --build-dir) Build=$(realpath -m "$2"); shift ;;
    --jobs) Jobs="$2"; shift ;;
    --max-len) UserMaxLen="$2"; shift ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
Usage="usage: fuzz/run.sh [--replay] [--fresh] [--keep-going] [--no-build] [--build-dir DIR] [--jobs N] [--max-len N] HARNESS [MINUTES]
       fuzz/run.sh --build-only [--build-dir DIR]"
if [ "$BuildOnly" -eq 1 ]; then
  [ $# -eq 0 ] || { echo "$Usage" >&2; exit 2; }
else
  [ $# -ge 1 ] || { echo "$Usage" >&2; exit 2; }
  Harness="$1"
  # Inputs are cut at MaxLen: large enough for the metadata of a JPEG (segments of 64 KiB at most)
  # and for XMP packets without their padding.
  case "$Harness" in
    load | rewrite | roundtrip | containers | isobmff | previews) SeedKind=files MaxLen=65536 ;;
    xmp) SeedKind=xmp MaxLen=32768 ;;
    tracks) SeedKind=tracks MaxLen=65536 ;;
    *) echo "run.sh: no harness \"$Harness\" (load, xmp, rewrite, roundtrip, containers, isobmff, tracks, previews)" >&2; exit 2 ;;
  esac
  if [ -n "$UserMaxLen" ]; then
    [[ "$UserMaxLen" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --max-len takes a number of bytes" >&2; exit 2; }
    MaxLen=$UserMaxLen
  fi
  if [ "$Replay" -eq 0 ]; then
    [ $# -eq 2 ] || { echo "$Usage" >&2; exit 2; }
    Seconds=$(awk -v M="$2" 'BEGIN { S = int(M * 60); if (M !~ /^[0-9]*\.?[0-9]+$/ || S < 1) exit 1; print S }') ||
      { echo "run.sh: MINUTES must be a positive number" >&2; exit 2; }
  fi
fi

if [ "$NoBuild" -eq 0 ]; then
  cmake -S "$Source" -B "$Build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTESSEL_FUZZ=ON -DTESSEL_BUILD_APP=OFF -DTESSEL_BUILD_BENCH=OFF >/dev/null
  nice cmake --build "$Build" --target fuzzers -j "$(nproc)"
fi
[ "$BuildOnly" -eq 0 ] || exit 0
Binary="$Build/fuzz/fuzz_$Harness"
[ -x "$Binary" ] || { echo "run.sh: $Binary is not built" >&2; exit 1; }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# A hang is an input that takes seconds; a giant allocation is one far beyond any input's size.
Limits=(-timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512)
Regressions=("$Source/fuzz/regressions/"*)
[ -e "${Regressions[0]}" ] || Regressions=()

if [ "$Replay" -eq 1 ]; then
  [ ${#Regressions[@]} -gt 0 ] || { echo "run.sh: fuzz/regressions/ is empty"; exit 0; }
  exec "$Binary" "${Limits[@]}" "${Regressions[@]}"
fi

Scratch=$(mktemp -d)
trap 'rm -rf "$Scratch"' EXIT
touch "$Scratch/start"
Samples="$Source/../shared/corpus"
[ -d "$Samples" ] || Samples="$Source/tests/samples"
"$Build/fuzz/fuzz_seeds" "$Scratch/seeds" "${TESSEL_SAMPLES:-$Samples}"
if [ "$Fresh" -eq 1 ]; then
  Corpus="$Scratch/corpus"
  Findings="$Scratch/findings"
else
  Corpus="$Build/corpus/$Harness"
  Findings="$Build/findings/$Harness"
fi
mkdir -p "$Corpus" "$Findings"
Inputs=("$Corpus" "$Scratch/seeds/$SeedKind")
[ ${#Regressions[@]} -eq 0 ] || Inputs+=("$Source/fuzz/regressions")

Flags=("${Limits[@]}" -max_len="$MaxLen" -dict="$Source/fuzz/tessel.dict" -max_total_time="$Seconds"
  -print_final_stats=1 -artifact_prefix="$Findings/")
[ "$Fresh" -eq 0 ] || Flags+=(-seed=1)
if [ "$KeepGoing" -eq 1 ]; then
  Flags+=(-fork="$Jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
elif [ "$Jobs" -gt 1 ]; then
  # Several jobs log into fuzz-N.log in the scratch folder.
  Flags+=(-jobs="$Jobs" -workers="$Jobs")
fi
Status=0
(cd "$Scratch" && nice -n 10 "$Binary" "${Flags[@]}" "${Inputs[@]}") || Status=$?
[ "$Jobs" -le 1 ] || [ "$KeepGoing" -eq 1 ] || cat "$Scratch"/fuzz-*.log
New=$(find "$Findings" -type f -newer "$Scratch/start")
if [ -n "$New" ]; then
  echo "run.sh: findings of this run:"; echo "$New"
  [ "$Status" -ne 0 ] || Status=1
fi
if [ "$Status" -ne 0 ] && [ "$Fresh" -eq 1 ]; then
  # The scratch folder goes: the log keeps the findings, in base64.
  for F in "$Findings"/*; do
    [ -e "$F" ] && { echo "finding $(basename "$F") in base64:"; base64 "$F"; }
  done
fi
exit "$Status"
