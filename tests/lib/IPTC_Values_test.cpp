/*
 * Checks reading and writing of IPTC values: how raw data-set bytes become numbers, texts,
 * priorities, and dates and times with their UTC offsets. It also covers how repeated and paired
 * data sets are replaced in place, how records are sorted, and how switching between Windows-1252
 * and UTF-8 rewrites texts. Most tests build a record from (number, text) pairs with Record, which
 * loads them as a file would, then compare through Contents. Typed properties are checked table by
 * table through member pointers, and a corpus test compares them with exiftool's output, skipping
 * when no corpus or exiftool is present.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Tessel.Exif.IPTC.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TimeZoneTest.h"

using namespace Tessel::Exif;

namespace {

// One data set in the byte format.
std::string DataSet(int Record, int ID, std::string_view Bytes)
{
    // The header is the marker, the record, the number and a two-byte big-endian size; for example
    // 300 bytes give 0x01, 0x2C. The size's top bit must stay clear, so only data under 32768
    // bytes fit this form.
    return Bin({0x1C, Record, ID, static_cast<int>(Bytes.size() >> 8), static_cast<int>(Bytes.size() & 0xFF)}) +
           std::string(Bytes);
}

void Load(TIPTCData& Data, std::string_view Bytes)
{
    TMemoryStream S;
    SetBytes(S, Bytes);
    Data.LoadFromStream(S);
}

using TContents = std::vector<std::pair<int, std::string>>;

// The numbers of a record's data sets and their bytes.
TContents Contents(TIPTCSection& Section)
{
    TContents Result;
    for (const auto& Tag : Section) Result.emplace_back(Tag->ID(), Tag->ReadUTF8String());
    return Result;
}

// A record filled with data sets of the given numbers and texts, loaded as from a file.
TIPTCSection& Record(TIPTCData& Data, int RecordID, const TContents& Sets)
{
    // Every data set goes into the given record, and loading replaces whatever Data held.
    std::string Bytes;
    for (const auto& [ID, Text] : Sets) Bytes += DataSet(RecordID, ID, Text);
    Load(Data, Bytes);
    return Data.Sections(static_cast<TIPTCSectionID>(RecordID));
}

std::string Text(TDateTimeTagValue Value)
{
    // Empty or bad values print as "missing" so cases can compare text.
    return Value.MissingOrInvalid() ? "missing" : FormatDateTime("yyyy-mm-dd hh:nn:ss", Value);
}

}  // namespace

TEST(IPTCAsString, NumbersReadByTheirSizeAndTextsAsText)
{
    struct Case {
        int Record, ID;
        std::string Bytes;
        TIPTCTagDataType Type;
        std::string Expected;
    };
    // Data sets 1:00, 1:20, 1:22, 1:120, 1:122 and 2:00 hold numbers, read big-endian by size: one
    // byte 200 is 200, two bytes 0x0102 are 258, and four bytes 0xFFFFFFFE are -2 as a signed
    // value. Three bytes are no number size, so they come back as text or as the stored bytes.
    // Text data sets return their bytes even when these could be read as a number.
    const Case Cases[] = {
        {1, 0, Bin({0, 4}), idWord, "4"},
        {1, 0, Bin({200}), idWord, "200"},
        {1, 20, Bin({0xFF, 0xFF, 0xFF, 0xFE}), idWord, "-2"},
        {1, 22, Bin({0x01, 0x02}), idWord, "258"},
        {1, 120, "abc", idWord, "abc"},  // three bytes are no number
        {1, 122, Bin({0, 0, 1}), idWord, Bin({0, 0, 1})},
        {2, 0, Bin({0, 2}), idWord, "2"},
        {2, 25, "12", idString, "12"},
        {1, 5, Bin({0, 4}), idString, Bin({0, 4})},
        {3, 0, Bin({0, 4}), idString, Bin({0, 4})},
    };
    for (const auto& C : Cases) {
        TIPTCData Data;
        TIPTCTag* Tag = Record(Data, C.Record, {{C.ID, C.Bytes}}).GetTag(0);
        EXPECT_EQ(FindProperDataType(*Tag), C.Type) << C.Record << ":" << C.ID;
        EXPECT_EQ(Tag->AsString(), C.Expected) << C.Record << ":" << C.ID;
    }
}

TEST(IPTCAsString, WritingANumberStoresTwoBytesOrNothing)
{
    TIPTCData Data;
    TIPTCTag* Tag = Record(Data, 1, {{0, Bin({0, 4})}}).GetTag(0);
    Tag->SetAsString("258");
    // 258 becomes the two bytes 0x01 and 0x02.
    EXPECT_EQ(Tag->ReadUTF8String(), Bin({1, 2}));
    Tag->SetAsString("65535");
    EXPECT_EQ(Tag->ReadUTF8String(), Bin({0xFF, 0xFF}));

    // Out of range is an error, not the low 16 bits of another number.
    for (const char* Bad : {"65536", "70000", "-1"}) {
        EXPECT_THROW(Tag->SetAsString(Bad), ERangeError) << Bad;
        EXPECT_EQ(Tag->ReadUTF8String(), Bin({0xFF, 0xFF})) << Bad;
    }
    // Text that is no whole number, or too long for the parser, throws EConvertError and leaves
    // the bytes as they were.
    for (const char* Bad : {"abc", "", "1.5", "99999999999"}) {
        EXPECT_THROW(Tag->SetAsString(Bad), EConvertError) << Bad;
        EXPECT_EQ(Tag->ReadUTF8String(), Bin({0xFF, 0xFF})) << Bad;
    }

    TIPTCTag* TextTag = Data.ApplicationSection().Append(25);
    // A text data set takes any text, and no number rule applies.
    TextTag->SetAsString("70000");
    EXPECT_EQ(TextTag->ReadUTF8String(), "70000");
}

TEST(IPTCValues, TextsAndNumbers)
{
    TIPTCData Data;
    // Two 2:05 data sets and one 2:25.
    auto& App = Record(Data, 2, {{5, "first"}, {5, "second"}, {25, "k"}});
    // A single-valued property reads the first of repeated data sets.
    EXPECT_EQ(Data.ObjectName(), "first");
    EXPECT_EQ(Data.PSDocumentTitle(), "first");
    Data.SetObjectName("");
    EXPECT_EQ(Contents(App), (TContents{{25, "k"}})) << "every 2:05 goes";
    Data.SetObjectName("t");
    Data.SetHeadline("h");
    // New data sets go in number order: 2:05 before 2:25, and 2:105 after it.
    EXPECT_EQ(Contents(App), (TContents{{5, "t"}, {25, "k"}, {105, "h"}})) << "new data sets keep the order";
    // A missing data set reads as an empty text.
    EXPECT_EQ(App.GetStringValue(99), "");

    TIPTCData Words;
    Record(Words, 1, {{0, Bin({0, 4})}, {20, Bin({7})}});
    EXPECT_EQ(Words.ModelVersion(), TWordTagValue(4));
    // 1:20 holds one byte, which the typed getter does not accept as a number, unlike AsString.
    EXPECT_TRUE(Words.FileFormat().MissingOrInvalid()) << "one byte is no number";
    // 0x1234 is stored as two big-endian bytes.
    Words.SetFileFormat(TWordTagValue(0x1234));
    EXPECT_EQ(Words.EnvelopeSection().Find(20)->ReadUTF8String(), Bin({0x12, 0x34}));
    // An empty value deletes the data set.
    Words.SetModelVersion(TWordTagValue());
    EXPECT_FALSE(Words.EnvelopeSection().Find(0));
}

TEST(IPTCValues, PriorityDigits)
{
    // Urgency is one digit: 1 highest, 5 normal, 8 lowest, 9 user defined, 0 reserved. Anything
    // else, two digits included, reads as missing.
    const std::pair<std::string, TIPTCPriority> Reads[] = {
        {"5", ipNormal}, {"1", ipHighest}, {"8", ipLowest}, {"9", ipUserDefined}, {"0", ipReserved},
        {"55", ipTagMissing}, {"x", ipTagMissing}, {"", ipTagMissing}, {Bin({0}), ipTagMissing},
    };
    for (const auto& [Stored, Expected] : Reads) {
        TIPTCData Data;
        Record(Data, 2, {{10, Stored}});
        EXPECT_EQ(Data.Urgency(), Expected) << Stored;
    }

    TIPTCData Data;
    Data.SetUrgency(ipHighest);
    // ipLow is written as the digit 6 in 1:60.
    Data.SetEnvelopePriority(ipLow);
    EXPECT_EQ(Data.ApplicationSection().Find(10)->ReadUTF8String(), "1");
    EXPECT_EQ(Data.EnvelopeSection().Find(60)->ReadUTF8String(), "6");
    Data.SetUrgency(ipTagMissing);
    EXPECT_FALSE(Data.ApplicationSection().Find(10));
    // A value outside the digits throws and changes nothing, so the earlier removal stands.
    EXPECT_THROW(Data.SetUrgency(static_cast<TIPTCPriority>(11)), ERangeError);
    EXPECT_FALSE(Data.ApplicationSection().Find(10));
}

TEST(IPTCValues, DatesAreExactlyEightDigits)
{
    // A date is exactly eight digits, yyyymmdd, for a real calendar day. Other lengths, signs,
    // spaces, 30 February and year 0 all read as missing.
    const std::pair<std::string, std::string> Reads[] = {
        {"20180307", "2018-03-07 00:00:00"},
        {"00010101", "0001-01-01 00:00:00"},
        {"2018-03-07", "missing"},
        {"2018031", "missing"},  // not the first of the month
        {"201803071", "missing"},
        {"2018030 ", "missing"},
        {"+2018030", "missing"},
        {"20180230", "missing"},
        {"00000101", "missing"},
        {"", "missing"},
    };
    for (const auto& [Stored, Expected] : Reads) {
        TIPTCData Data;
        Record(Data, 2, {{55, Stored}});
        EXPECT_EQ(Text(Data.DateCreated()), Expected) << Stored;
    }

    TIPTCData Data;
    Record(Data, 2, {{55, "20180307"}});
    Data.SetDateCreated(TDateTimeTagValue());
    EXPECT_FALSE(Data.ApplicationSection().Find(55));
    // The time of day is dropped and the year padded to four digits, so year 812 gives 0812.
    Data.SetReleaseDate(EncodeDateTime(812, 1, 2, 13, 0, 0, 0));
    EXPECT_EQ(Data.ApplicationSection().Find(30)->ReadUTF8String(), "08120102");
    // The day after 9999-12-31 has a five-digit year and throws, and the stored date stays.
    EXPECT_THROW(Data.SetReleaseDate(EncodeDate(9999, 12, 31) + 1), ERangeError);
    EXPECT_EQ(Data.ApplicationSection().Find(30)->ReadUTF8String(), "08120102");
}

TEST(IPTCValues, DateTimesWithTheirZone)
{
    struct Case {
        const char* Date;  // nullptr: no 2:55
        const char* Time;
        std::string Local, Utc;
    };
    // A time is hhnnss, optionally followed by a sign and hhmm. The local read takes the time as
    // written, and the UTC read subtracts the offset: 14:05:09+0100 gives 13:05:09, and
    // 14:05:09-0330 gives 17:35:09. A bad time leaves the date alone at midnight, and a time
    // without a zone gives a UTC read of the date only. Without a usable date the time sits on day
    // 0, 1899-12-30. On 9999-12-31, where the carry would pass the last day, the UTC read keeps
    // only the date.
    const Case Cases[] = {
        {"20180307", "140509+0100", "2018-03-07 14:05:09", "2018-03-07 13:05:09"},
        {"20180307", "140509-0330", "2018-03-07 14:05:09", "2018-03-07 17:35:09"},
        {"20180307", "1405+0100", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},  // wrong length
        {"20180307", "140509", "2018-03-07 14:05:09", "2018-03-07 00:00:00"},  // no zone: no UTC
        {"20180307", "14050", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},
        {"20180307", "14a509", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},
        {"20180307", "14a509+0100", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},
        {"20180307", "240000+0000", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},
        {"20180307", "140509*0100", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},
        {"20180307", "140509+0199", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},  // no offset
        {"20180307", "140509+2400", "2018-03-07 00:00:00", "2018-03-07 00:00:00"},
        {nullptr, "140509+0100", "1899-12-30 14:05:09", "1899-12-30 13:05:09"},
        {"bad", "140509+0100", "1899-12-30 14:05:09", "1899-12-30 13:05:09"},
        {"20180307", nullptr, "2018-03-07 00:00:00", "2018-03-07 00:00:00"},
        {nullptr, nullptr, "missing", "missing"},
        // Taking the offset off carries into the date.
        {"20180307", "010000+0200", "2018-03-07 01:00:00", "2018-03-06 23:00:00"},
        {"20181231", "230000-0200", "2018-12-31 23:00:00", "2019-01-01 01:00:00"},
        {"20180301", "003000+0100", "2018-03-01 00:30:00", "2018-02-28 23:30:00"},
        {nullptr, "010000+0200", "1899-12-30 01:00:00", "1899-12-30 23:00:00"},  // no date to carry into
        {"99991231", "230000-0200", "9999-12-31 23:00:00", "9999-12-31 00:00:00"},
    };
    for (const auto& C : Cases) {
        TContents Sets;
        if (C.Date) Sets.emplace_back(55, C.Date);
        if (C.Time) Sets.emplace_back(60, C.Time);
        TIPTCData Data;
        auto& App = Record(Data, 2, Sets);
        const std::string Name = std::string(C.Date ? C.Date : "-") + " " + (C.Time ? C.Time : "-");
        EXPECT_EQ(Text(Data.DateTimeCreated()), C.Local) << Name;
        // Reads 2:55 and 2:60 together; true asks for UTC.
        EXPECT_EQ(Text(App.GetDateTimeValue(55, 60, true)), C.Utc) << Name;
    }

    // Offsets are in minutes: -0330 is -(3*60+30) = -210, and no zone gives no offset.
    const std::pair<std::string, std::optional<int>> Offsets[] = {
        {"140509-0330", -210}, {"140509+0000", 0}, {"140509", std::nullopt},
    };
    for (const auto& [Stored, Offset] : Offsets) {
        TIPTCData Data;
        const auto Time = Record(Data, 2, {{60, Stored}}).GetTimeValue(60);
        ASSERT_TRUE(Time) << Stored;
        // The time comes on day 0 whatever the zone.
        EXPECT_EQ(Text(Time->Time), "1899-12-30 14:05:09") << Stored;
        EXPECT_EQ(Time->UtcOffsetMinutes, Offset) << Stored;
    }
    TIPTCData Data;
    // An invalid offset makes the whole time unreadable, and a missing data set reads as none.
    EXPECT_FALSE(Record(Data, 2, {{60, "140509+0199"}}).GetTimeValue(60));
    EXPECT_FALSE(Data.ApplicationSection().GetTimeValue(61));
}

TEST(IPTCValues, WritingADateTimeWithAGivenZone)
{
    TIPTCData Data;
    const TDateTime Moment = EncodeDateTime(2018, 3, 7, 14, 5, 9, 250);
    // The flag picks the sign, true for ahead of UTC, so 1 and 0 give +0100. The 250 milliseconds
    // are not written.
    Data.SetDateTimeCreated(Moment, true, 1, 0);
    EXPECT_EQ(Data.ApplicationSection().GetStringValue(55), "20180307");
    EXPECT_EQ(Data.ApplicationSection().GetStringValue(60), "140509+0100");
    // false with 3 and 30 gives -0330 in 1:80, with the date in 1:70.
    Data.SetDateTimeSent(Moment, false, 3, 30);
    EXPECT_EQ(Data.EnvelopeSection().GetStringValue(70), "20180307");
    EXPECT_EQ(Data.EnvelopeSection().GetStringValue(80), "140509-0330");
    // The local read gives the time as written, with the zone not applied.
    EXPECT_EQ(Text(Data.DateTimeSent()), "2018-03-07 14:05:09");

    // Only hours 0 to 23 and minutes 0 to 59 are allowed; anything else throws before writing.
    for (auto [Hrs, Mins] : {std::pair{24, 0}, {-1, 0}, {1, 60}, {1, -5}}) {
        EXPECT_THROW(Data.SetDateTimeCreated(EncodeDate(2020, 1, 1), true, Hrs, Mins), ERangeError) << Hrs << ":" << Mins;
        EXPECT_EQ(Data.ApplicationSection().GetStringValue(60), "140509+0100") << "nothing changed";
    }

    // Adds a second 2:60 beside the first.
    Data.ApplicationSection().Append(60);
    // A missing value removes all 2:55 and 2:60 data sets, duplicates included.
    Data.SetDateTimeCreated(TDateTimeTagValue(), true, 1, 0);
    EXPECT_EQ(Data.ApplicationSection().Count(), 0) << "both numbers go, every data set of them";
}

class IPTCLocalZone : public TimeZoneTest {};

// The offset written is the one in force at the value's own date, not at the time of saving.
TEST_F(IPTCLocalZone, TheOffsetIsTheOneInForceAtTheValue)
{
    struct Case {
        const char* Zone;
        TDateTime Value;
        std::string Time;
    };
    // Zones are POSIX strings. Winter and summer values in the same zone show the offset following
    // the value's own date, and the half-hour zone shows minutes in the offset.
    const Case Cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", EncodeDateTime(2018, 1, 15, 12, 0, 0, 0), "120000+0100"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", EncodeDateTime(2018, 7, 1, 12, 0, 0, 0), "120000+0200"},
        {"EST5EDT,M3.2.0,M11.1.0", EncodeDateTime(2018, 1, 15, 8, 30, 0, 0), "083000-0500"},
        {"EST5EDT,M3.2.0,M11.1.0", EncodeDateTime(2018, 7, 1, 8, 30, 0, 0), "083000-0400"},
        {"IST-5:30", EncodeDateTime(2018, 7, 1, 23, 59, 59, 0), "235959+0530"},
        {"UTC0", EncodeDateTime(2018, 7, 1, 0, 0, 0, 0), "000000+0000"},
    };
    for (const auto& C : Cases) {
        SetZone(C.Zone);
        TIPTCData Data;
        // Without zone arguments, the local zone's offset for that moment is written.
        Data.SetDateTimeCreated(C.Value);
        EXPECT_EQ(Data.ApplicationSection().GetStringValue(60), C.Time) << C.Zone;
        // Reading back gives the value unchanged.
        EXPECT_EQ(Data.DateTimeCreated().Value(), C.Value) << C.Zone;
        Data.SetDateTimeSent(C.Value);
        EXPECT_EQ(Data.EnvelopeSection().GetStringValue(80), C.Time) << C.Zone;
    }
}

TEST(IPTCRepeatable, NewValuesStandWhereTheOldOnesStoodFirst)
{
    struct Case {
        const char* Name;
        TContents Before;
        TStrings NewWords;
        TContents After;
    };
    // New values take the place of the first old data set of the number, and other old ones of it
    // are removed. With none present, they follow the last data set with a smaller number: in 30,
    // 5, 40 that is 5, so 25 lands before 40. An empty list removes them all, and empty items are
    // written.
    const Case Cases[] = {
        {"replaced in place", {{5, "t"}, {25, "x"}, {30, "d"}}, {"a", "b"}, {{5, "t"}, {25, "a"}, {25, "b"}, {30, "d"}}},
        {"scattered ones gather at the first", {{5, "t"}, {25, "x"}, {30, "d"}, {25, "y"}}, {"a"}, {{5, "t"}, {25, "a"}, {30, "d"}}},
        {"none before: after the lower numbers", {{5, "t"}, {30, "d"}}, {"a", "b"}, {{5, "t"}, {25, "a"}, {25, "b"}, {30, "d"}}},
        {"none before, unsorted record", {{30, "d"}, {5, "t"}, {40, "e"}}, {"a"}, {{30, "d"}, {5, "t"}, {25, "a"}, {40, "e"}}},
        {"empty record", {}, {"a"}, {{25, "a"}}},
        {"an empty list removes", {{5, "t"}, {25, "x"}, {25, "y"}}, {}, {{5, "t"}}},
        {"an empty keyword is kept", {}, {"a", ""}, {{25, "a"}, {25, ""}}},
    };
    for (const auto& C : Cases) {
        TIPTCData Data;
        auto& App = Record(Data, 2, C.Before);
        Data.SetKeywords(C.NewWords);
        EXPECT_EQ(Contents(App), C.After) << C.Name;
        EXPECT_EQ(Data.Keywords(), C.NewWords) << C.Name;
    }

    TIPTCData Data;
    Record(Data, 2, {{25, "a"}, {20, "cat"}, {25, "b"}});
    TStrings Dest = {"old"};
    // GetKeywords replaces what the list held.
    Data.GetKeywords(Dest);
    EXPECT_EQ(Dest, (TStrings{"a", "b"}));
    // With false the list is added to rather than cleared first, so 2:20's "cat" follows.
    Data.ApplicationSection().GetRepeatableValue(20, Dest, false);
    EXPECT_EQ(Dest, (TStrings{"a", "b", "cat"}));

    TIPTCData Numbers;  // a list of a number data set checks every text before it changes anything
    auto& Env = Record(Numbers, 1, {{0, Bin({0, 4})}});
    const TStrings Bad = {"1", "x"};
    // "x" is no number, so nothing is written and 1:00 keeps its bytes.
    EXPECT_THROW(Env.SetRepeatableValue(0, Bad), EConvertError);
    EXPECT_EQ(Contents(Env), (TContents{{0, Bin({0, 4})}}));
}

TEST(IPTCRepeatable, PairsStayPaired)
{
    struct Case {
        const char* Name;
        TStrings Lines;
        TContents Written;
        TStrings ReadBack;
    };
    // By-lines (2:80) and titles (2:85) are written as alternating pairs from "by-line=title"
    // lines, split at the first '='. Lines giving neither part are skipped, and a missing part is
    // written empty so the pairs stay aligned.
    const Case Cases[] = {
        {"an empty title is written", {"Ann=Editor", "Bob="}, {{80, "Ann"}, {85, "Editor"}, {80, "Bob"}, {85, ""}}, {"Ann=Editor", "Bob="}},
        {"an empty by-line is written", {"=Chief", "Ann=Editor"}, {{80, ""}, {85, "Chief"}, {80, "Ann"}, {85, "Editor"}}, {"=Chief", "Ann=Editor"}},
        {"a line without separator is a by-line", {"Carl", "Ann=Editor"}, {{80, "Carl"}, {85, ""}, {80, "Ann"}, {85, "Editor"}}, {"Carl=", "Ann=Editor"}},
        {"the first separator splits", {"A=b=c"}, {{80, "A"}, {85, "b=c"}}, {"A=b=c"}},
        {"lines with nothing are left out", {"=", "", "Ann=Editor"}, {{80, "Ann"}, {85, "Editor"}}, {"Ann=Editor"}},
    };
    for (const auto& C : Cases) {
        TIPTCData Data;
        Data.SetBylineValues(C.Lines);
        EXPECT_EQ(Contents(Data.ApplicationSection()), C.Written) << C.Name;
        TStrings Read = {"old"};
        Data.GetBylineValues(Read);
        EXPECT_EQ(Read, C.ReadBack) << C.Name;
        // GetPSCreatorValues reads the same pairs.
        Data.GetPSCreatorValues(Read);
        EXPECT_EQ(Read, C.ReadBack) << C.Name;
    }

    // Replacing: the pairs stand where the first old key or value stood.
    TIPTCData Data;
    auto& App = Record(Data, 2, {{5, "t"}, {27, "Old"}, {26, "OLD"}, {90, "c"}});
    // The code 2:26 and name 2:27 stand as a pair at index 1, where the old 2:27 stood, code
    // first; the old 2:26 goes.
    Data.SetContentLocationValues({"DEU=Germany"});
    EXPECT_EQ(Contents(App), (TContents{{5, "t"}, {26, "DEU"}, {27, "Germany"}, {90, "c"}}));
    EXPECT_EQ(Data.ContentLocationCodes(), (TStringDynArray{"DEU"}));
    EXPECT_EQ(Data.ContentLocationNames(), (TStringDynArray{"Germany"}));
    // With no by-lines present, the pair goes before 2:90, the first greater number.
    Data.SetBylineValues({"Ann=Editor"});
    EXPECT_EQ(Contents(App), (TContents{{5, "t"}, {26, "DEU"}, {27, "Germany"}, {80, "Ann"}, {85, "Editor"}, {90, "c"}}));
    // An empty list removes every pair.
    Data.SetBylineValues({});
    EXPECT_EQ(Contents(App), (TContents{{5, "t"}, {26, "DEU"}, {27, "Germany"}, {90, "c"}}));

    // Files written elsewhere may hold fewer titles than by-lines: the n-th goes with the n-th.
    TIPTCData Foreign;
    Record(Foreign, 2, {{80, "A"}, {80, "B"}, {85, "T"}});
    TStrings Read;
    Foreign.GetBylineValues(Read);
    // A by-line without its title reads with an empty title.
    EXPECT_EQ(Read, (TStrings{"A=T", "B="}));
    // PSCreator reads the first by-line, and PSCreatorJobTitle the first title.
    EXPECT_EQ(Foreign.PSCreator(), "A");
    EXPECT_EQ(Foreign.PSCreatorJobTitle(), "T");
}

TEST(IPTCValues, ActionAdvised)
{
    // Stored as two digits: values 1 to 99 read as numbers, and anything else, "00" and "100"
    // included, reads as 0.
    const std::pair<std::string, int> Reads[] = {
        {"02", 2}, {"01", 1}, {"04", 4}, {"50", 50}, {"99", 99}, {"00", 0}, {"100", 0}, {"abc", 0}, {"-1", 0}, {"", 0},
    };
    for (const auto& [Stored, Expected] : Reads) {
        TIPTCData Data;
        Record(Data, 2, {{42, Stored}});
        EXPECT_EQ(static_cast<int>(Data.ActionAdvised()), Expected) << Stored;
    }
    TIPTCData Data;
    Data.SetActionAdvised(iaObjectKill);
    // Written with a leading zero.
    EXPECT_EQ(Data.ApplicationSection().GetStringValue(42), "01");
    Data.SetActionAdvised(static_cast<TIPTCActionAdvised>(50));
    EXPECT_EQ(Data.ApplicationSection().GetStringValue(42), "50");
    // 100 does not fit two digits and throws.
    EXPECT_THROW(Data.SetActionAdvised(static_cast<TIPTCActionAdvised>(100)), ERangeError);
    Data.SetActionAdvised(iaTagMissing);
    EXPECT_FALSE(Data.ApplicationSection().Find(42));
}

TEST(IPTCSort, OrdersByNumberKeepingTheOrderOfEqualNumbers)
{
    TIPTCData Data;
    auto& App = Record(Data, 2, {{30, "d"}, {5, "t"}, {25, "a"}});
    ASSERT_FALSE(App.DefinitelySorted());
    // Sort orders by number and sets both flags: there are changes to save, and the record is
    // known to be sorted.
    App.Sort();
    EXPECT_EQ(Contents(App), (TContents{{5, "t"}, {25, "a"}, {30, "d"}}));
    EXPECT_TRUE(App.Modified());
    EXPECT_TRUE(App.DefinitelySorted());

    // Enough keywords that an unstable sort would mix them up.
    TContents Many;
    // 100 each of 25 and 90 in alternation; a stable sort puts all 25s first in their original
    // order, then the 90s.
    for (int I = 0; I < 200; ++I) Many.emplace_back(I % 2 ? 25 : 90, std::to_string(I));
    TIPTCData Keywords;
    auto& Record2 = Record(Keywords, 2, Many);
    // SortTags sorts the records of the whole container.
    Keywords.SortTags();
    TContents Expected;
    for (int Id : {25, 90})
        for (const auto& Set : Many)
            if (Set.first == Id) Expected.push_back(Set);
    EXPECT_EQ(Contents(Record2), Expected);

    TIPTCData Sorted;
    auto& Already = Record(Sorted, 2, {{5, "t"}, {25, "a"}});
    Already.Sort();
    EXPECT_FALSE(Already.Modified()) << "a sorted record is left alone";
}

TEST(IPTCEncoding, SwitchingRewritesTheTexts)
{
    // 1:00 is a number, 2:120 a text, 2:202 a preview and record 8 object data, each holding the
    // byte 0xE4.
    const std::string Bytes = DataSet(1, 0, Bin({0, 0xE4})) + DataSet(2, 120, Bin({0xE4})) + DataSet(2, 202, Bin({0xE4, 0x80})) +
                              DataSet(8, 10, Bin({0xE4}));
    TIPTCData Data;
    Load(Data, Bytes);
    ASSERT_FALSE(Data.UTF8Encoded());
    // Only texts are converted from Windows-1252, so 0xE4 becomes C3 A4.
    Data.SetUTF8Encoded(true);
    EXPECT_TRUE(Data.UTF8Encoded());
    EXPECT_EQ(Data.ApplicationSection().Find(120)->ReadUTF8String(), Bin({0xC3, 0xA4}));
    EXPECT_EQ(Data.CaptionOrAbstract(), "ä");
    EXPECT_EQ(Data.EnvelopeSection().Find(0)->ReadUTF8String(), Bin({0, 0xE4})) << "numbers keep their bytes";
    EXPECT_EQ(Data.ApplicationSection().Find(202)->ReadUTF8String(), Bin({0xE4, 0x80})) << "the preview is binary";
    EXPECT_EQ(Data.ObjectDataSection().Find(10)->ReadUTF8String(), Bin({0xE4})) << "object data is binary";
    EXPECT_TRUE(Data.Modified());

    // Switching back turns the text into its single byte again.
    Data.SetUTF8Encoded(false);
    EXPECT_EQ(Data.ApplicationSection().Find(120)->ReadUTF8String(), Bin({0xE4}));

    // A text without a Windows-1252 form stops the switch before anything changed.
    TIPTCData Greek;
    Greek.SetObjectName("Ωmega");
    Greek.SetCaptionOrAbstract("ä");
    // "Ω" has no Windows-1252 form, so the switch throws and nothing changes, not even 2:120,
    // which could have been converted.
    EXPECT_THROW(Greek.SetUTF8Encoded(false), EConvertError);
    EXPECT_TRUE(Greek.UTF8Encoded());
    EXPECT_EQ(Greek.ApplicationSection().Find(120)->ReadUTF8String(), "ä");
    EXPECT_EQ(Greek.ObjectName(), "Ωmega");
}

// An 8-bit record given text that Windows-1252 cannot hold becomes UTF-8 as a whole, marker and
// all, instead of storing "?" in place of the characters.
TEST(IPTCEncoding, TextBeyondTheCodePageSwitchesTheRecordsToUTF8)
{
    // A 1:00 number, a 2:05 text in Windows-1252, and a binary 2:202.
    const std::string Bytes = DataSet(1, 0, Bin({0, 4})) + DataSet(2, 5, "Caf" + Bin({0xE9})) + DataSet(2, 202, Bin({0xE9, 0x80}));
    struct Case {
        const char* Name;
        std::string City;
        bool UTF8;
        std::string StoredCity, StoredObjectName;
    };
    // In the third case the given text is no valid UTF-8: the bad byte is stored as "?" and the
    // encoding does not switch.
    const Case Cases[] = {
        {"Greek", "Καλημέρα", true, "Καλημέρα", "Café"},
        {"text Windows-1252 holds stays 8-bit", "Köln €", false, "K" + Bin({0xF6}) + "ln " + Bin({0x80}), "Caf" + Bin({0xE9})},
        {"bytes that are no UTF-8 are no reason to switch", "K" + Bin({0xF6}) + "ln", false, "K?ln", "Caf" + Bin({0xE9})},
    };
    for (const auto& C : Cases) {
        TIPTCData Data;
        Load(Data, Bytes);
        ASSERT_FALSE(Data.UTF8Encoded());
        // The city is converted for the current encoding. Only text with no Windows-1252 form
        // switches the container, and then every text data set is rewritten in UTF-8.
        Data.SetCity(C.City);
        EXPECT_EQ(Data.UTF8Encoded(), C.UTF8) << C.Name;
        EXPECT_EQ(Data.ApplicationSection().Find(90)->ReadUTF8String(), C.StoredCity) << C.Name;
        EXPECT_EQ(Data.ApplicationSection().Find(5)->ReadUTF8String(), C.StoredObjectName) << C.Name;
        EXPECT_EQ(Data.ApplicationSection().Find(202)->ReadUTF8String(), Bin({0xE9, 0x80})) << C.Name << ": binary";
        EXPECT_EQ(Data.EnvelopeSection().Find(0)->ReadUTF8String(), Bin({0, 4})) << C.Name << ": numbers";
        TMemoryStream Saved;
        Data.SaveToStream(Saved);
        // When the container switched, the saved output starts with 1:00 and then the 1:90 marker.
        const bool Marked = BytesOf(Saved).starts_with(DataSet(1, 0, Bin({0, 4})) + DataSet(1, 90, Bin({0x1B, 0x25, 0x47})));
        EXPECT_EQ(Marked, C.UTF8) << C.Name << ": the 1:90 marker";
    }

    // Keywords go through the same writer.
    TIPTCData Data;
    Load(Data, DataSet(2, 25, "Caf" + Bin({0xE9})));
    Data.SetKeywords(std::vector<std::string>{"Café", "Ελλάδα"});
    EXPECT_TRUE(Data.UTF8Encoded());
    EXPECT_EQ(Data.Keywords(), (TStringDynArray{"Café", "Ελλάδα"}));
}

// Each typed property reads and writes its own data set.
TEST(IPTCProperties, EachPropertyHasItsDataSet)
{
    using TGetText = std::string (TIPTCData::*)();
    using TSetText = void (TIPTCData::*)(std::string_view);
    struct TextCase {
        TGetText Get;
        TSetText Set;
        int Record, ID;
    };
    // Each setter takes "Grüße", so the text passes through the encoding. PS-named properties
    // share data sets with the plain ones; for example PSDocumentTitle and ObjectName both use
    // 2:05.
    const TextCase Texts[] = {
        {&TIPTCData::Destination, &TIPTCData::SetDestination, 1, 5},
        {&TIPTCData::ServiceIdentifier, &TIPTCData::SetServiceIdentifier, 1, 30},
        {&TIPTCData::EnvelopeNumberString, &TIPTCData::SetEnvelopeNumberString, 1, 40},
        {&TIPTCData::ProductID, &TIPTCData::SetProductID, 1, 50},
        {&TIPTCData::TimeSent, &TIPTCData::SetTimeSent, 1, 80},
        {&TIPTCData::UNOCode, &TIPTCData::SetUNOCode, 1, 100},
        {&TIPTCData::ObjectTypeRef, &TIPTCData::SetObjectTypeRef, 2, 3},
        {&TIPTCData::ObjectAttributeRef, &TIPTCData::SetObjectAttributeRef, 2, 4},
        {&TIPTCData::ObjectName, &TIPTCData::SetObjectName, 2, 5},
        {&TIPTCData::EditStatus, &TIPTCData::SetEditStatus, 2, 7},
        {&TIPTCData::CategoryCode, &TIPTCData::SetCategoryCode, 2, 15},
        {&TIPTCData::FixtureIdentifier, &TIPTCData::SetFixtureIdentifier, 2, 22},
        {&TIPTCData::SpecialInstructions, &TIPTCData::SetSpecialInstructions, 2, 40},
        {&TIPTCData::OriginatingProgram, &TIPTCData::SetOriginatingProgram, 2, 65},
        {&TIPTCData::ProgramVersion, &TIPTCData::SetProgramVersion, 2, 70},
        {&TIPTCData::ObjectCycleCode, &TIPTCData::SetObjectCycleCode, 2, 75},
        {&TIPTCData::City, &TIPTCData::SetCity, 2, 90},
        {&TIPTCData::SubLocation, &TIPTCData::SetSubLocation, 2, 92},
        {&TIPTCData::ProvinceOrState, &TIPTCData::SetProvinceOrState, 2, 95},
        {&TIPTCData::CountryCode, &TIPTCData::SetCountryCode, 2, 100},
        {&TIPTCData::CountryName, &TIPTCData::SetCountryName, 2, 101},
        {&TIPTCData::OriginalTransmissionRef, &TIPTCData::SetOriginalTransmissionRef, 2, 103},
        {&TIPTCData::Headline, &TIPTCData::SetHeadline, 2, 105},
        {&TIPTCData::Credit, &TIPTCData::SetCredit, 2, 110},
        {&TIPTCData::Source, &TIPTCData::SetSource, 2, 115},
        {&TIPTCData::CopyrightNotice, &TIPTCData::SetCopyrightNotice, 2, 116},
        {&TIPTCData::CaptionOrAbstract, &TIPTCData::SetCaptionOrAbstract, 2, 120},
        {&TIPTCData::ImageTypeCode, &TIPTCData::SetImageTypeCode, 2, 130},
        {&TIPTCData::LanguageIdentifier, &TIPTCData::SetLanguageIdentifier, 2, 135},
        {&TIPTCData::AudioTypeCode, &TIPTCData::SetAudioTypeCode, 2, 150},
        {&TIPTCData::PSDocumentTitle, &TIPTCData::SetPSDocumentTitle, 2, 5},
        {&TIPTCData::PSCopyrightNotice, &TIPTCData::SetPSCopyrightNotice, 2, 116},
        {&TIPTCData::PSDescription, &TIPTCData::SetPSDescription, 2, 120},
        {&TIPTCData::PSCreator, &TIPTCData::SetPSCreator, 2, 80},
        {&TIPTCData::PSCreatorJobTitle, &TIPTCData::SetPSCreatorJobTitle, 2, 85},
    };
    for (const auto& C : Texts) {
        TIPTCData Data;
        (Data.*C.Set)("Grüße");
        const TIPTCTag* Tag = Data.Sections(static_cast<TIPTCSectionID>(C.Record)).Find(static_cast<TIPTCTagID>(C.ID));
        ASSERT_TRUE(Tag) << C.Record << ":" << C.ID;
        EXPECT_EQ(Tag->ReadUTF8String(), "Grüße") << C.Record << ":" << C.ID;
        EXPECT_EQ((Data.*C.Get)(), "Grüße") << C.Record << ":" << C.ID;
    }

    using TGetList = TStringDynArray (TIPTCData::*)();
    using TSetList = void (TIPTCData::*)(std::span<const std::string>);
    const std::tuple<TGetList, TSetList, int> Lists[] = {
        {&TIPTCData::SubjectRefs, &TIPTCData::SetSubjectRefs, 12},
        {&TIPTCData::SupplementaryCategories, &TIPTCData::SetSupplementaryCategories, 20},
        {&TIPTCData::Keywords, &TIPTCData::SetKeywords, 25},
        {&TIPTCData::ContentLocationCodes, &TIPTCData::SetContentLocationCodes, 26},
        {&TIPTCData::ContentLocationNames, &TIPTCData::SetContentLocationNames, 27},
        {&TIPTCData::Bylines, &TIPTCData::SetBylines, 80},
        {&TIPTCData::BylineTitles, &TIPTCData::SetBylineTitles, 85},
        {&TIPTCData::Contacts, &TIPTCData::SetContacts, 118},
        {&TIPTCData::WritersOrEditors, &TIPTCData::SetWritersOrEditors, 122},
    };
    const TStringDynArray Two = {"a", "b"};
    for (const auto& [Get, Set, ID] : Lists) {
        TIPTCData Data;
        (Data.*Set)(Two);
        // A list becomes one data set per item, in order.
        EXPECT_EQ(Contents(Data.ApplicationSection()), (TContents{{ID, "a"}, {ID, "b"}})) << ID;
        EXPECT_EQ((Data.*Get)(), Two) << ID;
    }

    using TGetWord = TWordTagValue (TIPTCData::*)();
    using TSetWord = void (TIPTCData::*)(TWordTagValue);
    const std::tuple<TGetWord, TSetWord, int, int> Words[] = {
        {&TIPTCData::ModelVersion, &TIPTCData::SetModelVersion, 1, 0},
        {&TIPTCData::FileFormat, &TIPTCData::SetFileFormat, 1, 20},
        {&TIPTCData::FileFormatVersion, &TIPTCData::SetFileFormatVersion, 1, 22},
        {&TIPTCData::ARMIdentifier, &TIPTCData::SetARMIdentifier, 1, 120},
        {&TIPTCData::ARMVersion, &TIPTCData::SetARMVersion, 1, 122},
        {&TIPTCData::RecordVersion, &TIPTCData::SetRecordVersion, 2, 0},
    };
    for (const auto& [Get, Set, Rec, ID] : Words) {
        TIPTCData Data;
        (Data.*Set)(TWordTagValue(0x0104));
        const TIPTCTag* Tag = Data.Sections(static_cast<TIPTCSectionID>(Rec)).Find(static_cast<TIPTCTagID>(ID));
        ASSERT_TRUE(Tag) << Rec << ":" << ID;
        EXPECT_EQ(Tag->AsString(), "260") << Rec << ":" << ID;
        EXPECT_EQ((Data.*Get)(), TWordTagValue(0x0104)) << Rec << ":" << ID;
    }

    using TGetDate = TDateTimeTagValue (TIPTCData::*)();
    using TSetDate = void (TIPTCData::*)(TDateTimeTagValue);
    const std::tuple<TGetDate, TSetDate, int, int> Dates[] = {
        {&TIPTCData::DateSent, &TIPTCData::SetDateSent, 1, 70},
        {&TIPTCData::ReleaseDate, &TIPTCData::SetReleaseDate, 2, 30},
        {&TIPTCData::ExpirationDate, &TIPTCData::SetExpirationDate, 2, 37},
        {&TIPTCData::DateCreated, &TIPTCData::SetDateCreated, 2, 55},
        {&TIPTCData::DigitalCreationDate, &TIPTCData::SetDigitalCreationDate, 2, 62},
    };
    for (const auto& [Get, Set, Rec, ID] : Dates) {
        TIPTCData Data;
        (Data.*Set)(EncodeDate(2018, 3, 7));
        // Dates are written as eight digits.
        EXPECT_EQ(Data.Sections(static_cast<TIPTCSectionID>(Rec)).GetStringValue(static_cast<TIPTCTagID>(ID)), "20180307")
            << Rec << ":" << ID;
        EXPECT_EQ(Text((Data.*Get)()), "2018-03-07 00:00:00") << Rec << ":" << ID;
    }
}

TEST(IPTCProperties, ReadingLoadsLazyData)
{
    auto Block = std::make_shared<TMetadataBlock>();
    const std::string Bytes = DataSet(2, 5, "title");
    Block->Data().WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    TIPTCData Data;
    Data.SetDataToLazyLoad(Block);
    // Reading a property parses the lazy block and drops it.
    EXPECT_EQ(Data.ObjectName(), "title");
    EXPECT_FALSE(Data.DataToLazyLoad());
}

namespace {

// exiftool's value as text (it prints texts that look like numbers as numbers); lists as their
// items, a single item unwrapped as exiftool does.
std::vector<std::string> ExiftoolValues(const TJson& Object, const std::string& Name)
{
    // A missing key means no value, matching an empty property in Single.
    if (!Object.Has(Name)) return {};
    auto AsText = [](const TJson& V) {
        // exiftool prints number-like texts as JSON numbers, so these are turned back into decimal
        // text.
        if (const auto* Number = std::get_if<int64_t>(&V.Value)) return std::to_string(*Number);
        return V.String();
    };
    const TJson& Value = Object[Name];
    // A single value not in an array counts as a one-item list.
    if (!std::holds_alternative<TJsonArray>(Value.Value)) return {AsText(Value)};
    std::vector<std::string> Items;
    for (const TJson& Item : Value.Array()) Items.push_back(AsText(Item));
    return Items;
}

std::vector<std::string> Single(const std::string& Text)
{
    // An empty text stands for an absent data set, which exiftool does not print.
    return Text.empty() ? std::vector<std::string>{} : std::vector<std::string>{Text};
}

}  // namespace

// The typed properties of every corpus file read as exiftool reads them.
TEST(IPTCPropertiesCorpus, AgreeWithExiftool)
{
    std::vector<std::string> Files;
    // Only files that load and hold IPTC data are compared.
    for (const auto& F : CorpusFiles()) {
        TIPTCData Data;
        if (Data.LoadFromGraphic(F) && !Data.Empty()) Files.push_back(F);
    }
    if (Files.empty()) GTEST_SKIP() << "no corpus file with IPTC data at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    std::string Command = "exiftool -j -a -IPTC:Keywords -IPTC:ObjectName -IPTC:By-line -IPTC:City "
                          "-IPTC:Country-PrimaryLocationName -IPTC:Headline -IPTC:Credit -IPTC:Source "
                          "-IPTC:CopyrightNotice -IPTC:Caption-Abstract -IPTC:DateCreated -IPTC:TimeCreated";
    // One exiftool run covers all files, and its JSON array holds one object per file in the order
    // given, which the index loop relies on.
    for (const auto& F : Files) Command += " " + ShellQuote(F);
    const TJsonArray Objects = TJsonReader(CommandOutput(Command + " 2>/dev/null")).ReadDocument().Array();
    ASSERT_EQ(Objects.size(), Files.size());
    size_t Values = 0;
    for (size_t I = 0; I < Files.size(); ++I) {
        const TJson& Peer = Objects[I];
        TIPTCData Data;
        Data.LoadFromGraphic(Files[I]);
        std::string Time;
        // The time is given in exiftool's form, hh:mm:ss plus ±hh:mm when an offset is known; for
        // example -210 minutes gives -03:30, from 210/60 = 3 and 210%60 = 30.
        if (const auto T = Data.ApplicationSection().GetTimeValue(60)) {
            Time = FormatDateTime("hh\":\"nn\":\"ss", T->Time);
            if (T->UtcOffsetMinutes)
                Time += Format("%s%.2d:%.2d", PlusOrMinus[*T->UtcOffsetMinutes >= 0 ? 1 : 0],
                               std::abs(*T->UtcOffsetMinutes) / 60, std::abs(*T->UtcOffsetMinutes) % 60);
        }
        // Dates are printed as yyyy:mm:dd, and missing values as no item.
        const std::pair<std::string, std::vector<std::string>> Ours[] = {
            {"Keywords", Data.Keywords()},
            {"ObjectName", Single(Data.ObjectName())},
            {"By-line", Data.Bylines()},
            {"City", Single(Data.City())},
            {"Country-PrimaryLocationName", Single(Data.CountryName())},
            {"Headline", Single(Data.Headline())},
            {"Credit", Single(Data.Credit())},
            {"Source", Single(Data.Source())},
            {"CopyrightNotice", Single(Data.CopyrightNotice())},
            {"Caption-Abstract", Single(Data.CaptionOrAbstract())},
            {"DateCreated", Single(Data.DateCreated().MissingOrInvalid() ? "" : FormatDateTime("yyyy\":\"mm\":\"dd", Data.DateCreated()))},
            {"TimeCreated", Single(Time)},
        };
        for (const auto& [Name, Value] : Ours) {
            EXPECT_EQ(Value, ExiftoolValues(Peer, Name)) << Files[I] << " " << Name;
            // Counts the compared items for the summary line.
            Values += Value.size();
        }
    }
    std::printf("IPTC of %zu corpus files: %zu values agree with exiftool\n", Files.size(), Values);
}
