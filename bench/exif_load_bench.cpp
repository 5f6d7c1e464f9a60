// Loading the EXIF data of a folder of JPEGs by file name, as the main window does for every file
// dropped on it, and what `exifant-cli show` does with each: the sample corpus when present,
// otherwise generated camera-like files. show_vs_exiv2.sh measures the CPU time of the whole
// command against `exiv2 -pa` on the same files. Counters:
// items_per_second is files per second; read_per_file the bytes the process read from the files
// (the kernel's rchar), against file_size the average size of a file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Show.h"
#include "Tessel.Exif.h"

using namespace Tessel::Exif;
namespace fs = std::filesystem;

namespace {

constexpr int GeneratedFiles = 100;
constexpr int64_t GeneratedScanSize = 2 * 1024 * 1024;

void WriteEntry(TStream& S, uint16_t ID, TTiffDataType Type, uint32_t Count, uint32_t Value)
{
    WriteWord(S, ID, SmallEndian);
    WriteWord(S, static_cast<uint16_t>(Type), SmallEndian);
    WriteLongWord(S, Count, SmallEndian);
    WriteLongWord(S, Value, SmallEndian);
}

// An EXIF block like a camera's: IFD0 with Make, the Exif IFD with a Canon maker note of 40
// entries, IFD1 with a JPEG thumbnail.
void WriteExifBlock(TStream& S, const std::string& Thumbnail)
{
    constexpr uint32_t ExifAt = 8 + 2 + 2 * 12 + 4 + 6, NoteAt = ExifAt + 2 + 12 + 4;
    constexpr uint32_t NoteEntries = 40, NoteSize = 2 + NoteEntries * 12 + 4;
    constexpr uint32_t IFD1At = NoteAt + NoteSize, ThumbnailAt = IFD1At + 2 + 3 * 12 + 4;
    S.WriteBuffer(TJPEGSegment::ExifHeader.data(), 6);
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, 2, SmallEndian);
    WriteEntry(S, ttMake, tdAscii, 6, ExifAt - 6);
    WriteEntry(S, ttExifOffset, tdLongWord, 1, ExifAt);
    WriteLongWord(S, IFD1At, SmallEndian);
    S.WriteBuffer("Canon", 6);
    WriteWord(S, 1, SmallEndian);
    WriteEntry(S, ttMakerNote, tdUndefined, NoteSize, NoteAt);
    WriteLongWord(S, 0, SmallEndian);
    WriteWord(S, NoteEntries, SmallEndian);
    for (uint16_t I = 1; I <= NoteEntries; ++I) WriteEntry(S, I, tdWord, 2, I);
    WriteLongWord(S, 0, SmallEndian);
    WriteWord(S, 3, SmallEndian);
    WriteEntry(S, ttCompression, tdWord, 1, 6);
    WriteEntry(S, ttJPEGInterchangeFormat, tdLongWord, 1, ThumbnailAt);
    WriteEntry(S, ttJPEGInterchangeFormatLength, tdLongWord, 1, static_cast<uint32_t>(Thumbnail.size()));
    WriteLongWord(S, 0, SmallEndian);
    S.WriteBuffer(Thumbnail.data(), static_cast<int64_t>(Thumbnail.size()));
}

// SOI, the EXIF segment, a frame, SOS and scan data without markers, EOI.
void WriteJPEG(TStream& S, const std::string& Thumbnail)
{
    WriteJPEGFileHeader(S);
    TMemoryStream Exif;
    WriteExifBlock(Exif, Thumbnail);
    WriteJPEGSegment(S, jmApp1, Exif);
    const uint8_t Frame[] = {8, 0x0B, 0xB8, 0x0F, 0xA0, 1, 1, 0x11, 0};
    WriteJPEGSegment(S, jmStartOfFrame0, Frame, sizeof Frame);
    const uint8_t Scan[] = {1, 1, 0, 0, 0x3F, 0};
    WriteJPEGSegment(S, jmStartOfScan, Scan, sizeof Scan);
    std::vector<uint8_t> Chunk(1 << 16, 0x55);
    for (int64_t Left = GeneratedScanSize; Left > 0; Left -= static_cast<int64_t>(Chunk.size()))
        S.WriteBuffer(Chunk.data(), std::min<int64_t>(Left, static_cast<int64_t>(Chunk.size())));
    WriteWord(S, 0xD9FF, SmallEndian);
}

