// A stand-in for the EXIF container: six sections and a record of what they told it; a way to get
// at the first directory of TIFF bytes built with TestTiff; loading a real container, counting
// its changes and looking at its XMP mirrors.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "Tessel.Exif.h"
#include "TestTiff.h"

namespace TestExif {

using namespace Tessel::Exif;

class TOwner : public IExifSectionOwner {
public:
    explicit TOwner(bool Extendable = true)
    {
        for (auto Kind : {esGeneral, esDetails, esInterop, esGPS, esThumbnail, esMakerNote}) {
            auto& Section = FSections[static_cast<size_t>(Kind)];
            if (Extendable)
                Section = std::make_unique<TExtendableExifSection>(this, Kind);
            else
                Section = std::make_unique<TExifSection>(this, Kind);
        }
    }

    TExifSection& GetSection(TExifSectionKind Kind) override { return *FSections[static_cast<size_t>(Kind)]; }
    TExtendableExifSection& Extendable(TExifSectionKind Kind)
    {
        return dynamic_cast<TExtendableExifSection&>(GetSection(Kind));
    }
    bool AlwaysWritePreciseTimes() override { return PreciseTimes; }
    bool EnforceASCII() override { return EnforceASCIIText; }
    void BeginUpdate() override { ++UpdateCount; }
    void EndUpdate() override
    {
        --UpdateCount;
        ++EndUpdates;
    }
    void Changed(TExifSection* Section) override
    {
        ChangedSections.push_back(Section);
        if (UpdateCount > 0) ++ChangesWhileUpdating;
    }
    void ResetMakerNoteType() override { ++MakerNoteResets; }

    bool PreciseTimes = false;
    bool EnforceASCIIText = true;
    int UpdateCount = 0;
    int EndUpdates = 0;
    int ChangesWhileUpdating = 0;
    int MakerNoteResets = 0;
    std::vector<TExifSection*> ChangedSections;

private:
    std::array<std::unique_ptr<TExifSection>, 7> FSections;  // indexed by kind; no esUserDefined
};

// The first directory of Tiff, parsed from Stream, which must outlive the directory.
inline IFoundTiffDirectoryPtr FirstDirectory(const TestTiff::Writer& Tiff, TMemoryStream& Stream)
{
    Tiff.CopyTo(Stream);
    auto Directories = ParseTiff(Stream)->GetEnumerator();
    return Directories.MoveNext() ? Directories.GetCurrent() : nullptr;
}

// Loads Data from the bytes of a file; the result of LoadFromGraphic.
inline bool LoadGraphic(TCustomExifData& Data, std::string_view Bytes)
{
    TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Stream.SetPosition(0);
    return Data.LoadFromGraphic(Stream);
}

// Counts the container's OnChange calls.
struct TChangeCounter {
    explicit TChangeCounter(TCustomExifData& Data)
    {
        Data.SetOnChange([this](TCustomExifData&) { ++Count; });
    }
    int Count = 0;
};

// A property of the packet, or null.
inline TXMPProperty* FindXMP(TXMPPacket& Packet, TXMPKnownNamespace Schema, std::string_view Name)
{
    TXMPSchema* S;
    TXMPProperty* P = nullptr;
    if (Packet.FindSchema(Schema, S)) S->FindProperty(Name, P);
    return P;
}

// Adds a property of the given kind holding Value.
inline void AddXMP(TXMPPacket& Packet, TXMPKnownNamespace Schema, std::string_view Name, TXMPPropertyKind Kind,
                   std::string_view Value)
{
    TXMPProperty& P = Packet.FindOrAddSchema(Schema).AddProperty(Name);
    P.SetKind(Kind);
    P.WriteValue(Value);
}

// The IDs of a section's tags in list order.
inline std::vector<TTiffTagID> IDsOf(TExifSection& Section)
{
    std::vector<TTiffTagID> IDs;
    for (auto& Tag : Section) IDs.push_back(Tag.ID());
    return IDs;
}

}  // namespace TestExif
