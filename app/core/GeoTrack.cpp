/*
 * Reads GPS track logs in GPX, KML or NMEA 0183 into a TTrack and finds the position a track gives
 * for a moment. ReadTrackFile loads the bytes, ReadTrack picks the format from the first bytes,
 * and either libxml2 parses the document for the GPX or KML walk or the NMEA lines are read one by
 * one. Every reader appends fixes with times in UTC seconds to Track.Fixes and counts entries it
 * cannot use in Track.Skipped. MatchTrack searches Fixes by binary search, so Sort must run after
 * reading and before matching.
 */
#include "GeoTrack.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <memory>

#include "rtl/Classes.h"
#include "rtl/DateUtils.h"

namespace Exifant::Core {

namespace {

constexpr double SecondsPerDay = 24 * 60 * 60;
// Days from 1899-12-30, where the platform's dates count from, to 1970-01-01.
constexpr double UnixEpochDays = 25569;

// A decimal number with "." and an optional sign, the whole of Text; none for anything else,
// infinities and NaN included.
std::optional<double> ParseNumber(std::string_view Text)
{
    // Leading and trailing blanks are trimmed, and a leading '+' is removed because
    // std::from_chars does not take one.
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t' || Text.front() == '\n' || Text.front() == '\r'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\n' || Text.back() == '\r'))
        Text.remove_suffix(1);
    if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
    double Value;
    // The fixed format rejects exponents, but "inf" and "nan" can still parse, hence the isfinite
    // test below.
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, std::chars_format::fixed);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || !std::isfinite(Value)) return std::nullopt;
    return Value;
}

// Exactly Count digits at Pos.
bool TakeDigits(std::string_view Text, size_t& Pos, size_t Count, int& Value)
{
    // Written so that a Pos past the end leaves zero remaining characters instead of wrapping
    // around the unsigned subtraction.
    if (Text.size() - std::min(Pos, Text.size()) < Count) return false;
    Value = 0;
    for (size_t I = 0; I < Count; ++I) {
        const char C = Text[Pos + I];
        if (C < '0' || C > '9') return false;
        Value = Value * 10 + (C - '0');
    }
    // Pos moves only on success; on failure Value may hold a partly read number.
    Pos += Count;
    return true;
}

bool Take(std::string_view Text, size_t& Pos, char C)
{
    if (Pos >= Text.size() || Text[Pos] != C) return false;
    ++Pos;
    return true;
}

// Degrees; the poles and ±180 are accepted.
bool ValidPosition(double Latitude, double Longitude)
{
    return std::abs(Latitude) <= 90 && std::abs(Longitude) <= 180;
}

// ---------------------------------------------------------------------------------------------
// GPX and KML

constexpr int XMLParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// libxml2 bounds the depth of the documents it builds; the walks stay below that too.
constexpr int MaxDepth = 256;

