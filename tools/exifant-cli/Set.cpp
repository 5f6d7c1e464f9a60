#include "Set.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Csv.h"
#include "FileFormat.h"
#include "GPSText.h"
#include "IPTCProperties.h"
#include "PhotoEdits.h"
#include "Tessel.Exif.Formats.XMP.h"
#include "Tessel.Exif.IPTCInXMP.h"
#include "Tessel.Exif.h"
#include "rtl/FileUtils.h"
#include "rtl/CodePages.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// The values to set, checked before any file is touched.
struct TSetRequest {
    std::optional<TTiffOrientation> Orientation;
    std::optional<TDateTimeTagValue> DateTime;
    std::optional<std::string> Description;
    std::optional<std::string> Comment;
    std::optional<TWindowsStarRating> Rating;
    std::optional<std::string> Creator;
    std::optional<std::string> Copyright;
    // Latitude and longitude; an empty pair removes the position.
    std::optional<std::optional<std::pair<Exifant::Core::TGPSAngle, Exifant::Core::TGPSAngle>>> Position;
    // The metres and their side of sea level; alTagMissing removes the altitude.
    std::optional<std::pair<TTiffLongWordFraction, TGPSAltitudeRef>> Altitude;
    std::optional<std::vector<std::string>> Keywords;
    std::vector<std::pair<std::string, std::string>> IPTCTexts;  // name, value

    bool HasExif() const
    {
        return Orientation || DateTime || Description || Comment || Rating || Creator || Copyright || Position || Altitude;
    }
    bool HasIPTC() const { return Keywords || !IPTCTexts.empty(); }
};

// "LAT,LON" in signed decimal degrees or in degree text; "" for none.
std::optional<std::pair<Exifant::Core::TGPSAngle, Exifant::Core::TGPSAngle>> ParsePosition(const std::string& Text)
{
    if (Trim(Text).empty()) return std::nullopt;
    if (auto Position = Exifant::Core::ReadPositionText(Text)) return Position;
    throw EUsage("invalid position '" + Text +
                 "': latitude and longitude in signed decimal degrees (\"-33.865, 151.209\") or in degrees, "
                 "minutes and seconds (\"33°51'54\"S 151°12'34\"E\")");
}

