// Any bytes as an XMP packet. A packet that parses survives being written: the text kept from the
// input and the text generated anew from its model both read back to the same model, and so does
// a packet generated after updates, which then hold the values written. A packet that does not
// parse fails every read of its content and is written back exactly as it was found, also after
// the updates that mirror edits, which leave it alone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"

using namespace Tessel::Exif;
using TesselFuzz::Check;
using TesselFuzz::ModelText;

namespace {

std::string Saved(TXMPPacket& Packet)
{
    TMemoryStream Stream;
    Packet.SaveToStream(Stream);
    return TesselFuzz::BytesOf(Stream);
}

// The model of the packet that Text reads as; checks that it reads.
std::string ModelOf(const std::string& Text, const char* What)
{
    TUserMemoryStream Stream(Text.data(), static_cast<int64_t>(Text.size()));
    TXMPPacket Packet;
    Check(Packet.TryLoadFromStream(Stream), What);
    return ModelText(Packet);
}

// Values that need escaping, trimming or another code page.
void Update(TXMPPacket& Packet)
{
    Packet.UpdateProperty(xsExif, "UserComment", xpAltArray, "a <b> & \"c\" 'd'\r\n\tz  \x01");
    Packet.UpdateProperty(xsTIFF, "Make", "Caf\xE9");
    Packet.UpdateBagProperty(xsDublinCore, "subject", TStrings{"one", " two ", "th;ree"});
    Packet.UpdateSeqProperty(xsDublinCore, "creator", "x, y;z");
    Packet.UpdateProperty(xsXMPBasic, "Rating", 3);
    Packet.UpdateDateTimeProperty(xsExif, "DateTimeOriginal", TDateTimeTagValue(45000.5), false);
}

void CheckUpdated(const std::string& Text)
{
    TUserMemoryStream Stream(Text.data(), static_cast<int64_t>(Text.size()));
    TXMPPacket Packet;
    Check(Packet.TryLoadFromStream(Stream), "a packet generated after updates reads");
    TXMPProperty* Prop;
    TXMPSchema* Schema;
    Check(Packet.FindSchema(xsXMPBasic, Schema) && Schema->FindProperty("Rating", Prop) && Prop->ReadValue() == "3",
          "an updated value reads back");
    Check(Packet.FindSchema(xsTIFF, Schema) && Schema->FindProperty("Make", Prop) && Prop->ReadValue() == "Caf\xC3\xA9",
          "a Windows-1252 value reads back as UTF-8");
}

void CheckUnparsable(const uint8_t* Data, size_t Size)
{
    TUserMemoryStream Stream(Data, static_cast<int64_t>(Size));
    const auto Block = std::make_shared<TMetadataBlock>(Stream, static_cast<int32_t>(Size));
    TXMPPacket Packet;
    Packet.SetDataToLazyLoad(Block);
    const std::string AsFound = Saved(Packet);
    bool Raised = false;
    try {
        Packet.SchemaCount();
    } catch (const EInvalidXMPPacket&) {
        Raised = true;
    }
    Check(Raised, "reading a packet that does not parse raises");
    Update(Packet);
    Check(Saved(Packet) == AsFound, "updates leave a packet that does not parse alone");
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    Check(Input.ends_with(AsFound) && (AsFound.size() == Size || AsFound.size() + TJPEGSegment::XMPHeader.size() == Size),
          "a packet that does not parse is written as found, without the segment identifier");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > INT32_MAX) return 0;
    TUserMemoryStream Stream(Data, static_cast<int64_t>(Size));
    TXMPPacket Packet;
    if (!Packet.TryLoadFromStream(Stream)) {
        CheckUnparsable(Data, Size);
        return 0;
    }
    const std::string Model = ModelText(Packet);
    // The kept text is the input, or, for UTF-16 and UTF-32 without the packet wrapper, libxml2's
    // serialisation of it.
    if (const std::string Kept = Saved(Packet); !Kept.starts_with("<?xpacket "))
        Check(ModelOf(Kept, "the kept text reads") == Model, "the kept text reads as the same model");
    Packet.ResetRawXMLCache();
    Check(ModelOf(Saved(Packet), "a generated packet reads") == Model, "a generated packet reads as the same model");
    Update(Packet);
    CheckUpdated(Saved(Packet));
    return 0;
}
