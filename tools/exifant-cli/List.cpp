/*
 * Defines the list command. For each file it loads the EXIF data and prints the program's list
 * text of it. RunFileWork takes the file names and a per-file action, plus the text it is given to
 * put between files.
 */
#include "List.h"

#include "Batch.h"
#include "ExifList.h"
#include "Tessel.Exif.BaseUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

int RunList(std::span<const std::string> FileNames)
{
    // Numbers and dates as the program shows them to this user.
    rtl::FormatSettings() = rtl::TFormatSettings::FromUserLocale();
    return RunFileWork(
        FileNames, stdout,
        [](const std::string& FileName) {
            const auto Stream = OpenForReading(FileName);
            TExifData Data;
            ReadChecked(*Stream, [&] {
                // A format that LoadFromGraphic rejects becomes an exception for this file rather
                // than printing an empty list.
                if (!Data.LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
                WriteFileOutput(Exifant::Core::ExifListText(Exifant::Core::ExifListItems(Data), "\n"));
            });
        },
        "\n");
}

}  // namespace

TCommand ListCommand()
{
    return {
        .Name = "list",
        .OperandsSynopsis = "FILE...",
        .Summary = "the full-EXIF list of each file, as the program copies it",
        .Description =
            "Prints for each FILE (any format the library reads) the list of every standard EXIF value that\n"
            "the program shows on its first tab, as copying every row gives it: a line per group\n"
            "heading, and a line per value of three blanks, its English name, a tab and its text.\n"
            "Each group says whether its directory \"Loaded cleanly\"; of the maker note only its offset\n"
            "is listed (inspect shows its tags). Numbers and dates are written as the user's locale\n"
            "(LC_ALL, LC_NUMERIC, LC_TIME, LANG) has them. A blank line separates the files; a file\n"
            "that cannot be read is named on stderr.",
        .Run = [](const TArguments& Args) { return RunList(Args.Operands); },
    };
}

}  // namespace ExifantCli
