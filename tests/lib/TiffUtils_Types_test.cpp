/*
 * Checks the TIFF value helpers: how a tag's type code and element count give its byte size, how
 * unsigned and signed fractions are parsed, printed, packed and built from decimals, and how tag
 * data is written in either byte order. Each test runs a table of cases in a loop and echoes the
 * input in any failure message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Tessel.Exif.TiffUtils.h"

using namespace Tessel::Exif;

// DataSize is element size times count, worked out without wrapping. The type 5 rows show 8-byte
// elements (3 of them give 24), so 0x20000001 elements would need more than 32 bits and are
// refused. Negative counts and unknown codes, judged on all 16 bits, are also refused, and a
// refused tag has size 0. A zero count is well formed with size 0.
TEST(TiffTagInfo, WellFormednessNeverOverflows)
{
    struct Case {
        uint16_t Type;
        int32_t Count;
        bool WellFormed;
        int32_t DataSize;
    };
    const Case Cases[] = {
        {5, 3, true, 24},
        {0, 1, false, 0},
        {14, 1, false, 0},
        {3, -1, false, 0},
        {1, 0, true, 0},
        {5, 0x20000001, false, 0},  // 8 x 0x20000001 wraps to 8 in 32 bits
        {4, 0x40000000, false, 0},
        {4, 0x1FFFFFFF, true, 0x7FFFFFFC},
        {7, INT32_MAX, true, INT32_MAX},
        {0x105, 1, false, 0},       // the full 16-bit code counts, not its low byte
    };
    for (const auto& C : Cases) {
        TTiffTagInfo Info;
        Info.DataType = static_cast<TTiffDataType>(C.Type);
        Info.ElementCount = C.Count;
        EXPECT_EQ(Info.IsWellFormed(), C.WellFormed) << C.Type << " x " << C.Count;
        EXPECT_EQ(Info.DataSize(), C.DataSize) << C.Type << " x " << C.Count;
    }
}

TEST(TiffFractions, CreateFromStringAndAsString)
{
    struct Case {
        const char* Text;
        uint32_t N, D;
        const char* AsString;
    };
    // Only a whole unsigned numerator with an optional /denominator parses. A sign, a leading
    // space, a third part or a value past 4294967295 leaves 0/0. 1/0 keeps its parts but prints as
    // empty, and a denominator of 1 prints as the bare numerator.
    const Case Unsigned[] = {
        {"72/1", 72, 1, "72"}, {"1/3", 1, 3, "1/3"}, {"abc", 0, 0, ""},     {"1/x", 0, 0, ""},
        {"5", 5, 1, "5"},      {"-1/2", 0, 0, ""},   {"1/0", 1, 0, ""},     {" 1/2", 0, 0, ""},
        {"4294967295/2", 4294967295u, 2, "4294967295/2"}, {"4294967296", 0, 0, ""}, {"", 0, 0, ""},
        {"1/2/3", 0, 0, ""},
    };
    for (const auto& C : Unsigned) {
        const auto F = TTiffLongWordFraction::CreateFromString(C.Text);
        EXPECT_EQ(F.Numerator, C.N) << C.Text;
        EXPECT_EQ(F.Denominator, C.D) << C.Text;
        EXPECT_EQ(F.AsString(), C.AsString) << C.Text;
    }
    const auto S = TTiffLongIntFraction::CreateFromString("-1/2");
    EXPECT_EQ(S.Numerator, -1);
    EXPECT_EQ(S.Denominator, 2);
    EXPECT_EQ(S.AsString(), "-1/2");
    // The signed type keeps a negative denominator as it is given and does not move the sign onto
    // the numerator.
    EXPECT_EQ(TTiffLongIntFraction(3, -2).AsString(), "3/-2");
    EXPECT_TRUE(TTiffLongIntFraction::CreateFromString("1/-").MissingOrInvalid());
}

TEST(TiffFractions, QuotientAndDecimalConstruction)
{
    EXPECT_DOUBLE_EQ(static_cast<double>(TTiffLongWordFraction(1, 3).Quotient()), 1.0 / 3);
    // A zero denominator gives a quotient of 0 instead of a division error.
    EXPECT_EQ(TTiffLongWordFraction(5, 0).Quotient(), 0);
    // The packed 64-bit value holds the numerator in the low 32 bits and the denominator in the
    // high 32 bits.
    EXPECT_EQ(TTiffLongWordFraction(1, 2).PackedValue(), 0x0000000200000001u);

    struct Case {
        double Value;
        int64_t N, D;
    };
    // Fractions are reduced by GCD, and the GCD checks below show its sign follows the divisor's.
    // So a negative value can end with the minus on the denominator: -1.5 gives 3/-2, while -2.0
    // gives -2/1. 1.2345 reduces to 2469/2000.
    const Case Cases[] = {{0.5, 1, 2}, {2.0, 2, 1}, {0, 0, 1}, {1.2345, 2469, 2000}, {-1.5, 3, -2}, {-0.25, 1, -4}, {-2.0, -2, 1}};
    for (const auto& C : Cases) {
        int64_t N, D;
        CurrencyToFraction(TCurrency::FromDouble(C.Value), N, D);
        EXPECT_EQ(N, C.N) << C.Value;
        EXPECT_EQ(D, C.D) << C.Value;
    }
    EXPECT_EQ(TTiffLongWordFraction::Create(2.5), TTiffLongWordFraction(5, 2));
    EXPECT_THROW(TTiffLongWordFraction::Create(-1.0), ERangeError);
    EXPECT_THROW(TTiffLongWordFraction::Create(-1.5), ERangeError) << "3/-2 has a negative denominator";
    EXPECT_EQ(TTiffLongIntFraction::Create(-1.5), TTiffLongIntFraction(3, -2));
    EXPECT_THROW(TTiffLongIntFraction::Create(3e9), ERangeError) << "3000000000/1 does not fit";
    EXPECT_EQ(TTiffLongWordFraction::Create(3e9), TTiffLongWordFraction(3000000000u, 1));
    EXPECT_EQ(GCD(-4, 6), 2);
    EXPECT_EQ(GCD(-4, 0), -4);
    // INT64_MIN has no positive counterpart in 64 bits, yet pairing it with -1 must still give -1.
    EXPECT_EQ(GCD(INT64_MIN, -1), -1);
}

TEST(TiffFractions, TryStrToLongWord)
{
    uint32_t V;
    EXPECT_TRUE(TryStrToLongWord("4294967295", V));
    EXPECT_EQ(V, 4294967295u);
    EXPECT_FALSE(TryStrToLongWord("4294967296", V));
    EXPECT_FALSE(TryStrToLongWord("-1", V));
}

namespace {

// Values laid out in the machine's order, as tags hold them in memory.
template <typename T>
std::vector<uint8_t> Native(std::initializer_list<T> Values)
{
    // Copies the values' bytes in host order, the layout WriteTiffTagData reads, so each expected
    // row shows the conversion to the requested order.
    std::vector<uint8_t> Bytes(Values.size() * sizeof(T));
    std::memcpy(Bytes.data(), std::data(Values), Bytes.size());
    return Bytes;
}

}  // namespace

TEST(WriteTiffTagData, WritesElementsInTheByteOrderAndPadsToFourBytes)
{
    struct Case {
        TTiffDataType Type;
        int32_t Count;
        std::vector<uint8_t> Data;
        TEndianness Order;
        std::vector<uint8_t> Expected;
    };
    // Elements are swapped one at a time, and each half of a fraction is swapped separately,
    // numerator first. Output shorter than four bytes is zero-padded, so a zero count writes four
    // zero bytes. Longer output, such as the 5-byte string or the 6 bytes of three small ints,
    // gets no further padding.
    const Case Cases[] = {
        {tdWord, 1, Native<uint16_t>({0x0102}), BigEndian, {1, 2, 0, 0}},
        {tdWord, 1, Native<uint16_t>({0x0102}), SmallEndian, {2, 1, 0, 0}},
        {tdLongWordFraction, 1, Native<uint32_t>({1, 2}), BigEndian, {0, 0, 0, 1, 0, 0, 0, 2}},
        {tdLongWordFraction, 1, Native<uint32_t>({1, 2}), SmallEndian, {1, 0, 0, 0, 2, 0, 0, 0}},
        {tdAscii, 5, Native<char>({'a', 'b', 'c', 'd', 0}), BigEndian, {'a', 'b', 'c', 'd', 0}},
        {tdAscii, 2, Native<char>({'a', 0}), BigEndian, {'a', 0, 0, 0}},
        {tdByte, 0, {}, BigEndian, {0, 0, 0, 0}},
        {tdDouble, 1, Native<double>({1.0}), BigEndian, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {tdSingle, 1, Native<float>({1.0f}), BigEndian, {0x3F, 0x80, 0, 0}},
        {tdSmallInt, 3, Native<int16_t>({1, 2, -1}), BigEndian, {0, 1, 0, 2, 0xFF, 0xFF}},
    };
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        TMemoryStream S;
        WriteTiffTagData(C.Type, C.Count, C.Data.data(), S, C.Order);
        EXPECT_EQ(std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size()), C.Expected) << "case " << I;
    }
}