// Frees the document on every way out of the function that owns it.
struct TXmlDocDeleter {
    void operator()(xmlDoc* Doc) const { xmlFreeDoc(Doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocDeleter>;

// The view points into memory owned by libxml2 and is only valid while the node or string lives;
// null becomes an empty view.
std::string_view Str(const xmlChar* S) { return S ? reinterpret_cast<const char*>(S) : std::string_view(); }

// Elements are matched by name alone, whatever namespace they are in.
std::string_view LocalName(const xmlNode* Node) { return Str(Node->name); }

bool IsElement(const xmlNode* Node, std::string_view Name)
{
    return Node->type == XML_ELEMENT_NODE && LocalName(Node) == Name;
}

// The text directly inside an element, CDATA included; entity references are not expanded.
std::string Text(const xmlNode* Node)
{
    // Only direct text children are joined; text inside nested elements is left out.
    std::string Result;
    for (const xmlNode* Child = Node->children; Child; Child = Child->next)
        if (Child->type == XML_TEXT_NODE || Child->type == XML_CDATA_SECTION_NODE) Result += Str(Child->content);
    return Result;
}

// Searches direct children only, not deeper descendants.
const xmlNode* FirstChild(const xmlNode* Node, std::string_view Name)
{
    for (const xmlNode* Child = Node->children; Child; Child = Child->next)
        if (IsElement(Child, Name)) return Child;
    return nullptr;
}

std::optional<double> Attribute(const xmlNode* Node, const char* Name)
{
    // xmlGetProp returns a copy that must be released with xmlFree; the number is parsed before
    // freeing because the view points into it.
    xmlChar* Value = xmlGetProp(Node, reinterpret_cast<const xmlChar*>(Name));
    if (!Value) return std::nullopt;
    const std::optional<double> Result = ParseNumber(Str(Value));
    xmlFree(Value);
    return Result;
}

TXmlDocPtr ParseXML(std::string_view Bytes)
{
    // xmlReadMemory takes the length as an int.
    if (Bytes.size() > INT_MAX) throw ETrackError("the track file is too large");
    TXmlDocPtr Doc(xmlReadMemory(Bytes.data(), static_cast<int>(Bytes.size()), nullptr, nullptr, XMLParseOptions));
    // A document without a root element is rejected as well.
    if (!Doc || !xmlDocGetRootElement(Doc.get())) throw ETrackError("the track file is no well-formed XML");
    return Doc;
}

// A GPX point: lat and lon as attributes, time and ele as elements. A point without a time
// (a way point of a place, a route planned ahead) is no fix.
void ReadGPXPoint(const xmlNode* Point, TTrack& Track)
{
    // A missing or non-numeric lat or lon, or one out of range, makes the point skipped.
    const std::optional<double> Latitude = Attribute(Point, "lat"), Longitude = Attribute(Point, "lon");
    const xmlNode* TimeNode = FirstChild(Point, "time");
    // Only the first time element is read.
    const std::optional<TUnixTime> Time = TimeNode ? ParseTrackTime(Text(TimeNode)) : std::nullopt;
    if (!Latitude || !Longitude || !Time || !ValidPosition(*Latitude, *Longitude)) {
        ++Track.Skipped;
        return;
    }
    TTrackFix Fix{*Time, *Latitude, *Longitude, std::nullopt};
    // An unreadable ele leaves the fix without altitude but keeps it.
    if (const xmlNode* Elevation = FirstChild(Point, "ele")) Fix.Altitude = ParseNumber(Text(Elevation));
    Track.Fixes.push_back(Fix);
}

// Descends into every element that is not a point, so points in trk, trkseg, rte or any other
// nesting are found; the children of points are not searched.
void WalkGPX(const xmlNode* Node, TTrack& Track, int Depth)
{
    if (Depth > MaxDepth) return;
    for (const xmlNode* Child = Node->children; Child; Child = Child->next) {
        if (Child->type != XML_ELEMENT_NODE) continue;
        const std::string_view Name = LocalName(Child);
        if (Name == "trkpt" || Name == "rtept" || Name == "wpt")
            ReadGPXPoint(Child, Track);
        else
            WalkGPX(Child, Track, Depth + 1);
    }
}

// "lon,lat[,alt]" (a Point's coordinates) or "lon lat [alt]" (a gx:coord).
std::optional<TTrackFix> KMLCoordinates(std::string_view Text, char Separator)
{
    // At most four values are collected, so that four or more fail the size check below.
    std::vector<std::optional<double>> Values;
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\n' || Text.front() == '\t' || Text.front() == '\r'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\n' || Text.back() == '\t' || Text.back() == '\r'))
        Text.remove_suffix(1);
    size_t Start = 0;
    // Start may equal the size so that an empty last field is seen. Example "8.5  47.3 410" with '
    // ': 8.5 at 0..3, the empty field at 4 is passed over, 47.3 at 5..9, 410 at 10..13, then Start
    // is 14 and the loop ends.
    while (Start <= Text.size() && Values.size() < 4) {
        size_t End = Text.find(Separator, Start);
        if (End == std::string_view::npos) End = Text.size();
        // Blanks between the values of a gx:coord may be more than one.
        if (End > Start || Separator != ' ') Values.push_back(ParseNumber(Text.substr(Start, End - Start)));
        Start = End + 1;
    }
    // KML puts longitude first, so Values[1] is the latitude.
    if (Values.size() < 2 || Values.size() > 3 || !Values[0] || !Values[1] || !ValidPosition(*Values[1], *Values[0]))
        return std::nullopt;
    // The time is filled in by the caller.
    TTrackFix Fix{0, *Values[1], *Values[0], std::nullopt};
    // A third value that does not parse leaves the altitude empty, as with "8.5,47.3,".
    if (Values.size() == 3) Fix.Altitude = Values[2];
    return Fix;
}

// A gx:Track: its when elements and its gx:coord elements pair up in order.
void ReadKMLTrack(const xmlNode* Node, TTrack& Track)
{
    // The when and coord elements may come grouped rather than interleaved, so both lists are
    // collected first.
    std::vector<std::optional<TUnixTime>> Times;
    std::vector<std::optional<TTrackFix>> Coordinates;
    for (const xmlNode* Child = Node->children; Child; Child = Child->next) {
        if (IsElement(Child, "when")) Times.push_back(ParseTrackTime(Text(Child)));
        if (IsElement(Child, "coord")) Coordinates.push_back(KMLCoordinates(Text(Child), ' '));
    }
    const size_t Pairs = std::min(Times.size(), Coordinates.size());
    // Entries without a partner count as skipped: 5 when and 4 coord give 1.
    Track.Skipped += std::max(Times.size(), Coordinates.size()) - Pairs;
    for (size_t I = 0; I < Pairs; ++I) {
        if (!Times[I] || !Coordinates[I]) {
            ++Track.Skipped;
            continue;
        }
        Coordinates[I]->Time = *Times[I];
        Track.Fixes.push_back(*Coordinates[I]);
    }
}

// A Placemark with a TimeStamp and a Point; other placemarks (lines, placemarks without a
// time) are not fixes and are passed over silently, but their tracks are read.
void ReadKMLPlacemark(const xmlNode* Placemark, TTrack& Track)
{
    const xmlNode* Stamp = FirstChild(Placemark, "TimeStamp");
    const xmlNode* Point = FirstChild(Placemark, "Point");
    // Placemarks without a time or a point are not counted as skipped.
    if (!Stamp || !Point) return;
    const xmlNode* When = FirstChild(Stamp, "when");
    const xmlNode* Coordinates = FirstChild(Point, "coordinates");
    const std::optional<TUnixTime> Time = When ? ParseTrackTime(Text(When)) : std::nullopt;
    std::optional<TTrackFix> Fix = Coordinates ? KMLCoordinates(Text(Coordinates), ',') : std::nullopt;
    // A placemark that has both but an unreadable time or coordinates is counted.
    if (!Time || !Fix) {
        ++Track.Skipped;
        return;
    }
    Fix->Time = *Time;
    Track.Fixes.push_back(*Fix);
}

// A Track is read and not descended into; a Placemark is read and still descended into, so a Track
// inside it is found too.
void WalkKML(const xmlNode* Node, TTrack& Track, int Depth)
{
    if (Depth > MaxDepth) return;
    for (const xmlNode* Child = Node->children; Child; Child = Child->next) {
        if (Child->type != XML_ELEMENT_NODE) continue;
        if (IsElement(Child, "Track")) {
            ReadKMLTrack(Child, Track);
            continue;
        }
        if (IsElement(Child, "Placemark")) ReadKMLPlacemark(Child, Track);
        WalkKML(Child, Track, Depth + 1);
    }
}

// ---------------------------------------------------------------------------------------------
// NMEA 0183

std::vector<std::string_view> SplitFields(std::string_view Text)
{
    // Always at least one field, even for empty text, so Fields[0] exists.
    std::vector<std::string_view> Fields;
    size_t Start = 0;
    for (;;) {
        const size_t End = Text.find(',', Start);
        Fields.push_back(Text.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start));
        if (End == std::string_view::npos) return Fields;
        Start = End + 1;
    }
}

