// IPTC-IIM data: data sets in nine records, read from and written into JPEG, PSD and TIFF files.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

using TIPTCTagID = uint8_t;
using TIPTCSectionID = uint8_t;  // 1..9

class TIPTCData;
class TIPTCSection;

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
    // The text encoded as the container says (UTF-8 or Windows-1252).
    void WriteString(std::string_view NewValue);
    // The bytes as they are.
    void WriteString(std::span<const uint8_t> NewValue);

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

private:
    friend class TIPTCTag;
    friend class TIPTCData;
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
    bool AlwaysAssumeUTF8Encoding() const { return FAlwaysAssumeUTF8Encoding; }
    void SetAlwaysAssumeUTF8Encoding(bool Value) { FAlwaysAssumeUTF8Encoding = Value; }
    TMetadataLoadErrors LoadErrors() const { return FLoadErrors; }
    const IMetadataBlockPtr& DataToLazyLoad() const { return FDataToLazyLoad; }
    void SetDataToLazyLoad(const IMetadataBlockPtr& Value);

    void Clear();
    void Assign(const TIPTCData* Source);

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
