// IPTC-IIM data: data sets in nine records, read from and written into JPEG, PSD and TIFF files.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

using TIPTCTagID = uint8_t;
using TIPTCSectionID = uint8_t;  // 1..9
using TStringDynArray = std::vector<std::string>;

class TIPTCData;
class TIPTCSection;
class TIPTCTag;

// How a data set's bytes read: text, or a big-endian unsigned number.
enum class TIPTCTagDataType : uint8_t { idString, idWord };
using enum TIPTCTagDataType;

// idWord for the data sets 1:0, 1:20, 1:22, 1:120, 1:122 and 2:0; idString for every other one
// and for a data set outside a record.
TIPTCTagDataType FindProperDataType(const TIPTCTag& Tag);

// A priority digit: 1 is the highest, 8 the lowest, 9 user-defined, 0 reserved.
enum class TIPTCPriority : uint8_t {
    ipTagMissing, ipLowest, ipVeryLow, ipLow, ipNormal, ipNormalHigh, ipHigh, ipVeryHigh, ipHighest,
    ipUserDefined, ipReserved
};
using enum TIPTCPriority;
// The stored byte of each priority (none for ipTagMissing).
inline constexpr std::array<char, 11> PriorityChars = {'\0', '8', '7', '6', '5', '4', '3', '2', '1', '9', '0'};

// Data set 2:42, two decimal digits; values 5..99 are valid but have no name.
enum class TIPTCActionAdvised : uint8_t {
    iaTagMissing, iaObjectKill, iaObjectReplace, iaObjectAppend, iaObjectReference
};
using enum TIPTCActionAdvised;

// A time of day (on the base date) and its offset from UTC in minutes, east positive.
struct TIPTCTimeValue {
    TDateTime Time;
    std::optional<int> UtcOffsetMinutes;
};

// The sign of a UTC offset, indexed by whether the zone is ahead of UTC.
inline constexpr std::array<std::string_view, 2> PlusOrMinus = {"-", "+"};

// One data set: a number and raw bytes.
class TIPTCTag {
public:
    enum class TChangeType : uint8_t { ctID, ctData };
    using enum TChangeType;

    ~TIPTCTag();
    TIPTCTag(const TIPTCTag&) = delete;
    TIPTCTag& operator=(const TIPTCTag&) = delete;

    const uint8_t* Data() const { return FData.data(); }
    int32_t DataSize() const { return static_cast<int32_t>(FData.size()); }
    // Grown bytes are zero.
    void SetDataSize(int32_t Value);
    TIPTCTagID ID() const { return FID; }
    void SetID(TIPTCTagID Value);
    TIPTCSection* Section() const { return FSection; }
    int Index() const;
    void SetIndex(int NewIndex);

    void UpdateData(const void* Buffer);
    void UpdateData(int32_t NewDataSize, const void* Buffer);
    // Reads NewDataSize bytes from Source, or as many as it holds: the size read from a file
    // never decides an allocation by itself.
    void UpdateData(int32_t NewDataSize, TStream& Source);

    // The data as text: UTF-8 when the container says so, else Windows-1252.
    std::string ReadString() const;
    // The bytes unconverted.
    std::string ReadUTF8String() const;
    // The text encoded as the container says (UTF-8 or Windows-1252). A text Windows-1252 cannot
    // hold switches the container to UTF-8 (SetUTF8Encoded) rather than lose characters.
    void WriteString(std::string_view NewValue);
    // The bytes as they are.
    void WriteString(std::span<const uint8_t> NewValue);

    // A number data set (FindProperDataType) of 1, 2 or 4 bytes in decimal; anything else
    // ReadString.
    std::string AsString() const;
    // A number data set takes the text as an integer, stored as 2 bytes: EConvertError for text
    // that is no integer, ERangeError outside 0..65535, and the bytes stay as they were. Text data
    // sets: WriteString.
    void SetAsString(std::string_view Value);

    void Assign(const TIPTCTag* Source);
    // Takes the data set out of its record and destroys it.
    void Delete();

private:
    friend class TIPTCSection;
    TIPTCTag(TIPTCSection* ASection, TIPTCTagID AID) : FID(AID), FSection(ASection) {}
    void Changed(TChangeType AType);
    bool IsUTF8() const;

