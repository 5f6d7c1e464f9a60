// The EXIF data model: tags, the sections (IFDs) that own them, the container of the six sections
// with its loading from JPEG, Photoshop and TIFF files, and the camera maker notes.
//
// A tag holds its data as raw bytes, each element in the machine's byte order; the file's byte
// order matters only when a tag is loaded (the parser converts) or written (WriteHeader and
// WriteOffsettedData). Sections keep their tags sorted by ID and own them; every change travels
// tag -> section -> owner. Texts are UTF-8: ASCII tags hold UTF-8 bytes (a file's 8-bit text is
// read as UTF-8 when valid, else as Windows-1252), Windows text tags UTF-16LE code units.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel.Exif.Consts.h"
#include "Tessel.Exif.Formats.h"
#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.TagIDs.h"
#include "Tessel.Exif.TiffUtils.h"
#include "Tessel.Exif.XMPUtils.h"
#include "rtl/JPEGImage.h"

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

// Runs Action inside Owner's BeginUpdate/EndUpdate, also when it raises.
template <typename F>
void WithinUpdate(IExifSectionOwner& Owner, F&& Action)
{
    Owner.BeginUpdate();
    try {
        Action();
    } catch (...) {
        Owner.EndUpdate();
        throw;
    }
    Owner.EndUpdate();
}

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
    // From the 8- and 16-bit integer types, zero-extended, and from longs that fit 16 bits.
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
    // The tag holds exactly Count elements of DataType from Data, added when absent.
    TExifTag& SetElements(TTiffTagID ID, TTiffDataType DataType, int32_t Count, const void* Data);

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

    // Typed writes; a missing tag is added (EIllegalEditOfExifData in a plain section). A word
    // goes into an existing tag of another integer type in that type where it fits.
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
// Maker notes: the private IFD a camera keeps in the maker-note tag (0x927C of the Exif IFD)

class EInvalidMakerNoteFormat : public EInvalidTiffData {
public:
    EInvalidMakerNoteFormat();
};

// Where the value offsets inside a maker-note IFD count from.
enum class TExifDataOffsetsType : uint8_t {
    doFromExifStart,       // the TIFF header of the whole EXIF block, as in the main IFDs
    doFromMakerNoteStart,  // the first byte of the maker note
    doFromIFDStart,        // a TIFF header inside the maker note, 8 bytes before its IFD
    doCustomFormat,        // no IFD: nothing is read
};
using enum TExifDataOffsetsType;

class TExifMakerNote;
class TCustomExifData;

// A maker-note class as the registry holds it: its class-level operations and its constructor.
// MakerNoteClass<T>() gives the one instance for a class T.
class TExifMakerNoteClassInfo {
public:
    virtual ~TExifMakerNoteClassInfo() = default;
    virtual std::string_view ClassName() const = 0;
    // Whether the maker-note tag has the class's layout; HeaderSize is what stands before the IFD.
    virtual bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize) const = 0;
    // May change the byte order and the offset origin the constructor starts from.
    virtual void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness,
                            TExifDataOffsetsType& DataOffsetsType) const = 0;
    // For offsets from the EXIF block's TIFF header: may change how far the note was moved away
    // from where its offsets point (InternalOffset comes in as the OffsetSchema value).
    virtual void GetInternalOffset(TExifTag& SourceTag, TEndianness Endianness, int64_t& InternalOffset) const = 0;
    // An object of the class over ASection, the esMakerNote section of a container.
    virtual std::unique_ptr<TExifMakerNote> Create(TExifSection& ASection) const = 0;

    // The tag is tdUndefined with more than one element and has the class's layout.
    bool FormatIsOK(TExifTag& SourceTag) const;
};
using TExifMakerNoteClass = const TExifMakerNoteClassInfo*;

template <class T>
class TExifMakerNoteClassOf final : public TExifMakerNoteClassInfo {
public:
    using TExifMakerNoteClassInfo::FormatIsOK;
    std::string_view ClassName() const override { return T::ClassName; }
    bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize) const override { return T::FormatIsOK(SourceTag, HeaderSize); }
    void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness,
                    TExifDataOffsetsType& DataOffsetsType) const override
    {
        T::GetIFDInfo(SourceTag, ProbableEndianness, DataOffsetsType);
    }
    void GetInternalOffset(TExifTag& SourceTag, TEndianness Endianness, int64_t& InternalOffset) const override
    {
        T::GetInternalOffset(SourceTag, Endianness, InternalOffset);
    }
    std::unique_ptr<TExifMakerNote> Create(TExifSection& ASection) const override { return std::make_unique<T>(ASection); }
};

template <class T>
TExifMakerNoteClass MakerNoteClass()
{
    static const TExifMakerNoteClassOf<T> Info;
    return &Info;
}

// The offset entry of a block that readers look for in the file: where its value lies in the
// structure, in which byte order, and the block it names, counted from the TIFF header.
struct TFilePointer {
    int64_t ValueAt = 0;
    TEndianness Order = SmallEndian;
    int64_t Begin = 0;
    int64_t Length = 0;
};

// What a directory (a maker note's, Kodak's private one) takes of the TIFF structure it was
// loaded from, as offsets from its header: the directory and every sub-directory, value and
// offset-pair block (a preview) it reaches. What lies behind the structure is not in
// [Begin, End); PastBlock when a block does that readers look for in the file (a Minolta preview).
struct TTiffExtent {
    int64_t Begin = 0;
    int64_t End = 0;
    bool PastBlock = false;
    std::vector<TFilePointer> Behind = {};  // the entries of such blocks
};

// What the IFD at Offset of Block takes, its offsets counted from Origin; empty when it does not
// fit. Sub-directories are followed once each, up to a fixed number.
TTiffExtent DirectoryExtent(std::span<const uint8_t> Block, int64_t Offset, int64_t Origin, TEndianness Order);

// The reading of a maker note. The tags it reads live in the container's esMakerNote section;
// the object keeps only the byte order and the offset origin it read them with.
//
// Each class declares ClassName, and the class-level FormatIsOK, GetIFDInfo and GetInternalOffset
// that TExifMakerNoteClassOf forwards to (those of this base change nothing).
class TExifMakerNote {
public:
    TExifMakerNote(const TExifMakerNote&) = delete;
    TExifMakerNote& operator=(const TExifMakerNote&) = delete;
    virtual ~TExifMakerNote() = default;

    static void GetIFDInfo(TExifTag&, TEndianness&, TExifDataOffsetsType&) {}
    static void GetInternalOffset(TExifTag&, TEndianness, int64_t&) {}

    TExifDataOffsetsType DataOffsetsType() const { return FDataOffsetsType; }
    TEndianness Endianness() const { return FEndianness; }
    TExifSection& Tags() const { return *FTags; }

    // Element 0 of a maker-note tag as a fraction; 0/0 when absent.
    TTiffLongWordFraction GetFractionValue(TTiffTagID TagID);
    // A maker-note tag's text form; "" when absent.
    std::string GetTagAsString(TTiffTagID TagID);
    // What the note at NoteOffset of Block (the TIFF structure it was read from) takes of it,
    // walked in the byte order and with the offset origin it was read with.
    TTiffExtent Extent(std::span<const uint8_t> Block, int64_t NoteOffset, int64_t NoteSize) const;

protected:
    // Reads the maker-note tag of ASection's container into ASection as a class of AClass:
    // EInvalidMakerNoteFormat when the tag is missing or lacks AClass's layout. Offsets that lead
    // outside the tag's data become load errors. Without a class nothing is read.
    TExifMakerNote(TExifSection& ASection, TExifMakerNoteClass AClass);

    // A field of a note that is no IFD: its bytes as they stand in the note, in the note's order.
    struct TNoteField {
        TTiffTagID ID;
        TTiffDataType DataType;
        int32_t ElementCount;
        std::span<const uint8_t> Bytes;
    };
    // The maker-note tag of ASection's container; null without one.
    static TExifTag* SourceTag(TExifSection& ASection);
    // Fields read from a note of no IFD become the section's tags, as if an IFD in the byte order
    // Order had held them. A field whose bytes do not match its type and count is left out, and
    // so is any beyond the 65535 entries a directory can count.
    void LoadFields(std::span<const TNoteField> Fields, TEndianness Order);
    // The note's directories keep all their values within its bytes, and its tags name no blocks
    // elsewhere: a save keeps its bytes and nothing around them.
    void SetSelfContained() { FSelfContained = true; }

private:
    // One IFD of the maker note into the section.
    void LoadIFD(TCustomMemoryStream& Data, int HeaderSize, int64_t BasePosition, int64_t InternalOffset);

    TExifDataOffsetsType FDataOffsetsType = doFromExifStart;
    TEndianness FEndianness = SmallEndian;
    int FHeaderSize = 0;
    int64_t FInternalOffset = 0;  // of the read that gave the tags
    // The layout's own byte order, before any retry; none for a note of no known layout.
    std::optional<TEndianness> FLayoutEndianness;
    bool FSelfContained = false;
    TExifSection* FTags;
};

// The class of a maker note that nothing recognised; it reads nothing.
class TUnrecognizedMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TUnrecognizedMakerNote";
    static bool FormatIsOK(TExifTag&, int&) { return false; }
    explicit TUnrecognizedMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, nullptr) {}
};

// An IFD right at the start of the maker note.
class THeaderlessMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "THeaderlessMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit THeaderlessMakerNote(TExifSection& ASection);

protected:
    THeaderlessMakerNote(TExifSection& ASection, TExifMakerNoteClass AClass) : TExifMakerNote(ASection, AClass) {}
};

// Make "Canon" exactly. The camera ends the note with "II" 2A 00 (or "MM" 00 2A) and the offset
// the note was written at: a note that an editor moved without saying so is read from there.
class TCanonMakerNote : public THeaderlessMakerNote {
public:
    static constexpr std::string_view ClassName = "TCanonMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    static void GetInternalOffset(TExifTag& SourceTag, TEndianness Endianness, int64_t& InternalOffset);
    explicit TCanonMakerNote(TExifSection& ASection);
};

