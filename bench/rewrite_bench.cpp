// Lossless rewriting of large files: a 30 MB striped TIFF and a camera-size JPEG, saved in place
// as files and as streams. The counter peak_MiB is the peak resident memory of the process during
// one benchmark (the kernel's high-water mark, reset before each); it shows that content above the
// 16 MiB limit goes through a temporary file instead of memory.
//
// Then TIFF structures that cost time or space out of proportion to their size when walked or
// rewritten naively: many pointers to one directory, a long main chain, a directory in
// descending tag order, pages sharing their strips, a maker note whose OffsetSchema points far
// away. Each is rewritten from memory into memory; the counters in_KiB and out_KiB show that the
// output stays within the input.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.TiffUtils.h"

using namespace Tessel::Exif;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t TiffWidth = 2048, TiffHeight = 15360, RowsPerStrip = 64;
constexpr uint32_t StripCount = TiffHeight / RowsPerStrip;
constexpr uint32_t StripSize = TiffWidth * RowsPerStrip;
constexpr int64_t JPEGScanSize = 6 * 1024 * 1024;

// Data of a picture without a single 0xFF, so that JPEG scan data has no markers in it.
void WritePseudoPicture(TStream& S, int64_t Size)
{
    std::vector<uint8_t> Chunk(1 << 16);
    uint32_t X = 12345;
    for (auto& B : Chunk) {
        X = X * 1103515245 + 12345;
        B = static_cast<uint8_t>((X >> 16) % 255);
    }
    for (int64_t Left = Size; Left > 0; Left -= static_cast<int64_t>(Chunk.size()))
        S.WriteBuffer(Chunk.data(), std::min<int64_t>(Left, static_cast<int64_t>(Chunk.size())));
}

void WriteEntry(TStream& S, uint16_t ID, TTiffDataType Type, uint32_t Count, uint32_t Value)
{
    WriteWord(S, ID, SmallEndian);
    WriteWord(S, static_cast<uint16_t>(Type), SmallEndian);
    WriteLongWord(S, Count, SmallEndian);
    WriteLongWord(S, Value, SmallEndian);
}

// IFD0 with its strip arrays and an Exif IFD, then the strips: about 31 MB.
void WriteTiff(TStream& S)
{
    constexpr uint32_t IFD0Size = 2 + 10 * 12 + 4;
    constexpr uint32_t OffsetsAt = 8 + IFD0Size, CountsAt = OffsetsAt + 4 * StripCount;
    constexpr uint32_t ExifAt = CountsAt + 4 * StripCount, ExifSize = 2 + 2 * 12 + 4;
    constexpr uint32_t StripsAt = ExifAt + ExifSize;
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, 10, SmallEndian);
    WriteEntry(S, 256, tdLongWord, 1, TiffWidth);
    WriteEntry(S, 257, tdLongWord, 1, TiffHeight);
    WriteEntry(S, 258, tdWord, 1, 8);
    WriteEntry(S, 259, tdWord, 1, 1);
    WriteEntry(S, 262, tdWord, 1, 1);
    WriteEntry(S, 273, tdLongWord, StripCount, OffsetsAt);
    WriteEntry(S, 277, tdWord, 1, 1);
    WriteEntry(S, 278, tdLongWord, 1, RowsPerStrip);
    WriteEntry(S, 279, tdLongWord, StripCount, CountsAt);
    WriteEntry(S, 34665, tdLongWord, 1, ExifAt);
    WriteLongWord(S, 0, SmallEndian);
    for (uint32_t I = 0; I < StripCount; ++I) WriteLongWord(S, StripsAt + I * StripSize, SmallEndian);
    for (uint32_t I = 0; I < StripCount; ++I) WriteLongWord(S, StripSize, SmallEndian);
    WriteWord(S, 2, SmallEndian);
    WriteEntry(S, 36864, tdUndefined, 4, 0x31333230);
    WriteEntry(S, 41729, tdUndefined, 1, 1);
    WriteLongWord(S, 0, SmallEndian);
    WritePseudoPicture(S, int64_t{StripCount} * StripSize);
}