// "ddmm.mmmm" or "dddmm.mmmm" with its hemisphere letter in degrees.
std::optional<double> NMEAAngle(std::string_view Value, std::string_view Hemisphere, bool Latitude)
{
    // Example "4807.038" as latitude: two digits before the dot equal 2 + 2, 4807.038 / 100 floors
    // to 48 degrees, 7.038 minutes remain, giving 48.1173.
    const std::optional<double> Number = ParseNumber(Value);
    const size_t Dot = Value.find('.');
    const size_t DegreeDigits = Latitude ? 2 : 3;
    if (!Number || *Number < 0 || (Dot == std::string_view::npos ? Value.size() : Dot) != DegreeDigits + 2) return std::nullopt;
    const double Degrees = std::floor(*Number / 100);
    const double Minutes = *Number - Degrees * 100;
    // Minutes of 60 or more mean a malformed value.
    if (Minutes >= 60) return std::nullopt;
    const double Angle = Degrees + Minutes / 60;
    if (Angle > (Latitude ? 90 : 180)) return std::nullopt;
    if (Hemisphere == (Latitude ? "N" : "E")) return Angle;
    if (Hemisphere == (Latitude ? "S" : "W")) return -Angle;
    return std::nullopt;
}

// "hhmmss" with an optional fraction, in seconds of the day.
std::optional<double> NMEATimeOfDay(std::string_view Value)
{
    // A second of 60 is allowed for a leap second.
    size_t Pos = 0;
    int Hour, Minute, Second;
    if (!TakeDigits(Value, Pos, 2, Hour) || !TakeDigits(Value, Pos, 2, Minute) || !TakeDigits(Value, Pos, 2, Second) ||
        Hour > 23 || Minute > 59 || Second > 60)
        return std::nullopt;
    double Fraction = 0;
    if (Pos < Value.size()) {
        if (Value[Pos] != '.') return std::nullopt;
        // A "0" is put in front so that ".25" is read as 0.25.
        const std::optional<double> F = ParseNumber(std::string("0") + std::string(Value.substr(Pos)));
        if (!F) return std::nullopt;
        Fraction = *F;
    }
    return Hour * 3600.0 + Minute * 60.0 + Second + Fraction;
}

