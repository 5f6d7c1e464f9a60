// Little-endian EXIF blocks laid out from lists of tags, and a picture carrying one: camera files
// in miniature.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/TestJPEG.h"

namespace TestExifFile {

// A tag with its data as stored (little-endian).
struct TTag {
    uint16_t ID;
    uint16_t Type;
    uint32_t Count;
    std::string Data;
};

inline std::string LE16(uint16_t V) { return {char(V & 0xFF), char(V >> 8)}; }
inline std::string LE32(uint32_t V) { return LE16(uint16_t(V & 0xFFFF)) + LE16(uint16_t(V >> 16)); }

inline TTag Ascii(uint16_t ID, std::string_view Text)
{
    return {ID, 2, uint32_t(Text.size() + 1), std::string(Text) + '\0'};
}
inline TTag Short(uint16_t ID, std::initializer_list<uint16_t> Values)
{
    std::string Data;
    for (uint16_t V : Values) Data += LE16(V);
    return {ID, 3, uint32_t(Values.size()), Data};
}
inline TTag Long(uint16_t ID, uint32_t Value) { return {ID, 4, 1, LE32(Value)}; }
inline TTag Rational(uint16_t ID, std::initializer_list<std::pair<uint32_t, uint32_t>> Values)
{
    std::string Data;
    for (const auto& [N, D] : Values) Data += LE32(N) + LE32(D);
    return {ID, 5, uint32_t(Values.size()), Data};
}
inline TTag SRational(uint16_t ID, int32_t N, int32_t D) { return {ID, 10, 1, LE32(uint32_t(N)) + LE32(uint32_t(D))}; }
inline TTag Undefined(uint16_t ID, std::string_view Bytes) { return {ID, 7, uint32_t(Bytes.size()), std::string(Bytes)}; }

// The directories of an EXIF block. Main links to Exif and GPS, Exif to Interop, and Thumbnail
// is the second directory of the chain; a sub-directory without tags is left out, and so is its
// link. ThumbnailJPEG, when given, is stored with the thumbnail directory's offset and length.
struct TExifBlock {
    std::vector<TTag> Main, Exif, Interop, GPS, Thumbnail;
    std::string ThumbnailJPEG;

