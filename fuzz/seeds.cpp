// Writes the seed corpora of the harnesses: `fuzz_seeds OUTDIR [SAMPLES]` fills OUTDIR/files with
// small JPEG, Photoshop, TIFF, raw, PNG, sidecar, WebP, JPEG XL and Fujifilm raw files,
// OUTDIR/xmp with XMP packets and OUTDIR/tracks with GPS track logs. Each kind of metadata the
// library reads is there at least once: EXIF with every IFD and a thumbnail, the layout of every
// maker-note class, IPTC and XMP in each format, raw-file sub-images. Files of the folder SAMPLES
// (real camera files) come along with their picture data cut off, so that the fuzzer spends its
// time on the metadata.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.TiffUtils.h"
#include "Tessel.Exif.XMPUtils.h"
#include "lib/TestBoxes.h"
#include "lib/TestISOBMFF.h"
#include "lib/TestJPEG.h"
#include "lib/TestPNG.h"
#include "lib/TestPSD.h"
#include "lib/TestRawFiles.h"
#include "lib/TestTiff.h"
#include "lib/TestXMP.h"

namespace fs = std::filesystem;
using namespace Tessel::Exif;

namespace {

// Seeds larger than this are cut: the harnesses run with inputs of at most this size.
constexpr size_t MaxSeedSize = 65536;

// Writes Bytes as the file Dir/Name, replacing any file of that name; on any failure it prints the
// path with the system's reason and ends the whole program with status 1.
void WriteSeed(const fs::path& Dir, const std::string& Name, std::string_view Bytes)
{
    // Only the start is kept: a 70000-byte input keeps its first 65536 bytes, and the tail is
    // dropped without a message.
    if (Bytes.size() > MaxSeedSize) Bytes = Bytes.substr(0, MaxSeedSize);
    // Binary mode, so the bytes reach the file unchanged on platforms that translate line ends in
    // text mode.
    std::FILE* F = std::fopen((Dir / Name).c_str(), "wb");
    // The checks run left to right and stop at the first failure: a failed open skips the write
    // and the close, and a short write skips the close.
    if (!F || std::fwrite(Bytes.data(), 1, Bytes.size(), F) != Bytes.size() || std::fclose(F) != 0) {
        std::perror((Dir / Name).c_str());
        std::exit(1);
    }
}

// ---------------------------------------------------------------------------------------------
// TIFF structures from a list of directories, laid out one after the other, each followed by its
// out-of-line data.

struct TTag {
    // Tiff writes tags in list order and does not sort them, so a directory that must be sorted
    // has to be given sorted.
    uint16_t ID;
    // The TIFF field type code. DataOf writes two bytes per number for 3 and 8, four for 4, 5, 9
    // and 10, and Bytes for any other code; CountOf counts by the same code.
    uint16_t Type;
    std::vector<int64_t> Numbers = {};  // SHORT, LONG, SSHORT, SLONG; numerator and denominator of fractions
    std::string Bytes = {};             // BYTE, ASCII, UNDEFINED
    // When set, it wins over Type and the contents: the value becomes the offset Tiff assigns to
    // that directory, and the count is 1.
    int SubDirectory = -1;              // a LONG pointing at that directory of the list
};

// A directory is known by its index in the list handed to Tiff; SubDirectory and Next refer to
// those indices.
struct TDirectory {
    std::vector<TTag> Tags;
    // -1 ends the chain: the next-directory field is written as 0.
    int Next = -1;  // the next directory of the main chain
};

// The count is in units of the type, not bytes. Example: Rational(2, {50, 1, 12, 1, 30, 1}) holds
// six numbers, so its count is 3; Ascii(1, "N") holds "N" and its terminator, so 2.
uint32_t CountOf(const TTag& Tag)
{
    if (Tag.SubDirectory >= 0) return 1;
    switch (Tag.Type) {
    case 1: case 2: case 7: return static_cast<uint32_t>(Tag.Bytes.size());
    case 5: case 10: return static_cast<uint32_t>(Tag.Numbers.size() / 2);
    default: return static_cast<uint32_t>(Tag.Numbers.size());
    }
}

// The value's bytes as they stand in the file, in Order. In Tiff their length decides whether they
// fit into the entry (up to 4) or go after the directory. DirOffsets is read only for a
// SubDirectory tag.
std::string DataOf(const TTag& Tag, TEndianness Order, const std::vector<uint32_t>& DirOffsets)
{
    TestTiff::Writer W(Order, false);
    // Signed numbers are cast to unsigned of the same width, which keeps their two's-complement
    // bits: -1 as type 10 becomes 0xFFFFFFFF and reads back as -1.
    if (Tag.SubDirectory >= 0)
        W.U32(DirOffsets[static_cast<size_t>(Tag.SubDirectory)]);
    else if (Tag.Type == 3 || Tag.Type == 8)
        for (int64_t N : Tag.Numbers) W.U16(static_cast<uint16_t>(N));
    else if (Tag.Type == 4 || Tag.Type == 5 || Tag.Type == 9 || Tag.Type == 10)
        for (int64_t N : Tag.Numbers) W.U32(static_cast<uint32_t>(N));
    else
        W.Raw(Tag.Bytes);
    return W.Str();
}

// Lays out the file in two passes: the first only adds up sizes to find where each directory
// starts, and the second writes the entries with those offsets. Both must step past out-of-line
// data in the same way, pad byte included, or the pointers would miss their targets.
std::string Tiff(TEndianness Order, const std::vector<TDirectory>& Dirs)
{
    // The offsets of the directories first: a directory's size depends on its data only.
    std::vector<uint32_t> DirOffsets;
    // The first directory sits right after the 8-byte header.
    uint32_t At = 8;
    for (const TDirectory& Dir : Dirs) {
        DirOffsets.push_back(At);
        // A directory takes 2 bytes for its entry count, 12 per entry and 4 for the next offset.
        // Example: three entries take 42 bytes, and one 6-byte out-of-line value moves the next
        // directory 48 bytes on.
        At += static_cast<uint32_t>(2 + 12 * Dir.Tags.size() + 4);
        // Sizes are measured with a zero for every directory offset: a pointer is always 4 bytes,
        // so its size does not depend on the offset it will hold.
        for (const TTag& Tag : Dir.Tags)
            if (const size_t Size = DataOf(Tag, Order, std::vector<uint32_t>(Dirs.size())).size(); Size > 4)
                At += static_cast<uint32_t>(Size + Size % 2);
    }
    TestTiff::Writer W(Order);
    for (size_t I = 0; I < Dirs.size(); ++I) {
        const TDirectory& Dir = Dirs[I];
        std::string Data;
        // The out-of-line values of this directory follow its entries directly, in the order of
        // its tags.
        const uint32_t DataAt = DirOffsets[I] + static_cast<uint32_t>(2 + 12 * Dir.Tags.size() + 4);
        std::vector<TestTiff::Entry> Entries;
        for (const TTag& Tag : Dir.Tags) {
            std::string Value = DataOf(Tag, Order, DirOffsets);
            uint32_t Field;
            // A value of more than 4 bytes does not fit in the entry, so the field holds its
            // offset, counted from the start of the structure like every offset here.
            if (Value.size() > 4) {
                Field = DataAt + static_cast<uint32_t>(Data.size());
                Data += Value;
                // The pad byte keeps the next value and the next directory at even offsets, which
                // matches the Size % 2 added in the first pass.
                if (Value.size() % 2) Data += '\0';
            } else {
                Field = TestTiff::BytesField(Order, Value);
            }
            Entries.push_back({Tag.ID, Tag.Type, CountOf(Tag), Field});
        }
        // Each directory is followed at once by its data, the order the first pass assumed.
        W.Directory(Entries, Dir.Next >= 0 ? DirOffsets[static_cast<size_t>(Dir.Next)] : 0);
        W.Raw(Data);
    }
    return W.Str();
}

// The terminator is part of the value, so it is counted too.
TTag Ascii(uint16_t ID, const std::string& Text) { return {ID, 2, {}, Text + '\0'}; }
TTag Short(uint16_t ID, std::vector<int64_t> Values) { return {ID, 3, std::move(Values)}; }
TTag Rational(uint16_t ID, std::vector<int64_t> Values) { return {ID, 5, std::move(Values)}; }
TTag Undefined(uint16_t ID, const std::string& Bytes) { return {ID, 7, {}, Bytes}; }
// Tiff fills in the LONG's value with the offset of list entry Directory.
TTag Pointer(uint16_t ID, int Directory) { return {ID, 4, {}, {}, Directory}; }

// IFD0 (0) with its Exif (1), GPS (2) and interoperability (3) directories and IFD1 (4), whose
// thumbnail has the offset and size given. ExifTags go into the Exif IFD.
std::string ExifTiff(TEndianness Order, const std::string& Make, const std::string& Model, std::vector<TTag> ExifTags,
                     uint32_t ThumbnailOffset = 0, uint32_t ThumbnailSize = 0)
{
    // Pointer(40965, 3) names directory 3 of the list built below, so the indices there must stay
    // in that order.
    std::vector<TTag> Exif = {
        Rational(33434, {1, 250}), Rational(33437, {28, 10}), Short(34855, {200}), Undefined(36864, "0230"),
        Ascii(36867, "2024:05:06 07:08:09"), {37377, 10, {8, 1}}, {37380, 10, {-1, 3}}, Short(37385, {25}),
        Rational(37386, {50, 1}), Undefined(37510, std::string("ASCII\0\0\0Comment", 15)), Ascii(37521, "123"),
        Undefined(40960, "0100"), Short(40961, {1}), Short(40962, {640}), Short(40963, {480}), Pointer(40965, 3),
        Rational(41486, {4000, 1}), Rational(41487, {4000, 1}), Short(41488, {2}), Undefined(41728, "\3"),
    };
    Exif.insert(Exif.end(), ExifTags.begin(), ExifTags.end());
    // The caller's tags are merged in and the whole set is sorted by ID, because Tiff keeps list
    // order; a tag such as 37500 lands among the defaults.
    std::ranges::sort(Exif, {}, &TTag::ID);
    std::string Title;
    // Each character is followed by a zero byte, giving little-endian 16-bit units for this ASCII
    // text; the two zero bytes added below end the string.
    for (char C : std::string("Titel")) Title += {C, '\0'};
    // Directory 0 is IFD0, chained to 4 through its Next; directories 1, 2 and 3 are reached only
    // through the pointers in 0 and 1. With the defaults, the thumbnail tags hold offset 0 and
    // size 0.
    return Tiff(Order, {
        {{Ascii(270, "A description"), Ascii(271, Make), Ascii(272, Model), Short(274, {6}), Rational(282, {72, 1}),
          Rational(283, {72, 1}), Short(296, {2}), Ascii(306, "2024:05:06 07:08:09"), Pointer(34665, 1),
          Pointer(34853, 2), {40091, 1, {}, Title + std::string(2, '\0')}},
         4},
        {Exif},
        {{{0, 1, {}, std::string("\2\3\0\0", 4)}, Ascii(1, "N"), Rational(2, {50, 1, 12, 1, 30, 1}), Ascii(3, "W"),
          Rational(4, {8, 1, 3015, 100, 0, 1}), {5, 1, {}, std::string(1, '\0')}, Rational(6, {1234, 10}),
          Rational(7, {12, 1, 30, 1, 5, 1}), Ascii(18, "WGS-84"), Ascii(29, "2024:05:06")}},
        {{Ascii(1, "R98"), Undefined(2, "0100")}},
        {{Short(259, {6}), Rational(282, {72, 1}), Rational(283, {72, 1}), Short(296, {2}), {513, 4, {ThumbnailOffset}},
          {514, 4, {ThumbnailSize}}}},
    });
}

// The same with Picture as the thumbnail, right after the structure.
std::string ExifTiffWithThumbnail(TEndianness Order, const std::string& Picture)
{
    // The length of the structure does not depend on the thumbnail's offset and size, which are
    // LONGs held inside their entries. A first build with zeros therefore tells where the picture
    // will begin. Example: a 900-byte structure gets offset 900, with the picture appended from
    // there.
    const auto Size = static_cast<uint32_t>(ExifTiff(Order, "Tessel", "Fuzz", {}).size());
    return ExifTiff(Order, "Tessel", "Fuzz", {}, Size, static_cast<uint32_t>(Picture.size())) + Picture;
}

// A JPEG picture with Segments right after SOI.
std::string JPEGWith(const std::string& Picture, const std::string& Segments)
{
    // The first two bytes of Picture are taken as its start-of-image marker; Segments go in before
    // everything that follows it.
    return Picture.substr(0, 2) + Segments + Picture.substr(2);
}

// ---------------------------------------------------------------------------------------------
// Maker notes: the make and model that choose a class and the note, a header and a small IFD in
// the note's byte order whose values lie inside its entries.

struct TMakerNote {
    // Gives the seed the name makernote-Name.jpg; "samsung" also picks SamsungNoteIFD as the body.
    const char* Name;
    std::string Make;
    std::string Model;
    // The bytes in front of the body; empty means the note begins with its IFD.
    std::string Header;
    // Used only when Body is empty; the EXIF structure around the note is little-endian in every
    // case.
    TEndianness Order = SmallEndian;
    std::string Body = {};  // the note after its header, when it is no IFD
};

// No value here needs an offset, so the IFD reads the same wherever the note lies and from
// whatever base a class counts its offsets.
std::string NoteIFD(TEndianness Order)
{
    TestTiff::Writer W(Order, false);
    W.Directory({{1, 3, 1, TestTiff::ShortField(Order, 7)}, {2, 2, 4, TestTiff::BytesField(Order, "Fin")},
                 {3, 7, 4, TestTiff::BytesField(Order, "0100")}});
    return W.Str();
}

// Always little-endian, with the UNDEFINED entry ahead of the SHORT; the SHORT's field is passed
// as the plain number 7 rather than through ShortField.
std::string SamsungNoteIFD()
{
    TestTiff::Writer W(SmallEndian, false);
    W.Directory({{1, 7, 4, TestTiff::BytesField(SmallEndian, "0100")}, {2, 3, 1, 7}});
    return W.Str();
}

// Ends the headers of the nikon3 and generic-tiff notes.
const std::string IITiffHeader = Bin({'I', 'I', 0x2A, 0, 8, 0, 0, 0});

// One entry per note layout. Make and Model go into IFD0 of the seed, where the library reads them
// to pick the class. Three entries bring a Body of their own; the rest get an IFD in AddGenerated.
std::vector<TMakerNote> MakerNotes()
{
    return {
        {"canon", "Canon", "EOS", ""},
        {"nikon2", "NIKON CORPORATION", "D70", ""},
        {"nikon1", "NIKON", "E950", Bin({'N', 'i', 'k', 'o', 'n', 0, 1, 0})},
        {"nikon3", "NIKON", "D7000", Bin({'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0}) + IITiffHeader},
        {"panasonic", "Panasonic", "DMC", Bin({'P', 'a', 'n', 'a', 's', 'o', 'n', 'i', 'c', 0, 0, 0})},
        {"pentax", "PENTAX", "Optio", Bin({'A', 'O', 'C', 0, 'I', 'I'})},
        {"pentax2", "PENTAX", "K-5", Bin({'P', 'E', 'N', 'T', 'A', 'X', ' ', 0, 'I', 'I'})},
        {"sony", "SONY", "DSC-F828", "SONY DSC " + Bin({0, 0, 0})},
        {"fujifilm", "FUJIFILM", "X100", "FUJIFILM" + Bin({12, 0, 0, 0})},
        {"olympus", "OLYMPUS", "C5050", Bin({'O', 'L', 'Y', 'M', 'P', 0, 1, 0})},
        {"olympus2", "OLYMPUS", "E-M5", Bin({'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I', 3, 0})},
        {"casio", "CASIO", "EX-Z", Bin({'Q', 'V', 'C', 0, 0, 0})},
        {"apple", "Apple", "iPhone", Bin({'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'}), BigEndian},
        {"ricoh", "RICOH", "GR", Bin({'R', 'i', 'c', 'o', 'h', 0, 0, 0})},
        {"sanyo", "SANYO", "VPC", Bin({'S', 'A', 'N', 'Y', 'O', 0, 1, 0})},
        {"sigma", "SIGMA", "DP1", Bin({'S', 'I', 'G', 'M', 'A', 0, 0, 0, 1, 0})},
        {"leica", "LEICA", "M8", Bin({'L', 'E', 'I', 'C', 'A', 0, 0, 0})},
        {"leica-camera", "LEICA CAMERA AG", "M", "LEICA CAMERA AG" + Bin({0, 0, 0})},
        {"samsung", "SAMSUNG", "NX", ""},
        {"headerless", "Acme", "Model X", ""},
        {"ge", "General Imaging Co.", "E1050", Bin({'G', 'E', 0, 0}) + std::string(14, '\0')},
        {"jvc", "JVC", "GC-QX3HD", "JVC "},
        {"jvc-text", "Victor", "GR-DV801", "", SmallEndian, "VER:0100QTY:FINE"},
        {"motorola", "motorola", "XT1635-02", Bin({'M', 'O', 'T', 0, 0, 0, 0, 0})},
        {"kodak", "EASTMAN KODAK COMPANY", "DC4800", "KDK INFO", BigEndian, "DC4800" + std::string(0x66, '\x01')},
        {"kodak-type9", "Eastman Kodak Company", "C1013", "", SmallEndian,
         Bin({'I', 'I', 'I', 'I', 2, 0}) + std::string(14, '\0') + "2010/03/04 12:34:56" + std::string(180, '\x02')},
        {"generic", "Rollei", "Prego", Bin({'R', 'O', 'L', 'L', 0, 0, 0, 0})},
        {"generic-tiff", "Acme", "Model X", Bin({'A', 'C', 'M', 'E', 0, 0}) + IITiffHeader},
    };
}

// ---------------------------------------------------------------------------------------------
// IPTC and XMP

std::string IPTCBytes()
{
    // Built through the library's own IPTC writer, so the seed holds bytes in the layout
    // SaveToStream produces.
    TIPTCData Data;
    Data.SetObjectName("Seed");
    Data.SetApplicationStrings(25, std::vector<std::string>{"one", "zwei"});
    Data.SetCaptionOrAbstract("A caption");
    Data.SetDateTimeCreated(TDateTimeTagValue(45000.25), true, 1, 0);
    rtl::TMemoryStream S;
    Data.SaveToStream(S);
    return BytesOf(S);
}

// Puts fixed bytes where a source that can be saved is expected: saving writes them unchanged, and
// loading does nothing. CreateAdobeBlock gets the address, so the source must still be in scope
// when the block is written, as it is at each use here.
struct TBytesSource : IStreamPersist {
    std::string Bytes;
    explicit TBytesSource(std::string ABytes) : Bytes(std::move(ABytes)) {}
    void LoadFromStream(rtl::TStream&) override {}
    void SaveToStream(rtl::TStream& S) override { S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }
};

// Wraps IPTC as the data of one resource block with ID 0x0404 in an APP13 segment, and returns the
// segment's bytes ready for JPEGWith.
std::string App13Segment(const std::string& IPTC)
{
    TBytesSource Source(IPTC);
    const auto Segment = CreateAdobeApp13Segment(std::vector<IAdobeResBlockPtr>{CreateAdobeBlock(0x0404, &Source)});
    rtl::TMemoryStream S;
    WriteJPEGSegment(S, *Segment);
    return BytesOf(S);
}

// Packets of every shape the parser knows: attributes, structures, the three arrays, language
// alternatives, resources, rdf:value, several descriptions, custom namespaces.
std::vector<std::pair<std::string, std::string>> Packets()
{
    using namespace TestXMP;
    // The names become file names in the xmp folder. AddGenerated takes entry 2, "structure", as
    // the packet of its format seeds, so the order matters. "segment" carries the prefix that
    // AddGenerated also puts in front of its XMP APP1 segment.
    return {
        {"simple", PacketText(DescriptionText("<exif:ExposureTime>1/250</exif:ExposureTime>",
                                              "tiff:Make=\"Tessel\" tiff:Orientation=\"6\""))},
        {"arrays", PacketText(DescriptionText(
                       "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
                       "<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>"
                       "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li><rdf:li xml:lang=\"de\">Titel</rdf:li>"
                       "</rdf:Alt></dc:title>"))},
        {"structure", PacketText(DescriptionText(
                          "<exif:Flash rdf:parseType=\"Resource\"><exif:Fired>True</exif:Fired><exif:Mode>3</exif:Mode>"
                          "</exif:Flash><exif:ISOSpeedRatings><rdf:Seq><rdf:li>200</rdf:li></rdf:Seq></exif:ISOSpeedRatings>"
                          "<aux:Lens><rdf:Description aux:A=\"1\"><aux:B>2</aux:B></rdf:Description></aux:Lens>"
                          "<exif:UserComment><rdf:Alt><rdf:li xml:lang=\"x-default\">c</rdf:li></rdf:Alt></exif:UserComment>"
                          "<tiff:Software rdf:resource=\"urn:x\"/><tiff:Artist><rdf:Description><rdf:value>v</rdf:value>"
                          "</rdf:Description></tiff:Artist>"))},
        {"descriptions", PacketText("<rdf:Description rdf:about=\"uuid:1\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                                    "xmp:Rating=\"3\"/><rdf:Description rdf:about=\"uuid:1\" xmlns:my=\"urn:my:ns/\">"
                                    "<my:Deep><rdf:Bag><rdf:li><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag></rdf:li></rdf:Bag>"
                                    "</my:Deep></rdf:Description>")},
        {"bare", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + RDFURI +
                     "\"><rdf:Description xmlns:dc=\"" + DcURI + "\" dc:format=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>"},
        {"segment", XMPHeaderText() + PacketText(DescriptionText("", "exif:PixelXDimension=\"640\""))},
    };
}

// ---------------------------------------------------------------------------------------------
// Files of a folder of samples: JPEGs up to the first scan and a few bytes of its data, the rest
// as it is (cut at MaxSeedSize by WriteSeed).

std::string CutPicture(const std::string& Bytes)
{
    // The stream reads Bytes in place; a file without a JPEG header comes back whole.
    rtl::TUserMemoryStream Stream(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    if (!HasJPEGHeader(Stream)) return Bytes;
    try {
        // The loop returns at its first segment, so only the first one the enumeration yields for
        // {jmStartOfScan} decides the cut.
        for (const auto& Segment : Enumerate(JPEGHeader(Stream, {jmStartOfScan}))) {
            // Example: a segment at offset 600 with total size 14 gives End 630, so bytes 0 to 629
            // are kept and the end-of-image marker is appended. A file shorter than End is kept
            // whole, still with the marker added.
            const size_t End = static_cast<size_t>(Segment->GetOffset() + Segment->GetTotalSize()) + 16;
            return Bytes.substr(0, std::min(End, Bytes.size())) + Bin({0xFF, 0xD9});
        }
    } catch (const std::exception&) {
    }
    // When no segment is found, or the parser throws, the file is kept whole.
    return Bytes;
}

// A packet without the white space that pads it for editing in place: the fuzzer's time goes into
// the markup.
std::string WithoutPadding(std::string Packet)
{
    // Only the last trailer counts; without one, the packet is returned unchanged.
    const size_t End = Packet.rfind("<?xpacket end");
    if (End == std::string::npos) return Packet;
    // Removes the run of spaces, tabs and line ends just before the trailer. Example: a line end
    // and three spaces between the closing meta tag and the trailer are dropped.
    const size_t PaddingStart = Packet.find_last_not_of(" \t\r\n", End - 1) + 1;
    return Packet.erase(PaddingStart, End - PaddingStart);
}

// Each regular file under Samples, at any depth, gives a file seed, plus an XMP seed when it
// carries a packet. A missing folder adds nothing.
void AddSamples(const fs::path& Samples, const fs::path& FilesDir, const fs::path& XMPDir)
{
    if (!fs::is_directory(Samples)) return;
    for (const auto& Entry : fs::recursive_directory_iterator(Samples)) {
        if (!Entry.is_regular_file() || Entry.path().filename() == "README.md") continue;
        const std::vector<uint8_t> Data = rtl::ReadAllBytes(Entry.path().string());
        const std::string Bytes(Data.begin(), Data.end());
        // No generated seed name starts with this prefix, so samples add to the corpus rather than
        // replacing generated seeds.
        const std::string Name = "sample-" + Entry.path().filename().string();
        // Only the seed is cut; the XMP below is read from the whole file, so a packet behind the
        // picture data still becomes a seed.
        WriteSeed(FilesDir, Name, CutPicture(Bytes));
        rtl::TUserMemoryStream Stream(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        TXMPPacket Packet;
        try {
            // An empty packet writes nothing, and an exception while reading is swallowed, so a
            // sample the reader rejects keeps its file seed.
            if (Packet.LoadFromGraphic(Stream) && !Packet.GetEmpty()) {
                rtl::TMemoryStream Text;
                Packet.SaveToStream(Text);
                WriteSeed(XMPDir, Name + ".xmp", WithoutPadding(BytesOf(Text)));
            }
        } catch (const std::exception&) {
        }
    }
}

// WebP, JPEG XL and Fujifilm raw files with each way they hold EXIF and XMP. The picture data is
// only as long as the headers the writers look at.
void AddContainers(const fs::path& FilesDir)
{
    using namespace TestBoxes;
    using TestBoxes::Chunk;  // not the PNG one
    const std::string Tiff = ArtistTiff(), Packet = TitlePacket("Seed");
    const std::string VP8 = Chunk("VP8 ", Bin({0x10, 0x02, 0, 0x9D, 0x01, 0x2A, 5, 0, 3, 0, 0, 0}));
    const std::string VP8L = Chunk("VP8L", Bin({0x2F, 0x03, 0xC0, 0x00, 0x10, 0, 0}));
    WriteSeed(FilesDir, "simple-lossy.webp", Riff(VP8));
    WriteSeed(FilesDir, "simple-lossless.webp", Riff(VP8L));
    // The extended file holds EXIF behind the "Exif" prefix and two zero bytes, and the animated
    // one holds it without them, so both forms are seeded.
    WriteSeed(FilesDir, "extended.webp",
              Riff(VP8X(0x2C, 5, 3) + Chunk("ICCP", "icc") + VP8 + Chunk("EXIF", "Exif" + Bin({0, 0}) + Tiff) + Chunk("XMP ", Packet + " ")));
    WriteSeed(FilesDir, "animated.webp",
              Riff(VP8X(0x12, 4, 4) + Chunk("ANIM", Padded("", 6)) + Chunk("ANMF", Padded("", 16) + VP8L) + Chunk("EXIF", Tiff)));
    const std::string Codestream = Bin({0xFF, 0x0A, 0x10, 0x50, 0x90, 0x50});
    WriteSeed(FilesDir, "bare.jxl", Codestream);
    // The codestream is split over two jxlp boxes, and the XMP uses the long box form.
    WriteSeed(FilesDir, "boxes.jxl", JXLHead() + Box("jxll", Bin({10})) + ExifBox(Tiff, 6, "Exif" + Bin({0, 0})) +
                                         Box("jxlp", U32BE(0) + Codestream) + Box("jxlp", U32BE(0x80000001) + "x") + LongBox("xml ", Packet));
    // Here the metadata go through Brob boxes. The codestream box header has size 0, which in ISO
    // base media files means the box runs to the end of the file.
    WriteSeed(FilesDir, "packed.jxl", JXLHead() + Brob("Exif", U32BE(0) + Tiff) + Brob("xml ", Packet) + U32BE(0) + "jxlc" + Codestream);
    WriteSeed(FilesDir, "preview.raf", RAFFile(JPEGFile(ExifSegment(Tiff) + XMPApp1(Packet))));
}

void AddGenerated(const fs::path& FilesDir, const fs::path& XMPDir)
{
    AddContainers(FilesDir);
    const std::string Picture = JPEGPicture(8, 8);
    const std::string Thumbnail = JPEGPicture(4, 4);
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        const std::string Suffix = Order == SmallEndian ? "-ii" : "-mm";
        // The same structure is the JPEG's APP1 payload and, unchanged, a TIFF file of its own,
        // with the thumbnail after it in both.
        const std::string Exif = ExifTiffWithThumbnail(Order, Thumbnail);
        WriteSeed(FilesDir, "exif" + Suffix + ".jpg", JPEGWith(Picture, ExifSegment(Exif)));
        WriteSeed(FilesDir, "exif" + Suffix + ".tif", Exif);
        WriteSeed(FilesDir, "shared" + Suffix + ".tif", TestTiff::SharedExifTiff(Order).Str());
        WriteSeed(FilesDir, "subimages" + Suffix + ".tif", TestTiff::SubImagesTiff(Order).Str());
    }
    for (const TMakerNote& Note : MakerNotes()) {
        // A note's own Body comes first; otherwise samsung gets its own IFD, and every other note
        // gets the shared IFD in its order.
        const std::string Body = !Note.Body.empty()                     ? Note.Body
                                 : Note.Name == std::string("samsung") ? SamsungNoteIFD()
                                                                       : NoteIFD(Note.Order);
        // The note goes into the Exif IFD as UNDEFINED tag 37500, header first, next to a signed
        // LONG 59933 of 0; the sort in ExifTiff puts both in place.
        const std::string Tiff =
            ExifTiff(SmallEndian, Note.Make, Note.Model, {Undefined(37500, Note.Header + Body), {59933, 9, {0}}});
        WriteSeed(FilesDir, std::string("makernote-") + Note.Name + ".jpg", JPEGWith(Picture, ExifSegment(Tiff)));
    }

    // One JPEG carries every segment kind at once, in this order after SOI: EXIF, XMP, a comment,
    // and IPTC in APP13.
    const std::string IPTC = IPTCBytes();
    const auto Packets = ::Packets();
    const std::string& Packet = Packets[2].second;
    const std::string XMPSegment = JPEGSegment(0xE1, TestXMP::XMPHeaderText() + Packet);
    WriteSeed(FilesDir, "iptc-xmp.jpg",
              JPEGWith(Picture, ExifSegment(ExifTiff(SmallEndian, "Tessel", "Fuzz", {})) + XMPSegment +
                                    JPEGSegment(0xFE, "A comment") + App13Segment(IPTC)));
    // The sources stay in scope until the function returns, so they outlast PSDFile's use of their
    // addresses. This EXIF is big-endian, unlike the JPEG's, and the 0x03ED block gets no source.
    TBytesSource IPTCSource(IPTC), XMPSource(Packet), ExifSource(ExifTiff(BigEndian, "Tessel", "Fuzz", {}));
    WriteSeed(FilesDir, "resources.psd",
              PSDFile({CreateAdobeBlock(0x0404, &IPTCSource), CreateAdobeBlock(0x0424, &XMPSource),
                       CreateAdobeBlock(0x0422, &ExifSource), CreateAdobeBlock(0x03ED, nullptr)}));
    // A one-directory TIFF that holds the packet as BYTE tag 700 and the IPTC bytes as UNDEFINED
    // tag 33723.
    WriteSeed(FilesDir, "iptc-xmp.tif",
              Tiff(SmallEndian, {{{Short(256, {1}), Short(257, {1}), Ascii(271, "Tessel"), {700, 1, {}, Packet},
                                   {33723, 7, {}, IPTC}}}}));
    for (const auto& [Name, Text] : Packets) WriteSeed(XMPDir, Name + ".xmp", Text);

    {
        // PNG: each chunk that carries metadata, also behind the picture data; a sidecar; raw magics.
        using namespace TestPNG;
        const std::string Exif = ExifTiff(SmallEndian, "Tessel", "Fuzz", {});
        const std::string ExifHeader = "Exif" + Bin({0, 0});
        // A resource block written by hand with the 8BIM signature, padded with one zero byte when
        // the IPTC length is odd.
        const std::string Resources = "8BIM" + Bin({4, 4, 0, 0, 0, 0, 0, static_cast<int>(IPTC.size())}) + IPTC +
                                      (IPTC.size() % 2 ? Bin({0}) : "");
        WriteSeed(FilesDir, "exif-xmp.png", Png(Chunk("eXIf", Exif) + IText("XML:com.adobe.xmp", Packet)));
        WriteSeed(FilesDir, "after-idat.png", Png(Time, Chunk("eXIf", Exif) + IText("XML:com.adobe.xmp", Packet, true)));
        // The EXIF profile has the "Exif" prefix and two zero bytes in front of the TIFF
        // structure, as the APP1 form does.
        WriteSeed(FilesDir, "raw-profiles.png",
                  Png(ZText("Raw profile type exif", RawProfile("exif", ExifHeader + Exif)) +
                      Text("Raw profile type xmp", RawProfile("xmp", Packet)) +
                      ZText("Raw profile type iptc", RawProfile("iptc", Resources))));
        WriteSeed(FilesDir, "sidecar.xmp", Packet);
        // The magic replaces the first four bytes of the little-endian header and keeps the offset
        // to IFD0, so the rest reads as the plain structure.
        WriteSeed(FilesDir, "olympus.orf", "IIRO" + Exif.substr(4));
        WriteSeed(FilesDir, "panasonic.rw2", std::string("IIU\0", 4) + Exif.substr(4));
        WriteSeed(FilesDir, "panasonic-layout.rw2", TestRawFiles::RW2File());
        WriteSeed(FilesDir, "canon-layout.cr2", TestRawFiles::CR2File());
    }
    {
        // HEIF files in the layouts the writer handles, and a Canon raw file.
        using namespace TestISOBMFF;
        THeifLayout Heif;
        Heif.Items = {TestISOBMFF::Picture(), ExifItem(TiffWithArtist("Seed"), 0, 2), XMPItem(Packet)};
        Heif.FreeAfterMeta = 16;
        WriteSeed(FilesDir, "heif-mdat.heic", HeifFile(Heif));
        // The second file changes the storage method of the EXIF and XMP items and the versions
        // and offset size of several boxes; the comma operator makes the assignments one after the
        // other.
        Heif.Items[1].Method = Heif.Items[2].Method = 1;
        Heif.IlocVersion = 2, Heif.OffsetSize = 8, Heif.InfeVersion = 3, Heif.IinfVersion = 1, Heif.IrefVersion = 1;
        WriteSeed(FilesDir, "heif-idat.heic", HeifFile(Heif));
        // The third file keeps the versions set above but holds the picture alone, plus a moov box
        // that nests an stco box.
        Heif.Items = {TestISOBMFF::Picture()};
        Heif.Moov = Box("moov", Box("trak", Box("mdia", Box("minf", Box("stbl", FullBox("stco", 0, 0, BE(1, 4) + "@@@@"))))));
        WriteSeed(FilesDir, "heif-track.heic", HeifFile(Heif));
        WriteSeed(FilesDir, "canon.cr3", CR3File(CanonBoxes()));
    }
}

// A log of each kind the track reader knows: GPX points of all three kinds with zones and
// fractions, a KML track and a time-stamped placemark, NMEA RMC and GGA sentences across midnight.
void AddTracks(const fs::path& Dir)
{
    // The times come with Z, -05:00 and +0200, and one has a fraction of a second; the points lie
    // in both hemispheres.
    WriteSeed(Dir, "track.gpx",
              "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
              "<wpt lat=\"48.5\" lon=\"11.5\"><time>2024-05-01T09:00:00Z</time></wpt>"
              "<rte><rtept lat=\"-33.865\" lon=\"151.2\"><time>2024-05-01T08:00:00.25-05:00</time></rtept></rte>"
              "<trk><trkseg><trkpt lat=\"48.2\" lon=\"11.2\"><ele>520.5</ele><time>2024-05-01T12:00:10+0200</time></trkpt>"
              "</trkseg></trk></gpx>\n");
    // The track's two when values are out of time order, and its second coordinate has no
    // altitude; the placemark's time carries +01:00.
    WriteSeed(Dir, "track.kml",
              "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
              "<Document><Placemark><gx:Track><when>2024-05-01T10:00:10Z</when><when>2024-05-01T10:00:00.5Z</when>"
              "<gx:coord>11.2 48.2 520</gx:coord><gx:coord>179.9 -48.1</gx:coord></gx:Track></Placemark>"
              "<Placemark><TimeStamp><when>2024-05-01T11:00:00+01:00</when></TimeStamp>"
              "<Point><coordinates>-0.5,51.5,12</coordinates></Point></Placemark></Document></kml>\n");
    // The first two sentences fall at 23:59:59 and the other two after midnight; the RMC date
    // moves from 300424 to 010524, and the last point lies south and west.
    WriteSeed(Dir, "track.nmea",
              "$GPGGA,235959.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*65\r\n"
              "$GPRMC,235959.00,A,4807.0380,N,01131.0000,E,0.0,0.0,300424,,,A*5C\r\n"
              "$GNGGA,000001.50,4807.0400,N,01131.0100,E,1,08,0.9,546.0,M,46.9,M,,*77\r\n"
              "$GPRMC,000002.00,A,3351.9000,S,15112.0000,W,0.0,0.0,010524,,,A*5A\r\n");
}

}  // namespace

// Each folder is created before seeds go into it, because WriteSeed uses fopen, which does not
// create folders; the samples come last.
int main(int argc, char* argv[])
{
    // A wrong argument count prints the usage and exits with status 2, apart from the status 1 of
    // a failed write.
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTDIR [SAMPLES]\n", argv[0]);
        return 2;
    }
    const fs::path Out = argv[1];
    const fs::path FilesDir = Out / "files", XMPDir = Out / "xmp";
    fs::create_directories(FilesDir);
    fs::create_directories(XMPDir);
    AddGenerated(FilesDir, XMPDir);
    fs::create_directories(Out / "tracks");
    AddTracks(Out / "tracks");
    if (argc == 3) AddSamples(argv[2], FilesDir, XMPDir);
    return 0;
}
