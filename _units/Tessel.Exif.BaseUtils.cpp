/*
 * Implements the exception constructors, the JPEG identifier constants, the guarded data stream of
 * metadata blocks and the content checks of those blocks, plus string parsing for tag values and
 * two text helpers. The EXIF, XMP and IPTC checks share one pattern. They may first require the
 * block's ID through the virtual Has*BlockID hooks, which are false in TMetadataBlock itself. They
 * then skip a JPEG identifier when the data opens with it and inspect only the opening bytes. IPTC
 * detection relies on TryReadIPTCHeader, which also decodes extended data-set sizes.
 */
#include "Tessel.Exif.BaseUtils.h"

#include <algorithm>
#include <cstring>

#include "Tessel.Exif.Consts.h"

namespace Tessel::Exif {

EUnsupportedGraphicFormat::EUnsupportedGraphicFormat() : ETesselExifException(std::string(SUnsupportedGraphicFormat)) {}
EInvalidJPEGHeader::EInvalidJPEGHeader() : ETesselExifException(std::string(SInvalidJPEGHeader)) {}
EInvalidPSDHeader::EInvalidPSDHeader() : ETesselExifException(std::string(SInvalidPSDHeader)) {}
EInvalidTiffData::EInvalidTiffData() : ETesselExifException(std::string(SInvalidTiffData)) {}
ETagAlreadyExists::ETagAlreadyExists(int TagID) : EInvalidTiffData(Format(STagAlreadyExists, TagID)) {}

const std::array<uint8_t, 6> TJPEGSegment::ExifHeader = {'E', 'x', 'i', 'f', 0, 0};
const std::array<uint8_t, 29> TJPEGSegment::XMPHeader = {
    'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
    '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', 0};
const std::array<uint8_t, 35> TJPEGSegment::XMPExtensionHeader = {
    'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o',
    'm', '/', 'x', 'm', 'p', '/', 'e', 'x', 't', 'e', 'n', 's', 'i', 'o', 'n', '/', 0};

// ---------------------------------------------------------------------------------------------
// TMetadataBlock

TMetadataBlock::TDataStream::~TDataStream() { FDisableChanges = false; }

int64_t TMetadataBlock::TDataStream::Write(const void* Buffer, int64_t Count)
{
    // RaiseStreamReadOnly refuses the write while changes are disabled.
    if (FDisableChanges) RaiseStreamReadOnly();
    return TMemoryStream::Write(Buffer, Count);
}

void TMetadataBlock::TDataStream::SetSize(int64_t NewSize)
{
    if (FDisableChanges) RaiseStreamReadOnly();
    TMemoryStream::SetSize(NewSize);
}

void TMetadataBlock::TDataStream::Realloc(int64_t NewCapacity)
{
    // Capacity growth is guarded as well, so no path through TMemoryStream can resize the buffer
    // while changes are disabled.
    if (FDisableChanges) RaiseStreamReadOnly();
    TMemoryStream::Realloc(NewCapacity);
}

TMetadataBlock::TMetadataBlock(IStreamPersist* DataSource)
{
    // Without a source the block starts empty.
    if (DataSource) DataSource->SaveToStream(FData);
}

TMetadataBlock::TMetadataBlock(TStream& DataSource, int32_t BytesToRead)
{
    // A zero or negative count reads nothing and leaves the source position where it was.
    if (BytesToRead <= 0) return;
    // The count comes from a file: never allocate more than the source really has.
    if (DataSource.Size() - DataSource.Position() < BytesToRead) throw EReadError();
    // Sizing first lets ReadBuffer fill Memory() directly.
    FData.SetSize(BytesToRead);
    DataSource.ReadBuffer(FData.Memory(), BytesToRead);
}

namespace {

bool StartsWith(TCustomMemoryStream& Data, const uint8_t* Bytes, size_t Count)
{
    // A stream shorter than Count never matches, so memcmp never reads past the data.
    return static_cast<uint64_t>(Data.GetSize()) >= Count && std::memcmp(Data.Memory(), Bytes, Count) == 0;
}

}  // namespace

bool TMetadataBlock::IsExifBlock(bool CheckID)
{
    if (CheckID && !HasExifBlockID()) return false;
    if (FData.Size() < 8) return false;
    int64_t Start = 0;
    // The "Exif" identifier is optional, so a block may start with it or directly with the TIFF
    // header.
    if (StartsWith(FData, TJPEGSegment::ExifHeader.data(), TJPEGSegment::ExifHeader.size()))
        Start = static_cast<int64_t>(TJPEGSegment::ExifHeader.size());
    // After a 6-byte identifier, a 9-byte block has only 3 bytes left, too few for order mark and
    // magic, so the check returns false.
    if (FData.Size() - Start < 4) return false;
    const uint8_t* P = FData.Memory() + Start;
    const bool OrderMark = (P[0] == 'I' && P[1] == 'I') || (P[0] == 'M' && P[1] == 'M');
    // The magic is read small-endian whatever the order mark says: "II" data 2A 00 gives 0x002A,
    // and "MM" data 00 2A gives 0x2A00.
    const uint16_t Magic = GetWord(P + 2, SmallEndian);
    return OrderMark && (Magic == 0x002A || Magic == 0x2A00);
}

namespace {

// Whether Text (UTF-8) opens an XMP packet: after white space and an XML declaration, the packet
// wrapper or the start tag of x:xmpmeta (x:xapmeta of old writers) or rdf:RDF, whatever their
// prefixes. Writers leave the wrapper out (it is optional); what opens the text that way is XMP.
bool OpensXMPPacket(std::string_view Text)
{
    // Narrows Text in place, so later checks see the text after the skipped characters.
    const auto SkipSpace = [&Text] {
        while (!Text.empty() && (Text[0] == ' ' || Text[0] == '\t' || Text[0] == '\r' || Text[0] == '\n')) Text.remove_prefix(1);
    };
    SkipSpace();
    if (Text.starts_with("<?xpacket ")) return true;
    if (Text.starts_with("<?xml")) {
        // A declaration not closed within the examined text means the block is not XMP.
        const size_t End = Text.find("?>");
        if (End == std::string_view::npos) return false;
        Text.remove_prefix(End + 2);
        SkipSpace();
        if (Text.starts_with("<?xpacket ")) return true;
    }
    if (!Text.starts_with('<')) return false;
    // The name runs from after '<' to the first space, '/' or '>'; with none, npos - 1 makes
    // substr take the rest. For example, "<x:xmpmeta xmlns..." gives "x:xmpmeta".
    const std::string_view Name = Text.substr(1, Text.find_first_of(" \t\r\n/>") - 1);
    // Without a colon, npos + 1 wraps to 0 and the whole name is kept. For example, "rdf:RDF"
    // gives "RDF" and "RDF" stays "RDF".
    const std::string_view LocalName = Name.substr(Name.find(':') + 1);
    return LocalName == "xmpmeta" || LocalName == "xapmeta" || LocalName == "RDF";
}

}  // namespace

bool TMetadataBlock::IsXMPBlock(bool CheckID)
{
    if (CheckID && !HasXMPBlockID()) return false;
    if (FData.Size() < 20) return false;
    int64_t Start = 0;
    if (StartsWith(FData, TJPEGSegment::XMPHeader.data(), TJPEGSegment::XMPHeader.size()))
        Start = static_cast<int64_t>(TJPEGSegment::XMPHeader.size());
    // The opening is all that is looked at, in whichever Unicode form the packet is written.
    constexpr int64_t OpeningSize = 512;
    const std::string_view Opening(reinterpret_cast<const char*>(FData.Memory()) + Start,
                                   static_cast<size_t>(std::min(FData.Size() - Start, OpeningSize)));
    size_t BOMSize;
    // The byte order mark is cut before conversion, so SkipSpace starts at the first character.
    const TUnicodeForm Form = DetectUnicodeForm(Opening, BOMSize);
    return OpensXMPPacket(UnicodeToUTF8(Opening.substr(BOMSize), Form));
}

bool IsXMPExtensionSegment(IJPEGSegment& Segment)
{
    TCustomMemoryStream& Data = Segment.GetData();
    // At least 75 bytes (35 identifier + 32 GUID + 8 for length and offset) must be present;
    // memcmp compares only the 35 identifier bytes, including the zero.
    return Segment.GetMarkerNum() == jmApp1 && Data.Size() >= XMPExtensionDataOffset &&
           std::memcmp(Data.Memory(), TJPEGSegment::XMPExtensionHeader.data(), TJPEGSegment::XMPExtensionHeader.size()) == 0;
}

bool TMetadataBlock::IsIPTCBlock(bool CheckID)
{
    // TryReadIPTCHeader reads from the current position, so the block is checked from its start;
    // AlwaysResetStreamPos returns the stream to 0 afterwards.
    FData.SetPosition(0);
    TIPTCTagInfo Info;
    return (!CheckID || HasIPTCBlockID()) && TAdobeResBlock::TryReadIPTCHeader(FData, Info, true);
}

// ---------------------------------------------------------------------------------------------
// IPTC data-set headers

bool TAdobeResBlock::TryReadIPTCHeader(TStream& Stream, TIPTCTagInfo& TagInfo, bool AlwaysResetStreamPos)
{
    const int64_t StartPos = Stream.Position();
    uint8_t Header[5];
    if (!TryReadBuffer(Stream, Header, 5)) return false;

    // Besides the marker, the record number must be 1..9.
    bool Result = Header[0] == NewIPTCTagMarker && Header[1] >= 1 && Header[1] <= 9;
    int64_t Size = 0;
    if (Result) {
        const uint16_t SizeField = GetWord(Header + 3, BigEndian);
        // Bytes of big-endian length that follow the header; 0 when the field is the size.
        int ExtendedBytes = 0;
        // Below 0x8000 the field is the size itself. For example, 00 40 gives 64.
        if (SizeField < 0x8000)
            Size = SizeField;
        else if (SizeField == 0xFFFC)
            ExtendedBytes = 4;
        else if (SizeField == 0xFFFE)
            ExtendedBytes = 2;
        else if (SizeField == 0xFFFF)
            ExtendedBytes = 1;
        else if (SizeField >= 0x8001 && SizeField <= 0x8004)
            ExtendedBytes = SizeField - 0x8000;
        else
            Result = false;
        if (Result && ExtendedBytes > 0) {
            uint8_t Ext[4];
            Result = TryReadBuffer(Stream, Ext, ExtendedBytes);
            // The extended bytes are read big-endian. For example, FF FE 01 00 gives 256, and 80
            // 03 01 02 03 gives 66051.
            for (int I = 0; Result && I < ExtendedBytes; ++I) Size = Size << 8 | Ext[I];
            // A four-byte size is signed: a negative one is no size at all.
            Result = Result && Size <= INT32_MAX;
        }
    }
    if (Result) {
        TagInfo.SectionID = Header[1];
        TagInfo.TagID = Header[2];
        TagInfo.DataSize = static_cast<int32_t>(Size);
    }
    // On success without a reset, the stream stays after the header and any extended size bytes,
    // ready for the data.
    if (AlwaysResetStreamPos || !Result) Stream.SetPosition(StartPos);
    return Result;
}

// ---------------------------------------------------------------------------------------------
// Tag-value records

TDateTimeTagValue TDateTimeTagValue::CreateFromString(std::string_view AString)
{
    TDateTime Value;
    // Unparsable text gives a missing value rather than an exception.
    if (TryStrToDateTime(AString, Value)) return TDateTimeTagValue(Value);
    return CreateMissingOrInvalid();
}

TLongIntTagValue TLongIntTagValue::CreateFromString(std::string_view AString)
{
    int32_t Value;
    if (TryStrToInt(AString, Value)) return TLongIntTagValue(Value);
    return CreateMissingOrInvalid();
}

TLongWordTagValue TLongWordTagValue::CreateFromString(std::string_view AString)
{
    int64_t Value;
    // Parsing as 64-bit accepts values up to UINT32_MAX and rejects negatives. For example,
    // "4294967295" passes and "-1" becomes missing.
    if (TryStrToInt64(AString, Value) && Value >= 0 && Value <= UINT32_MAX)
        return TLongWordTagValue(static_cast<uint32_t>(Value));
    return CreateMissingOrInvalid();
}

TWordTagValue TWordTagValue::CreateFromString(std::string_view AString)
{
    int32_t Value;
    // The range check makes "65536" or "-1" missing instead of letting the cast wrap them.
    if (TryStrToInt(AString, Value) && Value >= 0 && Value <= UINT16_MAX)
        return TWordTagValue(static_cast<uint16_t>(Value));
    return CreateMissingOrInvalid();
}

// ---------------------------------------------------------------------------------------------

std::string UTF8ToString(const void* UTF8Buffer, int64_t ByteLen)
{
    if (ByteLen <= 0) return {};
    const std::string_view Bytes(static_cast<const char*>(UTF8Buffer), static_cast<size_t>(ByteLen));
    // Conversion runs only for text that is not valid UTF-8.
    if (IsValidUTF8(Bytes)) return std::string(Bytes);
    return UTF16ToUTF8(UTF8ToUTF16(Bytes));
}

std::string BinToHexStr(const void* Data, int64_t Size)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Result;
    // A non-positive size returns an empty string without reading Data.
    if (Size <= 0) return Result;
    Result.reserve(static_cast<size_t>(Size) * 2);
    const auto* P = static_cast<const uint8_t*>(Data);
    for (int64_t I = 0; I < Size; ++I) {
        // The high nibble comes first, so byte 0x3C gives "3C".
        Result += Digits[P[I] >> 4];
        Result += Digits[P[I] & 15];
    }
    return Result;
}

}  // namespace Tessel::Exif
