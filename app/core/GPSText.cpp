/*
 * Converts GPS angles between text, an exact integer form and the EXIF coordinate tags. Every
 * reader goes through ReadAngle, which moves a TTextReader cursor over the text. A body lambda,
 * for the degree form or the decimal form, turns the numbers into pico arc seconds held in 128-bit
 * integers. DegreeText and DecimalText then format that single integer, the first by rounding and
 * the second by cutting. CoordinateAngle and AssignAngle connect to the tag fractions, and
 * SplitPositionText tries each separator position until both halves read.
 */
#include "GPSText.h"

#include <array>

namespace Exifant::Core {

using namespace Tessel::Exif;

namespace {

using TWide = unsigned __int128;

constexpr int64_t PicoPerSecond = TGPSAngle::PicoPerSecond;
constexpr int64_t PicoPerMinute = 60 * PicoPerSecond;
// PicoPerDegree is 3.6 × 10^15, so 180 degrees is 6.48 × 10^17, well inside int64.
constexpr int64_t PicoPerDegree = 3600 * PicoPerSecond;
// Decimals beyond these are below 10^-15 of a degree and are cut. A number of up to six whole
// digits (no angle needs more) times a degree in pico seconds stays within 128 bits.
constexpr int MaxDecimals = 15;
constexpr int MaxWholeDigits = 6;

constexpr std::string_view DegreeSign = "°";
constexpr std::array<std::string_view, 2> MinuteSigns = {"'", "′"};
// Tokens are tried in order and the first match wins, so two apostrophes count as one seconds
// sign.
constexpr std::array<std::string_view, 3> SecondSigns = {"\"", "″", "''"};

int64_t MaxDegrees(TGPSAxis Axis) { return Axis == gaLatitude ? 90 : 180; }

// The hemisphere letters, positive one first.
std::pair<char, char> Letters(TGPSAxis Axis) { return Axis == gaLatitude ? std::pair{'N', 'S'} : std::pair{'E', 'W'}; }

// N is at most MaxDecimals here, so 10^15 fits easily.
TWide Pow10(int N)
{
    TWide Result = 1;
    while (N-- > 0) Result *= 10;
    return Result;
}

// N / D rounded to the nearest integer, halves to even.
TWide DivideRounded(TWide N, TWide D)
{
    const TWide Quotient = N / D;
    const TWide Rest = N % D;
    // Halves go to the even quotient: 7/2 rounds to 4 (3 is odd), while 5/2 stays 2.
    if (Rest * 2 > D || (Rest * 2 == D && Quotient % 2 == 1)) return Quotient + 1;
    return Quotient;
}

// A number as written: Mantissa / 10^Decimals.
struct TDecimal {
    TWide Mantissa = 0;
    int Decimals = 0;

    // Scales the written number to Unit exactly: "23.4" seconds is 234 × 10^12 / 10 = 23.4 × 10^12
    // pico.
    TWide Times(int64_t Unit) const { return DivideRounded(Mantissa * static_cast<TWide>(Unit), Pow10(Decimals)); }
};

class TTextReader {
public:
    explicit TTextReader(std::string_view Text) : FText(Text) {}