// The sentence between "$" and the checksum, when the checksum (if any) is right.
std::optional<std::string_view> NMEASentence(std::string_view Line)
{
    // Anything before the "$" on the line is ignored.
    const size_t Dollar = Line.find('$');
    if (Dollar == std::string_view::npos) return std::nullopt;
    Line.remove_prefix(Dollar + 1);
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t')) Line.remove_suffix(1);
    const size_t Star = Line.find('*');
    // A sentence without checksum is taken unchecked.
    if (Star == std::string_view::npos) return Line;
    const std::string_view Sum = Line.substr(Star + 1);
    unsigned Expected;
    const auto [End, Error] = std::from_chars(Sum.data(), Sum.data() + Sum.size(), Expected, 16);
    if (Sum.size() != 2 || Error != std::errc() || End != Sum.data() + Sum.size()) return std::nullopt;
    unsigned Actual = 0;
    // The checksum is the XOR of all characters between "$" and "*".
    for (const char C : Line.substr(0, Star)) Actual ^= static_cast<unsigned char>(C);
    if (Actual != Expected) return std::nullopt;
    return Line.substr(0, Star);
}

// What the sentences of one moment say; RMC and GGA of the same second make one fix.
struct TNMEAMoment {
    // Every moment created below gets both coordinates, since RMC sets them and GGA fills them in
    // when they are missing.
    std::optional<double> Latitude, Longitude, Altitude;
};

