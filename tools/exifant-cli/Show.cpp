/*
 * Writes the members of one file's JSON object for show: "exif" and "gps" from the typed EXIF
 * properties, "xmp" from the packet and "iptc" from a separate IPTC load. The property list is
 * built at compile time from the library's property table, and each entry's lambda calls the
 * WriteTyped overload that matches its getter's return type. WriteProperties splits that one table
 * into its GPS and non-GPS halves, and "gps" then adds the position in decimal numbers. ShowFile
 * loads the EXIF data and then walks Members in a fixed order. The command's Run writes either
 * these objects one per line or, with --csv, a table.
 */
#include "Show.h"

#include <concepts>

#include "Csv.h"
#include "IPTCProperties.h"
#include "JsonValues.h"
#include "Tessel.Exif.BaseUtils.h"
#include "XMPJson.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// ---------------------------------------------------------------------------------------------
// The "exif" member: the typed properties by name

struct TShowProperty {
    std::string_view Name;
    TExifSectionKind Section;
    // Receives the key to write, so one writer could serve under any name; the tables pass the
    // entry's own Name.
    void (*Write)(TExifData& Data, TJsonWriter& Writer, std::string_view Name);
};

// A value of any other type as JsonValues.h writes it.
template <typename T>
void WriteTyped(TExifData&, TJsonWriter& Writer, std::string_view Name, const T& Value)
{
    // Catches every type that has no more specific overload below; overload resolution prefers the
    // non-template and more constrained versions for the composite types.
    WriteValue(Writer, Name, Value);
}

// ---------------------------------------------------------------------------------------------
// Composite values

void WriteTyped(TExifData&, TJsonWriter& Writer, std::string_view Name, const TISOSpeedRatings& Ratings)
{
    // An absent list and an empty one both leave the key out, so no empty array is written.
    if (Ratings.MissingOrInvalid() || Ratings.Count() == 0) return;
    Writer.Key(Name);
    Writer.BeginArray();
    for (int I = 0; I < Ratings.Count(); ++I) Writer.Number(Ratings.Items(I));
    Writer.EndArray();
}

// The flag word and its fields when there is one, and the strobe energy.
void WriteTyped(TExifData& Data, TJsonWriter& Writer, std::string_view Name, const TExifFlashInfo& Flash)
{
    if (Flash.MissingOrInvalid()) return;
    Writer.Key(Name);
    Writer.BeginObject();
    // The bit fields appear only when the Flash tag itself is stored as a word or small integer;
    // otherwise the object holds just StrobeEnergy.
    if (Data.Sections(esDetails).TagExists(ttFlash, {tdWord, tdSmallInt})) {
        Writer.NumberField("BitSet", Flash.BitSet());
        Writer.BoolField("Fired", Flash.Fired());
        Writer.NumberField("Mode", static_cast<int>(Flash.Mode()));
        Writer.BoolField("Present", Flash.Present());
        Writer.BoolField("RedEyeReduction", Flash.RedEyeReduction());
        Writer.NumberField("StrobeLight", static_cast<int>(Flash.StrobeLight()));
    }
    WriteValue(Writer, "StrobeEnergy", Flash.StrobeEnergy());
    Writer.EndObject();
}

// The four elements as digits: "0230" for characters, "2200" for the numbers 2, 2, 0, 0.
void WriteTyped(TExifData&, TJsonWriter& Writer, std::string_view Name, const TCustomExifVersion& Version)
{
    if (Version.MissingOrInvalid()) return;
    std::string Text;
    // Each element is appended as its decimal text with no separator, so an element above 9 would
    // give more than four digits.
    for (int I = 0; I < 4; ++I) Text += UIntToStr(Version.GetValue(I));
    Writer.StringField(Name, Text);
}

// {"X": "72/1", "Y": "72/1", "Unit": 2}, the unit only when there is a unit tag.
void WriteTyped(TExifData&, TJsonWriter& Writer, std::string_view Name, const TCustomExifResolution& Resolution)
{
    if (Resolution.MissingOrInvalid()) return;
    Writer.Key(Name);
    Writer.BeginObject();
    WriteValue(Writer, "X", Resolution.X());
    WriteValue(Writer, "Y", Resolution.Y());
    uint16_t Unit;
    // Unit is read as the first word of the resolution's own unit tag in its own section; if that
    // read fails, the key is left out.
    if (Resolution.Section().TryGetWordValue(Resolution.UnitTagID(), 0, Unit)) Writer.NumberField("Unit", Unit);
    Writer.EndObject();
}

// {"Degrees": "50/1", "Minutes": "12/1", "Seconds": "30/1", "Direction": "N"} with what there is.
template <typename TCoordinate>
    requires std::derived_from<TCoordinate, TGPSCoordinate>
