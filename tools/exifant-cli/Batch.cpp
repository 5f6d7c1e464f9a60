/*
 * Runs a per-file work function over the files named on the command line or found by walking
 * folders, on one or several threads, and writes each file's output and messages in the order the
 * files were found. TFileWalk yields items one at a time from a stack of sorted folder listings.
 * RunFileWork passes each item either straight to RunOne (one job) or to TWorkers, whose threads
 * fill TFileResult buffers while the main thread hands finished results, front first, to
 * TResultWriter. The work reaches its buffer through the thread-local CurrentResult that RunOne
 * sets; WriteFileOutput, MarkFileFailed and WriteFileMessage write there, or straight to stdout
 * and stderr outside RunOne.
 */
#include "Batch.h"

#include <libxml/parser.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "rtl/SysUtils.h"

namespace ExifantCli {

namespace fs = std::filesystem;

namespace {

// A Short of 0 means the option has no one-letter form; an empty value name makes it a flag.
constexpr TOption Options[] = {
    {"recursive", 'r', {}, "walk the folders given, with their subfolders"},
    {"follow", 0, {}, "with -r, walk symbolic links to folders too"},
    {"hidden", 0, {}, "with -r, take files and folders whose names begin with \".\" too"},
    {"ext", 0, "EXT", "with -r, take only files ending in .EXT (may be given more than once, or as \"jpg,cr2\")"},
    {"jobs", 'j', "N", "work on N files at a time (default: the number of cores)"},
    {"quiet", 'q', {}, "no progress line on a terminal"},
};

// Upper limit for -j, used both in the range check and in its error message.
constexpr unsigned MaxJobs = 256;

// Lowers only ASCII letters and leaves every other byte as it is, so UTF-8 text passes through
// unchanged.
std::string Lower(std::string_view Text)
{
    std::string Result(Text);
    for (char& C : Result)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Result;
}

}  // namespace

std::span<const TOption> BatchOptions() { return Options; }

TBatchSettings ParseBatchSettings(const TArguments& Args)
{
    TBatchSettings Result;
    Result.Recursive = Args.Has("recursive");
    Result.FollowLinks = Args.Has("follow");
    Result.Hidden = Args.Has("hidden");
    Result.Quiet = Args.Has("quiet");
    // One --ext value may hold several extensions: "jpg,.CR2," gives "jpg" (Start 0, End 3), then
    // "cr2" with the dot dropped (Start 4, End 8), then an empty piece at Start 9 that is skipped;
    // Start becomes 10 and the loop ends.
    for (const std::string& Value : Args.Values("ext"))
        for (size_t Start = 0; Start <= Value.size();) {
            const size_t End = std::min(Value.find(',', Start), Value.size());
            std::string_view Ext = std::string_view(Value).substr(Start, End - Start);
            if (Ext.starts_with('.')) Ext.remove_prefix(1);
            if (!Ext.empty()) Result.Extensions.push_back(Lower(Ext));
            Start = End + 1;
        }
    // hardware_concurrency may report 0, so the default is at least one job.
    Result.Jobs = std::max(1u, std::thread::hardware_concurrency());
    if (Args.Has("jobs")) {
        const std::string Text = Args.Value("jobs");
        int32_t Jobs;
        // Anything TryStrToInt rejects, or a count outside 1 to 256, is a usage error naming the
        // text given.
        if (!rtl::TryStrToInt(Text, Jobs) || Jobs < 1 || Jobs > static_cast<int32_t>(MaxJobs))
            throw EUsage("invalid number of jobs '" + Text + "': 1 to " + std::to_string(MaxJobs));
        Result.Jobs = static_cast<unsigned>(Jobs);
    }
    return Result;
}

TBatchSettings& BatchSettings()
{
    // One settings object for the process; it holds the defaults (one job, no walk) until a
    // command's settings are assigned to it.
    static TBatchSettings Settings;
    return Settings;
}

// ---------------------------------------------------------------------------------------------
// The walk

struct TFileWalk::TState {
    struct TEntry {
        std::string Path;
        // Taken from symlink_status, so a link is only resolved when the walk reaches it.
        fs::file_type Type;  // of the entry itself, a link as a link
    };
    struct TFolder {
        std::vector<TEntry> Entries;
        // Index of the next entry to hand out; the folder is popped once it reaches the size of
        // Entries.
        size_t Next = 0;
    };

