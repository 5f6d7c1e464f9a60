/*
 * Converts files' metadata to CSV and back. ShowCells renders a file the way show does as JSON,
 * parses that JSON again, and flattens it into unique column/value cells under exiftool-style
 * names. WriteShowTable gathers each file's cells in a temporary file, then reads that file twice:
 * once to collect the sorted union of columns, once to write one row per file under that header.
 * SetFromTable reads a table, compares each row with the file's current cells, and passes only the
 * differing cells as set options to SaveFiles.
 */
#include "Csv.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "Batch.h"
#include "Command.h"
#include "IPTCProperties.h"
#include "Set.h"
#include "Show.h"
#include "Tessel.Exif.BaseUtils.h"
#include "rtl/CodePages.h"
#include "rtl/SysUtils.h"

namespace ExifantCli {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// RFC 4180

std::string CsvField(std::string_view Value)
{
    // A field is quoted when it holds a comma, quote, CR or LF, or starts or ends with a blank,
    // since a reader could trim that blank; inside quotes each quote is doubled, so a"b becomes
    // "a""b".
    const bool Quote = Value.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!Value.empty() && (Value.front() == ' ' || Value.back() == ' '));
    if (!Quote) return std::string(Value);
    std::string Result = "\"";
    for (const char C : Value) {
        if (C == '"') Result += '"';
        Result += C;
    }
    return Result + "\"";
}

