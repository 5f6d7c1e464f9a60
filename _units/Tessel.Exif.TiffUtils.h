// TIFF structure: value types and fractions, the directory parser and the directory rewriter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// Value types

// The TIFF type codes. A directory entry may hold any 16-bit code; only 1..13 are well formed.
enum class TTiffDataType : uint16_t {
    tdByte = 1,
    tdAscii,
    tdWord,
    tdLongWord,
    tdLongWordFraction,
    tdShortInt,
    tdUndefined,
    tdSmallInt,
    tdLongInt,
    tdLongIntFraction,
    tdSingle,
    tdDouble,
    tdSubDirectory,
};
using enum TTiffDataType;

inline constexpr int TiffElementSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

constexpr bool IsKnownTiffDataType(TTiffDataType T)
{
    return static_cast<uint16_t>(T) >= 1 && static_cast<uint16_t>(T) <= 13;
}
// Size of one element; 0 for a code that is not a TIFF type.
constexpr int TiffElementSize(TTiffDataType T) { return IsKnownTiffDataType(T) ? TiffElementSizes[static_cast<uint16_t>(T)] : 0; }

// A set of TTiffDataType.
class TTiffDataTypes {
public:
    constexpr TTiffDataTypes() = default;
    constexpr TTiffDataTypes(std::initializer_list<TTiffDataType> Types)
    {
        for (auto T : Types) FBits |= Bit(T);
    }
    constexpr bool Contains(TTiffDataType T) const { return IsKnownTiffDataType(T) && (FBits & Bit(T)); }
    static constexpr TTiffDataTypes All()
    {
        TTiffDataTypes S;
        S.FBits = 0x3FFE;
        return S;
    }

private:
    static constexpr uint16_t Bit(TTiffDataType T) { return static_cast<uint16_t>(1u << (static_cast<uint16_t>(T) & 15)); }
    uint16_t FBits = 0;
};

constexpr uint16_t TiffSmallEndianCode = 0x4949;  // "II"
constexpr uint16_t TiffBigEndianCode = 0x4D4D;    // "MM"
constexpr uint16_t TiffMagicNum = 42;
constexpr uint16_t TiffMagicNumBigEndian = 0x2A00;

// One entry of a directory as the parser found it. Offsets count from the TIFF header.
struct TTiffTagInfo {
    uint32_t HeaderOffset = 0;
    uint32_t DataOffset = 0;  // for data of 4 bytes or less: HeaderOffset + 8
    uint16_t ID = 0;
    TTiffDataType DataType = tdUndefined;
    int32_t ElementCount = 0;

    // A known type, a count of 0 or more and a byte size that fits in 31 bits.
    constexpr bool IsWellFormed() const
    {
        return IsKnownTiffDataType(DataType) && ElementCount >= 0 &&
               static_cast<int64_t>(ElementCount) * TiffElementSize(DataType) <= INT32_MAX;
    }
    constexpr int32_t DataSize() const
    {
        return IsWellFormed() ? static_cast<int32_t>(static_cast<int64_t>(ElementCount) * TiffElementSize(DataType)) : 0;
    }
};

// A decimal with four places, stored as an integer of ten-thousandths.
struct TCurrency {
    int64_t Scaled = 0;
    // Rounded to the nearest ten-thousandth, halves to even.
    static TCurrency FromDouble(double Value);
};

int64_t GCD(int64_t A, int64_t B);
// Source as a reduced fraction over 10000; for negative values the sign can land on D.
void CurrencyToFraction(TCurrency Source, int64_t& N, int64_t& D);
bool TryStrToLongWord(std::string_view S, uint32_t& Value);

// TIFF RATIONAL. A denominator of 0 is missing or invalid.
struct TTiffLongWordFraction {
    uint32_t Numerator = 0;
    uint32_t Denominator = 0;

    constexpr TTiffLongWordFraction() = default;
    constexpr TTiffLongWordFraction(uint32_t ANumerator, uint32_t ADenominator)
        : Numerator(ANumerator), Denominator(ADenominator) {}
    // ERangeError when the reduced fraction does not fit (a negative value never does).
    static TTiffLongWordFraction Create(TCurrency AQuotient);
    static TTiffLongWordFraction Create(double AQuotient) { return Create(TCurrency::FromDouble(AQuotient)); }
    // "N/D" or "N"; anything else gives 0/0.
    static TTiffLongWordFraction CreateFromString(std::string_view AString);
    static constexpr TTiffLongWordFraction CreateMissingOrInvalid() { return {}; }

