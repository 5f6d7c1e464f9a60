/*
 * Reads TIFF structures from a stream and converts TIFF fraction values to and from decimals and
 * text. Header detection fixes the byte order, and LoadTiffDirectory turns the 12-byte entries of
 * one directory into TTiffTagInfo records, marking bad entries and limiting how many it accepts.
 * TTiffParser owns the stream position and the base offset. Its enumerator walks the main chain
 * and records each directory's offset there, so that ParseSubDirectoryAt can refuse pointers that
 * lead back into the chain or around a loop. TFoundTiffDirectory keeps the entry records, and
 * TFoundTiffTag reads one entry's data into memory in the machine's byte order. Every read seeks
 * the one shared stream, so a caller that reads the stream in between must not rely on its
 * position.
 */
#include "Tessel.Exif.TiffUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace Tessel::Exif {

namespace {
// Passed to every RTL_ASSERT in this unit to identify where the assertion failed.
constexpr char UnitName[] = "Tessel.Exif.TiffUtils";
}

// ---------------------------------------------------------------------------------------------
// Fractions

TCurrency TCurrency::FromDouble(double Value)
{
    // std::nearbyint rounds in the current rounding mode, which by default sends ties to even. For
    // example, 1.23456 scales to 12345.6 and rounds to 12346.
    const double Scaled = std::nearbyint(Value * 10000.0);
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // throws, along with infinities and anything beyond the int64 range.
    if (!(std::fabs(Scaled) < 9.2e18)) throw ERangeError();
    return {static_cast<int64_t>(Scaled)};
}

// Euclid's algorithm with C++ remainders, which truncate toward zero, so the result can be
// negative. For example, GCD(-5000, 10000) goes through (10000, -5000) and (-5000, 0) and returns
// -5000.
int64_t GCD(int64_t A, int64_t B)
{
    while (B != 0) {
        // INT64_MIN % -1 is undefined in C++ but 0 in arithmetic.
        const int64_t R = B == -1 ? 0 : A % B;
        A = B;
        B = R;
    }
    return A;
}

void CurrencyToFraction(TCurrency Source, int64_t& N, int64_t& D)
{
    N = Source.Scaled;
    D = 10000;
    // For 1.5, Scaled is 15000 and the GCD is 5000, giving 3/2. For 0, GCD(0, 10000) is 10000,
    // giving 0/1. For -0.5, the GCD is -5000, giving 1/-2.
    const int64_t Factor = GCD(N, D);
    N /= Factor;
    D /= Factor;
}

bool TryStrToLongWord(std::string_view S, uint32_t& Value)
{
    int64_t V;
    // Parsing into 64 bits lets values above UINT32_MAX be detected instead of wrapping.
    if (!TryStrToInt64(S, V) || V < 0 || V > UINT32_MAX) return false;
    Value = static_cast<uint32_t>(V);
    return true;
}

TTiffLongWordFraction TTiffLongWordFraction::Create(TCurrency AQuotient)
{
    int64_t N, D;
    CurrencyToFraction(AQuotient, N, D);
    // A negative quotient reduces to a negative N or D (for -0.5 it is 1/-2), so the range check
    // rejects it.
    if (N < 0 || N > UINT32_MAX || D < 0 || D > UINT32_MAX) throw ERangeError();
    return {static_cast<uint32_t>(N), static_cast<uint32_t>(D)};
}

TTiffLongIntFraction TTiffLongIntFraction::Create(TCurrency AQuotient)
{
    int64_t N, D;
    CurrencyToFraction(AQuotient, N, D);
    // Here a sign on either part passes: -0.5 becomes 1/-2, with the minus sign on the
    // denominator.
    if (N < INT32_MIN || N > INT32_MAX || D < INT32_MIN || D > INT32_MAX) throw ERangeError();
    return {static_cast<int32_t>(N), static_cast<int32_t>(D)};
}

namespace {

// Splits "N/D" or "N"; the denominator of the plain form is "1".
template <typename T, typename Parse>
bool ParseFraction(std::string_view S, T& N, T& D, Parse ParseNumber)
{
    // Only the first slash splits the text. For "1/2/3" the denominator text is "2/3", which the
    // number check rejects.
    const auto Slash = S.find('/');
    if (Slash == std::string_view::npos) {
        D = 1;
        return ParseNumber(S, N);
    }
    return ParseNumber(S.substr(0, Slash), N) && ParseNumber(S.substr(Slash + 1), D);
}

// No blanks and no sign for the unsigned form; the signed form takes a sign.
bool IsPlainNumberText(std::string_view S, bool AllowSign)
{
    // An empty text or a lone sign is rejected. Blanks fail the digit check.
    if (S.empty()) return false;
    size_t I = 0;
    if (AllowSign && (S[0] == '-' || S[0] == '+')) I = 1;
    if (I == S.size()) return false;
    for (; I < S.size(); ++I)
        if (S[I] < '0' || S[I] > '9') return false;
    return true;
}

}  // namespace

