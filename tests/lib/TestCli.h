// Running exifant-cli from the tests and reading what it prints.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include "lib/TestBytes.h"
#include "rtl/CodePages.h"
#include "rtl/SysUtils.h"

namespace TestCli {

using namespace rtl;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// A strict reader of the JSON the tool prints: what it accepts is valid JSON.

struct TJson;
using TJsonObject = std::map<std::string, TJson>;
using TJsonArray = std::vector<TJson>;

struct TJson {
    // Numbers with a fraction or an exponent, or too large for 64 bits, are doubles.
    std::variant<std::nullptr_t, bool, int64_t, double, std::string, TJsonArray, TJsonObject> Value;

    bool operator==(const TJson&) const = default;

    const TJson& operator[](const std::string& Key) const { return std::get<TJsonObject>(Value).at(Key); }
    bool Has(const std::string& Key) const { return std::get<TJsonObject>(Value).contains(Key); }
    const TJsonArray& Array() const { return std::get<TJsonArray>(Value); }
    const std::string& String() const { return std::get<std::string>(Value); }
    int64_t Number() const { return std::get<int64_t>(Value); }
    bool Bool() const { return std::get<bool>(Value); }
};

class TJsonReader {
public:
    explicit TJsonReader(std::string_view Text) : FText(Text) {}

    // Throws std::runtime_error on anything that is not a single valid JSON value.
    TJson ReadDocument()
    {
        if (!IsValidUTF8(FText)) Fail("not UTF-8");
        TJson Result = ReadValue();
        SkipBlanks();
        if (FPos != FText.size()) Fail("text after the value");
        return Result;
    }

private:
    [[noreturn]] void Fail(const std::string& What) { throw std::runtime_error(What + " at " + std::to_string(FPos)); }
    void SkipBlanks()
    {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' || FText[FPos] == '\r')) ++FPos;
    }
    bool Take(char C)
    {
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == C) {
            ++FPos;
            return true;
        }
        return false;
    }
    void Expect(char C)
    {
        if (!Take(C)) Fail(std::string("expected ") + C);
    }
    bool TakeWord(std::string_view Word)
    {
        if (FText.substr(FPos, Word.size()) != Word) return false;
        FPos += Word.size();
        return true;
    }

    TJson ReadValue()
    {
        SkipBlanks();
        if (FPos >= FText.size()) Fail("value expected");
        const char C = FText[FPos];
        if (C == '{') {
            ++FPos;
            TJsonObject Object;
            if (!Take('}')) {
                do {
                    SkipBlanks();
                    std::string Key = ReadString();
                    Expect(':');
                    if (!Object.emplace(std::move(Key), ReadValue()).second) Fail("duplicate key");
                } while (Take(','));
                Expect('}');
            }
            return {std::move(Object)};
        }
        if (C == '[') {
            ++FPos;
            TJsonArray Array;
            if (!Take(']')) {
                do
                    Array.push_back(ReadValue());
                while (Take(','));
                Expect(']');
            }
            return {std::move(Array)};
        }
        if (C == '"') return {ReadString()};
        if (TakeWord("true")) return {true};
        if (TakeWord("false")) return {false};
        if (TakeWord("null")) return {nullptr};
        const size_t Start = FPos;
        if (FText[FPos] == '-') ++FPos;
        if (!TakeDigits()) Fail("unexpected character");
        bool Integer = true;
        if (FPos < FText.size() && FText[FPos] == '.') {
            ++FPos;
            if (!TakeDigits()) Fail("digits expected");
            Integer = false;
        }
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            ++FPos;
            if (FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-')) ++FPos;
            if (!TakeDigits()) Fail("digits expected");
            Integer = false;
        }
        const std::string Number(FText.substr(Start, FPos - Start));
        int64_t Value;
        if (Integer && TryStrToInt64(Number, Value)) return {Value};
        return {std::strtod(Number.c_str(), nullptr)};
    }

    bool TakeDigits()
    {
        const size_t Start = FPos;
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
        return FPos > Start;
    }

    std::string ReadString()
    {
        if (FPos >= FText.size() || FText[FPos] != '"') Fail("string expected");
        ++FPos;
        std::string Result;
        while (true) {
            if (FPos >= FText.size()) Fail("unterminated string");
            const char C = FText[FPos++];
            if (C == '"') return Result;
            if (static_cast<unsigned char>(C) < 0x20) Fail("raw control character");
            if (C != '\\') {
                Result += C;
                continue;
            }
            if (FPos >= FText.size()) Fail("cut-off escape");
            const char E = FText[FPos++];
            switch (E) {
            case '"': case '\\': case '/': Result += E; break;
            case 'b': Result += '\b'; break;
            case 'f': Result += '\f'; break;
            case 'n': Result += '\n'; break;
            case 'r': Result += '\r'; break;
            case 't': Result += '\t'; break;
            case 'u': {
                if (FPos + 4 > FText.size()) Fail("cut-off \\u");
                const auto Unit = static_cast<char16_t>(std::stoi(std::string(FText.substr(FPos, 4)), nullptr, 16));
                FPos += 4;
                Result += UTF16ToUTF8(std::u16string(1, Unit));
                break;
            }
            default: Fail("bad escape");
            }
        }
    }

    std::string_view FText;
    size_t FPos = 0;
};

// An integer or a double as a double; NaN for anything else.
inline double NumberOf(const TJson& Value)
{
    if (const auto* I = std::get_if<int64_t>(&Value.Value)) return static_cast<double>(*I);
    if (const auto* D = std::get_if<double>(&Value.Value)) return *D;
    return std::nan("");
}

