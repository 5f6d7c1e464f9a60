#pragma once
// The metadata blocks of the container formats that carry them beside a picture the library
// never decodes: each format has one reader that finds the blocks and one writer that puts
// changed blocks back and copies every other byte as it is.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "rtl/Classes.h"

namespace Tessel::Exif {

using rtl::TStream;

using TBytes = std::vector<uint8_t>;

// A file whose structure a writer cannot rewrite without losing or damaging part of it.
class EInvalidGraphicData : public ETesselExifException {
public:
    using ETesselExifException::ETesselExifException;
};

// What a file carries. Exif is a TIFF structure beginning at its byte-order mark ("II*\0" or
// "MM\0*"), whatever header the format puts before it; offsets in it count from that mark, as
// in a JPEG's APP1 segment without "Exif\0\0". XMP is the packet as stored (UTF-8). Photoshop
// holds image resources ("8BIM" blocks), IPTC bare IPTC-IIM data sets.
struct TMetadataBlocks {
    std::optional<TBytes> Exif;
    std::optional<std::string> XMP;
    std::optional<TBytes> Photoshop;
    std::optional<TBytes> IPTC;
    std::optional<TBytes> ICCProfile;
    // Where the reader stopped early or skipped damage ("truncated at 1234", "bad CRC in tEXt
    // at 57"); the blocks found before stay valid.
    std::vector<std::string> Warnings;
};

// One block's fate in a write: kept as it is in the file, replaced by (or added as) new bytes,
// or removed.
template <typename T>
struct TBlockChange {
    enum TAction { Keep, Replace, Remove };
    TAction Action = Keep;
    T Value{};

    static TBlockChange Kept() { return {}; }
    static TBlockChange Replaced(T NewValue) { return {Replace, std::move(NewValue)}; }
    static TBlockChange Removed() { return {Remove, {}}; }
};

struct TMetadataChanges {
    TBlockChange<TBytes> Exif;
    TBlockChange<std::string> XMP;
    TBlockChange<TBytes> Photoshop;
    TBlockChange<TBytes> IPTC;
};

// A format's reader and writer. Read takes the stream at its start and leaves the position
// anywhere; malformed structure ends the walk with a warning, keeping what was read before, and
// only a stream that is not this format at all raises. Write copies InStream (from its start) to
// OutStream (empty) with the changes made; it refuses (raises) rather than write a file whose
// picture would differ or whose other metadata would be lost.
class IGraphicFormat {
public:
    virtual ~IGraphicFormat() = default;
    virtual const char* Name() const = 0;
    virtual TMetadataBlocks Read(TStream& Stream) = 0;
    // Read leaves the colour profile out; for readers to whom taking it out is costly (PNG
    // compresses it), when the caller has no use for it.
    virtual void OmitICCProfile() {}
    virtual bool CanWrite() const = 0;
    virtual void Write(TStream& InStream, TStream& OutStream, const TMetadataChanges& Changes) = 0;
};

// ---------------------------------------------------------------------------------------------
// The one place that tells formats apart, and the one dispatch the containers load and save by

// A format recognised by its first bytes. JPEG, PSD and TIFF (raw files built on TIFF among
// them) have no New: the containers read and write them with code of their own, which keeps
// maker notes and the picture's layout in ways a block writer cannot.
enum class TGraphicKind { gkUnknown, gkJPEG, gkPSD, gkTIFF, gkBlocks };
using enum TGraphicKind;

struct TGraphicFormatEntry {
    const char* Name;
    TGraphicKind Kind;
    bool (*HasHeader)(TStream& Stream);  // position unchanged
    std::unique_ptr<IGraphicFormat> (*New)();  // for gkBlocks
};

struct TDetectedGraphic {
    TGraphicKind Kind = gkUnknown;
    const TGraphicFormatEntry* Entry = nullptr;  // null when unknown
    // "jpeg", "psd", "tiff", "png", ...; "unknown".
    const char* Name() const { return Entry ? Entry->Name : "unknown"; }
};

// A block holding Bytes, for the containers that take their data as blocks.
IMetadataBlockPtr NewMetadataBlock(const void* Bytes, size_t Size);

// Every format, in the order they are tried.
std::span<const TGraphicFormatEntry> GraphicFormats();
// The format of the file at the stream's position; the position is unchanged.
TDetectedGraphic DetectGraphicFormat(TStream& Stream);
// The blocks of a file of a block format at the stream's position, read by its reader; none
// (and no warning) for the formats the containers read themselves.
TMetadataBlocks ReadMetadataBlocks(TStream& Stream, const TDetectedGraphic& Format, bool WithICCProfile = true);

// What a container does with each kind of file. The loaders get the stream at the file's start
// and may leave it anywhere; BlockChanges tells a block format's writer what the container's
// data makes of the file's blocks (anything not set is kept).
struct TGraphicHandlers {
    std::function<void(TStream& Stream)> LoadJPEG, LoadPSD, LoadTIFF;
    std::function<void(const TMetadataBlocks& Blocks)> LoadBlocks;
    TGraphicSaveMethod SaveJPEG, SavePSD, SaveTIFF;
    std::function<void(TMetadataChanges& Changes)> BlockChanges;
};

// Loads from the file at the stream's position by the handler for its format and restores the
// position; false (nothing called) for a format not known.
bool LoadGraphicMetadata(TStream& Stream, const TGraphicHandlers& Handlers);
// The save method of the file's format, left empty for a format that cannot be written.
void GetGraphicSaveMethod(TStream& Stream, const TGraphicHandlers& Handlers, TGraphicSaveMethod& Method);

}  // namespace Tessel::Exif