TTiffLongWordFraction TTiffLongWordFraction::CreateFromString(std::string_view AString)
{
    uint32_t N = 0, D = 0;
    // The digit-only check runs before the parser, so the text must consist only of decimal
    // digits, whatever else TryStrToLongWord would accept.
    const bool Ok = ParseFraction(AString, N, D, [](std::string_view T, uint32_t& V) {
        return IsPlainNumberText(T, false) && TryStrToLongWord(T, V);
    });
    // Values written to N before a failed parse are thrown away. Any failure gives 0/0. "3/0"
    // parses, but its result counts as missing.
    return Ok ? TTiffLongWordFraction(N, D) : TTiffLongWordFraction();
}

TTiffLongIntFraction TTiffLongIntFraction::CreateFromString(std::string_view AString)
{
    int32_t N = 0, D = 0;
    const bool Ok = ParseFraction(AString, N, D, [](std::string_view T, int32_t& V) {
        return IsPlainNumberText(T, true) && TryStrToInt(T, V);
    });
    return Ok ? TTiffLongIntFraction(N, D) : TTiffLongIntFraction();
}

std::string TTiffLongWordFraction::AsString() const
{
    // A missing value gives an empty string, and a denominator of 1 is left out: 5/1 becomes "5".
    if (MissingOrInvalid()) return {};
    if (Denominator == 1) return UIntToStr(Numerator);
    return UIntToStr(Numerator) + "/" + UIntToStr(Denominator);
}

std::string TTiffLongIntFraction::AsString() const
{
    if (MissingOrInvalid()) return {};
    if (Denominator == 1) return IntToStr(Numerator);
    return IntToStr(Numerator) + "/" + IntToStr(Denominator);
}

void WriteTiffTagData(TTiffDataType DataType, int32_t ElementCount, const void* DataPtr, TStream& Dest,
                      TEndianness Endianness)
{
    // Elements are copied out with memcpy, so DataPtr need not be aligned for the element type.
    RTL_ASSERT(IsKnownTiffDataType(DataType) && ElementCount >= 0, UnitName);
    const int ElementSize = TiffElementSize(DataType);
    const int64_t DataSize = int64_t{ElementSize} * ElementCount;
    const auto* P = static_cast<const uint8_t*>(DataPtr);
    // Doubles are written whole. The 8-byte fractions fall through to the 4-byte branch, which
    // writes numerator and denominator as separate longs.
    if (DataType == tdDouble) {
        for (int32_t I = 0; I < ElementCount; ++I) {
            double V;
            std::memcpy(&V, P + 8 * I, 8);
            WriteDouble(Dest, V, Endianness);
        }
    } else if (ElementSize == 1) {
        Dest.WriteBuffer(P, DataSize);
    } else if (ElementSize == 2) {
        for (int32_t I = 0; I < ElementCount; ++I) {
            uint16_t V;
            std::memcpy(&V, P + 2 * I, 2);
            WriteWord(Dest, V, Endianness);
        }
    } else {
        // Uses DataSize / 4 rather than ElementCount, so that 8-byte fractions produce two longs
        // each. For example, 2 rationals are 16 bytes, which is 4 longs.
        for (int64_t I = 0; I < DataSize / 4; ++I) {
            uint32_t V;
            std::memcpy(&V, P + 4 * I, 4);
            WriteLongWord(Dest, V, Endianness);
        }
    }
    static constexpr uint8_t Zeros[4] = {};
    // For example, 3 bytes of ASCII get 1 zero byte, and an empty value gets all 4.
    if (DataSize < 4) Dest.WriteBuffer(Zeros, 4 - DataSize);
}

// ---------------------------------------------------------------------------------------------
// Unit functions

// Olympus ("IIRO", "IIRS", "MMOR") and Panasonic ("IIU\0").
static bool IsRawTiffMagic(const uint8_t* Header)
{
    // The string length is given explicitly, because one magic value contains a NUL byte.
    const std::string_view Magic(reinterpret_cast<const char*>(Header), 4);
    return Magic == "IIRO" || Magic == "IIRS" || Magic == "MMOR" || Magic == std::string_view("IIU\0", 4);
}

bool HasTiffHeader(TStream& Stream, TEndianness& Endianness, bool MoveOnSuccess)
{
    uint8_t Buffer[4];
    // Reads no further than the 4 bytes; the code rewinds by however many were actually read.
    const int64_t BytesRead = Stream.Read(Buffer, 4);
    bool Result = false;
    if (BytesRead == 4) {
        // Both words are read as little-endian. A big-endian 42 therefore reads as 0x2A00, and
        // this form of the magic, not the "II"/"MM" mark, decides the byte order.
        const uint16_t Mark = GetWord(Buffer, SmallEndian);
        const uint16_t Magic = GetWord(Buffer + 2, SmallEndian);
        if (Mark == TiffSmallEndianCode || Mark == TiffBigEndianCode) {
            if (Magic == TiffMagicNum) {
                Endianness = SmallEndian;
                Result = true;
            } else if (Magic == TiffMagicNumBigEndian) {
                Endianness = BigEndian;
                Result = true;
            } else if (IsRawTiffMagic(Buffer)) {
                // Raw files that are TIFF inside under a magic of their maker's.
                Endianness = Mark == TiffSmallEndianCode ? SmallEndian : BigEndian;
                Result = true;
            }
        }
    }
    // Rewinding by BytesRead also undoes a short read. Endianness is left unchanged when the
    // header is not found.
    if (!Result || !MoveOnSuccess) Stream.Seek(-BytesRead, soCurrent);
    return Result;
}