    std::vector<uint8_t> FData;
    TIPTCTagID FID;
    TIPTCSection* FSection;
};

// One record: an ordered list of data sets; repeated numbers keep their order.
class TIPTCSection {
public:
    TIPTCSection(TIPTCData* AOwner, TIPTCSectionID AID) : FID(AID), FOwner(AOwner) {}
    ~TIPTCSection();
    TIPTCSection(const TIPTCSection&) = delete;
    TIPTCSection& operator=(const TIPTCSection&) = delete;

    TIPTCSectionID ID() const { return FID; }
    TIPTCData* Owner() const { return FOwner; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool DefinitelySorted() const { return FDefinitelySorted; }
    int GetTagCount() const { return static_cast<int>(FTags.size()); }
    int Count() const { return GetTagCount(); }
    // EListError for an index out of range.
    TIPTCTag* GetTag(int Index) const;
    TIPTCTag* operator[](int Index) const { return GetTag(Index); }
    auto begin() const { return FTags.begin(); }
    auto end() const { return FTags.end(); }

    TIPTCTag* Insert(int Index, TIPTCTagID ID = 0);
    TIPTCTag* Append(TIPTCTagID ID) { return Insert(Count(), ID); }
    // After the last data set with a smaller number (ID 0: at the end).
    TIPTCTag* Add(TIPTCTagID ID);
    TIPTCTag* AddOrUpdate(TIPTCTagID TagID, int32_t NewDataSize, const void* Buffer);
    bool Find(TIPTCTagID ID, TIPTCTag*& Tag) const;
    TIPTCTag* Find(TIPTCTagID ID) const;
    bool TagExists(TIPTCTagID ID, int32_t MinSize = 1) const;
    void Delete(int Index);
    void Clear();
    void Move(int CurIndex, int NewIndex);
    // Deletes every data set with one of the numbers; the lowest index deleted, or -1.
    int Remove(TIPTCTagID TagID) { return Remove({TagID}); }
    int Remove(std::initializer_list<TIPTCTagID> TagIDs);

    // Value accessors over the first data set of a number. Setting an empty or missing value
    // removes every data set of the number.
    std::string GetStringValue(TIPTCTagID TagID) const;
    void SetStringValue(TIPTCTagID TagID, std::string_view Value);
    // A data set of exactly 2 bytes, big-endian; missing otherwise.
    TWordTagValue GetWordValue(TIPTCTagID TagID) const;
    void SetWordValue(TIPTCTagID TagID, TWordTagValue Value);
    // A data set of exactly one priority digit; ipTagMissing otherwise.
    TIPTCPriority GetPriorityValue(TIPTCTagID TagID) const;
    void SetPriorityValue(TIPTCTagID TagID, TIPTCPriority Value);
    // A date text of exactly eight digits, YYYYMMDD, forming a valid date; missing otherwise.
    TDateTimeTagValue GetDateValue(TIPTCTagID TagID) const;
    // ERangeError for a date beyond the year 9999.
    void SetDateValue(TIPTCTagID TagID, TDateTimeTagValue Value);
    // The date plus the time text HHMMSS+HHMM (or -HHMM; offset at most 23:59), or HHMMSS of an
    // unknown zone. AsUtc false ignores the offset; true takes it off, carrying into the date (a
    // time without zone then counts as no time). Without a valid time the date alone; without a
    // date the time of day alone.
    TDateTimeTagValue GetDateTimeValue(TIPTCTagID DateTagID, TIPTCTagID TimeTagID, bool AsUtc = false) const;
    // The time of day of a valid time text with its offset, when it has one; nothing otherwise.
    std::optional<TIPTCTimeValue> GetTimeValue(TIPTCTagID TimeTagID) const;
    // Writes the date and time texts with the given offset (hours 0..23, minutes 0..59, else
    // ERangeError and nothing changes); milliseconds are dropped.
    void SetDateTimeValue(TIPTCTagID DateTagID, TIPTCTagID TimeTagID, TDateTimeTagValue Value,
                          bool AheadOfUtc, int UtcOffsetHrs, int UtcOffsetMins);
    // The same with the local zone's offset in force at Value (daylight saving included).
    void SetDateTimeValue(TIPTCTagID DateTagID, TIPTCTagID TimeTagID, TDateTimeTagValue Value);
    // AsString of every data set of the number, in list order.
    TStringDynArray GetRepeatableValue(TIPTCTagID TagID) const;
    void GetRepeatableValue(TIPTCTagID TagID, TStrings& Dest, bool ClearDestFirst = true) const;
    // Replaces the data sets of the number by one per text, where the first old one stood (or
    // after the last data set of a lower number).
    void SetRepeatableValue(TIPTCTagID TagID, std::span<const std::string> Value);
    // "key=value" lines, pairing the n-th key with the n-th value.
    void GetRepeatablePairs(TIPTCTagID KeyID, TIPTCTagID ValueID, TStrings& Dest, bool ClearDestFirst = true) const;
    // Writes key, value, key, value... from "key=value" lines (a line without "=" is a key). Both
    // halves are always written, an empty one as an empty data set, so that keys and values stay
    // paired when read back; a line with both halves empty is left out.
    void SetRepeatablePairs(TIPTCTagID KeyID, TIPTCTagID ValueID, const TStrings& Pairs);
    // Orders the data sets by number, keeping the order of those with one number.
    void Sort();

private:
    friend class TIPTCTag;
    friend class TIPTCData;
    // Where data sets of TagID go when there are none: after the last one with a lower number.
    int InsertPosition(TIPTCTagID TagID) const;
    void TagChanged(TIPTCTag::TChangeType AType);
    // Takes the data set out of the list without destroying it.
    void Detach(TIPTCTag* Tag);
    void UpdateSortedFlag();

    bool FDefinitelySorted = false;
    TIPTCSectionID FID;
    bool FModified = false;
    TIPTCData* FOwner;
    std::vector<std::unique_ptr<TIPTCTag>> FTags;
};

class TIPTCData : public IStreamPersistEx {
public:
    // ESC "%G": the coded character set of UTF-8, held in data set 1:90.
    static constexpr std::array<uint8_t, 3> UTF8Marker = {0x1B, 0x25, 0x47};
    static constexpr uint16_t BigDataSizeMarker = 0xFFFC;
    static constexpr uint16_t IPTCResourceTypeID = 0x0404;
    // Photoshop's MD5 of the IPTC resource's data, which tells whether the XMP was written with it.
    static constexpr uint16_t IPTCDigestResourceTypeID = 0x0425;
    static constexpr uint16_t IPTCTiffTagID = 33723;

