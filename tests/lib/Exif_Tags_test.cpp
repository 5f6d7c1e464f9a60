/*
 * Exercises TExifTag and a few free Exif helpers through gtest cases, most of them driven by
 * tables. Small helpers turn values into host-order byte strings, load those bytes into a tag
 * through UpdateData, copy a tag's bytes back out, and capture WriteHeader or WriteOffsettedData
 * output from a TMemoryStream. Tags built with a null owner stand alone. TOwner supplies sections,
 * so the rules that depend on a section can be checked: ASCII enforcement, Windows strings and
 * Assign across sections. One fixture switches the process-wide FormatSettings to the German
 * settings and restores the saved ones after each test, so float text is checked under a
 * non-default locale.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "TestExifOwner.h"

using namespace Tessel::Exif;
using TestExif::TOwner;

namespace {

// A value's bytes in the machine's order, the order of tag data.
template <typename T>
std::string Native(T Value)
{
    // The object's own bytes are copied, so the result matches how the tag keeps data in memory;
    // on a little-endian host Native<uint16_t>(6) is the two bytes 06 00.
    return std::string(reinterpret_cast<const char*>(&Value), sizeof Value);
}

// Concatenates the native bytes of each value in order; Natives<uint32_t>({72, 1}) gives eight
// bytes, the numerator then the denominator of one fraction.
template <typename T>
std::string Natives(std::initializer_list<T> Values)
{
    std::string S;
    for (T V : Values) S += Native(V);
    return S;
}

// Copies exactly DataSize bytes from Data, so embedded zero bytes and a missing terminator both
// show up in comparisons.
std::string DataOf(const TExifTag& Tag) { return std::string(reinterpret_cast<const char*>(Tag.Data()), static_cast<size_t>(Tag.DataSize())); }

// The byte string must match the tag's current data size or the test fails here; empty input skips
// UpdateData, so no pointer is read when the tag has no data.
void SetData(TExifTag& Tag, const std::string& Bytes)
{
    ASSERT_EQ(static_cast<int32_t>(Bytes.size()), Tag.DataSize());
    if (!Bytes.empty()) Tag.UpdateData(Bytes.data());
}

// Integer values, each at its type's width.
void PutValues(TExifTag& Tag, const std::vector<uint32_t>& Values)
{
    // Each value is cut to the element width: with tdByte, 300 would become 44. Widths other than
    // 1 and 2 write four bytes, so only integer types fit.
    std::string Bytes;
    for (uint32_t V : Values) {
        switch (TiffElementSize(Tag.DataType())) {
        case 1: Bytes += Native(static_cast<uint8_t>(V)); break;
        case 2: Bytes += Native(static_cast<uint16_t>(V)); break;
        default: Bytes += Native(V); break;
        }
    }
    SetData(Tag, Bytes);
}

// Header selects the fixed-size directory entry, with DataOffset as the position given for
// out-of-line data; otherwise only the data written outside the entry is captured, which the cases
// expect to be empty when the data fits inline.
std::string Written(const TExifTag& Tag, TEndianness Order, bool Header, uint32_t DataOffset = 0)
{
    TMemoryStream Stream;
    if (Header)
        Tag.WriteHeader(Stream, Order, DataOffset);
    else
        Tag.WriteOffsettedData(Stream, Order);
    return BytesOf(Stream);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(ExifTagTypeChange, IntegerValuesSurviveAndTheStreamFollowsTheData)
{
    // Each case fills a tag of type From with Values, converts it to To with ToCount elements and
    // expects the values read back as long words.
    struct Case {
        const char* Name;
        TTiffDataType From;
        std::vector<uint32_t> Values;
        TTiffDataType To;
        int32_t ToCount;
        std::vector<uint32_t> Expected;
    };
    // The low 16 bits of 70000 are 70000 - 65536 = 4464. A count above the number of values pads
    // with zeros, a lower count keeps the leading values, and a signed 16-bit 0xFFFF reads back as
    // 65535, not sign-extended.
    const Case Cases[] = {
        {"word to long word", tdWord, {3, 4}, tdLongWord, 2, {3, 4}},
        {"long word to word keeps the low 16 bits", tdLongWord, {70000}, tdWord, 1, {4464}},
        {"growing adds zeros", tdWord, {7}, tdLongWord, 3, {7, 0, 0}},
        {"shrinking keeps the first values", tdLongWord, {1, 2, 3}, tdByte, 2, {1, 2}},
        {"signed 16 bits are zero-extended", tdSmallInt, {0xFFFF}, tdLongWord, 1, {65535}},
        {"same width keeps the bytes", tdLongWord, {0xFFFFFFFF}, tdLongInt, 1, {0xFFFFFFFF}},
        // Four bytes become one long word: the total size stays, the values must still be kept.
        {"same total size", tdByte, {1, 2, 3, 4}, tdLongWord, 1, {1}},
        {"long int is an integer type", tdLongInt, {5}, tdWord, 1, {5}},
    };
    for (const auto& C : Cases) {
        TExifTag Tag(nullptr, 0x1234, C.From, static_cast<int32_t>(C.Values.size()));
        PutValues(Tag, C.Values);
        // With a null data pointer the cases expect the existing values to be converted to the new
        // type and count instead of new bytes being copied.
        Tag.UpdateData(C.To, C.ToCount, nullptr);
        EXPECT_EQ(Tag.DataType(), C.To) << C.Name;
        ASSERT_EQ(Tag.ElementCount(), C.ToCount) << C.Name;
        // The default 99 never equals an expected value, so a failed read shows up as a mismatch.
        for (int I = 0; I < C.ToCount; ++I) EXPECT_EQ(Tag.ReadLongWord(I, 99), C.Expected[I]) << C.Name << " #" << I;
        // The stream from GetData must follow the resized buffer and report its new size after the
        // type change.
        EXPECT_EQ(Tag.GetData().Memory(), Tag.Data()) << C.Name;
        EXPECT_EQ(Tag.GetData().Size(), Tag.DataSize()) << C.Name;
    }
}

TEST(ExifTagTypeChange, NonIntegerTypesOfAnotherWidthStartFromZeros)
{
    TExifTag Tag(nullptr, 1, tdWord, 2);
    PutValues(Tag, {1, 2});
    // Word to single changes the element width from two to four bytes and is not an integer
    // conversion, so the result is eight cleared bytes instead of reinterpreted ones.
    Tag.SetDataType(tdSingle);
    EXPECT_EQ(DataOf(Tag), std::string(8, '\0'));
    Tag.SetDataType(tdLongWord);  // same width: the bytes stay
    EXPECT_EQ(DataOf(Tag), std::string(8, '\0'));
}

TEST(ExifTagTypeChange, NewDataMayComeFromTheTagItself)
{
    TExifTag Tag(nullptr, 1, tdByte, 4);
    SetData(Tag, "abcd");
    // The source pointer is the tag's own buffer; UpdateData must read it before replacing the
    // storage, so two words from four bytes keep abcd, and two bytes keep the first two letters.
    Tag.UpdateData(tdWord, 2, Tag.Data());
    EXPECT_EQ(DataOf(Tag), "abcd");
    Tag.UpdateData(tdByte, 2, Tag.Data());
    EXPECT_EQ(DataOf(Tag), "ab");
}

TEST(ExifTagTypeChange, ImpossibleSizesAreRefusedBeforeAnything)
{
    TExifTag Tag(nullptr, 1, tdByte, 1);
    // INT32_MAX elements of eight bytes overflow a 32-bit byte size, so the call throws, and the
    // type and count checked next are still the originals.
    EXPECT_THROW(Tag.UpdateData(tdDouble, INT32_MAX, nullptr), ERangeError);
    EXPECT_EQ(Tag.DataType(), tdByte);
    EXPECT_EQ(Tag.ElementCount(), 1);
    // 0x20000000 long words are 0x80000000 bytes, one past INT32_MAX, so the constructor throws as
    // well.
    EXPECT_THROW(TExifTag(nullptr, 1, tdLongWord, 0x20000000), ERangeError);
    // A negative count is not an error: it is taken as zero.
    EXPECT_EQ(TExifTag(nullptr, 1, tdLongWord, -5).ElementCount(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(ExifTagText, ReadFormOfEveryType)
{
    // Each case loads raw bytes of a type and count and expects both GetAsString and ToString to
    // give Text.
    struct Case {
        TTiffDataType Type;
        int32_t Count;
        std::string Bytes;
        std::string Text;
    };
    // ASCII drops only a trailing zero, keeping embedded zeros and a last letter without
    // terminator. The byte E9 is not valid UTF-8, so it is read as Windows-1252 and re-encoded as
    // C3 A9, while valid UTF-8 passes through. A fraction over 1 prints as its numerator,
    // undefined bytes print as two hex digits each, and doubles use the shortest form, 1e300 as
    // 1e+300.
    const Case Cases[] = {
        {tdByte, 2, Bin({1, 255}), "1,255"},
        {tdAscii, 6, std::string("Canon\0", 6), "Canon"},
        {tdAscii, 5, "Canon", "Canon"},  // no terminator: the last letter stays
        {tdAscii, 5, std::string("Caf\xE9\0", 5), "Caf\xC3\xA9"},  // not UTF-8: Windows-1252
        {tdAscii, 6, std::string("Caf\xC3\xA9\0", 6), "Caf\xC3\xA9"},
        {tdAscii, 4, std::string("a\0b\0", 4), std::string("a\0b", 3)},
        {tdAscii, 1, std::string("\0", 1), ""},
        {tdWord, 3, Natives<uint16_t>({1, 2, 65535}), "1,2,65535"},
        {tdLongWord, 1, Native<uint32_t>(70000), "70000"},
        {tdShortInt, 2, Bin({0xFF, 5}), "-1,5"},
        {tdSmallInt, 1, Native<int16_t>(-2), "-2"},
        {tdLongInt, 1, Native<int32_t>(-3), "-3"},
        {tdSubDirectory, 1, Native<uint32_t>(38), "38"},
        {tdLongWordFraction, 2, Natives<uint32_t>({72, 1, 72, 1}), "72,72"},
        {tdLongWordFraction, 1, Natives<uint32_t>({1, 3}), "1/3"},
        {tdLongIntFraction, 1, Natives<int32_t>({-1, 2}), "-1/2"},
        {tdUndefined, 4, Bin({0x30, 0x32, 0x33, 0x30}), "30323330"},
        {tdSingle, 1, Native(1.5f), "1.5"},
        {tdDouble, 2, Natives({0.1, 1e300}), "0.1,1e+300"},
        {tdWord, 0, "", ""},
    };
    for (const auto& C : Cases) {
        TExifTag Tag(nullptr, 0x1234, C.Type, C.Count);
        SetData(Tag, C.Bytes);
        EXPECT_EQ(Tag.GetAsString(), C.Text) << static_cast<int>(C.Type) << " " << C.Text;
        EXPECT_EQ(Tag.ToString(), C.Text);
    }
}

TEST(ExifTagText, TextReadAndWrittenBackKeepsEveryLetter)
{
    TOwner Owner;
    auto& General = Owner.Extendable(esGeneral);
    // Make is given five letters without a terminator; writing its own text back stores six bytes,
    // the zero added.
    TExifTag& Make = General.AddOrUpdate(ttMake, tdAscii, 5, "Canon");
    Make.SetAsString(Make.GetAsString());
    EXPECT_EQ(DataOf(Make), std::string("Canon\0", 6));

    // Under ttWindowsTitle in the general section these four bytes read as the text Hi; writing
    // that text back appends a two-byte zero terminator.
    const std::string Units = Bin({0x48, 0, 0x69, 0});
    TExifTag& Title = General.AddOrUpdate(ttWindowsTitle, tdByte, 4, Units.data());
    Title.SetAsString(Title.GetAsString());
    EXPECT_EQ(DataOf(Title), Units + Bin({0, 0}));
}

TEST(ExifTagText, ElementTextsAndTheirIndexCheck)
{
    TExifTag Tag(nullptr, 1, tdWord, 2);
    PutValues(Tag, {7, 8});
    EXPECT_EQ(Tag.GetElementAsString(1), "8");
    // Index 2 is one past the last of two elements and -1 is below zero; both must throw
    // EListError whose message, matched exactly, ends with the bad index in brackets.
    for (int Bad : {2, -1}) {
        try {
            Tag.GetElementAsString(Bad);
            ADD_FAILURE() << Bad;
        } catch (const EListError& E) {
            EXPECT_EQ(E.Message(), "Listenindex außerhalb des gültigen Bereichs (" + std::to_string(Bad) + ")");
        }
    }
}

TEST(ExifTagText, WrittenTextIsParsedByType)
{
    struct Case {
        TTiffDataType Type;
        const char* Text;
        int32_t Count;
        std::string Bytes;
        const char* ReadBack;
    };
    // Text is split at commas with spaces allowed, and the count follows the number of parts, so a
    // tag made with one element may end with two or three. Fractions take a/b or a plain integer,
    // undefined takes two hex digits per byte in either case and reads back in upper case, and
    // ASCII gains a terminating zero, giving six bytes for five letters.
    const Case Cases[] = {
        {tdWord, "1, 2, 3", 3, Natives<uint16_t>({1, 2, 3}), "1,2,3"},
        {tdByte, "0,255", 2, Bin({0, 255}), "0,255"},
        {tdShortInt, "-128,127", 2, Bin({0x80, 0x7F}), "-128,127"},
        {tdSmallInt, "-32768", 1, Native<int16_t>(-32768), "-32768"},
        {tdLongWord, "4294967295", 1, Native<uint32_t>(4294967295u), "4294967295"},
        {tdLongInt, "-2147483648", 1, Native<int32_t>(INT32_MIN), "-2147483648"},
        {tdLongWordFraction, "72,1/3", 2, Natives<uint32_t>({72, 1, 1, 3}), "72,1/3"},
        {tdLongIntFraction, "-1/2", 1, Natives<int32_t>({-1, 2}), "-1/2"},
        {tdSingle, "1.5", 1, Native(1.5f), "1.5"},
        {tdDouble, "0.1,-2.5e-7", 2, Natives({0.1, -2.5e-7}), "0.1,-2.5e-07"},
        {tdUndefined, "0a1B", 2, Bin({0x0A, 0x1B}), "0A1B"},
        {tdAscii, "Canon", 6, std::string("Canon\0", 6), "Canon"},
    };
    for (const auto& C : Cases) {
        TExifTag Tag(nullptr, 0x1234, C.Type, 1);
        Tag.SetAsString(C.Text);
        EXPECT_EQ(Tag.DataType(), C.Type) << C.Text;
        EXPECT_EQ(Tag.ElementCount(), C.Count) << C.Text;
        EXPECT_EQ(DataOf(Tag), C.Bytes) << C.Text;
        // The text form shows what was stored, not what was given.
        EXPECT_EQ(Tag.GetAsString(), C.ReadBack) << C.Text;
    }
    // An empty string clears the data: three words become zero elements.
    TExifTag Tag(nullptr, 1, tdWord, 3);
    Tag.SetAsString("");
    EXPECT_EQ(Tag.ElementCount(), 0);
}

TEST(ExifTagText, UnfitTextRaisesAndLeavesTheTag)
{
    // Range means the text parses but a value does not fit the type; Convert means it does not
    // parse at all.
    enum TError { Range, Convert };
    struct Case {
        TTiffDataType Type;
        const char* Text;
        TError Error;
    };
    // For tdSmallInt the first value 1 fits but -32769 is one below the minimum, so every value
    // must be checked before any is stored. 1e39 is beyond the largest single, and an undefined
    // string with a space between hex digits is a conversion error.
    const Case Cases[] = {
        {tdWord, "70000", Range},      {tdByte, "256", Range},        {tdShortInt, "128", Range},
        {tdLongWord, "-1", Range},     {tdSmallInt, "1,-32769", Range}, {tdSingle, "1e39", Range},
        {tdWord, "abc", Convert},      {tdDouble, "1.5x", Convert},   {tdUndefined, "zz", Convert},
        {tdUndefined, "0 1a", Convert},
    };
    for (const auto& C : Cases) {
        TExifTag Tag(nullptr, 1, C.Type, 1);
        // Every element byte is set to 5, so the tag holds known, non-zero data whose text form
        // can be compared after the failed call.
        SetData(Tag, std::string(static_cast<size_t>(TiffElementSize(C.Type)), '\x05'));
        const std::string Before = Tag.GetAsString();
        if (C.Error == Range)
            EXPECT_THROW(Tag.SetAsString(C.Text), ERangeError) << C.Text;
        else
            EXPECT_THROW(Tag.SetAsString(C.Text), EConvertError) << C.Text;
        // An unchanged count and text show that a refused string leaves the earlier data in place.
        EXPECT_EQ(Tag.ElementCount(), 1) << C.Text;
        EXPECT_EQ(Tag.GetAsString(), Before) << C.Text;
    }
}

// Swaps the process-wide FormatSettings for the German settings during each test; FSaved is
// initialised when the fixture is constructed, before SetUp, so TearDown restores the settings
// that were in force.
class ExifTagFloatText : public ::testing::Test {
protected:
    void SetUp() override { FormatSettings() = TFormatSettings::German(); }
    void TearDown() override { FormatSettings() = FSaved; }

private:
    TFormatSettings FSaved = FormatSettings();
};

TEST_F(ExifTagFloatText, UsesADotAndReadsBackExactlyInAGermanLocale)
{
    TExifTag Double(nullptr, 1, tdDouble, 2);
    // 0.1 + 0.2 is not exactly 0.3 in binary, so the text must carry 17 significant digits and a
    // dot, whatever the locale, to read back to the same bits.
    SetData(Double, Natives({1.5, 0.1 + 0.2}));
    EXPECT_EQ(Double.GetAsString(), "1.5,0.30000000000000004");

    TExifTag Copy(nullptr, 1, tdDouble, 0);
    Copy.SetAsString(Double.GetAsString());
    EXPECT_EQ(DataOf(Copy), DataOf(Double));

    TExifTag Single(nullptr, 1, tdSingle, 2);
    // One third has no short exact form and -0.0f differs from 0.0f only in the sign bit;
    // comparing bytes checks that both survive the text round trip.
    SetData(Single, Natives({1.0f / 3, -0.0f}));
    TExifTag SingleCopy(nullptr, 1, tdSingle, 0);
    SingleCopy.SetAsString(Single.GetAsString());
    EXPECT_EQ(DataOf(SingleCopy), DataOf(Single));
}

TEST(ExifTagText, AsciiTextRespectsTheSectionsASCIIRule)
{
    TOwner Owner;
    // The tag is added to an owner's general section so the owner's EnforceASCIIText flag applies.
    TExifTag& Tag = Owner.Extendable(esGeneral).Add(ttMake, tdAscii, 1);
    Tag.SetAsString("Nikon");
    EXPECT_THROW(Tag.SetAsString("Caf\xC3\xA9"), ENotOnlyASCIIError);
    // U+0080 is not ASCII either: it would take two bytes in the file.
    EXPECT_THROW(Tag.SetAsString("\xC2\x80"), ENotOnlyASCIIError);
    // After both refusals the last accepted text is still stored.
    EXPECT_EQ(Tag.GetAsString(), "Nikon");
    // The refusal is expected to be catchable as EInvalidTiffData, with its message matched.
    try {
        Tag.SetAsString("\xC3\xA9");
    } catch (const EInvalidTiffData& E) {
        EXPECT_STREQ(E.what(), "Tag may contain only ASCII string data");
    }

    // With the flag cleared, UTF-8 bytes are stored as they are, plus the terminator.
    Owner.EnforceASCIIText = false;
    Tag.SetAsString("Caf\xC3\xA9");
    EXPECT_EQ(DataOf(Tag), std::string("Caf\xC3\xA9\0", 6));
    EXPECT_EQ(Tag.GetAsString(), "Caf\xC3\xA9");
}

TEST(ExifTagText, WindowsStringsReadWithoutLosingCharacters)
{
    struct Case {
        std::string Bytes;
        std::string Text;
    };
    // A trailing odd byte is dropped since it cannot form a two-byte unit, and in the last case
    // two units combine into one four-byte UTF-8 character.
    const Case Cases[] = {
        {"", ""},
        {Bin({0x48}), ""},             // a single byte holds no code unit
        {Bin({0x48, 0}), "H"},         // no terminator: the character stays
        {Bin({0x48, 0, 0x69, 0, 0, 0}), "Hi"},
        {Bin({0x48, 0, 0x69, 0, 0x21}), "Hi"},
        {Bin({0x3D, 0xD8, 0x00, 0xDE, 0, 0}), "\xF0\x9F\x98\x80"},
    };
    TOwner Owner;
    auto& General = Owner.Extendable(esGeneral);
    for (const auto& C : Cases) {
        // Each case sets the section's ttWindowsTitle entry to a tdByte tag of the case's byte
        // count.
        TExifTag& Tag = General.AddOrUpdate(ttWindowsTitle, tdByte, static_cast<int32_t>(C.Bytes.size()));
        SetData(Tag, C.Bytes);
        ASSERT_TRUE(Tag.HasWindowsStringData());
        EXPECT_EQ(Tag.GetAsString(), C.Text) << C.Bytes.size();
        // GetWindowsStringValue gives the default for fewer than two bytes, where GetAsString
        // gives an empty string.
        EXPECT_EQ(General.GetWindowsStringValue(ttWindowsTitle, "default"), C.Bytes.size() < 2 ? "default" : C.Text);
    }
}

TEST(ExifTagText, WindowsStringDataDependsOnTypeSectionAndID)
{
    TOwner Owner;
    // SetAsString on a Windows string tag writes each character as two bytes plus a two-byte zero,
    // growing the zero-element tag to six bytes.
    TExifTag& Tag = Owner.Extendable(esGeneral).Add(ttWindowsSubject, tdByte, 0);
    Tag.SetAsString("Hi");
    EXPECT_EQ(DataOf(Tag), Bin({0x48, 0, 0x69, 0, 0, 0}));
    EXPECT_EQ(Tag.GetAsString(), "Hi");
    // Renamed, the bytes are plain numbers again.
    Tag.SetID(ttWindowsSubject + 1);
    EXPECT_FALSE(Tag.HasWindowsStringData());
    EXPECT_EQ(Tag.GetAsString(), "72,0,105,0,0,0");

    // The same ID outside the general section, or on a tag without an owner, is not treated as a
    // Windows string.
    TExifTag& InDetails = Owner.Extendable(esDetails).Add(ttWindowsTitle, tdByte, 2);
    EXPECT_FALSE(InDetails.HasWindowsStringData());
    TExifTag Loose(nullptr, ttWindowsTitle, tdByte, 2);
    EXPECT_FALSE(Loose.HasWindowsStringData());
}

// ---------------------------------------------------------------------------------------------

TEST(ExifTagWriting, EntriesInBothByteOrders)
{
    struct Case {
        const char* Name;
        TTiffTagID ID;
        TTiffDataType Type;
        int32_t Count;
        std::string Data;
        TEndianness Order;
        uint32_t Offset;
        std::string Header;
        std::string OutOfLine;
    };
    // An entry is twelve bytes: ID, type code and count in the chosen byte order, then a four-byte
    // field. Data of at most four bytes sits at the start of that field, padded with zeros, and
    // nothing goes out of line. Larger data puts the given offset in the field and is written
    // separately, each element in the chosen order. A tag with no elements writes zero even when
    // an offset is passed.
    const Case Cases[] = {
        {"one word, big-endian", 0x0103, tdWord, 1, Native<uint16_t>(6), BigEndian, 0,
         Bin({0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00}), ""},
        {"ten ASCII bytes elsewhere, little-endian", 0x010E, tdAscii, 10, std::string(10, 'x'), SmallEndian, 0x26,
         Bin({0x0E, 0x01, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00}), std::string(10, 'x')},
        {"three bytes inline", 0x0001, tdUndefined, 3, Bin({1, 2, 3}), BigEndian, 0,
         Bin({0, 1, 0, 7, 0, 0, 0, 3, 1, 2, 3, 0}), ""},
        {"two words inline", 0x0002, tdWord, 2, Natives<uint16_t>({1, 0x0203}), BigEndian, 0,
         Bin({0, 2, 0, 3, 0, 0, 0, 2, 0, 1, 2, 3}), ""},
        {"long word inline", 0x0003, tdLongWord, 1, Native<uint32_t>(0x01020304), SmallEndian, 0,
         Bin({3, 0, 4, 0, 1, 0, 0, 0, 4, 3, 2, 1}), ""},
        {"no elements", 0x0004, tdLongWord, 0, "", BigEndian, 0x99, Bin({0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}), ""},
        {"fraction elsewhere", 0x011A, tdLongWordFraction, 1, Natives<uint32_t>({72, 1}), BigEndian, 0x10,
         Bin({1, 0x1A, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0x10}), Bin({0, 0, 0, 72, 0, 0, 0, 1})},
        {"three words elsewhere", 0x0005, tdWord, 3, Natives<uint16_t>({1, 2, 3}), BigEndian, 8,
         Bin({0, 5, 0, 3, 0, 0, 0, 3, 0, 0, 0, 8}), Bin({0, 1, 0, 2, 0, 3})},
        {"double elsewhere", 0x0006, tdDouble, 1, Native(1.0), BigEndian, 8,
         Bin({0, 6, 0, 12, 0, 0, 0, 1, 0, 0, 0, 8}), Bin({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"double elsewhere, little-endian", 0x0006, tdDouble, 1, Native(1.0), SmallEndian, 8,
         Bin({6, 0, 12, 0, 1, 0, 0, 0, 8, 0, 0, 0}), Bin({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
    };
    for (const auto& C : Cases) {
        TExifTag Tag(nullptr, C.ID, C.Type, C.Count);
        SetData(Tag, C.Data);
        EXPECT_EQ(Written(Tag, C.Order, true, C.Offset), C.Header) << C.Name;
        EXPECT_EQ(Written(Tag, C.Order, false), C.OutOfLine) << C.Name;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ExifTagPadding, MarkerThenZerosAndRecognised)
{
    TExifTag Tag(nullptr, 0x0001, tdWord, 3);
    // SetAsPadding turns any tag into a ttPadding tag of undefined type with the given byte count:
    // a two-byte marker then zeros, so 100 gives 98 zeros.
    Tag.SetAsPadding(100);
    EXPECT_EQ(Tag.ID(), ttPadding);
    EXPECT_EQ(Tag.DataType(), tdUndefined);
    EXPECT_EQ(DataOf(Tag), Bin({0x1C, 0xEA}) + std::string(98, '\0'));
    EXPECT_TRUE(Tag.IsPadding());

    // Too small to hold the marker.
    EXPECT_THROW(Tag.SetAsPadding(1), EAssertionFailed);
    EXPECT_EQ(Tag.ElementCount(), 100);

    struct Case {
        TTiffTagID ID;
        TTiffDataType Type;
        std::string Bytes;
        bool Padding;
    };
    // IsPadding needs the padding ID, the undefined type and both marker bytes at the start; a
    // lone first byte, other bytes, another type or the next ID are each rejected.
    const Case Cases[] = {
        {ttPadding, tdUndefined, Bin({0x1C, 0xEA}), true},
        {ttPadding, tdUndefined, Bin({0x1C}), false},
        {ttPadding, tdUndefined, Bin({0, 0, 0}), false},
        {ttPadding, tdByte, Bin({0x1C, 0xEA}), false},
        {ttPadding + 1, tdUndefined, Bin({0x1C, 0xEA}), false},
    };
    for (const auto& C : Cases) {
        TExifTag T(nullptr, C.ID, C.Type, static_cast<int32_t>(C.Bytes.size()));
        SetData(T, C.Bytes);
        EXPECT_EQ(T.IsPadding(), C.Padding) << C.Bytes.size() << " " << static_cast<int>(C.Type);
    }
}

TEST(ExifTagReads, ElementsByTypeAndIndex)
{
    // Def and the default 99 are chosen so any value that cannot be read in the asked form shows
    // up.
    const TTiffLongWordFraction Def(9, 9);
    struct Case {
        TTiffDataType Type;
        std::string Bytes;
        int Index;
        uint16_t Word;
        uint32_t LongWord;
        TTiffLongWordFraction Fraction;
    };
    // Indexes out of range give the default. ReadWord and ReadLongWord take integers up to their
    // width without sign extension, so a -1 byte reads 255 and a -1 16-bit value 65535, and a long
    // word is too wide for ReadWord. ReadFraction takes both fraction kinds, the signed one as raw
    // bits.
    const Case Cases[] = {
        {tdWord, Native<uint16_t>(3), 0, 3, 3, Def},
        {tdWord, Native<uint16_t>(3), 1, 99, 99, Def},
        {tdWord, Native<uint16_t>(3), -1, 99, 99, Def},
        {tdShortInt, Bin({0xFF}), 0, 255, 255, Def},
        {tdSmallInt, Native<int16_t>(-1), 0, 65535, 65535, Def},
        {tdLongWord, Native<uint32_t>(70000), 0, 99, 70000, Def},
        {tdLongInt, Native<int32_t>(-1), 0, 99, 0xFFFFFFFF, Def},
        {tdUndefined, Bin({5}), 0, 99, 99, Def},
        {tdDouble, Native(1.0), 0, 99, 99, Def},
        {tdLongWordFraction, Natives<uint32_t>({1, 3}), 0, 99, 99, {1, 3}},
        {tdLongIntFraction, Natives<int32_t>({-1, 2}), 0, 99, 99, {0xFFFFFFFF, 2}},
    };
    for (const auto& C : Cases) {
        // The count is the byte length over the element size, so each case holds exactly one
        // element.
        TExifTag Tag(nullptr, 1, C.Type, static_cast<int32_t>(C.Bytes.size()) / TiffElementSize(C.Type));
        SetData(Tag, C.Bytes);
        EXPECT_EQ(Tag.ReadWord(C.Index, 99), C.Word) << static_cast<int>(C.Type) << "[" << C.Index << "]";
        EXPECT_EQ(Tag.ReadLongWord(C.Index, 99), C.LongWord) << static_cast<int>(C.Type) << "[" << C.Index << "]";
        EXPECT_EQ(Tag.ReadFraction(C.Index, Def), C.Fraction) << static_cast<int>(C.Type) << "[" << C.Index << "]";
    }
}

TEST(ExifTagLoad, EntriesOfADirectoryInBothByteOrders)
{
    for (auto Order : {SmallEndian, BigEndian}) {
        // Header 8, directory of 4 entries at 8 (54 bytes), then the out-of-line values.
        TestTiff::Writer Tiff(Order);
        // The entry's value field is given as one 32-bit number; a word kept in the field's first
        // two bytes is its high half in big-endian order and its low half otherwise.
        const uint32_t InlineSix = Order == BigEndian ? 6u << 16 : 6u;
        // Four twelve-byte entries plus the two-byte count and four-byte link give 54 bytes, so
        // out-of-line data starts at 8 + 54 = 62: the six Make bytes, then the fraction at 62 + 6
        // = 68. The third entry has a type code that is not usable.
        Tiff.Directory({{0x010F, 2, 6, 62}, {0x0112, 3, 1, InlineSix}, {0x9999, 99, 1, 0}, {0x011A, 5, 1, 68}});
        Tiff.Raw(std::string("Canon\0", 6));
        Tiff.U32(72);
        Tiff.U32(1);
        TMemoryStream Stream;
        auto Directory = TestExif::FirstDirectory(Tiff, Stream);
        ASSERT_TRUE(Directory);

        // Built from a directory and an index, the tag reads that entry and records where its data
        // was found and how big it was.
        TExifTag Make(nullptr, *Directory, 0);
        EXPECT_EQ(Make.ID(), ttMake);
        EXPECT_EQ(Make.GetAsString(), "Canon");
        EXPECT_EQ(Make.OriginalDataOffset(), 62);
        EXPECT_EQ(Make.OriginalDataSize(), 6);
        EXPECT_TRUE(Make.WellFormed());

        TExifTag Orientation(nullptr, *Directory, 1);
        EXPECT_EQ(Orientation.ReadWord(0, 0), 6);
        // Inline data is located in the entry itself: header 8, count 2, the first entry 12, then
        // 8 bytes of ID, type and count give 30.
        EXPECT_EQ(Orientation.OriginalDataOffset(), 8 + 2 + 12 + 8);

        // An entry with an unusable type loads as an empty undefined tag flagged as not well
        // formed, instead of failing the read.
        TExifTag Bad(nullptr, *Directory, 2);
        EXPECT_EQ(Bad.ID(), 0x9999);
        EXPECT_EQ(Bad.DataType(), tdUndefined);
        EXPECT_EQ(Bad.ElementCount(), 0);
        EXPECT_FALSE(Bad.WellFormed());

        TExifTag Resolution(nullptr, *Directory, 3);
        EXPECT_EQ(Resolution.ReadFraction(0, NullFraction), TTiffLongWordFraction(72, 1));
    }
}

TEST(ExifTagAssign, CopiesTheIDOnlyAcrossSections)
{
    TOwner Owner;
    auto& General = Owner.Extendable(esGeneral);
    auto& Details = Owner.Extendable(esDetails);
    TExifTag& Source = General.Add(ttMake, tdAscii, 0);
    Source.SetAsString("Canon");

    TExifTag& Other = Details.Add(0x0001, tdWord, 1);
    // Source and Other sit in different sections, so Assign copies the ID along with the data.
    Other.Assign(&Source);
    EXPECT_EQ(Other.ID(), ttMake);
    EXPECT_EQ(Other.GetAsString(), "Canon");

    TExifTag& Sibling = General.Add(ttModel, tdWord, 1);
    // Within the same section the target keeps its own ID and takes only the data.
    Sibling.Assign(&Source);
    EXPECT_EQ(Sibling.ID(), ttModel);
    EXPECT_EQ(Sibling.GetAsString(), "Canon");

    TExifTag Loose(nullptr, 0x0002, tdByte, 1);
    // A tag without an owner takes both ID and type.
    Loose.Assign(&Source);
    EXPECT_EQ(Loose.ID(), ttMake);
    EXPECT_EQ(Loose.DataType(), tdAscii);

    // Assigning null empties the tag.
    Loose.Assign(nullptr);
    EXPECT_EQ(Loose.ElementCount(), 0);
}

TEST(ExifTagBlock, IPTCDataIsRecognisedFromTheStart)
{
    const std::string Record = Bin({0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04});
    struct Case {
        TTiffTagID ID;
        std::string Bytes;
        bool CheckID;
        bool IPTC;
    };
    // With CheckID false the ID is not tested, so the same bytes count under ttMake; a record
    // whose second byte differs, or a single byte, is rejected.
    const Case Cases[] = {
        {ttIPTC, Record, true, true},
        {ttMake, Record, true, false},
        {ttMake, Record, false, true},
        {ttIPTC, Bin({0x1C, 0x0A, 0, 0, 0}), true, false},
        {ttIPTC, Bin({0x1C}), true, false},
    };
    for (const auto& C : Cases) {
        TExifTag Tag(nullptr, C.ID, tdUndefined, static_cast<int32_t>(C.Bytes.size()));
        SetData(Tag, C.Bytes);
        // Moving the stream position to 3 checks that detection reads from the start of the data,
        // not from the current position.
        Tag.GetData().SetPosition(3);
        EXPECT_EQ(Tag.IsIPTCBlock(C.CheckID), C.IPTC) << C.ID;
        EXPECT_FALSE(Tag.IsExifBlock(false));
        EXPECT_FALSE(Tag.IsXMPBlock(false));
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ExifUnitFunctions, ContainsOnlyASCII)
{
    // Bytes up to 0x7F, embedded zeros included, pass; any byte of 0x80 or more fails, so UTF-8
    // text beyond ASCII fails too.
    const std::pair<std::string, bool> Cases[] = {
        {"", true}, {"Canon EOS", true}, {"\x7F", true}, {std::string("a\0b", 3), true},
        {"\xC2\x80", false}, {"\x80", false}, {"Caf\xC3\xA9", false}, {"\xFF", false},
    };
    for (const auto& [Text, Expected] : Cases) EXPECT_EQ(ContainsOnlyASCII(Text), Expected) << Text;
}

TEST(ExifUnitFunctions, DateTimeTexts)
{
    // A zero date-time prints as nineteen spaces, the width of the full form; milliseconds are
    // dropped and a three-digit year is padded to four.
    EXPECT_EQ(DateTimeToExifString(0), std::string(19, ' '));
    EXPECT_EQ(DateTimeToExifString(EncodeDateTime(2015, 3, 14, 10, 20, 30, 5)), "2015:03:14 10:20:30");
    EXPECT_EQ(DateTimeToExifString(EncodeDateTime(987, 1, 2, 3, 4, 5, 0)), "0987:01:02 03:04:05");

    struct Case {
        const char* Text;
        bool Valid;
        TDateTime Expected;
    };
    // Day and hour are range-checked, so a thirtieth of February and hour 25 fail, as do a short
    // seconds field, dashes in the date, an all-blank form and empty text.
    const Case Cases[] = {
        {"2015:03:14 10:20:30", true, EncodeDateTime(2015, 3, 14, 10, 20, 30, 0)},
        {"2015:03:14T10-20-30", true, EncodeDateTime(2015, 3, 14, 10, 20, 30, 0)},  // only two colons checked
        {"2015:02:30 10:00:00", false, 0},
        {"    :  :     :  :  ", false, 0},
        {"2015:03:14 10:20:3", false, 0},
        {"2015-03-14 10:20:30", false, 0},
        {"2015:03:14 25:00:00", false, 0},
        {"", false, 0},
    };
    for (const auto& C : Cases) {
        TDateTime Value = 0;
        EXPECT_EQ(TryExifStringToDateTime(C.Text, Value), C.Valid) << C.Text;
        if (C.Valid) {
            EXPECT_EQ(Value, C.Expected) << C.Text;
        }
    }
}

TEST(ExifUnitFunctions, SubSecondTexts)
{
    // A plain integer is printed as three zero-padded digits; a date-time yields its millisecond
    // part the same way.
    EXPECT_EQ(GetExifSubSecsString(5), "005");
    EXPECT_EQ(GetExifSubSecsString(50), "050");
    EXPECT_EQ(GetExifSubSecsString(500), "500");
    EXPECT_EQ(GetExifSubSecsString(EncodeDateTime(2015, 3, 14, 10, 20, 30, 5)), "005");
    EXPECT_EQ(GetExifSubSecsString(EncodeDateTime(2015, 3, 14, 10, 20, 30, 999)), "999");
}

TEST(ExifUnitFunctions, KnownTagsOfTheMainDirectory)
{
    struct Case {
        TTiffTagID ID;
        TTiffDataType Type;
        bool Known;
    };
    // A tag is known only with the type listed for it: ttWindowsTitle and ttPadding pass as tdByte
    // but not as tdUndefined, while ttImageWidth, ttXMP and ttMakerNote fail with the types tried.
    const Case Cases[] = {
        {ttImageDescription, tdAscii, true}, {ttMake, tdAscii, true},    {ttExifOffset, tdLongWord, true},
        {ttGPSOffset, tdLongWord, true},     {ttIPTC, tdLongWord, true}, {ttPrintMatching, tdUndefined, true},
        {ttWindowsTitle, tdByte, true},      {ttWindowsTitle, tdUndefined, false},
        {ttPadding, tdByte, true},           {ttPadding, tdUndefined, false},
        {ttRating, tdByte, true},            {ttImageWidth, tdLongWord, false},
        {ttXMP, tdByte, false},              {ttMakerNote, tdUndefined, false},
    };
    for (const auto& C : Cases) EXPECT_EQ(IsKnownExifTagInMainIFD(C.ID, C.Type), C.Known) << std::hex << C.ID;
}