bool HasTiffHeader(TStream& Stream)
{
    TEndianness Dummy;
    return HasTiffHeader(Stream, Dummy, false);
}

ITiffParserPtr ParseTiff(TStream& Stream, TStreamOwnership StreamOwnership)
{
    // The constructor throws EInvalidTiffData when there is no TIFF header at the stream's
    // position.
    return std::make_shared<TTiffParser>(Stream, StreamOwnership);
}

ITiffParserPtr ParseTiff(std::unique_ptr<TStream> Stream) { return std::make_shared<TTiffParser>(std::move(Stream)); }

IFoundTiffDirectoryPtr ParseTiffDirectory(TStream& Stream, TEndianness Endianness, int64_t BasePosition,
                                          int64_t Offset, int64_t InternalOffset, bool ValuesMayLieOutside)
{
    // This parser has no header and no first-directory offset, so its enumerator yields nothing.
    // The stream stays owned by the caller.
    auto Parser = std::make_shared<TTiffParser>(Stream, BasePosition, Endianness);
    return std::make_shared<TFoundTiffDirectory>(Parser, nullptr, -1, Offset, InternalOffset, ValuesMayLieOutside);
}

std::vector<TTiffTagInfo> LoadTiffDirectory(TStream& Stream, TEndianness Endianness, int64_t BasePosition,
                                            int64_t Offset, int64_t InternalOffset, TMetadataLoadErrors& LoadErrors,
                                            bool ValuesMayLieOutside)
{
    LoadErrors = {};
    std::vector<TTiffTagInfo> Result;
    const int64_t StartPos = BasePosition + Offset;
    // Seeking to the end gives the size; the position is set again before reading the count.
    const int64_t StreamSize = Stream.Seek(0, soEnd);
    // The 2-byte entry count must fit inside the stream.
    if (StartPos < 0 || StartPos + 2 > StreamSize) {
        LoadErrors = {leBadOffset};
        return Result;
    }
    // The number of whole 12-byte entries that fit after the count. For a 100-byte stream and a
    // start of 50, that is (100 - 50 - 2) / 12 = 4.
    const int64_t MaxTagCount = (StreamSize - StartPos - 2) / 12;
    Stream.SetPosition(StartPos);
    uint16_t Count16 = 0;
    // After the check above this read can only fail inside the stream itself.
    if (!ReadWord(Stream, Endianness, Count16)) throw EReadError();
    int64_t TagCount = Count16;
    if (TagCount > MaxTagCount) {
        TagCount = MaxTagCount;
        LoadErrors.Include(leBadTagCount);
    }
    // TagCount is already limited to what the stream can hold, so the reservation is bounded.
    Result.reserve(static_cast<size_t>(TagCount));

    uint8_t Entry[12];
    int BadEntries = 0;  // those that count towards giving up on the directory
    for (int64_t I = 0; I < TagCount; ++I) {
        TTiffTagInfo Info;
        const int64_t EntryPos = Stream.Position();
        // Stored relative to the base position, like every offset in TTiffTagInfo.
        Info.HeaderOffset = static_cast<uint32_t>(EntryPos - BasePosition);
        // Cannot read past the end, because TagCount never exceeds MaxTagCount.
        Stream.ReadBuffer(Entry, 12);
        Info.ID = GetWord(Entry, Endianness);
        Info.DataType = static_cast<TTiffDataType>(GetWord(Entry + 2, Endianness));
        Info.ElementCount = static_cast<int32_t>(GetLongWord(Entry + 4, Endianness));
        // Captured before an out-of-stream value sets ElementCount to -1, so the two kinds of
        // fault can be told apart below.
        const bool HeaderWellFormed = Info.IsWellFormed();
        // Malformed entries have a DataSize of 0, so they take this branch and point at their own
        // value field.
        if (Info.DataSize() <= 4) {
            Info.DataOffset = Info.HeaderOffset + 8;
        } else {
            // An offset below 8 would point into the header. Data reaching past the stream's end
            // marks the entry malformed through ElementCount -1.
            const int64_t Offset64 = InternalOffset + GetLongWord(Entry + 8, Endianness);
            if (Offset64 < 8 || Offset64 + BasePosition < 0 || Offset64 + BasePosition + Info.DataSize() > StreamSize)
                Info.ElementCount = -1;
            else
                Info.DataOffset = static_cast<uint32_t>(Offset64);
        }
        if (!Info.IsWellFormed()) {
            const bool CountWasBad = LoadErrors.Contains(leBadTagCount);
            LoadErrors.Include(leBadTagHeader);
            // A clamped count combined with a bad first entry suggests this is not a directory at
            // all, so nothing is returned.
            if (I == 0 && CountWasBad) {
                Result.clear();
                return Result;
            }
            // A bad entry is skipped and the good ones behind it still count; only a directory
            // that is mostly garbage is given up.
            if (!(HeaderWellFormed && ValuesMayLieOutside) && ++BadEntries > MaxBadTiffEntries) {
                LoadErrors.Include(leBadTagCount);
                return Result;
            }
        }
        Result.push_back(Info);
    }
    return Result;
}

