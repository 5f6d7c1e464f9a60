// The tag numbers the EXIF model reads and writes, grouped by the directory they live in. The same
// number may mean different things in different directories (0x0001 in GPS and Interop).
#pragma once

#include <cstdint>

namespace Tessel::Exif {

using TTiffTagID = uint16_t;

// Interoperability sub-directory
inline constexpr TTiffTagID ttInteropTypeName = 0x0001;
// Has the same number as ttGPSLatitude (0x0002). Which tag an entry means depends only on the
// directory it was read from, so look-ups by number must also check the directory.
inline constexpr TTiffTagID ttInteropVersion = 0x0002;

// GPS sub-directory
inline constexpr TTiffTagID ttGPSVersionID = 0x0000;
// Has the same value as ttInteropTypeName (0x0001). Only the GPS directory gives 0x0001 this
// meaning.
inline constexpr TTiffTagID ttGPSLatitudeRef = 0x0001;
// In the EXIF standard this is three rationals: degrees, minutes and seconds. The hemisphere is in
// ttGPSLatitudeRef, not in a sign.
inline constexpr TTiffTagID ttGPSLatitude = 0x0002;
inline constexpr TTiffTagID ttGPSLongitudeRef = 0x0003;
// Uses the same three-rational layout as ttGPSLatitude. The east/west letter is in
// ttGPSLongitudeRef.
inline constexpr TTiffTagID ttGPSLongitude = 0x0004;
inline constexpr TTiffTagID ttGPSAltitudeRef = 0x0005;
inline constexpr TTiffTagID ttGPSAltitude = 0x0006;
// In the EXIF standard this is three rationals (hours, minutes, seconds) in UTC. The day is in
// ttGPSDateStamp.
inline constexpr TTiffTagID ttGPSTimeStamp = 0x0007;
inline constexpr TTiffTagID ttGPSSatellites = 0x0008;
inline constexpr TTiffTagID ttGPSStatus = 0x0009;
inline constexpr TTiffTagID ttGPSMeasureMode = 0x000A;
inline constexpr TTiffTagID ttGPSDOP = 0x000B;
inline constexpr TTiffTagID ttGPSSpeedRef = 0x000C;
inline constexpr TTiffTagID ttGPSSpeed = 0x000D;
inline constexpr TTiffTagID ttGPSTrackRef = 0x000E;
inline constexpr TTiffTagID ttGPSTrack = 0x000F;
inline constexpr TTiffTagID ttGPSImgDirectionRef = 0x0010;
inline constexpr TTiffTagID ttGPSImgDirection = 0x0011;
inline constexpr TTiffTagID ttGPSMapDatum = 0x0012;
inline constexpr TTiffTagID ttGPSDestLatitudeRef = 0x0013;
inline constexpr TTiffTagID ttGPSDestLatitude = 0x0014;
inline constexpr TTiffTagID ttGPSDestLongitudeRef = 0x0015;
inline constexpr TTiffTagID ttGPSDestLongitude = 0x0016;
inline constexpr TTiffTagID ttGPSDestBearingRef = 0x0017;
inline constexpr TTiffTagID ttGPSDestBearing = 0x0018;
inline constexpr TTiffTagID ttGPSDestDistanceRef = 0x0019;
inline constexpr TTiffTagID ttGPSDestDistance = 0x001A;
inline constexpr TTiffTagID ttGPSProcessingMethod = 0x001B;
inline constexpr TTiffTagID ttGPSAreaInformation = 0x001C;
// In the EXIF standard this is ASCII text in the "YYYY:MM:DD" form. Together with ttGPSTimeStamp
// it gives the full UTC moment.
inline constexpr TTiffTagID ttGPSDateStamp = 0x001D;
inline constexpr TTiffTagID ttGPSDifferential = 0x001E;

// IFD0 (general) and IFD1 (thumbnail)
inline constexpr TTiffTagID ttImageWidth = 0x0100;
inline constexpr TTiffTagID ttImageHeight = 0x0101;
inline constexpr TTiffTagID ttCompression = 0x0103;  // 6 = JPEG
inline constexpr TTiffTagID ttImageDescription = 0x010E;
inline constexpr TTiffTagID ttMake = 0x010F;
inline constexpr TTiffTagID ttModel = 0x0110;
// Works together with ttStripByteCounts. Each offset has a matching byte count at the same element
// index.
inline constexpr TTiffTagID ttStripOffsets = 0x0111;
inline constexpr TTiffTagID ttOrientation = 0x0112;
inline constexpr TTiffTagID ttStripByteCounts = 0x0117;
inline constexpr TTiffTagID ttXResolution = 0x011A;
inline constexpr TTiffTagID ttYResolution = 0x011B;
inline constexpr TTiffTagID ttResolutionUnit = 0x0128;
inline constexpr TTiffTagID ttSoftware = 0x0131;
inline constexpr TTiffTagID ttDateTime = 0x0132;
inline constexpr TTiffTagID ttArtist = 0x013B;
inline constexpr TTiffTagID ttWhitePoint = 0x013E;
inline constexpr TTiffTagID ttPrimaryChromaticities = 0x013F;
// The thumbnail bytes are found by this offset together with the length in
// ttJPEGInterchangeFormatLength.
inline constexpr TTiffTagID ttJPEGInterchangeFormat = 0x0201;        // offset of the JPEG thumbnail
inline constexpr TTiffTagID ttJPEGInterchangeFormatLength = 0x0202;  // its length
inline constexpr TTiffTagID ttYCbCrCoefficients = 0x0211;
inline constexpr TTiffTagID ttYCbCrPositioning = 0x0213;
inline constexpr TTiffTagID ttReferenceBlackWhite = 0x0214;
inline constexpr TTiffTagID ttXMP = 0x02BC;  // XMP packet of a TIFF file
inline constexpr TTiffTagID ttRating = 0x4746;
inline constexpr TTiffTagID ttKodakIFD = 0x8290;  // Kodak's private IFD, offsets from the TIFF header
inline constexpr TTiffTagID ttCopyright = 0x8298;
inline constexpr TTiffTagID ttIPTC = 0x83BB;  // IPTC block of a TIFF file
// Its value is the offset of the Exif sub-directory. IsKnownExifTagInMainIFD accepts it in the
// main IFD whatever its data type.
inline constexpr TTiffTagID ttExifOffset = 0x8769;
// Its value is the offset of the GPS sub-directory, whose tag numbers start again at 0x0000.
inline constexpr TTiffTagID ttGPSOffset = 0x8825;
// UTF-16 texts written by Windows, type BYTE.
inline constexpr TTiffTagID ttWindowsTitle = 0x9C9B;
// TExifTag::HasWindowsStringData tests the range ttWindowsTitle to ttWindowsSubject, so these five
// numbers must stay consecutive. Any tag given a number between them would also be read as Windows
// text.
inline constexpr TTiffTagID ttWindowsComments = 0x9C9C;
inline constexpr TTiffTagID ttWindowsAuthor = 0x9C9D;
inline constexpr TTiffTagID ttWindowsKeywords = 0x9C9E;
// This is the upper bound of the Windows text range. In the general section, tdByte data with IDs
// from 0x9C9B to here is shown as UTF-16 little-endian text.
inline constexpr TTiffTagID ttWindowsSubject = 0x9C9F;
// IsKnownExifTagInMainIFD accepts this tag with any data type.
inline constexpr TTiffTagID ttPrintMatching = 0xC4A5;

// Exif sub-directory (details)
inline constexpr TTiffTagID ttExposureTime = 0x829A;
inline constexpr TTiffTagID ttFNumber = 0x829D;
inline constexpr TTiffTagID ttExposureProgram = 0x8822;
inline constexpr TTiffTagID ttSpectralSensitivity = 0x8824;
inline constexpr TTiffTagID ttISOSpeedRatings = 0x8827;
// In the EXIF standard this is four ASCII digit bytes stored as UNDEFINED. So
// TExifTag::GetAsString shows it as hex, not as text.
inline constexpr TTiffTagID ttExifVersion = 0x9000;
// This tag and ttDateTimeDigitized hold the 19-character "YYYY:MM:DD HH:MM:SS" text that
// DateTimeToExifString writes and TryExifStringToDateTime reads.
inline constexpr TTiffTagID ttDateTimeOriginal = 0x9003;
inline constexpr TTiffTagID ttDateTimeDigitized = 0x9004;
// This is the UTC offset text for ttDateTime. The next two tags give the offsets for the original
// and digitized times.
inline constexpr TTiffTagID ttOffsetTime = 0x9010;
inline constexpr TTiffTagID ttOffsetTimeOriginal = 0x9011;
inline constexpr TTiffTagID ttOffsetTimeDigitized = 0x9012;
inline constexpr TTiffTagID ttCompressedBitsPerPixel = 0x9102;
inline constexpr TTiffTagID ttShutterSpeedValue = 0x9201;
inline constexpr TTiffTagID ttApertureValue = 0x9202;
inline constexpr TTiffTagID ttBrightnessValue = 0x9203;
inline constexpr TTiffTagID ttExposureBiasValue = 0x9204;
inline constexpr TTiffTagID ttMaxApertureValue = 0x9205;
inline constexpr TTiffTagID ttSubjectDistance = 0x9206;
inline constexpr TTiffTagID ttMeteringMode = 0x9207;
inline constexpr TTiffTagID ttLightSource = 0x9208;
inline constexpr TTiffTagID ttFlash = 0x9209;
inline constexpr TTiffTagID ttFocalLength = 0x920A;
inline constexpr TTiffTagID ttMakerNote = 0x927C;
inline constexpr TTiffTagID ttUserComment = 0x9286;
// This holds the fraction of a second for ttDateTime. GetExifSubSecsString produces its
// three-digit form from milliseconds.
inline constexpr TTiffTagID ttSubsecTime = 0x9290;
inline constexpr TTiffTagID ttSubsecTimeOriginal = 0x9291;
inline constexpr TTiffTagID ttSubsecTimeDigitized = 0x9292;
inline constexpr TTiffTagID ttFlashPixVersion = 0xA000;
inline constexpr TTiffTagID ttColorSpace = 0xA001;
inline constexpr TTiffTagID ttPixelXDimension = 0xA002;
inline constexpr TTiffTagID ttPixelYDimension = 0xA003;
inline constexpr TTiffTagID ttRelatedSoundFile = 0xA004;
// Its value is the offset of the Interoperability sub-directory, whose tags reuse the low numbers
// 0x0001 and 0x0002.
inline constexpr TTiffTagID ttInteropOffset = 0xA005;
inline constexpr TTiffTagID ttFlashEnergy = 0xA20B;
inline constexpr TTiffTagID ttFocalPlaneXResolution = 0xA20E;
inline constexpr TTiffTagID ttFocalPlaneYResolution = 0xA20F;
inline constexpr TTiffTagID ttFocalPlaneResolutionUnit = 0xA210;
inline constexpr TTiffTagID ttSubjectLocation = 0xA214;
inline constexpr TTiffTagID ttExposureIndex = 0xA215;
inline constexpr TTiffTagID ttSensingMethod = 0xA217;
inline constexpr TTiffTagID ttFileSource = 0xA300;
inline constexpr TTiffTagID ttSceneType = 0xA301;
inline constexpr TTiffTagID ttCustomRendered = 0xA401;
inline constexpr TTiffTagID ttExposureMode = 0xA402;
inline constexpr TTiffTagID ttWhiteBalance = 0xA403;
inline constexpr TTiffTagID ttDigitalZoomRatio = 0xA404;
inline constexpr TTiffTagID ttFocalLengthIn35mmFilm = 0xA405;
inline constexpr TTiffTagID ttSceneCaptureType = 0xA406;
inline constexpr TTiffTagID ttGainControl = 0xA407;
inline constexpr TTiffTagID ttContrast = 0xA408;
inline constexpr TTiffTagID ttSaturation = 0xA409;
inline constexpr TTiffTagID ttSharpness = 0xA40A;
inline constexpr TTiffTagID ttSubjectDistanceRange = 0xA40C;
// In the EXIF standard this is ASCII text of a fixed 33 bytes, 32 hex characters plus the
// terminator.
inline constexpr TTiffTagID ttImageUniqueID = 0xA420;
inline constexpr TTiffTagID ttCameraOwnerName = 0xA430;
inline constexpr TTiffTagID ttBodySerialNumber = 0xA431;
inline constexpr TTiffTagID ttLensMake = 0xA433;
inline constexpr TTiffTagID ttLensModel = 0xA434;
inline constexpr TTiffTagID ttLensSerialNumber = 0xA435;
// This number sits directly after ttPadding (0xEA1C). Both are above every other ID listed here.
inline constexpr TTiffTagID ttOffsetSchema = 0xEA1D;

// Any directory: a block of bytes kept free for later growth.
inline constexpr TTiffTagID ttPadding = 0xEA1C;

}  // namespace Tessel::Exif
