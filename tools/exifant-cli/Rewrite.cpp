#include "Rewrite.h"

#include <cstdio>
#include <filesystem>

#include "FileFormat.h"
#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.TiffUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// No metadata changes: JPEG without new sources, TIFF without a callback.
void DetectRewrite(TStream& Stream, TGraphicSaveMethod& Method)
{
    switch (DetectFileFormat(Stream)) {
    case ffJPEG: Method = [](TStream& In, TStream& Out) { UpdateApp1JPEGSegments(In, Out, nullptr, nullptr); }; break;
    case ffTIFF: Method = [](TStream& In, TStream& Out) { RewriteTiff(In, Out, nullptr); }; break;
    case ffPSD:
    case ffUnknown: break;
    }
}

// JPEG files keep their segments (EXIF and XMP moved up behind APP0), TIFF files get their
// directory structure written anew. OUT is created or replaced atomically; FILE is only read.
int RunRewrite(const std::string& FileName, const std::string& OutFileName)
{
    try {
        // Replacing OUT would change FILE when both name one file.
        std::error_code Ignored;
        if (std::filesystem::equivalent(FileName, OutFileName, Ignored))
            throw EInvalidOperation("the output names the input file");
        SaveGraphicAs(FileName, OutFileName, DetectRewrite);
        return ExitDone;
    } catch (const std::exception& E) {
        ReportFileError(FileName, E.what());
        return ExitFileFailed;
    }
}

}  // namespace

TCommand RewriteCommand()
{
    return {
        .Name = "rewrite",
        .OperandsSynopsis = "FILE",
        .Summary = "FILE through the lossless rewriter into the file given by --to",
        .Description = "Passes FILE (JPEG or TIFF) through the lossless rewriter without any metadata change and\n"
                       "writes the result to OUT, which is created or replaced as a whole. FILE is never modified.",
        .Options = {{"to", 't', "OUT", "the file to write (required)"}},
        .MaxOperands = 1,
        .Run =
            [](const TArguments& Args) {
                if (!Args.Has("to")) throw EUsage("missing --to=OUT");
                return RunRewrite(Args.Operands[0], Args.Value("to"));
            },
    };
}

}  // namespace ExifantCli
