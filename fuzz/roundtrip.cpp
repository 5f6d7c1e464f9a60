// Any bytes loaded as a JPEG, Photoshop or TIFF file into the EXIF container, a few properties
// changed, saved into memory with the save method of the file's format and loaded again: the saved
// file holds the changed values, and every other typed property and the XMP packet read as the
// container held them, IFD1 with its image data included, and a maker note keeps its bytes and
// all they reach (its previews). The same through the JPEG picture with metadata, with its IPTC data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "Show.h"
#include "Tessel.Exif.Formats.h"
#include "Tessel.Exif.h"

using namespace Tessel::Exif;
using TesselFuzz::Check;
using TesselFuzz::Survives;

namespace {

// What `show` prints of the container, but for its IPTC member, which reads the file.
std::string ShowText(TExifData& Exif)
{
    ExifantCli::TJsonWriter Writer;
    Writer.BeginObject();
    TMemoryStream NoFile;
    Survives([&] { ExifantCli::WriteShowMembers("", NoFile, Exif, Writer); });
    return Writer.Text();
}

// IFD1's tags with their values, and the image data they point at, which a save must keep.
std::string ThumbnailDirectoryText(TExifData& Exif)
{
    std::string Text;
    for (const TExifTag& Tag : Exif.Sections(esThumbnail)) {
        TExifTag* First;
        // A save writes neither a tag it could not read nor a second one of the same ID.
        if (!Tag.WellFormed() || !Exif.Sections(esThumbnail).Find(Tag.ID(), First) || First != &Tag) continue;
        Text += std::to_string(Tag.ID()) + ' ' + std::to_string(static_cast<int>(Tag.DataType())) + ' ' + std::to_string(Tag.ElementCount()) + ' ' +
                std::string(reinterpret_cast<const char*>(Tag.Data()), static_cast<size_t>(Tag.DataSize())) + '\n';
    }
    if (const auto& Data = Exif.LoadedThumbnailData())
        for (const auto& Piece : Data->Pieces) Text += "piece " + std::string(Piece.begin(), Piece.end()) + '\n';
    return Text;
}

// A TIFF file keeps its own directories but for the metadata of the first, which does not take
// over the rating tag (a SHORT) from the container: there the rating is left alone, and its second
// directory, which the rewrite may bring into the order that makes it a thumbnail's, is not
// compared. The EXIF block of the other formats is written anew, its second directory with its
// tags and image data as loaded.
void Edit(TExifData& Exif, bool Tiff)
{
    Exif.SetImageDescription("Fuzzed description");
    Exif.SetOrientation(toRightTop);
    Exif.SetDateTimeOriginal(TDateTimeTagValue(45000.5));
    Exif.SetFNumber(TTiffLongWordFraction(28, 10));
    Exif.GPSLatitude().Assign(50, 12, TTiffLongWordFraction(305, 10), ltNorth);
    Exif.SetGPSAltitude(TTiffLongWordFraction(1234, 10));
    if (!Tiff) Exif.SetUserRating(urThreeStars);
    if (Tiff) Exif.Sections(esThumbnail).Clear();
}

void CheckEdited(TExifData& Exif, bool Tiff)
{
    Check(Exif.ImageDescription() == "Fuzzed description", "the description is saved");
    Check(Exif.Orientation() == toRightTop, "the orientation is saved");
    Check(Exif.DateTimeOriginal() == TDateTimeTagValue(45000.5), "the capture time is saved");
    Check(Exif.GPSLatitude().Seconds() == TTiffLongWordFraction(305, 10), "the latitude is saved");
    if (!Tiff) Check(Exif.UserRating() == urThreeStars, "the rating is saved");
}

// The TIFF structure of the first EXIF block of a JPEG or Photoshop file; empty without one.
std::string ExifBlock(TStream& File)
{
    std::string Block;
    const auto Take = [&Block](auto&& Blocks) {
        for (const auto& B : Blocks)
            if (B->IsExifBlock()) {
                Block = TesselFuzz::BytesOf(B->GetData());
                return;
            }
    };
    File.SetPosition(0);
    Survives([&] {
        TPSDInfo Info;
        if (HasJPEGHeader(File))
            Take(Enumerate(JPEGHeader(File, {jmApp1})));
        else if (HasPSDHeader(File))
            Take(Enumerate(ParsePSDHeader(File, Info)));
    });
    if (Block.starts_with(std::string_view(reinterpret_cast<const char*>(TJPEGSegment::ExifHeader.data()), TJPEGSegment::ExifHeader.size())))
        Block.erase(0, TJPEGSegment::ExifHeader.size());
    return Block;
}

// Where a loaded maker note lies in Block, the structure it was loaded from; none without one
// that keeps its place. A note an earlier writer moved (OffsetSchema) goes back by as much, and
// what it reached before the header then has no place: such a note is not compared.
std::optional<int64_t> MakerNoteOffset(TExifData& Exif, const std::string& Block)
{
    TExifTag* Note;
    if (Exif.Sections(esDetails).GetLongIntValue(ttOffsetSchema, 0, 0) > 0) return std::nullopt;
    if (!Exif.Sections(esDetails).Find(ttMakerNote, Note) || !Note->WellFormed() || Note->OriginalDataOffset() < 8 ||
        Note->DataSize() <= 4 || Note->OriginalDataOffset() + Note->DataSize() > static_cast<int64_t>(Block.size()))
        return std::nullopt;
    return Note->OriginalDataOffset();
}

// The bytes a maker note and all its directories reach in Block (its values and previews), and
// how far before the note they begin.
struct TNoteReach {
    int64_t Before;
    std::string Bytes;
};

std::optional<TNoteReach> MakerNoteReach(TExifData& Exif, const std::string& Block)
{
    const auto Offset = MakerNoteOffset(Exif, Block);
    if (!Offset) return std::nullopt;
    TExifTag* Note;
    Exif.Sections(esDetails).Find(ttMakerNote, Note);
    const auto Bytes = std::span(reinterpret_cast<const uint8_t*>(Block.data()), Block.size());
    const TTiffExtent Extent = Exif.MakerNote().Extent(Bytes, *Offset, Note->DataSize());
    return TNoteReach{*Offset - Extent.Begin,
                      Block.substr(static_cast<size_t>(Extent.Begin), static_cast<size_t>(Extent.End - Extent.Begin))};
}

// The saved note has the bytes it reached before around it, in the same place relative to it.
bool KeepsReach(TExifData& Saved, const std::string& Block, const TNoteReach& Reach)
{
    const auto Offset = MakerNoteOffset(Saved, Block);
    if (!Offset || *Offset < Reach.Before) return false;
    const auto Begin = static_cast<size_t>(*Offset - Reach.Before);
    return Begin + Reach.Bytes.size() <= Block.size() && Block.compare(Begin, Reach.Bytes.size(), Reach.Bytes) == 0;
}

void RemoveOffsetSchema(TExifData& Exif)
{
    while (Exif.Sections(esDetails).Remove(ttOffsetSchema)) {
    }
}

void RoundTripExifData(TStream& In)
{
    TExifData Exif;
    bool Loaded = false;
    In.SetPosition(0);
    if (!Survives([&] { Loaded = Exif.LoadFromGraphic(In); }) || !Loaded) return;
    In.SetPosition(0);
    // A sidecar holds XMP alone: EXIF values go there only as their XMP counterparts. Formats
    // that are only read, and a JPEG behind another program's header, have no save to check.
    const TDetectedGraphic Format = DetectGraphicFormat(In);
    if (std::string_view(Format.Name()) == "xmp" || (Format.Kind == gkBlocks && !Format.Entry->New()->CanWrite()) ||
        (Format.Kind == gkJPEG && !HasJPEGHeader(In)))
        return;
    In.SetPosition(0);
    const bool Tiff = HasTiffHeader(In);
    const auto NoteReach = Tiff ? std::nullopt : MakerNoteReach(Exif, ExifBlock(In));
    Edit(Exif, Tiff);
    TGraphicSaveMethod Method;
    In.SetPosition(0);
    Exif.GetGraphicSaveMethod(In, Method);
    Check(static_cast<bool>(Method), "a file that loads can be saved");
    TMemoryStream Out;
    In.SetPosition(0);
    if (!Survives([&] { Method(In, Out); })) return;
    // Saving may bring tags into line with the file (the image size of a JPEG). The rewrite of a
    // TIFF file undoes the move an OffsetSchema tag records and drops the tag, and with it any
    // second one, which the container may hold behind an unreadable first.
    if (Tiff) RemoveOffsetSchema(Exif);
    const std::string Expected = ShowText(Exif);
    const std::string ExpectedIFD1 = ThumbnailDirectoryText(Exif);
    TExifData Back;
    Out.SetPosition(0);
    Check(Survives([&] { Loaded = Back.LoadFromGraphic(Out); }) && Loaded, "a saved file loads");
    CheckEdited(Back, Tiff);
    if (Tiff) {
        Back.Sections(esThumbnail).Clear();
        RemoveOffsetSchema(Back);
    } else {
        Check(ThumbnailDirectoryText(Back) == ExpectedIFD1, "IFD1 and its image data are saved as loaded");
    }
    Check(ShowText(Back) == Expected, "a saved file reads as the container held it");
    if (NoteReach) Check(KeepsReach(Back, ExifBlock(Out), *NoteReach), "the maker note keeps its bytes and what they reach");
}

void RoundTripPicture(TStream& In)
{
    TJPEGImageEx Picture;
    In.SetPosition(0);
    if (!Survives([&] { Picture.LoadFromStream(In); }) || Picture.Empty()) return;
    Edit(Picture.ExifData(), false);
    Picture.IPTCData().SetObjectName("Fuzzed object");
    TMemoryStream Out;
    if (!Survives([&] { Picture.SaveToStream(Out); })) return;
    const std::string Expected = ShowText(Picture.ExifData());
    const std::string ExpectedIFD1 = ThumbnailDirectoryText(Picture.ExifData());
    TJPEGImageEx Back;
    Out.SetPosition(0);
    Check(Survives([&] { Back.LoadFromStream(Out); }), "a saved picture loads");
    CheckEdited(Back.ExifData(), false);
    Check(ThumbnailDirectoryText(Back.ExifData()) == ExpectedIFD1, "the picture's IFD1 is saved as loaded");
    Check(Back.IPTCData().ObjectName() == "Fuzzed object", "the picture's IPTC data is saved");
    Check(ShowText(Back.ExifData()) == Expected, "a saved picture reads as its metadata were");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TUserMemoryStream In(Data, static_cast<int64_t>(Size));
    RoundTripExifData(In);
    In.SetPosition(0);
    if (HasJPEGHeader(In)) RoundTripPicture(In);
    return 0;
}
