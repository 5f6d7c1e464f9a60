#!/usr/bin/env bash
# `exifant-cli show -r` over a photo library, against the floor of reading the first 64 KB of
# every file (`head -c 65536`) and against the peers (`exiv2 -pa`, `exiftool -r -j -fast`).
#
#   [CLI=PATH] [FILES=N] [ROUNDS=R] [SLOW_ROUNDS=S] bash bench/batch-show.sh SOURCE [TREE]
#
# TREE (default: a temporary folder) is filled with N files (default 10,350) as hard links to the
# files of SOURCE, taken in turn, 100 to a folder, so the tree is as large as a library and costs
# no space; a TREE that holds files already is taken as it is. Each tool runs R times (default 3)
# with a warm cache, in turns (exiftool, which takes minutes, only S times, default 1); the best
# wall time of each counts. The CLI defaults to
# build/release, else build/dev.
set -euo pipefail
cd "$(dirname "$0")/.."
(( $# >= 1 )) || { echo "usage: bash bench/batch-show.sh SOURCE [TREE]" >&2; exit 2; }
source=$1
files=${FILES:-10350}
rounds=${ROUNDS:-3}
slow_rounds=${SLOW_ROUNDS:-1}
cli=${CLI:-}
for candidate in build/release build/dev; do
    [[ -z $cli && -x $candidate/tools/exifant-cli/exifant-cli ]] && cli=$PWD/$candidate/tools/exifant-cli/exifant-cli
done
[[ -x $cli ]] || { echo "build exifant-cli first (or name it with CLI=)" >&2; exit 1; }

if (( $# >= 2 )); then
    tree=$2
    mkdir -p "$tree"
else
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
fi
if [[ -z $(find "$tree" -type f -print -quit) ]]; then
    mapfile -t sources < <(find "$source" -type f ! -name '*.md' | sort)
    (( ${#sources[@]} > 0 )) || { echo "no files in $source" >&2; exit 1; }
    for (( i = 0; i < files; i++ )); do
        s=${sources[i % ${#sources[@]}]}
        dir=$tree/$(printf 'd%03d' $(( i / 100 )))
        (( i % 100 == 0 )) && mkdir -p "$dir"
        name=$(basename "$s")
        ln "$s" "$dir/$(printf '%05d' "$i")_$name" 2>/dev/null || cp "$s" "$dir/$(printf '%05d' "$i")_$name"
    done
fi
count=$(find "$tree" -type f | wc -l)
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
echo "tree: $tree, $count files, $(( bytes / 1048576 )) MB; $(nproc) cores; cli: $cli"

declare -A best
run() {
    local name=$1; shift
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z ${best[$name]:-} ]] || awk -v t="$t" -v b="${best[$name]}" 'BEGIN { exit !(t < b) }'; then best[$name]=$t; fi
}
floor() { find "$tree" -type f -print0 | xargs -0 head -q -c 65536 >/dev/null; }
ours() { "$cli" show -r -q "$tree"; }
ours1() { "$cli" show -r -q -j1 "$tree"; }
exiv2_pa() { find "$tree" -type f -print0 | xargs -0 exiv2 -q -pa; }
exiftool_fast() { exiftool -q -q -r -j -fast "$tree"; }

tools=(floor ours ours1)
command -v exiv2 >/dev/null && tools+=(exiv2_pa)
command -v exiftool >/dev/null && tools+=(exiftool_fast)
floor  # the warm cache
for (( r = 0; r < rounds; r++ )); do
    for tool in "${tools[@]}"; do
        [[ $tool == exiftool_fast ]] && (( r >= slow_rounds )) && continue
        run "$tool" "$tool"
    done
done
printf '%-16s %8s %8s %10s\n' tool seconds "x floor" files/s
for tool in "${tools[@]}"; do
    [[ -n ${best[$tool]:-} ]] || continue
    awk -v n="$tool" -v t="${best[$tool]}" -v f="${best[floor]}" -v c="$count" \
        'BEGIN { printf "%-16s %8.2f %8.2f %10.0f\n", n, t, t / f, c / t }'
done
