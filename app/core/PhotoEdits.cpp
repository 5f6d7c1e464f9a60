/*
 * Writes capture times and batch edits into a photo's metadata. WriteCaptureTime and
 * ApplyBatchEdit make their EXIF changes inside WithinUpdate. EditFile loads a TPhotoMetadata,
 * applies a TBatchEdit and saves through the EXIF data, to which the constructor links the IPTC
 * data. KeywordList and KeywordText turn a comma-separated text into keywords and back.
 */
#include "PhotoEdits.h"

#include <cmath>

#include "Tessel.Exif.TagIDs.h"
#include "rtl/SysUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

namespace {

constexpr double SecondsPerDay = 86400.0;

// Whole seconds; before 1899-12-30 the time of day counts away from zero, hence no floor there.
rtl::TDateTime WholeSeconds(rtl::TDateTime Time) { return std::trunc(Time * SecondsPerDay) / SecondsPerDay; }

// True when the details section holds a tag with this ID; the tag that is found is not used.
bool HasDetailsTag(TExifData& Data, TTiffTagID ID)
{
    TExifTag* Tag = nullptr;
    return Data.Sections(esDetails).Find(ID, Tag);
}

// Times stored to the millisecond, as the sub-second tags give them.
rtl::TDateTime Shifted(rtl::TDateTime Time, int64_t Seconds)
{
    // The shift is added as a fraction of a day, so 3600 seconds add 1/24. The sum is then rounded
    // to a whole number of milliseconds, which drops the tiny errors that double arithmetic leaves
    // in the fraction.
    return std::round((Time + static_cast<double>(Seconds) / SecondsPerDay) * SecondsPerDay * 1000.0) /
           (SecondsPerDay * 1000.0);
}

}  // namespace

void WriteCaptureTime(TExifData& Data, rtl::TDateTime Time)
{
    // Built once, so every tag below gets the same truncated value.
    const TDateTimeTagValue Value(WholeSeconds(Time));
    WithinUpdate(Data, [&] {
        Data.SetDateTime(Value);
        // DateTime is always set, so its sub-second tag is always removed.
        Data.Sections(esDetails).Remove(ttSubsecTime);
        // Only tags already present are overwritten. A file without DateTimeOriginal or
        // DateTimeDigitized does not gain one.
        if (HasDetailsTag(Data, ttDateTimeOriginal)) {
            Data.SetDateTimeOriginal(Value);
            Data.Sections(esDetails).Remove(ttSubsecTimeOriginal);
        }
        if (HasDetailsTag(Data, ttDateTimeDigitized)) {
            Data.SetDateTimeDigitized(Value);
            Data.Sections(esDetails).Remove(ttSubsecTimeDigitized);
        }
    });
}

TPhotoMetadata::TPhotoMetadata()
{
    Exif.SetLinkedIPTC(&IPTC);
    // Texts are written as UTF-8, which is what readers take them for.
    Exif.SetEnforceASCII(false);
}

bool TPhotoMetadata::Load(const std::string& FileName)
{
    // The IPTC data is read only after the EXIF load has succeeded.
    if (!Exif.LoadFromGraphic(FileName)) return false;
    IPTC.LoadFromGraphic(FileName);
    return true;
}

void ApplyBatchEdit(TPhotoMetadata& Data, const TBatchEdit& Edit)
{
    TExifData& E = Data.Exif;
    WithinUpdate(E, [&] {
        if (Edit.Description) E.SetImageDescription(*Edit.Description);
        if (Edit.Comment) E.SetComments(*Edit.Comment);
        if (Edit.Rating) E.SetUserRating(*Edit.Rating);
        if (Edit.Creator) E.SetAuthor(*Edit.Creator);
        if (Edit.Copyright) E.SetCopyright(*Edit.Copyright);
        if (Edit.Position) {
            AssignAngle(E.GPSLatitude(), Edit.Position->first);
            AssignAngle(E.GPSLongitude(), Edit.Position->second);
            // An existing valid GPS version is kept. One is written only when it is missing or
            // invalid.
            if (E.GPSVersion().MissingOrInvalid()) E.GPSVersion().SetAsString("2.30");
        }
        // Each time tag is moved only when present and valid; missing tags are not created.
        if (Edit.ShiftSeconds) {
            if (const TDateTimeTagValue T = E.DateTime(); !T.MissingOrInvalid())
                E.SetDateTime(Shifted(T.Value(), *Edit.ShiftSeconds));
            if (const TDateTimeTagValue T = E.DateTimeOriginal(); !T.MissingOrInvalid())
                E.SetDateTimeOriginal(Shifted(T.Value(), *Edit.ShiftSeconds));
            if (const TDateTimeTagValue T = E.DateTimeDigitized(); !T.MissingOrInvalid())
                E.SetDateTimeDigitized(Shifted(T.Value(), *Edit.ShiftSeconds));
        }
    });
    // Keywords go to the IPTC data, outside the EXIF update block.
    if (Edit.Keywords) Data.IPTC.SetKeywords(*Edit.Keywords);
}

void EditFile(const std::string& FileName, const TBatchEdit& Edit)
{
    TPhotoMetadata Data;
    // Nothing is applied or written when the file cannot be loaded.
    if (!Data.Load(FileName)) throw EUnsupportedGraphicFormat();
    ApplyBatchEdit(Data, Edit);
    Data.Exif.SaveToGraphic(FileName);
}

std::vector<std::string> KeywordList(std::string_view Text)
{
    std::vector<std::string> Result;
    // Start may equal Text.size(), so the piece after the last comma is also read. For example,
    // "a,,b" gives "a", "" and "b", and the empty piece is dropped. An empty Text gives one empty
    // piece and therefore no keywords.
    for (size_t Start = 0; Start <= Text.size();) {
        const size_t End = std::min(Text.find(',', Start), Text.size());
        if (const std::string Keyword = rtl::Trim(Text.substr(Start, End - Start)); !Keyword.empty())
            Result.push_back(Keyword);
        Start = End + 1;
    }
    return Result;
}

std::string KeywordText(const std::vector<std::string>& Keywords)
{
    std::string Result;
    // Each keyword after the first is preceded by ", ".
    for (const std::string& Keyword : Keywords) Result += (Result.empty() ? "" : ", ") + Keyword;
    return Result;
}

}  // namespace Exifant::Core