// Metres with "." or "," before up to four decimals, negative below sea level; "" for none.
std::pair<TTiffLongWordFraction, TGPSAltitudeRef> ParseAltitude(std::string Text)
{
    Text = Trim(Text);
    if (Text.empty()) return {TTiffLongWordFraction::CreateMissingOrInvalid(), alTagMissing};
    const auto Invalid = [&] { return EUsage("invalid altitude '" + Text + "': metres, negative below sea level"); };
    size_t Pos = 0;
    const bool Below = Text[0] == '-';
    if (Text[0] == '-' || Text[0] == '+') ++Pos;
    int64_t Scaled = 0;
    int Decimals = -1, Digits = 0;
    for (; Pos < Text.size(); ++Pos) {
        const char C = Text[Pos];
        if ((C == '.' || C == ',') && Decimals < 0) {
            Decimals = 0;
        } else if (C >= '0' && C <= '9' && Decimals < 4 && Scaled < 100'000'000'000) {
            Scaled = Scaled * 10 + (C - '0');
            ++Digits;
            if (Decimals >= 0) ++Decimals;
        } else {
            throw Invalid();
        }
    }
    if (Digits == 0) throw Invalid();
    for (int I = std::max(Decimals, 0); I < 4; ++I) Scaled *= 10;
    try {
        return {TTiffLongWordFraction::Create(TCurrency{Scaled}), Below && Scaled != 0 ? alBelowSeaLevel : alAboveSeaLevel};
    } catch (const ERangeError&) {
        throw Invalid();
    }
}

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
    // Texts go into EXIF and XMP alike; bytes that are no UTF-8 would be read differently by each.
    for (const std::string_view Name : {"description", "comment", "keywords", "creator", "copyright"})
        for (const std::string& Value : Args.Values(Name))
            if (!rtl::IsValidUTF8(Value)) throw EUsage("invalid --" + std::string(Name) + ": the text is not UTF-8");
    for (const std::string& Assignment : Args.Values("iptc"))
        if (!rtl::IsValidUTF8(Assignment)) throw EUsage("invalid --iptc: the text is not UTF-8");
    if (Args.Has("description")) Request.Description = Args.Value("description");
    if (Args.Has("comment")) Request.Comment = Args.Value("comment");
    if (Args.Has("rating")) {
        int32_t Stars;
        if (!TryStrToInt(Args.Value("rating"), Stars) || Stars < 0 || Stars > 5)
            throw EUsage("invalid rating '" + Args.Value("rating") + "': a number of stars from 0 to 5");
        Request.Rating = static_cast<TWindowsStarRating>(Stars);
    }
    if (Args.Has("creator")) Request.Creator = Args.Value("creator");
    if (Args.Has("copyright")) Request.Copyright = Args.Value("copyright");
    if (Args.Has("gps")) Request.Position = ParsePosition(Args.Value("gps"));
    if (Args.Has("gps-altitude")) Request.Altitude = ParseAltitude(Args.Value("gps-altitude"));
    if (Args.Has("keywords")) Request.Keywords = Exifant::Core::KeywordList(Args.Value("keywords"));
    for (const std::string& Assignment : Args.Values("iptc")) {
        const size_t Equals = Assignment.find('=');
        const std::string Name = Assignment.substr(0, Equals);
        TIPTCData Probe;
        if (Equals == std::string::npos || !SetIPTCText(Probe, Name, "")) {
            std::string Known;
            for (const std::string_view Text : IPTCTextNames()) Known += (Known.empty() ? "" : ", ") + std::string(Text);
            throw EUsage("invalid IPTC value '" + Assignment + "': NAME=VALUE with a NAME of " + Known);
        }
        Request.IPTCTexts.emplace_back(Name, Assignment.substr(Equals + 1));
    }
    if (!Request.HasExif() && !Request.HasIPTC()) throw EUsage("nothing to set");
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

// The EXIF and the IPTC data of one file; the IPTC data follow the EXIF edits they mirror.
struct TFileMetadata {
    TExifData Exif;
    TIPTCData IPTC;
    bool ExifChanged = false;
    bool XMPChanged = false;  // the packet alone, by IPTC values of a format without IPTC

    TFileMetadata() { Exif.SetLinkedIPTC(&IPTC); }

    // The EXIF data's save method writes the IPTC data too when they changed.
    void GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method)
    {
        if (ExifChanged)
            Exif.GetGraphicSaveMethod(Stream, Method);
        else if (XMPChanged)
            Exif.XMPPacket().GetGraphicSaveMethod(Stream, Method);
        else if (IPTC.Modified())
            IPTC.GetGraphicSaveMethod(Stream, Method);
    }
};

bool SameValue(TTiffLongWordFraction A, TTiffLongWordFraction B)
{
    if (A.MissingOrInvalid() || B.MissingOrInvalid()) return A.MissingOrInvalid() == B.MissingOrInvalid();
    return static_cast<uint64_t>(A.Numerator) * B.Denominator == static_cast<uint64_t>(B.Numerator) * A.Denominator;
}

bool SameCoordinate(const TGPSCoordinate& A, const TGPSCoordinate& B)
{
    for (int I = 0; I < 3; ++I)
        if (!SameValue(A.GetValue(I), B.GetValue(I))) return false;
    return A.DirectionChar() == B.DirectionChar();
}

