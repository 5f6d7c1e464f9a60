// IPTC data sets read and written as typed values: texts, numbers, priorities, dates and times,
// repeated values and key/value pairs; the switch of text encoding and the named properties.
#include <algorithm>
#include <cstdlib>

#include "Tessel.Exif.Consts.h"
#include "Tessel.Exif.IPTC.h"

namespace Tessel::Exif {

namespace {

// These data sets hold 16-bit big-endian numbers rather than text: IDs 0, 20, 22, 120 and 122 in
// record 1, and only ID 0 in record 2. Every other data set is text.
bool IsWordDataSet(TIPTCSectionID Record, TIPTCTagID ID)
{
    switch (Record) {
    case 1: return ID == 0 || ID == 20 || ID == 22 || ID == 120 || ID == 122;
    case 2: return ID == 0;
    default: return false;
    }
}

// Texts live in the envelope and application records. The object-data records and the preview
// 2:202 hold binary data, which a change of text encoding must leave alone.
bool HoldsText(const TIPTCTag& Tag)
{
    const TIPTCSectionID Record = Tag.Section()->ID();
    return FindProperDataType(Tag) == idString && (Record == 1 || Record == 2) && !(Record == 2 && Tag.ID() == 202);
}

// A text for a number data set: EConvertError when it is no integer, ERangeError when it does
// not fit 16 bits (cutting it to its low bits would store another number).
uint16_t WordFromText(std::string_view Text)
{
    // StrToInt raises EConvertError for a non-integer text. The range check then rejects values
    // such as "70000" or "-1".
    const int32_t Value = StrToInt(Text);
    if (Value < 0 || Value > 0xFFFF) throw ERangeError();
    return static_cast<uint16_t>(Value);
}

// Number data sets of a repeated or paired write fail before anything has changed.
void CheckWordTexts(TIPTCSectionID Record, TIPTCTagID TagID, std::span<const std::string_view> Texts)
{
    // Text data sets pass without a check. For a number data set, each text is converted only so
    // that a bad one raises, and the results are discarded.
    if (!IsWordDataSet(Record, TagID)) return;
    for (std::string_view Text : Texts) WordFromText(Text);
}

bool AllDigits(std::string_view S)
{
    return std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Assumes digits only, which callers check with AllDigits; for example, "0930" gives 930.
int DigitsValue(std::string_view S)
{
    int Value = 0;
    for (char C : S) Value = Value * 10 + (C - '0');
    return Value;
}

// A time text: HHMMSS, a sign and the offset from UTC as HHMM. Some programs write HHMMSS alone:
// a local time of an unknown zone.
struct TTimeText {
    int Hour, Min, Sec;
    std::optional<int> OffsetMinutes;  // east of UTC positive
};

std::optional<TTimeText> ParseTimeText(std::string_view S)
{
    // Accepts exactly 6 digits, or 11 characters made of 6 digits, a sign and 4 digits. Anything
    // else is no time.
    if (!((S.size() == 11 && (S[6] == '+' || S[6] == '-') && AllDigits(S.substr(7))) || S.size() == 6) ||
        !AllDigits(S.substr(0, 6)))
        return std::nullopt;
    TTimeText Result{DigitsValue(S.substr(0, 2)), DigitsValue(S.substr(2, 2)), DigitsValue(S.substr(4, 2)), std::nullopt};
    if (Result.Hour > 23 || Result.Min > 59 || Result.Sec > 59) return std::nullopt;
    if (S.size() == 11) {
        const int OffsetHrs = DigitsValue(S.substr(7, 2));
        const int OffsetMins = DigitsValue(S.substr(9, 2));
        if (OffsetHrs > 23 || OffsetMins > 59) return std::nullopt;
        // For example, "143000-0530" gives 14:30:00 and an offset of -(5*60 + 30) = -330 minutes.
        Result.OffsetMinutes = (S[6] == '+' ? 1 : -1) * (OffsetHrs * 60 + OffsetMins);
    }
    return Result;
}

// Year, month and day of a date to be written; ERangeError beyond the year 9999.
void DecodeDateToWrite(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec)
{
    int MSec;
    // Hour, minute and second are decoded too, for callers that write a time; milliseconds are
    // dropped.
    DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
    if (Year == 0) throw ERangeError();
}

}  // namespace

TIPTCTagDataType FindProperDataType(const TIPTCTag& Tag)
{
    // A tag that is not attached to a section is treated as text.
    return Tag.Section() && IsWordDataSet(Tag.Section()->ID(), Tag.ID()) ? idWord : idString;
}

// ---------------------------------------------------------------------------------------------
// TIPTCTag

std::string TIPTCTag::AsString() const
{
    if (FindProperDataType(*this) == idWord) {
        const uint8_t* D = FData.data();
        // Number data sets are read by length: 1 byte as unsigned, 2 bytes as big-endian, and 4
        // bytes as big-endian signed. Any other length falls back to the raw text.
        switch (FData.size()) {
        case 1: return IntToStr(D[0]);
        case 2: return IntToStr((D[0] << 8) | D[1]);
        case 4: return IntToStr(static_cast<int32_t>((uint32_t{D[0]} << 24) | (uint32_t{D[1]} << 16) | (uint32_t{D[2]} << 8) | D[3]));
        default: break;
        }
    }
    return ReadString();
}

void TIPTCTag::SetAsString(std::string_view Value)
{
    if (FindProperDataType(*this) == idString) {
        WriteString(Value);
        return;
    }
    // A number data set is always written back as two big-endian bytes, whatever length it had
    // before.
    const uint16_t Word = WordFromText(Value);
    const uint8_t Bytes[2] = {static_cast<uint8_t>(Word >> 8), static_cast<uint8_t>(Word)};
    UpdateData(2, Bytes);
}

// ---------------------------------------------------------------------------------------------
// TIPTCSection: value accessors

std::string TIPTCSection::GetStringValue(TIPTCTagID TagID) const
{
    const TIPTCTag* Tag = Find(TagID);
    return Tag ? Tag->ReadString() : std::string();
}

void TIPTCSection::SetStringValue(TIPTCTagID TagID, std::string_view Value)
{
    // An empty value removes the data set rather than storing zero bytes.
    if (Value.empty()) {
        Remove(TagID);
        return;
    }
    TIPTCTag* Tag = Find(TagID);
    if (!Tag) Tag = Add(TagID);
    Tag->WriteString(Value);
}

TWordTagValue TIPTCSection::GetWordValue(TIPTCTagID TagID) const
{
    const TIPTCTag* Tag = Find(TagID);
    // Only a two-byte data set counts; any other length reads as missing.
    if (!Tag || Tag->DataSize() != 2) return {};
    return static_cast<uint16_t>((Tag->Data()[0] << 8) | Tag->Data()[1]);
}

void TIPTCSection::SetWordValue(TIPTCTagID TagID, TWordTagValue Value)
{
    if (Value.MissingOrInvalid()) {
        Remove(TagID);
        return;
    }
    const uint8_t Bytes[2] = {static_cast<uint8_t>(Value.Value() >> 8), static_cast<uint8_t>(Value.Value())};
    AddOrUpdate(TagID, 2, Bytes);
}

TIPTCPriority TIPTCSection::GetPriorityValue(TIPTCTagID TagID) const
{
    const TIPTCTag* Tag = Find(TagID);
    if (!Tag || Tag->DataSize() != 1) return ipTagMissing;
    const auto It = std::find(PriorityChars.begin(), PriorityChars.end(), static_cast<char>(Tag->Data()[0]));
    // The stored character's position in PriorityChars is the enum value. A character not found
    // there reads as missing.
    return It == PriorityChars.end() ? ipTagMissing : static_cast<TIPTCPriority>(It - PriorityChars.begin());
}

void TIPTCSection::SetPriorityValue(TIPTCTagID TagID, TIPTCPriority Value)
{
    // Values past ipReserved have no character to store.
    if (Value > ipReserved) throw ERangeError();
    if (Value == ipTagMissing) {
        Remove(TagID);
        return;
    }
    AddOrUpdate(TagID, 1, &PriorityChars[static_cast<size_t>(Value)]);
}

TDateTimeTagValue TIPTCSection::GetDateValue(TIPTCTagID TagID) const
{
    const std::string Text = GetStringValue(TagID);
    TDateTime Result;
    // The text must be eight digits in yyyymmdd order and form a real date. For example, a month
    // of 13 fails TryEncodeDate and reads as missing.
    if (Text.size() != 8 || !AllDigits(Text) ||
        !TryEncodeDate(DigitsValue(Text.substr(0, 4)), DigitsValue(Text.substr(4, 2)), DigitsValue(Text.substr(6, 2)), Result))
        return {};
    return Result;
}

void TIPTCSection::SetDateValue(TIPTCTagID TagID, TDateTimeTagValue Value)
{
    if (Value.MissingOrInvalid()) {
        Remove(TagID);
        return;
    }
    int Year, Month, Day, Hour, Min, Sec;
    DecodeDateToWrite(Value, Year, Month, Day, Hour, Min, Sec);
    SetStringValue(TagID, Format("%.4d%.2d%.2d", Year, Month, Day));
}

TDateTimeTagValue TIPTCSection::GetDateTimeValue(TIPTCTagID DateTagID, TIPTCTagID TimeTagID, bool AsUtc) const
{
    const TDateTimeTagValue Date = GetDateValue(DateTagID);
    const std::optional<TTimeText> Time = ParseTimeText(GetStringValue(TimeTagID));
    // Without a readable time, or when UTC is wanted but the text has no offset, the date alone is
    // returned, which may itself be missing.
    if (!Time || (AsUtc && !Time->OffsetMinutes)) return Date;
    constexpr int SecsPerDayInt = 24 * 60 * 60;
    int Secs = Time->Hour * 3600 + Time->Min * 60 + Time->Sec;
    // Subtracting the offset turns local time into UTC. For example, 01:00 at +0200 gives 3600 -
    // 7200 = -3600 seconds, which the carry turns into 23:00 on the day before.
    if (AsUtc) Secs -= *Time->OffsetMinutes * 60;
    // The offset may move the time into the day before or after.
    const int DayCarry = Secs < 0 ? -1 : Secs >= SecsPerDayInt ? 1 : 0;
    Secs -= DayCarry * SecsPerDayInt;
    // Without a date, only the time of day is returned, after the carry.
    if (Date.MissingOrInvalid()) return EncodeTime(Secs / 3600, Secs / 60 % 60, Secs % 60, 0);
    int Year, Month, Day;
    DecodeDate(Date.Value() + DayCarry, Year, Month, Day);
    TDateTime Result;
    // If the shifted day cannot be encoded, the date without its time is returned.
    if (!TryEncodeDateTime(Year, Month, Day, Secs / 3600, Secs / 60 % 60, Secs % 60, 0, Result)) return Date;
    return Result;
}

std::optional<TIPTCTimeValue> TIPTCSection::GetTimeValue(TIPTCTagID TimeTagID) const
{
    const std::optional<TTimeText> Time = ParseTimeText(GetStringValue(TimeTagID));
    if (!Time) return std::nullopt;
    // The time keeps its local clock reading; the offset is returned beside it and is not applied.
    return TIPTCTimeValue{EncodeTime(Time->Hour, Time->Min, Time->Sec, 0), Time->OffsetMinutes};
}

void TIPTCSection::SetDateTimeValue(TIPTCTagID DateTagID, TIPTCTagID TimeTagID, TDateTimeTagValue Value,
                                    bool AheadOfUtc, int UtcOffsetHrs, int UtcOffsetMins)
{
    if (Value.MissingOrInvalid()) {
        Remove({DateTagID, TimeTagID});
        return;
    }
    // Anything else would write a time text that reads back as no time at all.
    if (UtcOffsetHrs < 0 || UtcOffsetHrs > 23 || UtcOffsetMins < 0 || UtcOffsetMins > 59) throw ERangeError();
    int Year, Month, Day, Hour, Min, Sec;
    DecodeDateToWrite(Value, Year, Month, Day, Hour, Min, Sec);
    SetStringValue(DateTagID, Format("%.4d%.2d%.2d", Year, Month, Day));
    // The sign comes from PlusOrMinus according to AheadOfUtc. For example, 09:05:07 with 1 h 30
    // gives "090507", the sign, and then "0130".
    SetStringValue(TimeTagID, Format("%.2d%.2d%.2d%s%.2d%.2d", Hour, Min, Sec, PlusOrMinus[AheadOfUtc ? 1 : 0],
                                     UtcOffsetHrs, UtcOffsetMins));
}

void TIPTCSection::SetDateTimeValue(TIPTCTagID DateTagID, TIPTCTagID TimeTagID, TDateTimeTagValue Value)
{
    if (Value.MissingOrInvalid()) {
        Remove({DateTagID, TimeTagID});
        return;
    }
    // The offset in force at that moment: a summer picture saved in winter keeps its summer time.
    const int Offset = LocalUTCOffsetMinutes(Value);
    // A zero offset takes the AheadOfUtc branch. For example, -330 minutes gives 5 hours and 30
    // minutes behind UTC.
    SetDateTimeValue(DateTagID, TimeTagID, Value, Offset >= 0, std::abs(Offset) / 60, std::abs(Offset) % 60);
}

TStringDynArray TIPTCSection::GetRepeatableValue(TIPTCTagID TagID) const
{
    TStringDynArray Result;
    // Collects every data set with this ID, in stored order, through AsString, so number data sets
    // come out as decimal text.
    for (const auto& Tag : FTags)
        if (Tag->ID() == TagID) Result.push_back(Tag->AsString());
    return Result;
}

void TIPTCSection::GetRepeatableValue(TIPTCTagID TagID, TStrings& Dest, bool ClearDestFirst) const
{
    if (ClearDestFirst) Dest.clear();
    for (std::string& Text : GetRepeatableValue(TagID)) Dest.push_back(std::move(Text));
}

int TIPTCSection::InsertPosition(TIPTCTagID TagID) const
{
    int Index = Count() - 1;
    while (Index >= 0 && FTags[static_cast<size_t>(Index)]->ID() >= TagID) --Index;
    return Index + 1;
}

void TIPTCSection::SetRepeatableValue(TIPTCTagID TagID, std::span<const std::string> Value)
{
    const std::vector<std::string_view> Texts(Value.begin(), Value.end());
    // Every text is checked before anything is removed, so a bad number leaves the section as it
    // was.
    CheckWordTexts(FID, TagID, Texts);
    int DestIndex = Remove(TagID);
    // A non-negative result from Remove is used as the insert point; otherwise the new tags go to
    // their sorted position.
    if (DestIndex < 0) DestIndex = InsertPosition(TagID);
    for (const std::string& Text : Value) Insert(DestIndex++, TagID)->SetAsString(Text);
}

void TIPTCSection::GetRepeatablePairs(TIPTCTagID KeyID, TIPTCTagID ValueID, TStrings& Dest, bool ClearDestFirst) const
{
    TStringDynArray Keys = GetRepeatableValue(KeyID);
    TStringDynArray Values = GetRepeatableValue(ValueID);
    // The shorter list is padded with empty strings, so 3 keys and 2 values give a last line of
    // "key=".
    const size_t Length = std::max(Keys.size(), Values.size());
    Keys.resize(Length);
    Values.resize(Length);
    if (ClearDestFirst) Dest.clear();
    for (size_t I = 0; I < Length; ++I) Dest.push_back(Keys[I] + "=" + Values[I]);
}

void TIPTCSection::SetRepeatablePairs(TIPTCTagID KeyID, TIPTCTagID ValueID, const TStrings& Pairs)
{
    std::vector<std::pair<std::string_view, std::string_view>> Split;
    for (const std::string& Line : Pairs) {
        // A line without '=' is all key with an empty value, and "a=b=c" splits at the first '='
        // into "a" and "b=c". Lines whose key and value are both empty are dropped.
        const size_t Separator = std::min(Line.find('='), Line.size());
        const std::string_view Key = std::string_view(Line).substr(0, Separator);
        const std::string_view Value = std::string_view(Line).substr(std::min(Separator + 1, Line.size()));
        if (!Key.empty() || !Value.empty()) Split.emplace_back(Key, Value);
    }
    std::vector<std::string_view> Keys, Values;
    for (const auto& [Key, Value] : Split) {
        Keys.push_back(Key);
        Values.push_back(Value);
    }
    CheckWordTexts(FID, KeyID, Keys);
    CheckWordTexts(FID, ValueID, Values);
    // Both IDs are removed first, then keys and values are inserted alternately at one point.
    int DestIndex = Remove({KeyID, ValueID});
    if (DestIndex < 0) DestIndex = InsertPosition(KeyID);
    for (const auto& [Key, Value] : Split) {
        Insert(DestIndex++, KeyID)->SetAsString(Key);
        Insert(DestIndex++, ValueID)->SetAsString(Value);
    }
}

void TIPTCSection::Sort()
{
    // A section already known to be sorted is left alone. stable_sort keeps repeated data sets in
    // their stored order.
    if (FDefinitelySorted) return;
    std::stable_sort(FTags.begin(), FTags.end(), [](const auto& A, const auto& B) { return A->ID() < B->ID(); });
    // The section is marked modified even when the order did not actually change.
    FModified = true;
    FDefinitelySorted = true;
}

// ---------------------------------------------------------------------------------------------
// TIPTCData

void TIPTCData::SetUTF8Encoded(bool Value)
{
    // The sections are loaded first, so the conversion sees every tag.
    NeedLazyLoadedData();
    if (FUTF8Encoded == Value) return;
    // Every text is converted before any is written, so a failure changes nothing.
    std::vector<std::pair<TIPTCTag*, std::string>> NewBytes;
    for (const auto& Section : FSections)
        for (const auto& Tag : *Section) {
            if (!HoldsText(*Tag)) continue;
            std::string Text = Tag->ReadString();
            // Only a switch away from UTF-8 converts here, and it raises for a text that
            // Windows-1252 cannot hold. The flag changes after every text has been read and before
            // any is written back.
            if (!Value && !TryUTF8ToWin1252(Text, Text)) throw EConvertError(Format(SIPTCTextNotInCodePage, Text));
            NewBytes.emplace_back(Tag.get(), std::move(Text));
        }
    FUTF8Encoded = Value;
    for (const auto& [Tag, Bytes] : NewBytes)
        Tag->WriteString(std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
}

void TIPTCData::SortTags()
{
    NeedLazyLoadedData();
    for (auto& Section : FSections) Section->Sort();
}

TIPTCActionAdvised TIPTCData::ActionAdvised()
{
    int32_t Value;
    // The text must be an integer from 1 to 99; for example, "02" reads as 2.
    if (!TryStrToInt(GetApplicationString(42), Value) || Value < 1 || Value > 99) return iaTagMissing;
    return static_cast<TIPTCActionAdvised>(Value);
}

void TIPTCData::SetActionAdvised(TIPTCActionAdvised Value)
{
    if (static_cast<int>(Value) > 99) throw ERangeError();
    if (Value == iaTagMissing)
        ApplicationSection().Remove(42);
    else
        SetApplicationString(42, Format("%.2d", static_cast<int>(Value)));
}

}  // namespace Tessel::Exif
