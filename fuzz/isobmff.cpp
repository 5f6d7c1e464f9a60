// Any bytes as a HEIF or CR3 file: the metadata blocks and the items are read; a HEIF file is then
// written with its Exif block replaced by a larger one and its XMP packet removed, and with the
// blocks put back as they were read. Reading never raises; a write may refuse the file, and what
// it does write reads back without a new warning, with the blocks it was given and the data of
// every other item as it was.
#include <cstddef>
#include <cstdint>
#include <map>

#include "FuzzSupport.h"
#include "Tessel.Exif.Formats.CR3.h"
#include "Tessel.Exif.Formats.HEIF.h"

using namespace Tessel::Exif;
using TesselFuzz::Check;
using TesselFuzz::Survives;

namespace {

using TItemData = std::map<uint32_t, std::optional<TBytes>>;

// The data of the items that are no metadata: the pictures and what belongs to them.
TItemData OtherItems(TStream& Stream)
{
    TItemData Items;
    for (const THEIFItem& I : ReadHEIFItems(Stream))
        if (I.Type != "Exif" && I.ContentType != "application/rdf+xml") Items[I.ID] = I.Data;
    return Items;
}

void WriteAndReadBack(TStream& Stream, const TMetadataChanges& Changes, const std::optional<TBytes>& Exif,
                      const std::optional<std::string>& XMP, bool ReadCleanly)
{
    const auto Format = NewHEIFFormat();
    TMemoryStream Out;
    if (!Survives([&] { Format->Write(Stream, Out, Changes); })) return;
    TItemData Before;
    if (Survives([&] { Before = OtherItems(Stream); })) Check(OtherItems(Out) == Before, "the other items keep their data");
    const TMetadataBlocks After = Format->Read(Out);
    Check(!ReadCleanly || After.Warnings.empty(), "a written file reads back without a warning");
    Check(After.Exif == Exif, "the Exif block reads back as written");
    Check(After.XMP == XMP, "the XMP packet reads back as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TUserMemoryStream Stream(Data, static_cast<int64_t>(Size));
    if (HasCR3Header(Stream)) NewCR3Format()->Read(Stream);
    if (!HasHEIFHeader(Stream)) return 0;
    const TMetadataBlocks Blocks = NewHEIFFormat()->Read(Stream);
    Survives([&] { ReadHEIFItems(Stream); });

    const TBytes Larger = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TMetadataChanges Grow;
    Grow.Exif = TBlockChange<TBytes>::Replaced(Larger);
    Grow.XMP = TBlockChange<std::string>::Removed();
    WriteAndReadBack(Stream, Grow, Larger, std::nullopt, Blocks.Warnings.empty());

    TMetadataChanges Same;
    if (Blocks.Exif) Same.Exif = TBlockChange<TBytes>::Replaced(*Blocks.Exif);
    if (Blocks.XMP) Same.XMP = TBlockChange<std::string>::Replaced(*Blocks.XMP);
    WriteAndReadBack(Stream, Same, Blocks.Exif, Blocks.XMP, Blocks.Warnings.empty());
    return 0;
}