// SOI, JFIF, a 40 KB EXIF segment, DQT, SOF0 4000 x 3000, SOS, 6 MB of scan data, EOI.
void WriteJPEG(TStream& S)
{
    WriteJPEGFileHeader(S);
    WriteJPEGSegment(S, jmJFIF, "JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    TMemoryStream Exif;
    Exif.WriteBuffer(TJPEGSegment::ExifHeader.data(), 6);
    WriteTiffHeader(Exif, SmallEndian, 8);
    WriteWord(Exif, 1, SmallEndian);
    WriteEntry(Exif, 37500, tdUndefined, 40000, 26);
    WriteLongWord(Exif, 0, SmallEndian);
    WritePseudoPicture(Exif, 40000);
    WriteJPEGSegment(S, jmApp1, Exif);
    const std::vector<uint8_t> Table(65, 1);
    WriteJPEGSegment(S, jmQuantizationTable, Table.data(), 65);
    const uint8_t Frame[] = {8, 0x0B, 0xB8, 0x0F, 0xA0, 1, 1, 0x11, 0};
    WriteJPEGSegment(S, jmStartOfFrame0, Frame, sizeof Frame);
    const uint8_t Scan[] = {1, 1, 0, 0, 0x3F, 0};
    WriteJPEGSegment(S, jmStartOfScan, Scan, sizeof Scan);
    WritePseudoPicture(S, JPEGScanSize);
    WriteWord(S, 0xD9FF, SmallEndian);
}

// The generated files, in a folder removed at the end.
class TFiles {
public:
    TFiles()
    {
        std::string Template = (fs::temp_directory_path() / "tessel_bench_XXXXXX").string();
        FFolder = mkdtemp(Template.data());
        Tiff = (FFolder / "big.tif").string();
        JPEG = (FFolder / "camera.jpg").string();
        TFileStream T(Tiff, fmCreate);
        WriteTiff(T);
        TFileStream J(JPEG, fmCreate);
        WriteJPEG(J);
    }
    ~TFiles() { fs::remove_all(FFolder); }
    std::string Tiff, JPEG;

private:
    fs::path FFolder;
};

const TFiles& Files()
{
    static const TFiles Instance;
    return Instance;
}

void SaveWithoutChange(TStream& Stream, TGraphicSaveMethod& Method)
{
    if (HasJPEGHeader(Stream))
        Method = [](TStream& In, TStream& Out) { UpdateApp1JPEGSegments(In, Out, nullptr, nullptr); };
    else if (HasTiffHeader(Stream))
        Method = [](TStream& In, TStream& Out) { RewriteTiff(In, Out, nullptr); };
}

// The kernel's high-water mark of resident memory, reset by writing 5 to clear_refs. Memory that
// earlier benchmarks freed is first handed back, so that it does not count here.
void ResetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMiB()
{
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("VmHWM:", 0) == 0) return std::strtod(Line.c_str() + 6, nullptr) / 1024;
    return 0;
}

void SaveFile(benchmark::State& State, const std::string& FileName)
{
    const int64_t Size = static_cast<int64_t>(fs::file_size(FileName));
    ResetPeakMemory();
    for (auto _ : State) DoSaveToGraphic(FileName, SaveWithoutChange);
    State.counters["peak_MiB"] = PeakMemoryMiB();
    State.SetBytesProcessed(State.iterations() * Size);
}

// The whole file held in a memory stream, rewritten through the temporary stream of its size.
void SaveStream(benchmark::State& State, const std::string& FileName)
{
    TMemoryStream Stream;
    Stream.LoadFromFile(FileName);
    ResetPeakMemory();
    for (auto _ : State) DoSaveToGraphic(Stream, SaveWithoutChange);
    State.counters["peak_MiB"] = PeakMemoryMiB();
    State.counters["stream_MiB"] = static_cast<double>(Stream.Size()) / (1 << 20);
    State.SetBytesProcessed(State.iterations() * Stream.Size());
}

void BM_TiffFile(benchmark::State& State) { SaveFile(State, Files().Tiff); }
void BM_TiffStream(benchmark::State& State) { SaveStream(State, Files().Tiff); }
void BM_JPEGFile(benchmark::State& State) { SaveFile(State, Files().JPEG); }
void BM_JPEGStream(benchmark::State& State) { SaveStream(State, Files().JPEG); }

// IFD0 with 8,000 pointers of the IFD type, all to one directory of 8,000 tags: 192 KB.
void SharedDirectory(TStream& S)
{
    constexpr uint32_t Pointers = 8000, Tags = 8000;
    constexpr uint32_t Shared = 8 + 2 + 12 * Pointers + 4;
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, Pointers, SmallEndian);
    for (uint32_t I = 0; I < Pointers; ++I) WriteEntry(S, static_cast<uint16_t>(50000 + I), tdSubDirectory, 1, Shared);
    WriteLongWord(S, 0, SmallEndian);
    WriteWord(S, Tags, SmallEndian);
    for (uint32_t I = 0; I < Tags; ++I) WriteEntry(S, static_cast<uint16_t>(10000 + I), tdWord, 1, I);
    WriteLongWord(S, 0, SmallEndian);
}