    void SkipBlanks()
    {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
    }
    bool AtEnd()
    {
        SkipBlanks();
        // Trailing blanks are skipped first, so "48.5 " still reaches the end.
        return FPos == FText.size();
    }
    bool Take(std::string_view Token)
    {
        SkipBlanks();
        // substr is clamped at the end, so a token longer than the rest of the text simply does
        // not match.
        if (FText.substr(FPos, Token.size()) != Token) return false;
        FPos += Token.size();
        return true;
    }
    template <size_t N>
    bool TakeAny(const std::array<std::string_view, N>& Tokens)
    {
        for (std::string_view T : Tokens)
            if (Take(T)) return true;
        return false;
    }
    // A sign: -1 for "-", 1 for "+", 0 for none.
    int TakeSign()
    {
        if (Take("-")) return -1;
        if (Take("+")) return 1;
        return 0;
    }
    // The hemisphere letter of the axis in either case: 1 positive, -1 negative, 0 none.
    int TakeLetter(TGPSAxis Axis)
    {
        SkipBlanks();
        if (FPos == FText.size()) return 0;
        // Clearing bit 0x20 upper-cases an ASCII letter, so "n" and "N" both match the positive
        // latitude letter.
        const char C = static_cast<char>(FText[FPos] & ~0x20);
        const auto [Positive, Negative] = Letters(Axis);
        if (C != Positive && C != Negative) return 0;
        ++FPos;
        return C == Positive ? 1 : -1;
    }
    // Digits, optionally followed by a decimal separator and more digits.
    std::optional<TDecimal> TakeNumber(bool CommaToo)
    {
        SkipBlanks();
        TDecimal Number;
        int WholeDigits = 0;
        const size_t Start = FPos;
        for (; FPos < FText.size() && IsDigit(FText[FPos]); ++FPos) {
            // Leading zeros do not count toward the six whole digits: "0000123" counts three,
            // while "1234567" fails at its seventh digit.
            if ((Number.Mantissa != 0 || FText[FPos] != '0') && ++WholeDigits > MaxWholeDigits) return std::nullopt;
            Number.Mantissa = Number.Mantissa * 10 + static_cast<unsigned>(FText[FPos] - '0');
        }
        // A separator with no digit before it, as in ".5", fails here.
        if (FPos == Start) return std::nullopt;
        // The comma is a decimal separator only when CommaToo is set. The decimal form passes
        // false, so a comma there can separate latitude from longitude.
        if (FPos < FText.size() && (FText[FPos] == '.' || (CommaToo && FText[FPos] == ','))) {
            for (++FPos; FPos < FText.size() && IsDigit(FText[FPos]); ++FPos) {
                // Digits past the fifteenth decimal are consumed but dropped, so the reader still
                // moves past the whole number.
                if (Number.Decimals == MaxDecimals) continue;
                Number.Mantissa = Number.Mantissa * 10 + static_cast<unsigned>(FText[FPos] - '0');
                ++Number.Decimals;
            }
        }
        return Number;
    }

private:
    static bool IsDigit(char C) { return C >= '0' && C <= '9'; }