// Reads one record starting at Pos and leaves Pos after its line end. It returns false only when
// Pos is already at the end, so an empty line gives one empty field. Example: "a,b\r\nc" gives
// {a,b} with Pos 5, then {c} with Pos 6, then false.
bool ReadCsvRecord(std::string_view Text, size_t& Pos, std::vector<std::string>& Fields)
{
    Fields.clear();
    if (Pos >= Text.size()) return false;
    std::string Field;
    for (;;) {
        if (Pos < Text.size() && Text[Pos] == '"') {
            // A doubled quote stands for one quote; a single quote closes the field, and reaching
            // the end first raises EConvertError.
            for (++Pos;; ++Pos) {
                if (Pos >= Text.size()) throw rtl::EConvertError("a quoted field is never closed");
                if (Text[Pos] != '"') {
                    Field += Text[Pos];
                } else if (Pos + 1 < Text.size() && Text[Pos + 1] == '"') {
                    Field += '"';
                    ++Pos;
                } else {
                    ++Pos;
                    break;
                }
            }
            // Only a comma, LF, CRLF or the end may follow a closing quote.
            if (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '\n' && Text.substr(Pos, 2) != "\r\n")
                throw rtl::EConvertError("text after the closing quote of a field");
        } else {
            // An unquoted field ends at a comma, LF or CRLF, so a lone CR stays part of the field.
            while (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '\n' && Text.substr(Pos, 2) != "\r\n")
                Field += Text[Pos++];
        }
        Fields.push_back(std::move(Field));
        Field.clear();
        // A record that ends at the end of the text needs no line end; a trailing comma there
        // still yields a final empty field on the next pass.
        if (Pos >= Text.size()) return true;
        if (Text[Pos] == ',') {
            ++Pos;
            continue;
        }
        // The loop above stops at a CR only when it begins CRLF, so a CR means two characters to
        // skip.
        Pos += Text[Pos] == '\r' ? 2 : 1;
        return true;
    }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Reading back what show writes

// An object's member; a std::pair could not hold the node type before it is complete.
struct TMember;

// A parsed JSON value. Strings, numbers and literals all become nkScalar with their text, and
// quotes are not kept, so "1" and 1 look the same. Members holds an object's members in order,
// Items an array's items.
struct TNode {
    enum TKind { nkScalar, nkArray, nkObject } Kind = nkScalar;
    std::string Text;  // a string's characters, a number's or literal's text
    std::vector<TMember> Members;
    std::vector<TNode> Items;

    const TNode* Member(std::string_view Name) const;
};

struct TMember {
    std::string Name;
    TNode Value;
};

// Linear search that returns the first member with the name, or null.
const TNode* TNode::Member(std::string_view Name) const
{
    const auto It = std::ranges::find(Members, Name, &TMember::Name);
    return It == Members.end() ? nullptr : &It->Value;
}

// The JSON of our own writer: valid, so this needs to be right, not forgiving.
class TJsonReader {
public:
    // Holds a view only, so Text must outlive the reader.
    explicit TJsonReader(std::string_view Text) : FText(Text) {}

    // Recursive descent. Separators are taken loosely: an optional comma before each member or
    // item, and an optional colon after each key.
    TNode Read()
    {
        TNode Node;
        Skip();
        if (Take('{')) {
            Node.Kind = TNode::nkObject;
            while (!Take('}')) {
                // The key's String() assumes the position is on its opening quote after the blanks
                // are skipped.
                Take(',');
                Skip();
                std::string Key = String();
                Skip();
                Take(':');
                Node.Members.push_back({std::move(Key), Read()});
                Skip();
            }
        } else if (Take('[')) {
            Node.Kind = TNode::nkArray;
            while (!Take(']')) {
                Take(',');
                Node.Items.push_back(Read());
                Skip();
            }
        } else if (FPos < FText.size() && FText[FPos] == '"') {
            Node.Text = String();
        } else {
            // A number or literal runs to the next ',', '}' or ']', so the scalar keeps its text
            // as written.
            const size_t Start = FPos;
            while (FPos < FText.size() && FText[FPos] != ',' && FText[FPos] != '}' && FText[FPos] != ']') ++FPos;
            Node.Text = FText.substr(Start, FPos - Start);
        }
        return Node;
    }

private:
    void Skip()
    {
        while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
    }
    // Skips blanks first. Running out of text where a character is expected raises EConvertError,
    // which ends the loops in Read on truncated JSON.
    bool Take(char C)
    {
        Skip();
        if (FPos >= FText.size()) throw rtl::EConvertError("the JSON ends early");
        if (FText[FPos] != C) return false;
        ++FPos;
        return true;
    }
    unsigned Hex4()
    {
        if (FPos + 4 > FText.size()) throw rtl::EConvertError("the JSON ends early");
        const unsigned Value = static_cast<unsigned>(std::stoul(std::string(FText.substr(FPos, 4)), nullptr, 16));
        FPos += 4;
        return Value;
    }
    // Called at an opening quote. It returns the unescaped characters and moves past the closing
    // quote.
    std::string String()
    {
        std::string Result;
        ++FPos;  // the opening quote
        while (FPos < FText.size() && FText[FPos] != '"') {
            const char C = FText[FPos++];
            // A backslash at the very end of the text is kept as an ordinary character.
            if (C != '\\' || FPos >= FText.size()) {
                Result += C;
                continue;
            }
            // The escapes of one letter, each followed by what it stands for.
            constexpr std::string_view Letters = "b\bf\fn\nr\rt\t";
            const char E = FText[FPos++];
            if (E == 'u') {
                std::u16string Units(1, static_cast<char16_t>(Hex4()));
                if (Units[0] >= 0xD800 && Units[0] < 0xDC00 && FText.substr(FPos, 2) == "\\u") {
                    FPos += 2;
                    Units += static_cast<char16_t>(Hex4());
                }
                Result += rtl::UTF16ToUTF8(Units);
            } else if (const size_t Letter = Letters.find(E); Letter != std::string_view::npos && Letter % 2 == 0) {
                Result += Letters[Letter + 1];
            } else {
                Result += E;  // a quote, a backslash, a slash
            }
        }
        ++FPos;  // the closing quote
        return Result;
    }

    std::string_view FText;
    size_t FPos = 0;
};

// ---------------------------------------------------------------------------------------------
// The columns

struct TColumnName {
    std::string_view Show;   // "group/Name" or "group/Name.Field" as show has it
    std::string_view Table;  // the column; empty to leave the value out
};

// Where exiftool names a value otherwise than show; every other value keeps show's name.
constexpr TColumnName ColumnNames[] = {
    {"exif/CameraMake", "Make"},
    {"exif/CameraModel", "Model"},
    {"exif/DateTime", "ModifyDate"},
    {"exif/Author", "Artist"},
    {"exif/Comments", "UserComment"},
    {"exif/Keywords", "XPKeywords"},
    {"exif/Subject", "XPSubject"},
    {"exif/Title", "XPTitle"},
    {"exif/UserRating", "Rating"},
    {"exif/Resolution.X", "XResolution"},
    {"exif/Resolution.Y", "YResolution"},
    {"exif/Resolution.Unit", "ResolutionUnit"},
    {"exif/BodySerialNumber", "SerialNumber"},
    {"exif/CameraOwnerName", "OwnerName"},
    {"exif/DateTimeDigitized", "CreateDate"},
    {"exif/ExposureBiasValue", "ExposureCompensation"},
    {"exif/Flash.BitSet", "Flash"},
    {"exif/Flash.StrobeEnergy", "FlashEnergy"},
    {"exif/FlashPixVersion", "FlashpixVersion"},
    {"exif/FocalLengthIn35mmFilm", "FocalLengthIn35mmFormat"},
    {"exif/FocalPlaneResolution.X", "FocalPlaneXResolution"},
    {"exif/FocalPlaneResolution.Y", "FocalPlaneYResolution"},
    {"exif/FocalPlaneResolution.Unit", "FocalPlaneResolutionUnit"},
    {"exif/ISOSpeedRatings", "ISO"},
    {"exif/Rendering", "CustomRendered"},
    {"exif/SubsecTime", "SubSecTime"},
    {"exif/SubsecTimeOriginal", "SubSecTimeOriginal"},
    {"exif/SubsecTimeDigitized", "SubSecTimeDigitized"},
    {"exif/InteropTypeName", "InteropIndex"},
    {"exif/ThumbnailResolution.X", "ThumbnailXResolution"},
    {"exif/ThumbnailResolution.Y", "ThumbnailYResolution"},
    {"exif/ThumbnailResolution.Unit", "ThumbnailResolutionUnit"},
    // The flag word holds the flash's fields.
    {"exif/Flash.Fired", ""},
    {"exif/Flash.Mode", ""},
    {"exif/Flash.Present", ""},
    {"exif/Flash.RedEyeReduction", ""},
    {"exif/Flash.StrobeLight", ""},
    {"gps/GPSVersion", "GPSVersionID"},
    // The position as signed numbers, which say all the parts and references say.
    {"gps/Latitude", "GPSLatitude"},
    {"gps/Longitude", "GPSLongitude"},
    {"gps/Altitude", "GPSAltitude"},
    {"gps/GPSLatitude", ""},
    {"gps/GPSLongitude", ""},
    {"gps/GPSAltitude", ""},
    {"gps/GPSAltitudeRef", ""},
    {"iptc/ObjectTypeRef", "ObjectTypeReference"},
    {"iptc/ObjectAttributeRef", "ObjectAttributeReference"},
    {"iptc/SubjectRefs", "SubjectReference"},
    {"iptc/CategoryCode", "Category"},
    {"iptc/ContentLocationCodes", "ContentLocationCode"},
    {"iptc/ContentLocationNames", "ContentLocationName"},
    {"iptc/ObjectCycleCode", "ObjectCycle"},
    {"iptc/Bylines", "By-line"},
    {"iptc/BylineTitles", "By-lineTitle"},
    {"iptc/SubLocation", "Sub-location"},
    {"iptc/ProvinceOrState", "Province-State"},
    {"iptc/CountryCode", "Country-PrimaryLocationCode"},
    {"iptc/CountryName", "Country-PrimaryLocationName"},
    {"iptc/OriginalTransmissionRef", "OriginalTransmissionReference"},
    {"iptc/Contacts", "Contact"},
    {"iptc/CaptionOrAbstract", "Caption-Abstract"},
    {"iptc/WritersOrEditors", "Writer-Editor"},
    {"iptc/ImageTypeCode", "ImageType"},
    {"iptc/AudioTypeCode", "AudioType"},
};

// The column of a value; empty to leave it out.
std::string ColumnName(std::string_view Group, std::string_view Name, std::string_view Field = {})
{
    // The key has the form "group/Name" or "group/Name.Field". A table entry gives the column, or
    // an empty one to drop the value. Otherwise the group is dropped and the field is appended:
    // exif "Foo" with field "Bar" becomes "FooBar".
    std::string Key = std::string(Group) + "/" + std::string(Name);
    if (!Field.empty()) Key += "." + std::string(Field);
    if (const auto It = std::ranges::find(ColumnNames, Key, &TColumnName::Show); It != std::end(ColumnNames))
        return std::string(It->Table);
    return std::string(Name) + std::string(Field);
}

// The show name of a table column, for the IPTC texts set writes.
std::string ShowName(std::string_view Group, std::string_view Column)
{
    // Reverse lookup of ColumnNames limited to one group. ("iptc", "By-line") gives "Bylines"; a
    // column without an entry is returned unchanged.
    for (const TColumnName& Name : ColumnNames)
        if (Name.Table == Column && Name.Show.starts_with(std::string(Group) + "/")) return std::string(Name.Show.substr(Group.size() + 1));
    return std::string(Column);
}

// An array becomes its items joined by ", ", recursively. An object has no Items and so gives an
// empty text. The separator is added only once Result is non-empty, so leading empty items add
// nothing.
std::string CellText(const TNode& Node)
{
    if (Node.Kind == TNode::nkScalar) return Node.Text;
    std::string Result;
    for (const TNode& Item : Node.Items) {
        if (!Result.empty()) Result += ", ";
        Result += CellText(Item);
    }
    return Result;
}

// Cells in the order they were added. The first value for a name wins, and empty names, the
// left-out columns, are dropped.
class TCellList {
public:
    TCsvCells Cells;

    void Add(std::string Name, std::string Value)
    {
        if (Name.empty() || !FNames.insert(Name).second) return;
        Cells.emplace_back(std::move(Name), std::move(Value));
    }

private:
    std::set<std::string> FNames;
};

// A scalar or array member becomes one cell. An object member becomes one cell per field, unless
// the object's own column is mapped to empty, as for gps/GPSLatitude, in which case all its fields
// are skipped.
void AddGroup(TCellList& List, std::string_view Group, const TNode& Node)
{
    for (const auto& [Name, Value] : Node.Members) {
        if (Value.Kind != TNode::nkObject) {
            List.Add(ColumnName(Group, Name), CellText(Value));
            continue;
        }
        // exif/Flash itself has no entry and keeps a name, so its BitSet and StrobeEnergy fields
        // stay; its flag fields are dropped by their own empty entries.
        if (ColumnName(Group, Name).empty()) continue;
        for (const auto& [Field, FieldValue] : Value.Members) List.Add(ColumnName(Group, Name, Field), CellText(FieldValue));
    }
}

// An XMP property as "XMP-prefix:Name" (exiftool's group and name), a structure's fields as the
// structure's name followed by theirs in the structure's group, a language alternative as its
// default text.
void AddXMPProperty(TCellList& List, const std::string& Prefix, const std::string& Name, const TNode& Property,
                    bool Field = false)
{
    // Without a "kind" member nothing is added. Any kind other than simple or structure is treated
    // as an array of items.
    const TNode* Kind = Property.Member("kind");
    // A structure's fields do not take their own prefix; they stay in the structure's group.
    const TNode* OwnPrefix = Field ? nullptr : Property.Member("prefix");
    const std::string& P = OwnPrefix ? OwnPrefix->Text : Prefix;
    if (!Kind) return;
    if (Kind->Text == "xpSimple") {
        if (const TNode* Value = Property.Member("value")) List.Add("XMP-" + P + ":" + Name, Value->Text);
        return;
    }
    if (Kind->Text == "xpStructure") {
        if (const TNode* Fields = Property.Member("fields"))
            for (const TNode& Field : Fields->Items)
                if (const TNode* FieldName = Field.Member("name")) {
                    std::string Sub = FieldName->Text;
                    // The field name follows the structure's name with its first letter raised:
                    // "Creator" with field "city" becomes "CreatorCity".
                    if (!Sub.empty()) Sub[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Sub[0])));
                    AddXMPProperty(List, P, Name + Sub, Field, true);
                }
        return;
    }
    // For an alternative, the first non-empty value is taken and an "x-default" item replaces it.
    // Other arrays join all their values with ", ".
    const TNode* Items = Property.Member("items");
    if (!Items) return;
    std::string Text;
    for (const TNode& Item : Items->Items) {
        const TNode* Value = Item.Member("value");
        if (!Value) continue;
        if (Kind->Text == "xpAltArray") {
            const TNode* Language = Item.Member("name");
            if (Text.empty() || (Language && Language->Text == "x-default")) Text = Value->Text;
            continue;
        }
        if (!Text.empty()) Text += ", ";
        Text += Value->Text;
    }
    List.Add("XMP-" + P + ":" + Name, Text);
}

