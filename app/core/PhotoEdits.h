// Edits the program makes to the metadata of photos: the capture time as photographers mean it,
// and the values set for many files at once, each file saved on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GPSText.h"
#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.h"

namespace Exifant::Core {

// Sets the capture time to Time taken to the whole second: DateTime always, DateTimeOriginal and
// DateTimeDigitized where Data has them (renaming and other programs read the capture time from
// there), each with its XMP mirror. Their sub-second tags go: they belonged to the old time.
void WriteCaptureTime(Tessel::Exif::TExifData& Data, rtl::TDateTime Time);

// The values to set in every file of a batch; what is not given stays as it is.
struct TBatchEdit {
    std::optional<std::string> Description;
    std::optional<std::string> Comment;
    std::optional<std::vector<std::string>> Keywords;
    std::optional<Tessel::Exif::TWindowsStarRating> Rating;
    std::optional<std::string> Creator;
    std::optional<std::string> Copyright;
    // Latitude and longitude.
    std::optional<std::pair<TGPSAngle, TGPSAngle>> Position;
    // Moves DateTime, DateTimeOriginal and DateTimeDigitized, where the file has them.
    std::optional<int64_t> ShiftSeconds;

    bool Empty() const
    {
        return !Description && !Comment && !Keywords && !Rating && !Creator && !Copyright && !Position && !ShiftSeconds;
    }
};

// The metadata of one file, its IPTC data linked to its EXIF data so that saving writes both.
struct TPhotoMetadata {
    Tessel::Exif::TExifData Exif;
    Tessel::Exif::TIPTCData IPTC;

    TPhotoMetadata();
    // False when the file is no graphic the library knows.
    bool Load(const std::string& FileName);
};

// Makes the edits in Data.
void ApplyBatchEdit(TPhotoMetadata& Data, const TBatchEdit& Edit);
// Loads the file, makes the edits and saves it, all or nothing. The exception says why a file
// could not be edited; EUnsupportedGraphicFormat for a file the library does not know.
void EditFile(const std::string& FileName, const TBatchEdit& Edit);

// "a, b,c" as a, b and c; "" as none.
std::vector<std::string> KeywordList(std::string_view Text);
// The keywords joined by ", ".
std::string KeywordText(const std::vector<std::string>& Keywords);

}  // namespace Exifant::Core