// A make beginning with the capitals "NIKON".
class TNikonType2MakerNote : public THeaderlessMakerNote {
public:
    static constexpr std::string_view ClassName = "TNikonType2MakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit TNikonType2MakerNote(TExifSection& ASection);
};

// "Panasonic" and three NULs, offsets from the EXIF block's TIFF header.
class TPanasonicMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TPanasonicMakerNote";
    static const std::array<uint8_t, 12> Header;
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TPanasonicMakerNote(TExifSection& ASection);
};

// "AOC" and a NUL; when "II" or "MM" follows, it gives the byte order and the IFD comes after it.
class TPentaxMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TPentaxMakerNote";
    static const std::array<uint8_t, 4> Header;
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TPentaxMakerNote(TExifSection& ASection);
};

// "Nikon", NUL, 01, NUL.
class TNikonType1MakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TNikonType1MakerNote";
    static const std::array<uint8_t, 8> Header;
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit TNikonType1MakerNote(TExifSection& ASection);
};

// "Nikon", NUL, 02, three bytes, then a TIFF header of its own whose byte order the IFD uses.
class TNikonType3MakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TNikonType3MakerNote";
    static const std::array<uint8_t, 7> HeaderStart;
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TNikonType3MakerNote(TExifSection& ASection);

    std::string ColorMode() { return GetTagAsString(3); }
    std::string Quality() { return GetTagAsString(4); }
    std::string WhiteBalance() { return GetTagAsString(5); }
    std::string Sharpening() { return GetTagAsString(6); }
    std::string FocusMode() { return GetTagAsString(7); }
    std::string FlashSetting() { return GetTagAsString(8); }
    std::string AutoFlashMode() { return GetTagAsString(9); }
    TTiffLongWordFraction MiscRatio() { return GetFractionValue(10); }
    std::string ISOSelection() { return GetTagAsString(15); }
    TTiffLongWordFraction AutoExposureBracketComp() { return GetFractionValue(25); }
    std::string SerialNumber() { return GetTagAsString(29); }
    std::string ImageAdjustment() { return GetTagAsString(128); }
    std::string ToneComp() { return GetTagAsString(129); }
    std::string AuxiliaryLens() { return GetTagAsString(130); }
    TTiffLongWordFraction DigitalZoom() { return GetFractionValue(134); }
    std::string SceneMode() { return GetTagAsString(143); }
    std::string LightSource() { return GetTagAsString(144); }
    std::string Saturation() { return GetTagAsString(148); }
    std::string NoiseReduction() { return GetTagAsString(149); }
    std::string SceneAssist() { return GetTagAsString(156); }
    std::string CameraSerialNumber() { return GetTagAsString(160); }
    std::string DigitalVarProgram() { return GetTagAsString(171); }
    std::string ImageStabilization() { return GetTagAsString(172); }
    std::string AFResponse() { return GetTagAsString(173); }
    std::string CaptureVersion() { return GetTagAsString(3593); }
};

// "SONY DSC" and four more bytes; the model "DSLR-A100" counts offsets from the maker note.
// Sony's other 12-byte headers ("SONY CAM ", "SONY MOBILE", NUL NUL "SONY PIC", "VHAB") and the
// notes its compact cameras took over from Olympus ("SONY PI" NUL with 12 bytes, "PREMI" NUL
// with 8) lay the IFD out the same way.
class TSonyMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TSonyMakerNote";
    static const std::array<uint8_t, 8> Header;
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TSonyMakerNote(TExifSection& ASection);
};

// Further layouts, each registered like the classes above. Where a header names no byte order,
// the container's is tried first and then the other.

// "FUJIFILM" (or "GENERALE"), then the IFD's offset as 4 little-endian bytes; little-endian,
// offsets from the maker note.
class TFujifilmMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TFujifilmMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TFujifilmMakerNote(TExifSection& ASection);
};

// The older Olympus note: "OLYMP" NUL and two version bytes, then the IFD; offsets from the EXIF
// block's TIFF header. Epson ("EPSON" NUL) and Minolta ("MINOL" NUL, "CAMER" NUL) wrote it too.
class TOlympusMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TOlympusMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit TOlympusMakerNote(TExifSection& ASection);
};

// The newer Olympus note: "OLYMPUS" NUL, "II" or "MM", two version bytes, then the IFD (or
// "OM SYSTEM" NUL, two NULs, the byte order and two version bytes); offsets from the maker note.
class TOlympusType2MakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TOlympusType2MakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TOlympusType2MakerNote(TExifSection& ASection);
};

// "QVC" NUL (Casio) or "DCI" NUL (Concord) and two more bytes, then the IFD; offsets from the EXIF
// block's TIFF header.
class TCasioType2MakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TCasioType2MakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit TCasioType2MakerNote(TExifSection& ASection);
};

// "Apple iOS" NUL, a version of two bytes, "MM", then the IFD; offsets from the maker note.
class TAppleMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TAppleMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TAppleMakerNote(TExifSection& ASection);
};

// The newer Pentax note: "PENTAX " NUL and "II" or "MM", then the IFD (Ricoh's cameras of the
// same line: "RICOH" NUL and the byte order); offsets from the maker note.
class TPentaxType2MakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TPentaxType2MakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TPentaxType2MakerNote(TExifSection& ASection);
};

// A make beginning with "RICOH" (or "PENTAX RICOH") and a note of 8 header bytes beginning with
// "Ricoh" in any case, six spaces, or a TIFF header, then the IFD; offsets from the EXIF block's
// TIFF header. Ricoh's notes of text ("Rev0107;...") are no IFD and match none of these.
class TRicohMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TRicohMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit TRicohMakerNote(TExifSection& ASection);
};

// "SANYO" NUL and two version bytes, then the IFD; offsets from the EXIF block's TIFF header.
class TSanyoMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TSanyoMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit TSanyoMakerNote(TExifSection& ASection);
};

// "SIGMA" or "FOVEON", NULs to 8 bytes, two version bytes, then the IFD; offsets from the EXIF
// block's TIFF header.
class TSigmaMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TSigmaMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    explicit TSigmaMakerNote(TExifSection& ASection);
};

// Make "SAMSUNG" in any case and an IFD right at the start whose first entry is the note's
// version, tag 1 of 4 UNDEFINED bytes "0100". Samsung's models count value offsets either from
// the maker note or from the EXIF block's TIFF header: the note is read from the maker note when
// every value then lies inside it.
class TSamsungMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TSamsungMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TSamsungMakerNote(TExifSection& ASection);
};

// Leica's notes with a header: "LEICA" and two or three more bytes before the IFD, or "LEICA
// CAMERA AG" NUL and two bytes. Which header and which make decide whether offsets count from
// the maker note or from the EXIF block's TIFF header.
class TLeicaMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TLeicaMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TLeicaMakerNote(TExifSection& ASection);
};

// General Imaging: "GE" and two NULs or "GENIC" NUL, the rest of 18 header bytes, then the IFD.
// Its offsets count from the EXIF block's TIFF header, or from the note when only that keeps
// every value inside it.
class TGEMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TGEMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TGEMakerNote(TExifSection& ASection);
};

// JVC's IFD form: "JVC " and the IFD; offsets from the EXIF block's TIFF header.
class TJVCMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TJVCMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TJVCMakerNote(TExifSection& ASection);
};

// JVC's text form, make "JVC" or "Victor": "VER:" and more fields, each capitals, a colon and a
// value of 4 characters (3 at the very end). Each field becomes an ASCII tag as it stands
// ("QTY:FINE"), numbered from 1 in the order of the note.
class TJVCTextMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TJVCTextMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TJVCTextMakerNote(TExifSection& ASection);

    // The value of the first field named Key ("QTY"); "" without one.
    std::string Field(std::string_view Key);
};

// Motorola: "MOT" NUL and 4 more bytes, then the IFD; offsets from the note.
class TMotorolaMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TMotorolaMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TMotorolaMakerNote(TExifSection& ASection);
};

// Kodak's records of fixed fields (no IFD), told apart by header, make, model and the bytes
// where a field has to look a certain way. Each field read becomes a tag whose ID is its byte
// offset in the record, of the field's type and count; fields past the note's end are left out.
// Kodak's IFD forms are read as headerless or generic notes.
class TKodakMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TKodakMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TKodakMakerNote(TExifSection& ASection);

    // The record's layout: "KDK" (the oldest, after an 8-byte header), "type 2" .. "type 9".
    std::string_view Layout() const { return FLayout; }

private:
    std::string_view FLayout;
};

// A note of no known layout whose bytes hold an IFD all the same: behind a TIFF header (whose IFD
// follows it) or on its own, at an even position of the first 32 bytes. It must have 1 to 255
// entries inside the note, each of a known type and a count below 2^24, and every value beyond 4
// bytes inside the note, counted from the EXIF block's TIFF header or else from the note (the
// TIFF header's own, when it has one). An IFD right at the start is the headerless class's.
class TGenericMakerNote : public TExifMakerNote {
public:
    static constexpr std::string_view ClassName = "TGenericMakerNote";
    static bool FormatIsOK(TExifTag& SourceTag, int& HeaderSize);
    static void GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType);
    explicit TGenericMakerNote(TExifSection& ASection);
};

// ---------------------------------------------------------------------------------------------
// Typed properties: their enumerations and tables

// The members standing for an absent tag come first. The enumerations of word tags hold every
// word, so that a value outside the range reads as itself while EnsureEnumsInRange is off.
enum class TTiffOrientation : uint16_t {
    toUndefined,
    toTopLeft,
    toTopRight,
    toBottomRight,
    toBottomLeft,
    toLeftTop,
    toRightTop,
    toRightBottom,
    toLeftBottom,
};
using enum TTiffOrientation;

