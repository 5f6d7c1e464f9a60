// Any bytes as a WebP, JPEG XL or Fujifilm raw file: the header tests, the reader, and for the
// writable formats the writer with new EXIF and XMP blocks and with both removed. What a writer
// writes reads back with the blocks it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Tessel.Exif.Formats.JXL.h"
#include "Tessel.Exif.Formats.RAF.h"
#include "Tessel.Exif.Formats.WebP.h"

using namespace Tessel::Exif;
using TesselFuzz::Check;
using TesselFuzz::Survives;

namespace {

const TBytes NewExif = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::string NewXMP = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";

void ReadAndWrite(IGraphicFormat& Format, TStream& In)
{
    In.SetPosition(0);
    Survives([&] { Format.Read(In); });
    if (!Format.CanWrite()) return;
    TMetadataChanges Added, Removed;
    Added.Exif = TBlockChange<TBytes>::Replaced(NewExif);
    Added.XMP = TBlockChange<std::string>::Replaced(NewXMP);
    Removed.Exif = TBlockChange<TBytes>::Removed();
    Removed.XMP = TBlockChange<std::string>::Removed();
    for (const TMetadataChanges* Changes : {&Added, &Removed}) {
        rtl::TMemoryStream Out;
        In.SetPosition(0);
        if (!Survives([&] { Format.Write(In, Out, *Changes); })) continue;
        Out.SetPosition(0);
        const TMetadataBlocks Back = Format.Read(Out);
        Check(Back.Exif == (Changes == &Added ? std::optional(NewExif) : std::nullopt), "the written EXIF reads back");
        Check(Back.XMP == (Changes == &Added ? std::optional(NewXMP) : std::nullopt), "the written XMP reads back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    rtl::TUserMemoryStream In(Data, static_cast<int64_t>(Size));
    using THeaderTest = bool (*)(TStream&);
    using TFactory = std::unique_ptr<IGraphicFormat> (*)();
    const std::pair<THeaderTest, TFactory> Formats[] = {
        {HasWebPHeader, NewWebPFormat}, {HasJXLHeader, NewJXLFormat}, {HasRAFHeader, NewRAFFormat}};
    for (const auto& [HasHeader, New] : Formats) {
        In.SetPosition(0);
        if (!HasHeader(In)) continue;
        Check(In.Position() == 0, "the header test leaves the position");
        ReadAndWrite(*New(), In);
    }
    return 0;
}