// Schemas without a prefix or properties, and properties without a name, are skipped.
void AddXMP(TCellList& List, const TNode& Packet)
{
    const TNode* Schemas = Packet.Member("schemas");
    if (!Schemas) return;
    for (const TNode& Schema : Schemas->Items) {
        const TNode* Prefix = Schema.Member("prefix");
        const TNode* Properties = Schema.Member("properties");
        if (!Prefix || !Properties) continue;
        for (const TNode& Property : Properties->Items)
            if (const TNode* Name = Property.Member("name")) AddXMPProperty(List, Prefix->Text, Name->Text, Property);
    }
}

}  // namespace

// Fails as ShowFile fails on the file. The reader then parses exactly what the writer produced for
// the object.
TCsvCells ShowCells(const std::string& FileName)
{
    TJsonWriter Writer;
    Writer.BeginObject();
    ShowFile(FileName, Writer);
    Writer.EndObject();
    const TNode Object = TJsonReader(Writer.Text()).Read();
    TCellList List;
    // The "xmp" group has its own nested layout of schemas and properties. Every other group maps
    // member by member, and groups come in the order show writes them, which settles which
    // duplicate name wins.
    for (const auto& [Group, Value] : Object.Members) {
        if (Group == "xmp")
            AddXMP(List, Value);
        else
            AddGroup(List, Group, Value);
    }
    return std::move(List.Cells);
}