    TIPTCData();
    ~TIPTCData() override;
    TIPTCData(const TIPTCData&) = delete;
    TIPTCData& operator=(const TIPTCData&) = delete;

    // Records 1..9; EListError for another number.
    TIPTCSection& GetSectionByID(TIPTCSectionID ID);
    TIPTCSection& Sections(TIPTCSectionID ID) { return GetSectionByID(ID); }
    TIPTCSection& EnvelopeSection() { return GetSectionByID(1); }
    TIPTCSection& ApplicationSection() { return GetSectionByID(2); }
    TIPTCSection& FirstDescriptorSection() { return GetSectionByID(7); }
    TIPTCSection& ObjectDataSection() { return GetSectionByID(8); }
    TIPTCSection& SecondDescriptorSection() { return GetSectionByID(9); }
    // The records 1..9 in order, after loading lazy data.
    std::array<TIPTCSection*, 9> GetEnumerator();

    bool GetEmpty() override;
    bool Empty() { return GetEmpty(); }
    bool Modified();
    void SetModified(bool Value);
    bool UTF8Encoded();
    // Rewrites every text data set of the envelope and application records in the new encoding;
    // numbers, the binary preview 2:202 and the other records keep their bytes. Switching to
    // Windows-1252 fails with EConvertError, changing nothing, when a text has no Windows-1252 form.
    void SetUTF8Encoded(bool Value);
    bool AlwaysAssumeUTF8Encoding() const { return FAlwaysAssumeUTF8Encoding; }
    void SetAlwaysAssumeUTF8Encoding(bool Value) { FAlwaysAssumeUTF8Encoding = Value; }
    TMetadataLoadErrors LoadErrors() const { return FLoadErrors; }
    const IMetadataBlockPtr& DataToLazyLoad() const { return FDataToLazyLoad; }
    void SetDataToLazyLoad(const IMetadataBlockPtr& Value);