std::string EncodedThumbnail()
{
    TJPEGImage Image;
    Image.Assign(TBitmap(160, 120, clWhite));
    TMemoryStream S;
    Image.SaveToStream(S);
    return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// The JPEG files to load, generated into a folder removed at the end when there is no corpus.
class TFolder {
public:
    TFolder()
    {
        std::error_code Error;
        if (fs::is_directory(TESSEL_CORPUS_DIR, Error))
            for (const auto& Entry : fs::recursive_directory_iterator(TESSEL_CORPUS_DIR))
                if (Entry.is_regular_file() && HasJPEGHeader(Entry.path().string())) Files.push_back(Entry.path().string());
        if (!Files.empty()) return;
        std::string Template = (fs::temp_directory_path() / "tessel_bench_XXXXXX").string();
        FGenerated = mkdtemp(Template.data());
        const std::string Thumbnail = EncodedThumbnail();
        for (int I = 0; I < GeneratedFiles; ++I) {
            Files.push_back((FGenerated / ("camera" + std::to_string(I) + ".jpg")).string());
            TFileStream F(Files.back(), fmCreate);
            WriteJPEG(F, Thumbnail);
        }
    }
    ~TFolder()
    {
        if (!FGenerated.empty()) fs::remove_all(FGenerated);
    }

    std::vector<std::string> Files;

private:
    fs::path FGenerated;
};

const TFolder& Folder()
{
    static const TFolder Instance;
    return Instance;
}

// Bytes the process has read through system calls so far.
int64_t BytesRead()
{
    std::ifstream IO("/proc/self/io");
    for (std::string Line; std::getline(IO, Line);)
        if (Line.rfind("rchar:", 0) == 0) return std::stoll(Line.substr(6));
    return 0;
}

// Action runs once for each file.
template <typename FAction>
void ForEveryFile(benchmark::State& State, FAction&& Action)
{
    const auto& Files = Folder().Files;
    int64_t TotalSize = 0;
    for (const auto& F : Files) TotalSize += static_cast<int64_t>(fs::file_size(F));
    const int64_t ReadBefore = BytesRead();
    for (auto _ : State)
        for (const auto& F : Files) {
            try {
                Action(F);
            } catch (const std::exception&) {
                // Broken samples raise, as they do in the program.
            }
        }
    const int64_t Loads = State.iterations() * static_cast<int64_t>(Files.size());
    State.SetItemsProcessed(Loads);
    State.counters["files"] = static_cast<double>(Files.size());
    State.counters["read_per_file"] = static_cast<double>(BytesRead() - ReadBefore) / static_cast<double>(Loads);
    State.counters["file_size"] = static_cast<double>(TotalSize) / static_cast<double>(Files.size());
}

// Load runs once for each file, through a fresh container.
template <typename FLoad>
void LoadEveryFile(benchmark::State& State, FLoad&& Load)
{
    ForEveryFile(State, [&](const std::string& F) {
        TExifData Data;
        Load(Data, F);
        benchmark::DoNotOptimize(Data);
    });
}

void BM_LoadFromGraphic(benchmark::State& State)
{
    LoadEveryFile(State, [](TExifData& Data, const std::string& F) { Data.LoadFromGraphic(F); });
}

// Also reads the maker note, which the load itself only recognises.
void BM_LoadWithMakerNote(benchmark::State& State)
{
    LoadEveryFile(State, [](TExifData& Data, const std::string& F) {
        Data.LoadFromGraphic(F);
        benchmark::DoNotOptimize(Data.MakerNote());
    });
}

// What `exifant-cli show` does for a file: load it, read every typed property, write the JSON.
void BM_Show(benchmark::State& State)
{
    ForEveryFile(State, [](const std::string& F) {
        ExifantCli::TJsonWriter Writer;
        ExifantCli::ShowFile(F, Writer);
        benchmark::DoNotOptimize(Writer.Text());
    });
}

}  // namespace

BENCHMARK(BM_LoadFromGraphic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadWithMakerNote)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Show)->Unit(benchmark::kMicrosecond);
