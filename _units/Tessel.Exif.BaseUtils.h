// Containers of the metadata library: raw metadata blocks and tag-value records, JPEG marker
// segments, JPEG rewriting, Photoshop resource blocks and PSD headers.
//
// Interfaces are abstract classes handed around as std::shared_ptr; interface inheritance is
// virtual so that a class can implement an interface and derive from a class implementing its
// base. Objects whose lifetime belongs to an owner hand themselves out through
// TNoRefCountInterfacedObject::InterfaceRef, a pointer that does not keep them alive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Tessel.Exif.StreamHelper.h"

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// Library exceptions

RTL_DECLARE_EXCEPTION(ETesselExifException, Exception);

class EUnsupportedGraphicFormat : public ETesselExifException {
public:
    EUnsupportedGraphicFormat();
    using ETesselExifException::ETesselExifException;
};

class EInvalidJPEGHeader : public ETesselExifException {
public:
    EInvalidJPEGHeader();
    using ETesselExifException::ETesselExifException;
};

class EInvalidPSDHeader : public ETesselExifException {
public:
    EInvalidPSDHeader();
    using ETesselExifException::ETesselExifException;
};

class EInvalidTiffData : public ETesselExifException {
public:
    EInvalidTiffData();
    using ETesselExifException::ETesselExifException;
};

// ---------------------------------------------------------------------------------------------
// Persistence and lifetime

class IStreamPersistEx : public virtual IStreamPersist {
public:
    virtual bool GetEmpty() = 0;
};

// Base of objects destroyed by their owner that still expose interfaces.
class TNoRefCountInterfacedObject {
public:
    virtual ~TNoRefCountInterfacedObject() = default;

    // This object as interface I, without ownership: the pointer is valid while the owner keeps
    // the object. Empty when the object does not implement I.
    template <class I>
    std::shared_ptr<I> InterfaceRef()
    {
        return std::shared_ptr<I>(std::shared_ptr<void>(), dynamic_cast<I*>(this));
    }
};

// ---------------------------------------------------------------------------------------------
// Header constants of JPEG segments

struct TJPEGSegment {
    // "Exif" 00 00, the start of an EXIF APP1 segment's data.
    static const std::array<uint8_t, 6> ExifHeader;
    // The XMP namespace name for packets in JPEG with one zero byte: the start of an XMP APP1
    // segment's data.
    static const std::array<uint8_t, 29> XMPHeader;
};

// ---------------------------------------------------------------------------------------------
// Metadata blocks

class IMetadataBlock {
public:
    virtual ~IMetadataBlock() = default;
    virtual TCustomMemoryStream& GetData() = 0;
    virtual bool IsExifBlock(bool CheckID = true) = 0;
    virtual bool IsIPTCBlock(bool CheckID = true) = 0;
    virtual bool IsXMPBlock(bool CheckID = true) = 0;
};
using IMetadataBlockPtr = std::shared_ptr<IMetadataBlock>;

class TMetadataBlock : public virtual IMetadataBlock {
public:
    // A block's own storage; while DisableChanges is set, writing and resizing fail with
    // "Stream is read-only".
    class TDataStream : public TMemoryStream {
    public:
        ~TDataStream() override;
        int64_t Write(const void* Buffer, int64_t Count) override;
        void SetSize(int64_t NewSize) override;
        bool DisableChanges() const { return FDisableChanges; }
        void SetDisableChanges(bool Value) { FDisableChanges = Value; }

    protected:
        void Realloc(int64_t NewCapacity) override;

    private:
        bool FDisableChanges = false;
    };

    // Lets DataSource save itself into the data (position left at the end) when given.
    explicit TMetadataBlock(IStreamPersist* DataSource = nullptr);
    // Copies BytesToRead bytes from DataSource's position; EReadError when it is short.
    TMetadataBlock(TStream& DataSource, int32_t BytesToRead);

    TCustomMemoryStream& GetData() override { return FData; }
    TDataStream& Data() { return FData; }
    bool IsExifBlock(bool CheckID = true) override;
    bool IsIPTCBlock(bool CheckID = true) override;
    bool IsXMPBlock(bool CheckID = true) override;

protected:
    virtual bool HasExifBlockID() { return false; }
    virtual bool HasIPTCBlockID() { return false; }
    virtual bool HasXMPBlockID() { return false; }