enum class TWindowsStarRating : uint16_t { urUndefined, urOneStar, urTwoStars, urThreeStars, urFourStars, urFiveStars };
using enum TWindowsStarRating;

enum class TExifColorSpace : uint16_t {
    csTagMissing = 0,
    csRGB = 1,
    csAdobeRGB = 2,
    csWideGamutRGB = 0xFFFD,
    csICCProfile = 0xFFFE,
    csUncalibrated = 0xFFFF,
};
using enum TExifColorSpace;

enum class TExifContrast : int32_t { cnTagMissing = -1, cnNormal, cnSoft, cnHard };
using enum TExifContrast;

enum class TExifExposureMode : int32_t { exTagMissing = -1, exAuto, exManual, exAutoBracket };
using enum TExifExposureMode;

enum class TExifExposureProgram : int32_t {
    eeTagMissing = -1,
    eeUndefined,
    eeManual,
    eeNormal,
    eeAperturePriority,
    eeShutterPriority,
    eeCreative,
    eeAction,
    eePortrait,
    eeLandscape,
};
using enum TExifExposureProgram;

enum class TExifFileSource : uint8_t { fsUnknown, fsFilmScanner, fsReflectionPrintScanner, fsDigitalCamera };
using enum TExifFileSource;

enum class TExifGainControl : int32_t { egTagMissing = -1, egNone, egLowGainUp, egHighGainUp, egLowGainDown, egHighGainDown };
using enum TExifGainControl;

enum class TExifLightSource : int32_t {
    elTagMissing = -1,
    elUnknown = 0,
    elDaylight = 1,
    elFluorescent = 2,
    elTungsten = 3,
    elFlash = 4,
    elFineWeather = 9,
    elCloudyWeather = 10,
    elShade = 11,
    elDaylightFluorescent = 12,
    elDayWhiteFluorescent = 13,
    elCoolWhiteFluorescent = 14,
    elWhiteFluorescent = 15,
    elStandardLightA = 17,
    elStandardLightB = 18,
    elStandardLightC = 19,
    elD55 = 20,
    elD65 = 21,
    elD75 = 22,
    elD50 = 23,
    elISOStudioTungsten = 24,
    elOther = 255,
};
using enum TExifLightSource;

enum class TExifMeteringMode : int32_t {
    emTagMissing = -1,
    emUnknown,
    emAverage,
    emCenterWeightedAverage,
    emSpot,
    emMultiSpot,
    emPattern,
    emPartial,
};
using enum TExifMeteringMode;

enum class TExifRendering : int32_t { erTagMissing = -1, erNormal, erCustom };
using enum TExifRendering;

enum class TExifSaturation : int32_t { euTagMissing = -1, euNormal, euLow, euHigh };
using enum TExifSaturation;

enum class TExifSceneCaptureType : int32_t { ecTagMissing = -1, ecStandard, ecLandscape, ecPortrait, ecNightScene };
using enum TExifSceneCaptureType;

enum class TExifSceneType : uint8_t { esUnknown, esDirectlyPhotographed };
using enum TExifSceneType;

enum class TExifSensingMethod : int32_t {
    esTagMissing = -1,
    esMonochrome = 1,
    esOneChip = 2,
    esTwoChip = 3,
    esThreeChip = 4,
    esColorSequential = 5,
    esTrilinear = 7,
    esColorSequentialLinear = 8,
};
using enum TExifSensingMethod;

enum class TExifSharpness : int32_t { ehTagMissing = -1, ehNormal, ehSoft, ehHard };
using enum TExifSharpness;

enum class TExifSubjectDistanceRange : int32_t { edTagMissing = -1, edUnknown, edMacro, edClose, edDistant };
using enum TExifSubjectDistanceRange;

enum class TExifWhiteBalanceMode : int32_t { ewTagMissing = -1, ewAuto, ewManual };
using enum TExifWhiteBalanceMode;

// A point of two signed 16-bit coordinates; (-1, -1) is the invalid point.
struct TSmallPoint {
    int16_t X = 0;
    int16_t Y = 0;
    constexpr bool operator==(const TSmallPoint&) const = default;
};
inline constexpr TSmallPoint InvalidSmallPoint{-1, -1};

// The German display texts of the orientations, indexed by their value.
inline constexpr std::array<std::string_view, 9> OrientationString = {
    "unbekannt",
    "normal",
    "horizontal gespiegelt",
    "um 180° gedreht",
    "vertical gespiegelt",
    "an Hauptdiagonale gespiegelt",
    "um 90° gedreht",
    "an Nebendiagonale gespiegelt",
    "um 270° gedreht",
};

// What a star rating is mirrored as, indexed by the rating; none for urUndefined.
inline constexpr std::array<std::string_view, 6> MSPhotoValues = {"", "1", "25", "50", "75", "99"};
inline constexpr std::array<std::string_view, 6> XMPBasicValues = {"", "1", "2", "3", "4", "5"};

// ---------------------------------------------------------------------------------------------
// Composite values: objects of the container that keep no value of their own but read and
// write its sections. Each setter reports one change, as the container's own setters do.

enum class TExifFlashMode : uint8_t { efUnknown, efCompulsoryFire, efCompulsorySuppression, efAuto };
using enum TExifFlashMode;

// What the strobe-return bits say.
enum class TExifStrobeLight : uint8_t { esNoDetectionFunction, esUndetected, esDetected };
using enum TExifStrobeLight;

// The XMP "Return" number of each strobe-light member.
inline constexpr std::array<int32_t, 3> StrobeLightValues = {0, 2, 3};

// The flag word of the flash tag: bit N is set when N belongs to the set.
using TWordBitSet = uint16_t;

// The flash tag 0x9209 (a word of flags) and the strobe energy 0xA20B of the Exif IFD, mirrored
// as the XMP structure exif:Flash and exif:FlashEnergy.
class TExifFlashInfo {
public:
    explicit TExifFlashInfo(TCustomExifData& AOwner) : FOwner(&AOwner) {}
    TExifFlashInfo(const TExifFlashInfo&) = delete;
    TExifFlashInfo& operator=(const TExifFlashInfo&) = delete;

    // The source's flag word and strobe energy; what the source lacks (all of it for none) is
    // removed here.
    void Assign(const TExifFlashInfo* Source);

    // 0 without a flash tag.
    TWordBitSet BitSet() const;
    // Also 0 is written: "no flash fired" is information, unlike a missing tag.
    void SetBitSet(TWordBitSet Value);
    bool Fired() const;
    void SetFired(bool Value);
    TExifFlashMode Mode() const;
    void SetMode(TExifFlashMode Value);
    // The camera has a flash function (the "no flash function" bit is clear).
    bool Present() const;
    void SetPresent(bool Value);
    bool RedEyeReduction() const;
    void SetRedEyeReduction(bool Value);
    TTiffLongWordFraction StrobeEnergy() const;
    // 0/0 removes the tag.
    void SetStrobeEnergy(TTiffLongWordFraction Value);
    TExifStrobeLight StrobeLight() const;
    void SetStrobeLight(TExifStrobeLight Value);
    // Neither a flag word nor a strobe energy.
    bool MissingOrInvalid() const;

private:
    void SetBits(TWordBitSet Mask, TWordBitSet Bits);

    TCustomExifData* FOwner;
};

// A digit of a version.
using TExifVersionElement = uint8_t;

// A version kept as four elements of one tag, as characters ("0230") or as numbers (2, 2, 0, 0).
// Major, Minor and Release are the elements from MajorIndex on.
class TCustomExifVersion {
public:
    TCustomExifVersion(const TCustomExifVersion&) = delete;
    TCustomExifVersion& operator=(const TCustomExifVersion&) = delete;

    // The three digits of the source; none or a source without a version removes the tag.
    void Assign(const TCustomExifVersion* Source);

    TExifVersionElement Major() const { return GetValue(FMajorIndex); }
    void SetMajor(TExifVersionElement Value) { SetValue(FMajorIndex, Value); }
    TExifVersionElement Minor() const { return GetValue(FMajorIndex + 1); }
    void SetMinor(TExifVersionElement Value) { SetValue(FMajorIndex + 1, Value); }
    TExifVersionElement Release() const { return GetValue(FMajorIndex + 2); }
    void SetRelease(TExifVersionElement Value) { SetValue(FMajorIndex + 2, Value); }
    // Major, the locale's decimal separator, Minor and Release ("2.30"); "" without a version.
    std::string AsString() const;
    std::string ToString() const { return AsString(); }
    // A digit, then optionally one separator and up to two more digits; "" removes the tag.
    // ERangeError for a character that is no digit, with nothing written.
    void SetAsString(std::string_view Value);
    // Major is 0.
    bool MissingOrInvalid() const;
    // Element Index of the tag as a digit, whatever one-byte type holds it; 0 when absent.
    TExifVersionElement GetValue(int Index) const;

    int MajorIndex() const { return FMajorIndex; }
    TExifSectionKind SectionKind() const { return FSectionKind; }
    bool StoreAsChar() const { return FStoreAsChar; }
    TTiffTagID TagID() const { return FTagID; }
    TTiffDataType TiffDataType() const { return FTiffDataType; }

protected:
    TCustomExifVersion(TCustomExifData& AOwner, TExifSectionKind ASectionKind, TTiffTagID ATagID, int AMajorIndex,
                       bool AStoreAsChar, TTiffDataType ATiffDataType);

private:
    bool TryGetByte(int Index, uint8_t& Byte) const;
    void SetValue(int Index, TExifVersionElement Value);

    TCustomExifData* FOwner;
    int FMajorIndex;
    TExifSectionKind FSectionKind;
    bool FStoreAsChar;
    TTiffTagID FTagID;
    TTiffDataType FTiffDataType;
};