    std::span<const std::string> Operands;
    size_t NextOperand = 0;
    TBatchSettings Settings;
    // The folders being walked, innermost last, so its size follows the depth of the tree.
    std::vector<TFolder> Stack;
    // Device and inode of each folder entered, so a folder reached again through a link is not
    // walked a second time.
    std::set<std::pair<dev_t, ino_t>> Visited;

    bool Wanted(const std::string& Path) const
    {
        if (Settings.Extensions.empty()) return true;
        const std::string Ext = fs::path(Path).extension().string();
        // The extension includes its dot, so size > 1 rules out names without one and names ending
        // in a dot; "IMG.JPG" gives ".JPG", then "jpg" to compare.
        return Ext.size() > 1 && std::ranges::find(Settings.Extensions, Lower(Ext.substr(1))) != Settings.Extensions.end();
    }

    // Lists the folder onto the stack; false when it was walked already. A folder that cannot be
    // listed becomes an item with the reason.
    bool Enter(const std::string& Path, TWalkItem& Item)
    {
        struct stat Info;
        // When stat fails the folder is still listed, just not recorded; returning false with
        // nothing pushed makes the caller move on to the next item.
        if (::stat(Path.c_str(), &Info) == 0 && !Visited.emplace(Info.st_dev, Info.st_ino).second) return false;
        TFolder Folder;
        std::error_code Error;
        fs::directory_iterator It(Path, Error), End;
        // Incrementing with an error code ends the loop on a listing failure instead of throwing.
        for (; !Error && It != End; It.increment(Error)) {
            const std::string Name = It->path().filename().string();
            if (!Settings.Hidden && Name.starts_with('.')) continue;
            std::error_code Ignored;
            Folder.Entries.push_back({It->path().string(), It->symlink_status(Ignored).type()});
        }
        if (Error) {
            // The entries read so far are dropped, and the folder itself becomes an item with
            // Found set and the system's message as its error.
            Item = {Path, rtl::SysErrorMessage(Error.value()), true};
            return true;
        }
        // Within one folder the paths share their beginning, so this is the order of the names.
        std::ranges::sort(Folder.Entries, {}, &TEntry::Path);
        Stack.push_back(std::move(Folder));
        return false;
    }
};

TFileWalk::TFileWalk(std::span<const std::string> Operands, const TBatchSettings& Settings)
    : F(std::make_unique<TState>())
{
    F->Operands = Operands;
    F->Settings = Settings;
}

TFileWalk::~TFileWalk() = default;

// Takes the next entry from the innermost folder and pops folders that are used up; with the stack
// empty it moves to the next operand, looping until it has an item or the operands run out.
bool TFileWalk::Next(TWalkItem& Item)
{
    for (;;) {
        if (!F->Stack.empty()) {
            auto& Folder = F->Stack.back();
            if (Folder.Next == Folder.Entries.size()) {
                F->Stack.pop_back();
                continue;
            }
            TState::TEntry& Entry = Folder.Entries[Folder.Next++];
            fs::file_type Type = Entry.Type;
            // A link is resolved here: a link to a folder is passed over unless FollowLinks is
            // set, and a link to a file is treated as that file.
            if (Type == fs::file_type::symlink) {
                std::error_code Ignored;
                Type = fs::status(Entry.Path, Ignored).type();
                if (Type == fs::file_type::directory && !F->Settings.FollowLinks) continue;
            }
            if (Type == fs::file_type::directory) {
                // The path is moved out before Enter because pushing onto Stack may reallocate it,
                // which would leave Folder and Entry dangling.
                const std::string Path = std::move(Entry.Path);
                if (F->Enter(Path, Item)) return true;
                continue;
            }
            // Devices, pipes and links to nothing are no photos.
            if (Type != fs::file_type::regular || !F->Wanted(Entry.Path)) continue;
            // Found is true for files met in a folder, which lets the writer pass silently over
            // unreadable ones.
            Item = {std::move(Entry.Path), {}, true};
            return true;
        }
        if (F->NextOperand == F->Operands.size()) return false;
        const std::string& Operand = F->Operands[F->NextOperand++];
        std::error_code Ignored;
        // Without Recursive, or when the operand is not a folder, the operand is handed out as
        // named with Found false, even if it does not exist; the work reports that.
        if (F->Settings.Recursive && fs::is_directory(Operand, Ignored)) {
            if (F->Enter(Operand, Item)) return true;
            continue;
        }
        Item = {Operand, {}, false};
        return true;
    }
}

// ---------------------------------------------------------------------------------------------
// The work

namespace {

// One file's item and everything its work produced, buffered until the result is written in order.
struct TFileResult {
    TWalkItem Item;
    std::string Out, Errors;
    bool Failed = false;
    bool Unsupported = false;
    bool Done = false;  // guarded by the runner's lock while workers run
};

// Per thread, so each worker's output lands in the buffer of the file that worker is running.
thread_local TFileResult* CurrentResult = nullptr;

// An item that carries a walk error is reported without running Work; an exception from Work is
// reported and marks the file failed; CurrentResult is cleared afterwards so later writes on this
// thread go to the streams.
void RunOne(TFileResult& Result, const TFileWork& Work)
{
    CurrentResult = &Result;
    if (!Result.Item.Error.empty()) {
        ReportFileError(Result.Item.Name, Result.Item.Error);
        Result.Failed = true;
    } else {
        try {
            Work(Result.Item.Name);
        } catch (const std::exception& E) {
            ReportFileError(Result.Item.Name, E);
            Result.Failed = true;
        }
    }
    CurrentResult = nullptr;
}

std::string Duration(double Seconds)
{
    // Rounds to whole seconds: 3725.4 gives 3725 and then "1:02:05"; 65 gives "1:05".
    const auto S = static_cast<int64_t>(Seconds + 0.5);
    char Buffer[32];
    if (S >= 3600)
        std::snprintf(Buffer, sizeof Buffer, "%lld:%02lld:%02lld", static_cast<long long>(S / 3600),
                      static_cast<long long>(S / 60 % 60), static_cast<long long>(S % 60));
    else
        std::snprintf(Buffer, sizeof Buffer, "%lld:%02lld", static_cast<long long>(S / 60), static_cast<long long>(S % 60));
    return Buffer;
}

// The line "1,234 of 10,000 files, 850 files/s, 0:10 left" on a terminal's stderr, redrawn a few
// times a second once a run takes longer than a moment. The total comes from a second walk in a
// thread of its own, which reads only folder listings.
class TProgress {
public:
    TProgress(std::span<const std::string> Operands, const TBatchSettings& Settings)
        : FActive(!Settings.Quiet && ::isatty(STDERR_FILENO) == 1)
    {
        if (!FActive) return;
        // The thread keeps the operand span, so the operands must outlive this object; the
        // settings are copied.
        FCounter = std::thread([this, Operands, Settings] {
            TFileWalk Walk(Operands, Settings);
            TWalkItem Item;
            while (!FStop && Walk.Next(Item)) FTotal.fetch_add(1, std::memory_order_relaxed);
            FCounted = true;
        });
    }
    // The line is cleared first, then the counting thread is stopped and joined.
    ~TProgress()
    {
        Clear();
        FStop = true;
        if (FCounter.joinable()) FCounter.join();
    }