void WriteTyped(TExifData&, TJsonWriter& Writer, std::string_view Name, const TCoordinate& Coordinate)
{
    const char Letter = Coordinate.DirectionChar();
    // The object is omitted only when all three parts are missing and there is no letter;
    // otherwise the missing parts go to WriteValue like the present ones.
    if (Coordinate.Degrees().MissingOrInvalid() && Coordinate.Minutes().MissingOrInvalid() &&
        Coordinate.Seconds().MissingOrInvalid() && Letter == 0)
        return;
    Writer.Key(Name);
    Writer.BeginObject();
    WriteValue(Writer, "Degrees", Coordinate.Degrees());
    WriteValue(Writer, "Minutes", Coordinate.Minutes());
    WriteValue(Writer, "Seconds", Coordinate.Seconds());
    if (Letter != 0) Writer.StringField("Direction", std::string(1, Letter));
    Writer.EndObject();
}

// A letter enumeration as its letter.
template <typename TEnum>
    requires requires(TEnum Value) { GPSLettersOf(Value); }
void WriteTyped(TExifData&, TJsonWriter& Writer, std::string_view Name, const TEnum& Value)
{
    // The enumerator's numeric value indexes the letter table of its type; a 0 entry leaves the
    // key out.
    if (const char Letter = GPSLettersOf(Value)[static_cast<size_t>(Value)]; Letter != 0)
        Writer.StringField(Name, std::string(1, Letter));
}

// The stored byte: 0 above, 1 below sea level.
void WriteTyped(TExifData&, TJsonWriter& Writer, std::string_view Name, const TGPSAltitudeRef& Ref)
{
    // The enumerators sit one above the stored byte, so subtracting 1 gives 0 above and 1 below
    // sea level.
    if (Ref != alTagMissing) Writer.NumberField(Name, static_cast<int>(Ref) - 1);
}

// The typed properties of the property table, in its order.
#define TESSEL_EXIF_PROPERTY(Name, Type, Section, ...)                                       \
    {#Name, Section, [](TExifData& Data, TJsonWriter& Writer, std::string_view Key) {      \
         WriteTyped(Data, Writer, Key, Data.Name());                                       \
     }},

// Each table row becomes a name, a section and a capture-free lambda that converts to the Write
// pointer, in the table's order.
constexpr TShowProperty Properties[] = {
#include "Tessel.Exif.PropertyTable.h"
};

#undef TESSEL_EXIF_PROPERTY

// ---------------------------------------------------------------------------------------------
// The "gps" member: the GPS properties by name, and the position in numbers

// Signed decimal degrees, negative in the direction Negative (south, west).
template <auto Getter, auto Negative>
void WriteDegrees(TExifData& Data, TJsonWriter& Writer, std::string_view Name)
{
    const auto& Coordinate = (Data.*Getter)();
    // With no direction there is no sign to give the value, so nothing is written.
    if (Coordinate.MissingOrInvalid() || static_cast<int>(Coordinate.Direction()) == 0) return;
    // For example, 50/1, 12/1 and 30/1 give 50 + 0.2 + 0.008333 = 50.208333, and 50.208333 south
    // is written as -50.208333.
    const long double Degrees =
        Coordinate.Degrees().Quotient() + Coordinate.Minutes().Quotient() / 60 + Coordinate.Seconds().Quotient() / 3600;
    Writer.FloatField(Name, static_cast<double>(Coordinate.Direction() == Negative ? -Degrees : Degrees));
}

// Metres, negative below sea level.
void WriteAltitude(TExifData& Data, TJsonWriter& Writer, std::string_view Name)
{
    const TTiffLongWordFraction Altitude = Data.GPSAltitude();
    if (Altitude.MissingOrInvalid()) return;
    // For example, 1234/10 gives 123.4 metres; any reference other than alBelowSeaLevel, a missing
    // one included, keeps the value positive.
    const auto Metres = static_cast<double>(Altitude.Quotient());
    Writer.FloatField(Name, Data.GPSAltitudeRef() == alBelowSeaLevel ? -Metres : Metres);
}

// After the GPS properties: the position in numbers.
constexpr TShowProperty Position[] = {
    {"Latitude", esGPS, &WriteDegrees<&TCustomExifData::GPSLatitude, ltSouth>},
    {"Longitude", esGPS, &WriteDegrees<&TCustomExifData::GPSLongitude, lnWest>},
    {"Altitude", esGPS, &WriteAltitude},
};

// With GPS false every non-GPS entry is written; with GPS true only the esGPS entries are. Between
// the two calls, each entry is written once.
void WriteProperties(TExifData& Data, TJsonWriter& Writer, bool GPS)
{
    for (const TShowProperty& Property : Properties)
        if ((Property.Section == esGPS) == GPS) Property.Write(Data, Writer, Property.Name);
}