void SetPosition(TExifData& Exif, const std::optional<std::pair<Exifant::Core::TGPSAngle, Exifant::Core::TGPSAngle>>& Position)
{
    TExifData Wanted;
    if (Position) {
        Exifant::Core::AssignAngle(Wanted.GPSLatitude(), Position->first);
        Exifant::Core::AssignAngle(Wanted.GPSLongitude(), Position->second);
    }
    if (!SameCoordinate(Exif.GPSLatitude(), Wanted.GPSLatitude())) Exif.GPSLatitude().Assign(&Wanted.GPSLatitude());
    if (!SameCoordinate(Exif.GPSLongitude(), Wanted.GPSLongitude())) Exif.GPSLongitude().Assign(&Wanted.GPSLongitude());
}

void SetAltitude(TExifData& Exif, TTiffLongWordFraction Metres, TGPSAltitudeRef Ref)
{
    if (!SameValue(Exif.GPSAltitude(), Metres)) Exif.SetGPSAltitude(Metres);
    if (Exif.GPSAltitudeRef() != Ref) Exif.SetGPSAltitudeRef(Ref);
}

// Only values that differ are set: a file that has them all is not written.
void SetExif(TExifData& Exif, const TSetRequest& Request)
{
    WithinUpdate(Exif, [&] {
        if (Request.Position) SetPosition(Exif, *Request.Position);
        if (Request.Altitude) SetAltitude(Exif, Request.Altitude->first, Request.Altitude->second);
        // A GPS directory names its version; one that holds what we wrote and names none gets 2.3.
        if ((Request.Position || Request.Altitude) && Exif.Sections(esGPS).Count() != 0 &&
            Exif.GPSVersion().MissingOrInvalid())
            Exif.GPSVersion().SetAsString("2.30");
        if (Request.Orientation && Exif.Orientation() != *Request.Orientation) Exif.SetOrientation(*Request.Orientation);
        if (Request.DateTime && Exif.DateTime() != *Request.DateTime) Exif.SetDateTime(*Request.DateTime);
        if (Request.Description && Exif.ImageDescription() != *Request.Description)
            Exif.SetImageDescription(*Request.Description);
        if (Request.Comment && Exif.Comments() != *Request.Comment) Exif.SetComments(*Request.Comment);
        if (Request.Rating && Exif.UserRating() != *Request.Rating) Exif.SetUserRating(*Request.Rating);
        if (Request.Creator && Exif.Author() != *Request.Creator) Exif.SetAuthor(*Request.Creator);
        if (Request.Copyright && Exif.Copyright() != *Request.Copyright) Exif.SetCopyright(*Request.Copyright);
    });
}

// A format without a place for IPTC data keeps the IPTC values in XMP, where its readers look
// for them. A value XMP has no place for is refused: it would be lost.
bool SetIPTCValuesInXMP(TXMPPacket& Packet, const TSetRequest& Request)
{
    std::vector<std::pair<const TIPTCInXMP*, std::string>> Texts;
    for (const auto& [Name, Value] : Request.IPTCTexts) {
        const TIPTCInXMP* Where = FindIPTCInXMP(Name);
        if (!Where) throw EInvalidOperation("the IPTC value " + Name + " has no place in this format's XMP");
        Texts.emplace_back(Where, Value);
    }
    bool Changed = Request.Keywords && SetKeywordsInXMP(Packet, *Request.Keywords);
    for (const auto& [Where, Value] : Texts) Changed = SetIPTCInXMP(Packet, *Where, Value) || Changed;
    return Changed;
}

