#!/usr/bin/env bash
# exifant-cli against the peers, on the same files, in alternating runs (each round runs every
# tool once, in a rotating order, so that a change in the machine's load touches all of them):
#
#  - reading: CPU time (user + system) of `exifant-cli show` against `exiv2 -pa` and
#    `exiftool -fast -j`, each one process over every JPEG, TIFF and Photoshop file of FOLDER;
#  - writing: wall time of setting one field (the image description) in 100 fresh copies of a
#    camera JPEG of FOLDER, one process each: `exifant-cli set` against `exiv2 -M` and
#    `exiftool -overwrite_original`.
#
#   [CAMERA=FILE] bash bench/compare.sh FOLDER [SHOW_ROUNDS] [SET_ROUNDS]
#
# Rounds default to 10 and 5; the CLI is taken from build/release. Ratios below 1 are in our favour.
set -euo pipefail
cd "$(dirname "$0")/.."
(( $# >= 1 )) || { echo "usage: bash bench/compare.sh FOLDER [SHOW_ROUNDS] [SET_ROUNDS]" >&2; exit 2; }
folder=$1
show_rounds=${2:-10}
set_rounds=${3:-5}
copies=100
cli=$PWD/build/release/tools/exifant-cli/exifant-cli
[[ -x $cli ]] || { echo "build $cli first" >&2; exit 1; }
for peer in exiv2 exiftool; do
    command -v $peer >/dev/null || { echo "$peer is not installed" >&2; exit 1; }
done

mapfile -t files < <(find "$folder" -type f \( -iname '*.jp*g' -o -iname '*.tif*' -o -iname '*.psd' \) | sort)
(( ${#files[@]} > 0 )) || { echo "no JPEG, TIFF or Photoshop files in $folder" >&2; exit 1; }
# The camera JPEG (CAMERA in the environment, else the largest JPEG of FOLDER that names the
# camera's make, has a maker note, and is not a sample broken on purpose).
camera=${CAMERA:-$(exiftool -q -q -if '$Make and $MakerNotes and not $Warning and not $Error and $FileName !~ /invalid|corrupt|test/i' \
                   -p '$FileSize#	$Directory/$FileName' -r -ext jpg -ext jpeg "$folder" 2>/dev/null | sort -n | tail -1 | cut -f2)}
[[ -n $camera ]] || { echo "no camera JPEG (with make and maker note) in $folder" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command with its output dropped and adds its wall, user and system seconds to the
# totals of the tool named first.
declare -A wall cpu
measure() {
    local tool=$1; shift
    local t
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 ) || true
    read -r r u s <<<"$t"
    wall[$tool]=$(awk -v a="${wall[$tool]:-0}" -v b="$r" 'BEGIN { printf "%.3f", a + b }')
    cpu[$tool]=$(awk -v a="${cpu[$tool]:-0}" -v b="$u" -v c="$s" 'BEGIN { printf "%.3f", a + b + c }')
}

# The three tools of a round in a rotating order.
rotated() {
    local round=$1; shift
    local tools=("$@") n=$#
    for ((k = 0; k < n; k++)); do echo "${tools[(round + k) % n]}"; done
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# Reading.
for ((round = 0; round < show_rounds; round++)); do
    for tool in $(rotated $round show exiv2-pa exiftool-j); do
        case $tool in
        show) measure show "$cli" show "${files[@]}" ;;
        exiv2-pa) measure exiv2-pa exiv2 -pa "${files[@]}" ;;
        exiftool-j) measure exiftool-j exiftool -fast -j "${files[@]}" ;;
        esac
    done
done

# Writing: fresh copies for every tool and round, made before the clock runs.
for ((round = 0; round < set_rounds; round++)); do
    for tool in $(rotated $round set exiv2-M exiftool-w); do
        dir=$work/$tool-$round
        mkdir "$dir"
        for ((i = 0; i < copies; i++)); do cp "$camera" "$dir/$i.jpg"; done
        sync
        targets=("$dir"/*.jpg)
        text="Round $round of $tool"
        case $tool in
        set) measure set "$cli" set --description "$text" "${targets[@]}" ;;
        exiv2-M) measure exiv2-M exiv2 -M "set Exif.Image.ImageDescription $text" "${targets[@]}" ;;
        exiftool-w) measure exiftool-w exiftool -q -overwrite_original "-ImageDescription=$text" "${targets[@]}" ;;
        esac
        # Every copy has the value: a tool that wrote nothing would look fast.
        written=$(exiftool -q -q -if "\$ImageDescription eq '$text'" -p '$FileName' "$dir" | wc -l)
        (( written == copies )) || echo "warning: $tool wrote $written of $copies copies" >&2
        rm -rf "$dir"
    done
done

echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
echo
echo "show: ${#files[@]} files of $folder, $show_rounds rounds, CPU seconds (user + system)"
printf '  %-32s %8s s\n' "exifant-cli show" "${cpu[show]}"
printf '  %-32s %8s s   ratio %s\n' "exiv2 -pa" "${cpu[exiv2-pa]}" "$(ratio "${cpu[show]}" "${cpu[exiv2-pa]}")"
printf '  %-32s %8s s   ratio %s\n' "exiftool -fast -j" "${cpu[exiftool-j]}" "$(ratio "${cpu[show]}" "${cpu[exiftool-j]}")"
echo "set: one field in $copies copies of $(basename "$camera") ($(stat -c %s "$camera") bytes), $set_rounds rounds, wall seconds"
printf '  %-32s %8s s\n' "exifant-cli set" "${wall[set]}"
printf '  %-32s %8s s   ratio %s\n' "exiv2 -M" "${wall[exiv2-M]}" "$(ratio "${wall[set]}" "${wall[exiv2-M]}")"
printf '  %-32s %8s s   ratio %s\n' "exiftool -overwrite_original" "${wall[exiftool-w]}" "$(ratio "${wall[set]}" "${wall[exiftool-w]}")"
echo "(ratio: exifant-cli's time divided by the peer's)"
