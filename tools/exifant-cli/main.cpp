// exifant-cli: the metadata library on the command line.
#include <cstdio>
#include <span>
#include <string_view>

#include "Inspect.h"
#include "Rewrite.h"

namespace {

int Usage()
{
    std::fputs("usage: exifant-cli <command> ...\n"
               "  inspect FILE...          one JSON object per file: format, JPEG segments, PSD resources\n"
               "  rewrite FILE --to OUT    FILE (JPEG or TIFF) through the lossless rewriter without any\n"
               "                           metadata change, written to OUT; FILE is never modified\n"
               "exit status: 0 done, 1 a file could not be read or written, 2 bad usage\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) return Usage();
    const std::string_view Command = argv[1];
    const std::span<char* const> Args(argv + 2, static_cast<size_t>(argc - 2));
    if (Command == "inspect" && !Args.empty()) return ExifantCli::RunInspect(Args, stdout);
    if (Command == "rewrite" && Args.size() == 3 && std::string_view(Args[1]) == "--to")
        return ExifantCli::RunRewrite(Args[0], Args[2]);
    return Usage();
}
