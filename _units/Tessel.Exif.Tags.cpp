// EXIF tags: data and type changes, text forms, entry writing, and the date and ASCII helpers.
#include "Tessel.Exif.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tessel::Exif {

namespace {

// This is the unit name passed to every RTL_ASSERT in this file.
constexpr char UnitName[] = "Tessel.Exif";

// Data beyond 31 bits cannot be described by a TIFF entry of this library.
int32_t CheckedDataSize(TTiffDataType DataType, int32_t ElementCount)
{
    // The multiplication is done in 64 bits so an overflow is caught instead of wrapping. For
    // example, 300,000,000 doubles need 2,400,000,000 bytes, which is above INT32_MAX, so
    // ERangeError is raised.
    const int64_t Size = int64_t{TiffElementSize(DataType)} * ElementCount;
    if (Size > INT32_MAX) throw ERangeError();
    return static_cast<int32_t>(Size);
}

int32_t ElementCountOf(size_t Count)
{
    // Turns container sizes (size_t) into element counts. This raises ERangeError rather than
    // truncating.
    if (Count > static_cast<size_t>(INT32_MAX)) throw ERangeError();
    return static_cast<int32_t>(Count);
}

// Only these six types are converted value by value when the width changes. Fractions, floats,
// sub-directory offsets and undefined data are not.
bool IsIntegerType(TTiffDataType DataType)
{
    switch (DataType) {
    case tdByte: case tdWord: case tdLongWord: case tdShortInt: case tdSmallInt: case tdLongInt:
        return true;
    default:
        return false;
    }
}

template <typename T>
T ElementAt(const uint8_t* Data, int Index)
{
    // memcpy reads the element in the machine's own representation, at any alignment of the byte
    // buffer.
    T Value;
    std::memcpy(&Value, Data + static_cast<size_t>(Index) * sizeof(T), sizeof(T));
    return Value;
}

template <typename T>
void PutElement(uint8_t* Data, int Index, T Value)
{
    std::memcpy(Data + static_cast<size_t>(Index) * sizeof(T), &Value, sizeof(T));
}

// An integer value cut to the width of DataType.
void PutInteger(uint8_t* Data, TTiffDataType DataType, int Index, uint32_t Value)
{
    // The value is truncated to the low bytes. For example, 300 stored as tdByte becomes 44, and
    // 0xFFFFFFFF (-1) stored as tdSmallInt becomes 0xFFFF, which is still -1.
    switch (TiffElementSize(DataType)) {
    case 1: PutElement(Data, Index, static_cast<uint8_t>(Value)); break;
    case 2: PutElement(Data, Index, static_cast<uint16_t>(Value)); break;
    default: PutElement(Data, Index, Value); break;
    }
}

// The shortest text that reads back as the same value, with "." whatever the locale.
template <typename T>
std::string FloatText(T Value)
{
    char Buffer[64];
    // A 64-byte buffer is far longer than any shortest round-trip text of a float or double, so
    // to_chars cannot fail here.
    const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    return std::string(Buffer, Result.ptr);
}

template <typename T>
T ParseFloat(std::string_view S)
{
    T Value;
    const auto Result = std::from_chars(S.data(), S.data() + S.size(), Value);
    // from_chars must consume the whole item; trailing characters send it down the slower path.
    if (Result.ec == std::errc() && Result.ptr == S.data() + S.size()) return Value;
    // Other decimal forms ("+1.5"), or the platform's conversion error.
    static const TFormatSettings DotSettings;
    const double D = StrToFloat(S, DotSettings);
    // StrToFloat parses into a double, so the range of float is checked here. For example, "1e39"
    // parsed as tdSingle is above FLT_MAX and raises ERangeError.
    if (std::fabs(D) > std::numeric_limits<T>::max()) throw ERangeError();
    return static_cast<T>(D);
}

// One element of the comma text; EConvertError or ERangeError for an unfit item.
void PutElementText(uint8_t* Data, TTiffDataType DataType, int Index, std::string_view Item)
{
    // Fraction and floating types are parsed in their own way; every other type falls through to
    // the integer path below.
    switch (DataType) {
    case tdLongWordFraction:
        PutElement(Data, Index, TTiffLongWordFraction::CreateFromString(Item));
        return;
    case tdLongIntFraction:
        PutElement(Data, Index, TTiffLongIntFraction::CreateFromString(Item));
        return;
    case tdSingle:
        PutElement(Data, Index, ParseFloat<float>(Item));
        return;
    case tdDouble:
        PutElement(Data, Index, ParseFloat<double>(Item));
        return;
    default:
        break;
    }
    // Each integer item is parsed to 64 bits first, so values outside the range of the type are
    // rejected instead of wrapping.
    const int64_t Value = StrToInt64(Item);
    // Types not named in the switch, such as tdLongInt and tdSubDirectory, keep the signed 32-bit
    // range.
    int64_t Min = INT32_MIN, Max = INT32_MAX;
    switch (DataType) {
    case tdByte: Min = 0; Max = UINT8_MAX; break;
    case tdWord: Min = 0; Max = UINT16_MAX; break;
    case tdLongWord: Min = 0; Max = UINT32_MAX; break;
    case tdShortInt: Min = INT8_MIN; Max = INT8_MAX; break;
    case tdSmallInt: Min = INT16_MIN; Max = INT16_MAX; break;
    default: break;
    }
    // For example, "256" as tdByte or "-1" as tdWord raises ERangeError, and the tag stays
    // untouched because the caller fills a separate buffer.
    if (Value < Min || Value > Max) throw ERangeError();
    // A negative value becomes its two's complement in 32 bits and is then cut to width. For
    // example, -2 as tdSmallInt is stored as 0xFFFE.
    PutInteger(Data, DataType, Index, static_cast<uint32_t>(Value));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TExifTag::TExifTag(TExifSection* ASection, TTiffTagID AID, TTiffDataType ADataType, int32_t AElementCount)
    : FDataType(ADataType), FElementCount(std::max(AElementCount, 0)), FID(AID), FSection(ASection)
{
    // The data is zero-filled. A negative count has already been clamped to 0 in the initializer
    // list.
    SetData(std::vector<uint8_t>(static_cast<size_t>(CheckedDataSize(FDataType, FElementCount))));
    FOriginalDataSize = DataSize();
}

TExifTag::TExifTag(TExifSection* ASection, IFoundTiffDirectory& Directory, int Index) : FSection(ASection)
{
    const auto& Infos = Directory.GetTagInfo();
    // The index must lie inside the directory's tag list.
    RTL_ASSERT(Index >= 0 && static_cast<size_t>(Index) < Infos.size(), UnitName);
    const TTiffTagInfo& Info = Infos[static_cast<size_t>(Index)];
    FID = Info.ID;
    FWellFormed = Info.IsWellFormed();
    // Type and count are taken only from a well-formed entry; otherwise these members keep their
    // initial values.
    if (FWellFormed) {
        FDataType = Info.DataType;
        FElementCount = Info.ElementCount;
    }
    FOriginalDataOffset = Info.DataOffset;
    // The parser has checked the size of a well-formed entry against the stream.
    std::vector<uint8_t> Data(static_cast<size_t>(Info.DataSize()));
    // The parser is asked for data only when the count is positive; otherwise the buffer stays
    // zero-filled.
    if (FElementCount > 0) Directory.GetParser()->LoadTagData(Info, Data.data());
    SetData(std::move(Data));
    // The original size is read after SetData, so it matches the buffer just installed.
    FOriginalDataSize = DataSize();
}

void TExifTag::SetData(std::vector<uint8_t> NewData)
{
    FData = std::move(NewData);
    // FDataStream reads FData's storage directly. Every replacement of FData must come through
    // here, or the stream would point at memory that has been freed.
    FDataStream.ChangeMemory(FData.data(), static_cast<int64_t>(FData.size()));
}

void TExifTag::Delete()
{
    RTL_ASSERT(FSection, UnitName);
    // The tag must belong to its section. The section then deletes it by position.
    const int Index = FSection->IndexOf(*this);
    RTL_ASSERT(Index >= 0, UnitName);
    FSection->DoDelete(Index);
}

void TExifTag::Assign(const TExifTag* Source)
{
    // A null source empties the tag but keeps its ID and type.
    if (!Source) {
        SetElementCount(0);
        return;
    }
    if (Source == this) return;
    // The ID is copied only across sections or when this tag has no section. Within one section,
    // the tag keeps its own ID.
    if (Source->FSection != FSection || !FSection) SetID(Source->FID);
    UpdateData(Source->FDataType, Source->FElementCount, Source->Data());
}

// ---------------------------------------------------------------------------------------------
// Changes

void TExifTag::Changing(TTiffTagID NewID, TTiffDataType NewDataType, int32_t NewElementCount)
{
    // The section is told before any member changes, and it is given the proposed ID, type and
    // count.
    if (FSection) FSection->TagChanging(*this, NewID, NewDataType, NewElementCount);
}

void TExifTag::Changed(TExifTagChangeType ChangeType)
{
    // Also for an ID change: whether the data is Windows text depends on the ID.
    FAsStringCache.reset();
    // A tag without a section only resets its cache.
    if (FSection) FSection->TagChanged(*this, ChangeType);
}

// This overload keeps the type and count. NewData must hold at least FData.size() bytes.
void TExifTag::UpdateData(const void* NewData)
{
    Changing(FID, FDataType, FElementCount);
    // memmove is used because NewData may lie inside FData itself.
    if (!FData.empty()) std::memmove(FData.data(), NewData, FData.size());
    Changed(tcData);
}

void TExifTag::UpdateData(TTiffDataType NewDataType, int32_t NewElementCount, const void* NewData)
{
    NewElementCount = std::max(NewElementCount, 0);
    // With no new data and no change of type or count there is nothing to do. Passing data always
    // rewrites the buffer.
    if (!NewData && NewDataType == FDataType && NewElementCount == FElementCount) return;
    const int32_t OldSize = DataSize();
    const int32_t NewSize = CheckedDataSize(NewDataType, NewElementCount);
    Changing(FID, NewDataType, NewElementCount);

    // A fresh buffer: NewData may point into the old one.
    std::vector<uint8_t> Buffer(static_cast<size_t>(NewSize));
    if (NewData) {
        // NewData must hold NewSize bytes.
        std::copy_n(static_cast<const uint8_t*>(NewData), NewSize, Buffer.begin());
    } else if (TiffElementSize(NewDataType) == TiffElementSize(FDataType)) {
        // With the same element size the raw bytes are kept. For example, a tdWord of 0xFFFF read
        // as tdSmallInt gives -1. A larger count leaves the extra tail zeroed.
        std::copy_n(FData.begin(), std::min(OldSize, NewSize), Buffer.begin());
    } else if (IsIntegerType(FDataType) && IsIntegerType(NewDataType)) {
        const int32_t Kept = std::min(FElementCount, NewElementCount);
        // ReadLongWord still sees the old FDataType here, which is why the members are updated
        // only after this loop. For example, a tdWord of 300 changed to tdByte is stored as 44.
        // Any other type change leaves the buffer zeroed.
        for (int32_t I = 0; I < Kept; ++I) PutInteger(Buffer.data(), NewDataType, I, ReadLongWord(I, 0));
    }
    FDataType = NewDataType;
    FElementCount = NewElementCount;
    SetData(std::move(Buffer));
    // A tag that could not be read is one like any other once it has a type and data: it is saved.
    FWellFormed = true;
    // tcDataSize is reported only when the byte size changes. For example, tdWord×2 changed to
    // tdLongWord×1 is 4 bytes both times, so only tcData is reported.
    Changed(NewSize == OldSize ? tcData : tcDataSize);
}

void TExifTag::SetID(TTiffTagID Value)
{
    // Setting the same ID sends no notifications.
    if (Value == FID) return;
    Changing(Value, FDataType, FElementCount);
    FID = Value;
    Changed(tcID);
}

void TExifTag::SetDataType(TTiffDataType Value)
{
    if (Value != FDataType) UpdateData(Value, FElementCount, nullptr);
}

void TExifTag::SetElementCount(int32_t Value)
{
    if (Value != FElementCount) UpdateData(FDataType, Value, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Text forms

std::string TExifTag::GetElementText(int Index) const
{
    // There is no bounds check here; GetElementAsString checks the index before calling this.
    const uint8_t* P = FData.data();
    switch (FDataType) {
    case tdByte: return UIntToStr(P[Index]);
    case tdShortInt: return IntToStr(static_cast<int8_t>(P[Index]));
    case tdWord: return UIntToStr(ElementAt<uint16_t>(P, Index));
    case tdSmallInt: return IntToStr(ElementAt<int16_t>(P, Index));
    case tdLongWord: return UIntToStr(ElementAt<uint32_t>(P, Index));
    case tdLongInt:
    // A sub-directory offset is printed as a signed 32-bit number.
    case tdSubDirectory: return IntToStr(ElementAt<int32_t>(P, Index));
    case tdAscii: return UTF8OrWin1252ToUTF8(std::string_view(reinterpret_cast<const char*>(P) + Index, 1));
    case tdLongWordFraction: return ElementAt<TTiffLongWordFraction>(P, Index).AsString();
    case tdLongIntFraction: return ElementAt<TTiffLongIntFraction>(P, Index).AsString();
    case tdSingle: return FloatText(ElementAt<float>(P, Index));
    case tdDouble: return FloatText(ElementAt<double>(P, Index));
    default: return {};
    }
}

std::string TExifTag::GetAsString()
{
    // The text is built once and kept until Changed resets it.
    if (!FAsStringCache) FAsStringCache = [this]() -> std::string {
        // A zero count yields an empty string whatever the type.
        if (FElementCount == 0) return {};
        if (FDataType == tdAscii) {
            // Only a NUL is a terminator: data written without one keeps its last letter.
            std::string_view Bytes(reinterpret_cast<const char*>(FData.data()), FData.size());
            if (Bytes.back() == '\0') Bytes.remove_suffix(1);
            return UTF8OrWin1252ToUTF8(Bytes);
        }
        // Undefined data is shown as hex over all DataSize() bytes. SetAsString reads that form
        // back in pairs of digits.
        if (FDataType == tdUndefined) return BinToHexStr(FData.data(), DataSize());
        // Windows text is recognized only for tdByte in the general section, so it cannot conflict
        // with the two branches above.
        if (HasWindowsStringData()) return GetWindowsText();
        if (FElementCount == 1) return GetElementText(0);
        TStrings Items;
        Items.reserve(static_cast<size_t>(FElementCount));
        for (int32_t I = 0; I < FElementCount; ++I) Items.push_back(GetElementText(I));
        // Several elements are joined as comma text, and SetAsString splits that same form.
        return GetCommaText(Items);
    }();
    return *FAsStringCache;
}

void TExifTag::SetAsString(std::string_view Value)
{
    // An empty value clears the data but keeps the type.
    if (Value.empty()) {
        SetElementCount(0);
        return;
    }
    if (FDataType == tdAscii) {
        SetAsciiText(Value);
    } else if (FDataType == tdUndefined) {
        // Each byte comes from two hex digits. An odd trailing character is dropped, so "ABC"
        // gives the single byte 0xAB.
        std::vector<uint8_t> Bytes(Value.size() / 2);
        for (size_t I = 0; I < Bytes.size(); ++I)
            Bytes[I] = static_cast<uint8_t>(StrToInt("$" + std::string(Value.substr(2 * I, 2))));
        UpdateData(tdUndefined, ElementCountOf(Bytes.size()), Bytes.data());
    } else if (HasWindowsStringData()) {
        SetWindowsText(Value);
    } else {
        // All items are parsed into a separate buffer first, so one bad item leaves the tag
        // unchanged.
        const TStrings Items = SetCommaText(Value);
        const int32_t Count = ElementCountOf(Items.size());
        std::vector<uint8_t> Buffer(static_cast<size_t>(CheckedDataSize(FDataType, Count)));
        for (int32_t I = 0; I < Count; ++I) PutElementText(Buffer.data(), FDataType, I, Items[static_cast<size_t>(I)]);
        UpdateData(FDataType, Count, Buffer.data());
    }
}

std::string TExifTag::GetElementAsString(int Index)
{
    // The index is checked against the element count before any bytes are read.
    if (Index < 0 || Index >= FElementCount) ListIndexError(Index);
    return GetElementText(Index);
}

void TExifTag::SetAsciiText(std::string_view Value)
{
    // ASCII is enforced only when the tag belongs to a section that asks for it.
    if (FSection && FSection->EnforceASCII() && !ContainsOnlyASCII(Value)) throw ENotOnlyASCIIError();
    const std::string Text(Value);  // c_str() adds the terminator
    // The count includes the terminator, so "abc" is stored as 4 elements.
    UpdateData(tdAscii, ElementCountOf(Text.size() + 1), Text.c_str());
}

void TExifTag::SetWindowsText(std::string_view Value)
{
    // The text is stored as UTF-16 little-endian with a NUL unit added. For example, "Hi" becomes
    // 6 bytes, stored as tdByte with a count of 6.
    std::u16string Units = UTF8ToUTF16(Value);
    Units.push_back(0);
    std::vector<uint8_t> Bytes(Units.size() * 2);
    for (size_t I = 0; I < Units.size(); ++I) PutWord(&Bytes[2 * I], Units[I], SmallEndian);
    UpdateData(tdByte, ElementCountOf(Bytes.size()), Bytes.data());
}

std::string TExifTag::GetWindowsText() const
{
    std::u16string Units;
    Units.reserve(FData.size() / 2);
    // An odd trailing byte is ignored. Only one trailing NUL unit is removed below.
    for (size_t I = 0; I + 1 < FData.size(); I += 2) Units.push_back(GetWord(&FData[I], SmallEndian));
    if (!Units.empty() && Units.back() == 0) Units.pop_back();
    return UTF16ToUTF8(Units);
}

// ---------------------------------------------------------------------------------------------
// Kinds of data

bool TExifTag::HasWindowsStringData() const
{
    // Five conditions must hold: byte type, the general section, and an ID inside the consecutive
    // Windows range.
    return FDataType == tdByte && FSection && FSection->Kind() == esGeneral && FID >= ttWindowsTitle &&
           FID <= ttWindowsSubject;
}

bool TExifTag::IsPadding() const
{
    // A count above 1 guarantees the two marker bytes exist before GetWord reads them. The marker
    // is the tag number itself, stored little-endian.
    return FID == ttPadding && FDataType == tdUndefined && FElementCount > 1 && GetWord(FData.data(), SmallEndian) == ttPadding;
}

void TExifTag::SetAsPadding(int32_t Size)
{
    // The marker alone takes two bytes.
    RTL_ASSERT(Size >= 2, UnitName);
    // The ID is set before the data, so the section sees two separate changes.
    SetID(ttPadding);
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    PutWord(Bytes.data(), ttPadding, SmallEndian);
    UpdateData(tdUndefined, Size, Bytes.data());
}

// ---------------------------------------------------------------------------------------------
// Element reads

TTiffLongWordFraction TExifTag::ReadFraction(int Index, TTiffLongWordFraction Default) const
{
    // Both fraction types are accepted, and the element is read with the unsigned fraction's
    // layout.
    if ((FDataType != tdLongWordFraction && FDataType != tdLongIntFraction) || Index < 0 || Index >= FElementCount)
        return Default;
    return ElementAt<TTiffLongWordFraction>(FData.data(), Index);
}

bool TExifTag::TryReadWord(int Index, uint16_t& Value) const
{
    if (Index < 0 || Index >= FElementCount) return false;
    switch (FDataType) {
    case tdByte:
    // A byte is widened without its sign, so a tdShortInt of -1 reads as 255. Likewise a
    // tdSmallInt of -1 reads as 65535.
    case tdShortInt: Value = FData[static_cast<size_t>(Index)]; return true;
    case tdWord:
    case tdSmallInt: Value = ElementAt<uint16_t>(FData.data(), Index); return true;
    // Some writers store small numbers such as the orientation as longs.
    case tdLongWord:
    case tdLongInt: {
        const auto Long = ElementAt<uint32_t>(FData.data(), Index);
        // A long above 65535 fails here. For example, 70000 gives false, and TryReadLongWord then
        // reads it in full.
        if (Long > UINT16_MAX) return false;
        Value = static_cast<uint16_t>(Long);
        return true;
    }
    default: return false;
    }
}

bool TExifTag::TryReadLongWord(int Index, uint32_t& Value) const
{
    if (Index < 0 || Index >= FElementCount) return false;
    uint16_t Word;
    // Byte and word types pass through TryReadWord; only long types that do not fit in 16 bits
    // reach the full read below.
    if (TryReadWord(Index, Word)) {
        Value = Word;
        return true;
    }
    if (FDataType != tdLongWord && FDataType != tdLongInt) return false;
    Value = ElementAt<uint32_t>(FData.data(), Index);
    return true;
}

uint32_t TExifTag::ReadLongWord(int Index, uint32_t Default) const
{
    uint32_t Value;
    return TryReadLongWord(Index, Value) ? Value : Default;
}

uint16_t TExifTag::ReadWord(int Index, uint16_t Default) const
{
    uint16_t Value;
    return TryReadWord(Index, Value) ? Value : Default;
}

// ---------------------------------------------------------------------------------------------
// Writing

void TExifTag::WriteHeader(TStream& Stream, TEndianness Endianness, uint32_t DataOffset) const
{
    // The entry is 2 bytes of ID, 2 of type, 4 of count and then a 4-byte field. Data of up to 4
    // bytes goes in that field itself.
    WriteWord(Stream, FID, Endianness);
    WriteWord(Stream, static_cast<uint16_t>(FDataType), Endianness);
    WriteLongWord(Stream, static_cast<uint32_t>(FElementCount), Endianness);
    // The same test over 4 bytes appears in WriteOffsettedData, so the data is written exactly
    // once: either here or at DataOffset.
    if (DataSize() > 4)
        WriteLongWord(Stream, DataOffset, Endianness);
    else
        WriteTiffTagData(FDataType, FElementCount, FData.data(), Stream, Endianness);
}

void TExifTag::WriteOffsettedData(TStream& Stream, TEndianness Endianness) const
{
    if (DataSize() > 4) WriteTiffTagData(FDataType, FElementCount, FData.data(), Stream, Endianness);
}

// ---------------------------------------------------------------------------------------------
// Interfaces

ITiffDirectoryPtr TExifTag::GetParent()
{
    return FSection ? FSection->InterfaceRef<ITiffDirectory>() : nullptr;
}

bool TExifTag::IsIPTCBlock(bool CheckID)
{
    // The data stream keeps its position between calls, so it is rewound before every header
    // check.
    FDataStream.SetPosition(0);
    TIPTCTagInfo Info;
    return (!CheckID || FID == ttIPTC) && TAdobeResBlock::TryReadIPTCHeader(FDataStream, Info, true);
}

// ---------------------------------------------------------------------------------------------
// Exceptions

ENotOnlyASCIIError::ENotOnlyASCIIError() : EInvalidTiffData(std::string(SNotOnlyASCII)) {}
EIllegalEditOfExifData::EIllegalEditOfExifData() : EExifDataPatcherError(std::string(SIllegalEditOfExifData)) {}

// ---------------------------------------------------------------------------------------------
// Unit functions

bool ContainsOnlyASCII(std::string_view S)
{
    // Every byte of the text must be below 0x80; the empty string passes.
    return std::all_of(S.begin(), S.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

std::string DateTimeToExifString(TDateTime DateTime)
{
    // A zero date becomes 19 spaces, the same length as the formatted "YYYY:MM:DD HH:MM:SS" form.
    // Milliseconds are dropped.
    if (DateTime == 0) return std::string(19, ' ');
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDateTime(DateTime, Year, Month, Day, Hour, Min, Sec, MSec);
    return Format("%.4d:%.2d:%.2d %.2d:%.2d:%.2d", Year, Month, Day, Hour, Min, Sec);
}

bool TryExifStringToDateTime(std::string_view S, TDateTime& DateTime)
{
    // Only the length and the two date colons are checked up front; each number field must still
    // parse. The 19-space form from DateTimeToExifString fails here and gives false.
    if (S.size() != 19 || S[4] != ':' || S[7] != ':') return false;
    int32_t Year, Month, Day, Hour, Min, Sec;
    return TryStrToInt(S.substr(0, 4), Year) && TryStrToInt(S.substr(5, 2), Month) &&
           TryStrToInt(S.substr(8, 2), Day) && TryStrToInt(S.substr(11, 2), Hour) &&
           TryStrToInt(S.substr(14, 2), Min) && TryStrToInt(S.substr(17, 2), Sec) &&
           TryEncodeDateTime(Year, Month, Day, Hour, Min, Sec, 0, DateTime);
}

// The %.3d precision pads to three digits, so 7 gives "007".
std::string GetExifSubSecsString(int MSecs) { return Format("%.3d", MSecs); }

std::string GetExifSubSecsString(TDateTime DateTime) { return GetExifSubSecsString(MilliSecondOf(DateTime)); }

bool IsKnownExifTagInMainIFD(TTiffTagID ID, TTiffDataType DataType)
{
    switch (ID) {
    case ttImageDescription: case ttMake: case ttModel: case ttOrientation: case ttXResolution:
    case ttYResolution: case ttResolutionUnit: case ttSoftware: case ttDateTime: case ttArtist:
    case ttWhitePoint: case ttPrimaryChromaticities: case ttYCbCrCoefficients: case ttYCbCrPositioning:
    case ttReferenceBlackWhite: case ttCopyright: case ttIPTC: case ttExifOffset: case ttGPSOffset:
    case ttPrintMatching:
        return true;
    // These IDs count as known only with tdByte data; the ones above count with any type.
    case ttRating: case ttWindowsTitle: case ttWindowsComments: case ttWindowsAuthor: case ttWindowsKeywords:
    case ttWindowsSubject: case ttPadding:
        return DataType == tdByte;
    default:
        return false;
    }
}

}  // namespace Tessel::Exif
