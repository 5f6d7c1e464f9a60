#!/bin/bash
# Saves under concurrency and kill -9, by hand (not part of the test command; no timing asserted).
#
#   bash scripts/save-stress.sh CLI PHOTO.jpg [WORKDIR]
#
# 1. 100 runs of `set` at once on one file with a second hard link;
# 2. 20 times: `set` on 200 files, each with a second hard link, killed with SIGKILL at a random
#    moment; counted right after the kill (as another program finds the files) and again after
#    `recover` on the folder (as exifant-cli finds them: any open of a file does the same);
# 3. two batches with different fields at once on the same 20 files.
# A file counts as corrupt when its two names differ, or when it is neither the old file nor a
# file exiftool reads without error whose picture data (the last 64 KB) is the old one. Leftovers
# are files named like a replacement (.NAME.exifant-XXXXXX). Prints the figures.
set -u
CLI=$(realpath "$1")
PHOTO=$(realpath "$2")
WORK=${3:-$(mktemp -d /tmp/save-stress.XXXXXX)}
mkdir -p "$WORK"
TAIL=$(tail -c 65536 "$PHOTO" | md5sum)

# Prints "corrupt" or "ok" for FILE with second name LINK. Verdicts are kept by content, so that
# the many files a round saves alike are read by exiftool once.
mkdir -p "$WORK/verdicts"
judge() {
    if ! cmp -s "$1" "$2"; then echo corrupt; return; fi
    if cmp -s "$1" "$PHOTO"; then echo ok; return; fi
    local sum verdict=ok
    sum=$(md5sum <"$1" | cut -d' ' -f1)
    if [ -f "$WORK/verdicts/$sum" ]; then cat "$WORK/verdicts/$sum"; return; fi
    if [ "$(tail -c 65536 "$1" | md5sum)" != "$TAIL" ]; then verdict=corrupt
    elif [ -n "$(exiftool -s3 -Error "$1" 2>/dev/null)" ]; then verdict=corrupt; fi
    echo "$verdict" | tee "$WORK/verdicts/$sum"
}

leftovers() { find "$1" -name '.*.exifant-*' | wc -l; }

echo "== 100 concurrent runs on a hard-linked file"
D="$WORK/concurrent"; rm -rf "$D"; mkdir -p "$D/a" "$D/b"
cp "$PHOTO" "$D/a/p.jpg"; ln "$D/a/p.jpg" "$D/b/p.jpg"
fails=0
for i in $(seq 1 100); do
    "$CLI" set --description "run $i" "$D/a/p.jpg" 2>>"$D/errors" &
done
for job in $(jobs -p); do wait "$job" || fails=$((fails + 1)); done
echo "exit status other than 0: $fails; $(judge "$D/a/p.jpg" "$D/b/p.jpg"); leftovers: $(leftovers "$D")"
echo "description: $(exiftool -s3 -ImageDescription "$D/a/p.jpg")"

echo "== 20 kills of a 200-file set with hard links"
corrupt=0; left=0; total=0; corrupt_after=0; left_after=0; recover_fails=0
for round in $(seq 1 20); do
    D="$WORK/kill"; rm -rf "$D"; mkdir -p "$D/a" "$D/b"
    for i in $(seq 1 200); do cp "$PHOTO" "$D/a/p$i.jpg"; ln "$D/a/p$i.jpg" "$D/b/p$i.jpg"; done
    "$CLI" set --description "round $round" "$D"/a/*.jpg 2>/dev/null &
    pid=$!
    sleep "0.$((RANDOM % 900 + 50))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    for i in $(seq 1 200); do
        total=$((total + 1))
        [ "$(judge "$D/a/p$i.jpg" "$D/b/p$i.jpg")" = ok ] || corrupt=$((corrupt + 1))
    done
    left=$((left + $(leftovers "$D")))
    "$CLI" recover "$D/a" >/dev/null 2>>"$WORK/recover-errors" || recover_fails=$((recover_fails + 1))
    for i in $(seq 1 200); do
        [ "$(judge "$D/a/p$i.jpg" "$D/b/p$i.jpg")" = ok ] || corrupt_after=$((corrupt_after + 1))
    done
    left_after=$((left_after + $(leftovers "$D")))
done
echo "files checked: $total; right after the kills: corrupt: $corrupt; leftovers: $left"
echo "after recover: corrupt: $corrupt_after; leftovers: $left_after; recover runs failed: $recover_fails"

echo "== two concurrent batches on the same 20 files"
D="$WORK/batches"; rm -rf "$D"; mkdir -p "$D"
for i in $(seq 1 20); do cp "$PHOTO" "$D/p$i.jpg"; done
"$CLI" set --description "batch A" "$D"/*.jpg & a=$!
"$CLI" set --comment "batch B" "$D"/*.jpg & b=$!
wait $a; ea=$?; wait $b; eb=$?
both=0
for f in "$D"/*.jpg; do
    [ "$(exiftool -s3 -ImageDescription "$f")" = "batch A" ] && exiftool -s3 -UserComment -XPComment "$f" | grep -qx "batch B" && both=$((both + 1))
done
echo "exit status $ea and $eb; files with both edits: $both of 20; leftovers: $(leftovers "$D")"
