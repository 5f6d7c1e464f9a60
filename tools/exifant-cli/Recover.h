// `exifant-cli recover PATH...`: completes the saves that were killed while they overwrote a file
// in place, and removes what other killed saves left beside files.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand RecoverCommand();

}  // namespace ExifantCli
