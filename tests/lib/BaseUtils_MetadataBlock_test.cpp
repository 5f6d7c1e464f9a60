/*
 * Tests for the metadata block helpers. A small TMetadataBlock subclass supplies chosen bytes and
 * a chosen container-ID answer to the Exif, XMP and IPTC content checks. Table cases then cover
 * copying from a source stream, the read-only data stream, IPTC header parsing, the
 * missing-or-invalid tag value records and the hex and UTF-8 helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"

using namespace Tessel::Exif;

namespace {

// A block that claims every kind of content by its container ID, or none.
class TTestBlock : public TMetadataBlock {
public:
    // Stores the bytes in the inherited FData stream that the Is...Block checks examine, and fixes
    // the answer that every container-ID hook gives.
    TTestBlock(std::string_view Bytes, bool HasID)
        : FHasID(HasID)
    {
        FData.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }

protected:
    // All three hooks return the same flag, so the cases vary CheckID to show how content is
    // judged without the ID.
    bool HasExifBlockID() override { return FHasID; }
    bool HasIPTCBlockID() override { return FHasID; }
    bool HasXMPBlockID() override { return FHasID; }

private:
    bool FHasID;
};

std::string XMPHeaderText()
{
    // Uses size() rather than a terminator, so any zero bytes in the header are kept when it is
    // joined to packet text.
    return std::string(reinterpret_cast<const char*>(TJPEGSegment::XMPHeader.data()), TJPEGSegment::XMPHeader.size());
}

// ASCII text in UTF-16.
std::string UTF16(std::string_view Text, bool BigEndian)
{
    std::string Result;
    // Each character becomes two bytes with the zero byte first in big-endian order, e.g. 'A'
    // gives 00 41 big-endian and 41 00 little-endian.
    for (const char C : Text) Result += BigEndian ? std::string{'\0', C} : std::string{C, '\0'};
    return Result;
}

}  // namespace

TEST(MetadataBlock, RecognisesExifXmpAndIptcContent)
{
    // With CheckID true, a block whose hook says no is rejected even when its content is valid
    // (rows 0 and 1). With CheckID false, only the content decides (row 2).
    struct Case {
        std::string Bytes;
        bool HasID;
        bool CheckID;
        bool Exif, XMP, IPTC;
    };
    const std::string ExifMM = "Exif" + Bin({0, 0}) + "MM" + Bin({0, 0x2A, 0, 0, 0, 8});
    // Row 8 expects the first 19 bytes of this packet to be rejected, while the full text is
    // accepted.
    const std::string Packet = "<?xpacket begin=\"\" id=\"x\"?>";
    // Rows 3 to 5 set the length limits: an eight-byte TIFF-style header is enough, seven bytes
    // are not, and the Exif name with too little after it fails. XMP is accepted with or without
    // the wrapper, after a BOM or XML declaration, and in UTF-16 of either order. HTML, SVG and an
    // unterminated declaration are refused. The IPTC bytes pass only with the ID, and fail when
    // the second byte is zero.
    const Case Cases[] = {
        {ExifMM, true, true, true, false, false},
        {ExifMM, false, true, false, false, false},  // an APP13 holding the same bytes
        {"II" + Bin({0x2A, 0, 8, 0, 0, 0}), false, false, true, false, false},
        {"MM" + Bin({0x2A, 0, 0, 0, 0, 8}), true, true, true, false, false},  // marks need not agree
        {"II" + Bin({0x2A, 0, 8, 0, 0}), true, true, false, false, false},    // 7 bytes
        {"Exif" + Bin({0, 0}) + "II", true, true, false, false, false},       // header, then too short
        {XMPHeaderText() + Packet, true, true, false, true, false},
        {Packet, false, false, false, true, false},
        {Packet.substr(0, 19), false, false, false, false, false},            // 19 bytes
        {XMPHeaderText() + "<?xpack", true, true, false, false, false},
        // Packets without the wrapper, and packets in UTF-16 or UTF-32.
        {XMPHeaderText() + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">", true, true, false, true, false},
        {"\xEF\xBB\xBF <?xml version=\"1.0\"?>\n<x:xapmeta xmlns:x=\"adobe:ns:meta/\">", false, false, false, true, false},
        {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">", false, false, false, true, false},
        {"<?xml version=\"1.0\"?><?xpacket begin=\"\"?>", false, false, false, true, false},
        {UTF16("<?xpacket begin=\"\"?>", false), true, true, false, true, false},
        {"\xFE\xFF" + UTF16("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">", true), true, true, false, true, false},
        {XMPHeaderText() + "<html><body>not XMP</body></html>", true, true, false, false, false},
        {"<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", false, false, false, false, false},
        {"<?xml version=\"1.0\" no end of the declaration", false, false, false, false, false},
        {Bin({0x1C, 2, 5, 0, 10}), true, true, false, false, true},
        {Bin({0x1C, 2, 5, 0, 10}), false, true, false, false, false},
        {Bin({0x1C, 0, 5, 0, 10}), true, true, false, false, false},
    };
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        // All three checks run on one block, so each must answer the same whatever an earlier
        // check did to the stream.
        TTestBlock B(C.Bytes, C.HasID);
        EXPECT_EQ(B.IsExifBlock(C.CheckID), C.Exif) << "case " << I;
        EXPECT_EQ(B.IsXMPBlock(C.CheckID), C.XMP) << "case " << I;
        EXPECT_EQ(B.IsIPTCBlock(C.CheckID), C.IPTC) << "case " << I;
    }
}

TEST(MetadataBlock, DataStreamCanBeMadeReadOnly)
{
    TTestBlock B("abc", false);
    // Once changes are disabled, writing, resizing and reserving capacity must all throw
    // EStreamError, while seeking and reading still work.
    B.Data().SetDisableChanges(true);
    EXPECT_THROW(B.Data().WriteBuffer("x", 1), EStreamError);
    EXPECT_THROW(B.Data().SetSize(10), EStreamError);
    EXPECT_THROW(B.Data().SetCapacity(1000), EStreamError);
    B.Data().SetPosition(1);
    char C;
    B.Data().ReadBuffer(&C, 1);
    EXPECT_EQ(C, 'b');
}

TEST(MetadataBlock, CopiesBytesFromASourceStream)
{
    TMemoryStream Src;
    Src.WriteBuffer("0123456789", 10);
    // From position 2, a copy of 5 bytes takes "23456" and leaves Src at 7. A further request for
    // 4 must throw.
    Src.SetPosition(2);
    TMetadataBlock B(Src, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(B.Data().Memory()), 5), "23456");
    EXPECT_EQ(Src.Position(), 7);
    EXPECT_THROW(TMetadataBlock(Src, 4), EReadError) << "3 bytes left";
    // Rewinding first means this failure can come only from the count exceeding the 10 bytes
    // present.
    Src.SetPosition(0);
    EXPECT_THROW(TMetadataBlock(Src, INT32_MAX), EReadError) << "no giant allocation for a lying count";
}

TEST(IPTCHeader, ReadsEveryAcceptedSizeForm)
{
    // Each row runs twice. With the reset off, the stream must end at PosAfter. With it on, the
    // stream must end at 0. Rejected rows have PosAfter 0, so a failed read must restore the
    // position either way.
    struct Case {
        std::string Bytes;
        bool Ok;
        uint8_t Record, DataSet;
        int32_t Size;
        int64_t PosAfter;  // with AlwaysResetStreamPos false
    };
    // The accepted rows are read through their expected columns. For example, 0xFF 0xFC followed
    // by 00 00 01 00 gives size 256 and ends at position 9, and 80 04 00 01 00 00 gives 65536,
    // also ending at 9.
    const Case Cases[] = {
        {Bin({0x1C, 2, 5, 0, 10}), true, 2, 5, 10, 5},
        {Bin({0x1C, 2, 5, 0xFF, 0xFC, 0, 0, 1, 0}), true, 2, 5, 256, 9},
        {Bin({0x1C, 2, 5, 0xFF, 0xFE, 1, 2}), true, 2, 5, 0x102, 7},
        {Bin({0x1C, 2, 5, 0xFF, 0xFF, 7}), true, 2, 5, 7, 6},
        {Bin({0x1C, 2, 5, 0x80, 0x04, 0, 1, 0, 0}), true, 2, 5, 65536, 9},
        {Bin({0x1C, 2, 5, 0x80, 0x02, 0x90, 0}), true, 2, 5, 0x9000, 7},
        {Bin({0x1C, 9, 0xFF, 0x7F, 0xFF}), true, 9, 255, 32767, 5},
        {Bin({0x1C, 0, 5, 0, 10}), false, 0, 0, 0, 0},
        {Bin({0x1C, 10, 5, 0, 10}), false, 0, 0, 0, 0},
        {Bin({0x1D, 2, 5, 0, 10}), false, 0, 0, 0, 0},
        {Bin({0x1C, 2, 5, 0x80, 0x00}), false, 0, 0, 0, 0},
        {Bin({0x1C, 2, 5, 0x80, 0x05, 0, 0, 0, 0, 1}), false, 0, 0, 0, 0},
        {Bin({0x1C, 2, 5, 0xFF, 0xFD}), false, 0, 0, 0, 0},
        {Bin({0x1C, 2, 5, 0xFF, 0xFC, 0x80, 0, 0, 0}), false, 0, 0, 0, 0},  // negative extended size
        {Bin({0x1C, 2, 5, 0x80, 0x04, 0x80, 0, 0, 0}), false, 0, 0, 0, 0},
        {Bin({0x1C, 2, 5, 0xFF, 0xFC, 0, 0}), false, 0, 0, 0, 0},           // cut-off extended size
        {Bin({0x1C, 2, 5, 0}), false, 0, 0, 0, 0},
    };
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        for (bool Reset : {false, true}) {
            // The stream is rebuilt for each Reset value, so neither run sees where the other left
            // the position.
            TMemoryStream S;
            S.WriteBuffer(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
            S.SetPosition(0);
            TIPTCTagInfo Info;
            EXPECT_EQ(TAdobeResBlock::TryReadIPTCHeader(S, Info, Reset), C.Ok) << "case " << I;
            EXPECT_EQ(S.Position(), Reset ? 0 : C.PosAfter) << "case " << I;
            if (C.Ok) {
                EXPECT_EQ(Info.SectionID, C.Record) << "case " << I;
                EXPECT_EQ(Info.TagID, C.DataSet) << "case " << I;
                EXPECT_EQ(Info.DataSize, C.Size) << "case " << I;
            }
        }
    }
}

TEST(TagValueRecords, MissingValuesCompareOnlyWithEachOther)
{
    // Default construction gives the missing value. Every ordering test against a real value is
    // false, so these operators are not negations of each other.
    const TLongIntTagValue Missing, Five(5), Six(6);
    EXPECT_TRUE(Missing == TLongIntTagValue::CreateMissingOrInvalid());
    EXPECT_FALSE(Missing < Five);
    EXPECT_FALSE(Missing > Five);
    EXPECT_TRUE(Missing <= Missing);
    EXPECT_FALSE(Missing <= Five);
    EXPECT_FALSE(Five >= Missing);
    EXPECT_TRUE(Five < Six);
    EXPECT_TRUE(Five <= Five);
    EXPECT_TRUE(Five != Missing);
    // A missing value converts to 0 and stays missing when negated. Negating INT32_MIN must give
    // INT32_MIN itself.
    EXPECT_EQ(static_cast<int32_t>(Missing), 0);
    EXPECT_TRUE((-Missing).MissingOrInvalid());
    EXPECT_EQ((-Five).Value(), -5);
    EXPECT_EQ((-TLongIntTagValue(INT32_MIN)).Value(), INT32_MIN);

    // 4000000000 is above INT32_MAX, so the conversion to int64_t must not sign-extend it.
    const TLongWordTagValue Big(4000000000u), Small(1);
    EXPECT_TRUE(Small < Big) << "unsigned comparison";
    EXPECT_EQ(static_cast<int64_t>(Big), 4000000000);

    // The default date converts to -700000.0. First is still present, while Before, half a unit
    // lower, counts as missing and equals NoDate.
    const TDateTimeTagValue NoDate, First(-693593.0), Before(-693593.5), Today(45000.25);
    EXPECT_TRUE(NoDate.MissingOrInvalid());
    EXPECT_EQ(static_cast<double>(NoDate), -700000.0);
    EXPECT_FALSE(First.MissingOrInvalid());
    EXPECT_TRUE(Before.MissingOrInvalid());
    EXPECT_TRUE(Before == NoDate);
    EXPECT_TRUE(First < Today);
    EXPECT_FALSE(NoDate < Today);
    EXPECT_TRUE(NoDate >= Before);

    const TWordTagValue W(7), WMissing;
    EXPECT_EQ(static_cast<TLongIntTagValue>(W).Value(), 7);
    EXPECT_TRUE(static_cast<TLongWordTagValue>(WMissing).MissingOrInvalid());
}

TEST(TagValueRecords, CreateFromStringChecksTheRange)
{
    // Every text is parsed by all three record types, and "valid" means not missing. The rows sit
    // on each side of each type's range limits.
    struct Case {
        const char* Text;
        bool WordValid, LongWordValid, LongIntValid;
    };
    const Case Cases[] = {
        {"65535", true, true, true},          {"65536", false, true, true},
        {"-1", false, false, true},           {"4294967295", false, true, false},
        {"4294967296", false, false, false},  {"x", false, false, false},
        {"", false, false, false},            {"-2147483648", false, false, true},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(!TWordTagValue::CreateFromString(C.Text).MissingOrInvalid(), C.WordValid) << C.Text;
        EXPECT_EQ(!TLongWordTagValue::CreateFromString(C.Text).MissingOrInvalid(), C.LongWordValid) << C.Text;
        EXPECT_EQ(!TLongIntTagValue::CreateFromString(C.Text).MissingOrInvalid(), C.LongIntValid) << C.Text;
    }
    EXPECT_EQ(TWordTagValue::CreateFromString("65535").Value(), 65535);
    EXPECT_EQ(TWordTagValue::CreateFromString("65536").Value(), 0) << "a missing value holds 0";
}

TEST(TextUtilities, HexAndUTF8)
{
    const uint8_t Bytes[] = {0x0A, 0xFF};
    // Output is upper-case hex with two digits per byte. A zero length gives an empty string.
    EXPECT_EQ(BinToHexStr(Bytes, 2), "0AFF");
    EXPECT_EQ(BinToHexStr(Bytes, 0), "");
    EXPECT_EQ(UTF8ToString("a\xC3\xA4", 3), "aä");
    EXPECT_EQ(UTF8ToString("a\xC3", 2), "a\xEF\xBF\xBD") << "a cut sequence becomes U+FFFD";
}
