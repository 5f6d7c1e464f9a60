// Photoshop image resource blocks, their enumeration, PSD headers and APP13 segments.
#include "Tessel.Exif.BaseUtils.h"

#include <algorithm>

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// TAdobeBlock

TAdobeBlock::TAdobeBlock(TStream& AStream) { LoadFromStream(AStream); }

// The signature goes through GetValidSignature, so a longer one is cut to four characters and a
// shorter one is padded to four.
TAdobeBlock::TAdobeBlock(std::string_view ASignature, uint16_t ATypeID, std::string_view AName, IStreamPersist* ADataSource)
    : TMetadataBlock(ADataSource), FSignature(GetValidSignature(ASignature)), FTypeID(ATypeID), FName(AName)
{
}

void TAdobeBlock::Clear()
{
    FData.Clear();
    // Clear keeps a four-byte signature, because SaveToStream always writes exactly four bytes
    // from it.
    FSignature = GetValidSignature({});
    FTypeID = 0;
    FName.clear();
    // An empty block counts as clean; LoadFromStream sets this back to false at once and restores
    // it only when every field has been read.
    FLoadedCleanly = true;
}

std::string TAdobeBlock::GetValidSignature(std::string_view S)
{
    // The result is always four bytes: the given characters, then a NUL right after them when
    // fewer than four were given, then spaces. For example, "8B" becomes '8', 'B', NUL, ' '.
    std::string Result(4, ' ');
    const size_t Count = std::min<size_t>(S.size(), 4);
    Result.replace(0, Count, S.substr(0, Count));
    if (Count < 4) Result[Count] = '\0';
    return Result;
}

int64_t TAdobeBlock::GetTotalSize()
{
    const int64_t NameLength = std::min<int64_t>(static_cast<int64_t>(FName.size()), 255);
    // The 11 fixed bytes are the signature (4), the type (2), the name length byte (1) and the
    // data size (4). A pad byte follows an even name so that length byte plus name is even. For
    // example, name "ab" with 5 data bytes gives 11 + 2 + 1 + 5 = 19, rounded up to 20. This
    // matches what SaveToStream writes.
    const int64_t Result = 11 + NameLength + (NameLength % 2 == 0 ? 1 : 0) + FData.Size();
    return Result + Result % 2;
}

void TAdobeBlock::LoadFromStream(TStream& Stream, int64_t PosTooFar)
{
    Clear();
    FLoadedCleanly = false;
    // Reads Count bytes only when they lie before PosTooFar.
    const auto TryRead = [&](void* Buffer, int64_t Count) {
        return PosTooFar - Stream.Position() >= Count && TryReadBuffer(Stream, Buffer, static_cast<int32_t>(Count));
    };
    uint8_t Head[7];
    if (!TryRead(Head, 7)) return;
    // The signature is taken as it stands in the file, without GetValidSignature.
    FSignature.assign(reinterpret_cast<const char*>(Head), 4);
    FTypeID = GetWord(Head + 4, BigEndian);
    const uint8_t NameLength = Head[6];
    std::string Name(NameLength, '\0');
    if (!TryRead(Name.data(), NameLength)) return;
    FName = std::move(Name);
    uint8_t Pad[1];
    // Length byte and name take an even number of bytes.
    if (NameLength % 2 == 0 && !TryRead(Pad, 1)) return;
    uint8_t SizeField[4];
    if (!TryRead(SizeField, 4)) return;
    // The size field is read unsigned and then taken as signed, so any value with the top bit set
    // counts as negative and ends the load.
    const auto DataSize = static_cast<int32_t>(GetLongWord(SizeField, BigEndian));
    if (DataSize < 0) return;
    if (DataSize > 0) {
        // The size comes from the file: nothing is allocated for bytes that are not there.
        if (PosTooFar - Stream.Position() < DataSize) return;
        FData.SetSize(DataSize);
        if (!TryReadBuffer(Stream, FData.Memory(), DataSize)) return;
        // Odd data is followed by a pad byte, so the next block starts on an even offset.
        if (DataSize % 2 != 0 && !TryRead(Pad, 1)) return;
    }
    // Any early return leaves whatever fields were already read, with FLoadedCleanly still false.
    FLoadedCleanly = true;
}

