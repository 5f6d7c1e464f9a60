// `exifant-cli rewrite FILE --to OUT`: FILE passed through the lossless rewriter unchanged in
// content and written to OUT.
#pragma once

#include <string>

namespace ExifantCli {

// JPEG files keep their segments (EXIF and XMP moved up behind APP0), TIFF files get their
// directory structure written anew. OUT is created or replaced atomically; FILE is only read.
// The exit status: 0 done, 1 when FILE could not be rewritten (the reason goes to stderr).
int RunRewrite(const std::string& FileName, const std::string& OutFileName);

}  // namespace ExifantCli
