// `exifant-cli list FILE...`: the full-EXIF list of each file, as the program copies it.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand ListCommand();

}  // namespace ExifantCli