// ---------------------------------------------------------------------------------------------
// show --csv

namespace {

// A file's bytes as a view for as long as the object lives; the pages are the file's, not the heap's.
class TMappedFile {
public:
    // Buffered writes must reach the file before it is measured and mapped. An empty or
    // unmeasurable file is not mapped and gives empty Text. A failed mapping raises, so the
    // destructor never sees MAP_FAILED.
    explicit TMappedFile(std::FILE* File)
    {
        std::fflush(File);
        struct stat Info;
        if (::fstat(fileno(File), &Info) != 0 || Info.st_size == 0) return;
        FSize = static_cast<size_t>(Info.st_size);
        FData = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, fileno(File), 0);
        if (FData == MAP_FAILED) throw rtl::EOSError(errno, rtl::SysErrorMessage(errno));
    }
    ~TMappedFile()
    {
        if (FData && FData != MAP_FAILED) ::munmap(FData, FSize);
    }
    std::string_view Text() const { return FData ? std::string_view(static_cast<const char*>(FData), FSize) : std::string_view(); }

private:
    void* FData = nullptr;
    size_t FSize = 0;
};

}  // namespace

// The rows are written first to an unnamed temporary file, because the columns are known only once
// every file is shown. The table is built from that file's mapped pages, not from rows held in
// memory. The exit status is RunFileWork's.
int WriteShowTable(std::span<const std::string> Operands, std::FILE* Out)
{
    // A row as SourceFile followed by column and value pairs.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Rows(std::tmpfile(), &std::fclose);
    if (!Rows) throw rtl::EOSError(errno, rtl::SysErrorMessage(errno));
    // A record is the file name followed by alternating column names and values, one line per
    // file.
    const int Result = RunFileWork(Operands, Rows.get(), [](const std::string& FileName) {
        std::string Record = CsvField(FileName);
        for (const auto& [Name, Value] : ShowCells(FileName)) Record += "," + CsvField(Name) + "," + CsvField(Value);
        WriteFileOutput(Record + "\n");
    });
    const TMappedFile Mapped(Rows.get());
    const std::string_view Text = Mapped.Text();
    std::map<std::string, size_t> Columns;
    std::vector<std::string> Fields;
    // First pass: the union of all column names. std::map keeps them sorted, so the columns appear
    // in alphabetical order.
    for (size_t Pos = 0; ReadCsvRecord(Text, Pos, Fields);)
        for (size_t I = 1; I + 1 < Fields.size(); I += 2) Columns.emplace(Fields[I], 0);
    std::string Line = "SourceFile";
    size_t Index = 0;
    // Each column's position in the row is its rank in sorted order.
    for (auto& [Name, Column] : Columns) {
        Column = Index++;
        Line += "," + CsvField(Name);
    }
    std::fputs((Line + "\n").c_str(), Out);
    std::vector<std::string> Row(Columns.size());
    // Second pass: each record is spread over the columns, and columns the file lacks stay empty.
    // Example: a with Make=X and b with Model=Y give the header SourceFile,Make,Model and the rows
    // "a,X," and "b,,Y".
    for (size_t Pos = 0; ReadCsvRecord(Text, Pos, Fields);) {
        std::ranges::fill(Row, std::string());
        // Pairs start at index 1, and I + 1 < size ignores a name without a value.
        for (size_t I = 1; I + 1 < Fields.size(); I += 2) Row[Columns[Fields[I]]] = std::move(Fields[I + 1]);
        Line = CsvField(Fields[0]);
        for (const std::string& Cell : Row) Line += "," + CsvField(Cell);
        Line += "\n";
        std::fwrite(Line.data(), 1, Line.size(), Out);
    }
    return Result;
}