    void FileDone()
    {
        ++FDone;
        if (!FActive) return;
        const auto Now = std::chrono::steady_clock::now();
        const double Elapsed = std::chrono::duration<double>(Now - FStart).count();
        // Nothing is drawn during the first second, nor within 200 ms of the last drawing.
        if (Elapsed < 1 || Now - FLastDrawn < std::chrono::milliseconds(200)) return;
        FLastDrawn = Now;
        const double Rate = static_cast<double>(FDone) / Elapsed;
        std::string Line = std::to_string(FDone);
        // The total is shown only once the counting walk is finished, so a partial count never
        // appears as the total.
        if (FCounted) Line += " of " + std::to_string(FTotal.load());
        char Buffer[64];
        std::snprintf(Buffer, sizeof Buffer, " files, %.0f files/s", Rate);
        Line += Buffer;
        // The time left is (Total - Done) / Rate: 1,000 of 10,000 files at 100 files/s gives 90 s,
        // shown as "1:30 left"; the check keeps the subtraction from going below zero.
        if (FCounted && FTotal >= FDone && Rate > 0)
            Line += ", " + Duration(static_cast<double>(FTotal - FDone) / Rate) + " left";
        // "\r" goes back to the start of the line and "\033[K" erases what is left of the
        // previous, longer line.
        std::fprintf(stderr, "\r%s\033[K", Line.c_str());
        FShown = true;
    }

