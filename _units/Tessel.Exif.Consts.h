// Message texts of the EXIF model's exceptions; the user may see them in an error box.
#pragma once

#include <string_view>

namespace Tessel::Exif {

inline constexpr std::string_view STagAlreadyExists = "Tag with ID of \"%d\" already exists in section";
inline constexpr std::string_view SNotOnlyASCII = "Tag may contain only ASCII string data";
inline constexpr std::string_view SIllegalEditOfExifData =
    "Illegal attempt to edit the Exif data in such a way that it would change the file structure";

}  // namespace Tessel::Exif
