// JPEG marker segments: the segment objects, the forward-only segment parser and the writers.
#include "Tessel.Exif.BaseUtils.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

namespace Tessel::Exif {

namespace {

// Searches read a stream that is not in memory in pieces of this size.
constexpr int64_t SearchChunkSize = 64 * 1024;

// Hands the bytes from From to the end of the stream to Search, a memory stream's in place and
// at once, any other stream's piece by piece, until Search returns a stream position (>= 0).
// Search(P, Count, Pos) sees Count bytes that stand at Pos; it may keep state across pieces.
template <class TSearch>
int64_t SearchStream(TStream& Stream, int64_t From, TSearch Search)
{
    const int64_t Size = Stream.Size();
    if (From >= Size) return -1;
    if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(&Stream)) return Search(Memory->Memory() + From, Size - From, From);
    std::vector<uint8_t> Chunk(static_cast<size_t>(std::min(Size - From, SearchChunkSize)));
    Stream.SetPosition(From);
    for (int64_t Pos = From; Pos < Size;) {
        const int64_t Count = Stream.Read(Chunk.data(), std::min(Size - Pos, SearchChunkSize));
        if (Count <= 0) break;
        const int64_t Found = Search(Chunk.data(), Count, Pos);
        if (Found >= 0) return Found;
        Pos += Count;
    }
    return -1;
}

// Looks for FF D9 in Count bytes at Pos; PrevWasFF carries a 0xFF that ended the previous piece.
// Every 0xFF may start the pair, so FF FF D9 (a fill byte before EOI) is found. Returns the
// position just after the D9 byte, or -1.
int64_t FindEOIPair(const uint8_t* P, int64_t Count, int64_t Pos, bool& PrevWasFF)
{
    for (int64_t I = 0; I < Count; ++I) {
        if (PrevWasFF && P[I] == jmEndOfImage) return Pos + I + 1;
        PrevWasFF = P[I] == jmNewOrPadding;
    }
    return -1;
}

// Looks for a marker in Count bytes at Pos: 0xFF bytes and a byte that is not 0xFF. RunStart
// carries a run of 0xFF across pieces (-1 when none). Returns the position of the run's first
// 0xFF, or -1.
int64_t FindMarker(const uint8_t* P, int64_t Count, int64_t Pos, int64_t& RunStart)
{
    for (int64_t I = 0; I < Count; ++I) {
        if (P[I] == jmNewOrPadding) {
            if (RunStart < 0) RunStart = Pos + I;
        } else if (RunStart >= 0) {
            return RunStart;
        }
    }
    return -1;
}

}  // namespace

const std::array<uint8_t, 14> TUserJPEGSegment::AdobeHeader = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
const std::array<uint8_t, 19> TUserJPEGSegment::OldAdobeHeader = {'A', 'd', 'o', 'b', 'e', '_', 'P', 'h', 'o', 't',
                                                                  'o', 's', 'h', 'o', 'p', '2', '.', '5', ':'};

// ---------------------------------------------------------------------------------------------
// TUserJPEGSegment

TUserJPEGSegment::TUserJPEGSegment(TJPEGMarker AMarkerNum, IStreamPersist* ASource)
    : TMetadataBlock(ASource), FMarkerNum(AMarkerNum)
{
    FData.SetPosition(0);
}

TUserJPEGSegment::TUserJPEGSegment(TJPEGMarker AMarkerNum, TStream& Source, int32_t DataSize)
    : TMetadataBlock(Source, DataSize), FMarkerNum(AMarkerNum)
{
}

bool TUserJPEGSegment::IsAdobeApp13()
{
    FAdobeHeaderSize = 0;
    if (FMarkerNum != jmApp13 || FData.Size() < 20) return false;
    const uint8_t* P = FData.Memory();
    if (std::equal(AdobeHeader.begin(), AdobeHeader.end(), P))
        FAdobeHeaderSize = static_cast<int32_t>(AdobeHeader.size());
    else if (std::equal(OldAdobeHeader.begin(), OldAdobeHeader.end(), P))
        FAdobeHeaderSize = static_cast<int32_t>(OldAdobeHeader.size());
    return FAdobeHeaderSize != 0;
}

IAdobeResBlockEnumeratorPtr TUserJPEGSegment::GetEnumerator()
{
    if (!IsAdobeApp13()) return std::make_shared<TAdobeResBlockEnumerator>();
    FData.SetPosition(FAdobeHeaderSize);
    // The enumerator walks our data: it keeps us alive when we are shared.
    return std::make_shared<TAdobeResBlockEnumerator>(FData, weak_from_this().lock());
}

