#include "Show.h"

#include "JsonValues.h"
#include "Tessel.Exif.BaseUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// ---------------------------------------------------------------------------------------------
// The "exif" member: the typed properties by name

struct TShowProperty {
    std::string_view Name;
    void (*Write)(TExifData& Data, TJsonWriter& Writer, std::string_view Name);
};

template <auto Getter>
void WriteProperty(TExifData& Data, TJsonWriter& Writer, std::string_view Name)
{
    WriteValue(Writer, Name, (Data.*Getter)());
}

// The ratings as the tag stores them, a list of words.
void WriteISOSpeedRatings(TExifData& Data, TJsonWriter& Writer, std::string_view Name)
{
    TExifTag* Tag;
    uint16_t Rating;
    if (!Data.Sections(esDetails).Find(ttISOSpeedRatings, Tag) || !Tag->TryReadWord(0, Rating)) return;
    Writer.Key(Name);
    Writer.BeginArray();
    for (int I = 0; Tag->TryReadWord(I, Rating); ++I) Writer.Number(Rating);
    Writer.EndArray();
}

#define EXIF_PROPERTY(Name) {#Name, &WriteProperty<&TCustomExifData::Name>}

constexpr TShowProperty ExifProperties[] = {
    EXIF_PROPERTY(CameraMake),
    EXIF_PROPERTY(CameraModel),
    EXIF_PROPERTY(Copyright),
    EXIF_PROPERTY(DateTime),
    EXIF_PROPERTY(ImageDescription),
    EXIF_PROPERTY(Orientation),
    EXIF_PROPERTY(Software),
    EXIF_PROPERTY(Author),
    EXIF_PROPERTY(Comments),
    EXIF_PROPERTY(Keywords),
    EXIF_PROPERTY(Subject),
    EXIF_PROPERTY(Title),
    EXIF_PROPERTY(UserRating),
    EXIF_PROPERTY(ApertureValue),
    EXIF_PROPERTY(BodySerialNumber),
    EXIF_PROPERTY(BrightnessValue),
    EXIF_PROPERTY(CameraOwnerName),
    EXIF_PROPERTY(ColorSpace),
    EXIF_PROPERTY(CompressedBitsPerPixel),
    EXIF_PROPERTY(Contrast),
    EXIF_PROPERTY(DateTimeOriginal),
    EXIF_PROPERTY(DateTimeDigitized),
    EXIF_PROPERTY(DigitalZoomRatio),
    EXIF_PROPERTY(ExifImageWidth),
    EXIF_PROPERTY(ExifImageHeight),
    EXIF_PROPERTY(ExposureBiasValue),
    EXIF_PROPERTY(ExposureIndex),
    EXIF_PROPERTY(ExposureMode),
    EXIF_PROPERTY(ExposureProgram),
    EXIF_PROPERTY(ExposureTime),
    EXIF_PROPERTY(FileSource),
    EXIF_PROPERTY(FNumber),
    EXIF_PROPERTY(FocalLength),
    EXIF_PROPERTY(FocalLengthIn35mmFilm),
    EXIF_PROPERTY(GainControl),
    EXIF_PROPERTY(ImageUniqueID),
    {"ISOSpeedRatings", &WriteISOSpeedRatings},
    EXIF_PROPERTY(LensMake),
    EXIF_PROPERTY(LensModel),
    EXIF_PROPERTY(LensSerialNumber),
    EXIF_PROPERTY(LightSource),
    EXIF_PROPERTY(MaxApertureValue),
    EXIF_PROPERTY(MeteringMode),
    EXIF_PROPERTY(OffsetSchema),
    EXIF_PROPERTY(RelatedSoundFile),
    EXIF_PROPERTY(Rendering),
    EXIF_PROPERTY(Saturation),
    EXIF_PROPERTY(SceneCaptureType),
    EXIF_PROPERTY(SceneType),
    EXIF_PROPERTY(SensingMethod),
    EXIF_PROPERTY(Sharpness),
    EXIF_PROPERTY(ShutterSpeedValue),
    EXIF_PROPERTY(SpectralSensitivity),
    EXIF_PROPERTY(SubjectDistance),
    EXIF_PROPERTY(SubjectDistanceRange),
    EXIF_PROPERTY(SubjectLocation),
    EXIF_PROPERTY(SubsecTime),
    EXIF_PROPERTY(SubsecTimeOriginal),
    EXIF_PROPERTY(SubsecTimeDigitized),
    EXIF_PROPERTY(WhiteBalance),
    EXIF_PROPERTY(InteropTypeName),
    EXIF_PROPERTY(ThumbnailOrientation),
};

#undef EXIF_PROPERTY

void WriteProperties(TExifData& Data, TJsonWriter& Writer, std::span<const TShowProperty> Properties)
{
    Writer.BeginObject();
    for (const TShowProperty& Property : Properties) Property.Write(Data, Writer, Property.Name);
    Writer.EndObject();
}

void WriteExif(TShowFile& File, TJsonWriter& Writer) { WriteProperties(File.Exif, Writer, ExifProperties); }

// ---------------------------------------------------------------------------------------------
// The members of a file's object, in this order; each is always present.

constexpr TShowMember Members[] = {
    {"exif", &WriteExif},
};

}  // namespace

void ShowFile(const std::string& FileName, TJsonWriter& Writer)
{
    const auto Stream = OpenForReading(FileName);
    TExifData Exif;
    if (!Exif.LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
    TShowFile File{FileName, *Stream, Exif};
    for (const TShowMember& Member : Members) {
        Writer.Key(Member.Name);
        Member.Write(File, Writer);
    }
}

TCommand ShowCommand()
{
    return {
        .Name = "show",
        .OperandsSynopsis = "FILE...",
        .Summary = "the typed metadata values of each file, one JSON object per line",
        .Description =
            "Prints one JSON object per FILE (JPEG, Photoshop or TIFF) and line: {\"file\": ..., \"exif\": {...}}.\n"
            "\"exif\" holds every typed EXIF property the file has, by its name: texts as strings,\n"
            "numbers and enumerations as their stored numbers, fractions as \"N/D\", date-times as\n"
            "ISO 8601 local time (with milliseconds when there are any), lists as arrays.\n"
            "A file that cannot be read gets \"error\".",
        .Run = [](const TArguments& Args) { return WriteFileObjects(Args.Operands, stdout, ShowFile); },
    };
}

}  // namespace ExifantCli
