// Work over many files: the folders given are walked (-r), the files are done on several cores
// (-j), and what each file prints comes out in the order of the files, with a progress line on a
// terminal.
//
// A command that does per-file work (through ProcessFiles, SaveFiles, WriteFileObjects or
// RunFileWork) gets all of this from the options every such command takes (BatchOptions); the
// parsed options live in BatchSettings() for the run of the command.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Command.h"

namespace ExifantCli {

struct TBatchSettings {
    bool Recursive = false;
    bool FollowLinks = false;  // symbolic links to folders are walked
    bool Hidden = false;       // names beginning with "." are taken
    // In lower case without the dot; empty for every file.
    std::vector<std::string> Extensions;
    unsigned Jobs = 1;
    bool Quiet = false;
};

// The options of every per-file command.
std::span<const TOption> BatchOptions();
// The settings those options give; EUsage for a bad value. -j defaults to the number of cores.
TBatchSettings ParseBatchSettings(const TArguments& Args);
// The settings of the command running now (the defaults outside a command: one job, no walk).
TBatchSettings& BatchSettings();

// One file of a walk, or a folder the walk could not read (Error says why).
struct TWalkItem {
    std::string Name;
    std::string Error;
    bool Found = false;  // in a folder the walk went through, rather than named
};

// The files the operands name, in their order: a file as it is named, a folder (with Recursive) as
// the files in it and in its subfolders, each folder's entries in byte order of their names, a
// subfolder walked where its name stands. Hidden names, symbolic links to folders (unless
// FollowLinks) and files of other extensions (when Extensions are given) are passed over; a
// folder met twice through links is walked once. Only the listings of the folders being walked
// are held, so memory follows the depth of the tree, not the number of its files.
class TFileWalk {
public:
    TFileWalk(std::span<const std::string> Operands, const TBatchSettings& Settings);
    ~TFileWalk();
    // The next item; false after the last.
    bool Next(TWalkItem& Item);

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// Appends to the output of the file being worked on (stdout outside a per-file work).
void WriteFileOutput(std::string_view Text);
// Counts the file being worked on as failed (its error is reported separately).
void MarkFileFailed();
// Text for stderr about the file being worked on (ReportFileError's way out); Unsupported when it
// says that the library does not read the file at all.
void WriteFileMessage(std::string_view Text, bool Unsupported);

// Runs Work for every file the operands give (TFileWalk with BatchSettings()) on BatchSettings().Jobs
// threads. What a file writes with WriteFileOutput goes to Out, what it reports with
// ReportFileError to stderr, both once the files before it are done, so the output is that of
// one thread; only a few files' outputs wait at a time. Work raising counts the file as failed,
// with its message on stderr. A file found in a walk that the library cannot read at all
// (EUnsupportedGraphicFormat) is passed over without a word. Separator goes between the outputs
// of two files that wrote something. The exit status: 1 when any file failed, else 0.
using TFileWork = std::function<void(const std::string& FileName)>;
int RunFileWork(std::span<const std::string> Operands, std::FILE* Out, const TFileWork& Work,
                std::string_view Separator = {});

}  // namespace ExifantCli
