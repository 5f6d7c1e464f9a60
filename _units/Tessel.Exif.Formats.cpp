/*
 * Keeps every recognised file format in one ordered table and dispatches loading and saving
 * through it. DetectGraphicFormat runs each entry's header test in table order and takes the first
 * match, so order settles overlaps: the raw magics come before the generic TIFF test, and the scan
 * for an embedded JPEG comes last. JPEG, PSD and TIFF go to the container's own handlers. Block
 * formats get a fresh IGraphicFormat from the entry's New for each read or write.
 * LoadGraphicMetadata restores the stream position, and GetGraphicSaveMethod leaves the method
 * untouched when nothing can write the file.
 */
#include "Tessel.Exif.Formats.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "Tessel.Exif.Formats.CR3.h"
#include "Tessel.Exif.Formats.HEIF.h"
#include "Tessel.Exif.Formats.JXL.h"
#include "Tessel.Exif.Formats.PNG.h"
#include "Tessel.Exif.Formats.RAF.h"
#include "Tessel.Exif.Formats.WebP.h"
#include "Tessel.Exif.Formats.XMP.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

namespace {

// Peeks at four bytes and steps back by the number actually read. A stream shorter than four bytes
// is therefore rewound too, and it never matches.
bool HasMagic(TStream& Stream, std::initializer_list<std::string_view> Magics)
{
    char Header[4];
    const int64_t Got = Stream.Read(Header, 4);
    Stream.Seek(-Got, soCurrent);
    return Got == 4 && std::ranges::find(Magics, std::string_view(Header, 4)) != Magics.end();
}

// Raw files that are TIFF inside under a magic of their own; those under TIFF's are "tiff".
bool HasORFHeader(TStream& Stream) { return HasMagic(Stream, {"IIRO", "IIRS", "MMOR"}); }
// The magic contains a NUL, so its length is given explicitly; a plain literal would stop after
// three characters.
bool HasRW2Header(TStream& Stream) { return HasMagic(Stream, {std::string_view("IIU\0", 4)}); }
// A JPEG behind another program's header; tried last, as other formats may hold FF D8 early on.
bool HasJPEGBehindHeader(TStream& Stream) { return FindJPEGStart(Stream) > Stream.Position(); }

// One line per format; a format of its own unit adds its line here.
constexpr TGraphicFormatEntry Formats[] = {
    {"jpeg", gkJPEG, HasJPEGHeader, nullptr},
    {"psd", gkPSD, HasPSDHeader, nullptr},
    {"orf", gkTIFF, HasORFHeader, nullptr},
    {"rw2", gkTIFF, HasRW2Header, nullptr},
    {"tiff", gkTIFF, HasTiffHeader, nullptr},
    {"png", gkBlocks, HasPNGHeader, NewPNGFormat},
    {"xmp", gkBlocks, HasXMPSidecarHeader, NewXMPSidecarFormat},
    {"cr3", gkBlocks, HasCR3Header, NewCR3Format},
    {"heif", gkBlocks, HasHEIFHeader, NewHEIFFormat},
    {"webp", gkBlocks, HasWebPHeader, NewWebPFormat},
    {"jxl", gkBlocks, HasJXLHeader, NewJXLFormat},
    {"raf", gkBlocks, HasRAFHeader, NewRAFFormat},
    {"jpeg", gkJPEG, HasJPEGBehindHeader, nullptr},
};

}  // namespace

// The block's stream is rewound after writing, so a consumer reads it from the first byte.
IMetadataBlockPtr NewMetadataBlock(const void* Bytes, size_t Size)
{
    auto Result = std::make_shared<TMetadataBlock>();
    Result->Data().WriteBuffer(Bytes, static_cast<int64_t>(Size));
    Result->Data().SetPosition(0);
    return Result;
}

std::span<const TGraphicFormatEntry> GraphicFormats() { return Formats; }

TDetectedGraphic DetectGraphicFormat(TStream& Stream)
{
    for (const TGraphicFormatEntry& Entry : Formats)
        if (Entry.HasHeader(Stream)) return {Entry.Kind, &Entry};
    return {};
}

TMetadataBlocks ReadMetadataBlocks(TStream& Stream, const TDetectedGraphic& Format, bool WithICCProfile)
{
    if (Format.Kind != gkBlocks) return {};
    const int64_t StartPos = Stream.Position();
    // A new reader for each call keeps an OmitICCProfile request from carrying over into later
    // reads.
    const std::unique_ptr<IGraphicFormat> Reader = Format.Entry->New();
    if (!WithICCProfile) Reader->OmitICCProfile();
    TMetadataBlocks Result = Reader->Read(Stream);
    // Read may leave the position anywhere, so it is put back for the caller.
    Stream.SetPosition(StartPos);
    return Result;
}

bool LoadGraphicMetadata(TStream& Stream, const TGraphicHandlers& Handlers)
{
    const int64_t StartPos = Stream.Position();
    const TDetectedGraphic Format = DetectGraphicFormat(Stream);
    switch (Format.Kind) {
    case gkJPEG:
        // FindJPEGStart skips a foreign header before the picture. For a plain JPEG it returns the
        // current position, as the test in HasJPEGBehindHeader relies on.
        Stream.SetPosition(FindJPEGStart(Stream));
        Handlers.LoadJPEG(Stream);
        break;
    case gkPSD: Handlers.LoadPSD(Stream); break;
    case gkTIFF: Handlers.LoadTIFF(Stream); break;
    // The containers hold no colour profile.
    case gkBlocks: Handlers.LoadBlocks(ReadMetadataBlocks(Stream, Format, false)); break;
    // Returns without restoring the position, which detection did not move.
    case gkUnknown: return false;
    }
    Stream.SetPosition(StartPos);
    return true;
}

void GetGraphicSaveMethod(TStream& Stream, const TGraphicHandlers& Handlers, TGraphicSaveMethod& Method)
{
    const TDetectedGraphic Format = DetectGraphicFormat(Stream);
    switch (Format.Kind) {
    case gkJPEG:
        // A picture behind another program's header is read, never written: that header may
        // count the bytes behind it.
        if (HasJPEGHeader(Stream)) Method = Handlers.SaveJPEG;
        break;
    case gkPSD: Method = Handlers.SavePSD; break;
    case gkTIFF: Method = Handlers.SaveTIFF; break;
    case gkBlocks: {
        // Held by shared_ptr so that the copyable std::function can capture it.
        std::shared_ptr<IGraphicFormat> Writer = Format.Entry->New();
        if (!Writer->CanWrite()) break;
        // BlockChanges runs only when the save runs, so the changes reflect the container's data
        // at that moment, not at the moment the method was chosen.
        Method = [Writer, Changes = Handlers.BlockChanges](TStream& InStream, TStream& OutStream) {
            // Starts with every block set to Keep; the handler sets only the blocks it changes.
            TMetadataChanges Wanted;
            Changes(Wanted);
            Writer->Write(InStream, OutStream, Wanted);
        };
        break;
    }
    case gkUnknown: break;
    }
}

}  // namespace Tessel::Exif