void TAdobeBlock::SaveToStream(TStream& Stream)
{
    Stream.WriteBuffer(FSignature.data(), 4);
    WriteWord(Stream, FTypeID, BigEndian);
    // Names longer than 255 bytes are cut when written, as GetTotalSize assumes.
    const auto NameLength = static_cast<uint8_t>(std::min<size_t>(FName.size(), 255));
    const uint8_t Zero = 0;
    Stream.WriteBuffer(&NameLength, 1);
    Stream.WriteBuffer(FName.data(), NameLength);
    if (NameLength % 2 == 0) Stream.WriteBuffer(&Zero, 1);
    const int64_t DataSize = FData.Size();
    WriteLongWord(Stream, static_cast<uint32_t>(DataSize), BigEndian);
    Stream.WriteBuffer(FData.Memory(), DataSize);
    if (DataSize % 2 != 0) Stream.WriteBuffer(&Zero, 1);
}

// ---------------------------------------------------------------------------------------------
// TAdobeResBlockEnumerator

TAdobeResBlockEnumerator::TAdobeResBlockEnumerator(TStream& AStream, std::shared_ptr<void> StreamOwner)
    : FNextPos(AStream.Position()), FPosTooFar(AStream.Size()), FStream(&AStream), FStreamOwner(std::move(StreamOwner))
{
}

bool TAdobeResBlockEnumerator::MoveNext()
{
    // Clearing FCurrent first means an enumerator that has finished reports no current block.
    FCurrent.reset();
    // 12 bytes are the smallest block (no name, no data), which is visited too: skipping a final
    // one would drop it on every rewrite.
    if (!FStream || FPosTooFar - FNextPos < 12) {
        // Dropping the stream and its owner releases data kept alive for the walk, and every later
        // call returns false at once.
        FStream = nullptr;
        FStreamOwner.reset();
        return false;
    }
    // The position is set on each call because the consumer may have moved the stream between
    // calls.
    FStream->SetPosition(FNextPos);
    auto Block = std::make_shared<TAdobeBlock>();
    Block->LoadFromStream(*FStream, FPosTooFar);
    // A block that did not load cleanly is still handed out, but nothing after it can be trusted.
    FNextPos = Block->GetLoadedCleanly() ? FStream->Position() : FPosTooFar;
    FCurrent = std::move(Block);
    return true;
}

// ---------------------------------------------------------------------------------------------
// PSD files

namespace {

// A section length of the PSD header: present and not negative.
int64_t ReadPSDSectionLength(TStream& Stream)
{
    int32_t Length;
    if (!ReadLongInt(Stream, BigEndian, Length) || Length < 0) throw EInvalidPSDHeader();
    return Length;
}

uint16_t ReadPSDWord(TStream& Stream)
{
    uint16_t Value;
    if (!ReadWord(Stream, BigEndian, Value)) throw EReadError();
    return Value;
}

int32_t ReadPSDLongInt(TStream& Stream)
{
    int32_t Value;
    if (!ReadLongInt(Stream, BigEndian, Value)) throw EReadError();
    return Value;
}

}  // namespace

TAdobeResBlockParser::TAdobeResBlockParser(TStream& AStream, TPSDInfo& Info) : TAdobeResBlockEnumerator(AStream)
{
    if (!TryReadHeader(AStream, FixedPSDHeader.data(), FixedPSDHeaderSize)) throw EInvalidPSDHeader();
    TPSDHeaderInfo& Header = Info.Header;
    // The fields are read in file order: channels, height, width, depth, colour mode.
    // WritePSDHeader writes them back in the same order.
    Header.Channels = ReadPSDWord(AStream);
    Header.Height = ReadPSDLongInt(AStream);
    Header.Width = ReadPSDLongInt(AStream);
    Header.Depth = ReadPSDWord(AStream);
    Header.ColorMode = static_cast<TAdobeColorMode>(ReadPSDWord(AStream));
    const int64_t PaletteLength = ReadPSDSectionLength(AStream);
    // Nothing is allocated for bytes that are not there.
    if (PaletteLength > AStream.Size() - AStream.Position()) throw EInvalidPSDHeader();
    Header.PaletteData.resize(static_cast<size_t>(PaletteLength));
    AStream.ReadBuffer(Header.PaletteData.data(), PaletteLength);
    const int64_t ResourcesLength = ReadPSDSectionLength(AStream);
    // The stored size includes the section's own four-byte length field.
    Info.ResourceSectionSize = ResourcesLength + 4;
    // Block enumeration starts right after the resources length field.
    FNextPos = AStream.Position();
    // A file cut off in its resources keeps the blocks that are there, as a JPEG segment does.
    FPosTooFar = std::min(FNextPos + ResourcesLength, AStream.Size());
    Info.LayersSectionSize = 0;
    // The layers length is read only when four bytes lie past the declared end of the resources;
    // otherwise the layers size stays 0. MoveNext seeks to FNextPos, so moving the stream here
    // does not disturb the walk.
    if (AStream.Size() - (FNextPos + ResourcesLength) >= 4) {
        AStream.SetPosition(FNextPos + ResourcesLength);
        Info.LayersSectionSize = ReadPSDSectionLength(AStream) + 4;
    }
}

