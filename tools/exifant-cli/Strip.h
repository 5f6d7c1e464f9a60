// `exifant-cli strip [--exif] [--xmp] [--iptc] FILE...`: removes metadata from JPEG files in place.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand StripCommand();

}  // namespace ExifantCli