// A JSON value as text: exiftool prints texts that look like numbers as numbers.
inline std::string TextOf(const TJson& Value)
{
    if (const auto* S = std::get_if<std::string>(&Value.Value)) return *S;
    if (const auto* I = std::get_if<int64_t>(&Value.Value)) return std::to_string(*I);
    if (const auto* D = std::get_if<double>(&Value.Value)) return FloatToStr(*D);
    return "";
}

// ---------------------------------------------------------------------------------------------
// Running the tool

inline std::string ShellQuote(const std::string& S)
{
    std::string Result = "'";
    for (const char C : S) Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Result + "'";
}

struct TRun {
    int ExitCode = -1;
    std::vector<std::string> Lines;  // of standard output
    std::string Errors;              // standard error
};

// Standard output of a shell command; ExitCode -1 when it was killed by a signal.
inline std::string CommandOutput(const std::string& Command, int* ExitCode = nullptr)
{
    std::string Output;
    std::FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return Output;
    char Buffer[4096];
    for (size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Output.append(Buffer, N);
    const int Status = pclose(Pipe);
    if (ExitCode) *ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Output;
}

// Wrapper is a program and its options that run the tool (e.g. with fewer privileges).
inline TRun RunCli(const std::vector<std::string>& Args, const std::vector<std::string>& Wrapper = {})
{
    std::string ErrorsFile = (fs::temp_directory_path() / "tessel_cli_stderr_XXXXXX").string();
    close(mkstemp(ErrorsFile.data()));
    std::string Command;
    for (const auto& W : Wrapper) Command += ShellQuote(W) + " ";
    Command += ShellQuote(TESSEL_CLI_PATH);
    for (const auto& A : Args) Command += " " + ShellQuote(A);
    Command += " 2>" + ShellQuote(ErrorsFile);
    TRun Result;
    const std::string Output = CommandOutput(Command, &Result.ExitCode);
    const auto Errors = ReadAllBytes(ErrorsFile);
    Result.Errors.assign(Errors.begin(), Errors.end());
    fs::remove(ErrorsFile);
    for (size_t Start = 0; Start < Output.size();) {
        const size_t End = Output.find('\n', Start);
        Result.Lines.push_back(Output.substr(Start, End - Start));
        Start = End == std::string::npos ? Output.size() : End + 1;
    }
    return Result;
}

// A fresh temporary folder, removed with the object.
class TTempDir {
public:
    TTempDir()
    {
        std::string Template = (fs::temp_directory_path() / "tessel_cli_XXXXXX").string();
        FPath = mkdtemp(Template.data());
    }
    ~TTempDir() { fs::remove_all(FPath); }
    fs::path Write(const std::string& Name, std::string_view Bytes) const
    {
        TMemoryStream S;
        SetBytes(S, Bytes);
        S.SaveToFile((FPath / Name).string());
        return FPath / Name;
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

inline std::string FileBytes(const fs::path& Name)
{
    const auto Bytes = ReadAllBytes(Name.string());
    return std::string(Bytes.begin(), Bytes.end());
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderContent(const fs::path& Folder)
{
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

inline TJsonArray Parse(const TRun& Run)
{
    TJsonArray Objects;
    for (const auto& Line : Run.Lines) {
        try {
            Objects.push_back(TJsonReader(Line).ReadDocument());
        } catch (const std::exception& E) {
            ADD_FAILURE() << E.what() << " in " << Line;
        }
    }
    return Objects;
}

// Whether a peer tool answers Command. The tests that compare with it skip where it is missing;
// where the environment asks for the peers (TESSEL_REQUIRE_PEERS=1, as the test command does),
// a missing one fails the test instead, so that a comparison is never lost unnoticed.
inline bool PeerInstalled(const std::string& Command)
{
    if (std::system((Command + " >/dev/null 2>&1").c_str()) == 0) return true;
    const char* Required = std::getenv("TESSEL_REQUIRE_PEERS");
    if (Required && std::string(Required) == "1") ADD_FAILURE() << "a peer tool is required but missing: " << Command;
    return false;
}
inline bool Exiv2Installed() { return PeerInstalled("exiv2 --version"); }
inline bool ExiftoolInstalled() { return PeerInstalled("exiftool -ver"); }

// What `inspect` prints for Files, one object per file.
inline TJsonArray Inspect(const std::vector<std::string>& Files)
{
    std::vector<std::string> Args = {"inspect"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    return Parse(RunCli(Args));
}

// The JPEG, TIFF and Photoshop files of the sample corpus, sorted; empty when the corpus is absent.
// Files of other formats (raw files are TIFF inside, but more than the first directory counts
// there) are for the tests of their own readers.
inline std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> Files;
    const fs::path Corpus = TESSEL_CORPUS_DIR;
    std::error_code Error;
    if (!fs::is_directory(Corpus, Error)) return Files;
    const std::set<std::string> Extensions = {".jpg", ".jpeg", ".tif", ".tiff", ".psd"};
    for (const auto& Entry : fs::recursive_directory_iterator(Corpus))
        if (Entry.is_regular_file() && Extensions.contains(LowerCase(Entry.path().extension().string())))
            Files.push_back(Entry.path().string());
    std::sort(Files.begin(), Files.end());
    return Files;
}

// Every file of the corpus's "formats" folder (PNG, WebP, HEIF, raw files...), sorted; empty when
// it is absent. For the tests of the readers and writers of those formats.
inline std::vector<std::string> FormatCorpusFiles()
{
    std::vector<std::string> Files;
    const fs::path Folder = fs::path(TESSEL_CORPUS_DIR) / "formats";
    std::error_code Error;
    if (!fs::is_directory(Folder, Error)) return Files;
    for (const auto& Entry : fs::directory_iterator(Folder))
        if (Entry.is_regular_file()) Files.push_back(Entry.path().string());
    std::sort(Files.begin(), Files.end());
    return Files;
}

}  // namespace TestCli

using namespace TestCli;
