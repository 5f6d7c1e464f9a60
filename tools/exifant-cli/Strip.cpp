#include "Strip.h"

#include "Tessel.Exif.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// The new content of a file without the metadata of Kinds; none for a file without any of it.
std::unique_ptr<TGraphicReplacement> StripFile(const std::string& FileName, TJPEGMetadataKinds Kinds)
{
    auto Stream = rtl::OpenForSaving(FileName);
    bool Found = false;
    ReadChecked(*Stream, [&] {
        if (!HasJPEGHeader(*Stream)) throw EUnsupportedGraphicFormat();
        TMemoryStream Ignored;
        Found = !DoRemoveMetaDataFromJPEG(*Stream, Ignored, Kinds).Empty();
    });
    if (!Found) return nullptr;
    return std::make_unique<TGraphicReplacement>(std::move(Stream), [Kinds](TStream& S, TGraphicSaveMethod& Method) {
        if (HasJPEGHeader(S))
            Method = [Kinds](TStream& In, TStream& Out) { DoRemoveMetaDataFromJPEG(In, Out, Kinds); };
    });
}

}  // namespace

TCommand StripCommand()
{
    return {
        .Name = "strip",
        .OperandsSynopsis = "FILE...",
        .Summary = "removes EXIF, XMP or IPTC data from JPEG files in place",
        .Description =
            "Removes the metadata asked for from each JPEG FILE, all three kinds when none is named: the\n"
            "EXIF segments (with a camera's settings some cameras add in an APP0 segment), the XMP\n"
            "segments, and the IPTC data of Photoshop segments with its digest (their other resources\n"
            "stay).\n"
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
                if (Kinds.Empty()) Kinds = AllJPEGMetaDataKinds;
                return SaveFiles(Args.Operands, [&](const std::string& FileName) { return StripFile(FileName, Kinds); });
            },
    };
}

}  // namespace ExifantCli