class TExifVersion : public TCustomExifVersion {
public:
    explicit TExifVersion(TCustomExifData& AOwner) : TCustomExifVersion(AOwner, esDetails, ttExifVersion, 1, true, tdUndefined) {}
};

class TFlashPixVersion : public TCustomExifVersion {
public:
    explicit TFlashPixVersion(TCustomExifData& AOwner)
        : TCustomExifVersion(AOwner, esDetails, ttFlashPixVersion, 1, true, tdUndefined) {}
};

class TInteropVersion : public TCustomExifVersion {
public:
    explicit TInteropVersion(TCustomExifData& AOwner)
        : TCustomExifVersion(AOwner, esInterop, ttInteropVersion, 1, true, tdUndefined) {}
};

class TGPSVersion : public TCustomExifVersion {
public:
    explicit TGPSVersion(TCustomExifData& AOwner) : TCustomExifVersion(AOwner, esGPS, ttGPSVersionID, 0, false, tdByte) {}
};

enum class TTiffResolutionUnit : uint16_t { trNone = 1, trInch = 2, trCentimetre = 3 };
using enum TTiffResolutionUnit;

// A resolution: the X and Y tags (fractions) and the unit tag (a word) of one section, with XMP
// mirrors unless the schema is xsUnknown.
class TCustomExifResolution {
public:
    TCustomExifResolution(const TCustomExifResolution&) = delete;
    TCustomExifResolution& operator=(const TCustomExifResolution&) = delete;

    // X, Y and the unit of the source. None or a source without X and Y removes the three
    // tags; a source without a unit tag leaves none here, since an absent unit means inches.
    void Assign(const TCustomExifResolution* Source);

    TTiffLongWordFraction X() const;
    void SetX(TTiffLongWordFraction Value);
    TTiffLongWordFraction Y() const;
    void SetY(TTiffLongWordFraction Value);
    // trNone without a unit tag.
    TTiffResolutionUnit Unit() const;
    void SetUnit(TTiffResolutionUnit Value);
    TExifSection& Section() const;
    // Not both X and Y as unsigned fractions.
    bool MissingOrInvalid() const;
    // "300" x "300" with the unit after each number: a double quote for inches, "cm" for
    // centimetres; the locale's decimal separator. "" without a resolution.
    std::string ToString() const;

    TTiffTagID XTagID() const { return FXTagID; }
    TTiffTagID YTagID() const { return FYTagID; }
    TTiffTagID UnitTagID() const { return FUnitTagID; }

protected:
    TCustomExifResolution(TCustomExifData& AOwner, TExifSectionKind ASection, TTiffTagID AXTagID, TTiffTagID AYTagID,
                          TTiffTagID AUnitTagID, TXMPNamespace ASchema, std::string_view AXName, std::string_view AYName,
                          std::string_view AUnitName);

private:
    void Mirror(std::string_view Name, std::string_view Text);

    TCustomExifData* FOwner;
    TXMPNamespace FSchema;
    TExifSectionKind FSection;
    TTiffTagID FXTagID;
    TTiffTagID FYTagID;
    TTiffTagID FUnitTagID;
    std::string_view FXName;
    std::string_view FYName;
    std::string_view FUnitName;
};

class TImageResolution : public TCustomExifResolution {
public:
    explicit TImageResolution(TCustomExifData& AOwner)
        : TCustomExifResolution(AOwner, esGeneral, ttXResolution, ttYResolution, ttResolutionUnit, xsTIFF, "XResolution",
                                "YResolution", "ResolutionUnit") {}
};

class TFocalPlaneResolution : public TCustomExifResolution {
public:
    explicit TFocalPlaneResolution(TCustomExifData& AOwner)
        : TCustomExifResolution(AOwner, esDetails, ttFocalPlaneXResolution, ttFocalPlaneYResolution,
                                ttFocalPlaneResolutionUnit, xsExif, "FocalPlaneXResolution", "FocalPlaneYResolution",
                                "FocalPlaneResolutionUnit") {}
};

class TThumbnailResolution : public TCustomExifResolution {
public:
    explicit TThumbnailResolution(TCustomExifData& AOwner)
        : TCustomExifResolution(AOwner, esThumbnail, ttXResolution, ttYResolution, ttResolutionUnit, xsUnknown, "", "", "") {}
};

// The ISO speed ratings 0x8827 of the Exif IFD: a list of words, mirrored as the XMP sequence
// exif:ISOSpeedRatings. A tag of another type than word or small integer counts as missing.
class TISOSpeedRatings {
public:
    explicit TISOSpeedRatings(TCustomExifData& AOwner) : FOwner(&AOwner) {}
    TISOSpeedRatings(const TISOSpeedRatings&) = delete;
    TISOSpeedRatings& operator=(const TISOSpeedRatings&) = delete;

    // The source's list as words; none or a source without a list clears.
    void Assign(const TISOSpeedRatings* Source);
    // The values separated by ","; "" without a list.
    std::string AsString() const;
    std::string ToString() const { return AsString(); }
    // "" clears. EConvertError or ERangeError for a text that is no list of numbers, with
    // nothing written.
    void SetAsString(std::string_view Value);
    int Count() const;
    // 0 or less clears; a new list holds zeros.
    void SetCount(int Value);
    // 0 outside the list.
    uint16_t Items(int Index) const;
    // EListError "Listenindex außerhalb des gültigen Bereichs (%d)" outside the list.
    void SetItems(int Index, uint16_t Value);
    // Removes the tag and its mirror.
    void Clear();
    bool MissingOrInvalid() const { return ValidTag() == nullptr; }

private:
    TExifTag* ValidTag() const;
    // The mirror from the tag's values.
    void MirrorList();

    TCustomExifData* FOwner;
};

// ---------------------------------------------------------------------------------------------
// GPS coordinates and the enumerations of the GPS IFD. The member 0 of each enumeration (and -1
// of the differential) stands for an absent tag and stores nothing.

enum class TGPSLatitudeRef : uint8_t { ltMissingOrInvalid, ltNorth, ltSouth };
using enum TGPSLatitudeRef;
enum class TGPSLongitudeRef : uint8_t { lnMissingOrInvalid, lnWest, lnEast };
using enum TGPSLongitudeRef;
// Stored as the byte 0 (above) or 1 (below).
enum class TGPSAltitudeRef : uint8_t { alTagMissing, alAboveSeaLevel, alBelowSeaLevel };
using enum TGPSAltitudeRef;
enum class TGPSStatus : uint8_t { stMissingOrInvalid, stMeasurementActive, stMeasurementVoid };
using enum TGPSStatus;
enum class TGPSMeasureMode : uint8_t { mmUnknown, mm2D, mm3D };
using enum TGPSMeasureMode;
enum class TGPSSpeedRef : uint8_t { srMissingOrInvalid, srKilometresPerHour, srMilesPerHour, srKnots };
using enum TGPSSpeedRef;
enum class TGPSDirectionRef : uint8_t { drMissingOrInvalid, drTrueNorth, drMagneticNorth };
using enum TGPSDirectionRef;
enum class TGPSDistanceRef : uint8_t { dsMissingOrInvalid, dsKilometres, dsMiles, dsKnots };
using enum TGPSDistanceRef;
// Stored as a word.
enum class TGPSDifferential : int32_t { dfTagMissing = -1, dfWithoutCorrection, dfCorrectionApplied };
using enum TGPSDifferential;

// The letters the members of the letter enumerations are stored as, indexed by member.
inline constexpr std::array<char, 3> GPSStatusChars = {'\0', 'A', 'V'};
inline constexpr std::array<char, 3> GPSMeasureModeChars = {'\0', '2', '3'};
inline constexpr std::array<char, 4> GPSSpeedRefChars = {'\0', 'K', 'M', 'N'};
inline constexpr std::array<char, 3> GPSDirectionRefChars = {'\0', 'T', 'M'};
inline constexpr std::array<char, 4> GPSDistanceRefChars = {'\0', 'K', 'M', 'N'};
// The letters of a letter enumeration, found by its type.
constexpr const std::array<char, 3>& GPSLettersOf(TGPSStatus) { return GPSStatusChars; }
constexpr const std::array<char, 3>& GPSLettersOf(TGPSMeasureMode) { return GPSMeasureModeChars; }
constexpr const std::array<char, 4>& GPSLettersOf(TGPSSpeedRef) { return GPSSpeedRefChars; }
constexpr const std::array<char, 3>& GPSLettersOf(TGPSDirectionRef) { return GPSDirectionRefChars; }
constexpr const std::array<char, 4>& GPSLettersOf(TGPSDistanceRef) { return GPSDistanceRefChars; }

// The XMP (exif schema) name of a tag of the GPS IFD; "" for the references of the coordinates
// and for the tags XMP has no property for.
std::string_view GetGPSTagXMPName(TTiffTagID ID);
bool FindGPSTagXMPName(TTiffTagID ID, std::string& Name);

// A position on one axis: a tag of two or three unsigned fractions (degrees, minutes, seconds)
// and the one-letter reference tag before it. The XMP mirror is an XMP GPSCoordinate:
// "DDD,MM,SSk" when the values are whole, else "DDD,MM.mmk" with decimal minutes.
class TGPSCoordinate {
public:
    TGPSCoordinate(const TGPSCoordinate&) = delete;
    TGPSCoordinate& operator=(const TGPSCoordinate&) = delete;

