/*
 * Parses the exifant-cli command line and dispatches to the chosen command, producing the help
 * texts, the roff manual page and usage errors with exit status 2. RunProgram picks the command by
 * its first argument. ParseArguments collects options and operands into TArguments from the
 * command's own options plus, for per-file commands, the batch options, and BatchSettings() is set
 * before the command runs. The rest serves commands that touch files: file errors go through
 * WriteFileMessage so they join the file's buffered output, read streams are checked after use,
 * SaveFiles hands replacements to a bounded pool of commit threads, and WriteFileObjects writes
 * one JSON object per file and line.
 */
#include "Command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>

#include "Batch.h"
#include "ReadAheadStream.h"
#include "Tessel.Exif.BaseUtils.h"
#include "rtl/FileUtils.h"
#include "rtl/SysUtils.h"

namespace ExifantCli {

namespace {

constexpr std::string_view ProgramName = "exifant-cli";
constexpr TOption HelpOption = {"help", 'h', {}, "show this help and exit"};
constexpr std::string_view ExitStatusHelp = "exit status: 0 done, 1 a file failed, 2 bad usage\n";

// Looks in help first, then the command's own options, then the batch options when the command is
// a per-file one; the first match wins, so a command's own option shadows a batch option of the
// same name.
const TOption* FindLong(const TCommand& Command, std::string_view Name)
{
    if (Name == HelpOption.Name) return &HelpOption;
    if (const auto It = std::ranges::find(Command.Options, Name, &TOption::Name); It != Command.Options.end()) return &*It;
    if (!Command.Batch) return nullptr;
    const auto It = std::ranges::find(BatchOptions(), Name, &TOption::Name);
    return It == BatchOptions().end() ? nullptr : &*It;
}

const TOption* FindShort(const TCommand& Command, char Name)
{
    if (Name == HelpOption.Short) return &HelpOption;
    // Options without a one-letter form have Short 0, so 0 must not be looked up or it would match
    // them.
    if (Name == 0) return nullptr;
    if (const auto It = std::ranges::find(Command.Options, Name, &TOption::Short); It != Command.Options.end()) return &*It;
    if (!Command.Batch) return nullptr;
    const auto It = std::ranges::find(BatchOptions(), Name, &TOption::Short);
    return It == BatchOptions().end() ? nullptr : &*It;
}

// The command's own options, then those of every per-file command.
std::vector<TOption> AllOptions(const TCommand& Command)
{
    std::vector<TOption> Result = Command.Options;
    if (Command.Batch) Result.insert(Result.end(), BatchOptions().begin(), BatchOptions().end());
    return Result;
}

std::string Quoted(std::string_view S) { return "'" + std::string(S) + "'"; }

// "--name" or "-x" as the user would type it.
std::string Spelling(const TOption& Option) { return "--" + std::string(Option.Name); }

// "-x, --name=VALUE" for the help and the manual page.
std::string OptionNames(const TOption& Option)
{
    // "-j, --jobs=N" for an option with a letter and a value; "--follow" for one with neither.
    std::string Names = Option.Short ? std::string("-") + Option.Short + ", " : "";
    Names += Spelling(Option);
    if (!Option.ValueName.empty()) Names += "=" + std::string(Option.ValueName);
    return Names;
}

// The command names are padded to the longest one plus two blanks, so the summaries line up in one
// column.
std::string ProgramHelp(std::span<const TCommand> Commands)
{
    std::string Text = "usage: exifant-cli <command> [OPTION]... [FILE]...\n"
                       "The metadata library on the command line.\n\ncommands:\n";
    size_t Width = 0;
    for (const TCommand& C : Commands) Width = std::max(Width, C.Name.size());
    for (const TCommand& C : Commands)
        Text += "  " + std::string(C.Name) + std::string(Width + 2 - C.Name.size(), ' ') + std::string(C.Summary) + "\n";
    Text += "\n'exifant-cli <command> --help' describes a command, 'exifant-cli --man' prints the manual page.\n";
    Text += ExitStatusHelp;
    return Text;
}

// Prints "<context>: <message>" and a hint to call --help, always to stderr, and gives the usage
// exit status.
int UsageError(std::string_view Context, std::string_view Message, std::string_view HelpCall)
{
    std::fprintf(stderr, "%.*s: %.*s\nTry '%.*s --help'.\n", static_cast<int>(Context.size()), Context.data(),
                 static_cast<int>(Message.size()), Message.data(), static_cast<int>(HelpCall.size()), HelpCall.data());
    return ExitUsage;
}

}  // namespace

bool TArguments::Has(std::string_view Name) const
{
    // True if the option was given at least once, with or without a value.
    return std::ranges::any_of(FOptions, [Name](const auto& O) { return O.first == Name; });
}

std::string TArguments::Value(std::string_view Name, std::string_view Default) const
{
    // Searches from the end, so the last occurrence wins: "--jobs 2 --jobs 4" gives "4".
    const auto It = std::ranges::find_if(FOptions.rbegin(), FOptions.rend(), [Name](const auto& O) { return O.first == Name; });
    return It == FOptions.rend() ? std::string(Default) : It->second;
}

std::vector<std::string> TArguments::Values(std::string_view Name) const
{
    // Every value of the option in the order given, as --ext uses them.
    std::vector<std::string> Result;
    for (const auto& [OptionName, Value] : FOptions)
        if (OptionName == Name) Result.push_back(Value);
    return Result;
}

// Options and operands may be mixed; every error is an EUsage.
TArguments ParseArguments(const TCommand& Command, std::span<char* const> Args)
{
    TArguments Result;
    bool OptionsEnded = false;
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string_view Arg = Args[I];
        // The next argument as the value of Option.
        const auto NextValue = [&](const TOption& Option) -> std::string_view {
            if (I + 1 >= Args.size()) throw EUsage("option " + Quoted(Spelling(Option)) + " requires a value");
            return Args[++I];
        };
        // A dash and a digit is an operand, a negative amount: no option is named by a digit.
        if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-' || (Arg[1] >= '0' && Arg[1] <= '9')) {
            Result.Operands.emplace_back(Arg);
        } else if (Arg == "--") {
            OptionsEnded = true;
        } else if (Arg.starts_with("--")) {
            const size_t Equals = Arg.find('=');
            // "--ext=jpg" gives the name "ext" and the value "jpg"; "--ext jpg" takes the value
            // from the next argument.
            const std::string_view Name = Arg.substr(2, Equals == std::string_view::npos ? std::string_view::npos : Equals - 2);
            const TOption* Option = FindLong(Command, Name);
            if (!Option) throw EUsage("unrecognized option " + Quoted(Arg.substr(0, Equals)));
            if (Option->ValueName.empty()) {
                if (Equals != std::string_view::npos)
                    throw EUsage("option " + Quoted(Spelling(*Option)) + " does not take a value");
                Result.Add(Option->Name, {});
            } else
                Result.Add(Option->Name, Equals != std::string_view::npos ? Arg.substr(Equals + 1) : NextValue(*Option));
        } else {
            // One or more one-letter options; one that takes a value takes the rest of the argument.
            for (size_t K = 1; K < Arg.size(); ++K) {
                const TOption* Option = FindShort(Command, Arg[K]);
                if (!Option) throw EUsage("invalid option -- " + Quoted(Arg.substr(K, 1)));
                if (Option->ValueName.empty()) {
                    Result.Add(Option->Name, {});
                    continue;
                }
                Result.Add(Option->Name, K + 1 < Arg.size() ? Arg.substr(K + 1) : NextValue(*Option));
                break;
            }
        }
    }
    // Help needs no operands.
    if (Result.Has(HelpOption.Name)) return Result;
    const std::string Operand = Command.OperandsSynopsis.empty() ? "operand" : std::string(Command.OperandsSynopsis);
    if (Result.Operands.size() < Command.MinOperands) throw EUsage("missing operand " + Operand);
    if (Result.Operands.size() > Command.MaxOperands)
        throw EUsage("unexpected operand " + Quoted(Result.Operands[Command.MaxOperands]));
    return Result;
}

