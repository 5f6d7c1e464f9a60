// Containers of the metadata library: raw metadata blocks and tag-value records, JPEG marker
// segments, JPEG rewriting, Photoshop resource blocks and PSD headers.
//
// Interfaces are abstract classes handed around as std::shared_ptr; interface inheritance is
// virtual so that a class can implement an interface and derive from a class implementing its
// base. Objects whose lifetime belongs to an owner hand themselves out through
// TNoRefCountInterfacedObject::InterfaceRef, a pointer that does not keep them alive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel.Exif.StreamHelper.h"
#include "rtl/FileUtils.h"

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// Library exceptions

RTL_DECLARE_EXCEPTION(ETesselExifException, Exception);

class EUnsupportedGraphicFormat : public ETesselExifException {
public:
    EUnsupportedGraphicFormat();
    using ETesselExifException::ETesselExifException;
};

class EInvalidJPEGHeader : public ETesselExifException {
public:
    EInvalidJPEGHeader();
    using ETesselExifException::ETesselExifException;
};

class EInvalidPSDHeader : public ETesselExifException {
public:
    EInvalidPSDHeader();
    using ETesselExifException::ETesselExifException;
};

class EInvalidTiffData : public ETesselExifException {
public:
    EInvalidTiffData();
    using ETesselExifException::ETesselExifException;
};

// "Tag with ID of "%d" already exists in section".
class ETagAlreadyExists : public EInvalidTiffData {
public:
    explicit ETagAlreadyExists(int TagID);
};

// A JPEG segment that cannot be written as asked: data beyond what its 16-bit length field can
// count, or data for a marker that stands alone. Raised before anything is written.
RTL_DECLARE_EXCEPTION(EInvalidJPEGSegmentSize, ETesselExifException);

// ---------------------------------------------------------------------------------------------
// Persistence and lifetime

class IStreamPersistEx : public virtual IStreamPersist {
public:
    virtual bool GetEmpty() = 0;
};

// Base of objects destroyed by their owner that still expose interfaces.
class TNoRefCountInterfacedObject {
public:
    virtual ~TNoRefCountInterfacedObject() = default;

    // This object as interface I, without ownership: the pointer is valid while the owner keeps
    // the object. Empty when the object does not implement I.
    template <class I>
    std::shared_ptr<I> InterfaceRef()
    {
        return std::shared_ptr<I>(std::shared_ptr<void>(), dynamic_cast<I*>(this));
    }
};

// Range-for over an enumerator (MoveNext, then GetCurrent), which it keeps alive:
//   for (const auto& Segment : Enumerate(JPEGHeader(Stream, {jmApp1}))) ...
template <class TEnumerator>
class TEnumeration {
public:
    explicit TEnumeration(std::shared_ptr<TEnumerator> Enumerator) : FEnumerator(std::move(Enumerator)) {}

    class iterator {
    public:
        using value_type = decltype(std::declval<TEnumerator&>().GetCurrent());
        using difference_type = std::ptrdiff_t;

        explicit iterator(TEnumerator* Enumerator) : FEnumerator(Enumerator) { ++*this; }
        value_type operator*() const { return FEnumerator->GetCurrent(); }
        iterator& operator++()
        {
            if (FEnumerator && !FEnumerator->MoveNext()) FEnumerator = nullptr;
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return FEnumerator == nullptr; }

    private:
        TEnumerator* FEnumerator;
    };

    iterator begin() { return iterator(FEnumerator.get()); }
    std::default_sentinel_t end() { return {}; }

private:
    std::shared_ptr<TEnumerator> FEnumerator;
};

template <class TEnumerable>
auto Enumerate(const std::shared_ptr<TEnumerable>& Source)
{
    return TEnumeration(Source->GetEnumerator());
}

// ---------------------------------------------------------------------------------------------
// Header constants of JPEG segments

struct TJPEGSegment {
    // "Exif" 00 00, the start of an EXIF APP1 segment's data.
    static const std::array<uint8_t, 6> ExifHeader;
    // The XMP namespace name for packets in JPEG with one zero byte: the start of an XMP APP1
    // segment's data.
    static const std::array<uint8_t, 29> XMPHeader;
    // The start of an APP1 segment that carries a part of a packet too large for the XMP segment
    // (extended XMP). The identifier is followed by the 32-character GUID of the whole part, its
    // full length and the offset of this piece (big-endian 32-bit each), then the piece.
    static const std::array<uint8_t, 35> XMPExtensionHeader;
};
inline constexpr int64_t XMPExtensionGUIDSize = 32;
inline constexpr int64_t XMPExtensionDataOffset = 35 + XMPExtensionGUIDSize + 8;

// ---------------------------------------------------------------------------------------------
// Metadata blocks

class IMetadataBlock {
public:
    virtual ~IMetadataBlock() = default;
    virtual TCustomMemoryStream& GetData() = 0;
    virtual bool IsExifBlock(bool CheckID = true) = 0;
    virtual bool IsIPTCBlock(bool CheckID = true) = 0;
    virtual bool IsXMPBlock(bool CheckID = true) = 0;
};
using IMetadataBlockPtr = std::shared_ptr<IMetadataBlock>;

class TMetadataBlock : public virtual IMetadataBlock {
public:
    // A block's own storage; while DisableChanges is set, writing and resizing fail with
    // "Stream is read-only".
    class TDataStream : public TMemoryStream {
    public:
        ~TDataStream() override;
        int64_t Write(const void* Buffer, int64_t Count) override;
        void SetSize(int64_t NewSize) override;
        bool DisableChanges() const { return FDisableChanges; }
        void SetDisableChanges(bool Value) { FDisableChanges = Value; }

