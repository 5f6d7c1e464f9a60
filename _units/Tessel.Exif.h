// The EXIF data model: tags, the sections (IFDs) that own them, and what a section needs from the
// container that owns the sections.
//
// A tag holds its data as raw bytes, each element in the machine's byte order; the file's byte
// order matters only when a tag is loaded (the parser converts) or written (WriteHeader and
// WriteOffsettedData). Sections keep their tags sorted by ID and own them; every change travels
// tag -> section -> owner. Texts are UTF-8: ASCII tags hold UTF-8 bytes (a file's 8-bit text is
// read as UTF-8 when valid, else as Windows-1252), Windows text tags UTF-16LE code units.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel.Exif.Consts.h"
#include "Tessel.Exif.TagIDs.h"
#include "Tessel.Exif.TiffUtils.h"
#include "Tessel.Exif.XMPUtils.h"

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// Exceptions

class ENotOnlyASCIIError : public EInvalidTiffData {
public:
    ENotOnlyASCIIError();
};

RTL_DECLARE_EXCEPTION(EExifDataPatcherError, ETesselExifException);

class EIllegalEditOfExifData : public EExifDataPatcherError {
public:
    EIllegalEditOfExifData();
};

// ---------------------------------------------------------------------------------------------
// Kinds and constants

enum class TExifSectionKindEx : uint8_t {
    esUserDefined,
    esGeneral,    // IFD0
    esDetails,    // Exif sub-IFD
    esInterop,    // interoperability sub-IFD
    esGPS,        // GPS sub-IFD
    esThumbnail,  // IFD1
    esMakerNote,  // the IFD inside the maker-note tag
};
using enum TExifSectionKindEx;
// The kinds esGeneral..esMakerNote, the sections of a container.
using TExifSectionKind = TExifSectionKindEx;

enum class TExifTagChangeType : uint8_t {
    tcData,      // bytes changed, size unchanged
    tcDataSize,  // size in bytes changed
    tcID,
};
using enum TExifTagChangeType;

inline constexpr TTiffDataType tdExifFraction = tdLongWordFraction;
inline constexpr TTiffDataType tdExifSignedFraction = tdLongIntFraction;
inline constexpr TTiffLongWordFraction NullFraction{};

class TExifSection;
class TExtendableExifSection;

// ---------------------------------------------------------------------------------------------
// The owner of sections

// What a section needs from the container that owns it. The container outlives its sections.
class IExifSectionOwner {
public:
    virtual ~IExifSectionOwner() = default;
    // One of the container's sections, esGeneral..esMakerNote.
    virtual TExifSection& GetSection(TExifSectionKind Kind) = 0;
    // Setting a date-time creates the sub-second tag when it is missing.
    virtual bool AlwaysWritePreciseTimes() = 0;
    // ASCII tags refuse texts with characters beyond 127.
    virtual bool EnforceASCII() = 0;
    // Nested batches of changes; the container reports them once at the end.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Section changed something; the container counts or reports it.
    virtual void Changed(TExifSection* Section) = 0;
    // The maker-note tag is about to change or be deleted: its interpretation is stale.
    virtual void ResetMakerNoteType() = 0;
};

// ---------------------------------------------------------------------------------------------
// Tags

// One IFD entry: ID, type, element count and the data. Its lifetime belongs to its section.
class TExifTag : public TNoRefCountInterfacedObject, public virtual ITiffTag {
public:
    // Zero-filled data; a negative count becomes 0. Does not insert itself into Section.
    // ERangeError when the data would not fit 31 bits.
    TExifTag(TExifSection* ASection, TTiffTagID AID, TTiffDataType ADataType, int32_t AElementCount);
    // Entry Index of Directory with its data. A malformed entry gives an empty tdUndefined tag
    // with WellFormed false.
    TExifTag(TExifSection* ASection, IFoundTiffDirectory& Directory, int Index);
    TExifTag(const TExifTag&) = delete;
    TExifTag& operator=(const TExifTag&) = delete;
    ~TExifTag() override = default;

    // Frees the tag through its section; a tag without a section is freed by whoever made it.
    void Delete();
    // Null empties the tag. A source in another section, or a tag without section, takes the
    // source's ID too.
    void Assign(const TExifTag* Source);

    // Announce a change to the section, which may refuse it by raising; report it afterwards.
    void Changing(TTiffTagID NewID, TTiffDataType NewDataType, int32_t NewElementCount);
    void Changed(TExifTagChangeType ChangeType = tcData);

    // Copies DataSize bytes from NewData.
    void UpdateData(const void* NewData);
    // The one way to change type, count or data. Without new data, integer values survive a
    // change between the integer types (each value cut to the new width).
    void UpdateData(TTiffDataType NewDataType, int32_t NewElementCount, const void* NewData);