std::string CommandHelp(const TCommand& Command)
{
    std::string Text = "usage: exifant-cli " + std::string(Command.Name) + " [OPTION]...";
    if (!Command.OperandsSynopsis.empty()) Text += " " + std::string(Command.OperandsSynopsis);
    Text += "\n" + std::string(Command.Description) + "\n\noptions:\n";
    std::vector<std::pair<std::string, std::string_view>> Rows;
    for (const TOption& Option : AllOptions(Command))
        Rows.emplace_back((Option.Short ? "" : "    ") + OptionNames(Option), Option.Help);
    Rows.emplace_back(OptionNames(HelpOption), HelpOption.Help);
    size_t Width = 0;
    for (const auto& [Left, Help] : Rows) Width = std::max(Width, Left.size());
    for (const auto& [Left, Help] : Rows) Text += "  " + Left + std::string(Width + 2 - Left.size(), ' ') + std::string(Help) + "\n";
    Text += ExitStatusHelp;
    return Text;
}

namespace {

// Text as roff source: backslashes escaped, a dash that begins a word as a minus (options; every
// dash with AllDashes), the plus-minus sign by name, and a line that would read as a request
// protected.
std::string RoffText(std::string_view Text, bool AllDashes = false)
{
    std::string Result;
    bool LineStart = true;
    for (size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (LineStart && (C == '.' || C == '\'')) Result += "\\&";
        LineStart = C == '\n';
        if (C == '\\')
            Result += "\\e";
        else if (C == '-' && (AllDashes || I == 0 || Text[I - 1] == ' ' || Text[I - 1] == '-' || Text[I - 1] == '\n' || Text[I - 1] == '['))
            Result += "\\-";
        else if (Text.substr(I, 2) == "\xC2\xB1") {
            Result += "\\(+-";
            // Skips the sign's second byte, already written as the named character.
            ++I;
        } else
            Result += C;
    }
    return Result;
}

}  // namespace