    void Clear();
    void Assign(const TIPTCData* Source);
    // Sorts every record.
    void SortTags();

    // Keywords 2:25 (SetKeywords is with the typed properties).
    void GetKeywords(TStrings& Dest) { ApplicationSection().GetRepeatableValue(25, Dest, true); }
    // "by-line=title" pairs of 2:80 and 2:85.
    void GetBylineValues(TStrings& Strings) { ApplicationSection().GetRepeatablePairs(80, 85, Strings, true); }
    void SetBylineValues(const TStrings& Strings) { ApplicationSection().SetRepeatablePairs(80, 85, Strings); }
    void GetPSCreatorValues(TStrings& Strings) { GetBylineValues(Strings); }
    void SetPSCreatorValues(const TStrings& Strings) { SetBylineValues(Strings); }
    // "code=name" pairs of 2:26 and 2:27.
    void GetContentLocationValues(TStrings& Strings) { ApplicationSection().GetRepeatablePairs(26, 27, Strings, true); }
    void SetContentLocationValues(const TStrings& Strings) { ApplicationSection().SetRepeatablePairs(26, 27, Strings); }
    void SetDateTimeCreated(TDateTimeTagValue Value, bool AheadOfUtc, int UtcOffsetHrs, int UtcOffsetMins)
    {
        ApplicationSection().SetDateTimeValue(55, 60, Value, AheadOfUtc, UtcOffsetHrs, UtcOffsetMins);
    }
    void SetDateTimeSent(TDateTimeTagValue Value, bool AheadOfUtc, int UtcOffsetHrs, int UtcOffsetMins)
    {
        EnvelopeSection().SetDateTimeValue(70, 80, Value, AheadOfUtc, UtcOffsetHrs, UtcOffsetMins);
    }

    // Accessors of the typed properties, keyed by data-set number; dates by the number times 256
    // plus the record.
    std::string GetEnvelopeString(TIPTCTagID ID) { return EnvelopeSection().GetStringValue(ID); }
    void SetEnvelopeString(TIPTCTagID ID, std::string_view Value) { EnvelopeSection().SetStringValue(ID, Value); }
    TWordTagValue GetEnvelopeWord(TIPTCTagID ID) { return EnvelopeSection().GetWordValue(ID); }
    void SetEnvelopeWord(TIPTCTagID ID, TWordTagValue Value) { EnvelopeSection().SetWordValue(ID, Value); }
    std::string GetApplicationString(TIPTCTagID ID) { return ApplicationSection().GetStringValue(ID); }
    void SetApplicationString(TIPTCTagID ID, std::string_view Value) { ApplicationSection().SetStringValue(ID, Value); }
    TWordTagValue GetApplicationWord(TIPTCTagID ID) { return ApplicationSection().GetWordValue(ID); }
    void SetApplicationWord(TIPTCTagID ID, TWordTagValue Value) { ApplicationSection().SetWordValue(ID, Value); }
    TStringDynArray GetApplicationStrings(TIPTCTagID ID) { return ApplicationSection().GetRepeatableValue(ID); }
    void SetApplicationStrings(TIPTCTagID ID, std::span<const std::string> Value)
    {
        ApplicationSection().SetRepeatableValue(ID, Value);
    }
    TDateTimeTagValue GetDate(int PackedIndex) { return Sections(PackedIndex & 0xFF).GetDateValue(PackedIndex >> 8); }
    void SetDate(int PackedIndex, TDateTimeTagValue Value) { Sections(PackedIndex & 0xFF).SetDateValue(PackedIndex >> 8, Value); }