// ---------------------------------------------------------------------------------------------
// set --csv

namespace {

// A cell holding only this asks for the value to be removed; an empty cell leaves the value as it
// is.
constexpr std::string_view RemoveCell = "-";

// A decimal or a fraction: "1/250" gives 0.004. Any other text after the number, or a zero or
// missing denominator, gives nullopt.
std::optional<double> NumberValue(std::string_view Text)
{
    if (Text.empty()) return std::nullopt;
    const std::string S(Text);
    char* End = nullptr;
    const double Value = std::strtod(S.c_str(), &End);
    if (End == S.c_str()) return std::nullopt;
    if (*End == '\0') return Value;
    if (*End != '/') return std::nullopt;
    const char* Denominator = End + 1;
    const double D = std::strtod(Denominator, &End);
    if (End == Denominator || *End != '\0' || D == 0) return std::nullopt;
    return Value / D;
}

// The digits of a date and time up to the seconds, whatever the separators ("2024:05:01 10:00:00",
// "2024-05-01T10:00:00.25+02:00"); empty for other text.
std::string DateDigits(std::string_view Text)
{
    // Requires at least ten characters, a leading digit, and the same ':' or '-' at positions 4
    // and 7. Only the first 19 characters count, so "2024-05-01T10:00:00.25+02:00" gives
    // "20240501100000" and loses the fraction and the zone.
    if (Text.size() < 10 || !std::isdigit(static_cast<unsigned char>(Text[0])) || (Text[4] != ':' && Text[4] != '-') ||
        Text[7] != Text[4])
        return {};
    std::string Digits;
    for (const char C : Text.substr(0, std::min<size_t>(Text.size(), 19)))
        if (std::isdigit(static_cast<unsigned char>(C))) Digits += C;
    return Digits;
}

bool SameNumber(std::optional<double> A, std::optional<double> B)
{
    // Both must be numbers, and they may differ by one millionth of the larger magnitude, but
    // never by less than one millionth absolutely, so 0.004 and 1/250 match.
    return A && B && std::fabs(*A - *B) <= 1e-6 * std::max({1.0, std::fabs(*A), std::fabs(*B)});
}

// Whether a table's cell says the value a file has, as the two tools write it: dates to the
// second, numbers as fractions or decimals.
bool SameValue(std::string_view Cell, std::string_view Value)
{
    if (Cell == Value) return true;
    // A cell that looks like a date is compared only as a date, so a date cell never matches a
    // value that is not one.
    if (const std::string D = DateDigits(Cell); !D.empty()) return D == DateDigits(Value);
    return SameNumber(NumberValue(Cell), NumberValue(Value));
}

std::string WithoutBlanks(std::string_view Text)
{
    std::string Result;
    for (const char C : Text)
        if (C != ' ') Result += C;
    return Result;
}

// The same for a value set does not write, where a difference fails the file, so that the forms
// exiftool gives such values do not: texts without their blanks ("2 2 0 0" for "2200", padding
// cut off), and the APEX values as the f-number and the seconds they stand for.
bool SameUnwritableValue(std::string_view Column, std::string_view Cell, std::string_view Value)
{
    if (SameValue(Cell, Value) || WithoutBlanks(Cell) == WithoutBlanks(Value)) return true;
    const auto Apex = NumberValue(Value);
    if (!Apex) return false;
    // The file has the APEX value, and the cell has what it stands for: an aperture value of 4 is
    // f/2^(4/2) = f/4, and a shutter speed value of 8 is 2^-8 = 1/256 second.
    if (Column == "ApertureValue" || Column == "MaxApertureValue") return SameNumber(NumberValue(Cell), std::pow(2.0, *Apex / 2));
    if (Column == "ShutterSpeedValue") return SameNumber(NumberValue(Cell), std::pow(2.0, -*Apex));
    return false;
}

// "2024-05-01T10:00:00.25" or "2024:05:01 10:00:00" as set's "2024:05:01 10:00:00".
std::string ExifDateTime(std::string Text)
{
    // Only a full date and time with 14 digits is rewritten, and only positions 4, 7 and 10
    // change. Other text, such as a bare date, passes unchanged.
    if (DateDigits(Text).size() != 14) return Text;
    Text.resize(19);
    Text[4] = Text[7] = ':';
    Text[10] = ' ';
    return Text;
}

// A signed coordinate, negative when the reference column says so.
std::string Signed(const std::string& Value, std::string_view Ref, char Negative)
{
    const auto Number = NumberValue(Value);
    // "-" is prepended only to a non-negative number whose reference starts with Negative in
    // either case. "51.5" with "S" gives "-51.5", and "-51.5" with "S" stays as it is.
    if (!Number || Ref.empty() || std::toupper(static_cast<unsigned char>(Ref[0])) != Negative || *Number < 0) return Value;
    return "-" + Value;
}

class TTable {
public:
    // The table is read whole. A bad table raises EUsage, so it counts as bad usage rather than as
    // a file failure.
    explicit TTable(const std::string& Name) : FName(Name)
    {
        const auto Bytes = rtl::ReadAllBytes(Name);
        const std::string_view Text(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
        // A three-byte marker at the start is skipped so it does not become part of the first
        // column's name.
        size_t Pos = Text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        try {
            if (!ReadCsvRecord(Text, Pos, FHeader)) throw EUsage("the table " + Name + " is empty");
            std::vector<std::string> Fields;
            while (ReadCsvRecord(Text, Pos, Fields)) {
                // A blank line reads as one empty field and is not a row.
                if (Fields.size() == 1 && Fields[0].empty()) continue;
                // Every row is padded or cut to the header's width, so indexing a row by any
                // column index is in range.
                Fields.resize(FHeader.size());
                FRows.push_back(std::move(Fields));
            }
        } catch (const rtl::EConvertError& E) {
            throw EUsage("the table " + Name + " is no CSV table: " + E.what());
        }
        const auto Source = std::ranges::find(FHeader, "SourceFile");
        if (Source == FHeader.end()) throw EUsage("the table " + Name + " has no column SourceFile");
        FSource = static_cast<size_t>(Source - FHeader.begin());
        // Rows are indexed by absolute, normalized path, so "./a.jpg" and "a.jpg" match. For
        // duplicate paths, emplace keeps the first row.
        for (size_t I = 0; I < FRows.size(); ++I) FIndex.emplace(Key(FRows[I][FSource]), I);
    }

    const std::vector<std::string>& Header() const { return FHeader; }
    std::vector<std::string> SourceFiles() const
    {
        std::vector<std::string> Result;
        for (const auto& Row : FRows) Result.push_back(Row[FSource]);
        return Result;
    }
    // The returned row lives as long as the table; null when the file has no row.
    const std::vector<std::string>* Row(const std::string& FileName) const
    {
        const auto It = FIndex.find(Key(FileName));
        return It == FIndex.end() ? nullptr : &FRows[It->second];
    }
    size_t Source() const { return FSource; }

private:
    static std::string Key(const std::string& FileName)
    {
        std::error_code Ignored;
        return fs::absolute(FileName, Ignored).lexically_normal().string();
    }

    std::string FName;
    std::vector<std::string> FHeader;
    std::vector<std::vector<std::string>> FRows;
    std::map<std::string, size_t> FIndex;
    size_t FSource = 0;
};

// The columns set writes and the option of each.
constexpr std::pair<std::string_view, std::string_view> WritableColumns[] = {
    {"Orientation", "orientation"},   {"ModifyDate", "datetime"}, {"ImageDescription", "description"},
    {"UserComment", "comment"},       {"Keywords", "keywords"},   {"GPSAltitude", "gps-altitude"},
};

// Turns a row into set's options for a file: only the cells that differ from what the file has.
class TRowEdit {
public:
    // Table and Row are held by reference and must outlive the edit. The current cells are copied
    // into a map for lookups by column.
    TRowEdit(const TTable& Table, const std::vector<std::string>& Row, const TCsvCells& Current)
        : FTable(Table), FRow(Row), FCurrent(Current.begin(), Current.end())
    {
    }

