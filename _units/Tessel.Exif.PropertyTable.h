// The typed EXIF properties, one row each: the one place a property is named. Every row is
//
//   TESSEL_EXIF_PROPERTY(Name, Type, Section, Tag, Access, Extra, Mirror1, Mirror2, Rewrite,
//                        ListOrder, ListCaption, ListFormat)
//
// and this file is included wherever rows are turned into code, with TESSEL_EXIF_PROPERTY defined
// for that use (no include guard: it is meant to be included more than once). From the rows come
// the accessors of TCustomExifData (Tessel.Exif.h declares, Tessel.Exif.Properties.cpp defines
// them), Rewrite(), the XMP mirrors, the data ExifPropertyTable() gives, the program's EXIF list
// (app/core/ExifList.cpp) and the "exif" and "gps" members of `exifant-cli show`.
//
//   Name         the accessor (`Name()`, `SetName(...)`) and the name `show` prints it under.
//   Type         what the getter gives (a composite's class, given by reference).
//   Section      the directory the tag lives in; esGPS rows make up `show`'s "gps" member, the
//                others its "exif" member, in the order of this file.
//   Tag          the tag the value lives in (the first one, for values of several tags); the key
//                of the XMP mirrors.
//   Access       how the accessors reach the tag, one of the TESSEL_EXIF_DECLARE_* shapes:
//                GeneralString, GeneralWinString, DetailsString (texts), DetailsFraction,
//                DetailsSFraction, DetailsDateTime, ExifImageSize, Orientation, WordEnum and
//                ByteEnum (Extra: the largest valid value), GPSFraction, GPSString, GPSDirection,
//                GPSLetter (letters from GPSLettersOf), Object (a composite of the container,
//                member F<Name>); Own: written by hand in Tessel.Exif.h, for rules of its own.
//   Mirror1/2    (schema, name, kind) of the XMP properties a setter writes the value's text
//                into; () for none. Composites and GPS values mirror themselves.
//   Rewrite      what Rewrite() does: Value (set what is read), Object (assign the container's
//                own composite), None, or a rule of its own (Tessel.Exif.Properties.cpp).
//   ListOrder    the row's place in its section's group of the EXIF list; 0: not listed.
//   ListCaption  its caption there.
//   ListFormat   how the list shows it: Value (by its type), Seconds, Milliseconds (the APEX
//                shutter speed as a time), Ref (with the unit of the Name##Ref property),
//                Altitude (metres above or below sea level), None.
//
// Adding a property of a standard shape is one row here (and its test); a property of a shape of
// its own also needs its accessors in Tessel.Exif.h.

// clang-format off