    // Typed properties of the envelope record (1).
    TWordTagValue ModelVersion() { return GetEnvelopeWord(0); }
    void SetModelVersion(TWordTagValue Value) { SetEnvelopeWord(0, Value); }
    std::string Destination() { return GetEnvelopeString(5); }
    void SetDestination(std::string_view Value) { SetEnvelopeString(5, Value); }
    TWordTagValue FileFormat() { return GetEnvelopeWord(20); }
    void SetFileFormat(TWordTagValue Value) { SetEnvelopeWord(20, Value); }
    TWordTagValue FileFormatVersion() { return GetEnvelopeWord(22); }
    void SetFileFormatVersion(TWordTagValue Value) { SetEnvelopeWord(22, Value); }
    std::string ServiceIdentifier() { return GetEnvelopeString(30); }
    void SetServiceIdentifier(std::string_view Value) { SetEnvelopeString(30, Value); }
    std::string EnvelopeNumberString() { return GetEnvelopeString(40); }
    void SetEnvelopeNumberString(std::string_view Value) { SetEnvelopeString(40, Value); }
    std::string ProductID() { return GetEnvelopeString(50); }
    void SetProductID(std::string_view Value) { SetEnvelopeString(50, Value); }
    TIPTCPriority EnvelopePriority() { return EnvelopeSection().GetPriorityValue(60); }
    void SetEnvelopePriority(TIPTCPriority Value) { EnvelopeSection().SetPriorityValue(60, Value); }
    TDateTimeTagValue DateSent() { return GetDate(70 * 256 + 1); }
    void SetDateSent(TDateTimeTagValue Value) { SetDate(70 * 256 + 1, Value); }
    std::string TimeSent() { return GetEnvelopeString(80); }
    void SetTimeSent(std::string_view Value) { SetEnvelopeString(80, Value); }
    TDateTimeTagValue DateTimeSent() { return EnvelopeSection().GetDateTimeValue(70, 80, false); }
    void SetDateTimeSent(TDateTimeTagValue Value) { EnvelopeSection().SetDateTimeValue(70, 80, Value); }
    std::string UNOCode() { return GetEnvelopeString(100); }
    void SetUNOCode(std::string_view Value) { SetEnvelopeString(100, Value); }
    TWordTagValue ARMIdentifier() { return GetEnvelopeWord(120); }
    void SetARMIdentifier(TWordTagValue Value) { SetEnvelopeWord(120, Value); }
    TWordTagValue ARMVersion() { return GetEnvelopeWord(122); }
    void SetARMVersion(TWordTagValue Value) { SetEnvelopeWord(122, Value); }

