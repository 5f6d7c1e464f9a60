// `exifant-cli set [OPTION]... FILE...`: edits typed metadata values and saves each file in place.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand SetCommand();

}  // namespace ExifantCli