    // Element 0, 1, 2 of the coordinate tag; 0/0 when absent.
    TTiffLongWordFraction GetValue(int Index) const;
    TTiffLongWordFraction Degrees() const { return GetValue(0); }
    TTiffLongWordFraction Minutes() const { return GetValue(1); }
    TTiffLongWordFraction Seconds() const { return GetValue(2); }
    // The reference letter in upper case; character 0 without one.
    char DirectionChar() const;
    // Character 0 removes the reference tag and the XMP coordinate; another letter is stored in
    // upper case and brings the XMP coordinate up to date.
    void SetDirectionChar(char Value);
    // "50,12,30N" with the fraction texts ("48,8,117/5N"), or, without seconds, the minutes as a
    // decimal with the locale's separator ("50,12.5N"); "" without degrees or minutes.
    std::string AsString() const;
    std::string ToString() const { return AsString(); }
    // No degrees, no minutes or no reference letter.
    bool MissingOrInvalid() const;

    TTiffTagID TagID() const { return FTagID; }
    TTiffTagID RefTagID() const { return FRefTagID; }
    std::string_view XMPName() const { return FXMPName; }

protected:
    TGPSCoordinate(TCustomExifData& AOwner, TTiffTagID ATagID);
    // The coordinate and letter of the source (of the same class); none or a source without a
    // coordinate removes both tags and the XMP coordinate.
    void AssignCoordinate(const TGPSCoordinate* Source);
    // Three elements, or two when Seconds is 0/0; then the letter.
    void AssignCoordinate(TTiffLongWordFraction Degrees, TTiffLongWordFraction Minutes, TTiffLongWordFraction Seconds,
                          char Direction);

private:
    TCustomExifData* FOwner;
    TTiffTagID FRefTagID;
    TTiffTagID FTagID;
    std::string_view FXMPName;
};

// A latitude or longitude: the coordinate with its typed direction, TSelf::DirectionChars
// holding the letter of each member of TDirection.
template <class TSelf, typename TDirection>
class TGPSCoordinateOf : public TGPSCoordinate {
public:
    void Assign(const TSelf* Source) { AssignCoordinate(Source); }
    void Assign(TTiffLongWordFraction Degrees, TTiffLongWordFraction Minutes, TTiffLongWordFraction Seconds,
                TDirection Direction)
    {
        AssignCoordinate(Degrees, Minutes, Seconds, TSelf::DirectionChars[static_cast<size_t>(Direction)]);
    }
    void Assign(uint32_t Degrees, uint32_t Minutes, TTiffLongWordFraction Seconds, TDirection Direction)
    {
        Assign(TTiffLongWordFraction(Degrees, 1), TTiffLongWordFraction(Minutes, 1), Seconds, Direction);
    }
    // ERangeError when the seconds do not fit an unsigned fraction.
    void Assign(uint32_t Degrees, uint32_t Minutes, TCurrency Seconds, TDirection Direction)
    {
        Assign(Degrees, Minutes, TTiffLongWordFraction::Create(Seconds), Direction);
    }
    void Assign(uint32_t Degrees, uint32_t Minutes, uint32_t Seconds, TDirection Direction)
    {
        Assign(Degrees, Minutes, TTiffLongWordFraction(Seconds, 1), Direction);
    }
    // The member of the reference letter; member 0 for none or another letter.
    TDirection Direction() const
    {
        const char Letter = DirectionChar();
        for (size_t I = 1; I < TSelf::DirectionChars.size(); ++I)
            if (TSelf::DirectionChars[I] == Letter) return static_cast<TDirection>(I);
        return TDirection{};
    }

protected:
    using TGPSCoordinate::TGPSCoordinate;
};

class TGPSLatitude : public TGPSCoordinateOf<TGPSLatitude, TGPSLatitudeRef> {
public:
    static constexpr std::array<char, 3> DirectionChars = {'\0', 'N', 'S'};
    TGPSLatitude(TCustomExifData& AOwner, TTiffTagID ATagID) : TGPSCoordinateOf(AOwner, ATagID) {}
};

class TGPSLongitude : public TGPSCoordinateOf<TGPSLongitude, TGPSLongitudeRef> {
public:
    static constexpr std::array<char, 3> DirectionChars = {'\0', 'W', 'E'};
    TGPSLongitude(TCustomExifData& AOwner, TTiffTagID ATagID) : TGPSCoordinateOf(AOwner, ATagID) {}
};

// The declarations of the accessors of each shape of Tessel.Exif.PropertyTable.h; their
// definitions are in Tessel.Exif.Properties.cpp. Own: declared by hand.
#define TESSEL_EXIF_DECLARE_VALUE(Name, Type) \
    Type Name();                              \
    void Set##Name(Type Value);
#define TESSEL_EXIF_DECLARE_TEXT(Name, Type) \
    std::string Name();                      \
    void Set##Name(std::string_view Value);
#define TESSEL_EXIF_DECLARE_Object(Name, Type) \
    Type& Name();                              \
    void Set##Name(const Type* Value);
#define TESSEL_EXIF_DECLARE_Own(Name, Type)
#define TESSEL_EXIF_DECLARE_GeneralString TESSEL_EXIF_DECLARE_TEXT
#define TESSEL_EXIF_DECLARE_GeneralWinString TESSEL_EXIF_DECLARE_TEXT
#define TESSEL_EXIF_DECLARE_DetailsString TESSEL_EXIF_DECLARE_TEXT
#define TESSEL_EXIF_DECLARE_GPSString TESSEL_EXIF_DECLARE_TEXT
#define TESSEL_EXIF_DECLARE_DetailsFraction TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_DetailsSFraction TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_DetailsDateTime TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_ExifImageSize TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_Orientation TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_WordEnum TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_ByteEnum TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_GPSFraction TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_GPSDirection TESSEL_EXIF_DECLARE_VALUE
#define TESSEL_EXIF_DECLARE_GPSLetter TESSEL_EXIF_DECLARE_VALUE

// ---------------------------------------------------------------------------------------------
// The container

// The EXIF data of one image: six sections (IFD0, Exif, Interop, GPS, IFD1, maker note), the
// thumbnail, an IPTC block found inside a TIFF's IFD0 and the XMP packet. Changes of the
// sections are counted and reported through OnChange; loading and clearing report nothing.
//
// The maker note goes through three stages: no type (TUnrecognizedMakerNote, no object); a type
// chosen when loading; the object, made when MakerNote or the esMakerNote section is first asked
// for, which reads the maker-note tag into that section. Any change of the maker-note tag returns
// to the first stage.
class TCustomExifData : public TNoRefCountInterfacedObject, public IExifSectionOwner {
public:
    using TChangeEvent = std::function<void(TCustomExifData& Sender)>;

    enum class TMakerNoteTypePriority : uint8_t { mtTestForLast, mtTestForFirst };
    using enum TMakerNoteTypePriority;

    // The sections from esGeneral to esMakerNote.
    class TEnumerator {
    public:
        explicit TEnumerator(TCustomExifData& Client) : FClient(&Client) {}
        TExifSection& GetCurrent() const { return FClient->GetSection(FSection); }
        bool MoveNext();

    private:
        TCustomExifData* FClient;
        bool FDoneFirst = false;
        TExifSectionKind FSection = esGeneral;
    };

    // Plain sections: they keep the file structure.
    TCustomExifData();
    TCustomExifData(const TCustomExifData&) = delete;
    TCustomExifData& operator=(const TCustomExifData&) = delete;
    ~TCustomExifData() override;

    // Drops the thumbnail, the maker note, every tag, the embedded IPTC data and, when asked,
    // the XMP packet. Reports nothing and leaves Modified false.
    void Clear(bool XMPPacketToo = true);

    // esGeneral..esMakerNote; the maker-note section is first read when its type is known.
    TExifSection& GetSection(TExifSectionKind Kind) override;
    TExifSection& Sections(TExifSectionKind Kind) { return GetSection(Kind); }
    TEnumerator GetEnumerator() { return TEnumerator(*this); }
    TForInIterator<TEnumerator> begin() { return TForInIterator<TEnumerator>(GetEnumerator()); }
    std::default_sentinel_t end() { return {}; }