void ReadNMEA(std::string_view Bytes, TTrack& Track)
{
    // GGA sentences carry no date: they take that of the latest RMC, or of the first one when
    // they come before it.
    struct TGGA {
        double TimeOfDay;
        TNMEAMoment Moment;
        std::optional<double> DayStart;  // the day's start of the latest RMC before it
        // The time of day of that RMC, used to tell whether midnight passed between it and the
        // GGA.
        double DayTimeOfDay;
    };
    // Keyed by UTC time, so sentences of the same moment merge and the fixes come out in ascending
    // time order.
    std::map<TUnixTime, TNMEAMoment> Moments;
    std::vector<TGGA> Pending;
    std::optional<double> DayStart, FirstDayStart;
    double DayTimeOfDay = 0, FirstDayTimeOfDay = 0;
    size_t Start = 0;
    while (Start < Bytes.size()) {
        size_t End = Bytes.find('\n', Start);
        if (End == std::string_view::npos) End = Bytes.size();
        const std::string_view Line = Bytes.substr(Start, End - Start);
        Start = End + 1;
        // Blank lines are not counted as skipped.
        if (Line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        const std::optional<std::string_view> Sentence = NMEASentence(Line);
        if (!Sentence) {
            ++Track.Skipped;
            continue;
        }
        const std::vector<std::string_view> Fields = SplitFields(*Sentence);
        // The address: a talker of two letters and the sentence's name.
        const std::string_view Address = Fields[0];
        // Five characters, the talker and the name, such as "GPRMC" or "GNRMC"; other sentences
        // are ignored and not counted.
        const bool RMC = Address.size() == 5 && Address.ends_with("RMC");
        const bool GGA = Address.size() == 5 && Address.ends_with("GGA");
        if (!RMC && !GGA) continue;
        if (RMC) {
            // 1 time, 2 status, 3 4 latitude, 5 6 longitude, 7 speed, 8 course, 9 date ddmmyy.
            int Day, Month, Year;
            size_t Pos = 0;
            // More than nine fields guarantee that all the indices used for RMC exist.
            const std::optional<double> TimeOfDay = Fields.size() > 9 ? NMEATimeOfDay(Fields[1]) : std::nullopt;
            const bool DateRead = Fields.size() > 9 && Fields[9].size() == 6 && TakeDigits(Fields[9], Pos, 2, Day) &&
                                  TakeDigits(Fields[9], Pos, 2, Month) && TakeDigits(Fields[9], Pos, 2, Year);
            // Two-digit years: receivers of the last century are long gone.
            const std::optional<TUnixTime> Midnight = DateRead ? UnixTime(Year < 80 ? 2000 + Year : 1900 + Year, Month, Day, 0, 0, 0)
                                                               : std::nullopt;
            if (!TimeOfDay || !Midnight) {
                ++Track.Skipped;
                continue;
            }
            // The date is kept before the status test, so a void RMC still dates the GGA sentences
            // after it.
            DayStart = *Midnight;
            DayTimeOfDay = *TimeOfDay;
            if (!FirstDayStart) {
                FirstDayStart = DayStart;
                FirstDayTimeOfDay = DayTimeOfDay;
            }
            const std::optional<double> Latitude = NMEAAngle(Fields[3], Fields[4], true);
            const std::optional<double> Longitude = NMEAAngle(Fields[5], Fields[6], false);
            // Status "A" is a valid fix; anything else, such as "V", is skipped.
            if (Fields[2] != "A" || !Latitude || !Longitude) {
                ++Track.Skipped;
                continue;
            }
            // Example: date 2024-05-01 and time 123519 give that midnight plus 45319 seconds.
            TNMEAMoment& Moment = Moments[*Midnight + *TimeOfDay];
            Moment.Latitude = Latitude;
            Moment.Longitude = Longitude;
        } else {
            // 1 time, 2 3 latitude, 4 5 longitude, 6 quality (0 no fix), 7 satellites, 8 HDOP,
            // 9 altitude, 10 its unit.
            const std::optional<double> TimeOfDay = Fields.size() > 10 ? NMEATimeOfDay(Fields[1]) : std::nullopt;
            // A failed time makes both coordinates empty, so the sentence is skipped below.
            const std::optional<double> Latitude = TimeOfDay ? NMEAAngle(Fields[2], Fields[3], true) : std::nullopt;
            const std::optional<double> Longitude = TimeOfDay ? NMEAAngle(Fields[4], Fields[5], false) : std::nullopt;
            // An empty or zero quality means the receiver had no fix.
            if (!Latitude || !Longitude || Fields[6].empty() || Fields[6] == "0") {
                ++Track.Skipped;
                continue;
            }
            // DayStart is empty when no RMC came before; the pass after the loop resolves it.
            TGGA Fix{*TimeOfDay, {Latitude, Longitude, std::nullopt}, DayStart, DayTimeOfDay};
            // Only altitudes in metres are used; one that does not parse stays empty.
            if (Fields[10] == "M") Fix.Moment.Altitude = ParseNumber(Fields[9]);
            Pending.push_back(Fix);
        }
    }
    // Dating is deferred to here so that GGA sentences before the first RMC can take its date.
    for (TGGA& Fix : Pending) {
        if (!Fix.DayStart) {
            Fix.DayStart = FirstDayStart;
            Fix.DayTimeOfDay = FirstDayTimeOfDay;
        }
        if (!Fix.DayStart) {
            ++Track.Skipped;
            continue;
        }
        // Midnight between the RMC that gave the date and this sentence.
        double Day = *Fix.DayStart;
        // Example: an RMC at 23:59:58 (86398 s) and a GGA at 00:00:01 (1 s): 1 < 86398 − 43200, so
        // the GGA falls on the next day. A GGA at 23:59:59 dated by an RMC at 00:00:01 falls on
        // the day before.
        if (Fix.TimeOfDay < Fix.DayTimeOfDay - SecondsPerDay / 2) Day += SecondsPerDay;
        if (Fix.TimeOfDay > Fix.DayTimeOfDay + SecondsPerDay / 2) Day -= SecondsPerDay;
        TNMEAMoment& Moment = Moments[Day + Fix.TimeOfDay];
        // RMC's position stands; GGA adds the altitude.
        if (!Moment.Latitude) {
            Moment.Latitude = Fix.Moment.Latitude;
            Moment.Longitude = Fix.Moment.Longitude;
        }
        // A later GGA of the same moment replaces an earlier altitude.
        if (Fix.Moment.Altitude) Moment.Altitude = Fix.Moment.Altitude;
    }
    for (const auto& [Time, Moment] : Moments)
        Track.Fixes.push_back({Time, *Moment.Latitude, *Moment.Longitude, Moment.Altitude});
}

}  // namespace

