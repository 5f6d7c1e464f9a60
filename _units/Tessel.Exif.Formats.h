#pragma once
// The metadata blocks of the container formats that carry them beside a picture the library
// never decodes: each format has one reader that finds the blocks and one writer that puts
// changed blocks back and copies every other byte as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Classes.h"

namespace Tessel::Exif {

using rtl::TStream;

using TBytes = std::vector<uint8_t>;

// What a file carries. Exif is a TIFF structure beginning at its byte-order mark ("II*\0" or
// "MM\0*"), whatever header the format puts before it; offsets in it count from that mark, as
// in a JPEG's APP1 segment without "Exif\0\0". XMP is the packet as stored (UTF-8). Photoshop
// holds image resources ("8BIM" blocks), IPTC bare IPTC-IIM data sets.
struct TMetadataBlocks {
    std::optional<TBytes> Exif;
    std::optional<std::string> XMP;
    std::optional<TBytes> Photoshop;
    std::optional<TBytes> IPTC;
    std::optional<TBytes> ICCProfile;
    // Where the reader stopped early or skipped damage ("truncated at 1234", "bad CRC in tEXt
    // at 57"); the blocks found before stay valid.
    std::vector<std::string> Warnings;
};

// One block's fate in a write: kept as it is in the file, replaced by (or added as) new bytes,
// or removed.
template <typename T>
struct TBlockChange {
    enum TAction { Keep, Replace, Remove };
    TAction Action = Keep;
    T Value{};

    static TBlockChange Kept() { return {}; }
    static TBlockChange Replaced(T NewValue) { return {Replace, std::move(NewValue)}; }
    static TBlockChange Removed() { return {Remove, {}}; }
};

struct TMetadataChanges {
    TBlockChange<TBytes> Exif;
    TBlockChange<std::string> XMP;
    TBlockChange<TBytes> Photoshop;
    TBlockChange<TBytes> IPTC;
};

// A format's reader and writer. Read takes the stream at its start and leaves the position
// anywhere; malformed structure ends the walk with a warning, keeping what was read before, and
// only a stream that is not this format at all raises. Write copies InStream (from its start) to
// OutStream (empty) with the changes made; it refuses (raises) rather than write a file whose
// picture would differ or whose other metadata would be lost.
class IGraphicFormat {
public:
    virtual ~IGraphicFormat() = default;
    virtual const char* Name() const = 0;
    virtual TMetadataBlocks Read(TStream& Stream) = 0;
    virtual bool CanWrite() const = 0;
    virtual void Write(TStream& InStream, TStream& OutStream, const TMetadataChanges& Changes) = 0;
};

}  // namespace Tessel::Exif
