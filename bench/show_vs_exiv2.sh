#!/usr/bin/env bash
# CPU time (user + system) of `exifant-cli show` against `exiv2 -pa` over the same files, each
# run as one process over all files, several rounds, side by side.
#
#   bash bench/show_vs_exiv2.sh [FOLDER] [ROUNDS]
#
# FOLDER defaults to the sample corpus, ROUNDS to 20; the CLI is taken from build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-../shared/corpus}
rounds=${2:-20}
cli=build/release/tools/exifant-cli/exifant-cli
[[ -x $cli ]] || { echo "build $cli first" >&2; exit 1; }
command -v exiv2 >/dev/null || { echo "exiv2 is not installed" >&2; exit 1; }

mapfile -t files < <(find "$folder" -type f \( -iname '*.jp*g' -o -iname '*.tif*' -o -iname '*.psd' \) | sort)
(( ${#files[@]} > 0 )) || { echo "no JPEG, TIFF or PSD files in $folder" >&2; exit 1; }

times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT

# Seconds of CPU the command used over all rounds: user and system time of the children of a
# fresh subshell, which start at zero.
cpu_seconds() (
    for ((i = 0; i < rounds; i++)); do "$@" >/dev/null 2>&1 || true; done
    # Not in a pipe: that would be another subshell, without these children.
    times >"$times_file"
    awk 'NR == 2 {
        split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2]
    }' "$times_file"
)

show=$(cpu_seconds "$cli" show "${files[@]}")
exiv2=$(cpu_seconds exiv2 -pa "${files[@]}")
echo "${#files[@]} files, $rounds rounds"
echo "exifant-cli show: ${show} s CPU"
echo "exiv2 -pa:        ${exiv2} s CPU"
awk -v a="$show" -v b="$exiv2" 'BEGIN { if (b > 0) printf "ratio:            %.2f\n", a / b }'
