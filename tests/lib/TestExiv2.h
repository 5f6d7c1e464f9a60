// exiv2 as an oracle: the EXIF tags that `exiv2 -pv` lists, in the form our inspect output is
// compared in.
#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "lib/TestCli.h"

namespace TestExiv2 {

using TTagRow = std::tuple<std::string, int, std::string, int64_t>;  // group, id, type, count

// exiv2's name of a TIFF type code; "?" for a code that is no TIFF type.
inline std::string TypeName(int64_t Type)
{
    static const char* const Names[] = {"?", "Byte", "Ascii", "Short", "Long", "Rational", "SByte", "Undefined",
                                        "SShort", "SLong", "SRational", "Float", "Double", "Ifd"};
    return Type >= 1 && Type <= 13 ? Names[Type] : "?";
}

// The rows of the groups asked for (Image, Photo, GPSInfo, Iop, Thumbnail...).
inline std::set<TTagRow> Exiv2Tags(const std::string& FileName, const std::set<std::string>& Groups)
{
    std::set<TTagRow> Rows;
    std::istringstream Lines(CommandOutput("exiv2 -pv " + ShellQuote(FileName) + " 2>/dev/null"));
    for (std::string Line; std::getline(Lines, Line);) {
        std::istringstream Fields(Line);
        std::string Id, Group, Name, Type;
        int64_t Count;
        if (!(Fields >> Id >> Group >> Name >> Type >> Count) || !Groups.contains(Group)) continue;
        Rows.insert({Group, static_cast<int>(std::stol(Id, nullptr, 16)), Type, Count});
    }
    return Rows;
}

}  // namespace TestExiv2