std::vector<uint32_t> LoadOffsetArray(ITiffParser& Parser, const TTiffTagInfo& TagInfo)
{
    RTL_ASSERT((TagInfo.DataType == tdWord || TagInfo.DataType == tdLongWord || TagInfo.DataType == tdSubDirectory) &&
                   TagInfo.ElementCount >= 0,
               UnitName);
    // A count whose byte size does not fit has no data in the stream.
    if (!TagInfo.IsWellFormed()) return {};
    // For 4-byte types, LoadTagData fills the uint32 elements directly in the machine's byte
    // order.
    std::vector<uint32_t> Result(static_cast<size_t>(TagInfo.ElementCount));
    if (TagInfo.DataType == tdWord) {
        // Words are loaded into their own buffer and then widened, because 2-byte data would not
        // fill the uint32 slots.
        std::vector<uint16_t> Words(Result.size());
        Parser.LoadTagData(TagInfo, Words.data());
        std::copy(Words.begin(), Words.end(), Result.begin());
    } else {
        Parser.LoadTagData(TagInfo, Result.data());
    }
    return Result;
}

// The tag's data is already in the machine's byte order, so the elements are only copied.
std::vector<uint32_t> LoadOffsetArray(ITiffTag& Tag)
{
    const TTiffDataType DataType = Tag.GetDataType();
    const int32_t Count = Tag.GetElementCount();
    RTL_ASSERT((DataType == tdWord || DataType == tdLongWord || DataType == tdSubDirectory) && Count >= 0, UnitName);
    TCustomMemoryStream& Data = Tag.GetData();
    const int ElementSize = TiffElementSize(DataType);
    // Only the elements the data really holds.
    const int64_t Available = std::min<int64_t>(Count, Data.Size() / ElementSize);
    std::vector<uint32_t> Result(static_cast<size_t>(Available));
    for (int64_t I = 0; I < Available; ++I) {
        if (ElementSize == 2) {
            uint16_t V;
            std::memcpy(&V, Data.Memory() + 2 * I, 2);
            Result[static_cast<size_t>(I)] = V;
        } else {
            std::memcpy(&Result[static_cast<size_t>(I)], Data.Memory() + 4 * I, 4);
        }
    }
    return Result;
}

bool PossibleSubIFDOffset(uint16_t ID, TTiffDataType DataType, int32_t ElementCount)
{
    // Only single-element values are taken as pointers, and then only LONGs outside the listed IDs
    // or values of the IFD type.
    if (ElementCount != 1) return false;
    if (DataType == tdLongWord) {
        switch (ID) {
        case 256: case 257: case 273: case 279: case 324: case 325: case 513: case 514: case 40962: case 40963:
            return false;
        default:
            return true;
        }
    }
    return DataType == tdSubDirectory;
}

bool IsSubDirectoryPointer(uint16_t ID, TTiffDataType DataType)
{
    // Accepts any type for the listed IDs; SubDirectoryOffsets decides which types actually hold
    // offsets.
    return DataType == tdSubDirectory || ID == 34665 || ID == 34853 || ID == 40965 || ID == 330 || ID == 33424;
}

TTiffDataType MetadataBlockDataType(uint16_t TagID)
{
    switch (TagID) {
    case 700: return tdByte;
    case 33723: return tdLongWord;
    default: return tdUndefined;
    }
}

std::vector<uint32_t> SubDirectoryOffsets(ITiffParser& Parser, const TTiffTagInfo& Info)
{
    // Checking IsWellFormed first keeps LoadOffsetArray away from sizes that do not fit.
    if (!IsSubDirectoryPointer(Info.ID, Info.DataType) || !Info.IsWellFormed()) return {};
    TTiffTagInfo AsOffsets = Info;
    switch (Info.DataType) {
    case tdWord: case tdLongWord: case tdSubDirectory: break;
    // Signed longs hold the same bits.
    case tdLongInt: AsOffsets.DataType = tdLongWord; break;
    default: return {};
    }
    // Unlike ParseSubDirectory, this keeps every element of the array.
    return LoadOffsetArray(Parser, AsOffsets);
}