// Loads the metadata of one file and makes the edits the file needs. The IPTC data are always
// read: a caption or creation date they hold follows the EXIF edit.
void LoadAndEdit(TFileMetadata& Metadata, TStream& Stream, const TSetRequest& Request)
{
    TExifData& Exif = Metadata.Exif;
    TIPTCData& IPTC = Metadata.IPTC;
    if (!Exif.LoadFromGraphic(Stream)) throw EUnsupportedGraphicFormat();
    Stream.SetPosition(0);
    // In a sidecar the packet is all there is: the values go there whether it has them or not.
    if (std::string_view(DetectFileFormat(Stream).Name()) == "xmp") Exif.SetXMPWritePolicy(xwAlwaysUpdate);
    IPTC.LoadFromGraphic(Stream);
    if (Request.HasExif()) {
        const bool NewBlock = Exif.Empty();
        SetExif(Exif, Request);
        Metadata.ExifChanged = Exif.Modified();
        Stream.SetPosition(0);
        if (Metadata.ExifChanged && NewBlock && !Exif.Empty() && DetectFileFormat(Stream).Kind == gkJPEG)
            AddRequiredJPEGTags(Exif, Stream);
    }
    Stream.SetPosition(0);
    // IPTC data a file holds already get the values, so that they do not go stale beside the XMP.
    if (Request.HasIPTC() && IPTC.Empty() && DetectFileFormat(Stream).Kind == gkBlocks) {
        Metadata.XMPChanged = SetIPTCValuesInXMP(Exif.XMPPacket(), Request);
        return;
    }
    if (Request.Keywords && IPTC.Keywords() != *Request.Keywords) IPTC.SetKeywords(*Request.Keywords);
    for (const auto& [Name, Value] : Request.IPTCTexts) SetIPTCText(IPTC, Name, Value);
}

// Loads and edits one file and makes its new content; none when the edits leave it as it was.
std::unique_ptr<TGraphicReplacement> SetFile(const std::string& FileName, const TSetRequest& Request)
{
    auto Metadata = std::make_unique<TFileMetadata>();
    // Texts are written as UTF-8, which is what readers take them for.
    Metadata->Exif.SetEnforceASCII(false);
    auto Stream = rtl::OpenForSaving(FileName);
    ReadChecked(*Stream, [&] { LoadAndEdit(*Metadata, *Stream, Request); });
    if (!Metadata->ExifChanged && !Metadata->XMPChanged && !Metadata->IPTC.Modified()) return nullptr;
    return std::make_unique<TGraphicReplacement>(std::move(Stream), [&Metadata](TStream& S, TGraphicSaveMethod& Method) {
        Metadata->GetGraphicSaveMethod(S, Method);
    });
}


// NAME.xmp beside the photo NAME.EXT, where raw photographers' programs look for it; an XMP file
// is its own sidecar.
std::string SidecarName(const std::string& FileName)
{
    std::filesystem::path Name(FileName);
    if (LowerCase(Name.extension().string()) == ".xmp") return FileName;
    return Name.replace_extension(".xmp").string();
}

// A sidecar begins as a packet without properties; the edits then take the way of any file.
void CreateSidecar(const std::string& Name)
{
    std::error_code Error;
    if (std::filesystem::exists(std::filesystem::symlink_status(Name, Error))) return;
    rtl::TReplacementFile File(Name);
    const std::string Empty = EmptyXMPSidecar();
    File.Stream().WriteBuffer(Empty.data(), static_cast<int64_t>(Empty.size()));
    File.Commit();
}

}  // namespace

std::unique_ptr<TGraphicReplacement> SetFileValues(const std::string& FileName, const TArguments& Args)
{
    return SetFile(FileName, ParseRequest(Args));
}

