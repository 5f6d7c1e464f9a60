#!/usr/bin/env python3
"""Edits copies of sample photos with exifant-cli and checks with exiftool that nothing else changed.

For every command (a one-field `set`, or `strip`) each photo of the given folders (JPEG, TIFF, PSD,
PNG, the raw files built on TIFF, WebP, JPEG XL, HEIF and AVIF) is copied, read by exiftool (`-a -G1
-n`, binary values as base64 so previews and thumbnails are compared byte for byte, and `-validate
-warning`), edited, and read again. A file counts as damaged when a tag that the edit may not touch
reads differently, when exiftool warns about something it did not warn about before, or when its
picture decodes to other pixels than before (ImageMagick's `compare -metric AE`, through
heif-convert or djxl where ImageMagick cannot decode the format; formats none of them decodes, raw
files among them, are compared by their tags alone). The report lists every difference; the
summary gives the shares.

    python3 scripts/lossless-check.py --cli build/release/tools/exifant-cli/exifant-cli \
        ../shared/corpus [--commands description,orientation] [--keep DIR]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXTENSIONS = {".jpg", ".jpeg", ".tif", ".tiff", ".psd", ".png", ".webp", ".jxl", ".heic", ".heif", ".avif",
              ".dng", ".nef", ".nrw", ".cr2", ".arw", ".sr2", ".pef", ".orf", ".rw2", ".srw", ".erf",
              ".3fr", ".iiq"}

STRIP_EXTENSIONS = {".jpg", ".jpeg", ".png", ".webp", ".jxl", ".heic", ".heif", ".avif"}

# Formats ImageMagick decodes itself, and the decoders to PNG for some it does not.
PIXEL_FORMATS = {".jpg", ".jpeg", ".tif", ".tiff", ".psd", ".png", ".webp"}
DECODERS = {".heic": ["heif-convert"], ".heif": ["heif-convert"], ".avif": ["heif-convert"],
            ".jxl": ["djxl"]}

# Tags any save may change: file facts, derived values, offsets of data that moved (a maker note
# put back where its own offsets point drops its OffsetSchema), the image size
# the JPEG frame gives, the toolkit that wrote the XMP, and modify dates.
ALWAYS = re.compile(
    r"^(System|File|Composite|ExifTool):|"
    r":(ExifImageWidth|ExifImageHeight|XMPToolkit|ModifyDate|MetadataDate|SubSecModifyDate|"
    r"SubSecTime|OffsetTime)$|"
    r":\w*(Offset|Offsets|Start)$|:OffsetSchema$|^QuickTime:MediaDataSize$")

# Tags the edit itself sets, with their mirrors; and the value one of them must read back as.
COMMANDS = {
    "description": (["--description", "Lossless check"],
                    r":(ImageDescription|Description|Caption-Abstract|CurrentIPTCDigest|IPTCDigest)$",
                    ("ImageDescription", "Lossless check")),
    "orientation": (["--orientation", "6"], r":Orientation$", ("Orientation", 6)),
    "comment": (["--comment", "Grüße aus Köln"], r":(UserComment|XPComment)$",
                ("UserComment|XPComment", "Grüße aus Köln")),
    "datetime": (["--datetime", "2024:05:06 07:08:09"], r":(ModifyDate|DateTime)$",
                 ("ModifyDate", "2024:05:06 07:08:09")),
    "gps": (["--gps", "48.1374,11.5755", "--gps-altitude", "519"], r"^GPS:|:GPS\w*$",
            ("GPSLatitude", 48.1374)),
    "keywords": (["--keywords", "alpha,beta"],
                 r":(Keywords|Subject|CurrentIPTCDigest|IPTCDigest|CodedCharacterSet|"
                 r"ApplicationRecordVersion)$", ("Keywords|Subject", ["alpha", "beta"])),
    "creator": (["--creator", "Jörg Müller"], r":(Artist|XPAuthor|Creator|By-line)$", ("XPAuthor|Artist", "Jörg Müller")),
    "copyright": (["--copyright", "© 2024 Jörg Müller"], r":(Copyright|Rights|CopyrightNotice)$",
                  ("Copyright", "© 2024 Jörg Müller")),
    "strip": (None, None, None),
}

# What exiftool counts as EXIF, XMP or IPTC (family-0 groups); none may be left after `strip`.
METADATA_GROUPS = {"EXIF", "XMP", "IPTC", "MakerNotes"}


def exiftool_json(files, *options):
    out = subprocess.run(["exiftool", "-j", "-q", "-q", *options, *files], capture_output=True,
                         text=True, errors="replace", check=False).stdout
    return {os.path.basename(d["SourceFile"]): d for d in json.loads(out or "[]")}


def read_tags(files):
    return exiftool_json(files, "-a", "-G1:4", "-n", "-b")


def read_warnings(files):
    warnings = {os.path.basename(f): set() for f in files}
    out = subprocess.run(["exiftool", "-validate", "-warning", "-a", "-s", *files],
                         capture_output=True, text=True, errors="replace", check=False).stdout
    current = os.path.basename(files[0]) if len(files) == 1 else None
    for line in out.splitlines():
        if line.startswith("======== "):
            current = os.path.basename(line[9:])
        elif line.startswith("Warning") and current:
            warnings[current].add(line.split(":", 1)[1].strip())
    return warnings


def decodable(path, workdir):
    """A file ImageMagick can read for the picture of path; None where none can be had."""
    ext = os.path.splitext(path)[1].lower()
    if ext in PIXEL_FORMATS:
        return path
    if ext not in DECODERS or shutil.which(DECODERS[ext][0]) is None:
        return None
    out = os.path.join(workdir, os.path.basename(path) + ".decoded.png")
    done = subprocess.run([*DECODERS[ext], path, out], capture_output=True, check=False)
    return out if done.returncode == 0 and os.path.exists(out) else None


def pixels_differ(original, copy, workdir):
    """The number of differing pixels as compare counts them; None where it cannot tell."""
    if shutil.which("compare") is None:
        return None
    a, b = decodable(original, workdir), decodable(copy, workdir)
    if a is None or b is None:
        return None
    # compare prints the count on stderr and exits 1 when they differ, 2 on an error.
    def run(x, y):
        return subprocess.run(["compare", "-metric", "AE", x + "[0]", y + "[0]", "null:"],
                              capture_output=True, text=True, errors="replace", check=False)
    done = run(a, b)
    if done.returncode == 2:
        # A picture it cannot read before the edit tells nothing about the edit.
        if run(a, a).returncode == 2:
            return None
        return f"compare failed: {done.stderr.strip()[:100]}"
    try:
        return int(float(done.stderr.split()[0]))
    except (ValueError, IndexError):
        return None


def strip_copy(key):
    # Duplicate tags are numbered by their order; the order may change when blocks move.
    return re.sub(r":Copy\d+:", ":", key)


def normalise(tags):
    result = {}
    for key, value in tags.items():
        if key == "SourceFile":
            continue
        result.setdefault(strip_copy(key), []).append(json.dumps(value, sort_keys=True))
    return {k: sorted(v) for k, v in result.items()}


def webp_header_change(key, old, new):
    """A WebP file that gets metadata gets the extended header: its flags say whether EXIF and
    XMP are there (and, in a new header, what the bitstream holds), and exiftool reads the canvas
    size from it besides the bitstream's."""
    if key == "RIFF:WebP_Flags" and not old:
        return True
    if key == "RIFF:WebP_Flags":
        flags = [int(json.loads(v[0])) if v else 0 for v in (old, new)]
        return (flags[0] ^ flags[1]) & ~0x0C == 0
    if key in ("RIFF:ImageWidth", "RIFF:ImageHeight") and old and new:
        return set(new) == set(old)
    return False