    // Takes the line away before other text goes to stderr.
    void Clear()
    {
        if (!FShown) return;
        std::fputs("\r\033[K", stderr);
        FShown = false;
    }

private:
    const bool FActive;
    size_t FDone = 0;
    bool FShown = false;
    const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point FLastDrawn;
    std::atomic<size_t> FTotal = 0;
    std::atomic<bool> FCounted = false, FStop = false;
    std::thread FCounter;
};

// Writes the results in the order they come, and keeps the exit status.
class TResultWriter {
public:
    TResultWriter(std::FILE* Out, std::string_view Separator, TProgress& Progress)
        : FOut(Out), FSeparator(Separator), FProgress(Progress)
    {
    }

    void Write(const TFileResult& Result)
    {
        // Every result counts toward the progress, including those passed over below.
        FProgress.FileDone();
        // A walk finds all kinds of files beside the photos.
        if (Result.Item.Found && Result.Unsupported) return;
        if (!Result.Out.empty()) {
            // The separator goes only between the outputs of two files that both wrote something.
            if (FWroteAny && !FSeparator.empty()) std::fwrite(FSeparator.data(), 1, FSeparator.size(), FOut);
            std::fwrite(Result.Out.data(), 1, Result.Out.size(), FOut);
            FWroteAny = true;
        }
        if (!Result.Errors.empty()) {
            // The progress line is taken away first, so the error text does not run into it.
            FProgress.Clear();
            std::fwrite(Result.Errors.data(), 1, Result.Errors.size(), stderr);
        }
        // Once set, the failure status is never reset by a later file.
        if (Result.Failed) FExitStatus = ExitFileFailed;
    }

    int ExitStatus() const { return FExitStatus; }

private:
    std::FILE* FOut;
    std::string_view FSeparator;
    TProgress& FProgress;
    bool FWroteAny = false;
    int FExitStatus = ExitDone;
};

// Files handed to worker threads; the results wait in input order until they are written, at
// most Window of them, so memory does not grow with the number of files.
class TWorkers {
public:
    // With -j 8 up to 32 results may be pending before Add blocks.
    TWorkers(unsigned Jobs, const TFileWork& Work) : FWork(Work), FWindow(4 * size_t{Jobs})
    {
        // The XML parser's global state must be set up before two threads can meet there.
        xmlInitParser();
        for (unsigned I = 0; I < Jobs; ++I) FThreads.emplace_back([this] { Serve(); });
    }
    // Workers exit only once FTasks is empty, so tasks still queued are run before the threads are
    // joined.
    ~TWorkers()
    {
        {
            const std::lock_guard Lock(FLock);
            FNoMore = true;
        }
        FTaskReady.notify_all();
        for (auto& Thread : FThreads) Thread.join();
    }

    // FPending owns the result and the worker gets a raw pointer; the unique_ptr keeps its address
    // stable while the deque grows.
    void Add(TWalkItem&& Item, TResultWriter& Writer)
    {
        auto Result = std::make_unique<TFileResult>();
        Result->Item = std::move(Item);
        {
            const std::lock_guard Lock(FLock);
            FTasks.push_back(Result.get());
        }
        FTaskReady.notify_one();
        FPending.push_back(std::move(Result));
        // Writes whatever is finished at the front and blocks while a full window of results is
        // pending.
        WriteDone(Writer, FWindow);
    }