    // The options; raises for a value that differs in a column set does not write.
    TArguments Arguments(std::set<std::string>& NotWritten)
    {
        TArguments Args;
        std::vector<std::string> Unwritable;
        // The IPTC text names set accepts, compared below with the show name of a column.
        const std::vector<std::string> IPTCTexts = [] {
            std::vector<std::string> Names;
            for (const std::string_view Name : IPTCTextNames()) Names.emplace_back(Name);
            return Names;
        }();
        for (size_t I = 0; I < FTable.Header().size(); ++I) {
            const std::string& Column = FTable.Header()[I];
            const std::string& Cell = FRow[I];
            // Skipped: the SourceFile column, empty cells, which mean no change, the coordinates,
            // which AddPosition handles, and reference columns, which only qualify the columns
            // they belong to.
            if (I == FTable.Source() || Cell.empty() || Column == "GPSLatitude" || Column == "GPSLongitude" ||
                Column.ends_with("Ref"))
                continue;
            const auto Has = FCurrent.find(Column);
            // "-" is needed only when the file has the value. Any other cell is needed only when
            // the file lacks the value or it differs by SameValue's rules.
            if (Cell == RemoveCell ? Has == FCurrent.end() : Has != FCurrent.end() && SameValue(Cell, Has->second)) continue;
            // Removal is passed as an option with an empty value.
            const std::string Value = Cell == RemoveCell ? std::string() : Cell;
            const auto W = std::ranges::find(WritableColumns, Column, &std::pair<std::string_view, std::string_view>::first);
            const std::string IPTCName = ShowName("iptc", Column);
            if (W != std::end(WritableColumns)) {
                // Dates are passed in set's form, and the altitude is signed from GPSAltitudeRef
                // when that reference starts with '1'.
                if (W->second == "datetime")
                    Args.Add(W->second, ExifDateTime(Value));
                else if (W->second == "gps-altitude")
                    Args.Add(W->second, Signed(Value, CellOf("GPSAltitudeRef"), '1'));
                else
                    Args.Add(W->second, Value);
            } else if (std::ranges::find(IPTCTexts, IPTCName) != IPTCTexts.end()) {
                // An IPTC text goes under its show name, for example By-line as "iptc" with
                // "Bylines=...".
                Args.Add("iptc", IPTCName + "=" + Value);
            } else if (Has != FCurrent.end()) {
                // A value set cannot write fails the file only if it differs even by the looser
                // comparison; removing such a value always fails.
                if (Cell != RemoveCell && SameUnwritableValue(Column, Cell, Has->second)) continue;
                Unwritable.push_back(Column);
            } else {
                // A column neither the file nor set has is collected and reported once for the
                // whole table, and the file still goes ahead.
                NotWritten.insert(Column);
            }
        }
        // Raising before any option is returned means none of the row's changes are made to this
        // file.
        if (!Unwritable.empty()) {
            std::string Names;
            for (const std::string& Name : Unwritable) Names += (Names.empty() ? "" : ", ") + Name;
            throw rtl::EConvertError("the table changes values that cannot be written (" + Names + "); the file is left as it is");
        }
        // The position comes last, after the cell-by-cell pass.
        AddPosition(Args);
        return Args;
    }

private:
    // The cell of a column; empty when the table has no such column.
    std::string CellOf(std::string_view Column) const
    {
        const auto It = std::ranges::find(FTable.Header(), Column);
        return It == FTable.Header().end() ? std::string() : FRow[static_cast<size_t>(It - FTable.Header().begin())];
    }
    std::string CurrentValue(const std::string& Column) const
    {
        const auto It = FCurrent.find(Column);
        return It == FCurrent.end() ? std::string() : It->second;
    }