    TTiffTagID ID() const { return FID; }
    void SetID(TTiffTagID Value);
    TTiffDataType DataType() const { return FDataType; }
    void SetDataType(TTiffDataType Value);
    int32_t ElementCount() const { return FElementCount; }
    void SetElementCount(int32_t Value);
    // Writing through the pointer bypasses change notification.
    uint8_t* Data() { return FData.data(); }
    const uint8_t* Data() const { return FData.data(); }
    int32_t DataSize() const { return static_cast<int32_t>(FData.size()); }
    int64_t OriginalDataOffset() const { return FOriginalDataOffset; }
    int32_t OriginalDataSize() const { return FOriginalDataSize; }
    TExifSection* Section() const { return FSection; }
    bool WellFormed() const { return FWellFormed; }

    // The text form: ASCII text without a final NUL, hexadecimal for tdUndefined, Windows text
    // for Windows string data, otherwise the element texts as comma text. Floats use "." in
    // every locale and enough digits to read back the same value.
    std::string GetAsString();
    // Empty text empties the tag; otherwise the text is parsed as GetAsString writes it.
    // ENotOnlyASCIIError, EConvertError or ERangeError leave the tag unchanged.
    void SetAsString(std::string_view Value);
    // EListError for an index outside 0..ElementCount - 1.
    std::string GetElementAsString(int Index);
    std::string ToString() { return GetAsString(); }

    // tdAscii data: Value's UTF-8 bytes and a NUL. ENotOnlyASCIIError when the section enforces
    // ASCII and Value is not.
    void SetAsciiText(std::string_view Value);
    // tdByte data: Value's UTF-16LE code units and a zero code unit.
    void SetWindowsText(std::string_view Value);
    // The data as UTF-16LE text; one final zero code unit is the terminator.
    std::string GetWindowsText() const;

    // A BYTE tag of 0x9C9B..0x9C9F in the general section.
    bool HasWindowsStringData() const;
    bool IsPadding() const;
    // ID 0xEA1C, Size bytes of tdUndefined starting 1C EA; the rest zeros. Size is 2 or more.
    void SetAsPadding(int32_t Size);

    // Element Index, or Default for another type or an index out of range.
    TTiffLongWordFraction ReadFraction(int Index, TTiffLongWordFraction Default) const;
    // From the 8-, 16- and 32-bit integer types, zero-extended.
    uint32_t ReadLongWord(int Index, uint32_t Default) const;
    // From the 8- and 16-bit integer types, zero-extended.
    uint16_t ReadWord(int Index, uint16_t Default) const;
    bool TryReadLongWord(int Index, uint32_t& Value) const;
    bool TryReadWord(int Index, uint16_t& Value) const;

    // The 12-byte entry; DataOffset is used when the data does not fit the entry.
    void WriteHeader(TStream& Stream, TEndianness Endianness, uint32_t DataOffset) const;
    // The data of a tag of more than 4 bytes; nothing otherwise.
    void WriteOffsettedData(TStream& Stream, TEndianness Endianness) const;

    // ITiffTag, IMetadataBlock
    TTiffDataType GetDataType() override { return FDataType; }
    ITiffDirectoryPtr GetParent() override;
    int32_t GetElementCount() override { return FElementCount; }
    uint16_t GetID() override { return FID; }
    uint32_t GetOriginalDataOffset() override { return static_cast<uint32_t>(FOriginalDataOffset); }
    TCustomMemoryStream& GetData() override { return FDataStream; }
    bool IsExifBlock(bool) override { return false; }
    bool IsIPTCBlock(bool CheckID = true) override;
    bool IsXMPBlock(bool) override { return false; }

private:
    friend class TExifSection;

    void SetData(std::vector<uint8_t> NewData);
    std::string GetElementText(int Index) const;

    std::optional<std::string> FAsStringCache;
    std::vector<uint8_t> FData;
    TUserMemoryStream FDataStream{nullptr, 0};
    TTiffDataType FDataType = tdUndefined;
    int32_t FElementCount = 0;
    TTiffTagID FID = 0;
    int64_t FOriginalDataOffset = 0;
    int32_t FOriginalDataSize = 0;
    bool FWellFormed = true;
    TExifSection* FSection = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Sections

// The tags of one IFD, sorted by ID. A plain section keeps the file structure: no tag can be
// added or renamed and no out-of-line data can grow beyond its loaded size.
class TExifSection : public TNoRefCountInterfacedObject, public virtual ITiffDirectory {
public:
    // Walks the tags; deleting the current tag does not skip its successor.
    class TEnumerator {
    public:
        explicit TEnumerator(TExifSection& Section) : FSection(&Section) {}
        TExifTag& GetCurrent() const { return *FCurrent; }
        bool MoveNext();