    protected:
        void Realloc(int64_t NewCapacity) override;

    private:
        bool FDisableChanges = false;
    };

    // Lets DataSource save itself into the data (position left at the end) when given.
    explicit TMetadataBlock(IStreamPersist* DataSource = nullptr);
    // Copies BytesToRead bytes from DataSource's position; EReadError when it is short.
    TMetadataBlock(TStream& DataSource, int32_t BytesToRead);

    TCustomMemoryStream& GetData() override { return FData; }
    TDataStream& Data() { return FData; }
    bool IsExifBlock(bool CheckID = true) override;
    bool IsIPTCBlock(bool CheckID = true) override;
    bool IsXMPBlock(bool CheckID = true) override;

protected:
    virtual bool HasExifBlockID() { return false; }
    virtual bool HasIPTCBlockID() { return false; }
    virtual bool HasXMPBlockID() { return false; }

    TDataStream FData;
};

// ---------------------------------------------------------------------------------------------
// IPTC data-set headers

struct TIPTCTagInfo {
    uint8_t SectionID = 0;  // record number 1..9
    uint8_t TagID = 0;      // data-set number
    int32_t DataSize = 0;
};

struct TAdobeResBlock {
    static constexpr uint8_t NewIPTCTagMarker = 0x1C;

    // Reads a data-set header: marker 1C, record 1..9, data set, 16-bit big-endian size. A size
    // with the top bit set announces an extended size: FF FC (4 bytes follow), FF FE (2 bytes),
    // FF FF (1 byte), or 80 01..80 04 (1..4 bytes). Negative or unreadable extended sizes are
    // not a header. On failure, or with AlwaysResetStreamPos, the stream goes back 5 bytes.
    static bool TryReadIPTCHeader(TStream& Stream, TIPTCTagInfo& TagInfo, bool AlwaysResetStreamPos = false);
};

// ---------------------------------------------------------------------------------------------
// JPEG markers and marker sets

// A marker is the byte that follows 0xFF in the file.
using TJPEGMarker = uint8_t;

inline constexpr TJPEGMarker jmNewOrPadding = 0xFF;
inline constexpr TJPEGMarker jmStartOfImage = 0xD8;
inline constexpr TJPEGMarker jmEndOfImage = 0xD9;
inline constexpr TJPEGMarker jmQuantizationTable = 0xDB;
inline constexpr TJPEGMarker jmStartOfFrame0 = 0xC0;
inline constexpr TJPEGMarker jmStartOfFrame1 = 0xC1;
inline constexpr TJPEGMarker jmStartOfFrame2 = 0xC2;
inline constexpr TJPEGMarker jmStartOfFrame3 = 0xC3;
inline constexpr TJPEGMarker jmStartOfFrame5 = 0xC5;
inline constexpr TJPEGMarker jmStartOfFrame6 = 0xC6;
inline constexpr TJPEGMarker jmStartOfFrame7 = 0xC7;
inline constexpr TJPEGMarker jmJPEGExtension = 0xC8;
inline constexpr TJPEGMarker jmHuffmanTable = 0xC4;
inline constexpr TJPEGMarker jmRestartInternal = 0xDD;
inline constexpr TJPEGMarker jmComment = 0xFE;
inline constexpr TJPEGMarker jmAppSpecificFirst = 0xE0;
inline constexpr TJPEGMarker jmAppSpecificLast = 0xEF;
inline constexpr TJPEGMarker jmJFIF = 0xE0;
inline constexpr TJPEGMarker jmApp1 = 0xE1;
inline constexpr TJPEGMarker jmApp13 = 0xED;
inline constexpr TJPEGMarker jmStartOfScan = 0xDA;

// A set of markers: one bit for each of the 256 byte values.
class TJPEGMarkers {
public:
    constexpr TJPEGMarkers() = default;
    constexpr TJPEGMarkers(std::initializer_list<TJPEGMarker> Markers)
    {
        for (auto M : Markers) Include(M);
    }
    static constexpr TJPEGMarkers Range(TJPEGMarker First, TJPEGMarker Last)
    {
        TJPEGMarkers Result;
        for (unsigned M = First; M <= Last; ++M) Result.Include(static_cast<TJPEGMarker>(M));
        return Result;
    }

    constexpr bool Contains(TJPEGMarker M) const { return (FBits[M >> 6] >> (M & 63)) & 1; }
    constexpr void Include(TJPEGMarker M) { FBits[M >> 6] |= uint64_t{1} << (M & 63); }
    constexpr void Exclude(TJPEGMarker M) { FBits[M >> 6] &= ~(uint64_t{1} << (M & 63)); }
    constexpr bool Empty() const { return (FBits[0] | FBits[1] | FBits[2] | FBits[3]) == 0; }

    constexpr TJPEGMarkers operator+(const TJPEGMarkers& Other) const
    {
        TJPEGMarkers Result;
        for (int I = 0; I < 4; ++I) Result.FBits[I] = FBits[I] | Other.FBits[I];
        return Result;
    }
    constexpr TJPEGMarkers operator-(const TJPEGMarkers& Other) const
    {
        TJPEGMarkers Result;
        for (int I = 0; I < 4; ++I) Result.FBits[I] = FBits[I] & ~Other.FBits[I];
        return Result;
    }
    constexpr bool operator==(const TJPEGMarkers&) const = default;

private:
    std::array<uint64_t, 4> FBits{};
};

