#include "Set.h"

#include <cstring>
#include <optional>

#include "FileFormat.h"
#include "Tessel.Exif.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// The values to set, checked before any file is touched.
struct TSetRequest {
    std::optional<TTiffOrientation> Orientation;
    std::optional<TDateTimeTagValue> DateTime;
    std::optional<std::string> Description;
    std::optional<std::string> Comment;

    bool Empty() const { return !Orientation && !DateTime && !Description && !Comment; }
};

TSetRequest ParseRequest(const TArguments& Args)
{
    TSetRequest Request;
    if (Args.Has("orientation")) {
        int32_t Value;
        if (!TryStrToInt(Args.Value("orientation"), Value) || Value < 0 || Value > 8)
            throw EUsage("invalid orientation '" + Args.Value("orientation") + "': a number from 0 to 8");
        Request.Orientation = static_cast<TTiffOrientation>(Value);
    }
    if (Args.Has("datetime")) {
        const std::string Text = Args.Value("datetime");
        TDateTime Value;
        if (Text.empty())
            Request.DateTime = TDateTimeTagValue::CreateMissingOrInvalid();
        else if (TryExifStringToDateTime(Text, Value))
            Request.DateTime = Value;
        else
            throw EUsage("invalid date and time '" + Text + "': YYYY:MM:DD HH:MM:SS");
    }
    if (Args.Has("description")) Request.Description = Args.Value("description");
    if (Args.Has("comment")) Request.Comment = Args.Value("comment");
    if (Request.Empty()) throw EUsage("nothing to set");
    return Request;
}

// The tags every EXIF block of a JPEG holds, for a block made anew: the resolution of the JFIF
// segment when it gives one in dots per inch or centimetre (else 72 dots per inch), and centred
// chroma samples, as JFIF has them. Written without XMP mirrors: the packet may say otherwise.
void AddRequiredJPEGTags(TExifData& Exif, TStream& Stream)
{
    uint16_t Unit = 2, X = 72, Y = 72;
    for (const auto& Segment : Enumerate(JPEGHeader(Stream, {jmJFIF}))) {
        TCustomMemoryStream& Data = Segment->GetData();
        // "JFIF" 00, the version, the unit and the two densities.
        const uint8_t* P = Data.Memory();
        if (Data.Size() >= 12 && std::memcmp(P, "JFIF", 5) == 0 && (P[7] == 1 || P[7] == 2) && (P[8] | P[9]) != 0 &&
            (P[10] | P[11]) != 0) {
            Unit = P[7] == 1 ? 2 : 3;
            X = GetWord(P + 8, BigEndian);
            Y = GetWord(P + 10, BigEndian);
        }
        break;
    }
    TExtendableExifSection& General = Exif.Sections(esGeneral);
    const TTiffLongWordFraction XResolution(X, 1), YResolution(Y, 1);
    const uint16_t Centred = 1;
    General.SetElements(ttXResolution, tdLongWordFraction, 1, &XResolution);
    General.SetElements(ttYResolution, tdLongWordFraction, 1, &YResolution);
    General.SetElements(ttResolutionUnit, tdWord, 1, &Unit);
    General.SetElements(ttYCbCrPositioning, tdWord, 1, &Centred);
}

// Loads and edits one file and makes its new content; none when the edits leave it as it was.
std::unique_ptr<TGraphicReplacement> SetFile(const std::string& FileName, const TSetRequest& Request)
{
    TExifData Exif;
    // Texts are written as UTF-8, which is what readers take them for.
    Exif.SetEnforceASCII(false);
    auto Stream = OpenForReading(FileName);
    if (!Exif.LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
    const bool NewBlock = Exif.Empty();
    Exif.BeginUpdate();
    try {
        if (Request.Orientation) Exif.SetOrientation(*Request.Orientation);
        if (Request.DateTime) Exif.SetDateTime(*Request.DateTime);
        if (Request.Description) Exif.SetImageDescription(*Request.Description);
        if (Request.Comment) Exif.SetComments(*Request.Comment);
    } catch (...) {
        Exif.EndUpdate();
        throw;
    }
    Exif.EndUpdate();
    if (!Exif.Modified()) return nullptr;
    Stream->SetPosition(0);
    if (NewBlock && !Exif.Empty() && DetectFileFormat(*Stream) == ffJPEG) AddRequiredJPEGTags(Exif, *Stream);
    Stream.reset();
    return std::make_unique<TGraphicReplacement>(FileName, [&Exif](TStream& S, TGraphicSaveMethod& Method) {
        Exif.GetGraphicSaveMethod(S, Method);
    });
}

}  // namespace

TCommand SetCommand()
{
    return {
        .Name = "set",
        .OperandsSynopsis = "FILE...",
        .Summary = "changes metadata values of each file and saves it in place",
        .Description =
            "Sets the values given in each FILE (JPEG, Photoshop or TIFF) and saves it in place, without\n"
            "touching the picture: the new content replaces the file as a whole only once it is complete,\n"
            "keeping its permissions. Their XMP counterparts follow where the file has them. An empty\n"
            "value removes the value. A file that cannot be saved is named with the reason and stays as\n"
            "it was; the other files are still processed.",
        .Options =
            {
                {"orientation", 'o', "N", "the orientation flag, 1 to 8 (0 removes it)"},
                {"datetime", 'd', "\"YYYY:MM:DD HH:MM:SS\"", "the date and time of the last change (DateTime)"},
                {"description", 0, "TEXT", "the image description"},
                {"comment", 'c', "TEXT", "the comment"},
            },
        .Run =
            [](const TArguments& Args) {
                const TSetRequest Request = ParseRequest(Args);
                return SaveFiles(Args.Operands, [&](const std::string& FileName) { return SetFile(FileName, Request); });
            },
    };
}

}  // namespace ExifantCli
