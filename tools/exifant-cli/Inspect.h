// `exifant-cli inspect FILE...`: one JSON object per file, one per line.
#pragma once

#include <string>

#include "Command.h"

namespace ExifantCli {

// The members of one file's object after "file"; raises when the file cannot be read, after
// writing what was read up to there.
void InspectFile(const std::string& FileName, TJsonWriter& Writer);

TCommand InspectCommand();

}  // namespace ExifantCli