    bool AlwaysWritePreciseTimes() override { return FAlwaysWritePreciseTimes; }
    void SetAlwaysWritePreciseTimes(bool Value) { FAlwaysWritePreciseTimes = Value; }
    bool EnforceASCII() override { return FEnforceASCII; }
    void SetEnforceASCII(bool Value) { FEnforceASCII = Value; }
    bool EnsureEnumsInRange() const { return FEnsureEnumsInRange; }
    void SetEnsureEnumsInRange(bool Value) { FEnsureEnumsInRange = Value; }
    TXMPWritePolicy XMPWritePolicy() const { return FXMPPacket.UpdatePolicy(); }
    void SetXMPWritePolicy(TXMPWritePolicy Value) { FXMPPacket.SetUpdatePolicy(Value); }
    // The byte order of the loaded TIFF structure, used when saving.
    TEndianness Endianness() const { return FEndianness; }
    void SetEndianness(TEndianness Value);
    // Something changed since the last load. Setting true reports a change; false only clears.
    bool Modified() const { return FModified; }
    void SetModified(bool Value);
    const TChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TChangeEvent Value) { FOnChange = std::move(Value); }

    TIPTCData& EmbeddedIPTC() { return FEmbeddedIPTC; }
    TXMPPacket& XMPPacket() { return FXMPPacket; }
    // IPTC data read from the same file. Like the embedded IPTC data it follows the description
    // (caption 2:120) and the capture time (2:55, 2:60) where it holds them, as writers that
    // keep the three kinds of metadata in step do; a save of this data into a file saves it too
    // when it changed. None for no such data.
    TIPTCData* LinkedIPTC() const { return FLinkedIPTC; }
    void SetLinkedIPTC(TIPTCData* Value) { FLinkedIPTC = Value; }

    // Nested; the changes made in between are reported once, by the outermost EndUpdate.
    void BeginUpdate() override { ++FUpdateCount; }
    void EndUpdate() override;
    bool Updating() const { return FUpdateCount > 0; }
    // Counted while updating, otherwise Modified and OnChange.
    void Changed(TExifSection* Section) override;

    // The maker-note object, made on first use. A type whose layout no longer fits (the make
    // changed since loading) falls back to TUnrecognizedMakerNote, as does a headerless one
    // that reads no tags.
    TExifMakerNote& GetMakerNote();
    TExifMakerNote& MakerNote() { return GetMakerNote(); }
    TExifMakerNoteClass MakerNoteType() const { return FMakerNoteType; }
    // The Exif section has a maker-note tag of 5 bytes or more, type UNDEFINED.
    bool HasMakerNote();
    // Back to the first stage; the maker-note section loses the tags read from the old note.
    void ResetMakerNoteType() override;

    // The process-wide list of classes a loaded maker note is probed with, last entry first.
    // Registering moves a class to the end (mtTestForFirst) or the start (mtTestForLast).
    static void RegisterMakerNoteType(TExifMakerNoteClass AClass, TMakerNoteTypePriority Priority);
    static void RegisterMakerNoteTypes(std::span<const TExifMakerNoteClass> AClasses, TMakerNoteTypePriority Priority);
    static void UnregisterMakerNoteType(TExifMakerNoteClass AClass);

    // A thumbnail that is not empty.
    bool HasThumbnail() const { return FThumbnailOrNil && !FThumbnailOrNil->Empty(); }
    // Made empty on first use. Changing it updates the thumbnail's size tags when present.
    TJPEGImage& GetThumbnail();
    TJPEGImage& Thumbnail() { return GetThumbnail(); }
    // A copy of Value; none or an empty picture removes the thumbnail.
    void SetThumbnail(const TJPEGImage* Value);

    // The image data IFD1 points at: the bytes of its JPEG thumbnail (OffsetsID
    // JPEGInterchangeFormat) or of each strip (StripOffsets), as far as they were there; no
    // pieces and OffsetsID 0 for an IFD1 without image data.
    struct TThumbnailImageData {
        TTiffTagID OffsetsID = 0;
        std::vector<std::vector<uint8_t>> Pieces;
        int64_t Size() const;
    };
    // The image data of the IFD1 loaded from an EXIF block, as long as the thumbnail has not
    // been changed or removed since: a save writes it back as it was, whether it is a picture
    // the codec reads or not.
    const std::optional<TThumbnailImageData>& LoadedThumbnailData() const { return FLoadedThumbnailData; }

    // No tags in any section and no thumbnail.
    bool GetEmpty();
    bool Empty() { return GetEmpty(); }

    // The date-times of IFD0 and of the Exif IFD, with their sub-second tags and XMP mirrors,
    // reported as one change. A missing value removes them.
    void SetAllDateTimeValues(TDateTimeTagValue NewValue);
    // Reads every typed property and writes it back, as one change: the XMP mirrors are brought
    // up to date and each setter's normal form is applied. The GPS date and time stamps stay as
    // they are; only their mirror is written.
    void Rewrite();

    // -----------------------------------------------------------------------------------------
    // Typed properties
    //
    // Getters never raise: an absent or malformed tag reads as the missing value ("", 0/0, the
    // missing record or the enumeration's first member). Setters write the tag (a missing value
    // removes it), then its XMP mirror under XMPWritePolicy, and report one change. A refused
    // write (ENotOnlyASCIIError, EIllegalEditOfExifData) leaves the mirror alone.

    // The accessor family, keyed by tag ID; the setters mirror the ID's XMP properties.
    std::string GetGeneralString(TTiffTagID ID);
    void SetGeneralString(TTiffTagID ID, std::string_view Value);
    std::string GetGeneralWinString(TTiffTagID ID);
    void SetGeneralWinString(TTiffTagID ID, std::string_view Value);
    std::string GetDetailsString(TTiffTagID ID);
    void SetDetailsString(TTiffTagID ID, std::string_view Value);
    TTiffLongWordFraction GetDetailsFraction(TTiffTagID ID);
    void SetDetailsFraction(TTiffTagID ID, TTiffLongWordFraction Value);
    // Either fraction type is read, an unsigned one bit for bit.
    TTiffLongIntFraction GetDetailsSFraction(TTiffTagID ID);
    void SetDetailsSFraction(TTiffTagID ID, TTiffLongIntFraction Value);
    TLongWordTagValue GetDetailsLongWord(TTiffTagID ID);
    // A width or height that fits a word stays in a word tag; anything else takes a long word.
    void SetExifImageSize(TTiffTagID ID, TLongWordTagValue Value);
    // With the sub-second tag of the ID.
    TDateTimeTagValue GetDetailsDateTime(TTiffTagID ID);
    void SetDetailsDateTime(TTiffTagID ID, TDateTimeTagValue Value);
    // Kind is esGeneral or esThumbnail; only the general one is mirrored.
    TTiffOrientation GetOrientation(TExifSectionKind Kind);
    void SetOrientation(TExifSectionKind Kind, TTiffOrientation Value);
    // 0xFFFF (the missing member) removes the tag and its mirror.
    void SetDetailsWordEnum(TTiffTagID ID, uint16_t Value);
    // 0 removes the tag and its mirror; others become one byte of UNDEFINED.
    void SetDetailsByteEnum(TTiffTagID ID, uint8_t Value);

    // The properties of Tessel.Exif.PropertyTable.h whose accessors have a standard shape: a
    // getter Name() and a setter SetName(...), a composite's by pointer.
#define TESSEL_EXIF_PROPERTY(Name, Type, Section, Tag, Access, ...) TESSEL_EXIF_DECLARE_##Access(Name, Type)
#include "Tessel.Exif.PropertyTable.h"
#undef TESSEL_EXIF_PROPERTY

    // The accessors of their own, in the table's order.
    TDateTimeTagValue DateTime();
    void SetDateTime(TDateTimeTagValue Value);
    // The Windows author, else the ASCII artist. An artist tag is updated or removed but never
    // created; text it cannot hold goes to the Windows tag.
    std::string Author();
    void SetAuthor(std::string_view Value);
    // The Windows comment, else the user comment of the Exif IFD (Unicode or ASCII).
    std::string Comments();
    // Writes the Windows comment, and the user comment too when there is one already.
    void SetComments(std::string_view Value);
    // The pieces of Keywords between the ";", untrimmed; always one more than there are ";".
    void GetKeywords(TStrings& Dest);
    void SetKeywords(const TStrings& NewWords);
    // The rating tag, else the XMP Basic rating; reading never changes the packet.
    TWindowsStarRating UserRating();
    void SetUserRating(TWindowsStarRating Value);

    TExifColorSpace ColorSpace();
    void SetColorSpace(TExifColorSpace Value);
    // The tag (0 there means unknown), else the focal length times FocalLength35mmScale,
    // rounded; missing when that is not known.
    TWordTagValue FocalLengthIn35mmFilm();
    // The factor from the focal length to its 35 mm equivalent: the two focal-length tags, else
    // the diagonal of a 36 x 24 mm frame over the sensor's. The sensor is taken from the maker
    // note where it tells it, else from the focal-plane resolution and the picture size the
    // camera wrote. 0 when nothing trustworthy gives it.
    double FocalLength35mmScale();
    void SetFocalLengthIn35mmFilm(TWordTagValue Value);
    // How far the maker note was moved when it was last saved.
    TLongIntTagValue OffsetSchema();
    void SetOffsetSchema(TLongIntTagValue Value);
    // The exposure time that the APEX shutter speed stands for; 0 without one.
    double ShutterSpeedInMSecs();
    // InvalidSmallPoint when there is no point.
    TSmallPoint SubjectLocation();
    void SetSubjectLocation(TSmallPoint Value);
    TExifWhiteBalanceMode WhiteBalance();

    std::string InteropTypeName();
    void SetInteropTypeName(std::string_view Value);

    // -----------------------------------------------------------------------------------------
    // Composite values: objects of the container, never replaced. Setting one copies the given
    // object's values into the container's own; none removes the value.

    TISOSpeedRatings& ISOSpeedRatings() { return FISOSpeedRatings; }
    // The container's own object changes nothing.
    void SetISOSpeedRatings(const TISOSpeedRatings* Value)
    {
        if (Value != &FISOSpeedRatings) FISOSpeedRatings.Assign(Value);
    }

    // -----------------------------------------------------------------------------------------
    // The GPS IFD. Mirrors go to the exif schema under the names GetGPSTagXMPName gives.

    // Element 0; setting 0/0 removes the tag.
    TTiffLongWordFraction GetGPSFraction(TTiffTagID ID);
    void SetGPSFraction(TTiffTagID ID, TTiffLongWordFraction Value);
    // "" removes the tag.
    std::string GetGPSString(TTiffTagID ID);
    void SetGPSString(TTiffTagID ID, std::string_view Value);
    // RefID is the reference tag of a direction (track, image direction, destination bearing).
    TGPSDirectionRef GetGPSDirection(TTiffTagID RefID);
    void SetGPSDirection(TTiffTagID RefID, TGPSDirectionRef Value);
    // Element Index (0 hours, 1 minutes, 2 seconds) of the time stamp. Setting one element
    // outside an update bracket removes the XMP time stamp, which it would leave stale.
    TTiffLongWordFraction GetGPSTimeStamp(int Index);
    void SetGPSTimeStamp(int Index, TTiffLongWordFraction Value);

    TGPSAltitudeRef GPSAltitudeRef();
    void SetGPSAltitudeRef(TGPSAltitudeRef Value);
    TTiffLongWordFraction GPSTimeStampHour() { return GetGPSTimeStamp(0); }
    void SetGPSTimeStampHour(TTiffLongWordFraction Value) { SetGPSTimeStamp(0, Value); }
    TTiffLongWordFraction GPSTimeStampMinute() { return GetGPSTimeStamp(1); }
    void SetGPSTimeStampMinute(TTiffLongWordFraction Value) { SetGPSTimeStamp(1, Value); }
    TTiffLongWordFraction GPSTimeStampSecond() { return GetGPSTimeStamp(2); }
    void SetGPSTimeStampSecond(TTiffLongWordFraction Value) { SetGPSTimeStamp(2, Value); }
    // The date stamp and the time stamp (whole seconds) as one value. A time stamp without a
    // date stamp takes the day of DateTime, else of DateTimeOriginal.
    TDateTimeTagValue GPSDateTimeUTC();
    // Both stamps, milliseconds dropped; a missing value removes them.
    void SetGPSDateTimeUTC(TDateTimeTagValue Value);
    TGPSDifferential GPSDifferential();
    void SetGPSDifferential(TGPSDifferential Value);

    // Clears (with the XMP packet), then reads the first EXIF block and the first XMP packet of
    // a JPEG or Photoshop file, or the TIFF structure of a TIFF file. False, with everything
    // cleared, for any other data. EInvalidTiffData for an EXIF block without its first IFD
    // offset, with what was read until then kept.
    bool LoadFromGraphic(TStream& Stream);
    // Reads one TIFF structure ("Exif" 00 00 in front is skipped, and then it is no TIFF file)
    // into the sections it has directories for.
    void AddFromStream(TStream& Stream, bool TiffImageSource = false);