    TDataStream FData;
};

// ---------------------------------------------------------------------------------------------
// IPTC data-set headers

struct TIPTCTagInfo {
    uint8_t SectionID = 0;  // record number 1..9
    uint8_t TagID = 0;      // data-set number
    int32_t DataSize = 0;
};

struct TAdobeResBlock {
    static constexpr uint8_t NewIPTCTagMarker = 0x1C;

    // Reads a data-set header: marker 1C, record 1..9, data set, 16-bit big-endian size. A size
    // with the top bit set announces an extended size: FF FC (4 bytes follow), FF FE (2 bytes),
    // FF FF (1 byte), or 80 01..80 04 (1..4 bytes). Negative or unreadable extended sizes are
    // not a header. On failure, or with AlwaysResetStreamPos, the stream goes back 5 bytes.
    static bool TryReadIPTCHeader(TStream& Stream, TIPTCTagInfo& TagInfo, bool AlwaysResetStreamPos = false);
};

// ---------------------------------------------------------------------------------------------
// Load errors of TIFF directories

enum class TMetadataLoadError : uint8_t { leBadOffset, leBadTagCount, leBadTagHeader };
using enum TMetadataLoadError;

// A set of TMetadataLoadError.
class TMetadataLoadErrors {
public:
    constexpr TMetadataLoadErrors() = default;
    constexpr TMetadataLoadErrors(std::initializer_list<TMetadataLoadError> Errors)
    {
        for (auto E : Errors) Include(E);
    }
    constexpr void Include(TMetadataLoadError E) { FBits |= Bit(E); }
    constexpr void Exclude(TMetadataLoadError E) { FBits &= static_cast<uint8_t>(~Bit(E)); }
    constexpr bool Contains(TMetadataLoadError E) const { return FBits & Bit(E); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TMetadataLoadErrors& operator+=(TMetadataLoadErrors Other)
    {
        FBits |= Other.FBits;
        return *this;
    }
    constexpr bool operator==(const TMetadataLoadErrors&) const = default;

private:
    static constexpr uint8_t Bit(TMetadataLoadError E) { return static_cast<uint8_t>(1u << static_cast<uint8_t>(E)); }
    uint8_t FBits = 0;
};

// ---------------------------------------------------------------------------------------------
// Tag-value records: a value with a missing-or-invalid state. Comparisons with a missing side are
// false, except that two missing values are equal (and <=, >=).

struct TDateTimeTagValue {
    static constexpr TDateTime FirstValidDateTime = -693593.0;  // 0001-01-01
    static constexpr TDateTime MissingOrInvalidValue = -700000.0;

    TDateTime FValue = MissingOrInvalidValue;

    constexpr TDateTimeTagValue() = default;
    constexpr TDateTimeTagValue(TDateTime Value) : FValue(Value) {}
    static constexpr TDateTimeTagValue CreateMissingOrInvalid() { return {}; }
    static TDateTimeTagValue CreateFromString(std::string_view AString);

    constexpr bool MissingOrInvalid() const { return FValue < FirstValidDateTime; }
    constexpr TDateTime Value() const { return FValue; }
    constexpr operator TDateTime() const { return FValue; }

    friend constexpr bool operator==(TDateTimeTagValue A, TDateTimeTagValue B)
    {
        return A.MissingOrInvalid() ? B.MissingOrInvalid() : (!B.MissingOrInvalid() && A.FValue == B.FValue);
    }
    friend constexpr bool operator<(TDateTimeTagValue A, TDateTimeTagValue B)
    {
        return !A.MissingOrInvalid() && !B.MissingOrInvalid() && A.FValue < B.FValue;
    }
    friend constexpr bool operator>(TDateTimeTagValue A, TDateTimeTagValue B) { return B < A; }
    friend constexpr bool operator<=(TDateTimeTagValue A, TDateTimeTagValue B) { return A == B || A < B; }
    friend constexpr bool operator>=(TDateTimeTagValue A, TDateTimeTagValue B) { return A == B || A > B; }
};

// The integer records share their logic; T is the value type.
template <typename T>
struct TIntegerTagValue {
    T FValue = 0;
    bool FMissingOrInvalid = true;