inline constexpr TJPEGMarkers AnyJPEGMarker = TJPEGMarkers::Range(0x00, 0xFF);
inline constexpr TJPEGMarkers AllJPEGMarkers = AnyJPEGMarker;
// 0xC4 is DHT, not a frame.
inline constexpr TJPEGMarkers StartOfFrameMarkers = {jmStartOfFrame0, jmStartOfFrame1, jmStartOfFrame2, jmStartOfFrame3,
                                                     jmStartOfFrame5, jmStartOfFrame6, jmStartOfFrame7};
// Bare two-byte markers: no length field follows them.
inline constexpr TJPEGMarkers MarkersWithNoData = TJPEGMarkers{0x00, 0x01} + TJPEGMarkers::Range(0xD0, jmEndOfImage);

// FF D8 (SOI) read as one small-endian word.
inline constexpr uint16_t JPEGFileHeader = 0xD8FF;

// The largest segment data whose length (data + 2) fits the 16-bit field.
inline constexpr int64_t MaxJPEGSegmentDataSize = 65533;

// The wire form of a segment header; a marker without data has only the first two bytes.
struct TJPEGSegmentHeader {
    uint8_t NewMarkerByte = jmNewOrPadding;
    uint8_t MarkerNum = 0;
    uint8_t DataSizeHi = 0;
    uint8_t DataSizeLo = 0;

    // The big-endian length field: the data size plus the field's own two bytes.
    uint16_t DataSizeBigEndian() const { return static_cast<uint16_t>(DataSizeHi << 8 | DataSizeLo); }
};
static_assert(sizeof(TJPEGSegmentHeader) == 4);

// ---------------------------------------------------------------------------------------------
// Photoshop resource blocks: interfaces (the JPEG segments hand out their enumerator)

class IAdobeResBlock : public virtual IMetadataBlock {
public:
    virtual std::string GetSignature() = 0;
    virtual void SetSignature(std::string_view Value) = 0;
    virtual uint16_t GetTypeID() = 0;
    virtual void SetTypeID(uint16_t Value) = 0;
    virtual std::string GetName() = 0;
    virtual void SetName(std::string_view Value) = 0;
    virtual int64_t GetTotalSize() = 0;
    virtual bool GetLoadedCleanly() = 0;
    virtual bool HasIPTCData() = 0;
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
};
using IAdobeResBlockPtr = std::shared_ptr<IAdobeResBlock>;

class IAdobeResBlockEnumerator {
public:
    virtual ~IAdobeResBlockEnumerator() = default;
    virtual IAdobeResBlockPtr GetCurrent() = 0;
    virtual bool MoveNext() = 0;
};
using IAdobeResBlockEnumeratorPtr = std::shared_ptr<IAdobeResBlockEnumerator>;

class IAdobeResBlockParser : public virtual IAdobeResBlockEnumerator {
public:
    virtual IAdobeResBlockEnumeratorPtr GetEnumerator() = 0;
};
using IAdobeResBlockParserPtr = std::shared_ptr<IAdobeResBlockParser>;

// ---------------------------------------------------------------------------------------------
// JPEG segments

class IJPEGSegment : public virtual IMetadataBlock {
public:
    // The Photoshop resource blocks of an APP13 segment; nothing for any other segment.
    virtual IAdobeResBlockEnumeratorPtr GetEnumerator() = 0;
    virtual TJPEGMarker GetMarkerNum() = 0;
    virtual bool IsAdobeApp13() = 0;
};
using IJPEGSegmentPtr = std::shared_ptr<IJPEGSegment>;

// Whether the segment is an APP1 segment of extended XMP, long enough for its fixed fields.
bool IsXMPExtensionSegment(IJPEGSegment& Segment);

class IFoundJPEGSegment : public virtual IJPEGSegment {
public:
    // Stream position of the 0xFF directly before the marker byte.
    virtual int64_t GetOffset() = 0;
    virtual int64_t GetOffsetOfData() = 0;
    // Marker, length field and data.
    virtual uint32_t GetTotalSize() = 0;
    // Stream position of the first of the fill bytes (0xFF) before the one at GetOffset; GetOffset
    // when there are none.
    virtual int64_t GetFillStart() = 0;
};
using IFoundJPEGSegmentPtr = std::shared_ptr<IFoundJPEGSegment>;

class IJPEGHeaderParser;
using IJPEGHeaderParserPtr = std::shared_ptr<IJPEGHeaderParser>;

// Bytes between segments that are no marker, skipped by the walk.
struct TJPEGJunk {
    int64_t Offset;  // stream position of the first byte
    int64_t Size;
    bool operator==(const TJPEGJunk&) const = default;
};

class IJPEGHeaderParser {
public:
    virtual ~IJPEGHeaderParser() = default;
    virtual IFoundJPEGSegmentPtr GetCurrent() = 0;
    virtual IJPEGHeaderParserPtr GetEnumerator() = 0;
    virtual bool MoveNext() = 0;
    // The junk skipped so far, in stream order.
    virtual const std::vector<TJPEGJunk>& GetSkippedJunk() = 0;
    // Where the walk ended because the stream ends before the segments do (a marker, length
    // field or segment data cut off): the offset of the segment that is not whole, or the end of
    // the stream where no marker follows. -1 while the walk has not ended so.
    virtual int64_t GetCutOffAt() = 0;
};