void TTrack::Sort()
{
    // Stable, so fixes of equal time keep the order they were read in.
    std::ranges::stable_sort(Fixes, {}, &TTrackFix::Time);
}

std::optional<TUnixTime> UnixTime(int Year, int Month, int Day, int Hour, int Minute, double Second)
{
    // TDateTime counts days since 1899-12-30; TryEncodeDate rejects impossible dates such as
    // 2023-02-29.
    rtl::TDateTime Date;
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || !(Second >= 0 && Second < 61) ||
        !rtl::TryEncodeDate(Year, Month, Day, Date))
        return std::nullopt;
    // Example: 1970-01-02 encodes as 25570 days, giving (25570 − 25569) · 86400 = 86400 seconds;
    // the seconds may carry a fraction.
    return (Date - UnixEpochDays) * SecondsPerDay + Hour * 3600.0 + Minute * 60.0 + Second;
}

std::optional<int> ParseZoneOffset(std::string_view Text)
{
    // Accepted: "Z", "±hh", "±hhmm" and "±hh:mm", in minutes east of UTC; "-05:30" gives −330.
    if (Text == "Z" || Text == "z") return 0;
    // Pos starts past the sign, which is checked on the next line.
    size_t Pos = 1;
    int Hours, Minutes = 0;
    if (Text.empty() || (Text[0] != '+' && Text[0] != '-') || !TakeDigits(Text, Pos, 2, Hours)) return std::nullopt;
    if (Pos < Text.size()) {
        // The colon is optional, so "+0530" is read as well.
        Take(Text, Pos, ':');
        if (!TakeDigits(Text, Pos, 2, Minutes) || Pos != Text.size()) return std::nullopt;
    }
    // Offsets beyond 14 hours are rejected.
    if (Hours > 14 || Minutes > 59) return std::nullopt;
    const int Offset = Hours * 60 + Minutes;
    return Text[0] == '-' ? -Offset : Offset;
}