bool HasPSDHeader(TStream& Stream) { return TryReadHeader(Stream, FixedPSDHeader.data(), FixedPSDHeaderSize, true); }

IAdobeResBlockParserPtr ParsePSDHeader(TStream& AStream, TPSDInfo& Info)
{
    // The whole header is read in the parser's constructor, so header errors are thrown from this
    // call.
    return std::make_shared<TAdobeResBlockParser>(AStream, Info);
}

void WritePSDHeader(TStream& Stream, const TPSDHeaderInfo& Info)
{
    Stream.WriteBuffer(FixedPSDHeader.data(), FixedPSDHeaderSize);
    WriteWord(Stream, Info.Channels, BigEndian);
    WriteLongInt(Stream, Info.Height, BigEndian);
    WriteLongInt(Stream, Info.Width, BigEndian);
    WriteWord(Stream, Info.Depth, BigEndian);
    WriteWord(Stream, static_cast<uint16_t>(Info.ColorMode), BigEndian);
    // The palette length is taken from the vector itself, so the length field and the bytes
    // written always agree.
    WriteLongWord(Stream, static_cast<uint32_t>(Info.PaletteData.size()), BigEndian);
    Stream.WriteBuffer(Info.PaletteData.data(), static_cast<int64_t>(Info.PaletteData.size()));
}

void WritePSDResourceSection(TStream& Stream, std::span<const IAdobeResBlockPtr> Blocks)
{
    // The total is summed before anything is written, because the length field precedes the
    // blocks. Both loops skip null entries, so the count matches the bytes written.
    int64_t Length = 0;
    for (const auto& Block : Blocks)
        if (Block) Length += Block->GetTotalSize();
    WriteLongWord(Stream, static_cast<uint32_t>(Length), BigEndian);
    for (const auto& Block : Blocks)
        if (Block) Block->SaveToStream(Stream);
}

namespace {

std::vector<IAdobeResBlockPtr> ResourceBlocksOf(std::span<const IMetadataBlockPtr> Blocks)
{
    std::vector<IAdobeResBlockPtr> Result;
    Result.reserve(Blocks.size());
    // Blocks that are not Adobe resource blocks become null entries, which the writers skip.
    for (const auto& Block : Blocks) Result.push_back(std::dynamic_pointer_cast<IAdobeResBlock>(Block));
    return Result;
}

}  // namespace

void WritePSDResourceSection(TStream& Stream, std::span<const IMetadataBlockPtr> Blocks)
{
    WritePSDResourceSection(Stream, ResourceBlocksOf(Blocks));
}