// A segment held in memory; Data is its data without marker and length.
class TUserJPEGSegment : public TMetadataBlock,
                         public virtual IJPEGSegment,
                         public virtual IStreamPersistEx,
                         public std::enable_shared_from_this<TUserJPEGSegment> {
public:
    // "Photoshop 3.0" 00 and the older "Adobe_Photoshop2.5:", the openings of a Photoshop APP13.
    static const std::array<uint8_t, 14> AdobeHeader;
    static const std::array<uint8_t, 19> OldAdobeHeader;

    // Lets ASource save itself into Data when given; Data's position is then 0.
    explicit TUserJPEGSegment(TJPEGMarker AMarkerNum = 0, IStreamPersist* ASource = nullptr);

    IAdobeResBlockEnumeratorPtr GetEnumerator() override;
    TJPEGMarker GetMarkerNum() override { return FMarkerNum; }
    bool IsAdobeApp13() override;
    bool IsIPTCBlock(bool CheckID = true) override;
    bool GetEmpty() override { return FData.Size() == 0; }
    // Reads one segment, with or without the 0xFF bytes before its marker; a cut-off segment
    // leaves Data empty and raises EReadError.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

protected:
    // For the parser: reads the segment's data from Source's position.
    TUserJPEGSegment(TJPEGMarker AMarkerNum, TStream& Source, int32_t DataSize);

    bool HasExifBlockID() override { return FMarkerNum == jmApp1; }
    bool HasIPTCBlockID() override { return FMarkerNum == jmApp13; }
    bool HasXMPBlockID() override { return FMarkerNum == jmApp1; }

    int32_t FAdobeHeaderSize = 0;  // 0, 14 or 19, set by IsAdobeApp13
    TJPEGMarker FMarkerNum;
};

// A segment found in a stream by the parser; it keeps a copy of its data.
class TFoundJPEGSegment : public TUserJPEGSegment, public virtual IFoundJPEGSegment {
public:
    // Source stands just after the length field (after the marker for a marker without data);
    // ADataSize bytes are read from there, EReadError when they are not all there.
    TFoundJPEGSegment(TJPEGMarker AMarkerNum, int32_t ADataSize, TStream& ASource);

    int64_t GetOffset() override { return FOffset; }
    int64_t GetOffsetOfData() override { return FOffset + 4; }
    uint32_t GetTotalSize() override;
    int64_t GetFillStart() override { return FFillStart; }
    // Set by the walk, which knows where the run of 0xFF before the marker began.
    void SetFillStart(int64_t Value) { FFillStart = std::min(Value, FOffset); }

private:
    int64_t FOffset;
    int64_t FFillStart = FOffset;
};

// Walks the marker segments after SOI, forward only, and yields those of MarkersToLookFor. Other
// segments are skipped by seeking; the walk ends at SOS (or EOI), after which, when EOI is
// wanted, the entropy-coded data is searched for it. Each MoveNext first restores the position
// it left, so callers may use the stream in between.
//
// Where a marker should begin and another byte stands, the walk goes on at the next 0xFF that
// is followed by a byte other than 0xFF, as decoders and the other metadata tools do, and
// remembers the junk it skipped; junk up to the end of the stream ends the walk. Like those
// tools, it takes FF 00 there for a marker without data, as it does after any segment. A file cut
// off inside a marker, length field or segment ends the walk there: the segments before it are
// yielded, the cut one is not, and GetCutOffAt tells where.
class TJPEGHeaderParser : public virtual IJPEGHeaderParser, public std::enable_shared_from_this<TJPEGHeaderParser> {
public:
    // EReadError when fewer than 2 bytes are there, EInvalidJPEGHeader when they are not FF D8.
    // StreamOwner, when given, is kept until the walk ends (a stream made for the parser).
    TJPEGHeaderParser(TStream& JPEGStream, const TJPEGMarkers& MarkersToLookFor, std::shared_ptr<void> StreamOwner = {});

    IFoundJPEGSegmentPtr GetCurrent() override { return FCurrent; }
    IJPEGHeaderParserPtr GetEnumerator() override { return shared_from_this(); }
    bool MoveNext() override;
    const std::vector<TJPEGJunk>& GetSkippedJunk() override { return FSkippedJunk; }
    int64_t GetCutOffAt() override { return FCutOffAt; }

private:
    bool FindEndOfImage();
    // Ends the walk at a segment the stream does not hold whole; returns false.
    bool EndCutOff(int64_t At);
    // Skips the junk from From to the next marker; false when none follows.
    bool SkipJunk(int64_t From);
    void Finish();

    IFoundJPEGSegmentPtr FCurrent;
    std::vector<TJPEGJunk> FSkippedJunk;
    int64_t FCutOffAt = -1;
    TJPEGMarker FLastMarker = 0;
    TJPEGMarkers FMarkersToLookFor;
    int64_t FSavedPos;
    int64_t FStartPos;
    TStream* FStream;  // null once the walk has ended
    std::shared_ptr<void> FStreamOwner;
};

// The fixed fields of a SOFn segment's data.
struct TJPEGStartOfFrameData {
    uint8_t SamplePrecision = 0;
    uint8_t ImageHeightHi = 0;
    uint8_t ImageHeightLo = 0;
    uint8_t ImageWidthHi = 0;
    uint8_t ImageWidthLo = 0;
    uint8_t ComponentCount = 0;

    uint16_t ImageWidth() const { return static_cast<uint16_t>(ImageWidthHi << 8 | ImageWidthLo); }
    uint16_t ImageHeight() const { return static_cast<uint16_t>(ImageHeightHi << 8 | ImageHeightLo); }