// Reads "YYYY-MM-DDThh:mm:ss[.fff][zone]" into UTC seconds; without a zone the time counts as UTC.
// Example "2024-05-01T12:00:00+02:00" is 12:00 local minus 120 · 60 seconds, so 10:00 UTC.
std::optional<TUnixTime> ParseTrackTime(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\n' || Text.front() == '\t' || Text.front() == '\r'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\n' || Text.back() == '\t' || Text.back() == '\r'))
        Text.remove_suffix(1);
    size_t Pos = 0;
    int Year, Month, Day, Hour, Minute, Second;
    if (!TakeDigits(Text, Pos, 4, Year) || !Take(Text, Pos, '-') || !TakeDigits(Text, Pos, 2, Month) || !Take(Text, Pos, '-') ||
        !TakeDigits(Text, Pos, 2, Day) || !(Take(Text, Pos, 'T') || Take(Text, Pos, 't')) || !TakeDigits(Text, Pos, 2, Hour) ||
        !Take(Text, Pos, ':') || !TakeDigits(Text, Pos, 2, Minute) || !Take(Text, Pos, ':') || !TakeDigits(Text, Pos, 2, Second))
        return std::nullopt;
    double Fraction = 0;
    if (Pos < Text.size() && Text[Pos] == '.') {
        const size_t Start = Pos++;
        while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos;
        const std::optional<double> F = ParseNumber(std::string("0") + std::string(Text.substr(Start, Pos - Start)));
        // A dot without digits is rejected.
        if (Pos == Start + 1 || !F) return std::nullopt;
        Fraction = *F;
    }
    std::optional<int> Zone = 0;
    // Whatever follows the seconds must be exactly one zone, so trailing text makes the time
    // unreadable.
    if (Pos < Text.size()) Zone = ParseZoneOffset(Text.substr(Pos));
    const std::optional<TUnixTime> Local = Zone ? UnixTime(Year, Month, Day, Hour, Minute, Second + Fraction) : std::nullopt;
    if (!Local) return std::nullopt;
    return *Local - *Zone * 60.0;
}

TTrackFormat DetectTrackFormat(std::string_view Bytes)
{
    // A UTF-8 byte order mark is skipped.
    if (Bytes.starts_with("\xEF\xBB\xBF")) Bytes.remove_prefix(3);
    const size_t First = Bytes.find_first_not_of(" \t\r\n");
    if (First == std::string_view::npos) return tfUnknown;
    if (Bytes[First] == '$') return tfNMEA;
    if (Bytes[First] != '<') {
        // Some loggers begin with a line of their own before the sentences.
        const size_t Dollar = Bytes.substr(0, 4096).find("\n$");
        return Dollar != std::string_view::npos ? tfNMEA : tfUnknown;
    }
    // The root element's local name, after the declaration, comments and a document type.
    size_t Pos = First;
    while ((Pos = Bytes.find('<', Pos)) != std::string_view::npos) {
        ++Pos;
        if (Pos >= Bytes.size()) break;
        // Declarations, comments and the document type are passed over by searching on from after
        // their "<".
        if (Bytes[Pos] == '?' || Bytes[Pos] == '!') continue;
        const size_t End = Bytes.find_first_of(" \t\r\n/>", Pos);
        std::string_view Name = Bytes.substr(Pos, End == std::string_view::npos ? std::string_view::npos : End - Pos);
        // A prefix such as "gpx:" is dropped before comparing.
        if (const size_t Colon = Name.find(':'); Colon != std::string_view::npos) Name.remove_prefix(Colon + 1);
        if (Name == "gpx") return tfGPX;
        if (Name == "kml") return tfKML;
        return tfUnknown;
    }
    return tfUnknown;
}