    constexpr bool MissingOrInvalid() const { return Denominator == 0; }
    long double Quotient() const { return Denominator == 0 ? 0 : static_cast<long double>(Numerator) / Denominator; }
    std::string AsString() const;
    constexpr uint64_t PackedValue() const { return uint64_t{Denominator} << 32 | Numerator; }
    constexpr bool operator==(const TTiffLongWordFraction&) const = default;
};

// TIFF SRATIONAL.
struct TTiffLongIntFraction {
    int32_t Numerator = 0;
    int32_t Denominator = 0;

    constexpr TTiffLongIntFraction() = default;
    constexpr TTiffLongIntFraction(int32_t ANumerator, int32_t ADenominator)
        : Numerator(ANumerator), Denominator(ADenominator) {}
    static TTiffLongIntFraction Create(TCurrency AQuotient);
    static TTiffLongIntFraction Create(double AQuotient) { return Create(TCurrency::FromDouble(AQuotient)); }
    static TTiffLongIntFraction CreateFromString(std::string_view AString);
    static constexpr TTiffLongIntFraction CreateMissingOrInvalid() { return {}; }

    constexpr bool MissingOrInvalid() const { return Denominator == 0; }
    long double Quotient() const { return Denominator == 0 ? 0 : static_cast<long double>(Numerator) / Denominator; }
    std::string AsString() const;
    constexpr uint64_t PackedValue() const
    {
        return uint64_t{static_cast<uint32_t>(Denominator)} << 32 | static_cast<uint32_t>(Numerator);
    }
    constexpr bool operator==(const TTiffLongIntFraction&) const = default;
};

// Writes ElementCount elements held in memory in the machine's order, in the given byte order;
// data of less than 4 bytes is padded with zeros to the 4 bytes of an entry's value field.
void WriteTiffTagData(TTiffDataType DataType, int32_t ElementCount, const void* DataPtr, TStream& Dest,
                      TEndianness Endianness);

// ---------------------------------------------------------------------------------------------
// Parser interfaces

class ITiffTag;
class ITiffDirectory;
class ITiffDirectoryEnumerator;
class IFoundTiffDirectory;
class ITiffParser;
using ITiffTagPtr = std::shared_ptr<ITiffTag>;
using ITiffDirectoryPtr = std::shared_ptr<ITiffDirectory>;
using ITiffDirectoryEnumeratorPtr = std::shared_ptr<ITiffDirectoryEnumerator>;
using IFoundTiffDirectoryPtr = std::shared_ptr<IFoundTiffDirectory>;
using ITiffParserPtr = std::shared_ptr<ITiffParser>;

// A tag whose data (the block's Data) is in the machine's byte order.
class ITiffTag : public virtual IMetadataBlock {
public:
    virtual TTiffDataType GetDataType() = 0;
    virtual ITiffDirectoryPtr GetParent() = 0;
    virtual int32_t GetElementCount() = 0;
    virtual uint16_t GetID() = 0;
    virtual uint32_t GetOriginalDataOffset() = 0;
};

class ITiffDirectoryEnumerator {
public:
    virtual ~ITiffDirectoryEnumerator() = default;
    virtual ITiffTagPtr GetCurrent() = 0;
    virtual bool MoveNext() = 0;
};

class ITiffDirectory {
public:
    virtual ~ITiffDirectory() = default;
    virtual ITiffDirectoryEnumeratorPtr GetEnumerator() = 0;
    virtual int32_t GetIndex() = 0;
    virtual ITiffDirectoryPtr GetParent() = 0;
    virtual int32_t GetTagCount() = 0;
    virtual bool FindTag(uint16_t TagID, ITiffTagPtr& ParsedTag) = 0;
    virtual bool TagExists(uint16_t TagID, TTiffDataTypes ValidDataTypes, int32_t MinElementCount = 1,
                           int32_t MaxElementCount = INT32_MAX) = 0;
};

class IFoundTiffDirectory : public virtual ITiffDirectory {
public:
    virtual TMetadataLoadErrors GetLoadErrors() = 0;
    virtual ITiffParserPtr GetParser() = 0;
    virtual const std::vector<TTiffTagInfo>& GetTagInfo() = 0;
    // Offset of the directory from the parser's base position.
    virtual int64_t GetOffset() = 0;
    virtual bool IsLastDirectoryInFile() = 0;
    virtual bool IsExifThumbailDirectory() = 0;
    virtual bool TryLoadExifThumbnail(IStreamPersist& Dest) = 0;
};