    // The fields of a segment of StartOfFrameMarkers whose data holds them; empty otherwise.
    static std::optional<TJPEGStartOfFrameData> TryRead(IJPEGSegment& Segment);
};

IJPEGHeaderParserPtr JPEGHeader(TStream& JPEGStream, const TJPEGMarkers& MarkersToLookFor = AnyJPEGMarker);
// Walks the picture's saved form, held in a memory stream the parser owns.
IJPEGHeaderParserPtr JPEGHeader(IStreamPersist& JPEGImage, const TJPEGMarkers& MarkersToLookFor = AnyJPEGMarker);
// As JPEGHeader, but Photoshop APP13 segments ("Photoshop 3.0") that follow one another directly
// come as one: Photoshop cuts resource data too big for one segment anywhere, also inside a
// block, and readers join the pieces. That segment's data is the header and the data after each
// piece's header; its offset and fill start are the first piece's, its total size reaches to the
// end of the last.
IJPEGHeaderParserPtr JPEGHeaderJoiningAdobeApp13(TStream& JPEGStream, const TJPEGMarkers& MarkersToLookFor = AnyJPEGMarker);

// Whether the next two bytes are FF D8; the position is unchanged.
bool HasJPEGHeader(TStream& Stream);
bool HasJPEGHeader(const std::string& FileName);
// Where the JPEG at the position begins: right there when FF D8 stands there, else behind junk
// where FF D8 FF stands within the next MaxJPEGJunkHeader bytes, as readers find the picture
// behind another program's header. -1 when there is none, or the stream begins as a TIFF or
// Photoshop file ("II", "MM", "8BPS"). The position is unchanged. A JPEG behind junk is read,
// never written: the saves take only a stream that begins with FF D8.
inline constexpr int64_t MaxJPEGJunkHeader = 1024;
int64_t FindJPEGStart(TStream& Stream);

// Bytes from the position to the end of the EOI marker; without EOI, 0 or the rest of the stream.
// The position is unchanged; EInvalidJPEGHeader when no FF D8 stands there.
int64_t GetJPEGDataSize(TStream& Data, bool ReturnZeroIfFindNoEOI = false);

void WriteJPEGFileHeader(TStream& Stream);
// The writers raise EInvalidJPEGSegmentSize before writing anything when the data exceeds
// MaxJPEGSegmentDataSize, or when a marker of MarkersWithNoData is given data.
void WriteJPEGSegment(TStream& Stream, TJPEGMarker MarkerNum, const void* Data, int64_t DataSize);
// DataSize 0 takes the whole of Data from its start; otherwise DataSize bytes from its position.
void WriteJPEGSegment(TStream& Stream, TJPEGMarker MarkerNum, TStream& Data, int64_t DataSize = 0);
void WriteJPEGSegment(TStream& Stream, IJPEGSegment& Segment);

// ---------------------------------------------------------------------------------------------
// Rewriting JPEG metadata segments, and the save driver of the containers

// Writes the complete new content of the file in InStream (at its start) to OutStream (empty).
using TGraphicSaveMethod = std::function<void(TStream& InStream, TStream& OutStream)>;
// Looks at the header at Stream's position and sets Method for a format the container can save
// into; leaves it empty for any other. The position is unchanged.
using TGetGraphicSaveMethod = std::function<void(TStream& Stream, TGraphicSaveMethod& Method)>;

// Content of this size or more is produced in a temporary file instead of memory.
inline constexpr int64_t MaxInMemoryGraphicSize = 16777215;

// Lets the save method that DetectTypeFunc picks write the new content into a temporary stream
// and copies it over the whole stream only when it is complete. The stream is first grown to the
// new size, so that a refusal comes before any byte has changed, and cut at the end.
// EUnsupportedGraphicFormat (stream unchanged) when DetectTypeFunc picks none.
void DoSaveToGraphic(TStream& GraphicStream, const TGetGraphicSaveMethod& DetectTypeFunc);
// The same for a file, atomically: the new content goes to a new file beside it, which takes
// its permission bits and replaces it by a rename. On any failure the file stays as it was and
// the new one is removed. A file the user may not write is refused (EFOpenError). A read error
// fails the save (EReadError), although the save methods take short data as they find it.
void DoSaveToGraphic(const std::string& FileName, const TGetGraphicSaveMethod& DetectTypeFunc);

// The save of a file in two steps: the constructor writes the new content completely into a
// replacement beside the file (TReplacementFile), and Commit puts it in the file's place. Until
// then the file is unchanged; a replacement dropped without Commit leaves nothing behind. The
// file stays open, under an exclusive lock (OpenForSaving), until then, so that no other save
// comes between reading and replacing it. Commit may run on another thread, so that the waits for
// the disk of several files overlap.
class TGraphicReplacement {
public:
    // As DoSaveToGraphic: EUnsupportedGraphicFormat, what the save method raises, file errors.
    TGraphicReplacement(const std::string& FileName, const TGetGraphicSaveMethod& DetectTypeFunc);
    // The same for the file Source was opened on by OpenForSaving, which the caller may have
    // read already under its lock; the replacement holds the lock from then on.
    TGraphicReplacement(std::unique_ptr<TFileStream> Source, const TGetGraphicSaveMethod& DetectTypeFunc);
    // The content made from SourceFileName, which is only read, for DestFileName.
    TGraphicReplacement(const std::string& SourceFileName, const std::string& DestFileName,
                        const TGetGraphicSaveMethod& DetectTypeFunc);