    std::string_view FText;
    size_t FPos = 0;
};

// Reads the sign or the leading letter, the body, then a trailing letter where neither came first,
// and checks the range.
template <typename TBody>
std::optional<TGPSAngle> ReadAngle(std::string_view Text, TGPSAxis Axis, TBody ReadBody)
{
    TTextReader Reader(Text);
    const int Sign = Reader.TakeSign();
    // A leading sign rules out any letter, and a leading letter rules out a trailing one. "-48.5S"
    // and "N48.5N" therefore fail, because text is left over.
    int Letter = Sign == 0 ? Reader.TakeLetter(Axis) : 0;
    const std::optional<TWide> Pico = ReadBody(Reader);
    if (!Pico) return std::nullopt;
    if (Sign == 0 && Letter == 0) Letter = Reader.TakeLetter(Axis);
    // The bound is inclusive: exactly 90 or 180 degrees reads, anything above fails.
    if (!Reader.AtEnd() || *Pico > static_cast<TWide>(MaxDegrees(Axis) * PicoPerDegree)) return std::nullopt;
    // Negative comes from either the sign or the letter; Lettered comes only from a letter.
    return TGPSAngle{static_cast<int64_t>(*Pico), Sign < 0 || Letter < 0, Letter != 0};
}

// N is 0..99 here, the hundredths of a second.
std::string TwoDigits(int64_t N) { return std::string(1, static_cast<char>('0' + N / 10)) + static_cast<char>('0' + N % 10); }

std::string NumberText(TTiffLongWordFraction F, const rtl::TFormatSettings& Settings)
{
    return rtl::FloatToStr(F.MissingOrInvalid() ? 0.0 : static_cast<double>(F.Quotient()), Settings);
}

// Numerator / Denominator of Unit, exactly; 0 for a missing value.
TWide FractionTimes(TTiffLongWordFraction F, int64_t Unit)
{
    // The product cannot overflow: 2^32 × 3.6 × 10^15 is below 2^85.
    return F.MissingOrInvalid() ? 0 : DivideRounded(static_cast<TWide>(F.Numerator) * static_cast<TWide>(Unit), F.Denominator);
}

template <class TCoordinate, typename TDirection>
void AssignTo(TCoordinate& Coordinate, const TGPSAngle& Angle, TDirection Positive, TDirection Negative)
{
    // Whole degrees and minutes; the seconds in ten-thousandths.
    const int64_t Total = static_cast<int64_t>(DivideRounded(static_cast<TWide>(Angle.PicoSeconds), PicoPerSecond / 10000));
    const auto Degrees = static_cast<uint32_t>(Total / (3600 * 10000));
    const auto Minutes = static_cast<uint32_t>(Total / (60 * 10000) % 60);
    // Trace for 48°8'23.4": Total is 1733034000, giving 48 degrees and 8 minutes, and the
    // remaining 234000 ten-thousandths are 23.4 seconds.
    const TCurrency Seconds{Total % (60 * 10000)};
    Coordinate.Assign(Degrees, Minutes, Seconds, Angle.Negative ? Negative : Positive);
}

}  // namespace

std::optional<TGPSAngle> ReadDegreeText(std::string_view Text, TGPSAxis Axis)
{
    return ReadAngle(Text, Axis, [](TTextReader& Reader) -> std::optional<TWide> {
        const auto Degrees = Reader.TakeNumber(true);
        // The degree sign is required, so "48 8 23" fails.
        if (!Degrees || !Reader.Take(DegreeSign)) return std::nullopt;
        TWide Pico = Degrees->Times(PicoPerDegree);
        // Seconds are read only after minutes: "48°23\"" fails because the 23 needs a minute sign.
        if (const auto Minutes = Reader.TakeNumber(true)) {
            const TWide MinutePico = Minutes->Times(PicoPerMinute);
            // The check is made after scaling, so 59.99' passes but 60' fails.
            if (!Reader.TakeAny(MinuteSigns) || MinutePico >= 60 * static_cast<TWide>(PicoPerMinute)) return std::nullopt;
            Pico += MinutePico;
            if (const auto Seconds = Reader.TakeNumber(true)) {
                const TWide SecondPico = Seconds->Times(PicoPerSecond);
                if (!Reader.TakeAny(SecondSigns) || SecondPico >= 60 * static_cast<TWide>(PicoPerSecond)) return std::nullopt;
                Pico += SecondPico;
            }
        }
        return Pico;
    });
}

std::optional<TGPSAngle> ReadDecimalText(std::string_view Text, TGPSAxis Axis)
{
    return ReadAngle(Text, Axis, [](TTextReader& Reader) -> std::optional<TWide> {
        const auto Degrees = Reader.TakeNumber(false);
        if (!Degrees) return std::nullopt;
        // Trace: "-33.865" gives sign -1 and a body of 33.865 degrees.
        return Degrees->Times(PicoPerDegree);
    });
}

std::optional<TGPSAngle> ReadGPSText(std::string_view Text, TGPSAxis Axis, TGPSTextForm Form)
{
    // Any form other than gfDegrees is read as decimal.
    return Form == gfDegrees ? ReadDegreeText(Text, Axis) : ReadDecimalText(Text, Axis);
}

std::string DegreeText(const TGPSAngle& Angle, TGPSAxis Axis, const rtl::TFormatSettings& Settings)
{
    // Rounding to hundredths happens once on the total, so 59.996" carries into the next minute
    // rather than printing 60,00. Trace for 33°51'54": 12191400 hundredths give 33°, 51' and
    // 54,00".
    const auto Hundredths = static_cast<int64_t>(DivideRounded(static_cast<TWide>(Angle.PicoSeconds), PicoPerSecond / 100));
    const int64_t Seconds = Hundredths % 6000;
    std::string Text = std::to_string(Hundredths / 360000) + "° " + std::to_string(Hundredths / 6000 % 60) + "'" +
                       std::to_string(Seconds / 100) + Settings.DecimalSeparator + TwoDigits(Seconds % 100) + "\"";
    // A positive angle read without a letter gets none; a negative angle always gets its letter.
    if (Angle.Negative || Angle.Lettered) Text += Angle.Negative ? Letters(Axis).second : Letters(Axis).first;
    return Text;
}

std::string DecimalText(const TGPSAngle& Angle)
{
    // Integer division cuts: 48°8'23.4" is 173303.4 × 10^12 pico, and dividing by 3.6 × 10^9 gives
    // 48139833, printed as 48.139833.
    const int64_t Millionths = Angle.PicoSeconds / (PicoPerDegree / 1000000);
    std::string Digits = std::to_string(Millionths % 1000000);
    Digits.insert(0, 6 - Digits.size(), '0');
    // When the cut value is zero no minus sign appears, so a tiny southern angle prints 0.000000.
    return (Angle.Negative && Millionths != 0 ? "-" : "") + std::to_string(Millionths / 1000000) + "." + Digits;
}

std::string DecimalToDegreeText(std::string_view Text, TGPSAxis Axis, const rtl::TFormatSettings& Settings)
{
    const auto Angle = ReadDecimalText(Text, Axis);
    return Angle ? DegreeText(*Angle, Axis, Settings) : std::string();
}

std::string DegreeToDecimalText(std::string_view Text, TGPSAxis Axis)
{
    const auto Angle = ReadDegreeText(Text, Axis);
    return Angle ? DecimalText(*Angle) : std::string();
}

std::string UnreadableGPSTextMessage(std::string_view Text, TGPSAxis Axis)
{
    return "„" + std::string(Text) + (Axis == gaLatitude ? "“ ist keine gültige geographische Breite!"
                                                         : "“ ist keine gültige geographische Länge!");
}

std::optional<std::pair<std::string, std::string>> SplitPositionText(std::string_view Text, TGPSTextForm Form)
{
    for (size_t I = 0; I < Text.size(); ++I) {
        // Each blank, comma or tab is a candidate split, and the first where both trimmed halves
        // read wins. "48.139833, 11.567250" splits at the comma, and the blank after it is trimmed
        // away.
        if (Text[I] != ' ' && Text[I] != ',' && Text[I] != '\t') continue;
        std::string Latitude = rtl::Trim(Text.substr(0, I));
        std::string Longitude = rtl::Trim(Text.substr(I + 1));
        if (ReadGPSText(Latitude, gaLatitude, Form) && ReadGPSText(Longitude, gaLongitude, Form))
            return std::pair{std::move(Latitude), std::move(Longitude)};
    }
    return std::nullopt;
}

std::optional<std::pair<TGPSAngle, TGPSAngle>> ReadPositionText(std::string_view Text)
{
    // The decimal form is tried first. The dereferences cannot fail, because SplitPositionText has
    // already read both halves in that form.
    for (const TGPSTextForm Form : {gfDecimal, gfDegrees})
        if (const auto Parts = SplitPositionText(Text, Form))
            return std::pair{*ReadGPSText(Parts->first, gaLatitude, Form), *ReadGPSText(Parts->second, gaLongitude, Form)};
    return std::nullopt;
}

std::string GPSCoordinateText(const TGPSCoordinate& Coordinate, const rtl::TFormatSettings& Settings)
{
    if (Coordinate.MissingOrInvalid()) return {};
    // This display text uses floating-point quotients, unlike the exact angle path.
    return NumberText(Coordinate.Degrees(), Settings) + "°" + NumberText(Coordinate.Minutes(), Settings) + "'" +
           NumberText(Coordinate.Seconds(), Settings) + "\"" + Coordinate.DirectionChar();
}

std::optional<TGPSAngle> CoordinateAngle(const TGPSCoordinate& Coordinate, TGPSAxis Axis)
{
    if (Coordinate.MissingOrInvalid()) return std::nullopt;
    const char Letter = Coordinate.DirectionChar();
    const auto [Positive, Negative] = Letters(Axis);
    // A letter of the other axis, such as 'E' on a latitude, gives none.
    if (Letter != Positive && Letter != Negative) return std::nullopt;
    const TWide Pico = FractionTimes(Coordinate.Degrees(), PicoPerDegree) +
                       FractionTimes(Coordinate.Minutes(), PicoPerMinute) +
                       FractionTimes(Coordinate.Seconds(), PicoPerSecond);
    // This is the same inclusive 90 or 180 degree bound that reading uses.
    if (Pico > static_cast<TWide>(MaxDegrees(Axis) * PicoPerDegree)) return std::nullopt;
    return TGPSAngle{static_cast<int64_t>(Pico), Letter == Negative, true};
}

void AssignAngle(TGPSLatitude& Latitude, const TGPSAngle& Angle) { AssignTo(Latitude, Angle, ltNorth, ltSouth); }

void AssignAngle(TGPSLongitude& Longitude, const TGPSAngle& Angle) { AssignTo(Longitude, Angle, lnEast, lnWest); }

std::string MapURL(const TGPSLatitude& Latitude, const TGPSLongitude& Longitude)
{
    const auto La = CoordinateAngle(Latitude, gaLatitude);
    const auto Lo = CoordinateAngle(Longitude, gaLongitude);
    if (!La || !Lo) return {};
    // Both parts go through DecimalText, so the cut to six decimals applies here too.
    return "https://www.google.com/maps?q=" + DecimalText(*La) + "," + DecimalText(*Lo);
}

}  // namespace Exifant::Core