namespace {

// Pre-order: Visit runs before the directory's children. Visited holds sub-directory offsets only;
// main-chain offsets are refused inside ParseSubDirectoryAt. An offset is recorded before parsing,
// so one that failed once is not tried again. Recursion is bounded by MaxSubDirectoryDepth.
void WalkSubDirectories(ITiffParser& Parser, const IFoundTiffDirectoryPtr& Dir, std::unordered_set<int64_t>& Visited,
                        const std::function<void(const IFoundTiffDirectoryPtr&)>& Visit)
{
    Visit(Dir);
    for (const auto& Info : Dir->GetTagInfo())
        for (const uint32_t Offset : SubDirectoryOffsets(Parser, Info)) {
            IFoundTiffDirectoryPtr Sub;
            if (Visited.insert(Offset).second && Parser.ParseSubDirectoryAt(Dir, Info.ID, Offset, Sub))
                WalkSubDirectories(Parser, Sub, Visited, Visit);
        }
}

}  // namespace

void WalkTiffDirectories(const ITiffParserPtr& Parser, const std::function<void(const IFoundTiffDirectoryPtr&)>& Visit)
{
    // Shared across the whole chain, so a sub-directory that both IFD0 and IFD1 point at is
    // visited once.
    std::unordered_set<int64_t> Visited;
    auto Chain = Parser->GetEnumerator();
    while (Chain.MoveNext()) WalkSubDirectories(*Parser, Chain.GetCurrent(), Visited, Visit);
}

std::shared_ptr<TMetadataBlock> LoadTiffTagBytes(ITiffParser& Parser, const TTiffTagInfo& TagInfo)
{
    TStream& Stream = Parser.GetStream();
    // Offsets count from the base position. The block is given the stream at the data and the
    // entry's DataSize, which is 0 for a malformed entry.
    Stream.SetPosition(Parser.GetBasePosition() + TagInfo.DataOffset);
    return std::make_shared<TMetadataBlock>(Stream, TagInfo.DataSize());
}

bool SeekToExifThumbnail(ITiffParser& Parser, const TTiffTagInfo& OffsetTag)
{
    // A single offset of a 4-byte or 2-byte type is required, so Offsets below always holds
    // exactly one element.
    if (OffsetTag.ElementCount != 1 ||
        !(OffsetTag.DataType == tdWord || OffsetTag.DataType == tdLongWord || OffsetTag.DataType == tdSubDirectory))
        return false;
    const auto Offsets = LoadOffsetArray(Parser, OffsetTag);
    TStream& Stream = Parser.GetStream();
    const int64_t Pos = Parser.GetBasePosition() + Offsets[0];
    // A position equal to the size is let through, so HasJPEGHeader finds no bytes there.
    if (Pos > Stream.Size()) return false;
    Stream.SetPosition(Pos);
    return HasJPEGHeader(Stream);
}

