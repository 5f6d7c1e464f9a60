// Raw files with the layouts of their makers (TIFF inside), for the tests and the fuzzers' seeds.
#pragma once

#include <string>

#include "lib/TestTiff.h"

namespace TestRawFiles {

using Tessel::Exif::SmallEndian;
using TestTiff::Writer;

inline std::string Pattern(char First, size_t Size)
{
    std::string S(Size, '\0');
    for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>(First + I % 23);
    return S;
}

inline const std::string PanasonicSignature = Pattern('p', 16);
inline const std::string Sensor = Pattern('A', 64);
inline const std::string Preview = Pattern('a', 24);
inline const std::string CameraValue = "camera-ifd-value";
inline const std::string PanasonicMakerNote = Pattern('n', 24);

// A Panasonic file as cameras write it: after the magic and the offset, 16 bytes of the maker's;
// IFD0 with the sensor data behind StripOffsets and RawDataOffset and a StripByteCounts of 0,
// a camera directory whose value offsets count from its own start, a maker note whose offsets
// count from the header, and the sensor data last.
inline std::string RW2File(uint32_t RawDataOffsetOverride = 0)
{
    Writer W(SmallEndian);
    W.Raw(PanasonicSignature);
    W.SetFirstOffset(24);
    const size_t IFD0 = W.Pos();
    W.Directory({{0x02, 3, 1, 8}, {0x10f, 2, 6, 0}, {0x110, 2, 6, 0}, {0x111, 4, 1, 0}, {0x112, 3, 1, 1},
                 {0x117, 4, 1, 0}, {0x118, 4, 1, 0}, {0x120, 4, 1, 0}, {0x8769, 4, 1, 0}});
    W.At32(Writer::ValuePos(IFD0, 1), W.Put(std::string("Maker") + '\0'));
    W.At32(Writer::ValuePos(IFD0, 2), W.Put(std::string("Model") + '\0'));
    // The camera directory: one ASCII value right behind it, 18 bytes from its start.
    const size_t Camera = W.Pos();
    W.Directory({{0x1100, 2, static_cast<uint32_t>(CameraValue.size()), 18}});
    W.Raw(CameraValue);
    W.At32(Writer::ValuePos(IFD0, 7), static_cast<uint32_t>(Camera));
    const size_t Exif = W.Pos();
    W.At32(Writer::ValuePos(IFD0, 8), static_cast<uint32_t>(Exif));
    W.Directory({{36867, 2, 20, 0}, {37500, 7, 24, 0}});
    W.At32(Writer::ValuePos(Exif, 0), W.Put(std::string("2024:05:06 07:08:09\0", 20)));
    W.At32(Writer::ValuePos(Exif, 1), W.Put(PanasonicMakerNote));
    const uint32_t Raw = W.Put(Sensor);
    W.At32(Writer::ValuePos(IFD0, 3), Raw);
    W.At32(Writer::ValuePos(IFD0, 6), RawDataOffsetOverride ? RawDataOffsetOverride : Raw);
    return W.Str().replace(0, 4, std::string("IIU\0", 4));
}

// A Canon file: TIFF's header, "CR", version 2.0 and the offset of the raw data's directory;
// IFD0 with a preview strip and the Exif directory (a maker note among it), a thumbnail
// directory, and the raw directory (strips and slices) last in the chain.
inline std::string CR2File()
{
    Writer W(SmallEndian);
    W.Raw(std::string("CR\x02\0", 4));
    const size_t RawPointer = W.Pos();
    W.U32(0);
    W.SetFirstOffset(16);
    const size_t IFD0 = W.Pos();
    const size_t IFD0Next = W.Directory({{271, 2, 6, 0}, {273, 4, 1, 0}, {279, 4, 1, 24}, {34665, 4, 1, 0}});
    W.At32(Writer::ValuePos(IFD0, 0), W.Put(std::string("Canon") + '\0'));
    const size_t Exif = W.Pos();
    W.At32(Writer::ValuePos(IFD0, 3), static_cast<uint32_t>(Exif));
    W.Directory({{36867, 2, 20, 0}, {37500, 7, 16, 0}});
    W.At32(Writer::ValuePos(Exif, 0), W.Put(std::string("2024:05:06 07:08:09\0", 20)));
    W.At32(Writer::ValuePos(Exif, 1), W.Put(Pattern('m', 16)));
    const size_t IFD1 = W.Pos();
    W.At32(IFD0Next, static_cast<uint32_t>(IFD1));
    const size_t IFD1Next = W.Directory({{513, 4, 1, 0}, {514, 4, 1, 8}});
    W.At32(Writer::ValuePos(IFD1, 0), W.Put(Pattern('t', 8)));
    const size_t IFD3 = W.Pos();
    W.At32(IFD1Next, static_cast<uint32_t>(IFD3));
    W.Directory({{259, 3, 1, 6}, {273, 4, 1, 0}, {279, 4, 1, static_cast<uint32_t>(Sensor.size())}, {0xc640, 3, 3, 0}});
    const uint32_t Slices = W.Put(std::string("\1\0\x20\0\x20\0", 6));
    W.At32(Writer::ValuePos(IFD3, 3), Slices);
    W.At32(Writer::ValuePos(IFD0, 1), W.Put(Preview));
    W.At32(Writer::ValuePos(IFD3, 1), W.Put(Sensor));
    W.At32(RawPointer, static_cast<uint32_t>(IFD3));
    return W.Str();
}

}  // namespace TestRawFiles