TCommand SetCommand()
{
    return {
        .Name = "set",
        .OperandsSynopsis = "FILE...",
        .Summary = "changes metadata values of each file and saves it in place",
        .Description =
            "Sets the values given in each FILE (any format the library writes) and saves it in place, without\n"
            "touching the picture: the new content replaces the file as a whole only once it is complete,\n"
            "keeping its permissions. The XMP counterparts of the EXIF values follow where the file has\n"
            "them, dates in the time zone of the value they replace, and so does an IPTC caption the\n"
            "description. An empty value removes the value. A file whose values are already so is not\n"
            "written.\n"
            "A file that cannot be saved is named with the reason and stays as it was; the other files\n"
            "are still processed.\n"
            "--iptc may be given more than once; NAME is a text property as show names it under \"iptc\"\n"
            "(ObjectName, Headline, City, CountryName, Credit, Source, CopyrightNotice, CaptionOrAbstract\n"
            "and the other texts). Text the IPTC data's 8-bit code page cannot hold turns them into\n"
            "UTF-8; the digest Photoshop keeps of them follows where it was current.\n"
            "Files without IPTC data in formats other than JPEG, TIFF and Photoshop (PNG, WebP, JPEG XL,\n"
            "HEIF, XMP sidecars) get the keywords and IPTC texts in XMP, where the IPTC photo metadata\n"
            "standard puts them: keywords in dc:subject, the caption in dc:description, City in\n"
            "photoshop:City and so on; a text XMP has no place for is refused for such a file.\n"
            "With --sidecar the values go into the XMP sidecar NAME.xmp beside each FILE, which is\n"
            "created when missing; FILE itself is only named.\n"
            "With --csv the values come from a table as show --csv or exiftool -csv -n write it: each row's\n"
            "cells go into the file its SourceFile names (the FILEs given, else every row's file); an\n"
            "empty cell leaves the value, \"-\" removes it. Written are Orientation, ModifyDate,\n"
            "ImageDescription, UserComment, GPSLatitude and GPSLongitude (with their Ref columns),\n"
            "GPSAltitude (with GPSAltitudeRef), Keywords and the IPTC texts; a row that changes another\n"
            "value of its file fails that file, which stays as it was. Columns no file has are named once.",
        .Options =
            {
                {"orientation", 'o', "N", "the orientation flag, 1 to 8 (0 removes it)"},
                {"datetime", 'd', "\"YYYY:MM:DD HH:MM:SS\"", "the date and time of the last change (DateTime)"},
                {"description", 0, "TEXT", "the image description"},
                {"comment", 'c', "TEXT", "the comment"},
                {"rating", 0, "STARS", "the rating, 0 to 5 stars (0 removes it)"},
                {"creator", 0, "TEXT", "the creator (author, artist)"},
                {"copyright", 0, "TEXT", "the copyright notice"},
                {"gps", 0, "\"LAT,LON\"",
                 "the GPS position, in signed decimal degrees (negative south and west) or in degrees, minutes "
                 "and seconds with N, S, E or W"},
                {"gps-altitude", 0, "METRES", "the GPS altitude, negative below sea level"},
                {"keywords", 'k', "\"A,B,...\"", "the IPTC keywords, in place of the old ones"},
                {"iptc", 'i', "NAME=VALUE", "an IPTC text property"},
                {"sidecar", 0, "", "writes into NAME.xmp beside each FILE (created when missing) instead of FILE"},
                {"csv", 0, "TABLE", "the values of a CSV table's rows, each into its SourceFile"},
            },
        .MinOperands = 0,
        .Run =
            [](const TArguments& Args) {
                if (Args.Has("csv")) {
                    for (const std::string_view Other : {"sidecar", "orientation", "datetime", "description", "comment", "gps",
                                                         "gps-altitude", "keywords", "iptc"})
                        if (Args.Has(Other)) throw EUsage("--csv takes the values from the table alone, not with --" + std::string(Other));
                    return SetFromTable(Args.Value("csv"), Args.Operands);
                }
                if (Args.Operands.empty()) throw EUsage("missing operand FILE...");
                const TSetRequest Request = ParseRequest(Args);
                if (!Args.Has("sidecar"))
                    return SaveFiles(Args.Operands, [&](const std::string& FileName) { return SetFile(FileName, Request); });
                // The photos are named, or found in folders; each sidecar follows from its photo.
                return SaveFiles(Args.Operands, [&](const std::string& FileName) {
                    const std::string Sidecar = SidecarName(FileName);
                    CreateSidecar(Sidecar);
                    return SetFile(Sidecar, Request);
                });
            },
    };
}

}  // namespace ExifantCli