class TTiffParserEnumerator;

class ITiffParser {
public:
    virtual ~ITiffParser() = default;
    virtual int64_t GetBasePosition() = 0;
    virtual TEndianness GetEndianness() = 0;
    virtual TTiffParserEnumerator GetEnumerator() = 0;
    virtual TStream& GetStream() = 0;
    // Reads the tag's data into Buffer (room for TagInfo.DataSize() bytes) in the machine's order.
    virtual void LoadTagData(const TTiffTagInfo& TagInfo, void* Buffer) = 0;
    // Follows an offset tag to its directory; false when the tag is no directory pointer, the
    // directory is unusable, or following it would loop.
    virtual bool ParseSubDirectory(const ITiffTagPtr& OffsetTag, IFoundTiffDirectoryPtr& Directory) = 0;
    virtual bool ParseSubDirectory(const ITiffDirectoryPtr& Parent, const TTiffTagInfo& OffsetTag,
                                   IFoundTiffDirectoryPtr& Directory) = 0;
    // The directory at Offset that a pointer tag TagID of Parent leads to, with the same guards:
    // for the elements of pointer arrays (SubIFDs).
    virtual bool ParseSubDirectoryAt(const ITiffDirectoryPtr& Parent, uint16_t TagID, int64_t Offset,
                                     IFoundTiffDirectoryPtr& Directory) = 0;
};

// Iterates the main chain of directories (IFD0, IFD1, ...). The walk ends at a next offset of 0,
// below 8, beyond the stream or already visited, and after a directory that could not be read whole.
class TTiffParserEnumerator {
public:
    explicit TTiffParserEnumerator(ITiffParserPtr Source);
    IFoundTiffDirectoryPtr GetCurrent() const { return FCurrent; }
    bool MoveNext();

private:
    IFoundTiffDirectoryPtr FCurrent;
    int64_t FMaxPossibleOffset = 0;
    int32_t FNextIndex = 0;
    int32_t FNextOffset = 0;
    ITiffParserPtr FSource;
};

// ---------------------------------------------------------------------------------------------
// Parser

class TTiffParser : public ITiffParser, public std::enable_shared_from_this<TTiffParser> {
public:
    // At a TIFF header; EInvalidTiffData "Invalid TIFF data" without one.
    TTiffParser(TStream& AStream, TStreamOwnership AStreamOwnership);
    TTiffParser(std::unique_ptr<TStream> AStream);
    // For a directory without a header (maker notes).
    TTiffParser(TStream& AStream, int64_t ABasePosition, TEndianness AEndianness);
    ~TTiffParser() override;

    int64_t GetBasePosition() override { return FBasePosition; }
    TEndianness GetEndianness() override { return FEndianness; }
    TTiffParserEnumerator GetEnumerator() override;
    TStream& GetStream() override { return *FStream; }
    void LoadTagData(const TTiffTagInfo& TagInfo, void* Buffer) override;
    bool ParseSubDirectory(const ITiffTagPtr& OffsetTag, IFoundTiffDirectoryPtr& Directory) override;
    bool ParseSubDirectory(const ITiffDirectoryPtr& Parent, const TTiffTagInfo& OffsetTag,
                           IFoundTiffDirectoryPtr& Directory) override;
    bool ParseSubDirectoryAt(const ITiffDirectoryPtr& Parent, uint16_t TagID, int64_t Offset,
                             IFoundTiffDirectoryPtr& Directory) override;

    int32_t FirstDirOffset() const { return FFirstDirOffset; }
    int64_t MaxOffsetValue() const { return FMaxOffsetValue; }
    // Offsets of the main-chain directories met so far; sub-directories never lead back to them.
    void NoteMainChainOffset(int64_t Offset);
    bool IsMainChainOffset(int64_t Offset) const;

private:
    void Init();

    int64_t FBasePosition = 0;
    int64_t FMaxOffsetValue = 0;
    TEndianness FEndianness = SmallEndian;
    int32_t FFirstDirOffset = 0;
    TStream* FStream = nullptr;
    TStreamOwnership FStreamOwnership = soReference;
    std::unordered_set<int64_t> FMainChainOffsets;
};