std::string ManPage(std::span<const TCommand> Commands)
{
    std::string Text = ".TH EXIFANT-CLI 1 \"\" \"Exifant\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "exifant-cli \\- the metadata library on the command line\n"
                       ".SH SYNOPSIS\n"
                       ".B exifant-cli\n"
                       ".I command\n"
                       "[\\fIOPTION\\fR]... [\\fIFILE\\fR]...\n"
                       ".SH DESCRIPTION\n"
                       "Shows and changes the metadata of photos (JPEG, TIFF, raw, Photoshop, PNG) and XMP sidecars.\n"
                       "Files are changed in place, without touching the picture; a file that cannot be saved\n"
                       "stays as it was.\n"
                       ".PP\n"
                       "Options may stand anywhere among the operands, as \\-\\-name=value, \\-\\-name value or\n"
                       "\\-x value; \\-\\- ends the options. Errors go to standard error, naming the file.\n"
                       ".SH COMMANDS\n";
    for (const TCommand& C : Commands) {
        // The synopsis and option names go through RoffText, so a leading "." or a dash in them is
        // escaped like any other text.
        Text += ".SS \"" + RoffText(std::string(C.Name) + " [OPTION]... " + std::string(C.OperandsSynopsis)) + "\"\n";
        Text += RoffText(C.Summary) + ".\n.PP\n" + RoffText(C.Description) + "\n";
        for (const TOption& Option : AllOptions(C))
            Text += ".TP\n.B " + RoffText(OptionNames(Option), true) + "\n" + RoffText(Option.Help) + "\n";
        Text += ".TP\n.B " + RoffText(OptionNames(HelpOption), true) + "\n" + RoffText(HelpOption.Help) + "\n";
    }
    Text += ".SH \"EXIT STATUS\"\n"
            "0 when every file was done, 1 when some file failed (the others are still processed),\n"
            "2 for bad usage.\n"
            ".SH \"SEE ALSO\"\n"
            ".BR exiftool (1),\n"
            ".BR exiv2 (1)\n";
    return Text;
}