    const std::string& FileName() const { return FFileName; }
    // The bytes of the new content, all of them on the disk already.
    int64_t Size() { return FReplacement->Stream().Size(); }
    void Commit() { FReplacement->Commit(); }

private:
    TGraphicReplacement(std::unique_ptr<TFileStream> Source, const std::string& DestFileName,
                        const TGetGraphicSaveMethod& DetectTypeFunc);

    std::string FFileName;
    std::unique_ptr<TFileStream> FSource;
    std::unique_ptr<TReplacementFile> FReplacement;
};
// The same for a picture object: saved into memory, rewritten and loaded back.
void DoSaveToGraphic(IStreamPersist& Graphic, const TGetGraphicSaveMethod& DetectTypeFunc);
// Writes the rewritten content of SourceFileName to DestFileName, created or replaced as above;
// the source is only read.
void SaveGraphicAs(const std::string& SourceFileName, const std::string& DestFileName,
                   const TGetGraphicSaveMethod& DetectTypeFunc);

// A source of XMP that lays its packet out over the segments of a JPEG file itself.
class IJPEGXMPSource {
public:
    virtual ~IJPEGXMPSource() = default;
    // Writes the packet for the XMP segment (without its identifier) to Packet and returns the data
    // of the extended XMP segments that carry the rest of it. KeepExtension tells whether the
    // extension segments the file has still belong to the packet written.
    virtual std::vector<std::string> SaveToJPEGSegments(TStream& Packet, bool& KeepExtension) = 0;
};

// Writes the JPEG of InStream (from its position) with SOI, its APP0 segments, the EXIF APP1
// segment, the XMP APP1 segment, then everything else in its old order. An absent source keeps
// the old segment (moved up); a source that is Empty removes it. Only the first EXIF and the
// first XMP segment are replaced; later ones stay where they are, as do fill bytes. Segments are
// made before anything is written: EInvalidJPEGSegmentSize for one beyond 65533 bytes of data.
// EInvalidJPEGHeader when InStream does not hold a JPEG. The extended XMP segments of a replaced
// XMP segment go with it, unless its IJPEGXMPSource keeps them; new ones follow the XMP segment.
// Returns where in OutStream the EXIF segment was written; -1 when none was.
int64_t UpdateApp1JPEGSegments(TStream& InStream, TStream& OutStream, IStreamPersistEx* NewExifSource,
                               IStreamPersistEx* NewXMPSource);
// Copies the JPEG of InStream without the segments before SOS whose marker is in Markers;
// returns the markers of the segments left out.
TJPEGMarkers DoRemoveJPEGSegments(TStream& InStream, TStream& OutStream, const TJPEGMarkers& Markers);
// The same for a picture object, which is loaded again only when something was removed.
TJPEGMarkers RemoveJPEGSegments(IStreamPersist& JPEGImage, const TJPEGMarkers& Markers);

// ---------------------------------------------------------------------------------------------
// Photoshop resource blocks and PSD files

class TAdobeBlock : public TMetadataBlock, public virtual IAdobeResBlock {
public:
    TAdobeBlock() { Clear(); }
    explicit TAdobeBlock(TStream& AStream);
    TAdobeBlock(std::string_view ASignature, uint16_t ATypeID, std::string_view AName, IStreamPersist* ADataSource = nullptr);

    void Clear();
    // Four bytes: S's first ones, a zero byte after a shorter S, spaces for the rest.
    static std::string GetValidSignature(std::string_view S);

    std::string GetSignature() override { return FSignature; }
    void SetSignature(std::string_view Value) override { FSignature = GetValidSignature(Value); }
    uint16_t GetTypeID() override { return FTypeID; }
    void SetTypeID(uint16_t Value) override { FTypeID = Value; }
    // The name's bytes as stored in the file.
    std::string GetName() override { return FName; }
    void SetName(std::string_view Value) override { FName = Value; }
    // The bytes SaveToStream writes.
    int64_t GetTotalSize() override;
    bool GetLoadedCleanly() override { return FLoadedCleanly; }
    bool HasIPTCData() override { return IsIPTCBlock(true); }

    void LoadFromStream(TStream& Stream) override { LoadFromStream(Stream, Stream.Size()); }
    // Loads a block that must end by PosTooFar. A block cut off there or with a negative size
    // keeps what was read and reports LoadedCleanly false; nothing is allocated for data that
    // is not there.
    void LoadFromStream(TStream& Stream, int64_t PosTooFar);
    void SaveToStream(TStream& Stream) override;

protected:
    bool HasExifBlockID() override { return FTypeID == 0x0422; }
    bool HasIPTCBlockID() override { return FTypeID == 0x0404; }
    bool HasXMPBlockID() override { return FTypeID == 0x0424; }

private:
    bool FLoadedCleanly = true;
    std::string FSignature;
    uint16_t FTypeID = 0;
    std::string FName;
};

// Walks consecutive blocks from the stream's position to its end.
class TAdobeResBlockEnumerator : public virtual IAdobeResBlockEnumerator {
public:
    // Yields nothing.
    TAdobeResBlockEnumerator() = default;
    // StreamOwner, when given, is kept until the walk ends.
    explicit TAdobeResBlockEnumerator(TStream& AStream, std::shared_ptr<void> StreamOwner = {});

    IAdobeResBlockPtr GetCurrent() override { return FCurrent; }
    bool MoveNext() override;

protected:
    IAdobeResBlockPtr FCurrent;
    int64_t FNextPos = 0;
    int64_t FPosTooFar = 0;
    TStream* FStream = nullptr;  // null once the walk has ended
    std::shared_ptr<void> FStreamOwner;
};