// IFD0
TESSEL_EXIF_PROPERTY(CameraMake, std::string, esGeneral, ttMake, GeneralString, , (xsTIFF, "Make", xpSimple), (), Value, 1, "Camera make", Value)
TESSEL_EXIF_PROPERTY(CameraModel, std::string, esGeneral, ttModel, GeneralString, , (xsTIFF, "Model", xpSimple), (), Value, 2, "Camera model", Value)
TESSEL_EXIF_PROPERTY(Copyright, std::string, esGeneral, ttCopyright, GeneralString, , (xsDublinCore, "rights", xpAltArray), (), Value, 6, "Copyright", Value)
TESSEL_EXIF_PROPERTY(DateTime, TDateTimeTagValue, esGeneral, ttDateTime, Own, , (xsTIFF, "DateTime", xpSimple), (), Value, 4, "Date/time", Value)
// An empty description keeps the XMP description while the Windows subject still feeds it.
TESSEL_EXIF_PROPERTY(ImageDescription, std::string, esGeneral, ttImageDescription, GeneralString, , (xsDublinCore, "description", xpAltArray), (), Value, 5, "Image description", Value)
TESSEL_EXIF_PROPERTY(Orientation, TTiffOrientation, esGeneral, ttOrientation, Orientation, , (xsTIFF, "Orientation", xpSimple), (), Value, 7, "Orientation", Value)
TESSEL_EXIF_PROPERTY(Resolution, TCustomExifResolution, esGeneral, ttXResolution, Object, , (), (), Object, 8, "Resolution", Value)
// The XMP Basic name is CreatorTool; no reader knows a property of another spelling.
TESSEL_EXIF_PROPERTY(Software, std::string, esGeneral, ttSoftware, GeneralString, , (xsXMPBasic, "CreatorTool", xpSimple), (xsTIFF, "Software", xpSimple), Value, 3, "Software", Value)
TESSEL_EXIF_PROPERTY(Author, std::string, esGeneral, ttWindowsAuthor, Own, , (xsDublinCore, "creator", xpSeqArray), (xsTIFF, "Artist", xpSimple), Value, 9, "Author", Value)
TESSEL_EXIF_PROPERTY(Comments, std::string, esGeneral, ttWindowsComments, Own, , (xsExif, "UserComment", xpAltArray), (), Value, 10, "Comments", Value)
// The words separated by ";".
TESSEL_EXIF_PROPERTY(Keywords, std::string, esGeneral, ttWindowsKeywords, GeneralWinString, , (xsDublinCore, "subject", xpBagArray), (xsMicrosoftPhoto, "LastKeywordXMP", xpBagArray), Value, 11, "Keywords", Value)
TESSEL_EXIF_PROPERTY(Subject, std::string, esGeneral, ttWindowsSubject, GeneralWinString, , (xsDublinCore, "description", xpAltArray), (), Value, 12, "Subject", Value)
TESSEL_EXIF_PROPERTY(Title, std::string, esGeneral, ttWindowsTitle, GeneralWinString, , (xsDublinCore, "title", xpAltArray), (), Value, 13, "Title", Value)
// Two XMP ratings of different scales, written by the setter.
TESSEL_EXIF_PROPERTY(UserRating, TWindowsStarRating, esGeneral, ttRating, Own, , (), (), Value, 0, "", None)