bool TUserJPEGSegment::IsIPTCBlock(bool CheckID)
{
    for (const auto& Block : TEnumeration(GetEnumerator()))
        if (Block->IsIPTCBlock(CheckID)) return true;
    return false;
}

void TUserJPEGSegment::LoadFromStream(TStream& Stream)
{
    FData.Clear();
    TJPEGMarker Marker;
    do
        Marker = ReadByte(Stream);
    while (Marker == jmNewOrPadding);
    FMarkerNum = Marker;
    if (MarkersWithNoData.Contains(Marker)) return;
    uint16_t Length;
    if (!ReadWord(Stream, BigEndian, Length)) throw EReadError();
    // The length counts itself; what is not there is not allocated.
    const int64_t DataSize = int64_t{Length} - 2;
    if (DataSize < 0 || Stream.Size() - Stream.Position() < DataSize) throw EReadError();
    FData.SetSize(DataSize);
    try {
        Stream.ReadBuffer(FData.Memory(), DataSize);
    } catch (...) {
        FData.Clear();
        throw;
    }
}

void TUserJPEGSegment::SaveToStream(TStream& Stream) { WriteJPEGSegment(Stream, FMarkerNum, FData, 0); }

// ---------------------------------------------------------------------------------------------
// TFoundJPEGSegment

TFoundJPEGSegment::TFoundJPEGSegment(TJPEGMarker AMarkerNum, int32_t ADataSize, TStream& ASource)
    : TUserJPEGSegment(AMarkerNum, ASource, MarkersWithNoData.Contains(AMarkerNum) ? 0 : ADataSize),
      // The data has been read by now: count back over it, the length field and the marker.
      FOffset(ASource.Position() - FData.Size() - (MarkersWithNoData.Contains(AMarkerNum) ? 2 : 4))
{
}

uint32_t TFoundJPEGSegment::GetTotalSize()
{
    return static_cast<uint32_t>(FData.Size()) + (MarkersWithNoData.Contains(FMarkerNum) ? 2 : 4);
}

// ---------------------------------------------------------------------------------------------
// TJPEGHeaderParser

TJPEGHeaderParser::TJPEGHeaderParser(TStream& JPEGStream, const TJPEGMarkers& MarkersToLookFor, std::shared_ptr<void> StreamOwner)
    : FMarkersToLookFor(MarkersToLookFor), FStartPos(JPEGStream.Position()), FStream(&JPEGStream),
      FStreamOwner(std::move(StreamOwner))
{
    uint16_t Header;
    if (!ReadWord(JPEGStream, SmallEndian, Header)) throw EReadError();
    if (Header != JPEGFileHeader) throw EInvalidJPEGHeader();
    FSavedPos = FStartPos + 2;
}

void TJPEGHeaderParser::Finish()
{
    FStream = nullptr;
    FStreamOwner.reset();
}

bool TJPEGHeaderParser::MoveNext()
{
    FCurrent.reset();
    if (!FStream || FLastMarker == jmEndOfImage) return false;
    TStream& Stream = *FStream;
    Stream.SetPosition(FSavedPos);
    // After SOS comes the entropy-coded data: the walk never reads it as markers.
    if (FLastMarker != jmStartOfScan) {
        const int64_t Size = Stream.Size();
        for (;;) {
            uint8_t Byte;
            if (!TryReadBuffer(Stream, &Byte, 1)) return EndCutOff(Stream.Position());
            if (Byte != jmNewOrPadding) {
                if (!SkipJunk(Stream.Position() - 1)) break;
                continue;
            }
            const int64_t FillStart = Stream.Position() - 1;
            TJPEGMarker Marker;
            do
                if (!TryReadBuffer(Stream, &Marker, 1)) return EndCutOff(FillStart);
            while (Marker == jmNewOrPadding);
            const int64_t MarkerOffset = Stream.Position() - 2;
            FLastMarker = Marker;
            int32_t DataSize = 0;
            if (!MarkersWithNoData.Contains(Marker)) {
                uint16_t Length;
                if (!ReadWord(Stream, BigEndian, Length)) return EndCutOff(MarkerOffset);
                // A length below 2 cannot count itself, and where the segment ends is unknown:
                // the walk ends here. Taken as 64 KiB it would swallow the following data.
                if (Length < 2) {
                    Finish();
                    return false;
                }
                DataSize = Length - 2;
                // Decoders and the other tools keep what came before a segment the file does
                // not hold whole, and so does the walk.
                if (Size - Stream.Position() < DataSize) return EndCutOff(MarkerOffset);
            }
            if (FMarkersToLookFor.Contains(Marker)) {
                const auto Segment = std::make_shared<TFoundJPEGSegment>(Marker, DataSize, Stream);
                Segment->SetFillStart(FillStart);
                FCurrent = Segment;
                FSavedPos = Stream.Position();
                return true;
            }
            if (Marker == jmEndOfImage) break;
            Stream.Seek(DataSize, soCurrent);
            if (Marker == jmStartOfScan) break;
        }
    }
    if (FLastMarker == jmStartOfScan && FMarkersToLookFor.Contains(jmEndOfImage) && FindEndOfImage()) return true;
    Finish();
    return false;
}