bool TryLoadJpegImageFromStream(IStreamPersist& AJpegImage, TStream& AStream)
{
    try {
        const int64_t JpegSize = GetJPEGDataSize(AStream, false);
        // When the JPEG runs to the stream's end it loads in place. Otherwise exactly JpegSize
        // bytes are copied, so the loader never sees the bytes that follow.
        if (JpegSize == AStream.Size() - AStream.Position()) {
            AJpegImage.LoadFromStream(AStream);
        } else {
            TMemoryStream Temp;
            Temp.CopyFrom(AStream, JpegSize);
            Temp.SetPosition(0);
            AJpegImage.LoadFromStream(Temp);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TTiffParser

TTiffParser::TTiffParser(TStream& AStream, TStreamOwnership AStreamOwnership)
    : FStream(&AStream), FStreamOwnership(AStreamOwnership)
{
    try {
        Init();
    } catch (...) {
        // A constructor that throws never runs the destructor, so an owned stream must be freed
        // here.
        if (FStreamOwnership == soOwned) delete FStream;
        throw;
    }
}

// The stream is released before delegating, and the delegated constructor frees it if Init throws.
TTiffParser::TTiffParser(std::unique_ptr<TStream> AStream) : TTiffParser(*AStream.release(), soOwned) {}

void TTiffParser::Init()
{
    // Offsets in the file count from where the header starts, not from the start of the stream.
    FBasePosition = FStream->Position();
    int32_t FirstOffset = 0;
    // With MoveOnSuccess, the stream is left just past the 4 header bytes, where the 4-byte
    // first-directory offset follows.
    if (!HasTiffHeader(*FStream, FEndianness, true) || !ReadLongInt(*FStream, FEndianness, FirstOffset))
        throw EInvalidTiffData();
    FFirstDirOffset = FirstOffset;
    // The largest offset at which a 4-byte value still fits. For a 1000-byte stream at base 0 it
    // is 996.
    FMaxOffsetValue = FStream->Size() - FBasePosition - 4;
}

TTiffParser::TTiffParser(TStream& AStream, int64_t ABasePosition, TEndianness AEndianness)
    : FBasePosition(ABasePosition), FEndianness(AEndianness), FStream(&AStream)
{
    // FFirstDirOffset stays 0, so the main-chain enumerator ends at once.
    FMaxOffsetValue = FStream->Size() - FBasePosition - 4;
}

TTiffParser::~TTiffParser()
{
    if (FStreamOwnership == soOwned) delete FStream;
}

// shared_from_this requires the parser to be held by a shared_ptr, as ParseTiff and
// ParseTiffDirectory arrange.
TTiffParserEnumerator TTiffParser::GetEnumerator() { return TTiffParserEnumerator(shared_from_this()); }

void TTiffParser::NoteMainChainOffset(int64_t Offset) { FMainChainOffsets.insert(Offset); }

bool TTiffParser::IsMainChainOffset(int64_t Offset) const { return FMainChainOffsets.contains(Offset); }

void TTiffParser::LoadTagData(const TTiffTagInfo& TagInfo, void* Buffer)
{
    const int32_t Size = TagInfo.DataSize();
    if (Size == 0) return;
    FStream->SetPosition(FBasePosition + TagInfo.DataOffset);
    auto* P = static_cast<uint8_t*>(Buffer);
    const int ElementSize = TiffElementSize(TagInfo.DataType);
    if (ElementSize == 1) {
        FStream->ReadBuffer(P, Size);
        return;
    }
    // Read the whole block once, then order each element in place.
    FStream->ReadBuffer(P, Size);
    if (TagInfo.DataType == tdDouble) {
        TUserMemoryStream Bytes(P, Size);
        // All values are read from the buffer before any are copied back, because both use the
        // same memory.
        std::vector<double> Values(static_cast<size_t>(Size / 8));
        for (auto& V : Values) V = ReadDouble(Bytes, FEndianness);
        std::memcpy(P, Values.data(), Values.size() * 8);
    } else if (ElementSize == 2) {
        for (int32_t I = 0; I + 2 <= Size; I += 2) {
            const uint16_t V = GetWord(P + I, FEndianness);
            std::memcpy(P + I, &V, 2);
        }
    } else {
        for (int32_t I = 0; I + 4 <= Size; I += 4) {
            const uint32_t V = GetLongWord(P + I, FEndianness);
            std::memcpy(P + I, &V, 4);
        }
    }
}

namespace {
// Sub-directories nested deeper than this are not followed (real files use three levels).
constexpr int MaxSubDirectoryDepth = 32;
}

bool TTiffParser::ParseSubDirectoryAt(const ITiffDirectoryPtr& Parent, uint16_t TagID, int64_t Offset,
                                      IFoundTiffDirectoryPtr& Directory)
{
    Directory.reset();
    // A pointer back into the main chain or onto the path that led here would loop.
    if (IsMainChainOffset(Offset)) return false;
    int Depth = 0;
    // Walks up the parents. The depth limit also stops a parent cycle, and only ancestors read
    // through this parser are compared, since other parsers count offsets from another base.
    for (ITiffDirectoryPtr P = Parent; P; P = P->GetParent()) {
        if (++Depth > MaxSubDirectoryDepth) return false;
        if (auto Found = std::dynamic_pointer_cast<IFoundTiffDirectory>(P);
            Found && Found->GetParser().get() == this && Found->GetOffset() == Offset)
            return false;
    }
    // The pointer tag's ID is passed as the directory index, so a sub-directory's GetIndex returns
    // the ID of the tag that led to it.
    return TFoundTiffDirectory::TryCreate(shared_from_this(), Parent, TagID, Offset, Directory);
}

bool TTiffParser::ParseSubDirectory(const ITiffTagPtr& OffsetTag, IFoundTiffDirectoryPtr& Directory)
{
    Directory.reset();
    if (!OffsetTag || !PossibleSubIFDOffset(OffsetTag->GetID(), OffsetTag->GetDataType(), OffsetTag->GetElementCount()))
        return false;
    // Only the first element is used, which is enough because PossibleSubIFDOffset demands a count
    // of 1.
    const auto Offsets = LoadOffsetArray(*OffsetTag);
    if (Offsets.empty()) return false;
    return ParseSubDirectoryAt(OffsetTag->GetParent(), OffsetTag->GetID(), Offsets[0], Directory);
}

bool TTiffParser::ParseSubDirectory(const ITiffDirectoryPtr& Parent, const TTiffTagInfo& OffsetTag,
                                    IFoundTiffDirectoryPtr& Directory)
{
    Directory.reset();
    if (!PossibleSubIFDOffset(OffsetTag.ID, OffsetTag.DataType, OffsetTag.ElementCount)) return false;
    // A count of 1 with a 4-byte type is always well formed, so Offsets has one element.
    const auto Offsets = LoadOffsetArray(*this, OffsetTag);
    return ParseSubDirectoryAt(Parent, OffsetTag.ID, Offsets[0], Directory);
}

// ---------------------------------------------------------------------------------------------
// TTiffParserEnumerator

TTiffParserEnumerator::TTiffParserEnumerator(ITiffParserPtr Source) : FSource(std::move(Source))
{
    auto* Parser = dynamic_cast<TTiffParser*>(FSource.get());
    // Only TTiffParser exposes the first offset and the offset limit; MoveNext relies on this
    // check when it uses static_cast.
    RTL_ASSERT(Parser, UnitName);
    FNextOffset = Parser->FirstDirOffset();
    FMaxPossibleOffset = Parser->MaxOffsetValue();
}

bool TTiffParserEnumerator::MoveNext()
{
    FCurrent.reset();
    if (FNextOffset == 0) return false;
    auto* Parser = static_cast<TTiffParser*>(FSource.get());
    // Recorded before loading, so pointers from this directory's own sub-directories back to it
    // are refused.
    Parser->NoteMainChainOffset(FNextOffset);
    // Loading the entries leaves the stream right after the last one, where the next-directory
    // offset is stored, provided every entry was read.
    auto Dir = std::make_shared<TFoundTiffDirectory>(FSource, nullptr, FNextIndex, FNextOffset, 0);
    // The next offset follows the entries; after a directory that was not read whole, the stream
    // stands somewhere else and there is no next offset to trust.
    const TMetadataLoadErrors Errors = Dir->GetLoadErrors();
    int32_t Next = 0;
    // The offset is read as signed, so values above INT32_MAX become negative and fail the check
    // against 8. A repeated offset ends the chain instead of looping.
    const bool More = !Errors.Contains(leBadOffset) && !Errors.Contains(leBadTagCount) &&
                      ReadLongInt(FSource->GetStream(), FSource->GetEndianness(), Next) && Next >= 8 &&
                      Next <= FMaxPossibleOffset && !Parser->IsMainChainOffset(Next);
    // IsLastDirectoryInFile is derived from this flag.
    Dir->SetMoreToFollow(More);
    if (More) {
        ++FNextIndex;
        FNextOffset = Next;
    } else {
        FNextOffset = 0;
    }
    // A directory that has load errors is still returned; only the chain after it ends.
    FCurrent = Dir;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TFoundTiffDirectory

TFoundTiffDirectory::TFoundTiffDirectory(ITiffParserPtr AParser, ITiffDirectoryPtr AParent, int32_t AIndex,
                                         int64_t AOffset, int64_t AInternalOffset, bool ValuesMayLieOutside)
    : FIndex(AIndex), FParent(std::move(AParent)), FParser(std::move(AParser)), FOffset(AOffset)
{
    // Unlike TryCreate, this keeps the directory whatever errors the load reports.
    FTags = LoadTiffDirectory(FParser->GetStream(), FParser->GetEndianness(), FParser->GetBasePosition(), AOffset,
                              AInternalOffset, FLoadErrors, ValuesMayLieOutside);
}

TFoundTiffDirectory::TFoundTiffDirectory(ITiffParserPtr AParser, ITiffDirectoryPtr AParent, int32_t AIndex,
                                         int64_t AOffset, std::vector<TTiffTagInfo> ATags,
                                         TMetadataLoadErrors ALoadErrors)
    : FIndex(AIndex), FLoadErrors(ALoadErrors), FParent(std::move(AParent)), FParser(std::move(AParser)),
      FTags(std::move(ATags)), FOffset(AOffset)
{
}

bool TFoundTiffDirectory::TryCreate(ITiffParserPtr AParser, ITiffDirectoryPtr AParent, int32_t AIndex, int64_t AOffset,
                                    IFoundTiffDirectoryPtr& Instance)
{
    Instance.reset();
    TMetadataLoadErrors Errors;
    auto Tags = LoadTiffDirectory(AParser->GetStream(), AParser->GetEndianness(), AParser->GetBasePosition(), AOffset,
                                  0, Errors);
    // An offset into other data gives mostly malformed entries; a real directory with a bad
    // entry or two is kept for its good ones.
    const auto WellFormed = std::count_if(Tags.begin(), Tags.end(), [](const TTiffTagInfo& T) { return T.IsWellFormed(); });
    // With errors present, 10 entries with 4 well formed are rejected (8 < 10), while 5 well
    // formed are kept. Without errors the directory is always kept, even with no entries.
    if (!Errors.Empty() && (WellFormed == 0 || 2 * WellFormed < static_cast<std::ptrdiff_t>(Tags.size()))) return false;
    // Uses new because make_shared cannot reach the private constructor.
    Instance = std::shared_ptr<TFoundTiffDirectory>(
        new TFoundTiffDirectory(std::move(AParser), std::move(AParent), AIndex, AOffset, std::move(Tags), Errors));
    return true;
}

namespace {

// Holds the directory alive through FSource. Each step creates a fresh TFoundTiffTag, which reads
// that tag's data.
class TFoundTiffDirectoryEnumerator : public ITiffDirectoryEnumerator {
public:
    explicit TFoundTiffDirectoryEnumerator(std::shared_ptr<TFoundTiffDirectory> Source) : FSource(std::move(Source)) {}
    ITiffTagPtr GetCurrent() override { return FCurrent; }
    bool MoveNext() override
    {
        FCurrent.reset();
        if (FCurrentIndex + 1 >= FSource->GetTagCount()) return false;
        ++FCurrentIndex;
        FCurrent = std::make_shared<TFoundTiffTag>(FSource, FCurrentIndex);
        return true;
    }

private:
    // Starts at -1, so the first MoveNext moves to entry 0.
    int32_t FCurrentIndex = -1;
    std::shared_ptr<TFoundTiffDirectory> FSource;
    ITiffTagPtr FCurrent;
};

}  // namespace

ITiffDirectoryEnumeratorPtr TFoundTiffDirectory::GetEnumerator()
{
    return std::make_shared<TFoundTiffDirectoryEnumerator>(shared_from_this());
}

int TFoundTiffDirectory::FindTagIndex(uint16_t TagID) const
{
    // Assumes IDs in ascending order and stops at the first ID not below TagID. For IDs 256, 300,
    // 270, a search for 270 stops at 300 and returns -1. Among equal IDs the first one wins.
    for (size_t I = 0; I < FTags.size(); ++I)
        if (FTags[I].ID >= TagID) return FTags[I].ID == TagID ? static_cast<int>(I) : -1;
    return -1;
}

bool TFoundTiffDirectory::FindTag(uint16_t TagID, ITiffTagPtr& ParsedTag)
{
    ParsedTag.reset();
    const int Index = FindTagIndex(TagID);
    if (Index < 0) return false;
    ParsedTag = std::make_shared<TFoundTiffTag>(shared_from_this(), Index);
    return true;
}

bool TFoundTiffDirectory::TagExists(uint16_t TagID, TTiffDataTypes ValidDataTypes, int32_t MinElementCount,
                                    int32_t MaxElementCount)
{
    const int Index = FindTagIndex(TagID);
    if (Index < 0) return false;
    const TTiffTagInfo& Info = FTags[static_cast<size_t>(Index)];
    // Both count limits are inclusive, and Contains rejects codes that are not TIFF types.
    return ValidDataTypes.Contains(Info.DataType) && Info.ElementCount >= MinElementCount &&
           Info.ElementCount <= MaxElementCount;
}

bool TFoundTiffDirectory::IsExifThumbailDirectory()
{
    // Only the second directory of the main chain, and only when it is the last, qualifies.
    return FIndex == 1 && IsLastDirectoryInFile() && TagExists(513, {tdWord, tdLongWord, tdSubDirectory}, 1, 1) &&
           !TagExists(273, TTiffDataTypes::All(), 1, INT32_MAX) && !TagExists(324, TTiffDataTypes::All(), 1, INT32_MAX);
}

bool TFoundTiffDirectory::TryLoadExifThumbnail(IStreamPersist& Dest)
{
    const int Index = FindTagIndex(513);
    // Short-circuits: the JPEG is loaded only once the stream has been placed at a JPEG header.
    return Index >= 0 && SeekToExifThumbnail(*FParser, FTags[static_cast<size_t>(Index)]) &&
           TryLoadJpegImageFromStream(Dest, FParser->GetStream());
}

// ---------------------------------------------------------------------------------------------
// TFoundTiffTag

TFoundTiffTag::TFoundTiffTag(std::shared_ptr<TFoundTiffDirectory> AParent, int32_t AIndex) : FParent(std::move(AParent))
{
    RTL_ASSERT(FParent && AIndex >= 0 && AIndex < FParent->GetTagCount(), UnitName);
    // Copies the entry, so the tag does not depend on the directory's vector staying unchanged.
    FInfo = FParent->GetTagInfo()[static_cast<size_t>(AIndex)];
    const int32_t Size = FInfo.DataSize();
    FData.SetSize(Size);
    if (Size > 0) FParent->GetParser()->LoadTagData(FInfo, FData.Memory());
    // The data is read-only once it has been loaded.
    FData.SetDisableChanges(true);
}

TFoundTiffTag::TFoundTiffTag(uint16_t AID, TTiffDataType ADataType, IStreamPersist* ADataSource)
{
    FInfo.ID = AID;
    FInfo.DataType = ADataType;
    // An unknown type has size 0, and the maximum with 1 makes its bytes count as elements.
    const int ElementSize = std::max(TiffElementSize(ADataType), 1);
    if (ADataSource) {
        ADataSource->SaveToStream(FData);
        // A block's last bytes make a last element of their own rather than being cut off.
        if (const int64_t Rest = FData.Size() % ElementSize; Rest != 0) FData.SetSize(FData.Size() + ElementSize - Rest);
        // The count is capped at INT32_MAX for very large blocks.
        FInfo.ElementCount = static_cast<int32_t>(std::min<int64_t>(FData.Size() / ElementSize, INT32_MAX));
    } else {
        // Without a source, the tag has no parent directory, and its data is one element of the
        // type's size.
        FInfo.ElementCount = 1;
        FData.SetSize(ElementSize);
    }
}

}  // namespace Tessel::Exif
