// EXIF blocks written from a container's sections, and a camera's file in miniature.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestJPEG.h"
#include "rtl/DateUtils.h"

namespace TestExifFile {

using namespace Tessel::Exif;

// The TIFF structure of IFD0, the Exif IFD, the interoperability IFD, the GPS IFD and IFD1 of
// Data, each directory followed by its values; Data's thumbnail, when it has one, comes last.
// The links between the directories are set in Data's sections.
inline std::string TiffOf(TExifData& Data, TEndianness Order)
{
    TExtendableExifSection& General = Data.Sections(esGeneral);
    TExtendableExifSection& Details = Data.Sections(esDetails);
    TExtendableExifSection& Interop = Data.Sections(esInterop);
    TExtendableExifSection& GPS = Data.Sections(esGPS);
    TExtendableExifSection& Thumbnail = Data.Sections(esThumbnail);
    rtl::TMemoryStream ThumbnailBytes;
    if (Data.HasThumbnail()) {
        Data.Thumbnail().SaveToStream(ThumbnailBytes);
        Thumbnail.SetLongWordValue(ttJPEGInterchangeFormat, 0, 0);
        Thumbnail.SetLongWordValue(ttJPEGInterchangeFormatLength, 0, static_cast<uint32_t>(ThumbnailBytes.Size()));
    }
    if (Interop.Count() > 0) Details.SetLongWordValue(ttInteropOffset, 0, 0);
    if (Details.Count() > 0) General.SetLongWordValue(ttExifOffset, 0, 0);
    if (GPS.Count() > 0) General.SetLongWordValue(ttGPSOffset, 0, 0);
    std::vector<TExifSection*> Written = {&General};
    for (TExifSection* S : {&Details, &Interop, &GPS, &Thumbnail})
        if (S->Count() > 0) Written.push_back(S);
    std::map<TExifSection*, uint32_t> Starts;
    uint32_t Next = 8;
    for (TExifSection* S : Written) {
        Starts[S] = Next;
        Next += 2 + 12 * S->Count() + 4;
        for (TExifTag& Tag : *S)
            if (Tag.DataSize() > 4) Next += Tag.DataSize();
    }
    if (Starts.contains(&Details)) General.SetLongWordValue(ttExifOffset, 0, Starts[&Details]);
    if (Starts.contains(&Interop)) Details.SetLongWordValue(ttInteropOffset, 0, Starts[&Interop]);
    if (Starts.contains(&GPS)) General.SetLongWordValue(ttGPSOffset, 0, Starts[&GPS]);
    if (Data.HasThumbnail()) Thumbnail.SetLongWordValue(ttJPEGInterchangeFormat, 0, Next);
    rtl::TMemoryStream S;
    WriteTiffHeader(S, Order, 8);
    for (TExifSection* Section : Written) {
        WriteWord(S, static_cast<uint16_t>(Section->Count()), Order);
        uint32_t DataOffset = Starts[Section] + 2 + 12 * Section->Count() + 4;
        for (TExifTag& Tag : *Section) {
            Tag.WriteHeader(S, Order, DataOffset);
            if (Tag.DataSize() > 4) DataOffset += Tag.DataSize();
        }
        WriteLongWord(S, Section == &General && Starts.contains(&Thumbnail) ? Starts[&Thumbnail] : 0, Order);
        for (TExifTag& Tag : *Section) Tag.WriteOffsettedData(S, Order);
    }
    return BytesOf(S) + BytesOf(ThumbnailBytes);
}

// A picture the codec decodes, with an EXIF block of Data right after SOI.
inline std::string JPEGWithExif(TExifData& Data, TEndianness Order = SmallEndian)
{
    const std::string Picture = JPEGPicture(16, 12);
    return Picture.substr(0, 2) + ExifSegment(TiffOf(Data, Order)) + Picture.substr(2);
}

// What a camera writes, in miniature: make, model, date and resolution; exposure, aperture,
// focal length and a Canon maker note; a GPS position; a thumbnail.
inline void FillCameraData(TExifData& Data)
{
    Data.SetCameraMake("Canon");
    Data.SetCameraModel("Canon PowerShot S40");
    Data.SetOrientation(toTopLeft);
    Data.SetDateTime(rtl::EncodeDateTime(2003, 12, 14, 12, 1, 44, 0));
    Data.Resolution().SetX({180, 1});
    Data.Resolution().SetY({180, 1});
    Data.Resolution().SetUnit(trInch);
    Data.ExifVersion().SetAsString("2.2");
    Data.SetDateTimeOriginal(rtl::EncodeDateTime(2003, 12, 14, 12, 1, 44, 0));
    Data.SetExposureTime({1, 250});
    Data.SetFNumber({28, 10});
    Data.ISOSpeedRatings().SetAsString("100");
    Data.SetMeteringMode(emPattern);
    Data.Flash().SetBitSet(0x18);
    Data.SetFocalLength({214, 32});
    Data.SetColorSpace(csRGB);
    Data.SetExifImageWidth(2272);
    Data.SetExifImageHeight(1704);
    // An IFD of values that fit their entries, as Canon's notes hold them: tag 1, two words;
    // tag 6, a text of three letters.
    const std::string Note = Bin({2, 0, 1, 0, 3, 0, 2, 0, 0, 0, 0, 0, 2, 0, 6, 0, 2, 0, 4, 0, 0, 0}) + "IMG" +
                             Bin({0, 0, 0, 0, 0});
    Data.Sections(esDetails).AddOrUpdate(ttMakerNote, tdUndefined, static_cast<int32_t>(Note.size()), Note.data());
    Data.SetInteropTypeName("R98");
    Data.InteropVersion().SetAsString("1.0");
    const uint8_t GPSVersion[] = {2, 2, 0, 0};
    Data.Sections(esGPS).AddOrUpdate(ttGPSVersionID, tdByte, 4, GPSVersion);
    Data.GPSLatitude().Assign(48, 8, TTiffLongWordFraction{234, 10}, ltNorth);
    Data.GPSLongitude().Assign(11u, 34u, 0u, lnEast);
    Data.SetGPSAltitudeRef(alAboveSeaLevel);
    Data.SetGPSAltitude({5190, 10});
    Data.ThumbnailResolution().SetX({180, 1});
    Data.ThumbnailResolution().SetY({180, 1});
    Data.ThumbnailResolution().SetUnit(trInch);
    rtl::TJPEGImage Thumbnail;
    Thumbnail.Assign(rtl::TBitmap(8, 6, rtl::clWhite));
    Data.SetThumbnail(&Thumbnail);
}

inline std::string CameraJPEG()
{
    TExifData Data;
    FillCameraData(Data);
    return JPEGWithExif(Data);
}

}  // namespace TestExifFile