int RunProgram(std::span<const TCommand> Commands, int argc, char* argv[])
{
    // max guards against an argc of 0.
    const std::span<char* const> Args(argv + 1, static_cast<size_t>(std::max(argc - 1, 0)));
    if (Args.empty()) {
        std::fputs(ProgramHelp(Commands).c_str(), stderr);
        return ExitUsage;
    }
    const std::string_view Name = Args[0];
    // --man and --help are recognised only as the first argument; after a command name, --help is
    // that command's option.
    if (Name == "--man") {
        std::fputs(ManPage(Commands).c_str(), stdout);
        return ExitDone;
    }
    if (Name == "--help" || Name == "-h" || Name == "help") {
        std::fputs(ProgramHelp(Commands).c_str(), stdout);
        return ExitDone;
    }
    const auto Command = std::ranges::find(Commands, Name, &TCommand::Name);
    if (Command == Commands.end())
        return UsageError(ProgramName, (Name.starts_with("-") ? "unrecognized option " : "unknown command ") + Quoted(Name),
                          ProgramName);
    const auto CommandArgs = Args.subspan(1);
    const std::string Context = std::string(ProgramName) + " " + std::string(Command->Name);
    try {
        const TArguments Arguments = ParseArguments(*Command, CommandArgs);
        if (Arguments.Has(HelpOption.Name)) {
            std::fputs(CommandHelp(*Command).c_str(), stdout);
            return ExitDone;
        }
        // Settings are reset for commands that are not per-file, so nothing from an earlier run
        // carries over.
        BatchSettings() = Command->Batch ? ParseBatchSettings(Arguments) : TBatchSettings();
        return Command->Run(Arguments);
    } catch (const EUsage& E) {
        return UsageError(Context, E.what(), Context);
    }
}

namespace {

void ReportFileMessage(std::string_view FileName, std::string_view Message, bool Unsupported)
{
    WriteFileMessage(std::string(ProgramName) + ": " + std::string(FileName) + ": " + std::string(Message) + "\n", Unsupported);
}

}  // namespace

void ReportFileError(std::string_view FileName, std::string_view Message) { ReportFileMessage(FileName, Message, false); }

void ReportFileError(std::string_view FileName, const std::exception& E)
{
    // The message is flagged Unsupported by the exception's dynamic type, which lets a walk pass
    // silently over files the library cannot read.
    ReportFileMessage(FileName, rtl::ErrorMessage(E), dynamic_cast<const Tessel::Exif::EUnsupportedGraphicFormat*>(&E) != nullptr);
}

