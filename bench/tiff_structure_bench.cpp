// TIFF structures that cost time or space out of proportion to their size when walked or
// rewritten naively: many pointers to one directory, a long main chain, a directory in
// descending tag order, pages sharing their strips, a maker note whose OffsetSchema points far
// away. Each is rewritten from memory into memory; the counters in_KiB and out_KiB show that the
// output stays within the input.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "Tessel.Exif.TiffUtils.h"

using namespace Tessel::Exif;

namespace {

void Entry(TStream& S, uint16_t ID, TTiffDataType Type, uint32_t Count, uint32_t Value)
{
    WriteWord(S, ID, SmallEndian);
    WriteWord(S, static_cast<uint16_t>(Type), SmallEndian);
    WriteLongWord(S, Count, SmallEndian);
    WriteLongWord(S, Value, SmallEndian);
}

// IFD0 with 8,000 pointers of the IFD type, all to one directory of 8,000 tags: 192 KB.
void SharedDirectory(TStream& S)
{
    constexpr uint32_t Pointers = 8000, Tags = 8000;
    constexpr uint32_t Shared = 8 + 2 + 12 * Pointers + 4;
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, Pointers, SmallEndian);
    for (uint32_t I = 0; I < Pointers; ++I) Entry(S, static_cast<uint16_t>(50000 + I), tdSubDirectory, 1, Shared);
    WriteLongWord(S, 0, SmallEndian);
    WriteWord(S, Tags, SmallEndian);
    for (uint32_t I = 0; I < Tags; ++I) Entry(S, static_cast<uint16_t>(10000 + I), tdWord, 1, I);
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

// One directory of 32,000 tags in descending ID order: 384 KB.
void DescendingTags(TStream& S)
{
    constexpr uint32_t Count = 32000;
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, Count, SmallEndian);
    for (uint32_t I = 0; I < Count; ++I) Entry(S, static_cast<uint16_t>(65000 - I), tdWord, 1, I);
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
        Entry(S, 256, tdLongWord, 1, 1000);
        Entry(S, 273, tdLongWord, 1, 8);
        Entry(S, 279, tdLongWord, 1, StripSize);
        WriteLongWord(S, I + 1 < Pages ? At + 42 : 0, SmallEndian);
    }
}

// 88 bytes: an Exif directory with a maker note whose OffsetSchema says it was moved 300 MB.
void FarMakerNote(TStream& S)
{
    WriteTiffHeader(S, SmallEndian, 8);
    WriteWord(S, 1, SmallEndian);
    Entry(S, 34665, tdLongWord, 1, 26);
    WriteLongWord(S, 0, SmallEndian);
    WriteWord(S, 2, SmallEndian);
    Entry(S, 37500, tdUndefined, 32, 56);
    Entry(S, 59933, tdLongInt, 1, static_cast<uint32_t>(-300000000));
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

BENCHMARK_CAPTURE(Rewrite, SharedDirectory8000Pointers, SharedDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, SharedDirectory8000Pointers, SharedDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, Chain100000Directories, LongChain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, Chain100000Directories, LongChain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, Descending32000Tags, DescendingTags)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, Pages4000SharingAStrip, SharedStrips)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, MakerNoteMoved300MB, FarMakerNote)->Unit(benchmark::kMicrosecond);
