/*
 * Collects the GPS place of each operand and writes them as a KML and/or GPX document. ReadPlace
 * loads a file's EXIF data and derives its place. The Run lambda calls it for every file through
 * ProcessFiles and gathers results in a map under a mutex, then rebuilds the list in operand
 * order, so the output follows the command line rather than the order in which files finish. Each
 * requested document is built from that list and written; a failed write is reported and turns the
 * exit status to ExitFileFailed, which then wins over the per-file status.
 */
#include "Export.h"

#include <map>
#include <mutex>

#include "PlaceExport.h"
#include "Tessel.Exif.h"

namespace ExifantCli {

using namespace Tessel::Exif;
using namespace Exifant::Core;

namespace {

// The place of one photo; none when it has no position.
std::optional<TPhotoPlace> ReadPlace(const std::string& FileName)
{
    // An unrecognised graphic throws EUnsupportedGraphicFormat, so such a file fails as unreadable
    // rather than counting as one without a position.
    TExifData Exif;
    auto Stream = OpenForReading(FileName);
    ReadChecked(*Stream, [&] {
        if (!Exif.LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
    });
    return PhotoPlace(Exif, FileName);
}

}  // namespace

TCommand ExportCommand()
{
    return {
        .Name = "export",
        .OperandsSynopsis = "FILE...",
        .Summary = "writes the photos that have a GPS position as KML placemarks or GPX way points",
        .Description =
            "Writes one place per FILE that has a GPS position: with --kml a KML document for globe and map\n"
            "programs, each placemark with the file's name, its capture time, its image description and\n"
            "its EXIF thumbnail; with --gpx a GPX 1.1 file of way points (with the time in UTC where the\n"
            "photo names its zone). Both may be given. The places follow the order of the files. A file\n"
            "without a position is named on stderr and left out; a file that cannot be read is named\n"
            "with the reason, and the others are still written. OUT is replaced only once it is complete.",
        .Options =
            {
                {"kml", 0, "OUT", "the KML file to write"},
                {"gpx", 0, "OUT", "the GPX file to write"},
            },
        .Run =
            [](const TArguments& Args) {
                // At least one output is required; without it the command would read every file
                // and write nothing.
                if (!Args.Has("kml") && !Args.Has("gpx")) throw EUsage("no --kml or --gpx given");
                std::mutex Lock;
                std::map<std::string, TPhotoPlace> Found;
                const int Result = ProcessFiles(Args.Operands, [&](const std::string& FileName) {
                    std::optional<TPhotoPlace> Place = ReadPlace(FileName);
                    if (!Place) {
                        ReportFileError(FileName, "no GPS position, left out");
                        return;
                    }
                    // The lock serialises insertions into Found, the only shared state the
                    // callback writes; files without a position return before taking it.
                    const std::lock_guard Guard(Lock);
                    Found.emplace(FileName, std::move(*Place));
                });
                // Rebuilds the list in operand order from the map; an operand given twice appears
                // twice, since both lookups find the same entry.
                std::vector<TPhotoPlace> Places;
                for (const std::string& FileName : Args.Operands)
                    if (const auto It = Found.find(FileName); It != Found.end()) Places.push_back(It->second);
                int Written = ExitDone;
                // Each entry pairs an option with the function that turns the places into its
                // text; KML gets a fixed document name through a lambda, GPX takes the list alone.
                const std::pair<const char*, std::string (*)(const std::vector<TPhotoPlace>&)> Documents[] = {
                    {"kml", [](const std::vector<TPhotoPlace>& P) { return KMLDocument(P, "Exifant"); }},
                    {"gpx", &GPXDocument},
                };
                for (const auto& [Option, Make] : Documents) {
                    if (!Args.Has(Option)) continue;
                    try {
                        // A document is still written when no file had a position, built from an
                        // empty list.
                        WriteDocumentFile(Args.Value(Option), Make(Places));
                    } catch (const std::exception& E) {
                        ReportFileError(Args.Value(Option), E);
                        Written = ExitFileFailed;
                    }
                }
                // A failed output outranks the per-file result: all files read but an unwritable
                // GPX file gives ExitFileFailed.
                if (Written != ExitDone) return Written;
                return Result;
            },
    };
}

}  // namespace ExifantCli