    constexpr TIntegerTagValue() = default;
    constexpr TIntegerTagValue(T Value) : FValue(Value), FMissingOrInvalid(false) {}
    constexpr bool MissingOrInvalid() const { return FMissingOrInvalid; }
    constexpr T Value() const { return FValue; }

    friend constexpr bool operator==(const TIntegerTagValue& A, const TIntegerTagValue& B)
    {
        return A.FValue == B.FValue && A.FMissingOrInvalid == B.FMissingOrInvalid;
    }
    friend constexpr bool operator<(const TIntegerTagValue& A, const TIntegerTagValue& B)
    {
        return !A.FMissingOrInvalid && !B.FMissingOrInvalid && A.FValue < B.FValue;
    }
    friend constexpr bool operator>(const TIntegerTagValue& A, const TIntegerTagValue& B) { return B < A; }
    friend constexpr bool operator<=(const TIntegerTagValue& A, const TIntegerTagValue& B) { return A == B || A < B; }
    friend constexpr bool operator>=(const TIntegerTagValue& A, const TIntegerTagValue& B) { return A == B || A > B; }
};

struct TLongIntTagValue : TIntegerTagValue<int32_t> {
    using TIntegerTagValue::TIntegerTagValue;
    constexpr TLongIntTagValue(TIntegerTagValue V) : TIntegerTagValue(V) {}
    static constexpr TLongIntTagValue CreateMissingOrInvalid() { return {}; }
    static TLongIntTagValue CreateFromString(std::string_view AString);
    constexpr operator int32_t() const { return FValue; }
    constexpr operator int64_t() const { return FValue; }
    constexpr TLongIntTagValue operator-() const
    {
        // Negating the smallest value keeps it; no overflow.
        return FMissingOrInvalid ? TLongIntTagValue() : TLongIntTagValue(static_cast<int32_t>(0u - static_cast<uint32_t>(FValue)));
    }
};

struct TLongWordTagValue : TIntegerTagValue<uint32_t> {
    using TIntegerTagValue::TIntegerTagValue;
    constexpr TLongWordTagValue(TIntegerTagValue V) : TIntegerTagValue(V) {}
    static constexpr TLongWordTagValue CreateMissingOrInvalid() { return {}; }
    static TLongWordTagValue CreateFromString(std::string_view AString);
    constexpr operator uint32_t() const { return FValue; }
    constexpr operator int64_t() const { return FValue; }
    constexpr operator uint64_t() const { return FValue; }
};

struct TWordTagValue : TIntegerTagValue<uint16_t> {
    using TIntegerTagValue::TIntegerTagValue;
    constexpr TWordTagValue(TIntegerTagValue V) : TIntegerTagValue(V) {}
    static constexpr TWordTagValue CreateMissingOrInvalid() { return {}; }
    static TWordTagValue CreateFromString(std::string_view AString);
    constexpr operator uint16_t() const { return FValue; }
    constexpr operator int32_t() const { return FValue; }
    constexpr operator int64_t() const { return FValue; }
    constexpr operator uint64_t() const { return FValue; }
    constexpr operator TLongIntTagValue() const
    {
        return FMissingOrInvalid ? TLongIntTagValue() : TLongIntTagValue(static_cast<int32_t>(FValue));
    }
    constexpr operator TLongWordTagValue() const
    {
        return FMissingOrInvalid ? TLongWordTagValue() : TLongWordTagValue(static_cast<uint32_t>(FValue));
    }
};

// ---------------------------------------------------------------------------------------------
// Text utilities

// UTF-8 bytes as text; ill-formed sequences become U+FFFD.
std::string UTF8ToString(const void* UTF8Buffer, int64_t ByteLen);
// Two upper-case hexadecimal digits per byte.
std::string BinToHexStr(const void* Data, int64_t Size);

}  // namespace Tessel::Exif