void RewritePSDResources(TStream& InStream, TStream& OutStream,
                         const std::function<std::vector<IAdobeResBlockPtr>(std::vector<IAdobeResBlockPtr> FileBlocks)>& NewResources)
{
    // The PSD data may start anywhere in the stream; all offsets are taken relative to this
    // position.
    const int64_t StartPos = InStream.Position();
    TPSDInfo Info;
    const IAdobeResBlockParserPtr Parser = ParsePSDHeader(InStream, Info);
    // Offsets in the header count from the file's start, wherever the stream holds it.
    const int64_t ResourcesEnd = std::min(StartPos + Info.LayersSectionOffset(), InStream.Size());
    // Unreadable equal to ResourcesEnd means there are no raw resource bytes to keep.
    int64_t Unreadable = ResourcesEnd;
    // The first block starts after the section's four-byte length field.
    int64_t BlockStart = StartPos + Info.ResourceSectionOffset() + 4;
    std::vector<IAdobeResBlockPtr> FileBlocks;
    for (const auto& Block : Enumerate(Parser)) {
        if (!Block->GetLoadedCleanly()) {
            // From the first block that did not load cleanly to the end of the section, the bytes
            // are later copied raw behind the new blocks.
            Unreadable = BlockStart;
            break;
        }
        // The position after a clean block is where the next block starts.
        BlockStart = InStream.Position();
        FileBlocks.push_back(Block);
    }
    // The callback receives the file's clean blocks and returns the complete list to write.
    const std::vector<IAdobeResBlockPtr> Blocks = NewResources(std::move(FileBlocks));
    WritePSDHeader(OutStream, Info.Header);
    // LengthAt marks the resources length field so it can be patched once raw bytes are appended.
    const int64_t LengthAt = OutStream.Position();
    WritePSDResourceSection(OutStream, Blocks);
    if (Unreadable < ResourcesEnd) {
        InStream.SetPosition(Unreadable);
        OutStream.CopyFrom(InStream, ResourcesEnd - Unreadable);
        // The section's length counts the bytes kept too.
        const int64_t End = OutStream.Position();
        OutStream.SetPosition(LengthAt);
        // For example, 20 bytes of new blocks plus 6 kept bytes give End - LengthAt = 4 + 20 + 6 =
        // 30, so the length written is 26.
        WriteLongWord(OutStream, static_cast<uint32_t>(End - LengthAt - 4), BigEndian);
        OutStream.SetPosition(End);
    }
    // The rest as it is, as far as a cut-off file has it.
    InStream.SetPosition(ResourcesEnd);
    // The copy is guarded because CopyFrom with a count of 0 would copy the whole stream.
    if (ResourcesEnd < InStream.Size()) OutStream.CopyFrom(InStream, InStream.Size() - ResourcesEnd);
}

// ---------------------------------------------------------------------------------------------
// New blocks and APP13 segments

IAdobeResBlockPtr CreateAdobeBlock(uint16_t TypeID, IStreamPersist* DataSource)
{
    // New blocks use the "8BIM" signature and an empty name.
    return std::make_shared<TAdobeBlock>("8BIM", TypeID, "", DataSource);
}

std::shared_ptr<TUserJPEGSegment> CreateAdobeApp13Segment(std::span<const IAdobeResBlockPtr> Blocks)
{
    auto Result = std::make_shared<TUserJPEGSegment>(jmApp13);
    TCustomMemoryStream& Data = Result->GetData();
    // The Photoshop header precedes the blocks, matching what IsAdobeApp13 looks for. The position
    // is reset afterwards so readers start at the header.
    Data.WriteBuffer(TUserJPEGSegment::AdobeHeader.data(), static_cast<int64_t>(TUserJPEGSegment::AdobeHeader.size()));
    for (const auto& Block : Blocks)
        if (Block) Block->SaveToStream(Data);
    Data.SetPosition(0);
    return Result;
}

std::shared_ptr<TUserJPEGSegment> CreateAdobeApp13Segment(std::span<const IMetadataBlockPtr> Blocks)
{
    return CreateAdobeApp13Segment(ResourceBlocksOf(Blocks));
}

void WriteAdobeApp13Segments(TStream& Stream, std::span<const IAdobeResBlockPtr> Blocks)
{
    TMemoryStream Resources;
    for (const auto& Block : Blocks)
        if (Block) Block->SaveToStream(Resources);
    const auto& Header = TUserJPEGSegment::AdobeHeader;
    const auto HeaderSize = static_cast<int64_t>(Header.size());
    // The header is copied once into the front of the buffer; each segment reuses it and
    // overwrites only the bytes behind it.
    std::vector<uint8_t> Piece(static_cast<size_t>(MaxJPEGSegmentDataSize));
    std::copy(Header.begin(), Header.end(), Piece.begin());
    int64_t Pos = 0;
    do {
        // Each segment carries the header plus at most MaxJPEGSegmentDataSize minus the header
        // size of resource bytes, so a block may be split across segments. The do-while writes one
        // header-only segment when there are no blocks. For example, resources of twice the room
        // plus one byte give three segments, the last holding one byte.
        const int64_t Count = std::min(MaxJPEGSegmentDataSize - HeaderSize, Resources.Size() - Pos);
        std::copy_n(Resources.Memory() + Pos, Count, Piece.begin() + HeaderSize);
        WriteJPEGSegment(Stream, jmApp13, Piece.data(), HeaderSize + Count);
        Pos += Count;
    } while (Pos < Resources.Size());
}

}  // namespace Tessel::Exif
