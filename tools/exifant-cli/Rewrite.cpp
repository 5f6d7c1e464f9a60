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

}  // namespace

int RunRewrite(const std::string& FileName, const std::string& OutFileName)
{
    try {
        // Replacing OUT would change FILE when both name one file.
        std::error_code Ignored;
        if (std::filesystem::equivalent(FileName, OutFileName, Ignored))
            throw EInvalidOperation("the output names the input file");
        SaveGraphicAs(FileName, OutFileName, DetectRewrite);
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "exifant-cli: %s: %s\n", FileName.c_str(), E.what());
        return 1;
    }
}

}  // namespace ExifantCli