class TFoundTiffDirectory : public IFoundTiffDirectory, public std::enable_shared_from_this<TFoundTiffDirectory> {
public:
    TFoundTiffDirectory(ITiffParserPtr AParser, ITiffDirectoryPtr AParent, int32_t AIndex, int64_t AOffset,
                        int64_t AInternalOffset, bool ValuesMayLieOutside = false);
    // Accepts a directory with load errors only when at least half of its entries are well formed.
    static bool TryCreate(ITiffParserPtr AParser, ITiffDirectoryPtr AParent, int32_t AIndex, int64_t AOffset,
                          IFoundTiffDirectoryPtr& Instance);

    ITiffDirectoryEnumeratorPtr GetEnumerator() override;
    int32_t GetIndex() override { return FIndex; }
    ITiffDirectoryPtr GetParent() override { return FParent; }
    int32_t GetTagCount() override { return static_cast<int32_t>(FTags.size()); }
    bool FindTag(uint16_t TagID, ITiffTagPtr& ParsedTag) override;
    bool TagExists(uint16_t TagID, TTiffDataTypes ValidDataTypes, int32_t MinElementCount = 1,
                   int32_t MaxElementCount = INT32_MAX) override;

    TMetadataLoadErrors GetLoadErrors() override { return FLoadErrors; }
    ITiffParserPtr GetParser() override { return FParser; }
    const std::vector<TTiffTagInfo>& GetTagInfo() override { return FTags; }
    int64_t GetOffset() override { return FOffset; }
    bool IsLastDirectoryInFile() override { return !FMoreToFollow; }
    bool IsExifThumbailDirectory() override;
    bool TryLoadExifThumbnail(IStreamPersist& Dest) override;

    void SetMoreToFollow(bool Value) { FMoreToFollow = Value; }

private:
    TFoundTiffDirectory(ITiffParserPtr AParser, ITiffDirectoryPtr AParent, int32_t AIndex, int64_t AOffset,
                        std::vector<TTiffTagInfo> ATags, TMetadataLoadErrors ALoadErrors);
    // Index of the first tag whose ID is not below TagID (the ascending search), or -1.
    int FindTagIndex(uint16_t TagID) const;

    int32_t FIndex;
    TMetadataLoadErrors FLoadErrors;
    ITiffDirectoryPtr FParent;
    ITiffParserPtr FParser;
    std::vector<TTiffTagInfo> FTags;
    int64_t FOffset;
    bool FMoreToFollow = false;
};

class TFoundTiffTag : public TMetadataBlock, public ITiffTag {
public:
    // The directory's tag number AIndex, its data read from the parser's stream.
    TFoundTiffTag(std::shared_ptr<TFoundTiffDirectory> AParent, int32_t AIndex);
    // A free-standing tag; without a source its data is one element of zero bytes, with one the
    // bytes it saves, padded with zeros to whole elements.
    TFoundTiffTag(uint16_t AID, TTiffDataType ADataType, IStreamPersist* ADataSource = nullptr);

    TTiffDataType GetDataType() override { return FInfo.DataType; }
    ITiffDirectoryPtr GetParent() override { return FParent; }
    int32_t GetElementCount() override { return FInfo.ElementCount; }
    uint16_t GetID() override { return FInfo.ID; }
    uint32_t GetOriginalDataOffset() override { return FInfo.DataOffset; }
    const TTiffTagInfo& TagInfo() const { return FInfo; }

protected:
    bool HasIPTCBlockID() override { return FInfo.ID == 33723; }
    bool HasXMPBlockID() override { return FInfo.ID == 700; }

private:
    std::shared_ptr<TFoundTiffDirectory> FParent;
    TTiffTagInfo FInfo;
};

// ---------------------------------------------------------------------------------------------
// Unit functions

// At "II"/"MM" and the magic 42 in either byte order; the form of the magic decides the order.
bool HasTiffHeader(TStream& Stream, TEndianness& Endianness, bool MoveOnSuccess = false);
bool HasTiffHeader(TStream& Stream);
ITiffParserPtr ParseTiff(TStream& Stream, TStreamOwnership StreamOwnership = soReference);
ITiffParserPtr ParseTiff(std::unique_ptr<TStream> Stream);
// A directory without header at BasePosition + Offset, index -1, whose data offsets are shifted
// by InternalOffset.
//
// Malformed entries stay in the directory as such and loading goes on behind them; more than
// MaxBadTiffEntries of them end the directory (leBadTagCount). Where ValuesMayLieOutside (a maker
// note read from its own bytes, whose values a camera may keep elsewhere in the EXIF block), an
// entry whose only fault is a value outside the stream does not count towards that limit.
inline constexpr int MaxBadTiffEntries = 10;
IFoundTiffDirectoryPtr ParseTiffDirectory(TStream& Stream, TEndianness Endianness, int64_t BasePosition,
                                          int64_t Offset, int64_t InternalOffset, bool ValuesMayLieOutside = false);
