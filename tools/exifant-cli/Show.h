// `exifant-cli show FILE...`: the typed metadata values of each file, one JSON object per line.
#pragma once

#include <string>
#include <string_view>

#include "Command.h"
#include "Tessel.Exif.h"

namespace ExifantCli {

// What show reads from one file; members that need more than the EXIF data load it here.
struct TShowFile {
    const std::string& FileName;
    rtl::TStream& Stream;
    Tessel::Exif::TExifData& Exif;
};

// A member of a file's object ("exif", ...): its name and the writer of its value.
struct TShowMember {
    std::string_view Name;
    void (*Write)(TShowFile& File, TJsonWriter& Writer);
};

// The members after "file"; raises when the file cannot be read or is no JPEG, PSD or TIFF.
void ShowFile(const std::string& FileName, TJsonWriter& Writer);
// The members for Exif, loaded from Stream (which holds the file FileName names).
void WriteShowMembers(const std::string& FileName, rtl::TStream& Stream, Tessel::Exif::TExifData& Exif,
                      TJsonWriter& Writer);

TCommand ShowCommand();

}  // namespace ExifantCli