// A main chain of 100,000 empty directories: 600 KB.
void LongChain(TStream& S)
{
    constexpr uint32_t Count = 100000;
    WriteTiffHeader(S, SmallEndian, 8);
    for (uint32_t I = 0; I < Count; ++I) {
        WriteWord(S, 0, SmallEndian);
        WriteLongWord(S, I + 1 < Count ? 8 + 6 * (I + 1) : 0, SmallEndian);
    }
}

// One directory of 32,000 tags in descending ID order: 384 KB. Bytes, so that the IDs of
// pointers among them hold no offsets.
void DescendingTags(TStream& S)
{
    constexpr uint32_t Count = 32000;
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, Count, SmallEndian);
    for (uint32_t I = 0; I < Count; ++I) WriteEntry(S, static_cast<uint16_t>(65000 - I), tdByte, 1, I & 0xFF);
    WriteLongWord(S, 0, SmallEndian);
}

// 4,000 pages whose single strips are the same 120 KB: 282 KB, which copied per page would be
// 480 MB.
void SharedStrips(TStream& S)
{
    constexpr uint32_t Pages = 4000, StripSize = 120000;
    WriteTiffHeader(S, SmallEndian, 8 + StripSize);
    for (uint32_t I = 0; I < StripSize; ++I) {
        const uint8_t B = static_cast<uint8_t>(I * 7);
        S.WriteBuffer(&B, 1);
    }
    for (uint32_t I = 0; I < Pages; ++I) {
        const uint32_t At = 8 + StripSize + I * (2 + 3 * 12 + 4);
        WriteWord(S, 3, SmallEndian);
        WriteEntry(S, 256, tdLongWord, 1, 1000);
        WriteEntry(S, 273, tdLongWord, 1, 8);
        WriteEntry(S, 279, tdLongWord, 1, StripSize);
        WriteLongWord(S, I + 1 < Pages ? At + 42 : 0, SmallEndian);
    }
}

// 88 bytes: an Exif directory with a maker note whose OffsetSchema says it was moved 300 MB.
void FarMakerNote(TStream& S)
{
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, 1, SmallEndian);
    WriteEntry(S, 34665, tdLongWord, 1, 26);
    WriteLongWord(S, 0, SmallEndian);
    WriteWord(S, 2, SmallEndian);
    WriteEntry(S, 37500, tdUndefined, 32, 56);
    WriteEntry(S, 59933, tdLongInt, 1, static_cast<uint32_t>(-300000000));
    WriteLongWord(S, 0, SmallEndian);
    S.WriteBuffer("Maker note of thirty-two bytes.", 32);
}

void Rewrite(benchmark::State& State, const std::function<void(TStream&)>& Build)
{
    TMemoryStream In;
    Build(In);
    int64_t OutSize = 0;
    for (auto _ : State) {
        TMemoryStream Out;
        In.SetPosition(0);
        RewriteTiff(In, Out, nullptr);
        OutSize = Out.Size();
    }
    State.counters["in_KiB"] = static_cast<double>(In.Size()) / 1024;
    State.counters["out_KiB"] = static_cast<double>(OutSize) / 1024;
}

// What inspect does: every directory once.
void Walk(benchmark::State& State, const std::function<void(TStream&)>& Build)
{
    TMemoryStream In;
    Build(In);
    int64_t Directories = 0;
    for (auto _ : State) {
        In.SetPosition(0);
        Directories = 0;
        WalkTiffDirectories(ParseTiff(In), [&](const IFoundTiffDirectoryPtr&) { ++Directories; });
    }
    State.counters["directories"] = static_cast<double>(Directories);
}


}  // namespace

BENCHMARK(BM_TiffFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGStream)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, SharedDirectory8000Pointers, SharedDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, SharedDirectory8000Pointers, SharedDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, Chain100000Directories, LongChain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, Chain100000Directories, LongChain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, Descending32000Tags, DescendingTags)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, Pages4000SharingAStrip, SharedStrips)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, MakerNoteMoved300MB, FarMakerNote)->Unit(benchmark::kMicrosecond);
