// One metadata field set in 100 copies of a camera JPEG of about 4 MB, by `exifant-cli set` and by
// `exiv2 -M"set Exif.Image.ImageDescription ..."`, each as one process over all copies, on the
// same copies in turn. exifant-cli syncs every file to the disk before it replaces the old one;
// exiv2 does not. The time is wall-clock time; the counter cpu_s is the CPU time (user and system)
// the process used.
//
// The picture is made here: 4000 x 3000 pixels of a smooth scene with sensor-like noise, encoded by
// the codec at quality 92, with the EXIF segment of a camera file of the corpus (maker note, GPS
// directory and thumbnail) when the corpus is there, else with an EXIF block made here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "Tessel.Exif.h"

using namespace Tessel::Exif;
namespace fs = std::filesystem;

namespace {

constexpr int CopyCount = 100;
constexpr const char* CameraFile = "exif-samples/jpg_gps_DSCN0010.jpg";

// The first EXIF segment of a camera file, or one made here.
std::string CameraExifSegment()
{
    const fs::path File = fs::path(TESSEL_CORPUS_DIR) / CameraFile;
    TMemoryStream Segment;
    if (fs::exists(File)) {
        TFileStream S(File.string(), fmOpenRead);
        for (const auto& Found : Enumerate(JPEGHeader(S, {jmApp1})))
            if (Found->IsExifBlock()) {
                WriteJPEGSegment(Segment, *Found);
                break;
            }
    }
    if (Segment.Size() == 0) {
        TExifData Data;
        Data.SetCameraMake("NIKON");
        Data.SetCameraModel("COOLPIX P6000");
        Data.SetDateTimeOriginal(EncodeDateTime(2008, 11, 1, 21, 15, 7, 0));
        Data.SetExposureTime({1, 250});
        Data.SetGPSAltitude({120, 1});
        TMemoryStream Tiff;
        Tiff.WriteBuffer(TJPEGSegment::ExifHeader.data(), static_cast<int64_t>(TJPEGSegment::ExifHeader.size()));
        Data.SaveToStream(Tiff);
        WriteJPEGSegment(Segment, jmApp1, Tiff);
    }
    return std::string(reinterpret_cast<const char*>(Segment.Memory()), static_cast<size_t>(Segment.Size()));
}

std::string CameraJPEG()
{
    TBitmap Bitmap(4000, 3000);
    std::mt19937 Random(7);
    std::normal_distribution<float> Noise(0, 9);
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        uint8_t* Row = Bitmap.ScanLine(Y);
        for (int X = 0; X < Bitmap.Width(); ++X)
            for (int C = 0; C < 3; ++C) {
                const float Scene = 128 + 60 * std::sin(X / (180.0f + 40 * C)) * std::cos(Y / 230.0f);
                Row[3 * X + C] = static_cast<uint8_t>(std::clamp(Scene + Noise(Random), 0.0f, 255.0f));
            }
    }
    TJPEGImage Picture;
    Picture.SetCompressionQuality(92);
    Picture.Assign(Bitmap);
    TMemoryStream S;
    Picture.SaveToStream(S);
    const std::string Encoded(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
    // Behind the codec's JFIF segment, as cameras place it.
    return Encoded.substr(0, 20) + CameraExifSegment() + Encoded.substr(20);
}

// The copies, made once for all benchmarks of the run.
class TCopies {
public:
    TCopies()
    {
        std::string Template = (fs::temp_directory_path() / "tessel_set_bench_XXXXXX").string();
        FFolder = ::mkdtemp(Template.data());
        const std::string Bytes = CameraJPEG();
        FFileSize = static_cast<int64_t>(Bytes.size());
        TMemoryStream S;
        S.WriteBuffer(Bytes.data(), FFileSize);
        for (int I = 0; I < CopyCount; ++I) {
            const fs::path Name = FFolder / ("copy" + std::to_string(I) + ".jpg");
            S.SaveToFile(Name.string());
            FArguments += " '" + Name.string() + "'";
        }
    }
    ~TCopies() { fs::remove_all(FFolder); }

    const std::string& Arguments() const { return FArguments; }
    int64_t FileSize() const { return FFileSize; }

private:
    fs::path FFolder;
    std::string FArguments;
    int64_t FFileSize = 0;
};

TCopies& Copies()
{
    static TCopies Instance;
    return Instance;
}

double ChildrenCPUSeconds()
{
    rusage Usage{};
    ::getrusage(RUSAGE_CHILDREN, &Usage);
    const auto Seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6; };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// Runs the command that Command makes of a description, a new one each time (so that every run
// changes every file), over all copies.
void RunSet(benchmark::State& State, std::string (*Command)(const std::string& Description))
{
    if (std::system("exiv2 --version >/dev/null 2>&1") != 0) {
        State.SkipWithError("exiv2 is not installed");
        return;
    }
    const std::string& Files = Copies().Arguments();
    double CPU = 0;
    int Run = 0;
    for (auto _ : State) {
        const std::string Value = "Rueckblick " + std::to_string(++Run);
        const double Before = ChildrenCPUSeconds();
        const int Status = std::system((Command(Value) + Files + " >/dev/null 2>&1").c_str());
        CPU += ChildrenCPUSeconds() - Before;
        if (Status != 0) State.SkipWithError("the command failed");
    }
    State.counters["cpu_s"] = benchmark::Counter(CPU, benchmark::Counter::kAvgIterations);
    State.counters["file_MB"] = static_cast<double>(Copies().FileSize()) / 1e6;
}

void BM_ExifantCliSet(benchmark::State& State)
{
    RunSet(State, [](const std::string& Description) {
        return std::string("'") + TESSEL_CLI_PATH + "' set --description '" + Description + "'";
    });
}

void BM_Exiv2Set(benchmark::State& State)
{
    RunSet(State, [](const std::string& Description) { return "exiv2 -M'set Exif.Image.ImageDescription " + Description + "'"; });
}

}  // namespace

BENCHMARK(BM_ExifantCliSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Exiv2Set)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