enum class TAdobeColorMode : uint16_t {
    cmMonochrome, cmGrayscale, cmIndexed, cmRGB, cmCMYK, cmMultichannel, cmHalftone, cmLAB
};
using enum TAdobeColorMode;

struct TPSDHeaderInfo {
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t Channels = 0;
    uint16_t Depth = 0;
    TAdobeColorMode ColorMode = cmMonochrome;  // the file's code, whatever its value
    std::vector<uint8_t> PaletteData;
};

struct TPSDInfo {
    TPSDHeaderInfo Header;
    // Each section with its 4-byte length field. 64-bit: a length near 2^31 plus 4 must not wrap.
    int64_t ResourceSectionSize = 0;
    int64_t LayersSectionSize = 0;

    // File offsets of the sections' length fields.
    int64_t ResourceSectionOffset() const { return 30 + static_cast<int64_t>(Header.PaletteData.size()); }
    int64_t LayersSectionOffset() const { return ResourceSectionOffset() + ResourceSectionSize; }
};

// "8BPS", version 1, six reserved zero bytes.
inline constexpr std::array<uint8_t, 12> FixedPSDHeader = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
inline constexpr int FixedPSDHeaderSize = 12;

// Reads a PSD header and walks the image resources.
class TAdobeResBlockParser : public TAdobeResBlockEnumerator,
                             public virtual IAdobeResBlockParser,
                             public std::enable_shared_from_this<TAdobeResBlockParser> {
public:
    // AStream stands at the start of a PSD file. EInvalidPSDHeader without the fixed header, for
    // colour mode data that is not there whole, and for a resources or layers length that is
    // negative or (resources) missing; EReadError when the header fields are cut off. A cut-off
    // file is read as far as it goes: the resources are walked up to its end, and the sizes
    // keep the declared lengths (LayersSectionSize is 0 when the file ends before its field).
    TAdobeResBlockParser(TStream& AStream, TPSDInfo& Info);

    IAdobeResBlockEnumeratorPtr GetEnumerator() override { return shared_from_this(); }
};

// A block with signature "8BIM", the type, an empty name and the source's data.
IAdobeResBlockPtr CreateAdobeBlock(uint16_t TypeID, IStreamPersist* DataSource);
// An APP13 segment: AdobeHeader, then each block as saved, in order.
std::shared_ptr<TUserJPEGSegment> CreateAdobeApp13Segment(std::span<const IAdobeResBlockPtr> Blocks);
// The same for the resource blocks of a list of any blocks.
std::shared_ptr<TUserJPEGSegment> CreateAdobeApp13Segment(std::span<const IMetadataBlockPtr> Blocks);
// Writes the blocks as APP13 segments: AdobeHeader and the saved blocks, cut into as many
// segments as their size needs; no blocks give one segment of the header alone.
void WriteAdobeApp13Segments(TStream& Stream, std::span<const IAdobeResBlockPtr> Blocks);

// Whether the next 12 bytes are FixedPSDHeader; the position is unchanged.
bool HasPSDHeader(TStream& Stream);
IAdobeResBlockParserPtr ParsePSDHeader(TStream& AStream, TPSDInfo& Info);
// The header up to the end of the colour mode data.
void WritePSDHeader(TStream& Stream, const TPSDHeaderInfo& Info);
// The resources length and the blocks; empty entries are skipped.
void WritePSDResourceSection(TStream& Stream, std::span<const IAdobeResBlockPtr> Blocks);
// The same; entries that are not resource blocks count as empty.
void WritePSDResourceSection(TStream& Stream, std::span<const IMetadataBlockPtr> Blocks);
// Copies the Photoshop file of InStream (at its position) to OutStream with the resources that
// NewResources makes of the file's own, and every other byte as it is. A resource that does not
// read cleanly ends the walk; it and the rest of the section are kept behind the new ones.
void RewritePSDResources(TStream& InStream, TStream& OutStream,
                         const std::function<std::vector<IAdobeResBlockPtr>(std::vector<IAdobeResBlockPtr> FileBlocks)>& NewResources);

// ---------------------------------------------------------------------------------------------
// Load errors of TIFF directories

enum class TMetadataLoadError : uint8_t { leBadOffset, leBadTagCount, leBadTagHeader };
using enum TMetadataLoadError;

// A set of TMetadataLoadError.
class TMetadataLoadErrors {
public:
    constexpr TMetadataLoadErrors() = default;
    constexpr TMetadataLoadErrors(std::initializer_list<TMetadataLoadError> Errors)
    {
        for (auto E : Errors) Include(E);
    }
    constexpr void Include(TMetadataLoadError E) { FBits |= Bit(E); }
    constexpr void Exclude(TMetadataLoadError E) { FBits &= static_cast<uint8_t>(~Bit(E)); }
    constexpr bool Contains(TMetadataLoadError E) const { return FBits & Bit(E); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TMetadataLoadErrors& operator+=(TMetadataLoadErrors Other)
    {
        FBits |= Other.FBits;
        return *this;
    }
    constexpr bool operator==(const TMetadataLoadErrors&) const = default;

private:
    static constexpr uint8_t Bit(TMetadataLoadError E) { return static_cast<uint8_t>(1u << static_cast<uint8_t>(E)); }
    uint8_t FBits = 0;
};

// ---------------------------------------------------------------------------------------------
// Tag-value records: a value with a missing-or-invalid state. Comparisons with a missing side are
// false, except that two missing values are equal (and <=, >=).

struct TDateTimeTagValue {
    static constexpr TDateTime FirstValidDateTime = -693593.0;  // 0001-01-01
    static constexpr TDateTime MissingOrInvalidValue = -700000.0;