bool TJPEGHeaderParser::EndCutOff(int64_t At)
{
    FCutOffAt = At;
    Finish();
    return false;
}

bool TJPEGHeaderParser::SkipJunk(int64_t From)
{
    TStream& Stream = *FStream;
    int64_t RunStart = -1;
    const int64_t Marker = SearchStream(Stream, From, [&RunStart](const uint8_t* P, int64_t Count, int64_t Pos) {
        return FindMarker(P, Count, Pos, RunStart);
    });
    const int64_t End = Marker >= 0 ? Marker : Stream.Size();
    FSkippedJunk.push_back({From, End - From});
    Stream.SetPosition(End);
    return Marker >= 0;
}

bool TJPEGHeaderParser::FindEndOfImage()
{
    TStream& Stream = *FStream;
    FSavedPos = Stream.Position();
    bool PrevWasFF = false;
    const int64_t EndOfEOI = SearchStream(Stream, FSavedPos, [&PrevWasFF](const uint8_t* P, int64_t Count, int64_t Pos) {
        return FindEOIPair(P, Count, Pos, PrevWasFF);
    });
    if (EndOfEOI < 0) {
        Stream.Seek(0, soEnd);
        return false;
    }
    Stream.SetPosition(EndOfEOI);
    FCurrent = std::make_shared<TFoundJPEGSegment>(jmEndOfImage, 0, Stream);
    FLastMarker = jmEndOfImage;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TJPEGStartOfFrameData

std::optional<TJPEGStartOfFrameData> TJPEGStartOfFrameData::TryRead(IJPEGSegment& Segment)
{
    TCustomMemoryStream& Data = Segment.GetData();
    if (!StartOfFrameMarkers.Contains(Segment.GetMarkerNum()) || Data.Size() < 6) return std::nullopt;
    const uint8_t* P = Data.Memory();
    return TJPEGStartOfFrameData{P[0], P[1], P[2], P[3], P[4], P[5]};
}

// ---------------------------------------------------------------------------------------------
// Unit functions

IJPEGHeaderParserPtr JPEGHeader(TStream& JPEGStream, const TJPEGMarkers& MarkersToLookFor)
{
    return std::make_shared<TJPEGHeaderParser>(JPEGStream, MarkersToLookFor);
}

IJPEGHeaderParserPtr JPEGHeader(IStreamPersist& JPEGImage, const TJPEGMarkers& MarkersToLookFor)
{
    auto Stream = std::make_shared<TMemoryStream>();
    JPEGImage.SaveToStream(*Stream);
    Stream->SetPosition(0);
    return std::make_shared<TJPEGHeaderParser>(*Stream, MarkersToLookFor, Stream);
}

namespace {

bool IsPhotoshopApp13Piece(IJPEGSegment& Segment)
{
    const auto& Header = TUserJPEGSegment::AdobeHeader;
    TCustomMemoryStream& Data = Segment.GetData();
    return Segment.GetMarkerNum() == jmApp13 && Data.Size() >= static_cast<int64_t>(Header.size()) &&
           std::equal(Header.begin(), Header.end(), Data.Memory());
}

// Photoshop APP13 pieces joined into one segment.
class TJoinedAdobeApp13Segment : public TUserJPEGSegment, public virtual IFoundJPEGSegment {
public:
    explicit TJoinedAdobeApp13Segment(IFoundJPEGSegment& First)
        : TUserJPEGSegment(jmApp13), FOffset(First.GetOffset()), FFillStart(First.GetFillStart()),
          FEnd(First.GetOffset() + First.GetTotalSize())
    {
        TCustomMemoryStream& Data = First.GetData();
        FData.WriteBuffer(Data.Memory(), Data.Size());
    }

    void Append(IFoundJPEGSegment& Next)
    {
        TCustomMemoryStream& Data = Next.GetData();
        const auto HeaderSize = static_cast<int64_t>(AdobeHeader.size());
        FData.WriteBuffer(Data.Memory() + HeaderSize, Data.Size() - HeaderSize);
        FEnd = Next.GetOffset() + Next.GetTotalSize();
    }

    int64_t GetOffset() override { return FOffset; }
    int64_t GetOffsetOfData() override { return FOffset + 4; }
    uint32_t GetTotalSize() override { return static_cast<uint32_t>(FEnd - FOffset); }
    int64_t GetFillStart() override { return FFillStart; }

private:
    int64_t FOffset;
    int64_t FFillStart;
    int64_t FEnd;
};

class TAdobeApp13JoiningParser : public virtual IJPEGHeaderParser,
                                 public std::enable_shared_from_this<TAdobeApp13JoiningParser> {
public:
    TAdobeApp13JoiningParser(TStream& JPEGStream, const TJPEGMarkers& MarkersToLookFor)
        : FInner(JPEGHeader(JPEGStream, MarkersToLookFor + TJPEGMarkers{jmApp13})), FMarkersToLookFor(MarkersToLookFor)
    {
    }

    IFoundJPEGSegmentPtr GetCurrent() override { return FCurrent; }
    IJPEGHeaderParserPtr GetEnumerator() override { return shared_from_this(); }
    const std::vector<TJPEGJunk>& GetSkippedJunk() override { return FInner->GetSkippedJunk(); }
    int64_t GetCutOffAt() override { return FInner->GetCutOffAt(); }

    bool MoveNext() override
    {
        FCurrent.reset();
        while (IFoundJPEGSegmentPtr Segment = NextPiece()) {
            if (IsPhotoshopApp13Piece(*Segment)) Segment = JoinFollowingPieces(Segment);
            if (FMarkersToLookFor.Contains(Segment->GetMarkerNum())) {
                FCurrent = std::move(Segment);
                return true;
            }
        }
        return false;
    }

private:
    IFoundJPEGSegmentPtr NextPiece()
    {
        if (FPending) return std::exchange(FPending, nullptr);
        return FInner->MoveNext() ? FInner->GetCurrent() : nullptr;
    }

    // Only pieces without anything between them belong together (fill bytes aside); the total
    // size stays within what a segment's size can tell.
    IFoundJPEGSegmentPtr JoinFollowingPieces(const IFoundJPEGSegmentPtr& First)
    {
        std::shared_ptr<TJoinedAdobeApp13Segment> Joined;
        int64_t End = First->GetOffset() + First->GetTotalSize();
        while (IFoundJPEGSegmentPtr Next = NextPiece()) {
            const int64_t NextEnd = Next->GetOffset() + Next->GetTotalSize();
            if (!IsPhotoshopApp13Piece(*Next) || Next->GetFillStart() != End || NextEnd - First->GetOffset() > INT32_MAX) {
                FPending = std::move(Next);
                break;
            }
            if (!Joined) Joined = std::make_shared<TJoinedAdobeApp13Segment>(*First);
            Joined->Append(*Next);
            End = NextEnd;
        }
        return Joined ? Joined : First;
    }

    IJPEGHeaderParserPtr FInner;
    TJPEGMarkers FMarkersToLookFor;
    IFoundJPEGSegmentPtr FCurrent;
    IFoundJPEGSegmentPtr FPending;  // read ahead while joining
};

}  // namespace

IJPEGHeaderParserPtr JPEGHeaderJoiningAdobeApp13(TStream& JPEGStream, const TJPEGMarkers& MarkersToLookFor)
{
    return std::make_shared<TAdobeApp13JoiningParser>(JPEGStream, MarkersToLookFor);
}

bool HasJPEGHeader(TStream& Stream)
{
    static constexpr uint8_t Header[2] = {0xFF, jmStartOfImage};
    return TryReadHeader(Stream, Header, 2, true);
}

bool HasJPEGHeader(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    return HasJPEGHeader(Stream);
}

int64_t FindJPEGStart(TStream& Stream)
{
    const int64_t Start = Stream.Position();
    uint8_t Head[MaxJPEGJunkHeader + 3];
    const int64_t Count = Stream.Read(Head, sizeof Head);
    Stream.SetPosition(Start);
    const auto StartsWith = [&](std::string_view Magic) {
        return Count >= static_cast<int64_t>(Magic.size()) &&
               std::equal(Magic.begin(), Magic.end(), Head, [](char M, uint8_t H) { return static_cast<uint8_t>(M) == H; });
    };
    if (StartsWith("\xFF\xD8")) return Start;
    // Photoshop and TIFF files, raw ones too, hold JPEG previews of their own.
    if (StartsWith("8BPS") || StartsWith("II") || StartsWith("MM")) return -1;
    for (int64_t I = 1; I + 2 < Count; ++I)
        if (Head[I] == jmNewOrPadding && Head[I + 1] == jmStartOfImage && Head[I + 2] == jmNewOrPadding) return Start + I;
    return -1;
}

int64_t GetJPEGDataSize(TStream& Data, bool ReturnZeroIfFindNoEOI)
{
    const int64_t OrigPos = Data.Position();
    int64_t Result = ReturnZeroIfFindNoEOI ? 0 : Data.Size() - OrigPos;
    for ([[maybe_unused]] const auto& Segment : Enumerate(JPEGHeader(Data, {jmEndOfImage}))) Result = Data.Position() - OrigPos;
    Data.SetPosition(OrigPos);
    return Result;
}

void WriteJPEGFileHeader(TStream& Stream) { WriteWord(Stream, JPEGFileHeader, SmallEndian); }

namespace {

// A length field that disagrees with the data would corrupt the rest of the file.
void CheckSegmentDataSize(TJPEGMarker MarkerNum, int64_t DataSize)
{
    if (DataSize < 0 || DataSize > MaxJPEGSegmentDataSize)
        throw EInvalidJPEGSegmentSize(Format("JPEG segment data of %d bytes exceeds the limit of %d bytes", DataSize,
                                             MaxJPEGSegmentDataSize));
    if (DataSize > 0 && MarkersWithNoData.Contains(MarkerNum))
        throw EInvalidJPEGSegmentSize(Format("JPEG marker %s has no data, but %d bytes were given",
                                             IntToHex(MarkerNum, 2), DataSize));
}

}  // namespace

void WriteJPEGSegment(TStream& Stream, TJPEGMarker MarkerNum, const void* Data, int64_t DataSize)
{
    CheckSegmentDataSize(MarkerNum, DataSize);
    RTL_ASSERT(Data || DataSize == 0, "Tessel.Exif.BaseUtils");
    const uint16_t Length = static_cast<uint16_t>(DataSize + 2);
    const TJPEGSegmentHeader Header{jmNewOrPadding, MarkerNum, static_cast<uint8_t>(Length >> 8), static_cast<uint8_t>(Length)};
    // A bare marker has no length field.
    Stream.WriteBuffer(&Header, MarkersWithNoData.Contains(MarkerNum) ? 2 : sizeof Header);
    if (DataSize != 0) Stream.WriteBuffer(Data, DataSize);
}

void WriteJPEGSegment(TStream& Stream, TJPEGMarker MarkerNum, TStream& Data, int64_t DataSize)
{
    if (DataSize == 0) {
        Data.SetPosition(0);
        DataSize = Data.Size();
    }
    CheckSegmentDataSize(MarkerNum, DataSize);
    if (DataSize == 0) {
        WriteJPEGSegment(Stream, MarkerNum, nullptr, 0);
        return;
    }
    if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(&Data)) {
        const int64_t Pos = Memory->Position();
        if (Memory->Size() - Pos < DataSize) throw EReadError();
        WriteJPEGSegment(Stream, MarkerNum, Memory->Memory() + Pos, DataSize);
        Memory->Seek(DataSize, soCurrent);
    } else {
        std::vector<uint8_t> Buffer(static_cast<size_t>(DataSize));
        Data.ReadBuffer(Buffer.data(), DataSize);
        WriteJPEGSegment(Stream, MarkerNum, Buffer.data(), DataSize);
    }
}

void WriteJPEGSegment(TStream& Stream, IJPEGSegment& Segment)
{
    WriteJPEGSegment(Stream, Segment.GetMarkerNum(), Segment.GetData(), 0);
}

}  // namespace Tessel::Exif
