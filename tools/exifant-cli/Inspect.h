// `exifant-cli inspect FILE...`: one JSON object per file, one per line.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "JsonWriter.h"

namespace ExifantCli {

// Writes the object of one file; false when reading the file raised (the object then ends with
// "error" after what was read up to there).
bool InspectFile(const std::string& FileName, TJsonWriter& Writer);

// The exit status: 1 when any file raised, else 0.
int RunInspect(std::span<char* const> FileNames, std::FILE* Out);

}  // namespace ExifantCli
