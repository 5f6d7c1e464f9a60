// The frame every exifant-cli command runs in: GNU-style options (anywhere among the operands,
// "--name=value" or "--name value", "-x value", "--" ends the options), "--help" for each command,
// messages on stderr, and the exit status (0 done, 1 a file failed, 2 bad usage).
//
// A command is a TCommand: its name, its options and operands, and Run, which gets the parsed
// arguments. Commands that print one JSON object per file use WriteFileObjects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "JsonWriter.h"
#include "rtl/Classes.h"

namespace Tessel::Exif {
class TGraphicReplacement;
}

namespace ExifantCli {

inline constexpr int ExitDone = 0;
inline constexpr int ExitFileFailed = 1;
inline constexpr int ExitUsage = 2;

struct TOption {
    std::string_view Name;       // the long name, without "--"
    char Short = 0;              // the one-letter name, 0 for none
    std::string_view ValueName;  // empty for an option without a value
    std::string_view Help;
};

// The arguments of one command line after parsing.
class TArguments {
public:
    std::vector<std::string> Operands;

    bool Has(std::string_view Name) const;
    // The value of the option's last occurrence, or Default.
    std::string Value(std::string_view Name, std::string_view Default = {}) const;
    // The values of every occurrence, in order.
    std::vector<std::string> Values(std::string_view Name) const;
    void Add(std::string_view Name, std::string_view Value) { FOptions.emplace_back(Name, Value); }
    bool Empty() const { return FOptions.empty() && Operands.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> FOptions;
};

struct TCommand {
    std::string_view Name;
    std::string_view OperandsSynopsis;  // e.g. "FILE..."
    std::string_view Summary;           // one line for the list of commands
    std::string_view Description;       // the body of the command's help
    std::vector<TOption> Options = {};
    size_t MinOperands = 1;
    size_t MaxOperands = SIZE_MAX;
    // The exit status. EUsage for arguments the parser could not judge.
    std::function<int(const TArguments& Args)> Run;
    // Whether the command does per-file work and so takes the options of Batch.h (-r, -j...).
    bool Batch = true;
};

// Bad usage: the message goes to stderr with a hint at --help, and the exit status is 2.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the command's arguments (argv after the command name); "--help" and "-h" are the option
// "help". EUsage for an unknown option, a missing or unexpected value, or, without "help", too few
// or too many operands.
TArguments ParseArguments(const TCommand& Command, std::span<char* const> Args);

// The help text of a command.
std::string CommandHelp(const TCommand& Command);

// The manual page of the program (roff, section 1), made from the same texts as the help.
std::string ManPage(std::span<const TCommand> Commands);

// The whole program: picks the command named by argv[1] and runs it; "--man" prints ManPage.
int RunProgram(std::span<const TCommand> Commands, int argc, char* argv[]);

// "exifant-cli: FILE: Message" on stderr.
void ReportFileError(std::string_view FileName, std::string_view Message);
// The same with the message of E and the system's reason for it (a full disk, an I/O error).
void ReportFileError(std::string_view FileName, const std::exception& E);

// Opens a file for reading; a folder is refused as the system refuses reading it.
std::unique_ptr<rtl::TFileStream> OpenForReading(const std::string& FileName);

// Runs Read on Stream. When a read of the stream failed, that is the failure (EReadError with the
// system's reason), whatever Read made of data that seemed to end early.
void ReadChecked(rtl::TFileStream& Stream, const std::function<void()>& Read);

// Runs Process for each file the operands give (RunFileWork: walked with -r, on -j threads); one
// that raises is named on stderr with the message, and the others are still processed. The exit
// status: 1 when any file failed, else 0.
int ProcessFiles(std::span<const std::string> FileNames, const std::function<void(const std::string& FileName)>& Process);

// Saves files in place: Make makes each file's new content (none when the file stays as it is;
// on several threads with -j), and a few threads put the replacements in place, so that the
// waits for the disk of several files overlap (each file is synced before it is replaced). The copies waiting for their commit
// are bounded in number and in bytes, so that a batch needs about as much free space as a few of
// its files. A file that fails is named on stderr with the reason and stays as it was; the others
// are still processed. The exit status: 1 when any file failed, else 0.
//
// Make reads each file through rtl::OpenForSaving and hands the stream to its replacement, so that
// the file is locked from reading to replacing: a save that runs at the same time waits for it.
using TMakeReplacement = std::function<std::unique_ptr<Tessel::Exif::TGraphicReplacement>(const std::string& FileName)>;
int SaveFiles(std::span<const std::string> FileNames, const TMakeReplacement& Make);

// One JSON object per file and line on Out, in the order of the files: {"file": name, ...} with
// the members Write adds. When Write raises, the object is closed where it stood and ends with
// "error"; the message goes to stderr too. The exit status: 1 when any file failed, else 0.
using TFileObjectWriter = std::function<void(const std::string& FileName, TJsonWriter& Writer)>;
int WriteFileObjects(std::span<const std::string> FileNames, std::FILE* Out, const TFileObjectWriter& Write);

}  // namespace ExifantCli