void WriteExif(TShowFile& File, TJsonWriter& Writer)
{
    Writer.BeginObject();
    WriteProperties(File.Exif, Writer, false);
    Writer.EndObject();
}

void WriteGPS(TShowFile& File, TJsonWriter& Writer)
{
    Writer.BeginObject();
    WriteProperties(File.Exif, Writer, true);
    // The decimal position follows the raw GPS properties inside the same object.
    for (const TShowProperty& Property : Position) Property.Write(File.Exif, Writer, Property.Name);
    Writer.EndObject();
}

// The packet the EXIF container found, parsed on first use as for an edit.
void WriteXMP(TShowFile& File, TJsonWriter& Writer) { WriteXMPPacket(Writer, File.Exif.XMPPacket()); }

// The IPTC data of a Photoshop segment or resource, or of a TIFF's first directory.
void WriteIPTC(TShowFile& File, TJsonWriter& Writer)
{
    TIPTCData Data;
    // The EXIF load has already moved the stream, so it is rewound before the IPTC data is read
    // from the file's start.
    File.Stream.SetPosition(0);
    Data.LoadFromGraphic(File.Stream);
    WriteIPTCProperties(Writer, Data);
}

// ---------------------------------------------------------------------------------------------
// The members of a file's object, in this order; each is always present.

constexpr TShowMember Members[] = {
    {"exif", &WriteExif},
    {"gps", &WriteGPS},
    {"xmp", &WriteXMP},
    {"iptc", &WriteIPTC},
};

}  // namespace

void ShowFile(const std::string& FileName, TJsonWriter& Writer)
{
    const auto Stream = OpenForReading(FileName);
    TExifData Exif;
    // The members are written inside the callback, so the reads done by the xmp and iptc writers
    // run under ReadChecked as well.
    ReadChecked(*Stream, [&] {
        if (!Exif.LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
        WriteShowMembers(FileName, *Stream, Exif, Writer);
    });
}

void WriteShowMembers(const std::string& FileName, TStream& Stream, TExifData& Exif, TJsonWriter& Writer)
{
    // Holds only references, which stay valid for this call.
    TShowFile File{FileName, Stream, Exif};
    for (const TShowMember& Member : Members) {
        Writer.Key(Member.Name);
        // Each writer must produce exactly one JSON value after its key, or the object would be
        // malformed.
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
            "Prints one JSON object per FILE (any format read) and line:\n"
            "{\"file\": ..., \"exif\": {...}, \"gps\": {...}, \"xmp\": {...}, \"iptc\": {...}}.\n"
            "\"exif\" holds every typed EXIF property the file has, by its name: texts as strings,\n"
            "numbers and enumerations as their stored numbers, fractions as \"N/D\", date-times as\n"
            "ISO 8601 local time (with milliseconds when there are any), lists as arrays, versions\n"
            "as their four digits (\"0230\"), resolutions as {\"X\", \"Y\", \"Unit\"}, the flash as its\n"
            "flag word (\"BitSet\") and fields.\n"
            "\"gps\" holds the GPS properties the same way (coordinates as {\"Degrees\", \"Minutes\",\n"
            "\"Seconds\", \"Direction\"}, references as their letters), and the position as numbers:\n"
            "\"Latitude\" and \"Longitude\" in decimal degrees, negative south and west, \"Altitude\"\n"
            "in metres, negative below sea level.\n"
            "\"xmp\" holds the XMP packet's about value and schemas with their properties, or \"error\"\n"
            "when the packet does not parse.\n"
            "\"iptc\" holds every typed IPTC property the file has, by its name: texts as strings, lists\n"
            "as arrays, dates as \"YYYY-MM-DD\", date-times as ISO 8601 with their zone offset,\n"
            "priorities as their digits, numbers as numbers.\n"
            "A file that cannot be read gets \"error\".\n"
            "With --csv the values come as a table instead (RFC 4180, UTF-8), as exiftool -csv -n writes it:\n"
            "a header with SourceFile and a column per value any file has, named as exiftool names it\n"
            "(Make, Model, DateTimeOriginal, Keywords...; XMP values as XMP-prefix:Name), and a row per file,\n"
            "lists as their items joined by \", \". set --csv writes such a table back.",
        .Options = {{"csv", 0, {}, "a CSV table instead of JSON"}},
        .Run =
            [](const TArguments& Args) {
                // Both outputs go to stdout; the JSON path calls ShowFile once for each operand.
                if (Args.Has("csv")) return WriteShowTable(Args.Operands, stdout);
                return WriteFileObjects(Args.Operands, stdout, ShowFile);
            },
    };
}

}  // namespace ExifantCli