// Exif IFD
TESSEL_EXIF_PROPERTY(ApertureValue, TTiffLongWordFraction, esDetails, ttApertureValue, DetailsFraction, , (xsExif, "ApertureValue", xpSimple), (), Value, 2, "Aperture value", Value)
TESSEL_EXIF_PROPERTY(BodySerialNumber, std::string, esDetails, ttBodySerialNumber, DetailsString, , (), (), None, 3, "Body serial number", Value)
TESSEL_EXIF_PROPERTY(BrightnessValue, TTiffLongIntFraction, esDetails, ttBrightnessValue, DetailsSFraction, , (xsExif, "BrightnessValue", xpSimple), (), Value, 4, "Brightness value", Value)
TESSEL_EXIF_PROPERTY(CameraOwnerName, std::string, esDetails, ttCameraOwnerName, DetailsString, , (), (), None, 5, "Camera owner", Value)
TESSEL_EXIF_PROPERTY(ColorSpace, TExifColorSpace, esDetails, ttColorSpace, Own, , (xsExif, "ColorSpace", xpSimple), (), Value, 6, "Colour space", Value)
TESSEL_EXIF_PROPERTY(CompressedBitsPerPixel, TTiffLongWordFraction, esDetails, ttCompressedBitsPerPixel, DetailsFraction, , (xsExif, "CompressedBitsPerPixel", xpSimple), (), Value, 7, "Compressed bits per pixel", Value)
TESSEL_EXIF_PROPERTY(Contrast, TExifContrast, esDetails, ttContrast, WordEnum, 2, (xsExif, "Contrast", xpSimple), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(DateTimeOriginal, TDateTimeTagValue, esDetails, ttDateTimeOriginal, DetailsDateTime, , (xsExif, "DateTimeOriginal", xpSimple), (), Value, 8, "Date/time original", Value)
TESSEL_EXIF_PROPERTY(DateTimeDigitized, TDateTimeTagValue, esDetails, ttDateTimeDigitized, DetailsDateTime, , (xsExif, "DateTimeDigitized", xpSimple), (), Value, 9, "Date/time digitised", Value)
TESSEL_EXIF_PROPERTY(DigitalZoomRatio, TTiffLongWordFraction, esDetails, ttDigitalZoomRatio, DetailsFraction, , (xsExif, "DigitalZoomRatio", xpSimple), (), Value, 10, "Digital zoom ratio", Value)
TESSEL_EXIF_PROPERTY(ExifVersion, TCustomExifVersion, esDetails, ttExifVersion, Object, , (), (), Object, 1, "Exif version", Value)
TESSEL_EXIF_PROPERTY(ExifImageWidth, TLongWordTagValue, esDetails, ttPixelXDimension, ExifImageSize, , (xsExif, "PixelXDimension", xpSimple), (), Value, 11, "Exif image width", Value)
TESSEL_EXIF_PROPERTY(ExifImageHeight, TLongWordTagValue, esDetails, ttPixelYDimension, ExifImageSize, , (xsExif, "PixelYDimension", xpSimple), (), Value, 12, "Exif image height", Value)
TESSEL_EXIF_PROPERTY(ExposureBiasValue, TTiffLongIntFraction, esDetails, ttExposureBiasValue, DetailsSFraction, , (xsExif, "ExposureBiasValue", xpSimple), (), Value, 16, "Exposure bias value", Value)
TESSEL_EXIF_PROPERTY(ExposureIndex, TTiffLongWordFraction, esDetails, ttExposureIndex, DetailsFraction, , (), (), Value, 15, "Exposure index", Value)
TESSEL_EXIF_PROPERTY(ExposureMode, TExifExposureMode, esDetails, ttExposureMode, WordEnum, 2, (xsExif, "ExposureMode", xpSimple), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(ExposureProgram, TExifExposureProgram, esDetails, ttExposureProgram, WordEnum, 8, (xsExif, "ExposureProgram", xpSimple), (), Value, 13, "Exposure programme", Value)
TESSEL_EXIF_PROPERTY(ExposureTime, TTiffLongWordFraction, esDetails, ttExposureTime, DetailsFraction, , (xsExif, "ExposureTime", xpSimple), (), Value, 14, "Exposure time", Seconds)
TESSEL_EXIF_PROPERTY(FileSource, TExifFileSource, esDetails, ttFileSource, ByteEnum, 3, (xsExif, "FileSource", xpSimple), (), Value, 17, "File source", Value)
TESSEL_EXIF_PROPERTY(Flash, TExifFlashInfo, esDetails, ttFlash, Object, , (), (), Object, 18, "Flash", Value)
TESSEL_EXIF_PROPERTY(FlashPixVersion, TCustomExifVersion, esDetails, ttFlashPixVersion, Object, , (), (), Object, 0, "", None)
TESSEL_EXIF_PROPERTY(FNumber, TTiffLongWordFraction, esDetails, ttFNumber, DetailsFraction, , (xsExif, "FNumber", xpSimple), (), Value, 19, "F number", Value)
TESSEL_EXIF_PROPERTY(FocalLength, TTiffLongWordFraction, esDetails, ttFocalLength, DetailsFraction, , (), (), Value, 20, "Focal length", Value)
// Rewritten from the tag as it is: a value derived from the sensor is no fact of the camera's.
TESSEL_EXIF_PROPERTY(FocalLengthIn35mmFilm, TWordTagValue, esDetails, ttFocalLengthIn35mmFilm, Own, , (xsExif, "FocalLengthIn35mmFilm", xpSimple), (), StoredWord, 21, "Focal length in 35mm film", Value)
TESSEL_EXIF_PROPERTY(FocalPlaneResolution, TCustomExifResolution, esDetails, ttFocalPlaneXResolution, Object, , (), (), Object, 22, "Focal plane resolution", Value)
TESSEL_EXIF_PROPERTY(GainControl, TExifGainControl, esDetails, ttGainControl, WordEnum, 4, (xsExif, "GainControl", xpSimple), (), Value, 23, "Gain control", Value)
TESSEL_EXIF_PROPERTY(ImageUniqueID, std::string, esDetails, ttImageUniqueID, DetailsString, , (xsExif, "ImageUniqueID", xpSimple), (), Value, 24, "Image unique ID", Value)
TESSEL_EXIF_PROPERTY(ISOSpeedRatings, TISOSpeedRatings, esDetails, ttISOSpeedRatings, Own, , (), (), OwnObject, 25, "ISO speed rating(s)", Value)
TESSEL_EXIF_PROPERTY(LensMake, std::string, esDetails, ttLensMake, DetailsString, , (), (), None, 26, "Lens make", Value)
TESSEL_EXIF_PROPERTY(LensModel, std::string, esDetails, ttLensModel, DetailsString, , (), (), None, 27, "Lens model", Value)
TESSEL_EXIF_PROPERTY(LensSerialNumber, std::string, esDetails, ttLensSerialNumber, DetailsString, , (), (), None, 28, "Lens serial number", Value)
TESSEL_EXIF_PROPERTY(LightSource, TExifLightSource, esDetails, ttLightSource, WordEnum, 255, (xsExif, "LightSource", xpSimple), (), Value, 29, "Light source", Value)
TESSEL_EXIF_PROPERTY(MaxApertureValue, TTiffLongWordFraction, esDetails, ttMaxApertureValue, DetailsFraction, , (xsExif, "MaxApertureValue", xpSimple), (), Value, 31, "Max aperture value", Value)
TESSEL_EXIF_PROPERTY(MeteringMode, TExifMeteringMode, esDetails, ttMeteringMode, WordEnum, 6, (xsExif, "MeteringMode", xpSimple), (), Value, 32, "Metering mode", Value)
// How far the maker note was moved when it was last saved.
TESSEL_EXIF_PROPERTY(OffsetSchema, TLongIntTagValue, esDetails, ttOffsetSchema, Own, , (), (), None, 30, "MakerNote data offset", Value)
TESSEL_EXIF_PROPERTY(RelatedSoundFile, std::string, esDetails, ttRelatedSoundFile, DetailsString, , (xsExif, "RelatedSoundFile", xpSimple), (), Value, 33, "Related sound file", Value)
TESSEL_EXIF_PROPERTY(Rendering, TExifRendering, esDetails, ttCustomRendered, WordEnum, 1, (xsExif, "CustomRendered", xpSimple), (), Value, 34, "Rendering", Value)
TESSEL_EXIF_PROPERTY(Saturation, TExifSaturation, esDetails, ttSaturation, WordEnum, 2, (xsExif, "Saturation", xpSimple), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(SceneCaptureType, TExifSceneCaptureType, esDetails, ttSceneCaptureType, WordEnum, 3, (xsExif, "SceneCaptureType", xpSimple), (), Value, 35, "Scene capture type", Value)
TESSEL_EXIF_PROPERTY(SceneType, TExifSceneType, esDetails, ttSceneType, ByteEnum, 1, (xsExif, "SceneType", xpSimple), (), Value, 36, "Scene type", Value)
TESSEL_EXIF_PROPERTY(SensingMethod, TExifSensingMethod, esDetails, ttSensingMethod, WordEnum, 8, (xsExif, "SensingMethod", xpSimple), (), Value, 37, "Sensing method", Value)
TESSEL_EXIF_PROPERTY(Sharpness, TExifSharpness, esDetails, ttSharpness, WordEnum, 2, (xsExif, "Sharpness", xpSimple), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(ShutterSpeedValue, TTiffLongIntFraction, esDetails, ttShutterSpeedValue, DetailsSFraction, , (xsExif, "ShutterSpeedValue", xpSimple), (), Value, 38, "Shutter speed", Milliseconds)
TESSEL_EXIF_PROPERTY(SpectralSensitivity, std::string, esDetails, ttSpectralSensitivity, DetailsString, , (xsExif, "SpectralSensitivity", xpSimple), (), Value, 39, "Spectral sensitivity", Value)
TESSEL_EXIF_PROPERTY(SubjectDistance, TTiffLongWordFraction, esDetails, ttSubjectDistance, DetailsFraction, , (xsExif, "SubjectDistance", xpSimple), (), Value, 40, "Subject distance", Value)
TESSEL_EXIF_PROPERTY(SubjectDistanceRange, TExifSubjectDistanceRange, esDetails, ttSubjectDistanceRange, WordEnum, 3, (xsExif, "SubjectDistanceRange", xpSimple), (), Value, 41, "Subject distance range", Value)
// An array of two items, written by the setter.
TESSEL_EXIF_PROPERTY(SubjectLocation, TSmallPoint, esDetails, ttSubjectLocation, Own, , (), (), Value, 42, "Subject location", Value)
TESSEL_EXIF_PROPERTY(SubsecTime, std::string, esDetails, ttSubsecTime, DetailsString, , (), (), None, 0, "", None)
TESSEL_EXIF_PROPERTY(SubsecTimeOriginal, std::string, esDetails, ttSubsecTimeOriginal, DetailsString, , (), (), None, 0, "", None)
TESSEL_EXIF_PROPERTY(SubsecTimeDigitized, std::string, esDetails, ttSubsecTimeDigitized, DetailsString, , (), (), None, 0, "", None)
// Read only.
TESSEL_EXIF_PROPERTY(WhiteBalance, TExifWhiteBalanceMode, esDetails, ttWhiteBalance, Own, , (), (), None, 43, "White balance mode", Value)

// Interoperability IFD
TESSEL_EXIF_PROPERTY(InteropTypeName, std::string, esInterop, ttInteropTypeName, Own, , (), (), None, 1, "Interoperability type", Value)
TESSEL_EXIF_PROPERTY(InteropVersion, TCustomExifVersion, esInterop, ttInteropVersion, Object, , (), (), None, 2, "Interoperability version", Value)

// Thumbnail IFD; the orientation has no mirror there.
TESSEL_EXIF_PROPERTY(ThumbnailOrientation, TTiffOrientation, esThumbnail, ttOrientation, Orientation, , (), (), Value, 1, "Thumbnail orientation", Value)
TESSEL_EXIF_PROPERTY(ThumbnailResolution, TCustomExifResolution, esThumbnail, ttXResolution, Object, , (), (), Object, 2, "Thumbnail resolution", Value)

// GPS IFD: the XMP names come from GetGPSTagXMPName.
TESSEL_EXIF_PROPERTY(GPSVersion, TCustomExifVersion, esGPS, ttGPSVersionID, Object, , (), (), Object, 1, "GPS version", Value)
TESSEL_EXIF_PROPERTY(GPSLatitude, TGPSLatitude, esGPS, ttGPSLatitude, Object, , (), (), Object, 3, "GPS latitude", Value)
TESSEL_EXIF_PROPERTY(GPSLongitude, TGPSLongitude, esGPS, ttGPSLongitude, Object, , (), (), Object, 4, "GPS longitude", Value)
TESSEL_EXIF_PROPERTY(GPSAltitudeRef, TGPSAltitudeRef, esGPS, ttGPSAltitudeRef, Own, , (), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSAltitude, TTiffLongWordFraction, esGPS, ttGPSAltitude, GPSFraction, , (), (), Value, 5, "GPS altitude", Altitude)
TESSEL_EXIF_PROPERTY(GPSSatellites, std::string, esGPS, ttGPSSatellites, GPSString, , (), (), Value, 6, "GPS satellites", Value)
TESSEL_EXIF_PROPERTY(GPSStatus, TGPSStatus, esGPS, ttGPSStatus, GPSLetter, , (), (), Value, 7, "GPS status", Value)
TESSEL_EXIF_PROPERTY(GPSMeasureMode, TGPSMeasureMode, esGPS, ttGPSMeasureMode, GPSLetter, , (), (), Value, 8, "GPS measure mode", Value)
TESSEL_EXIF_PROPERTY(GPSDOP, TTiffLongWordFraction, esGPS, ttGPSDOP, GPSFraction, , (), (), Value, 9, "GPS DOP", Value)
TESSEL_EXIF_PROPERTY(GPSSpeedRef, TGPSSpeedRef, esGPS, ttGPSSpeedRef, GPSLetter, , (), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSSpeed, TTiffLongWordFraction, esGPS, ttGPSSpeed, GPSFraction, , (), (), Value, 10, "GPS speed", Ref)
TESSEL_EXIF_PROPERTY(GPSTrackRef, TGPSDirectionRef, esGPS, ttGPSTrackRef, GPSDirection, , (), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSTrack, TTiffLongWordFraction, esGPS, ttGPSTrack, GPSFraction, , (), (), Value, 11, "GPS track", Ref)
TESSEL_EXIF_PROPERTY(GPSImgDirectionRef, TGPSDirectionRef, esGPS, ttGPSImgDirectionRef, GPSDirection, , (), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSImgDirection, TTiffLongWordFraction, esGPS, ttGPSImgDirection, GPSFraction, , (), (), Value, 12, "GPS image direction", Ref)
TESSEL_EXIF_PROPERTY(GPSMapDatum, std::string, esGPS, ttGPSMapDatum, GPSString, , (), (), Value, 13, "GPS map datum", Value)
TESSEL_EXIF_PROPERTY(GPSDestLatitude, TGPSLatitude, esGPS, ttGPSDestLatitude, Object, , (), (), Object, 14, "GPS destination latitude", Value)
TESSEL_EXIF_PROPERTY(GPSDestLongitude, TGPSLongitude, esGPS, ttGPSDestLongitude, Object, , (), (), Object, 15, "GPS destination longitude", Value)
TESSEL_EXIF_PROPERTY(GPSDestBearingRef, TGPSDirectionRef, esGPS, ttGPSDestBearingRef, GPSDirection, , (), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSDestBearing, TTiffLongWordFraction, esGPS, ttGPSDestBearing, GPSFraction, , (), (), Value, 16, "GPS destination bearing", Ref)
TESSEL_EXIF_PROPERTY(GPSDestDistanceRef, TGPSDistanceRef, esGPS, ttGPSDestDistanceRef, GPSLetter, , (), (), Value, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSDestDistance, TTiffLongWordFraction, esGPS, ttGPSDestDistance, GPSFraction, , (), (), Value, 17, "GPS destination distance", Ref)
// The stamps are rewritten only as their mirror: written back, they would lose their fractions
// of a second, and a time stamp alone would gain a date stamp made from DateTime.
TESSEL_EXIF_PROPERTY(GPSDateStamp, std::string, esGPS, ttGPSDateStamp, GPSString, , (), (), None, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSTimeStampHour, TTiffLongWordFraction, esGPS, ttGPSTimeStamp, Own, , (), (), None, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSTimeStampMinute, TTiffLongWordFraction, esGPS, ttGPSTimeStamp, Own, , (), (), None, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSTimeStampSecond, TTiffLongWordFraction, esGPS, ttGPSTimeStamp, Own, , (), (), None, 0, "", None)
TESSEL_EXIF_PROPERTY(GPSDateTimeUTC, TDateTimeTagValue, esGPS, ttGPSDateStamp, Own, , (), (), MirrorOnly, 2, "GPS date/time (UTC)", Value)
TESSEL_EXIF_PROPERTY(GPSDifferential, TGPSDifferential, esGPS, ttGPSDifferential, Own, , (), (), Value, 18, "GPS differential", Value)

// clang-format on