    private:
        TExifTag* FCurrent = nullptr;
        size_t FIndex = 0;
        TExifSection* FSection;
    };

    TExifSection(IExifSectionOwner* AOwner, TExifSectionKindEx AKind);
    TExifSection(const TExifSection&) = delete;
    TExifSection& operator=(const TExifSection&) = delete;
    // Tags are detached first, so none calls back.
    ~TExifSection() override;

    int Count() const { return static_cast<int>(FTagList.size()); }
    TExifSectionKindEx Kind() const { return FKind; }
    TMetadataLoadErrors LoadErrors() const { return FLoadErrors; }
    void SetLoadErrors(TMetadataLoadErrors Value) { FLoadErrors = Value; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    IExifSectionOwner* Owner() const { return FOwner; }
    int64_t FirstTagHeaderOffset() const { return FFirstTagHeaderOffset; }

    TForInIterator<TEnumerator> begin() { return TForInIterator<TEnumerator>(TEnumerator(*this)); }
    std::default_sentinel_t end() { return {}; }

    // Frees all tags inside the owner's update bracket.
    void Clear();
    bool Find(TTiffTagID ID, TExifTag*& Tag);
    bool FindIndex(TTiffTagID ID, int& Index);
    // Makes sure the tag exists with DataType and at least Index + 1 elements, then sets element
    // Index to the element-size bytes at Value. A negative Index is a programming error.
    TExifTag& ForceSetElement(TTiffTagID ID, TTiffDataType DataType, int Index, const void* Value);

    bool EnforceASCII() const;
    bool IsExtendable() const;
    // EIllegalEditOfExifData for a plain section.
    TExtendableExifSection& CheckExtendable();

    // Replaces the tags by the directory's, sorted by ID. From a TIFF file (TiffImageSource) the
    // general section takes only the known EXIF tags; the rest describes the picture.
    void Load(IFoundTiffDirectory& Directory, bool TiffImageSource);
    bool Remove(TTiffTagID ID);
    void Remove(std::span<const TTiffTagID> IDs);
    void Remove(std::initializer_list<TTiffTagID> IDs) { Remove(std::span<const TTiffTagID>(IDs.begin(), IDs.size())); }
    // Frees the first padding tag; false when there is none.
    bool RemovePaddingTag();

    // Marks the section modified and tells the owner (not for esUserDefined).
    void Changed();

    // Typed reads. The Try forms are false for a missing tag, another type or an index out of
    // range; the others give Default (or the missing value) then.
    bool TryGetByteValue(TTiffTagID ID, int Index, uint8_t& Value);
    bool TryGetWordValue(TTiffTagID ID, int Index, uint16_t& Value);
    bool TryGetLongWordValue(TTiffTagID ID, int Index, uint32_t& Value);
    // tdAscii; the last byte is a terminator unless it is above 32.
    bool TryGetStringValue(TTiffTagID ID, std::string& Value);
    // tdByte with 2 bytes or more.
    bool TryGetWindowsStringValue(TTiffTagID ID, std::string& Value);
    // Default also for a value outside MinValue..MaxValue.
    uint8_t GetByteValue(TTiffTagID ID, int Index, uint8_t Default, uint8_t MinValue = 0, uint8_t MaxValue = UINT8_MAX);
    uint16_t GetWordValue(TTiffTagID ID, int Index, uint16_t Default, uint16_t MinValue = 0,
                          uint16_t MaxValue = UINT16_MAX);
    int16_t GetSmallIntValue(TTiffTagID ID, int Index, int16_t Default, int16_t MinValue = INT16_MIN,
                             int16_t MaxValue = INT16_MAX);
    TWordTagValue GetWordValue(TTiffTagID ID, int Index);
    uint32_t GetLongWordValue(TTiffTagID ID, int Index, uint32_t Default);
    int32_t GetLongIntValue(TTiffTagID ID, int Index, int32_t Default);
    TLongWordTagValue GetLongWordValue(TTiffTagID ID, int Index);
    TLongIntTagValue GetLongIntValue(TTiffTagID ID, int Index);
    // Either fraction type; a signed fraction comes bit for bit.
    TTiffLongWordFraction GetFractionValue(TTiffTagID ID, int Index, TTiffLongWordFraction Default = NullFraction);
    std::string GetStringValue(TTiffTagID ID, std::string_view Default = {});
    std::string GetWindowsStringValue(TTiffTagID ID, std::string_view Default = {});
    // MainID as EXIF date text; SubSecsID (in the owner's details section; 0 for none) adds the
    // milliseconds.
    TDateTimeTagValue GetDateTimeValue(TTiffTagID MainID, TTiffTagID SubSecsID);

    // Typed writes; a missing tag is added (EIllegalEditOfExifData in a plain section).
    TExifTag& SetByteValue(TTiffTagID ID, int Index, uint8_t Value);
    TExifTag& SetWordValue(TTiffTagID ID, int Index, uint16_t Value);
    TExifTag& SetLongWordValue(TTiffTagID ID, int Index, uint32_t Value);
    // 0/0 clears the element: the last one shortens the tag, the only one removes it.
    void SetFractionValue(TTiffTagID ID, int Index, TTiffLongWordFraction Value);
    void SetSignedFractionValue(TTiffTagID ID, int Index, TTiffLongIntFraction Value);
    // Empty text removes the tag.
    void SetStringValue(TTiffTagID ID, std::string_view Value);
    void SetWindowsStringValue(TTiffTagID ID, std::string_view Value);
    // A missing value removes both tags. An existing sub-second tag is always updated; a missing
    // one is created only under the owner's AlwaysWritePreciseTimes.
    void SetDateTimeValue(TTiffTagID MainID, TTiffTagID SubSecsID, TDateTimeTagValue Value);

    // ITiffDirectory
    ITiffDirectoryEnumeratorPtr GetEnumerator() override;
    int32_t GetIndex() override;
    ITiffDirectoryPtr GetParent() override;
    int32_t GetTagCount() override { return Count(); }
    bool FindTag(uint16_t TagID, ITiffTagPtr& ParsedTag) override;
    bool TagExists(uint16_t TagID, TTiffDataTypes ValidDataTypes, int32_t MinElementCount = 1,
                   int32_t MaxElementCount = INT32_MAX) override;

protected:
    // Inserted in ID order. EIllegalEditOfExifData in a plain section, ETagAlreadyExists for an ID
    // already present.
    TExifTag& Add(TTiffTagID ID, TTiffDataType DataType, int32_t ElementCount);
    // The tag as it is, or a new one without elements.
    TExifTag& FindOrAdd(TTiffTagID ID, TTiffDataType DataType);
    // Runs Action inside the owner's BeginUpdate/EndUpdate.
    template <typename F>
    void WithinUpdate(F&& Action);

private:
    friend class TExifTag;
    friend class TExtendableExifSection;

    int IndexOf(const TExifTag& Tag) const;
    void DoDelete(int Index);
    void TagChanging(TExifTag& Tag, TTiffTagID NewID, TTiffDataType NewDataType, int32_t NewElementCount);
    void TagChanged(TExifTag& Tag, TExifTagChangeType ChangeType);
    // The sub-second tag in the owner's details section, or null.
    TExifTag* FindSubSecsTag(TTiffTagID SubSecsID);

    int64_t FFirstTagHeaderOffset = 0;
    TExifSectionKindEx FKind;
    TMetadataLoadErrors FLoadErrors;
    bool FModified = false;
    IExifSectionOwner* FOwner;
    std::vector<std::unique_ptr<TExifTag>> FTagList;
};

// A section that accepts every edit.
class TExtendableExifSection : public TExifSection {
public:
    using TExifSection::TExifSection;
    using TExifSection::Add;

