/*
 * Holds compressed JPEG bytes and uses the TurboJPEG API for three jobs: reading the header when
 * data arrives, decoding into a TBitmap at a DCT scale, and encoding a TBitmap. Loading and
 * encoding pass the new bytes through SetData, which validates the header before any field is
 * replaced and then fires Changed. Each codec call opens its own handle, owned by TTJHandle, so
 * the handle is destroyed on every exit, including throws. Codec failures become EJPEG carrying
 * the codec's text. Decode converts CMYK and YCCK pixels to RGB itself.
 */
#include "rtl/JPEGImage.h"

#include <memory>
#include <turbojpeg.h>

namespace rtl {

namespace {

// Lets unique_ptr call tjDestroy, so a handle is released even when RaiseCodecError throws while
// it is held.
struct TTJHandleDeleter {
    void operator()(void* Handle) const { tjDestroy(Handle); }
};
using TTJHandle = std::unique_ptr<void, TTJHandleDeleter>;

// Turns a null result from tjInitCompress or tjInitDecompress into EOutOfMemory, so no caller ever
// works with a null handle.
TTJHandle NewHandle(tjhandle Handle)
{
    if (!Handle) throw EOutOfMemory("Zu wenig Arbeitsspeicher");
    return TTJHandle(Handle);
}

// Reads the last error text stored in Handle, so it must be called while that handle is still
// alive.
[[noreturn]] void RaiseCodecError(void* Handle)
{
    throw EJPEG(Format("JPEG-Fehler: %s", tjGetErrorStr2(Handle)));
}

// jsFullSize..jsEighth are 0..3, so the shift gives the denominators 1, 2, 4 and 8.
int ScaleDenominator(TJPEGScale Scale) { return 1 << static_cast<int>(Scale); }

// Rounds up as the codec's scaled decode does.
int Scaled(int Size, TJPEGScale Scale)
{
    // Ceiling division: a width of 1001 at jsEighth gives (1001 + 7) / 8 = 126.
    const int D = ScaleDenominator(Scale);
    return (Size + D - 1) / D;
}

}  // namespace

void TJPEGImage::LoadFromStream(TStream& Stream)
{
    // Only the bytes from the current position to the end are taken as the picture.
    const int64_t Count = Stream.Size() - Stream.Position();
    // A file of another kind is refused by its first bytes, not after reading all of it.
    uint8_t Start[2];
    // With fewer than two bytes the signature check is skipped: no bytes give an empty picture,
    // and a single byte goes to the codec in SetData.
    if (Count >= 2) {
        Stream.ReadBuffer(Start, 2);
        // Seeks back so the two signature bytes are part of the data read below.
        Stream.Seek(-2, soCurrent);
        if (Start[0] != 0xFF || Start[1] != 0xD8) throw EJPEG("JPEG-Fehler: Die Daten beginnen nicht mit FF D8");
    }
    // A negative remaining count is treated as zero.
    std::vector<uint8_t> Bytes(static_cast<size_t>(std::max<int64_t>(Count, 0)));
    Stream.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // If SetData raises EJPEG, the picture keeps its old data, but the stream has already been
    // read to its end.
    SetData(std::move(Bytes));
}

void TJPEGImage::SaveToStream(TStream& Stream)
{
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TJPEGImage::LoadFromFile(const std::string& FileName)
{
    TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(F);
}

void TJPEGImage::SaveToFile(const std::string& FileName)
{
    TFileStream F(FileName, fmCreate);
    SaveToStream(F);
}

// The header is parsed before any field is assigned, so refused data leaves every field as it was;
// empty data resets the size to 0 x 0.
void TJPEGImage::SetData(std::vector<uint8_t> Data)
{
    int Width = 0, Height = 0, Subsampling = 0, ColorSpace = 0;
    if (!Data.empty()) {
        const TTJHandle Handle = NewHandle(tjInitDecompress());
        if (tjDecompressHeader3(Handle.get(), Data.data(), static_cast<unsigned long>(Data.size()), &Width,
                                &Height, &Subsampling, &ColorSpace) != 0)
            RaiseCodecError(Handle.get());
        // Data that ends within the header passes the codec with no size.
        if (Width <= 0 || Height <= 0) throw EJPEG("JPEG-Fehler: Die Daten enthalten kein Bild");
    }
    FData = std::move(Data);
    FWidth = Width;
    FHeight = Height;
    FColorSpace = ColorSpace;
    // Fires only after all fields are updated, so a handler sees consistent data, size and colour
    // space.
    Changed();
}

void TJPEGImage::Assign(const TJPEGImage& Source)
{
    // Assigning a picture to itself changes nothing and fires no Changed.
    if (&Source == this) return;
    FData = Source.FData;
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FColorSpace = Source.FColorSpace;
    // The quality is copied too, so a later Assign of a bitmap encodes as the source would.
    FCompressionQuality = Source.FCompressionQuality;
    Changed();
}

void TJPEGImage::Assign(const TBitmap& Source)
{
    if (Source.Empty()) {
        SetData({});
        return;
    }
    const TTJHandle Handle = NewHandle(tjInitCompress());
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    // The row pitch Width * 3 matches TBitmap's unpadded three-byte rows; chroma is subsampled
    // 4:2:0.
    const int Result = tjCompress2(Handle.get(), Source.ScanLine(0), Source.Width(), Source.Width() * 3,
                                   Source.Height(), TJPF_RGB, &Buffer, &Size, TJSAMP_420, FCompressionQuality, 0);
    // The codec allocates Buffer; it is freed with tjFree on every exit, including the throw on
    // the next line.
    const std::unique_ptr<unsigned char, decltype(&tjFree)> Owned(Buffer, &tjFree);
    if (Result != 0) RaiseCodecError(Handle.get());
    // The encoded bytes are copied into a vector and go through SetData, which re-reads the header
    // to set size and colour space.
    SetData(std::vector<uint8_t>(Buffer, Buffer + Size));
}

int TJPEGImage::ScaledWidth(TJPEGScale Scale) const { return Scaled(FWidth, Scale); }
int TJPEGImage::ScaledHeight(TJPEGScale Scale) const { return Scaled(FHeight, Scale); }

TJPEGScale TJPEGImage::ScaleToCover(int MinWidth, int MinHeight) const
{
    // Tries the strongest reduction first: 4000 x 3000 needing 600 x 400 fails at jsEighth (500 x
    // 375) and returns jsQuarter (1000 x 750).
    for (TJPEGScale Scale : {jsEighth, jsQuarter, jsHalf})
        if (ScaledWidth(Scale) >= MinWidth && ScaledHeight(Scale) >= MinHeight) return Scale;
    return jsFullSize;
}

TBitmap TJPEGImage::Decode(TJPEGScale Scale) const
{
    if (Empty()) return {};
    // The check uses the full size whatever Scale is, and multiplies in 64 bits; 16384 x 16384 =
    // 2^28 still decodes, 16385 x 16384 does not.
    if (static_cast<int64_t>(FWidth) * FHeight > MaxDecodePixels)
        throw EJPEG(Format("JPEG-Fehler: Bild zu groß (%d x %d Pixel)", FWidth, FHeight));
    TBitmap Result(ScaledWidth(Scale), ScaledHeight(Scale));
    const int W = Result.Width(), H = Result.Height();
    // The codec converts no CMYK to RGB; those come as CMYK and are converted here.
    const bool CMYK = FColorSpace == TJCS_CMYK || FColorSpace == TJCS_YCCK;
    // Four bytes per pixel only for CMYK; otherwise the codec writes straight into Result's rows.
    std::vector<uint8_t> CMYKPixels(CMYK ? static_cast<size_t>(W) * static_cast<size_t>(H) * 4 : 0);
    // The call below passes pitch 0, which the codec reads as W times the pixel size, matching
    // TBitmap's unpadded rows for RGB; a failure counts only when its error code is not
    // TJERR_WARNING.
    const TTJHandle Handle = NewHandle(tjInitDecompress());
    // Warnings (a cut-off or slightly damaged scan) still give a picture, as viewers show one.
    if (tjDecompress2(Handle.get(), FData.data(), static_cast<unsigned long>(FData.size()),
                      CMYK ? CMYKPixels.data() : Result.ScanLine(0), W, 0, H, CMYK ? TJPF_CMYK : TJPF_RGB,
                      TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(Handle.get()) != TJERR_WARNING)
        RaiseCodecError(Handle.get());
    // Result was created at the scaled size, so CMYKPixels holds exactly W * H pixels in the same
    // order as the RGB rows.
    if (CMYK) {
        // CMYK JPEGs are written with inverted values (255 = no ink), so C * K is the red.
        uint8_t* Out = Result.ScanLine(0);
        for (size_t I = 0; I < CMYKPixels.size(); I += 4, Out += 3) {
            const unsigned K = CMYKPixels[I + 3];
            // Multiplies each channel by K and rounds: C = 200 and K = 128 give (25600 + 127) /
            // 255 = 100; K = 255 leaves the channel unchanged.
            for (int C = 0; C < 3; ++C) Out[C] = static_cast<uint8_t>((CMYKPixels[I + C] * K + 127) / 255);
        }
    }
    return Result;
}

void TJPEGImage::SetCompressionQuality(int Value)
{
    // A refused value leaves the previous quality in place.
    if (Value < 1 || Value > 100) throw ERangeError();
    FCompressionQuality = Value;
}

void TJPEGImage::Changed()
{
    // A handler is optional; with none set, changes are silent.
    if (FOnChange) FOnChange(*this);
}

}  // namespace rtl