def differences(before, after, allowed):
    a, b = normalise(before), normalise(after)
    had_exif = any(k.startswith("IFD0:") for k in a)
    found = []
    for key in sorted(set(a) | set(b)):
        if a.get(key) == b.get(key) or ALWAYS.search(key) or (allowed and re.search(allowed, key)):
            continue
        # A file without EXIF gets the IFD0 and Exif tags that every EXIF block carries.
        if not had_exif and key not in a and key.split(":")[0] in ("IFD0", "ExifIFD"):
            continue
        if webp_header_change(key, a.get(key), b.get(key)):
            continue
        found.append(f"{key}: {short(a.get(key))} -> {short(b.get(key))}")
    return found


def short(values):
    if values is None:
        return "(absent)"
    text = ", ".join(values)
    return text if len(text) <= 80 else f"{text[:60]}... ({len(text)} chars)"


def expected_value_found(after, expect):
    name, value = expect
    return any(re.fullmatch(name, strip_copy(k).split(":")[-1]) and v == value
               for k, v in after.items())


def run_command(cli, name, originals, workdir, report):
    args, allowed, expect = COMMANDS[name]
    folder = os.path.join(workdir, name)
    os.makedirs(folder, exist_ok=True)
    copies = []
    # strip takes JPEG files and the formats that keep metadata in blocks of their own: in a TIFF
    # (a raw file too) the first directory is the picture itself.
    if args is None:
        originals = [p for p in originals if os.path.splitext(p)[1].lower() in STRIP_EXTENSIONS]
    if not originals:
        return 0, 0, [], [], {}, []
    for path in originals:
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copyfile(path, copy)
        copies.append(copy)
    before, warned_before = read_tags(copies), read_warnings(copies)
    stamps = {c: open(c, "rb").read() for c in copies}
    failed = {}
    for copy in copies:
        cmd = [cli, "strip", copy] if args is None else [cli, "set", *args, copy]
        done = subprocess.run(cmd, capture_output=True, text=True, errors="replace", check=False)
        if done.returncode != 0:
            failed[os.path.basename(copy)] = done.stderr.strip().replace("\n", " ")[:200]
    after, warned_after = read_tags(copies), read_warnings(copies)
    left = exiftool_json(copies, "-a", "-G0") if args is None else {}

    damaged, new_warnings, written, not_applied = [], [], 0, []
    for copy in copies:
        base = os.path.basename(copy)
        changed = open(copy, "rb").read() != stamps[copy]
        written += changed
        lines = []
        if base in failed:
            lines.append(f"exit status not 0: {failed[base]}")
        if args is None:
            kept = sorted({k.split(":")[0] for k in left.get(base, {}) if ":" in k} & METADATA_GROUPS)
            lines += [f"left after strip: {g}" for g in kept]
        else:
            lines += differences(before.get(base, {}), after.get(base, {}), allowed)
            if base not in failed and base in after and not expected_value_found(after[base], expect):
                not_applied.append(base)
        fresh = sorted(warned_after[base] - warned_before[base])
        lines += [f"new warning: {w}" for w in fresh]
        if changed:
            original = next(p for p in originals if os.path.basename(p) == base)
            pixels = pixels_differ(original, copy, folder)
            if pixels:
                lines.append(f"picture differs: {pixels} pixels")
        if lines:
            report.write(f"--- {name} {base}\n" + "".join(f"    {l}\n" for l in lines))
        if any(not l.startswith("new warning") for l in lines):
            damaged.append(base)
        if fresh:
            new_warnings.append(base)
    report.write(f"--- {name}: edit not read back by exiftool in {len(not_applied)} files: "
                 f"{' '.join(not_applied)}\n")
    return len(copies), written, damaged, new_warnings, failed, not_applied


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--commands", default=",".join(COMMANDS))
    parser.add_argument("--keep", help="folder for the edited copies and the report")
    parser.add_argument("folders", nargs="+")
    opts = parser.parse_args()

    originals = sorted(os.path.join(root, f) for folder in opts.folders
                       for root, _, files in os.walk(folder) for f in files
                       if os.path.splitext(f)[1].lower() in EXTENSIONS)
    workdir = opts.keep or tempfile.mkdtemp(prefix="lossless-")
    os.makedirs(workdir, exist_ok=True)
    report_path = os.path.join(workdir, "report.txt")
    total_damaged = 0
    with open(report_path, "w") as report:
        print(f"{'command':<12} {'files':>5} {'written':>7} {'failed':>6} {'damaged':>7} "
              f"{'new warnings':>12} {'not applied':>11}")
        for name in opts.commands.split(","):
            files, written, damaged, warned, failed, not_applied = run_command(
                os.path.abspath(opts.cli), name, originals, workdir, report)
            total_damaged += len(damaged) + len(warned)
            print(f"{name:<12} {files:>5} {written:>7} {len(failed):>6} {len(damaged):>7} "
                  f"{len(warned):>12} {len(not_applied):>11}")
    print(f"report: {report_path}")
    if not opts.keep:
        for name in opts.commands.split(","):
            shutil.rmtree(os.path.join(workdir, name), ignore_errors=True)
    return 1 if total_damaged else 0


if __name__ == "__main__":
    sys.exit(main())
