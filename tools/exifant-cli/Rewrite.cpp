#include "Rewrite.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Tessel.Exif.Formats.h"
#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.TiffUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// No metadata changes: JPEG without new sources, TIFF without a callback, a block format with
// every block kept.
void DetectRewrite(TStream& Stream, TGraphicSaveMethod& Method)
{
    TGraphicHandlers Handlers;
    Handlers.SaveJPEG = [](TStream& In, TStream& Out) { UpdateApp1JPEGSegments(In, Out, nullptr, nullptr); };
    Handlers.SaveTIFF = [](TStream& In, TStream& Out) { RewriteTiff(In, Out, nullptr); };
    Handlers.BlockChanges = [](TMetadataChanges&) {};
    GetGraphicSaveMethod(Stream, Handlers, Method);
}

// The output as a stream that is written from start to end: "-" for the standard output, or an
// existing pipe or character device. None for a name to create or replace as a file.
std::unique_ptr<TFileStream> OpenOutputStream(const std::string& OutFileName)
{
    if (OutFileName == "-") {
        const int Handle = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (Handle < 0) throw EOSError(errno, SysErrorMessage(errno));
        return std::make_unique<TFileStream>(Handle, OutFileName);
    }
    struct stat St;
    if (::stat(OutFileName.c_str(), &St) != 0 || S_ISREG(St.st_mode)) return nullptr;
    if (!S_ISFIFO(St.st_mode) && !S_ISCHR(St.st_mode))
        throw EFCreateError(Format("Datei %s kann nicht erstellt werden. %s", OutFileName,
                                   S_ISDIR(St.st_mode) ? SysErrorMessage(EISDIR) : std::string("Not a regular file, a pipe or a character device")),
                            S_ISDIR(St.st_mode) ? EISDIR : EEXIST);
    // A pipe waits here for its reader.
    const int Handle = ::open(OutFileName.c_str(), O_WRONLY | O_CLOEXEC);
    if (Handle < 0)
        throw EFOpenError(Format("Datei %s kann nicht geöffnet werden. %s", OutFileName, SysErrorMessage(errno)), errno);
    return std::make_unique<TFileStream>(Handle, OutFileName);
}

// The whole rewritten content, then written to Out in one pass: a pipe cannot seek.
void RewriteToStream(const std::string& FileName, TStream& Out)
{
    TMemoryStream Content;
    {
        TFileStream Source(FileName, fmOpenRead | fmShareDenyWrite);
        Content.LoadFromStream(Source);
    }
    DoSaveToGraphic(Content, DetectRewrite);
    Content.SaveToStream(Out);
}

// JPEG files keep their segments (EXIF and XMP moved up behind APP0), TIFF files get their
// directory structure written anew. OUT is created or replaced atomically; FILE is only read.
int RunRewrite(const std::string& FileName, const std::string& OutFileName)
{
    try {
        if (const auto Out = OpenOutputStream(OutFileName)) {
            RewriteToStream(FileName, *Out);
            return ExitDone;
        }
        // Replacing OUT would change FILE when both name one file.
        std::error_code Ignored;
        if (std::filesystem::equivalent(FileName, OutFileName, Ignored))
            throw EInvalidOperation("the output names the input file");
        SaveGraphicAs(FileName, OutFileName, DetectRewrite);
        return ExitDone;
    } catch (const std::exception& E) {
        ReportFileError(FileName, E);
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
        .Description = "Passes FILE (JPEG, TIFF, a raw file built on TIFF, PNG or another format whose blocks the\n"
                       "library writes) through the lossless rewriter without any metadata change and writes the\n"
                       "result to OUT, which is created or replaced as a whole. OUT \"-\" is the standard\n"
                       "output, and an existing pipe or character device is written to as it is; a folder or\n"
                       "another special file is refused, a symbolic link is followed. FILE is never modified.",
        .Options = {{"to", 't', "OUT", "the file to write (required)"}},
        .MaxOperands = 1,
        .Run =
            [](const TArguments& Args) {
                if (!Args.Has("to")) throw EUsage("missing --to=OUT");
                return RunRewrite(Args.Operands[0], Args.Value("to"));
            },
        .Batch = false,
    };
}

}  // namespace ExifantCli