    // The TIFF structure, directories and their data in the order above.
    std::string Tiff() const
    {
        struct TIFD {
            std::vector<TTag> Tags;
            uint32_t Offset = 0;
        };
        TIFD Main{this->Main}, Exif{this->Exif}, Interop{this->Interop}, GPS{this->GPS}, Thumb{this->Thumbnail};
        const auto Link = [](TIFD& From, uint16_t ID, const TIFD& To) {
            if (!To.Tags.empty()) From.Tags.push_back(Long(ID, 0));
        };
        Link(Exif, 0xA005, Interop);
        Link(Main, 0x8769, Exif);
        Link(Main, 0x8825, GPS);
        if (!ThumbnailJPEG.empty()) {
            Thumb.Tags.push_back(Long(0x0201, 0));
            Thumb.Tags.push_back(Long(0x0202, uint32_t(ThumbnailJPEG.size())));
        }
        TIFD* Order[] = {&Main, &Exif, &Interop, &GPS, &Thumb};
        // First pass: where each directory goes.
        uint32_t Pos = 8;
        for (TIFD* D : Order) {
            if (D->Tags.empty()) continue;
            std::sort(D->Tags.begin(), D->Tags.end(), [](const TTag& A, const TTag& B) { return A.ID < B.ID; });
            D->Offset = Pos;
            Pos += uint32_t(2 + 12 * D->Tags.size() + 4);
            for (const TTag& T : D->Tags)
                if (T.Data.size() > 4) Pos += uint32_t(T.Data.size() + T.Data.size() % 2);
        }
        const uint32_t ThumbnailAt = Pos;
        const auto SetLink = [](TIFD& D, uint16_t ID, uint32_t Value) {
            for (TTag& T : D.Tags)
                if (T.ID == ID) T.Data = LE32(Value);
        };
        SetLink(Main, 0x8769, Exif.Offset);
        SetLink(Main, 0x8825, GPS.Offset);
        SetLink(Exif, 0xA005, Interop.Offset);
        SetLink(Thumb, 0x0201, ThumbnailAt);
        // Second pass: the bytes.
        std::string Out = "II" + LE16(42) + LE32(8);
        for (TIFD* D : Order) {
            if (D->Tags.empty()) continue;
            std::string Data;
            uint32_t DataAt = D->Offset + uint32_t(2 + 12 * D->Tags.size() + 4);
            Out += LE16(uint16_t(D->Tags.size()));
            for (const TTag& T : D->Tags) {
                Out += LE16(T.ID) + LE16(T.Type) + LE32(T.Count);
                if (T.Data.size() <= 4) {
                    Out += T.Data + std::string(4 - T.Data.size(), '\0');
                    continue;
                }
                Out += LE32(DataAt + uint32_t(Data.size()));
                Data += T.Data + std::string(T.Data.size() % 2, '\0');
            }
            Out += LE32(D == &Main && !Thumb.Tags.empty() ? Thumb.Offset : 0);
            Out += Data;
        }
        return Out + ThumbnailJPEG;
    }
};

// A picture the codec decodes, Width x Height, with the EXIF block right after SOI.
inline std::string JPEGWithExif(const TExifBlock& Block, int Width = 16, int Height = 12)
{
    const std::string Picture = JPEGPicture(Width, Height);
    return Picture.substr(0, 2) + ExifSegment(Block.Tiff()) + Picture.substr(2);
}

// A camera's file in miniature: IFD0 with make, model, date and resolution, the Exif IFD with
// exposure, aperture, focal length and a Canon maker note, a GPS position, and a thumbnail.
inline TExifBlock CameraBlock()
{
    TExifBlock B;
    B.Main = {Ascii(0x010F, "Canon"), Ascii(0x0110, "Canon PowerShot S40"), Short(0x0112, {1}),
              Rational(0x011A, {{180, 1}}), Rational(0x011B, {{180, 1}}), Short(0x0128, {2}),
              Ascii(0x0132, "2003:12:14 12:01:44")};
    // The maker note: an IFD of values that fit their entries, as Canon's do.
    const std::string Note = LE16(2) + LE16(0x0001) + LE16(3) + LE32(2) + LE16(0) + LE16(2) + LE16(0x0006) + LE16(2) +
                             LE32(4) + "IMG" + '\0' + LE32(0);
    B.Exif = {Rational(0x829A, {{1, 250}}), Rational(0x829D, {{28, 10}}), Short(0x8827, {100}),
              Undefined(0x9000, "0220"), Ascii(0x9003, "2003:12:14 12:01:44"), Short(0x9207, {5}),
              Short(0x9209, {0x18}), Rational(0x920A, {{214, 32}}), Undefined(0x927C, Note), Short(0xA001, {1}),
              Short(0xA002, {2272}), Short(0xA003, {1704})};
    B.Interop = {Ascii(0x0001, "R98"), Undefined(0x0002, "0100")};
    B.GPS = {{0x0000, 1, 4, std::string("\2\2\0\0", 4)}, Ascii(0x0001, "N"), Rational(0x0002, {{48, 1}, {8, 1}, {234, 10}}),
             Ascii(0x0003, "E"), Rational(0x0004, {{11, 1}, {34, 1}, {0, 1}}), {0x0005, 1, 1, std::string(1, '\0')},
             Rational(0x0006, {{5190, 10}})};
    B.Thumbnail = {Short(0x0103, {6}), Rational(0x011A, {{180, 1}}), Rational(0x011B, {{180, 1}}), Short(0x0128, {2})};
    B.ThumbnailJPEG = JPEGPicture(8, 6);
    return B;
}

}  // namespace TestExifFile