std::vector<TTiffTagInfo> LoadTiffDirectory(TStream& Stream, TEndianness Endianness, int64_t BasePosition,
                                            int64_t Offset, int64_t InternalOffset, TMetadataLoadErrors& LoadErrors,
                                            bool ValuesMayLieOutside = false);
std::vector<uint32_t> LoadOffsetArray(ITiffParser& Parser, const TTiffTagInfo& TagInfo);
std::vector<uint32_t> LoadOffsetArray(ITiffTag& Tag);
bool PossibleSubIFDOffset(uint16_t ID, TTiffDataType DataType, int32_t ElementCount);
// The tags that really point at directories: the IFD type, and Exif, GPS, Interop, SubIFDs and
// Kodak's private IFD (33424).
// Walks that follow other LONG values would take sizes or counts for offsets.
bool IsSubDirectoryPointer(uint16_t ID, TTiffDataType DataType);
// The type under which a metadata block is written into a TIFF directory, the one its readers
// check: BYTE for XMP (700), LONG for IPTC (33723), else UNDEFINED.
TTiffDataType MetadataBlockDataType(uint16_t TagID);
// The directory offsets a pointer tag holds, every element of an array (SubIFDs of a raw file
// lead to the raw image and its previews); empty for a tag that IsSubDirectoryPointer refuses or
// whose type holds no offsets.
std::vector<uint32_t> SubDirectoryOffsets(ITiffParser& Parser, const TTiffTagInfo& Info);
// Visits the directories of the main chain and, depth first after each, the directories their
// pointers lead to. A directory that several pointers reach is visited once, and a pointer is
// checked against the visited ones before its directory is read.
void WalkTiffDirectories(const ITiffParserPtr& Parser, const std::function<void(const IFoundTiffDirectoryPtr&)>& Visit);
// The data of an entry as the stream holds it, in no byte order: the form of IPTC and XMP blocks,
// which writers declare as bytes, undefined or longs. For an entry the parser found well formed.
std::shared_ptr<TMetadataBlock> LoadTiffTagBytes(ITiffParser& Parser, const TTiffTagInfo& TagInfo);
bool SeekToExifThumbnail(ITiffParser& Parser, const TTiffTagInfo& OffsetTag);
bool TryLoadJpegImageFromStream(IStreamPersist& AJpegImage, TStream& AStream);

// ---------------------------------------------------------------------------------------------
// Rewriter: writes a TIFF structure anew, every offset recomputed, the image data copied along.

class TTiffDirectoryRewriter;

// Lets the container that is being saved shape the rewritten directories.
class ITiffRewriteCallback {
public:
    virtual ~ITiffRewriteCallback() = default;
    // Once for each directory during its set-up, before the old tags are taken over: may add tags
    // and sub-directories or drop the directory. The old directory is Rewriter.Source().
    virtual void AddNewTags(TTiffDirectoryRewriter& Rewriter) = 0;
    // For each old tag that would be taken over; Rewrite (true on entry) false drops it.
    virtual void RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType DataType,
                                 bool& Rewrite) = 0;
};
using ITiffRewriteCallbackPtr = std::shared_ptr<ITiffRewriteCallback>;

enum class TInternalTiffTagKind : uint8_t { itNormal, itImageOffsets, itImageByteCounts };
using enum TInternalTiffTagKind;

// The plan for one directory: its tags in ID order, its image data and, once laid out, where
// everything goes. Offsets count from the start of the new TIFF structure.
class TTiffDirectoryRewriter {
public:
    struct TImageItem {
        uint32_t ByteCount = 0;  // as declared, also when the old stream ends sooner
        uint32_t OldOffset = 0;  // in the old structure
        uint32_t NewOffset = 0;
    };

    // Where the offsets and byte counts of one pair of image-data tags lay in the old structure.
    struct TImageArrays {
        uint32_t OffsetsAt = 0;
        uint32_t ByteCountsAt = 0;
        TTiffDataType OffsetsType = tdLongWord;
        TTiffDataType ByteCountsType = tdLongWord;
        int32_t Count = 0;
        auto operator<=>(const TImageArrays&) const = default;
    };