protected:
    // The class of the sections the container makes.
    using TSectionClass = std::unique_ptr<TExifSection> (*)(IExifSectionOwner* Owner, TExifSectionKind Kind);
    explicit TCustomExifData(TSectionClass SectionClass);
    // The TIFF structure of the EXIF block loaded last, from its header on, when it had a maker
    // note or Kodak's IFD: what they reach beyond their tags is taken from there when saving.
    std::span<const uint8_t> LoadedBlock() const { return FLoadedBlock; }

private:
    // Runs Action in an update bracket and forgets the changes it makes. A load forgets those
    // made before it too, and leaves Modified false.
    template <typename F>
    void Unreported(bool IsLoad, F&& Action);
    void LoadDirectories(ITiffParser& Parser, bool TiffImageSource);
    void ChooseMakerNoteType();
    void ThumbnailChanged(TJPEGImage& Sender);
    // The XMP properties that mirror the tag, given the text form of its new value ("" removes).
    void MirrorText(TTiffTagID ID, std::string_view Text);
    // The XMP mirror of a date-time in the zone of the value it replaces, else of the tag's
    // offset tag; milliseconds only when there are any.
    void MirrorDateTime(TTiffTagID ID, TDateTimeTagValue Value);
    // The capture time into the IPTC date and time created that the IPTC data hold.
    void MirrorCaptureTimeIntoIPTC(TDateTimeTagValue Value);
    // Update applied to the application record of the embedded and of the linked IPTC data.
    void UpdateIPTCMirrors(const std::function<void(TIPTCSection& Application)>& Update);
    // The stored word of an enumeration tag, or Missing. With EnsureEnumsInRange a word outside
    // Min..Max is Missing too.
    template <typename TEnum>
    TEnum GetWordEnum(TExifSectionKind Kind, TTiffTagID ID, TEnum Missing, uint16_t Min, uint16_t Max);
    template <typename TEnum>
    TEnum GetDetailsByteEnum(TTiffTagID ID, TEnum Missing, uint8_t Max);
    // A letter enumeration of the GPS IFD: the member whose letter the tag's text starts with
    // (any case), else member 0. Member 0 removes the tag and its mirror.
    template <typename TEnum, size_t N>
    TEnum GetGPSLetter(TTiffTagID ID, const std::array<char, N>& Letters)
    {
        return static_cast<TEnum>(GPSLetterIndex(ID, Letters.data(), N));
    }
    template <typename TEnum, size_t N>
    void SetGPSLetter(TTiffTagID ID, const std::array<char, N>& Letters, TEnum Value)
    {
        SetGPSLetter(ID, Letters[static_cast<size_t>(Value)]);
    }
    size_t GPSLetterIndex(TTiffTagID ID, const char* Letters, size_t Count);
    void SetGPSLetter(TTiffTagID ID, char Letter);
    // A text ends at its first NUL: cameras pad fixed-size fields with more of them, and no
    // reader takes those for characters.
    static std::string UpToNul(std::string Text);

    bool FAlwaysWritePreciseTimes = false;
    bool FChangedWhileUpdating = false;
    TIPTCData FEmbeddedIPTC;
    TIPTCData* FLinkedIPTC = nullptr;
    TEndianness FEndianness = SmallEndian;
    bool FEnforceASCII = true;
    bool FEnsureEnumsInRange = true;
    TExifMakerNoteClass FMakerNoteType;
    std::vector<uint8_t> FLoadedBlock;
    bool FModified = false;
    std::array<std::unique_ptr<TExifSection>, 6> FSections;  // esGeneral..esMakerNote
    std::unique_ptr<TJPEGImage> FThumbnailOrNil;
    std::optional<TThumbnailImageData> FLoadedThumbnailData;
    int FUpdateCount = 0;
    TContainedXMPPacket FXMPPacket;
    TChangeEvent FOnChange;
    TExifFlashInfo FFlash{*this};
    TExifVersion FExifVersion{*this};
    TFlashPixVersion FFlashPixVersion{*this};
    TInteropVersion FInteropVersion{*this};
    TGPSVersion FGPSVersion{*this};
    TImageResolution FResolution{*this};
    TFocalPlaneResolution FFocalPlaneResolution{*this};
    TThumbnailResolution FThumbnailResolution{*this};
    TISOSpeedRatings FISOSpeedRatings{*this};
    TGPSLatitude FGPSLatitude{*this, ttGPSLatitude};
    TGPSLongitude FGPSLongitude{*this, ttGPSLongitude};
    TGPSLatitude FGPSDestLatitude{*this, ttGPSDestLatitude};
    TGPSLongitude FGPSDestLongitude{*this, ttGPSDestLongitude};
    // Last: it refers to the maker-note section, so it goes first.
    std::unique_ptr<TExifMakerNote> FMakerNoteValue;
};

// A row of Tessel.Exif.PropertyTable.h as data, for what looks properties up at run time.
struct TExifPropertyMirror {
    TXMPKnownNamespace Schema;
    std::string_view Name;  // empty: no mirror
    TXMPPropertyKind Kind;
};

struct TExifPropertyInfo {
    std::string_view Name;
    TExifSectionKind Section;
    TTiffTagID Tag;
    std::array<TExifPropertyMirror, 2> Mirrors;
    int ListOrder;  // 0: not in the EXIF list
    std::string_view ListCaption;
};

// Every row, in the table's order.
std::span<const TExifPropertyInfo> ExifPropertyTable();

// The thumbnail the EXIF data holds: at most this many bytes once encoded; a larger one is
// reduced to fit the standard size at JPEG quality 90 at most.
inline constexpr int64_t MaxExifThumbnailSize = 61440;
inline constexpr int StandardExifThumbnailWidth = 160;
inline constexpr int StandardExifThumbnailHeight = 120;

// A thumbnail still above MaxExifThumbnailSize bytes once reduced. Raised before anything changes.
class EExifThumbnailTooLarge : public ETesselExifException {
public:
    explicit EExifThumbnailTooLarge(int64_t Size);
};

// A maker note that refers to data behind its JPEG segment (counted from the TIFF header), in a
// segment that would have to grow: the data would move away from where the note says. Raised
// before anything is written.
class EMakerNoteDataBehindSegment : public ETesselExifException {
public:
    EMakerNoteDataBehindSegment();
};

// The container the application uses: every section accepts every edit. It saves itself as a
// TIFF structure (the EXIF block), and into JPEG, Photoshop and TIFF files without touching their
// pictures.
class TExifData : public TCustomExifData, public virtual IStreamPersistEx, public virtual ITiffRewriteCallback {
public:
    TExifData();

    TExtendableExifSection& Sections(TExifSectionKind Kind);

    bool RemovePaddingTagsOnSave() const { return FRemovePaddingTagsOnSave; }
    void SetRemovePaddingTagsOnSave(bool Value) { FRemovePaddingTagsOnSave = Value; }

    using TCustomExifData::LoadFromGraphic;
    // The picture's saved form.
    bool LoadFromGraphic(IStreamPersist& Graphic);
    // EFOpenError when the file cannot be opened.
    bool LoadFromGraphic(const std::string& FileName);
    // EInvalidJPEGHeader "JPEG header is not valid" for anything but a JPEG.
    void LoadFromJPEG(TStream& JPEGStream);
    void LoadFromJPEG(const std::string& FileName);
    void LoadFromJPEG(TJPEGImage& JPEGImage) { LoadFromGraphic(JPEGImage); }
    // One TIFF structure, replacing the tags; the XMP packet is kept.
    void LoadFromStream(TStream& Stream) override;
    bool GetEmpty() override { return TCustomExifData::GetEmpty(); }

    // Writes the TIFF structure at the stream's position: the header, IFD0, the Exif,
    // interoperability and GPS IFDs and IFD1 with its image data (see LoadedThumbnailData; else
    // the thumbnail), each directory followed by its values, in the byte order loaded. Pointer tags are made for the directories written and
    // removed for the others; padding tags go first under RemovePaddingTagsOnSave. A maker note
    // read from a file keeps its offset (moved back by OffsetSchema, which becomes 0), since its
    // own offsets may count from the TIFF header, and with it, as loaded, every byte its
    // directories, values and previews reach: directories that would overlap that, IFD0
    // included, move behind it, and the gaps are zeros. A thumbnail above MaxExifThumbnailSize
    // is reduced first; EExifThumbnailTooLarge, with nothing changed, when that is not enough.
    void SaveToStream(TStream& Stream) override;