    // Latitude and longitude go together; "-" in either removes the position.
    void AddPosition(TArguments& Args) const
    {
        // The table's coordinates are unsigned numbers with separate reference columns; the file's
        // current values are the signed ones show gives.
        const std::string Lat = CellOf("GPSLatitude"), Lon = CellOf("GPSLongitude");
        if (Lat.empty() && Lon.empty()) return;
        // Removal is asked for only when the file has a latitude.
        if (Lat == RemoveCell || Lon == RemoveCell) {
            if (!CurrentValue("GPSLatitude").empty()) Args.Add("gps", "");
            return;
        }
        // A missing coordinate keeps the file's current one, so changing only the longitude keeps
        // the latitude. Example: "33.9" with reference "S" becomes "-33.9".
        const std::string NewLat = Lat.empty() ? CurrentValue("GPSLatitude") : Signed(Lat, CellOf("GPSLatitudeRef"), 'S');
        const std::string NewLon = Lon.empty() ? CurrentValue("GPSLongitude") : Signed(Lon, CellOf("GPSLongitudeRef"), 'W');
        // An unchanged position adds no option. With nothing current, two empty texts count as the
        // same.
        if (SameValue(NewLat, CurrentValue("GPSLatitude")) && SameValue(NewLon, CurrentValue("GPSLongitude"))) return;
        // Reached only when one side has neither a cell nor a current value.
        if (NewLat.empty() || NewLon.empty())
            throw rtl::EConvertError("a position needs both GPSLatitude and GPSLongitude; the file is left as it is");
        Args.Add("gps", NewLat + "," + NewLon);
    }

