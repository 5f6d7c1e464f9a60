// `exifant-cli shift [OPTION]... ±[D ]HH:MM:SS FILE...`: moves the date-times of each file by the
// same amount, the fix for a camera whose clock was wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Command.h"

namespace ExifantCli {

// "+1:00:00", "-0:30:00", "2 03:00:00" as seconds; none for anything else.
std::optional<int64_t> ParseTimeShift(std::string_view Text);

// An XMP date ("2008-05-04T16:47:24.68+09:00" and its shorter forms, or the EXIF form some writers
// put there) moved by Seconds, in the form it had: its fraction of a second and its zone stay as
// they are; a date without a time moves by the whole days of the shift. None for a text that is no such date or a result
// outside the years 1 to 9999.
std::optional<std::string> ShiftXMPDate(std::string_view Text, int64_t Seconds);

TCommand ShiftCommand();

}  // namespace ExifantCli