    class TTagToWrite {
    public:
        virtual ~TTagToWrite() = default;
        const TTiffTagInfo& Info() const { return FInfo; }
        TTiffDataType DataType() const { return FInfo.DataType; }
        int32_t ElementCount() const { return FInfo.ElementCount; }
        uint16_t ID() const { return FInfo.ID; }
        int32_t DataSize() const { return FInfo.DataSize(); }
        // For data of 4 bytes or less, the offset of the entry's value field.
        uint32_t NewDataOffset() const { return FNewDataOffset; }
        uint32_t OldDataOffset() const { return FInfo.DataOffset; }
        TTiffDirectoryRewriter& Parent() const { return *FParent; }
        // Writes the data at the stream's position in the given byte order.
        virtual void WriteData(TStream& Stream, TEndianness Endianness) = 0;

    protected:
        TTagToWrite(TTiffDirectoryRewriter& AParent, const TTiffTagInfo& AInfo) : FInfo(AInfo), FParent(&AParent) {}

        uint32_t FNewDataOffset = 0;
        TTiffTagInfo FInfo;
        TTiffDirectoryRewriter* FParent;

        friend class TTiffDirectoryRewriter;
    };

    // An old tag found by the parser; image-data tags are written as 32-bit values.
    class TInternaTiffTagToWrite : public TTagToWrite {
    public:
        TInternaTiffTagToWrite(TTiffDirectoryRewriter& AParent, const TTiffTagInfo& AInfo, ITiffParserPtr AParser)
            : TTagToWrite(AParent, AInfo), FParser(std::move(AParser)) {}
        TInternalTiffTagKind Kind() const { return FKind; }
        const ITiffParserPtr& Parser() const { return FParser; }
        void WriteData(TStream& Stream, TEndianness Endianness) override;

    private:
        TInternalTiffTagKind FKind = itNormal;
        ITiffParserPtr FParser;
        // An image-data tag's items: ElementCount items of the directory's ImageInfo from here.
        size_t FFirstItem = 0;
        // Of an image-data tag: the old arrays of its pair. Equal ones give equal new arrays.
        TImageArrays FOldArrays;
        // Out-of-line data that another part of the output holds: the old bytes around it, or
        // the equal array of another directory.
        bool FDataWrittenElsewhere = false;

        friend class TTiffDirectoryRewriter;
    };

    // A tag from elsewhere, usually of the data model; its data is in the machine's order.
    class TExternalTiffTagToWrite : public TTagToWrite {
    public:
        // AsBytes: the data is a block of bytes that no byte order applies to, whatever its type.
        TExternalTiffTagToWrite(TTiffDirectoryRewriter& AParent, ITiffTagPtr ATag, bool AAsBytes = false);
        const ITiffTagPtr& Tag() const { return FTag; }
        // The elements the data really holds, at most the declared count.
        void WriteData(TStream& Stream, TEndianness Endianness) override;

    private:
        ITiffTagPtr FTag;
        bool FAsBytes;
    };

    // A directory pointer: one LONG, or an array of them (the SubIFDs of a raw file). A pointer of
    // the IFD type keeps it: as a LONG it would no longer be known as a pointer. Each element
    // leads to a rewriter: one the tag made and owns, or one that is written elsewhere in the same
    // rewrite, so that a directory several pointers share is written once.
    class TTiffSubDirToWrite : public TTagToWrite {
    public:
        TTiffSubDirToWrite(TTiffDirectoryRewriter& AParent, uint16_t AOffsetID,
                           std::unique_ptr<TTiffDirectoryRewriter> ADirectory, TTiffDataType ADataType = tdLongWord);
        // Without elements; AddDirectory and AddReference append them.
        TTiffSubDirToWrite(TTiffDirectoryRewriter& AParent, uint16_t AOffsetID, TTiffDataType ADataType);
        void AddDirectory(std::unique_ptr<TTiffDirectoryRewriter> ADirectory);
        void AddReference(TTiffDirectoryRewriter& ADirectory);
        int DirectoryCount() const { return static_cast<int>(FElements.size()); }
        TTiffDirectoryRewriter& Directory(int Index = 0) const;
        // Whether element Index is a rewriter of this tag's own, which the tag lays out and writes.
        bool OwnsDirectory(int Index) const;
        // The NewIFDOffset of each element.
        void WriteData(TStream& Stream, TEndianness Endianness) override;