    const TTable& FTable;
    const std::vector<std::string>& FRow;
    const std::map<std::string, std::string> FCurrent;
};

}  // namespace

int SetFromTable(const std::string& TableName, std::span<const std::string> Operands)
{
    // Usage errors in the table are raised again for the whole command. Any other failure, such as
    // reading the file, fails only the table and gives exit status 1 before any file is touched.
    std::optional<TTable> Read;
    try {
        Read.emplace(TableName);
    } catch (const EUsage&) {
        throw;
    } catch (const std::exception& E) {
        ReportFileError(TableName, E);
        return ExitFileFailed;
    }
    const TTable& Table = *Read;
    // Without operands, the table's own SourceFile paths are processed in table order. With
    // operands, a file that has no row is left as it is.
    const std::vector<std::string> SourceFiles = Operands.empty() ? Table.SourceFiles() : std::vector<std::string>();
    std::mutex Lock;
    std::set<std::string> NotWritten;
    // Make can run on several threads, so the shared set of unwritten columns is guarded by Lock.
    const int Result = SaveFiles(Operands.empty() ? std::span<const std::string>(SourceFiles) : Operands,
                                 [&](const std::string& FileName) -> std::unique_ptr<Tessel::Exif::TGraphicReplacement> {
                                     const auto* Row = Table.Row(FileName);
                                     if (!Row) return nullptr;
                                     // Each file collects its own names first, so the lock is held
                                     // only for the merge.
                                     std::set<std::string> Passed;
                                     const TArguments Args = TRowEdit(Table, *Row, ShowCells(FileName)).Arguments(Passed);
                                     {
                                         const std::lock_guard Guard(Lock);
                                         NotWritten.merge(Passed);
                                     }
                                     // A row that changes nothing leaves the file as it is.
                                     if (Args.Empty()) return nullptr;
                                     try {
                                         return SetFileValues(FileName, Args);
                                     } catch (const EUsage& E) {
                                         throw rtl::EConvertError(E.what());
                                     }
                                 });
    // The passed-over columns are reported once against the table name and do not change the exit
    // status.
    if (!NotWritten.empty()) {
        std::string Names;
        for (const std::string& Name : NotWritten) Names += (Names.empty() ? "" : ", ") + Name;
        ReportFileError(TableName, "columns passed over, which these files do not have and set does not write: " + Names);
    }
    return Result;
}

}  // namespace ExifantCli
