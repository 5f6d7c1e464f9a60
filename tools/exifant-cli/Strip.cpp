/*
 * Removes the chosen kinds of metadata from JPEG files and from block-based formats, and refuses
 * all other formats. StripFile first makes a trial pass to learn whether the file holds any of the
 * chosen data. For JPEG, that pass runs the real removal into a throwaway memory stream. It then
 * returns a replacement whose save method detects the format again on the stream it is given and
 * repeats the removal there. A file with nothing to remove yields no replacement.
 */
#include "Strip.h"

#include "Tessel.Exif.Formats.h"
#include "Tessel.Exif.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// A block format's changes that remove the blocks of Kinds; whether the file has any of them.
bool BlockRemovals(TStream& Stream, const TDetectedGraphic& Format, TJPEGMetadataKinds Kinds, TMetadataChanges& Changes)
{
    const TMetadataBlocks Blocks = ReadMetadataBlocks(Stream, Format);
    bool Found = false;
    // Only the kinds that are both asked for and present are marked as removed; the other members
    // of Changes keep what they held.
    if (Kinds.Contains(mkExif) && Blocks.Exif) {
        Changes.Exif = Changes.Exif.Removed();
        Found = true;
    }
    if (Kinds.Contains(mkXMP) && Blocks.XMP) {
        Changes.XMP = Changes.XMP.Removed();
        Found = true;
    }
    // Photoshop's other resources stay, as in a JPEG file.
    if (Kinds.Contains(mkIPTC) && (Blocks.IPTC || Blocks.Photoshop)) {
        Changes.IPTC = Changes.IPTC.Removed();
        Found = true;
    }
    return Found;
}

// The new content of a file without the metadata of Kinds; none for a file without any of it.
std::unique_ptr<TGraphicReplacement> StripFile(const std::string& FileName, TJPEGMetadataKinds Kinds)
{
    // The stream is opened for saving from the start so that the same stream can be handed to the
    // replacement.
    auto Stream = rtl::OpenForSaving(FileName);
    bool Found = false;
    ReadChecked(*Stream, [&] {
        const TDetectedGraphic Format = DetectGraphicFormat(*Stream);
        TMetadataChanges Ignored;
        if (Format.Kind == gkBlocks) {
            // This trial pass keeps only Found and throws the changes away; the save method works
            // them out again.
            Found = BlockRemovals(*Stream, Format, Kinds, Ignored);
            return;
        }
        if (Format.Kind != gkJPEG) throw EUnsupportedGraphicFormat();
        TMemoryStream Discarded;
        // Stripping into a discarded stream returns the kinds it removed; an empty result means
        // there was nothing to strip.
        Found = !DoRemoveMetaDataFromJPEG(*Stream, Discarded, Kinds).Empty();
    });
    if (!Found) return nullptr;
    return std::make_unique<TGraphicReplacement>(std::move(Stream), [Kinds](TStream& S, TGraphicSaveMethod& Method) {
        TGraphicHandlers Handlers;
        Handlers.SaveJPEG = [Kinds](TStream& In, TStream& Out) { DoRemoveMetaDataFromJPEG(In, Out, Kinds); };
        TMetadataChanges Removals;
        // For JPEG, Removals stays default, since SaveJPEG does the work there.
        if (const TDetectedGraphic Format = DetectGraphicFormat(S); Format.Kind == gkBlocks) BlockRemovals(S, Format, Kinds, Removals);
        // The changes the save path offers are replaced as a whole by the removals.
        Handlers.BlockChanges = [Removals](TMetadataChanges& Changes) { Changes = Removals; };
        GetGraphicSaveMethod(S, Handlers, Method);
    });
}

}  // namespace

TCommand StripCommand()
{
    return {
        .Name = "strip",
        .OperandsSynopsis = "FILE...",
        .Summary = "removes EXIF, XMP or IPTC data from JPEG files and block formats (PNG...) in place",
        .Description =
            "Removes the metadata asked for from each JPEG FILE, all three kinds when none is named: the\n"
            "EXIF segments (with a camera's settings some cameras add in an APP0 segment), the XMP\n"
            "segments, and the IPTC data of Photoshop segments with its digest (their other resources\n"
            "stay). In the formats that keep metadata in blocks of their own (PNG and the like) the blocks\n"
            "go the same way. TIFF and Photoshop files are refused: their metadata are their picture's.\n"
            "The picture and everything else are copied unchanged; the new content replaces the file as a\n"
            "whole once it is complete, keeping its permissions. A file without such data is left as it\n"
            "is. A file that cannot be saved is named with the reason and stays as it was; the other\n"
            "files are still processed.",
        .Options =
            {
                {"exif", 0, {}, "the EXIF data"},
                {"xmp", 0, {}, "the XMP packet"},
                {"iptc", 0, {}, "the IPTC data"},
            },
        .Run =
            [](const TArguments& Args) {
                TJPEGMetadataKinds Kinds;
                if (Args.Has("exif")) Kinds.Include(mkExif);
                if (Args.Has("xmp")) Kinds.Include(mkXMP);
                if (Args.Has("iptc")) Kinds.Include(mkIPTC);
                // When no kind is named, all three are removed.
                if (Kinds.Empty()) Kinds = AllJPEGMetaDataKinds;
                return SaveFiles(Args.Operands, [&](const std::string& FileName) { return StripFile(FileName, Kinds); });
            },
    };
}

}  // namespace ExifantCli