std::unique_ptr<rtl::TFileStream> OpenForReading(const std::string& FileName)
{
    // A folder opens like a file but cannot be read.
    std::error_code Ignored;
    if (std::filesystem::is_directory(FileName, Ignored)) throw rtl::EFOpenError(rtl::SysErrorMessage(EISDIR), EISDIR);
    // Opened for reading with writing by others denied, through the read-ahead stream.
    return std::make_unique<TReadAheadStream>(FileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
}

void ReadChecked(rtl::TFileStream& Stream, const std::function<void()>& Read)
{
    try {
        Read();
    } catch (...) {
        // Reads are checked on the error path too; if CheckReads raises, its exception propagates
        // in place of Read's.
        Stream.CheckReads();
        throw;
    }
    Stream.CheckReads();
}

int ProcessFiles(std::span<const std::string> FileNames, const std::function<void(const std::string& FileName)>& Process)
{
    // Outputs are written without a separator between files.
    return RunFileWork(FileNames, stdout, Process);
}

namespace {

// Replacements waiting for their commit, taken by CommitThreads threads. The queue is bounded, so
// that only a few files are held open at a time, and so are the bytes of the copies not yet
// committed, which take disk space beside their files; one copy is always let in, however large.
class TCommitQueue {
public:
    // Eight commit threads, at most 16 copies waiting, and at most 64 MB of copies in flight.
    static constexpr int CommitThreads = 8;
    static constexpr size_t MaxWaiting = 2 * CommitThreads;
    static constexpr int64_t MaxBytesInFlight = 64 << 20;

    TCommitQueue()
    {
        for (int I = 0; I < CommitThreads; ++I) FThreads.emplace_back([this] { CommitWaiting(); });
    }
    ~TCommitQueue() { Finish(); }

    // Called from the per-file workers, so a full queue slows the per-file work itself; a 100 MB
    // copy is let in only when nothing else is in flight, and then holds back every other copy
    // until it is committed.
    void Add(std::unique_ptr<Tessel::Exif::TGraphicReplacement> Replacement)
    {
        const int64_t Bytes = Replacement->Size();
        std::unique_lock Lock(FLock);
        FRoom.wait(Lock, [&] {
            return FWaiting.size() < MaxWaiting && (FBytesInFlight == 0 || FBytesInFlight + Bytes <= MaxBytesInFlight);
        });
        FBytesInFlight += Bytes;
        FWaiting.emplace_back(std::move(Replacement), Bytes);
        FReady.notify_one();
    }

    // Waits for every commit; whether any failed.
    bool Finish()
    {
        {
            const std::lock_guard Lock(FLock);
            FDone = true;
        }
        FReady.notify_all();
        for (auto& Thread : FThreads)
            if (Thread.joinable()) Thread.join();
        return FFailed;
    }

private:
    void CommitWaiting()
    {
        for (;;) {
            std::unique_ptr<Tessel::Exif::TGraphicReplacement> Replacement;
            int64_t Bytes;
            {
                std::unique_lock Lock(FLock);
                // After FDone, commits still waiting are taken before the thread returns.
                FReady.wait(Lock, [this] { return FDone || !FWaiting.empty(); });
                if (FWaiting.empty()) return;
                std::tie(Replacement, Bytes) = std::move(FWaiting.front());
                FWaiting.pop_front();
            }
            // Taking an item frees a waiting slot, while its bytes stay counted until the commit
            // ends.
            FRoom.notify_one();
            try {
                Replacement->Commit();
            } catch (const std::exception& E) {
                ReportFileError(Replacement->FileName(), E);
                // The report runs on a commit thread, where no file's result is current, so it
                // goes straight to stderr, outside the files' order.
                FFailed = true;
            }
            // The copy is gone (or is the file now), and with it the lock on the file.
            Replacement.reset();
            {
                const std::lock_guard Lock(FLock);
                FBytesInFlight -= Bytes;
            }
            // notify_all because the freed bytes may let several waiting copies in.
            FRoom.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FReady, FRoom;
    std::deque<std::pair<std::unique_ptr<Tessel::Exif::TGraphicReplacement>, int64_t>> FWaiting;
    int64_t FBytesInFlight = 0;  // of the copies waiting or being committed
    bool FDone = false;
    // Atomic because several commit threads may set it at once.
    std::atomic<bool> FFailed = false;
    std::vector<std::thread> FThreads;
};

}  // namespace

int SaveFiles(std::span<const std::string> FileNames, const TMakeReplacement& Make)
{
    TCommitQueue Queue;
    const int Result = ProcessFiles(FileNames, [&](const std::string& FileName) {
        // Make returns nothing when the file needs no saving; otherwise the commit happens later
        // on a commit thread.
        if (auto Replacement = Make(FileName)) Queue.Add(std::move(Replacement));
    });
    // A failed commit turns the status into a file failure; otherwise the status of the per-file
    // work stands.
    return Queue.Finish() ? ExitFileFailed : Result;
}

int WriteFileObjects(std::span<const std::string> FileNames, std::FILE* Out, const TFileObjectWriter& Write)
{
    return RunFileWork(FileNames, Out, [&](const std::string& FileName) {
        TJsonWriter Writer;
        Writer.BeginObject();
        Writer.StringField("file", FileName);
        // The depth just after the "file" field; on an error the writer closes whatever Write had
        // opened back to this depth, then adds "error" and still closes the object, so each file
        // gives one object on one line.
        const size_t Depth = Writer.Depth();
        try {
            Write(FileName, Writer);
        } catch (const std::exception& E) {
            Writer.CloseTo(Depth);
            Writer.StringField("error", rtl::ErrorMessage(E));
            ReportFileError(FileName, E);
            MarkFileFailed();
        }
        Writer.EndObject();
        WriteFileOutput(Writer.Text() + "\n");
    });
}

}  // namespace ExifantCli
