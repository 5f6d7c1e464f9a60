/*
 * Reads metadata from CR3 files and refuses to write them. The top-level boxes and those directly
 * inside `moov` are scanned; the first XMP `uuid` box gives the XMP text, and the CMT1 to CMT4
 * children of the first camera `uuid` box give four TIFF blocks. TBlockReader turns the first
 * directory of each block into a TIfd tree whose values are converted to one target byte order.
 * JoinCameraBlocks links those trees into one IFD0 with Exif, maker-note and GPS pointers, and
 * TTiffBuilder lays the tree out with new offsets.
 */
#include "Tessel.Exif.Formats.CR3.h"

#include <algorithm>
#include <map>
#include <set>

#include "Tessel.Exif.Formats.HEIF.h"
#include "Tessel.Exif.TagIDs.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

namespace {

using namespace Boxes;

// The uuid of the box whose children are the CMT blocks.
constexpr TUuid CanonUuid{0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                          0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
// The uuid of the box whose body is the XMP packet.
constexpr TUuid XMPUuid{0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                        0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

// One directory taken out of its block, its values already in the byte order of the block
// being built.
struct TIfd;

// When Sub is set, the builder ignores Value and writes the offset of the laid-out sub-directory
// instead. Value always holds the entry's bytes in the target byte order.
struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    TBytes Value;
    std::shared_ptr<TIfd> Sub;   // a directory the entry points to
    bool SubInline = false;      // the directory is the entry's value (a maker note)
};

struct TIfd {
    std::vector<TEntry> Entries;

    // Removes every entry with the tag, so that a pointer pushed afterwards is the only one with
    // it.
    void Drop(uint16_t Tag)
    {
        std::erase_if(Entries, [&](const TEntry& E) { return E.Tag == Tag; });
    }
};

// The first directory of one camera block, a TIFF structure of its own.
class TBlockReader {
public:
    // Block is held by reference and must outlive the reader; every warning is prefixed with Name.
    TBlockReader(const TBytes& Block, TEndianness Target, std::vector<std::string>& Warnings, const char* Name)
        : FBlock(Block), FTarget(Target), FWarnings(Warnings), FName(Name)
    {
    }

    // Only the first directory is read; its 4-byte link to a next directory is never followed. The
    // offset in bytes 4 to 7 counts from the start of the block.
    std::shared_ptr<TIfd> First()
    {
        if (FBlock.size() < 8 || !BlockEndianness(FBlock, FSource)) return Fail("no TIFF header");
        return Directory(GetLongWord(FBlock.data() + 4, FSource), 0);
    }

    // E is set only on success and is left untouched when the four bytes are neither form of the
    // header.
    static bool BlockEndianness(const TBytes& Block, TEndianness& E)
    {
        if (Block.size() < 4) return false;
        if (Block[0] == 'I' && Block[1] == 'I' && Block[2] == 42 && Block[3] == 0) E = SmallEndian;
        else if (Block[0] == 'M' && Block[1] == 'M' && Block[2] == 0 && Block[3] == 42) E = BigEndian;
        else return false;
        return true;
    }

private:
    const TBytes& FBlock;
    TEndianness FTarget;
    TEndianness FSource = SmallEndian;
    std::vector<std::string>& FWarnings;
    const char* FName;
    std::set<uint32_t> FVisited;

    // Returns null so a caller can write `return Fail(...)`; callers that only want the warning
    // ignore the result and go on.
    std::shared_ptr<TIfd> Fail(const std::string& Why)
    {
        FWarnings.push_back(std::string(FName) + ": " + Why);
        return nullptr;
    }

    // Depth above 2 and an offset already visited both stop the walk, so a pointer cycle ends at
    // its second visit. Each entry is 12 bytes after a 2-byte count, so a directory at 8 with 3
    // entries has them at 10, 22 and 34.
    std::shared_ptr<TIfd> Directory(uint64_t Offset, int Depth)
    {
        if (Depth > 2 || !FVisited.insert(static_cast<uint32_t>(Offset)).second) return Fail("directory loop");
        if (Offset + 2 > FBlock.size()) return Fail("directory past the end");
        const uint16_t Count = GetWord(FBlock.data() + Offset, FSource);
        auto Ifd = std::make_shared<TIfd>();
        for (uint64_t I = 0; I < Count; ++I) {
            const uint64_t At = Offset + 2 + 12 * I;
            if (At + 12 > FBlock.size()) {
                Fail("directory cut off");
                break;
            }
            const uint8_t* P = FBlock.data() + At;
            TEntry E;
            E.Tag = GetWord(P, FSource);
            E.Type = GetWord(P + 2, FSource);
            E.Count = GetLongWord(P + 4, FSource);
            const auto Type = static_cast<TTiffDataType>(E.Type);
            const uint64_t Size = uint64_t{E.Count} * static_cast<uint64_t>(TiffElementSize(Type));
            if (!IsKnownTiffDataType(Type)) {
                Fail("tag " + std::to_string(E.Tag) + " of unknown type skipped");
                continue;
            }
            // A value of at most 4 bytes sits in the entry's own last field; a larger one lives at
            // the offset held there. Two SHORTs (4 bytes) are read inline, three (6 bytes) through
            // the offset.
            const uint64_t DataAt = Size <= 4 ? At + 8 : GetLongWord(P + 8, FSource);
            // Written as two tests so that DataAt + Size cannot overflow.
            if (DataAt > FBlock.size() || Size > FBlock.size() - DataAt) {
                Fail("tag " + std::to_string(E.Tag) + " reaches past the end");
                continue;
            }
            E.Value.assign(FBlock.begin() + static_cast<ptrdiff_t>(DataAt),
                           FBlock.begin() + static_cast<ptrdiff_t>(DataAt + Size));
            // The conversion comes first, so the interop offset below is read in the target order.
            ToTarget(E.Value, Type);
            // Only the interop pointer is followed. An entry whose sub-directory fails is dropped
            // whole, so the builder never writes a pointer with nothing behind it.
            if (E.Tag == ttInteropOffset && E.Count == 1 && Size == 4) {
                E.Sub = Directory(GetLongWord(E.Value.data(), FTarget), Depth + 1);
                if (!E.Sub) continue;
            }
            Ifd->Entries.push_back(std::move(E));
        }
        return Ifd;
    }

    // Reverses each element in place. Rationals swap as two 4-byte halves, so II bytes 01 00 00 00
    // 02 00 00 00 (1/2) become 00 00 00 01 00 00 00 02. One-byte types come out unchanged.
    void ToTarget(TBytes& Value, TTiffDataType Type) const
    {
        if (FSource == FTarget) return;
        size_t Unit = static_cast<size_t>(TiffElementSize(Type));
        if (Type == tdLongWordFraction || Type == tdLongIntFraction) Unit = 4;
        for (size_t At = 0; At + Unit <= Value.size(); At += Unit)
            std::reverse(Value.begin() + static_cast<ptrdiff_t>(At), Value.begin() + static_cast<ptrdiff_t>(At + Unit));
    }
};

// Lays directories out as one TIFF structure, each directory followed by its values.
class TTiffBuilder {
public:
    // Writes the 8-byte header with the first directory at offset 8, where Build places the root
    // right after it.
    explicit TTiffBuilder(TEndianness E) : FEndianness(E)
    {
        FOut = {E == SmallEndian ? uint8_t('I') : uint8_t('M'), E == SmallEndian ? uint8_t('I') : uint8_t('M'), 0, 0};
        PutWord(FOut.data() + 2, TiffMagicNum, E);
        Put32At(Append(4), 8);
    }

    // Moves the buffer out, so each builder serves one Build.
    TBytes Build(const TIfd& Root)
    {
        Directory(Root);
        return std::move(FOut);
    }

private:
    TEndianness FEndianness;
    TBytes FOut;

    size_t Append(size_t N)
    {
        const size_t At = FOut.size();
        FOut.resize(At + N);
        return At;
    }
    void Put32At(size_t At, uint32_t V) { PutLongWord(FOut.data() + At, V, FEndianness); }

    // The table of entries, sorted by tag, and its zeroed 4-byte next link are reserved first.
    // Sub-directories and long values follow it in tag order, and the directory's offset is
    // returned. FOut grows during the recursion, so positions are kept as offsets and FOut.data()
    // is taken afresh for every write.
    uint32_t Directory(const TIfd& Ifd)
    {
        if (FOut.size() % 2) Append(1);
        std::vector<const TEntry*> Sorted;
        for (const TEntry& E : Ifd.Entries) Sorted.push_back(&E);
        std::stable_sort(Sorted.begin(), Sorted.end(), [](const TEntry* A, const TEntry* B) { return A->Tag < B->Tag; });
        const size_t Start = Append(2 + 12 * Sorted.size() + 4);
        PutWord(FOut.data() + Start, static_cast<uint16_t>(Sorted.size()), FEndianness);
        for (size_t I = 0; I < Sorted.size(); ++I) {
            const TEntry& E = *Sorted[I];
            const size_t At = Start + 2 + 12 * I;
            PutWord(FOut.data() + At, E.Tag, FEndianness);
            PutWord(FOut.data() + At + 2, E.Type, FEndianness);
            uint32_t Count = E.Count;
            uint32_t Value = 0;
            if (E.Sub) {
                Value = Directory(*E.Sub);
                // For an inline maker note, the count is every byte from the note's directory to
                // the current end, including all values laid out behind it.
                if (E.SubInline) Count = static_cast<uint32_t>(FOut.size() - Value);
            } else if (E.Value.size() <= 4) {
                // Short values are left-aligned in the 4-byte field; the rest stays zero from the
                // resize.
                std::copy(E.Value.begin(), E.Value.end(), FOut.begin() + static_cast<ptrdiff_t>(At + 8));
            } else {
                if (FOut.size() % 2) Append(1);
                Value = static_cast<uint32_t>(Append(E.Value.size()));
                std::copy(E.Value.begin(), E.Value.end(), FOut.begin() + Value);
            }
            Put32At(At + 4, Count);
            if (E.Sub || E.Value.size() > 4) Put32At(At + 8, Value);
        }
        return static_cast<uint32_t>(Start);
    }
};

// An inline pointer is typed undefined, so the maker note reads as a byte string whose count the
// builder fills in.
TEntry PointerTo(uint16_t Tag, std::shared_ptr<TIfd> Sub, bool Inline = false)
{
    TEntry E;
    E.Tag = Tag;
    E.Type = static_cast<uint16_t>(Inline ? tdUndefined : tdLongWord);
    E.Count = 1;
    E.Sub = std::move(Sub);
    E.SubInline = Inline;
    return E;
}

// The camera's blocks as one TIFF structure, as a JPEG of the same camera would carry it: IFD0
// pointing to the Exif IFD (with the maker note as its MakerNote value, offsets counting from the
// TIFF header as Canon's notes do) and to the GPS IFD.
std::optional<TBytes> JoinCameraBlocks(const std::map<int, TBytes>& Blocks, std::vector<std::string>& Warnings)
{
    // The target byte order is that of the first block, in key order, with a valid header; with no
    // such block, including an empty map, there is no Exif.
    TEndianness E = SmallEndian;
    const auto Any = std::find_if(Blocks.begin(), Blocks.end(), [&](const auto& B) {
        return TBlockReader::BlockEndianness(B.second, E);
    });
    if (Any == Blocks.end()) return std::nullopt;
    // A missing block gives null without a warning; N is always 1 to 4 here, within Names.
    const auto Read = [&](int N) -> std::shared_ptr<TIfd> {
        const auto It = Blocks.find(N);
        if (It == Blocks.end()) return nullptr;
        static const char* Names[] = {"", "CMT1", "CMT2", "CMT3", "CMT4"};
        return TBlockReader(It->second, E, Warnings, Names[N]).First();
    };
    auto Root = Read(1);
    if (!Root) Root = std::make_shared<TIfd>();
    // Exif and GPS pointers read from block 1 are not followed, so their values would be stale
    // offsets; the pointers are rebuilt from the other blocks.
    for (uint16_t Tag : {ttExifOffset, ttGPSOffset}) Root->Drop(Tag);
    if (auto ExifIfd = Read(2)) {
        // The maker note is attached only within an Exif IFD, replacing any MakerNote entry
        // already there.
        if (auto Note = Read(3)) {
            ExifIfd->Drop(ttMakerNote);
            ExifIfd->Entries.push_back(PointerTo(ttMakerNote, std::move(Note), true));
        }
        Root->Entries.push_back(PointerTo(ttExifOffset, std::move(ExifIfd)));
    }
    // A GPS block without entries adds no pointer.
    if (auto Gps = Read(4); Gps && !Gps->Entries.empty()) Root->Entries.push_back(PointerTo(ttGPSOffset, std::move(Gps)));
    return TTiffBuilder(E).Build(*Root);
}

class TCR3Format : public IGraphicFormat {
public:
    const char* Name() const override { return "CR3"; }
    bool CanWrite() const override { return false; }

    TMetadataBlocks Read(TStream& Stream) override
    {
        if (!HasCR3Header(Stream)) throw EUnsupportedGraphicFormat();
        TMetadataBlocks Result;
        // The Stream.Size() end keeps a box of size 0 within the file.
        const std::vector<TBox> Top = ReadBoxes(Stream, 0, Stream.Size(), Result.Warnings);
        std::vector<TBox> Candidates = Top;
        if (const TBox* Moov = FindBox(Top, FourCC("moov"))) {
            const std::vector<TBox> InMoov = ReadBoxes(Stream, Moov->DataOffset(), Moov->End(), Result.Warnings);
            Candidates.insert(Candidates.end(), InMoov.begin(), InMoov.end());
        }
        std::map<int, TBytes> Blocks;
        for (const TBox& Box : Candidates) {
            if (Box.Type != FourCC("uuid")) continue;
            if (Box.Uuid == XMPUuid && !Result.XMP) {
                const TBytes Data = ReadBoxData(Stream, Box);
                Result.XMP = std::string(Data.begin(), Data.end());
            } else if (Box.Uuid == CanonUuid && Blocks.empty()) {
                // FourCC puts the last character in the low byte, so adding N to "CMT0" gives
                // "CMT1" to "CMT4"; the first child of each number is kept.
                for (const TBox& Child : ReadBoxes(Stream, Box.DataOffset(), Box.End(), Result.Warnings))
                    for (int N = 1; N <= 4; ++N)
                        if (Child.Type == FourCC("CMT0") + static_cast<uint32_t>(N) && !Blocks.contains(N))
                            Blocks[N] = ReadBoxData(Stream, Child);
            }
        }
        // Yields nullopt when no camera box or no readable block was found.
        Result.Exif = JoinCameraBlocks(Blocks, Result.Warnings);
        return Result;
    }

    void Write(TStream&, TStream&, const TMetadataChanges&) override { throw EUnsupportedGraphicFormat(); }
};

}  // namespace

bool HasCR3Header(TStream& Stream)
{
    // The 8 bytes after the size field must read "ftypcrx "; the literal's terminator is not
    // compared. The size field itself is not checked.
    const TBytes H = PeekStart(Stream, 12);
    return H.size() == 12 && std::equal(H.begin() + 4, H.end(), "ftypcrx ");
}

std::unique_ptr<IGraphicFormat> NewCR3Format()
{
    return std::make_unique<TCR3Format>();
}

}  // namespace Tessel::Exif