    // Typed properties of the application record (2).
    TWordTagValue RecordVersion() { return GetApplicationWord(0); }
    void SetRecordVersion(TWordTagValue Value) { SetApplicationWord(0, Value); }
    std::string ObjectTypeRef() { return GetApplicationString(3); }
    void SetObjectTypeRef(std::string_view Value) { SetApplicationString(3, Value); }
    std::string ObjectAttributeRef() { return GetApplicationString(4); }
    void SetObjectAttributeRef(std::string_view Value) { SetApplicationString(4, Value); }
    std::string ObjectName() { return GetApplicationString(5); }
    void SetObjectName(std::string_view Value) { SetApplicationString(5, Value); }
    std::string EditStatus() { return GetApplicationString(7); }
    void SetEditStatus(std::string_view Value) { SetApplicationString(7, Value); }
    TIPTCPriority Urgency() { return ApplicationSection().GetPriorityValue(10); }
    void SetUrgency(TIPTCPriority Value) { ApplicationSection().SetPriorityValue(10, Value); }
    TStringDynArray SubjectRefs() { return GetApplicationStrings(12); }
    void SetSubjectRefs(std::span<const std::string> Value) { SetApplicationStrings(12, Value); }
    std::string CategoryCode() { return GetApplicationString(15); }
    void SetCategoryCode(std::string_view Value) { SetApplicationString(15, Value); }
    TStringDynArray SupplementaryCategories() { return GetApplicationStrings(20); }
    void SetSupplementaryCategories(std::span<const std::string> Value) { SetApplicationStrings(20, Value); }
    std::string FixtureIdentifier() { return GetApplicationString(22); }
    void SetFixtureIdentifier(std::string_view Value) { SetApplicationString(22, Value); }
    TStringDynArray Keywords() { return GetApplicationStrings(25); }
    void SetKeywords(std::span<const std::string> Value) { SetApplicationStrings(25, Value); }
    TStringDynArray ContentLocationCodes() { return GetApplicationStrings(26); }
    void SetContentLocationCodes(std::span<const std::string> Value) { SetApplicationStrings(26, Value); }
    TStringDynArray ContentLocationNames() { return GetApplicationStrings(27); }
    void SetContentLocationNames(std::span<const std::string> Value) { SetApplicationStrings(27, Value); }
    TDateTimeTagValue ReleaseDate() { return GetDate(30 * 256 + 2); }
    void SetReleaseDate(TDateTimeTagValue Value) { SetDate(30 * 256 + 2, Value); }
    TDateTimeTagValue ExpirationDate() { return GetDate(37 * 256 + 2); }
    void SetExpirationDate(TDateTimeTagValue Value) { SetDate(37 * 256 + 2, Value); }
    std::string SpecialInstructions() { return GetApplicationString(40); }
    void SetSpecialInstructions(std::string_view Value) { SetApplicationString(40, Value); }
    // 2:42 read as an integer: 1..99, else iaTagMissing.
    TIPTCActionAdvised ActionAdvised();
    void SetActionAdvised(TIPTCActionAdvised Value);
    TDateTimeTagValue DateCreated() { return GetDate(55 * 256 + 2); }
    void SetDateCreated(TDateTimeTagValue Value) { SetDate(55 * 256 + 2, Value); }
    TDateTimeTagValue DateTimeCreated() { return ApplicationSection().GetDateTimeValue(55, 60, false); }
    void SetDateTimeCreated(TDateTimeTagValue Value) { ApplicationSection().SetDateTimeValue(55, 60, Value); }
    TDateTimeTagValue DigitalCreationDate() { return GetDate(62 * 256 + 2); }
    void SetDigitalCreationDate(TDateTimeTagValue Value) { SetDate(62 * 256 + 2, Value); }
    std::string OriginatingProgram() { return GetApplicationString(65); }
    void SetOriginatingProgram(std::string_view Value) { SetApplicationString(65, Value); }
    std::string ProgramVersion() { return GetApplicationString(70); }
    void SetProgramVersion(std::string_view Value) { SetApplicationString(70, Value); }
    std::string ObjectCycleCode() { return GetApplicationString(75); }
    void SetObjectCycleCode(std::string_view Value) { SetApplicationString(75, Value); }
    TStringDynArray Bylines() { return GetApplicationStrings(80); }
    void SetBylines(std::span<const std::string> Value) { SetApplicationStrings(80, Value); }
    TStringDynArray BylineTitles() { return GetApplicationStrings(85); }
    void SetBylineTitles(std::span<const std::string> Value) { SetApplicationStrings(85, Value); }
    std::string City() { return GetApplicationString(90); }
    void SetCity(std::string_view Value) { SetApplicationString(90, Value); }
    std::string SubLocation() { return GetApplicationString(92); }
    void SetSubLocation(std::string_view Value) { SetApplicationString(92, Value); }
    std::string ProvinceOrState() { return GetApplicationString(95); }
    void SetProvinceOrState(std::string_view Value) { SetApplicationString(95, Value); }
    std::string CountryCode() { return GetApplicationString(100); }
    void SetCountryCode(std::string_view Value) { SetApplicationString(100, Value); }
    std::string CountryName() { return GetApplicationString(101); }
    void SetCountryName(std::string_view Value) { SetApplicationString(101, Value); }
    std::string OriginalTransmissionRef() { return GetApplicationString(103); }
    void SetOriginalTransmissionRef(std::string_view Value) { SetApplicationString(103, Value); }
    std::string Headline() { return GetApplicationString(105); }
    void SetHeadline(std::string_view Value) { SetApplicationString(105, Value); }
    std::string Credit() { return GetApplicationString(110); }
    void SetCredit(std::string_view Value) { SetApplicationString(110, Value); }
    std::string Source() { return GetApplicationString(115); }
    void SetSource(std::string_view Value) { SetApplicationString(115, Value); }
    std::string CopyrightNotice() { return GetApplicationString(116); }
    void SetCopyrightNotice(std::string_view Value) { SetApplicationString(116, Value); }
    TStringDynArray Contacts() { return GetApplicationStrings(118); }
    void SetContacts(std::span<const std::string> Value) { SetApplicationStrings(118, Value); }
    std::string CaptionOrAbstract() { return GetApplicationString(120); }
    void SetCaptionOrAbstract(std::string_view Value) { SetApplicationString(120, Value); }
    TStringDynArray WritersOrEditors() { return GetApplicationStrings(122); }
    void SetWritersOrEditors(std::span<const std::string> Value) { SetApplicationStrings(122, Value); }
    std::string ImageTypeCode() { return GetApplicationString(130); }
    void SetImageTypeCode(std::string_view Value) { SetApplicationString(130, Value); }
    std::string LanguageIdentifier() { return GetApplicationString(135); }
    void SetLanguageIdentifier(std::string_view Value) { SetApplicationString(135, Value); }
    std::string AudioTypeCode() { return GetApplicationString(150); }
    void SetAudioTypeCode(std::string_view Value) { SetApplicationString(150, Value); }

