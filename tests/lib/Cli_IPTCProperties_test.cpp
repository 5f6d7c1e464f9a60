/*
 * Tests the JSON that the CLI writes for IPTC data. A fully set TIPTCData must give each property
 * under its name, and empty data must give an empty object. A second test writes raw date and time
 * data sets 55 and 60 and checks how DateTimeCreated is built from whichever of them are present
 * and well formed.
 */
#include <gtest/gtest.h>

#include "IPTCProperties.h"
#include "lib/TestCli.h"

using namespace Tessel::Exif;

namespace {

// The writer's text is parsed back, so the tests compare JSON values and not the text layout.
TJson PropertiesOf(TIPTCData& Data)
{
    ExifantCli::TJsonWriter Writer;
    ExifantCli::WriteIPTCProperties(Writer, Data);
    return TJsonReader(Writer.Text()).ReadDocument();
}

TJson Strings(std::initializer_list<std::string> Values)
{
    TJsonArray Array;
    for (const auto& V : Values) Array.push_back(TJson{V});
    return TJson{Array};
}

}  // namespace

TEST(CliIPTCProperties, EveryPropertyPresentByName)
{
    TIPTCData Data;
    Data.SetModelVersion(TWordTagValue(4));
    // Enumerations come out as numbers: ipHigh as 3, ipNormal as 5 and iaObjectReplace as 2.
    Data.SetEnvelopePriority(ipHigh);
    Data.SetDateTimeSent(EncodeDateTime(2018, 3, 7, 14, 5, 9, 0), false, 3, 30);
    Data.SetObjectName("Grüße");
    Data.SetUrgency(ipNormal);
    Data.SetKeywords(TStrings{"a", "b"});
    // A name=title byline splits into Bylines ["Ann"] and BylineTitles ["Editor"].
    Data.SetBylineValues({"Ann=Editor"});
    Data.SetActionAdvised(iaObjectReplace);
    Data.SetDateTimeCreated(EncodeDateTime(2018, 12, 31, 23, 59, 58, 0), true, 1, 0);
    Data.SetReleaseDate(EncodeDate(2019, 1, 2));
    Data.SetCity("Köln");
    Data.ApplicationSection().Append(116);  // an empty notice is no value

    const TJsonObject Expected = {
        {"ModelVersion", TJson{int64_t{4}}},
        {"EnvelopePriority", TJson{int64_t{3}}},
        {"DateSent", TJson{std::string("2018-03-07")}},
        {"TimeSent", TJson{std::string("140509-0330")}},
        {"DateTimeSent", TJson{std::string("2018-03-07T14:05:09-03:30")}},
        {"ObjectName", TJson{std::string("Grüße")}},
        {"Urgency", TJson{int64_t{5}}},
        {"Keywords", Strings({"a", "b"})},
        {"Bylines", Strings({"Ann"})},
        {"BylineTitles", Strings({"Editor"})},
        {"ActionAdvised", TJson{int64_t{2}}},
        {"DateCreated", TJson{std::string("2018-12-31")}},
        {"DateTimeCreated", TJson{std::string("2018-12-31T23:59:58+01:00")}},
        {"ReleaseDate", TJson{std::string("2019-01-02")}},
        {"City", TJson{std::string("Köln")}},
    };
    EXPECT_EQ(PropertiesOf(Data), TJson{Expected});

    TIPTCData Empty;
    EXPECT_EQ(PropertiesOf(Empty), TJson{TJsonObject{}});
}

TEST(CliIPTCProperties, DateTimesWithWhatIsThere)
{
    struct Case {
        const char* Date;  // nullptr: no 2:55
        const char* Time;
        const char* Expected;  // nullptr: no DateTimeCreated
    };
    // A time with no zone suffix gives no offset. A time of four characters is dropped and leaves
    // the date alone. A hyphenated date gives no DateTimeCreated, even with a time present.
    const Case Cases[] = {
        {"20180307", "140509+0000", "2018-03-07T14:05:09+00:00"},
        {nullptr, "140509+0100", "14:05:09+01:00"},
        {"20180307", "000000", "2018-03-07T00:00:00"},  // a time of an unknown zone
        {"20180307", nullptr, "2018-03-07"},
        {"20180307", "1405", "2018-03-07"},
        {"2018-03-07", "1405", nullptr},
    };
    for (const auto& C : Cases) {
        TIPTCData Data;
        // These are raw strings, so the cases can hold texts that are short or shaped wrongly.
        if (C.Date) Data.ApplicationSection().Add(55)->WriteString(C.Date);
        if (C.Time) Data.ApplicationSection().Add(60)->WriteString(C.Time);
        const TJson Properties = PropertiesOf(Data);
        if (C.Expected)
            EXPECT_EQ(Properties["DateTimeCreated"].String(), C.Expected) << C.Expected;
        else
            EXPECT_FALSE(Properties.Has("DateTimeCreated"));
    }
}