// Fixes are appended to whatever Track already holds, in the order of the file, so several logs
// can be read into one track before Sort. An unrecognized format or XML that is not well formed
// throws ETrackError.
void ReadTrack(std::string_view Bytes, TTrack& Track)
{
    switch (DetectTrackFormat(Bytes)) {
    case tfGPX: {
        const TXmlDocPtr Doc = ParseXML(Bytes);
        WalkGPX(xmlDocGetRootElement(Doc.get()), Track, 0);
        return;
    }
    case tfKML: {
        const TXmlDocPtr Doc = ParseXML(Bytes);
        WalkKML(xmlDocGetRootElement(Doc.get()), Track, 0);
        return;
    }
    case tfNMEA:
        ReadNMEA(Bytes, Track);
        return;
    case tfUnknown:
        break;
    }
    throw ETrackError("not a GPX, KML or NMEA track log");
}

void ReadTrackFile(const std::string& FileName, TTrack& Track)
{
    // Opening or reading the file throws the library's exceptions.
    rtl::TFileStream Stream(FileName, rtl::fmOpenRead);
    const int64_t Size = Stream.Size();
    // The size is checked before the buffer is allocated.
    if (Size > MaxTrackFileSize) throw ETrackError("the track file is too large");
    std::string Bytes(static_cast<size_t>(Size), '\0');
    Stream.ReadBuffer(Bytes.data(), Size);
    ReadTrack(Bytes, Track);
}

// Fixes must be sorted by Time. An empty list gives the default TTrackMatch.
TTrackMatch MatchTrack(const std::vector<TTrackFix>& Fixes, TUnixTime Time, double MaxGap)
{
    TTrackMatch Match;
    if (Fixes.empty()) return Match;
    // The first fix whose time is not before Time.
    const auto After = std::ranges::lower_bound(Fixes, Time, {}, &TTrackFix::Time);
    // Takes the fix's position with the asked time; within MaxGap the kind is tmNearest, else
    // Otherwise. Distance is the time between them.
    auto Nearest = [&](const TTrackFix& Fix, TTrackMatchKind Otherwise) {
        Match.Distance = std::abs(Time - Fix.Time);
        Match.Kind = Match.Distance <= MaxGap ? tmNearest : Otherwise;
        Match.Position = Fix;
        Match.Position.Time = Time;
        return Match;
    };
    if (After == Fixes.end()) return Nearest(Fixes.back(), tmAfterTrack);
    // An exact hit uses the fix as it is, with the default Distance.
    if (After->Time == Time) {
        Match.Kind = tmInterpolated;
        Match.Position = *After;
        return Match;
    }
    if (After == Fixes.begin()) return Nearest(Fixes.front(), tmBeforeTrack);
    const TTrackFix& A = *(After - 1);
    const TTrackFix& B = *After;
    // Across a gap wider than MaxGap the fix nearer in time is used, A on a tie.
    if (B.Time - A.Time > MaxGap) return Time - A.Time <= B.Time - Time ? Nearest(A, tmInGap) : Nearest(B, tmInGap);
    // F lies strictly between 0 and 1 here, since A.Time < Time < B.Time.
    const double F = (Time - A.Time) / (B.Time - A.Time);
    double LongitudeB = B.Longitude;
    // Interpolates across the antimeridian: A at 179 and B at −179 make LongitudeB 181, and F =
    // 0.75 gives 180.5, which the wrap below turns into −179.5.
    if (LongitudeB - A.Longitude > 180) LongitudeB -= 360;
    if (LongitudeB - A.Longitude < -180) LongitudeB += 360;
    double Longitude = A.Longitude + (LongitudeB - A.Longitude) * F;
    if (Longitude > 180) Longitude -= 360;
    if (Longitude < -180) Longitude += 360;
    Match.Kind = tmInterpolated;
    // Distance is the time to the nearer of the two fixes.
    Match.Distance = std::min(Time - A.Time, B.Time - Time);
    Match.Position = {Time, A.Latitude + (B.Latitude - A.Latitude) * F, Longitude, std::nullopt};
    // The altitude is interpolated only when both fixes have one.
    if (A.Altitude && B.Altitude) Match.Position.Altitude = *A.Altitude + (*B.Altitude - *A.Altitude) * F;
    return Match;
}

}  // namespace Exifant::Core
