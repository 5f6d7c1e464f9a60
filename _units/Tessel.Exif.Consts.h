// Message texts of the library's exceptions; the user may see them in an error box.
#pragma once

#include <string_view>

namespace Tessel::Exif {

// Texts with no placeholder can be shown as they stand.
inline constexpr std::string_view SUnsupportedGraphicFormat = "Unsupported graphic format";
inline constexpr std::string_view SInvalidJPEGHeader = "JPEG header is not valid";
inline constexpr std::string_view SInvalidPSDHeader = "Photoshop (PSD) file header is not valid";
inline constexpr std::string_view SInvalidTiffData = "Invalid TIFF data";
// The %d is a printf-style placeholder for the tag's ID, so this text has to be formatted before
// it is shown.
inline constexpr std::string_view STagAlreadyExists = "Tag with ID of \"%d\" already exists in section";
inline constexpr std::string_view SNotOnlyASCII = "Tag may contain only ASCII string data";
inline constexpr std::string_view SIllegalEditOfExifData =
    "Illegal attempt to edit the Exif data in such a way that it would change the file structure";
inline constexpr std::string_view SInvalidMakerNoteFormat = "Invalid MakerNote format";
// The %s takes the text that could not be stored, and the quotes around it show where that text
// starts and ends.
inline constexpr std::string_view SIPTCTextNotInCodePage = "IPTC text cannot be stored in Windows-1252: \"%s\"";

}  // namespace Tessel::Exif
