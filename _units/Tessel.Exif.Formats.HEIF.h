#pragma once
// HEIF, HEIC and AVIF: pictures stored as items of a `meta` box, with the Exif block and the XMP
// packet as items beside them. Also the box walk that the Canon raw reader shares.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.Formats.h"

namespace Tessel::Exif {

// A box structure that cannot be read, or a change that cannot be written without breaking the
// file; raised before anything is written.
RTL_DECLARE_EXCEPTION(EInvalidBoxData, ETesselExifException);

// Whether the stream begins with an `ftyp` box naming a HEIF brand (still image, sequence or
// AVIF). The position stays where it was.
bool HasHEIFHeader(TStream& Stream);
std::unique_ptr<IGraphicFormat> NewHEIFFormat();

// An item of a HEIF file as its `meta` box declares it, for inspection: the data is there when
// the item lies in the file or in `idat` and the item information allows reading it.
struct THEIFItem {
    uint32_t ID = 0;
    std::string Type;  // four characters, empty for entries of the oldest form (which only have a ContentType)
    std::string ContentType;
    bool Primary = false;
    std::optional<TBytes> Data;
};
// The items of the stream's `meta` box; EInvalidBoxData where there is none to be read.
std::vector<THEIFItem> ReadHEIFItems(TStream& Stream);

namespace Boxes {

constexpr uint32_t FourCC(const char (&S)[5])
{
    return uint32_t(uint8_t(S[0])) << 24 | uint32_t(uint8_t(S[1])) << 16 | uint32_t(uint8_t(S[2])) << 8 |
           uint32_t(uint8_t(S[3]));
}

using TUuid = std::array<uint8_t, 16>;

struct TBox {
    uint32_t Type = 0;
    int64_t Offset = 0;      // of the header
    int64_t HeaderSize = 0;  // with the extended type of a `uuid` box
    int64_t Size = 0;        // header included
    bool SizeToEnd = false;  // stored as 0: the box runs to the end of its parent
    TUuid Uuid{};

    int64_t DataOffset() const { return Offset + HeaderSize; }
    int64_t DataSize() const { return Size - HeaderSize; }
    int64_t End() const { return Offset + Size; }
};

// The boxes lying in [Begin, End) of Stream. A header that is cut off, a size smaller than its
// header or reaching past End stops the walk with a warning; so does a walk of more than
// MaxBoxes boxes.
std::vector<TBox> ReadBoxes(TStream& Stream, int64_t Begin, int64_t End, std::vector<std::string>& Warnings);

// The first box of Type among Boxes.
const TBox* FindBox(const std::vector<TBox>& Boxes, uint32_t Type);

// The box's content, which the walk has checked to lie inside the stream.
TBytes ReadBoxData(TStream& Stream, const TBox& Box);

std::string FourCCText(uint32_t Type);

// The first Count bytes of the stream, fewer for a shorter one; the position stays where it was.
TBytes PeekStart(TStream& Stream, int64_t Count);

}  // namespace Boxes

}  // namespace Tessel::Exif
