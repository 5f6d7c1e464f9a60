// Files with a maker note for the tests: the make and model that choose its class, and the note.
#pragma once

#include <cstdint>
#include <string>

#include "lib/TestBytes.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"

namespace TestMakerNotes {

using Tessel::Exif::BigEndian;
using Tessel::Exif::SmallEndian;
using Tessel::Exif::TEndianness;

// A maker-note IFD at byte Start of the note: tag 1 SHORT 7 and tag 2 ASCII "Fine" after the IFD.
// The text's offset is stored counted from Origin, the position in the note that offset 0 means.
inline std::string NoteIFD(TEndianness Order, int64_t Start, int64_t Origin)
{
    TestTiff::Writer W(Order, false);
    const int64_t TextAt = Start + 2 + 2 * 12 + 4;
    W.Directory({{1, 3, 1, TestTiff::ShortField(Order, 7)}, {2, 2, 5, static_cast<uint32_t>(TextAt - Origin)}});
    W.Raw(std::string("Fine\0", 5));
    return W.Str();
}

struct TNoteFile {
    std::string Make = "Acme";
    std::string Model = "Model X";
    TEndianness Order = SmallEndian;
    uint32_t NoteAt = 144;  // where the note lies in the TIFF structure
    int32_t OffsetSchema = 0;

    // Offset 0 of the main IFDs, as a position in the note.
    int64_t ExifOrigin() const { return -int64_t{NoteAt} + OffsetSchema; }
};

inline constexpr uint32_t MakeAt = 50, ModelAt = 82, ExifAt = 114;

// A JPEG whose EXIF block holds IFD0 (Make, Model, Exif pointer) and the Exif IFD (the maker
// note, OffsetSchema), then the note. Make and Model have 4 letters or more: they lie outside.
// With WithPicture the file has a picture of 16 × 8 pixels, as a file to save into needs.
inline std::string NoteFile(const TNoteFile& F, const std::string& Note, bool WithPicture = false)
{
    TestTiff::Writer W(F.Order);
    W.Directory({{271, 2, static_cast<uint32_t>(F.Make.size() + 1), MakeAt},
                 {272, 2, static_cast<uint32_t>(F.Model.size() + 1), ModelAt},
                 {34665, 4, 1, ExifAt}});
    W.Raw(F.Make);
    W.PadTo(ModelAt);
    W.Raw(F.Model);
    W.PadTo(ExifAt);
    W.Directory({{37500, 7, static_cast<uint32_t>(Note.size()), F.NoteAt}, {59933, 9, 1, static_cast<uint32_t>(F.OffsetSchema)}});
    W.PadTo(F.NoteAt);
    W.Raw(Note);
    return WithPicture ? JPEGWith(ExifSegment(W.Str())) : JPEGFile(ExifSegment(W.Str()));
}

}  // namespace TestMakerNotes
