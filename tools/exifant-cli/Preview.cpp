/*
 * Defines the preview command, which finds the JPEG previews a raw file embeds and either lists
 * them or copies the largest one to the output file.
 */
#include "Preview.h"

#include <cstdio>
#include <exception>

#include "EmbeddedPreview.h"
#include "rtl/Classes.h"
#include "rtl/FileUtils.h"

namespace ExifantCli {

TCommand PreviewCommand()
{
    return {
        .Name = "preview",
        .OperandsSynopsis = "FILE [OUT]",
        .Summary = "writes the largest JPEG a raw file embeds (the picture the window shows of it)",
        .Description =
            "Finds the JPEGs a raw FILE (TIFF-based raw files, Fujifilm RAF) embeds beside its sensor data\n"
            "in its directories, its maker note or its header, and writes the largest to OUT, which is\n"
            "replaced as a whole once complete. With --list each is named instead, one line of offset\n"
            "and length each. FILE is only read. Exit status 1 when FILE embeds none or cannot be read.",
        .Options = {{"list", 0, {}, "names every embedded JPEG instead of writing one"}},
        .MinOperands = 1,
        .MaxOperands = 2,
        .Run =
            [](const TArguments& Args) {
                const std::string& FileName = Args.Operands[0];
                // The operand count alone allows one or two operands, so OUT is required here
                // unless --list is given; the usage error is raised before the file is opened.
                if (!Args.Has("list") && Args.Operands.size() < 2) throw EUsage("OUT is missing");
                try {
                    rtl::TFileStream Stream(FileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
                    if (Args.Has("list")) {
                        const auto All = Exifant::Core::EmbeddedJPEGs(Stream);
                        for (const auto& J : All)
                            std::printf("%lld %lld\n", static_cast<long long>(J.Offset), static_cast<long long>(J.Length));
                        if (All.empty()) std::fprintf(stderr, "%s: no embedded JPEG\n", FileName.c_str());
                        // The exit status reflects whether any JPEG was found; when none is,
                        // nothing goes to stdout and the file is named on stderr.
                        return All.empty() ? ExitFileFailed : ExitDone;
                    }
                    const auto Largest = Exifant::Core::LargestEmbeddedJPEG(Stream);
                    if (!Largest) {
                        std::fprintf(stderr, "%s: no embedded JPEG\n", FileName.c_str());
                        return ExitFileFailed;
                    }
                    // Created only once a preview is known to exist, so a FILE without one leaves
                    // OUT untouched; the bytes take OUT's place only at Commit.
                    rtl::TReplacementFile Out(Args.Operands[1]);
                    Stream.SetPosition(Largest->Offset);
                    Out.Stream().CopyFrom(Stream, Largest->Length);
                    Out.Commit();
                    return ExitDone;
                } catch (const std::exception& E) {
                    std::fprintf(stderr, "%s: %s\n", FileName.c_str(), E.what());
                    return ExitFileFailed;
                }
            },
    };
}

}  // namespace ExifantCli
