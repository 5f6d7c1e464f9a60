// exifant-cli: the metadata library on the command line.
#include "Command.h"
#include "Export.h"
#include "Geotag.h"
#include "Inspect.h"
#include "Preview.h"
#include "List.h"
#include "Recover.h"
#include "Rename.h"
#include "Rewrite.h"
#include "Set.h"
#include "Shift.h"
#include "Show.h"
#include "Strip.h"

// Gathers every subcommand into one table and leaves choosing and running one of them to
// RunProgram.
int main(int argc, char* argv[])
{
    using namespace ExifantCli;
    // Each entry comes from its command's factory function and lives only until main returns.
    const TCommand Commands[] = {
        InspectCommand(),
        ShowCommand(),
        ListCommand(),
        RewriteCommand(),
        SetCommand(),
        StripCommand(),
        RenameCommand(),
        ShiftCommand(),
        RecoverCommand(),
        GeotagCommand(),
        ExportCommand(),
        PreviewCommand(),
    };
    // RunProgram's return value becomes the process exit status.
    return RunProgram(Commands, argc, argv);
}
