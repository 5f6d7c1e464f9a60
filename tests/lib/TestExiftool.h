// exiftool as an oracle: what it reads from the files of a folder, and what it warns about.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "lib/TestCli.h"

namespace TestExiftool {

// The objects of `exiftool ... -j FOLDER`, by file name.
inline std::map<std::string, TJsonObject> ExiftoolJson(const std::string& Options, const fs::path& Folder)
{
    std::map<std::string, TJsonObject> Result;
    const std::string Output = CommandOutput("exiftool " + Options + " -j " + ShellQuote(Folder.string()) + " 2>/dev/null");
    const TJson Document = TJsonReader(Output).ReadDocument();
    for (const auto& Object : Document.Array()) {
        const auto& Fields = std::get<TJsonObject>(Object.Value);
        Result[fs::path(Fields.at("SourceFile").String()).filename().string()] = Fields;
    }
    return Result;
}

// The warnings of `exiftool -validate -warning -a FOLDER`, by file name.
inline std::map<std::string, std::multiset<std::string>> ExiftoolWarnings(const fs::path& Folder)
{
    std::map<std::string, std::multiset<std::string>> Result;
    const std::string Output = CommandOutput("exiftool -validate -warning -a " + ShellQuote(Folder.string()) + " 2>/dev/null");
    std::string File;
    for (const std::string& Line : SetStringsText(Output)) {
        if (StartsStr("======== ", Line)) File = fs::path(Line.substr(9)).filename().string();
        else if (StartsStr("Warning ", Line)) Result[File].insert(Trim(Line.substr(Line.find(':') + 1)));
    }
    return Result;
}

// Tags whose values are offsets into the file: a new layout changes them by design. The file
// system's view (name, size, dates, permissions) and the tool's version are no content either.
inline bool IsLayoutOrFileTag(const std::string& Key)
{
    return Key == "SourceFile" || StartsStr("System:", Key) || Key == "ExifTool:ExifToolVersion" ||
           EndsStr("Offset", Key) || EndsStr("Offsets", Key);
}

struct TComparison {
    size_t TagsCompared = 0;
    size_t OddOffsets = 0;
    // The known exceptions that did differ.
    std::set<std::string> KnownDiffering;
};

// Whether a tag may differ between a file (Before, what exiftool reads from it) and its new
// version (After).
using TMayDiffer = std::function<bool(const TJsonObject& Before, const TJsonObject& After, const std::string& Key)>;

// exiftool reads from each file of OutDir the tags it reads from the file of that name in InDir,
// with the same values, and finds no new fault; tags MayDiffer accepts (besides the layout's)
// are left out. The layout packs data without padding: odd offsets are the only warnings it may
// add, and they are counted. Options go to exiftool, which reads Files files in each folder.
// Files named in KnownExceptions may differ: they are only reported. The warnings of NewWarnings
// may come up as well.
inline TComparison ExpectExiftoolReadsTheSame(const fs::path& InDir, const fs::path& OutDir, size_t Files,
                                              const std::string& Options = "-a -G1", const TMayDiffer& MayDiffer = {},
                                              const std::set<std::string>& KnownExceptions = {},
                                              const std::set<std::string>& NewWarnings = {})
{
    TComparison Result;
    const auto Differs = [&](const std::string& Name, const std::string& What) {
        if (KnownExceptions.contains(Name))
            Result.KnownDiffering.insert(Name);
        else
            ADD_FAILURE() << Name << ": " << What;
    };
    const auto Before = ExiftoolJson(Options, InDir), After = ExiftoolJson(Options, OutDir);
    EXPECT_EQ(Before.size(), Files);
    EXPECT_EQ(After.size(), Files);
    for (const auto& [Name, Tags] : Before) {
        if (!After.contains(Name)) continue;
        const TJsonObject& New = After.at(Name);
        const auto Skipped = [&](const std::string& Key) {
            return IsLayoutOrFileTag(Key) || (MayDiffer && MayDiffer(Tags, New, Key));
        };
        for (const auto& [Key, Value] : Tags) {
            if (Skipped(Key)) continue;
            ++Result.TagsCompared;
            const auto It = New.find(Key);
            if (It == New.end() || It->second != Value) Differs(Name, "tag " + Key + " differs");
        }
        for (const auto& [Key, Value] : New)
            if (!Skipped(Key) && !Tags.contains(Key)) Differs(Name, "new tag " + Key);
    }
    const auto WarningsBefore = ExiftoolWarnings(InDir), WarningsAfter = ExiftoolWarnings(OutDir);
    for (const auto& [Name, Warnings] : WarningsAfter) {
        std::multiset<std::string> Old = WarningsBefore.contains(Name) ? WarningsBefore.at(Name) : std::multiset<std::string>{};
        for (const auto& Warning : Warnings) {
            if (const auto It = Old.find(Warning); It != Old.end())
                Old.erase(It);
            else if (Warning.find("Odd offset") != std::string::npos)
                ++Result.OddOffsets;
            else if (!NewWarnings.contains(Warning))
                Differs(Name, "new warning " + Warning);
        }
    }
    return Result;
}

}  // namespace TestExiftool

using namespace TestExiftool;
