// `exifant-cli set [OPTION]... FILE...`: edits typed metadata values and saves each file in place.
#pragma once

#include <memory>
#include <string>

#include "Command.h"

namespace ExifantCli {

TCommand SetCommand();

// The new content of FileName with the values of set's options in Args (EUsage for a bad one);
// none when the file has them already.
std::unique_ptr<Tessel::Exif::TGraphicReplacement> SetFileValues(const std::string& FileName, const TArguments& Args);

}  // namespace ExifantCli