    // Rewrites the file or picture with this data, its XMP packet included, in place of its
    // metadata (a file is replaced as a whole, see DoSaveToGraphic); data without tags removes
    // the EXIF block. EUnsupportedGraphicFormat for a format the library cannot write.
    void SaveToGraphic(const std::string& FileName);
    void SaveToGraphic(IStreamPersist& Graphic);
    void SaveToJPEG(const std::string& JPEGFileName, bool = true) { SaveToGraphic(JPEGFileName); }
    void SaveToJPEG(TJPEGImage& JPEGImage) { SaveToGraphic(JPEGImage); }
    void GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method);
    // A JPEG: the image size tags, when present, take the frame's size; then the EXIF and XMP
    // segments are replaced (an empty one removed). A new EXIF segment smaller than the old is
    // padded to its size, so that what follows keeps its place. EInvalidJPEGSegmentSize for an
    // EXIF block beyond one segment. A larger one whose maker note's preview lies behind every
    // APP0 and APP1 segment moves it along, and the note's offset to it is mended in the bytes
    // written; EMakerNoteDataBehindSegment for one whose note refers to anything else behind it,
    // before anything is written.
    void DoSaveToJPEG(TStream& InStream, TStream& OutStream);
    // A file of a block format: the EXIF block (a TIFF structure) and the XMP packet replace the
    // file's, or remove them when empty.
    void GetBlockChanges(TMetadataChanges& Changes);
    // A Photoshop file: the embedded IPTC data, the XMP packet and the EXIF block as resource
    // blocks in front of the file's other blocks.
    void DoSaveToPSD(TStream& InStream, TStream& OutStream);
    // A TIFF file: the first directory gets this data's IFD0 tags (those IsKnownExifTagInMainIFD
    // accepts, in place of the old ones), the embedded IPTC data, the XMP packet (an empty one
    // leaves the file's), and the Exif (with its interoperability directory) and GPS directories;
    // the picture's own tags and every other directory stay as they are. EInvalidTiffData when the
    // file has no first directory and this data has something to save: it must not be lost.
    void DoSaveToTIFF(TStream& InStream, TStream& OutStream);

    // The thumbnail made from Source, fitted into the size given; an empty Source removes it.
    void CreateThumbnail(const TJPEGImage& Source, int ThumbnailWidth = StandardExifThumbnailWidth,
                         int ThumbnailHeight = StandardExifThumbnailHeight);
    void CreateThumbnail(const TBitmap& Source, int ThumbnailWidth = StandardExifThumbnailWidth,
                         int ThumbnailHeight = StandardExifThumbnailHeight);
    // A thumbnail beyond the standard size is made anew at that size.
    void StandardizeThumbnail();

    // The tags of every section of Source (none: Clear); not the thumbnail, XMP, IPTC or settings.
    void Assign(TCustomExifData* Source);
    void RemoveMakerNote();
    // The first padding tag of each section.
    void RemovePaddingTags();

    // The rewrite of a TIFF file (DoSaveToTIFF).
    void AddNewTags(TTiffDirectoryRewriter& Rewriter) override;
    void RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType DataType, bool& Rewrite) override;

private:
    // Where a section's directory goes and how much it takes; a size of 0 is not written.
    struct TSavingInfo {
        int64_t StartOffset = 0;
        int64_t DirectorySize = 0;
        int64_t OffsettedDataSize = 0;
        int64_t End() const { return StartOffset + DirectorySize + OffsettedDataSize; }
    };
    using TSavingInfos = std::array<TSavingInfo, 6>;  // esGeneral..esMakerNote

    // The pointer tags of PointerKinds exist in Kind's section when their directories are
    // written (or point into the section itself), else they go; then the section's sizes.
    void InitSavingInfo(TSavingInfos& Infos, TExifSectionKind Kind, std::initializer_list<TExifSectionKind> PointerKinds);
    // The thumbnail's bytes as saved: reduced when too large.
    std::vector<uint8_t> ThumbnailToSave();
    // The image data IFD1 is written with: as loaded while the thumbnail is unchanged, else the
    // thumbnail's JPEG bytes; none when IFD1 is not written.
    std::optional<TThumbnailImageData> ThumbnailDataToSave();
    // Makes IFD1's offsets tag one LONG per piece and its lengths tag their lengths.
    void PrepareThumbnailTags(const TThumbnailImageData& Data);
    // Fills in the offsets of the pieces laid out one after the other from Start.
    void PlaceThumbnailData(const TThumbnailImageData& Data, int64_t Start);
    // The bytes from a loaded tag's data to the next directory or data of the structure it was
    // loaded from (its own size when nothing followed).
    int64_t OriginalExtentOf(TExifTag& Tag);
    // The maker-note tag has the bytes it was loaded with.
    bool MakerNoteIsAsLoaded(TExifTag& Note);
    // The part of the loaded structure that the maker-note tag keeps: its own bytes, the room
    // up to what followed them, and what its directories reach while it is as loaded.
    TTiffExtent MakerNoteExtent(TExifTag& Note);
    bool IsOwnSection(const ITiffDirectoryPtr& Directory, TExifSectionKind Kind);

    bool FRemovePaddingTagsOnSave = true;
    bool FFirstDirectoryRewritten = false;  // in the TIFF rewrite running
};

// ---------------------------------------------------------------------------------------------
// The JPEG picture with its metadata

// A set of a small enumeration.
template <typename TEnum>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<TEnum> Members)
    {
        for (TEnum M : Members) Include(M);
    }
    constexpr bool Contains(TEnum M) const { return FBits & Bit(M); }
    constexpr void Include(TEnum M) { FBits |= Bit(M); }
    constexpr void Exclude(TEnum M) { FBits &= ~Bit(M); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr uint32_t Bit(TEnum M) { return uint32_t{1} << static_cast<unsigned>(M); }
    uint32_t FBits = 0;
};

enum class TJPEGMetaDataKind : uint8_t { mkExif, mkIPTC, mkXMP };
using enum TJPEGMetaDataKind;
using TJPEGMetadataKinds = TEnumSet<TJPEGMetaDataKind>;
inline constexpr TJPEGMetadataKinds AllJPEGMetaDataKinds = {mkExif, mkIPTC, mkXMP};

// A JPEG picture with its EXIF data (and XMP packet) and its IPTC data, read whenever the picture
// is loaded, and written into the JPEG data it saves after any of them changed.
class TJPEGImageEx : public TJPEGImage {
public:
    enum class TAssignOption : uint8_t { jaPreserveMetadata };
    using enum TAssignOption;
    using TAssignOptions = TEnumSet<TAssignOption>;

    TJPEGImageEx();

    TExifData& ExifData() { return FExifData; }
    TIPTCData& IPTCData() { return FIPTCData; }
    TXMPPacket& XMPPacket() { return FExifData.XMPPacket(); }

    // The picture, then its metadata.
    void LoadFromStream(TStream& Stream) override;
    // The JPEG data as held when nothing changed since the last load; otherwise with the changed
    // EXIF data, XMP packet and IPTC data written into it. The picture keeps what it holds.
    void SaveToStream(TStream& Stream) override;
    // Reads the metadata of the JPEG data held.
    void ReloadTags();

    // The picture and its metadata.
    void Assign(const TJPEGImage& Source) override;
    // The bitmap encoded; the metadata are cleared.
    void Assign(const TBitmap& Source) override;
    // With jaPreserveMetadata the metadata segments (APP1 to APP15, pending changes included)
    // follow the new encoding's APP0 segment in their old order. The Adobe segment (APP14)
    // describes the old encoding's colours and is left behind.
    void Assign(const TBitmap& Source, TAssignOptions Options);

    // The EXIF thumbnail made from this picture; an empty picture removes it.
    void CreateThumbnail(int ThumbnailWidth = StandardExifThumbnailWidth, int ThumbnailHeight = StandardExifThumbnailHeight);
    // The segments of the JPEG data held.
    IJPEGHeaderParserPtr Segments(const TJPEGMarkers& MarkersToLookFor = AnyJPEGMarker);
    // Removes the segments of these markers (before the picture data); the markers removed.
    TJPEGMarkers RemoveSegments(const TJPEGMarkers& Markers);
    TJPEGMetadataKinds RemoveMetadata(TJPEGMetadataKinds Kinds);

protected:
    void Changed() override;

private:
    void SaveHeldData(TStream& Stream) { TJPEGImage::SaveToStream(Stream); }

    bool FChangedSinceLastLoad = false;
    TExifData FExifData;
    TIPTCData FIPTCData;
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

// Width x Height fitted into MaxWidth x MaxHeight, keeping the proportions; (0, 0) for an empty size.
TSize ProportionallyResizeExtents(int Width, int Height, int MaxWidth, int MaxHeight);
// Dest becomes Source drawn to the size ProportionallyResizeExtents gives, encoded at Dest's
// quality; an empty Source gives an empty Dest. Source and Dest may be one picture.
void CreateExifThumbnail(const TJPEGImage& Source, TJPEGImage& Dest, int MaxWidth = StandardExifThumbnailWidth,
                         int MaxHeight = StandardExifThumbnailHeight);
void CreateExifThumbnail(const TBitmap& Source, TJPEGImage& Dest, int MaxWidth = StandardExifThumbnailWidth,
                         int MaxHeight = StandardExifThumbnailHeight);

// Copies the JPEG of InStream without the metadata of Kinds: the EXIF and XMP APP1 segments, and
// the IPTC blocks of Photoshop APP13 segments (an APP13 keeps its other blocks). Returns the kinds
// found and left out; everything else is copied as it was.
TJPEGMetadataKinds DoRemoveMetaDataFromJPEG(TStream& InStream, TStream& OutStream, TJPEGMetadataKinds Kinds);
// The same for a picture, which is loaded again only when something was removed.
TJPEGMetadataKinds RemoveMetadataFromJPEG(TJPEGImage& JPEGImage, TJPEGMetadataKinds Kinds);

}  // namespace Tessel::Exif