    private:
        struct TElement {
            TTiffDirectoryRewriter* Target;
            std::unique_ptr<TTiffDirectoryRewriter> Owned;
        };
        std::vector<TElement> FElements;
    };

    // The running offset of one rewrite, shared by all its directories. Items follow each other
    // without padding; none may overlap the protected maker note, which keeps its place.
    struct TNewOffsets {
        int64_t NextOffset = 8;
        const TTagToWrite* ProtectedTag = nullptr;
        // Where the running offset jumped over the protected data; -1 while it has not.
        int64_t JumpedFrom = -1;
        // What the rewrite adds to the old structure: directories and entries of the data model
        // and data of external tags. Everything else stems from the old bytes.
        int64_t AddedSize = 0;

        // The offset of Size new bytes, an even one. EInvalidTiffData when the structure would
        // pass 4 GiB.
        uint32_t Place(int64_t Size);
    };

    // What the rewriters of one rewrite share: the old directories already taken over and the
    // old bytes that tags and image data copy along.
    class TRewriteContext;

    // Runs the callback's AddNewTags, then takes over the old tags of Source (when kept): tags
    // the callback added win, and of old tags sharing an ID only the first is taken. Real
    // sub-directory pointers (IsSubDirectoryPointer) are followed, every element of an array;
    // an element whose directory cannot be read, or that the callback drops, is left out, and
    // a pointer to a directory already taken over in this rewrite refers to that one. Every
    // other tag is copied. Image data (strips, tiles, a JPEG thumbnail) reaching past the end
    // of the old stream keeps its declared length; what is there is copied.
    TTiffDirectoryRewriter(ITiffDirectoryPtr ASource, const ITiffRewriteCallbackPtr& Callback,
                           std::shared_ptr<TRewriteContext> AContext = {});
    TTiffDirectoryRewriter(const TTiffDirectoryRewriter&) = delete;
    TTiffDirectoryRewriter& operator=(const TTiffDirectoryRewriter&) = delete;

    // Only during AddNewTags: EInvalidOperation "Tags can only be added during AddTagsToWrite"
    // afterwards, ETagAlreadyExists when the ID is taken; the tag is freed in both cases.
    void AddTag(std::unique_ptr<TTagToWrite> Tag);
    void AddTag(const ITiffTagPtr& Source);
    // A tag whose data is the bytes DataSource saves, as they are in any byte order and padded
    // with zeros to whole elements of DataType (see MetadataBlockDataType).
    void AddTag(uint16_t ID, IStreamPersist* DataSource, TTiffDataType DataType);
    // A rewriter for SubDirectory under the offset tag OffsetID, unless it drops its directory.
    void AddSubDirectory(uint16_t OffsetID, const ITiffDirectoryPtr& SubDirectory, const ITiffRewriteCallbackPtr& Callback);

    // Index is where a tag of AID is or belongs.
    bool FindTagIndex(uint16_t AID, int& Index) const;
    bool FindTagToWrite(uint16_t ID, TTagToWrite*& Tag) const;
    // Leaves this directory, and its place in the chain or its offset tag, out of the output.
    void IgnoreDirectory() { FRewriteSource = false; }
    bool HasImageData() const { return !FImageInfo.empty(); }

    // On the first main directory: keeps a loaded maker note (Exif tag 37500) at a fixed place,
    // because its internal offsets may count from the TIFF header: where an OffsetSchema tag
    // (59933) says an earlier writer moved it from (old offset minus its value; the tag goes),
    // else at its old offset. Only a place after the header that starts within the old structure
    // is kept, so that the output grows by the maker note at most; with none, the maker note is
    // written like any other data and its OffsetSchema set to 0. HeaderSize: the bytes of the
    // file's header, which no place may overlap.
    bool ProtectMakerNote(TTagToWrite*& MakerNoteTag, int64_t HeaderSize = 8);
    // Adds one image item per element: the data of one pair of offsets and byte-counts tags.
    void InitializeImageInfo(const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& ByteCounts);
    // Places the directory, its data, its sub-directories (when their offset tags come) and
    // its image data. Old bytes that several tags or image items refer to, wholly or in part,
    // are placed once, where the first of them comes.
    void InitializeNewOffsets(TNewOffsets& Offsets);
    // Writes the directory at ABasePosition + NewIFDOffset, then its data, sub-directories and
    // the old bytes it placed (copied in bounded pieces). Bytes a tag reserves but its data does
    // not fill are written as zeros. The byte order of a directory found by the parser is the
    // parser's: old bytes are copied as they are.
    void Write(TStream& AStream, int64_t ABasePosition, TEndianness AEndianness, uint32_t ANextIFDOffset);

