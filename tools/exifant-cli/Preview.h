// `exifant-cli preview [--list] FILE [OUT]`: the largest JPEG a raw file embeds for viewers.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand PreviewCommand();

}  // namespace ExifantCli
