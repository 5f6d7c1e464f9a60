// Any bytes as a JPEG, Photoshop or TIFF file: every typed EXIF property (what `show` prints, with
// the composite values and the GPS IFD), the maker note, every tag of every section as text, the
// IPTC data with its typed properties, and the XMP packet with its model. Loading may refuse the
// bytes; reading what was loaded never raises.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "IPTCProperties.h"
#include "Show.h"
#include "Tessel.Exif.h"
#include "XMPJson.h"

using namespace Tessel::Exif;
using ExifantCli::TJsonWriter;
using TesselFuzz::Survives;

namespace {

void ReadIPTC(TIPTCData& Data)
{
    TJsonWriter Writer;
    ExifantCli::WriteIPTCProperties(Writer, Data);
    for (TIPTCSection* Section : Data.GetEnumerator())
        for (const auto& Tag : *Section) {
            Tag->ReadString();
            FindProperDataType(*Tag);
        }
}

void ReadMakerNote(TExifData& Exif)
{
    TExifMakerNote& Note = Exif.MakerNote();
    Note.GetTagAsString(1);
    if (auto* JVC = dynamic_cast<TJVCTextMakerNote*>(&Note)) JVC->Field("QTY");
    auto* Nikon = dynamic_cast<TNikonType3MakerNote*>(&Note);
    if (!Nikon) return;
    Nikon->ColorMode();
    Nikon->MiscRatio();
    Nikon->SerialNumber();
    Nikon->DigitalZoom();
    Nikon->CaptureVersion();
}

void ReadExif(TStream& Stream)
{
    Stream.SetPosition(0);
    TExifData Exif;
    // A cut-off EXIF block raises, keeping what was read until then: that is read below too.
    Survives([&] { Exif.LoadFromGraphic(Stream); });
    TJsonWriter Writer;
    Writer.BeginObject();
    // Its IPTC member loads the IPTC data itself.
    Survives([&] { ExifantCli::WriteShowMembers("", Stream, Exif, Writer); });
    ReadMakerNote(Exif);
    for (TExifSection& Section : Exif)
        for (TExifTag& Tag : Section) {
            Tag.GetAsString();
            for (int I = 0; I < std::min(Tag.ElementCount(), 4); ++I) Tag.GetElementAsString(I);
        }
    TStrings Keywords;
    Exif.GetKeywords(Keywords);
    Exif.ShutterSpeedInMSecs();
    if (Exif.HasThumbnail()) Exif.Thumbnail().Width();
    ReadIPTC(Exif.EmbeddedIPTC());
}

void ReadIPTC(TStream& Stream)
{
    Stream.SetPosition(0);
    TIPTCData Data;
    Survives([&] { Data.LoadFromGraphic(Stream); });
    ReadIPTC(Data);
}

void ReadXMP(TStream& Stream)
{
    Stream.SetPosition(0);
    TXMPPacket Packet;
    Survives([&] { Packet.LoadFromGraphic(Stream); });
    // A packet that does not parse is reported in the text, not raised.
    TJsonWriter Writer;
    ExifantCli::WriteXMPPacket(Writer, Packet);
    Packet.GetRawXML();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TUserMemoryStream Stream(Data, static_cast<int64_t>(Size));
    ReadExif(Stream);
    ReadIPTC(Stream);
    ReadXMP(Stream);
    return 0;
}
