// `exifant-cli rename [--pattern P] [--dry-run] FILE...`: each file named after its capture time.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand RenameCommand();

}  // namespace ExifantCli