    TDateTime FValue = MissingOrInvalidValue;

    constexpr TDateTimeTagValue() = default;
    constexpr TDateTimeTagValue(TDateTime Value) : FValue(Value) {}
    static constexpr TDateTimeTagValue CreateMissingOrInvalid() { return {}; }
    static TDateTimeTagValue CreateFromString(std::string_view AString);

    constexpr bool MissingOrInvalid() const { return FValue < FirstValidDateTime; }
    constexpr TDateTime Value() const { return FValue; }
    constexpr operator TDateTime() const { return FValue; }

    friend constexpr bool operator==(TDateTimeTagValue A, TDateTimeTagValue B)
    {
        return A.MissingOrInvalid() ? B.MissingOrInvalid() : (!B.MissingOrInvalid() && A.FValue == B.FValue);
    }
    friend constexpr bool operator<(TDateTimeTagValue A, TDateTimeTagValue B)
    {
        return !A.MissingOrInvalid() && !B.MissingOrInvalid() && A.FValue < B.FValue;
    }
    friend constexpr bool operator>(TDateTimeTagValue A, TDateTimeTagValue B) { return B < A; }
    friend constexpr bool operator<=(TDateTimeTagValue A, TDateTimeTagValue B) { return A == B || A < B; }
    friend constexpr bool operator>=(TDateTimeTagValue A, TDateTimeTagValue B) { return A == B || A > B; }
};

// The integer records share their logic; T is the value type.
template <typename T>
struct TIntegerTagValue {
    T FValue = 0;
    bool FMissingOrInvalid = true;

    constexpr TIntegerTagValue() = default;
    constexpr TIntegerTagValue(T Value) : FValue(Value), FMissingOrInvalid(false) {}
    constexpr bool MissingOrInvalid() const { return FMissingOrInvalid; }
    constexpr T Value() const { return FValue; }

    friend constexpr bool operator==(const TIntegerTagValue& A, const TIntegerTagValue& B)
    {
        return A.FValue == B.FValue && A.FMissingOrInvalid == B.FMissingOrInvalid;
    }
    friend constexpr bool operator<(const TIntegerTagValue& A, const TIntegerTagValue& B)
    {
        return !A.FMissingOrInvalid && !B.FMissingOrInvalid && A.FValue < B.FValue;
    }
    friend constexpr bool operator>(const TIntegerTagValue& A, const TIntegerTagValue& B) { return B < A; }
    friend constexpr bool operator<=(const TIntegerTagValue& A, const TIntegerTagValue& B) { return A == B || A < B; }
    friend constexpr bool operator>=(const TIntegerTagValue& A, const TIntegerTagValue& B) { return A == B || A > B; }
};

struct TLongIntTagValue : TIntegerTagValue<int32_t> {
    using TIntegerTagValue::TIntegerTagValue;
    constexpr TLongIntTagValue(TIntegerTagValue V) : TIntegerTagValue(V) {}
    static constexpr TLongIntTagValue CreateMissingOrInvalid() { return {}; }
    static TLongIntTagValue CreateFromString(std::string_view AString);
    constexpr operator int32_t() const { return FValue; }
    constexpr operator int64_t() const { return FValue; }
    constexpr TLongIntTagValue operator-() const
    {
        // Negating the smallest value keeps it; no overflow.
        return FMissingOrInvalid ? TLongIntTagValue() : TLongIntTagValue(static_cast<int32_t>(0u - static_cast<uint32_t>(FValue)));
    }
};

struct TLongWordTagValue : TIntegerTagValue<uint32_t> {
    using TIntegerTagValue::TIntegerTagValue;
    constexpr TLongWordTagValue(TIntegerTagValue V) : TIntegerTagValue(V) {}
    static constexpr TLongWordTagValue CreateMissingOrInvalid() { return {}; }
    static TLongWordTagValue CreateFromString(std::string_view AString);
    constexpr operator uint32_t() const { return FValue; }
    constexpr operator int64_t() const { return FValue; }
    constexpr operator uint64_t() const { return FValue; }
};

struct TWordTagValue : TIntegerTagValue<uint16_t> {
    using TIntegerTagValue::TIntegerTagValue;
    constexpr TWordTagValue(TIntegerTagValue V) : TIntegerTagValue(V) {}
    static constexpr TWordTagValue CreateMissingOrInvalid() { return {}; }
    static TWordTagValue CreateFromString(std::string_view AString);
    constexpr operator uint16_t() const { return FValue; }
    constexpr operator int32_t() const { return FValue; }
    constexpr operator int64_t() const { return FValue; }
    constexpr operator uint64_t() const { return FValue; }
    constexpr operator TLongIntTagValue() const
    {
        return FMissingOrInvalid ? TLongIntTagValue() : TLongIntTagValue(static_cast<int32_t>(FValue));
    }
    constexpr operator TLongWordTagValue() const
    {
        return FMissingOrInvalid ? TLongWordTagValue() : TLongWordTagValue(static_cast<uint32_t>(FValue));
    }
};

// ---------------------------------------------------------------------------------------------
// Text utilities

// UTF-8 bytes as text; ill-formed sequences become U+FFFD.
std::string UTF8ToString(const void* UTF8Buffer, int64_t ByteLen);
// Two upper-case hexadecimal digits per byte.
std::string BinToHexStr(const void* Data, int64_t Size);

}  // namespace Tessel::Exif
