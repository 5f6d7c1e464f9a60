// `exifant-cli rewrite FILE --to OUT`: FILE passed through the lossless rewriter unchanged in
// content and written to OUT.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand RewriteCommand();

}  // namespace ExifantCli