    // A MaxPending of 1 can never be undercut while results remain, so every pending result is
    // waited for and written.
    void Finish(TResultWriter& Writer) { WriteDone(Writer, 1); }

private:
    // Writes the finished results at the front; waits while MaxPending or more are pending.
    void WriteDone(TResultWriter& Writer, size_t MaxPending)
    {
        while (!FPending.empty()) {
            {
                std::unique_lock Lock(FLock);
                // Done is read under the lock because workers set it from their own threads.
                if (!FPending.front()->Done) {
                    if (FPending.size() < MaxPending) return;
                    FResultDone.wait(Lock, [this] { return FPending.front()->Done; });
                }
            }
            // Written outside the lock, so workers are not held up while output goes out.
            Writer.Write(*FPending.front());
            FPending.pop_front();
        }
    }

    void Serve()
    {
        for (;;) {
            TFileResult* Result;
            {
                std::unique_lock Lock(FLock);
                FTaskReady.wait(Lock, [this] { return FNoMore || !FTasks.empty(); });
                if (FTasks.empty()) return;
                Result = FTasks.front();
                FTasks.pop_front();
            }
            // Runs without the lock held, so files are worked on in parallel.
            RunOne(*Result, FWork);
            {
                const std::lock_guard Lock(FLock);
                // Set under the lock, so the main thread cannot check the flag and start waiting
                // in between and miss the notification.
                Result->Done = true;
            }
            FResultDone.notify_all();
        }
    }

    // A reference: the caller's work function must outlive the workers.
    const TFileWork& FWork;
    const size_t FWindow;
    std::mutex FLock;
    std::condition_variable FTaskReady, FResultDone;
    std::deque<TFileResult*> FTasks;
    bool FNoMore = false;
    std::deque<std::unique_ptr<TFileResult>> FPending;  // main thread only
    std::vector<std::thread> FThreads;
};

}  // namespace

void WriteFileOutput(std::string_view Text)
{
    if (CurrentResult)
        CurrentResult->Out += Text;
    else
        std::fwrite(Text.data(), 1, Text.size(), stdout);
}

void MarkFileFailed()
{
    if (CurrentResult) CurrentResult->Failed = true;
}

void WriteFileMessage(std::string_view Text, bool Unsupported)
{
    if (!CurrentResult) {
        std::fwrite(Text.data(), 1, Text.size(), stderr);
        return;
    }
    CurrentResult->Errors += Text;
    CurrentResult->Unsupported = CurrentResult->Unsupported || Unsupported;
}

// The setup order matters: Writer holds a reference to Progress, and Workers is built last and
// destroyed first, so its threads are joined before the writer and progress go away.
int RunFileWork(std::span<const std::string> Operands, std::FILE* Out, const TFileWork& Work, std::string_view Separator)
{
    const TBatchSettings& Settings = BatchSettings();
    // Blocks of a few MB (an inflated colour profile, a preview) come and go with every file; from
    // mmap they would be fresh pages to fault in each time, from the heap they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Freed memory at the top of the heap goes back to the system only when more than 128 MB is
    // free there, so the blocks above stay reusable.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    TProgress Progress(Operands, Settings);
    TResultWriter Writer(Out, Separator, Progress);
    TFileWalk Walk(Operands, Settings);
    TWalkItem Item;
    // With one job no threads are started; each file is run and written in turn on this thread.
    if (Settings.Jobs <= 1) {
        while (Walk.Next(Item)) {
            TFileResult Result;
            Result.Item = std::move(Item);
            RunOne(Result, Work);
            Writer.Write(Result);
        }
        return Writer.ExitStatus();
    }
    // Items are added in walk order, which is also the order results are written; Finish drains
    // what is left before the workers are destroyed.
    TWorkers Workers(Settings.Jobs, Work);
    while (Walk.Next(Item)) Workers.Add(std::move(Item), Writer);
    Workers.Finish(Writer);
    return Writer.ExitStatus();
}

}  // namespace ExifantCli