    const std::vector<TImageItem>& ImageInfo() const { return FImageInfo; }
    uint32_t NewIFDOffset() const { return FNewIFDOffset; }
    bool RewriteSource() const { return FRewriteSource; }
    const ITiffDirectoryPtr& Source() const { return FSource; }
    int TagCount() const { return static_cast<int>(FTagsToWrite.size()); }
    TTagToWrite& Tags(int Index) const;

private:
    struct TOldBlock;

    bool RewriteOldTag(const TTiffTagInfo& Info, const ITiffRewriteCallbackPtr& Callback,
                       std::unordered_set<uint16_t>& Taken);
    void InsertTag(std::unique_ptr<TTagToWrite> Tag);
    void TakeOverFoundTag(const TTiffTagInfo& Info, const ITiffRewriteCallbackPtr& Callback);
    void TakeOverPointer(const TTiffTagInfo& Info, const std::vector<uint32_t>& Offsets,
                         const ITiffRewriteCallbackPtr& Callback);
    void TryTakeImageData(uint16_t OffsetsID, uint16_t ByteCountsID);
    // Panasonic's single offsets (sensor data, a directory of the maker's) as image items, whose
    // new places they are written as.
    void TakePanasonicOffsets();
    int64_t SelfRelativeDirectorySize(uint32_t Offset) const;
    void RemoveTag(int Index);
    // The bytes of an image item that the old stream holds.
    int64_t PresentImageSize(const TImageItem& Item) const;
    uint32_t PlaceOldBytes(TNewOffsets& Offsets, uint32_t OldOffset, int64_t Size);

    bool FDoneInitialization = false;
    std::vector<TImageItem> FImageInfo;
    uint32_t FNewIFDOffset = 0;
    bool FRewriteSource = true;
    ITiffDirectoryPtr FSource;
    std::vector<TTiffTagInfo> FSourceInfo;
    ITiffParserPtr FSourceParser;
    // The size of the old structure from the parser's base position; 0 without a parser.
    int64_t FOldSize = 0;
    std::vector<std::unique_ptr<TTagToWrite>> FTagsToWrite;
    std::shared_ptr<TRewriteContext> FContext;
    // The blocks of old bytes this directory placed first, and therefore writes.
    std::vector<const TOldBlock*> FOldBlocks;
};

// Stores a whole container as one tag (FMetadataTagID, UNDEFINED) of the first main directory:
// replaced when the owner has data, removed when it is empty. A part of its owner.
class TSimpleTiffRewriteCallbackImpl : public TNoRefCountInterfacedObject, public virtual ITiffRewriteCallback {
public:
    TSimpleTiffRewriteCallbackImpl(IStreamPersistEx& AOwner, uint16_t AMetadataTagID)
        : FMetadataTagID(AMetadataTagID), FOwner(&AOwner) {}

    IStreamPersistEx& Owner() const { return *FOwner; }
    void AddNewTags(TTiffDirectoryRewriter& Rewriter) override;
    void RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType DataType, bool& Rewrite) override;

    // RewriteTiff with this callback. EInvalidTiffData when the owner has data and the file has no
    // first directory to hold it: saving must not succeed without the data.
    void Rewrite(TStream& InStream, TStream& OutStream);

private:
    uint16_t FMetadataTagID;
    IStreamPersistEx* FOwner;
    bool FStoredData = false;  // in the rewrite running
};

// Writes the TIFF structure of InStream anew at OutStream's position, in the same byte order,
// and leaves OutStream at its end. Image data no kept directory refers to is not copied.
// EInvalidTiffData without a TIFF header. A failure leaves OutStream partly written: callers
// write into a temporary stream.
void RewriteTiff(TStream& InStream, TStream& OutStream, const ITiffRewriteCallbackPtr& Callback);
// "II" or "MM", 42 and the offset of the first directory (8 bytes).
void WriteTiffHeader(TStream& Stream, TEndianness Endianness, uint32_t FirstDirectoryOffset);

}  // namespace Tessel::Exif
