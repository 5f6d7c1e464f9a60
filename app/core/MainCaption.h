// The title of the main window.
#pragma once

#include <string>

namespace Exifant::Core {

// "Exifant", padded with blanks to 150 characters, then the instruction to drop JPEG files on the
// window: the blanks push the instruction far to the right of the program name in the title bar.
std::string MainCaption();

}  // namespace Exifant::Core