    // Finds or adds the tag, then gives it the type and count (keeping integer values).
    TExifTag& AddOrUpdate(TTiffTagID ID, TTiffDataType DataType, int32_t ElementCount);
    TExifTag& AddOrUpdate(TTiffTagID ID, TTiffDataType DataType, int32_t ElementCount, const void* Data);
    // Source's saved bytes; a last element they fill only partly is padded with zeros.
    TExifTag& AddOrUpdate(TTiffTagID ID, TTiffDataType DataType, IStreamPersist& Source);
    // Clear, then a copy of Source's tags when given.
    void Assign(const TExifSection* Source);
    void CopyTags(const TExifSection& Section);
};

// ---------------------------------------------------------------------------------------------
// Unit functions

// Whether every character is ASCII (0..127); the empty text is.
bool ContainsOnlyASCII(std::string_view S);
// "yyyy:mm:dd hh:nn:ss"; the value 0 gives 19 blanks.
std::string DateTimeToExifString(TDateTime DateTime);
// Parses the form DateTimeToExifString writes, with 0 ms; false for an invalid date or time.
bool TryExifStringToDateTime(std::string_view S, TDateTime& DateTime);
// Three digits, zero-padded: 5 ms gives "005".
std::string GetExifSubSecsString(int MSecs);
std::string GetExifSubSecsString(TDateTime DateTime);
// The tags of IFD0 that are metadata rather than picture description.
bool IsKnownExifTagInMainIFD(TTiffTagID ID, TTiffDataType DataType);

}  // namespace Tessel::Exif