    // The names Photoshop shows for the same data sets.
    std::string PSDocumentTitle() { return ObjectName(); }
    void SetPSDocumentTitle(std::string_view Value) { SetObjectName(Value); }
    std::string PSCopyrightNotice() { return CopyrightNotice(); }
    void SetPSCopyrightNotice(std::string_view Value) { SetCopyrightNotice(Value); }
    std::string PSDescription() { return CaptionOrAbstract(); }
    void SetPSDescription(std::string_view Value) { SetCaptionOrAbstract(Value); }
    // The first by-line and its title; setting one writes the first data set (an empty text
    // removes them all).
    std::string PSCreator() { return GetApplicationString(80); }
    void SetPSCreator(std::string_view Value) { SetApplicationString(80, Value); }
    std::string PSCreatorJobTitle() { return GetApplicationString(85); }
    void SetPSCreatorJobTitle(std::string_view Value) { SetApplicationString(85, Value); }

    void LoadFromStream(TStream& Stream) override;
    void AddFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) override;

    // JPEG, PSD or TIFF; false for another format. Loads nothing (and clears) when there is no
    // IPTC block.
    bool LoadFromGraphic(TStream& Stream);
    bool LoadFromGraphic(IStreamPersist& Graphic);
    bool LoadFromGraphic(const std::string& FileName);
    // EInvalidJPEGHeader when the data does not begin with FF D8.
    void LoadFromJPEG(TStream& JPEGStream);
    void LoadFromJPEG(const std::string& FileName);

    // Rewrites the file or picture with this data in place of its IPTC data (an empty container
    // removes it); EUnsupportedGraphicFormat for a format other than JPEG, PSD and TIFF.
    void SaveToGraphic(const std::string& FileName);
    void SaveToGraphic(IStreamPersist& Graphic);
    void SaveToJPEG(const std::string& JPEGFileName) { SaveToGraphic(JPEGFileName); }
    void SaveToJPEG(IStreamPersist& JPEGImage) { SaveToGraphic(JPEGImage); }
    void GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method);
    // Copies the file of InStream to OutStream with this data put in place.
    void DoSaveToJPEG(TStream& InStream, TStream& OutStream);
    void DoSaveToPSD(TStream& InStream, TStream& OutStream);
    void DoSaveToTIFF(TStream& InStream, TStream& OutStream);
    // Stores this data as tag 33723 of the first directory of a TIFF being rewritten.
    TSimpleTiffRewriteCallbackImpl& TiffRewriteCallback() { return FTiffRewriteCallback; }

protected:
    void NeedLazyLoadedData();

private:
    friend class TIPTCTag;

    bool FAlwaysAssumeUTF8Encoding = false;
    IMetadataBlockPtr FDataToLazyLoad;
    TMetadataLoadErrors FLoadErrors;
    std::array<std::unique_ptr<TIPTCSection>, 9> FSections;
    TSimpleTiffRewriteCallbackImpl FTiffRewriteCallback{*this, IPTCTiffTagID};
    bool FUTF8Encoded = true;
};

}  // namespace Tessel::Exif
