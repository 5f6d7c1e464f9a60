#include "PictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <cstring>
#include <exception>
#include <libheif/heif.h>
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <memory>
#include <string_view>
#include <vector>

#include "EmbeddedPreview.h"
#include "ExifSummary.h"
#include "PictureFit.h"
#include "Tessel.Exif.Formats.h"
#include "rtl/JPEGImage.h"

namespace {

// Beyond this a picture would take more memory than a preview is worth; no camera sold today
// comes near it.
constexpr int64_t MaxDecodedPixels = int64_t{120} << 20;
// A JPEG XL file is read whole before decoding.
constexpr int64_t MaxJXLFileSize = int64_t{512} << 20;

std::string LocalPath(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

// The size a Width x Height picture takes when its longer side is at most MaxSide.
QSize Reduced(QSize Size, int MaxSide)
{
    if (Size.width() <= MaxSide && Size.height() <= MaxSide) return Size;
    return Size.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage ReducedImage(const QImage& Image, int MaxSide)
{
    if (Image.isNull()) return {};
    const QSize Size = Reduced(Image.size(), MaxSide);
    return Size == Image.size() ? Image : Image.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Through Qt's image plugins (PNG, WebP, TIFF, GIF, BMP, JPEG...), read at the reduced size where
// the plugin can.
QImage ReadWithQt(QImageReader& Reader, int MaxSide)
{
    Reader.setAutoTransform(false);
    const QSize Size = Reader.size();
    if (Size.isValid()) {
        if (int64_t{Size.width()} * Size.height() > MaxDecodedPixels) return {};
        Reader.setScaledSize(Reduced(Size, MaxSide));
    }
    return ReducedImage(Reader.read(), MaxSide);
}

QImage ReadFileWithQt(const QString& FileName, int MaxSide)
{
    QImageReader Reader(FileName);
    Reader.setDecideFormatFromContent(true);
    return ReadWithQt(Reader, MaxSide);
}

QImage ReadJPEGBytes(const std::vector<uint8_t>& Bytes, int MaxSide)
{
    QByteArray Data = QByteArray::fromRawData(reinterpret_cast<const char*>(Bytes.data()), qsizetype(Bytes.size()));
    QBuffer Buffer(&Data);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer, "jpeg");
    return ReadWithQt(Reader, MaxSide);
}

// HEIF and AVIF: the primary picture with the file's own rotation and mirroring applied. A
// thumbnail of the file stands in when it is at least as large as asked for.
QImage ReadHEIF(const QString& FileName, int MaxSide)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> Context(heif_context_alloc(), heif_context_free);
    if (!Context || heif_context_read_from_file(Context.get(), LocalPath(FileName).c_str(), nullptr).code != heif_error_Ok)
        return {};
    using THandle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
    heif_image_handle* Raw = nullptr;
    if (heif_context_get_primary_image_handle(Context.get(), &Raw).code != heif_error_Ok) return {};
    THandle Handle(Raw, heif_image_handle_release);
    const int Count = heif_image_handle_get_number_of_thumbnails(Handle.get());
    if (Count > 0 && Count < 64) {
        std::vector<heif_item_id> Ids(static_cast<size_t>(Count));
        heif_image_handle_get_list_of_thumbnail_IDs(Handle.get(), Ids.data(), Count);
        for (heif_item_id Id : Ids) {
            heif_image_handle* Thumb = nullptr;
            if (heif_image_handle_get_thumbnail(Handle.get(), Id, &Thumb).code != heif_error_Ok) continue;
            THandle Owned(Thumb, heif_image_handle_release);
            if (std::max(heif_image_handle_get_width(Thumb), heif_image_handle_get_height(Thumb)) >= MaxSide) {
                Handle = std::move(Owned);
                break;
            }
        }
    }
    if (int64_t{heif_image_handle_get_width(Handle.get())} * heif_image_handle_get_height(Handle.get()) > MaxDecodedPixels)
        return {};
    heif_image* Decoded = nullptr;
    if (heif_decode_image(Handle.get(), &Decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> Image(Decoded, heif_image_release);
    int Stride = 0;
    const uint8_t* Plane = heif_image_get_plane_readonly(Image.get(), heif_channel_interleaved, &Stride);
    const int Width = heif_image_get_width(Image.get(), heif_channel_interleaved);
    const int Height = heif_image_get_height(Image.get(), heif_channel_interleaved);
    if (!Plane || Width <= 0 || Height <= 0) return {};
    // The view of libheif's pixels is reduced (or copied) before they are released.
    const QImage View(Plane, Width, Height, Stride, QImage::Format_RGB888);
    const QImage Result = ReducedImage(View, MaxSide);
    return Result.size() == View.size() ? View.copy() : Result;
}

// JPEG XL, bare or in its container; the decoder applies the orientation the file gives.
QImage ReadJXL(const QString& FileName, int MaxSide)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly) || File.size() > MaxJXLFileSize) return {};
    const QByteArray Bytes = File.readAll();
    const JxlDecoderPtr Decoder = JxlDecoderMake(nullptr);
    if (!Decoder ||
        JxlDecoderSubscribeEvents(Decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(Decoder.get(), reinterpret_cast<const uint8_t*>(Bytes.constData()), size_t(Bytes.size())) !=
            JXL_DEC_SUCCESS)
        return {};
    JxlDecoderCloseInput(Decoder.get());
    QImage Image;
    for (;;) {
        switch (JxlDecoderProcessInput(Decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo Info;
            if (JxlDecoderGetBasicInfo(Decoder.get(), &Info) != JXL_DEC_SUCCESS || Info.xsize == 0 || Info.ysize == 0 ||
                int64_t{Info.xsize} * Info.ysize > MaxDecodedPixels)
                return {};
            Image = QImage(int(Info.xsize), int(Info.ysize), QImage::Format_RGB888);
            if (Image.isNull()) return {};
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t Needed = 0;
            // Rows of the image are 4-byte aligned; the decoder is told the row length it has.
            const JxlPixelFormat Aligned{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, size_t(Image.bytesPerLine())};
            if (Image.isNull() || JxlDecoderImageOutBufferSize(Decoder.get(), &Aligned, &Needed) != JXL_DEC_SUCCESS ||
                Needed > size_t(Image.sizeInBytes()) ||
                JxlDecoderSetImageOutBuffer(Decoder.get(), &Aligned, Image.bits(), size_t(Image.sizeInBytes())) !=
                    JXL_DEC_SUCCESS)
                return {};
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            return ReducedImage(Image, MaxSide);
        default:
            return {};
        }
    }
}

// The largest picture a TIFF-based file holds for a viewer: a raw file's embedded JPEG, or the
// TIFF picture itself when that is larger (a TIFF with an EXIF thumbnail).
QImage ReadTIFF(const QString& FileName, int MaxSide)
{
    const std::vector<uint8_t> Embedded = Exifant::Core::LargestEmbeddedJPEGBytes(LocalPath(FileName));
    QSize EmbeddedSize;
    if (!Embedded.empty()) {
        QByteArray Data = QByteArray::fromRawData(reinterpret_cast<const char*>(Embedded.data()), qsizetype(Embedded.size()));
        QBuffer Buffer(&Data);
        Buffer.open(QIODevice::ReadOnly);
        EmbeddedSize = QImageReader(&Buffer, "jpeg").size();
    }
    const QSize OwnSize = QImageReader(FileName, "tiff").size();
    const auto Pixels = [](QSize S) { return S.isValid() ? int64_t{S.width()} * S.height() : 0; };
    if (Pixels(OwnSize) > Pixels(EmbeddedSize)) {
        QImage Own = ReadFileWithQt(FileName, MaxSide);
        if (!Own.isNull()) return Own;
    }
    if (!Embedded.empty()) return ReadJPEGBytes(Embedded, MaxSide);
    return ReadFileWithQt(FileName, MaxSide);
}

// The decoded picture with its longer side at most MaxSide, and whether the decoder turned it
// upright itself.
QImage DecodePicture(std::string_view Format, const QString& FileName, int MaxSide, bool& TurnedByDecoder)
{
    TurnedByDecoder = Format == "heif" || Format == "jxl";
    if (Format == "heif") return ReadHEIF(FileName, MaxSide);
    if (Format == "jxl") return ReadJXL(FileName, MaxSide);
    if (Format == "tiff" || Format == "orf" || Format == "rw2" || Format == "raf") return ReadTIFF(FileName, MaxSide);
    if (Format == "xmp" || Format == "unknown") return {};
    return ReadFileWithQt(FileName, MaxSide);
}

QImage ToQImage(const rtl::TBitmap& Bitmap)
{
    QImage Image(Bitmap.Width(), Bitmap.Height(), QImage::Format_RGB888);
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        std::memcpy(Image.scanLine(Y), Bitmap.ScanLine(Y), static_cast<size_t>(Bitmap.Width()) * 3);
    return Image;
}

// A JPEG the codec reads: decoded at the strongest DCT reduction that covers the square.
QImage JPEGSquare(const QString& FileName, int Side, int Turn)
{
    rtl::TJPEGImage Picture;
    Picture.LoadFromFile(LocalPath(FileName));
    rtl::TBitmap Square = Exifant::Core::FitIntoSquare(Picture, Side);
    if (Square.Empty()) return {};
    if (Turn) Square = Exifant::Core::Rotate(Square, Turn);
    return ToQImage(Square);
}

std::string FormatOf(const QString& FileName)
{
    rtl::TFileStream Stream(LocalPath(FileName), rtl::fmOpenRead | rtl::fmShareDenyNone);
    return Tessel::Exif::DetectGraphicFormat(Stream).Name();
}

}  // namespace

QImage IntoSquare(const QImage& Picture, int Side)
{
    const rtl::TRect Rect = Exifant::Core::FitRect(Picture.width(), Picture.height(), Side);
    QImage Square(Side, Side, QImage::Format_RGB888);
    Square.fill(Qt::white);
    QPainter Painter(&Square);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.drawImage(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), Picture);
    return Square;
}

QImage PictureSquare(const QString& FileName, int Side, int Turn)
{
    if (Side <= 0) return {};
    try {
        const std::string Format = FormatOf(FileName);
        if (Format == "jpeg") {
            // A JPEG behind another program's header is left to Qt's reader below.
            try {
                if (QImage Square = JPEGSquare(FileName, Side, Turn); !Square.isNull()) return Square;
            } catch (const std::exception&) {
            }
        }
        bool TurnedByDecoder = false;
        QImage Picture = DecodePicture(Format, FileName, Side, TurnedByDecoder);
        if (Picture.isNull()) return {};
        if (Turn && !TurnedByDecoder) Picture = Picture.transformed(QTransform().rotate(Turn));
        return IntoSquare(Picture, Side);
    } catch (const std::exception&) {
        return {};
    }
}

TPictureLoader::TPictureLoader(QObject* Parent) : QObject(Parent), FThread([this] { Run(); }) {}

TPictureLoader::~TPictureLoader()
{
    {
        const std::lock_guard Guard(FLock);
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TPictureLoader::Request(const QString& FileName, int Side, int Turn)
{
    {
        const std::lock_guard Guard(FLock);
        FNext = TRequest{FileName, Side, Turn, ++FNewest};
    }
    FWake.notify_one();
}

void TPictureLoader::Cancel()
{
    const std::lock_guard Guard(FLock);
    FNext.reset();
    FDelivered = ++FNewest;
}

void TPictureLoader::Run()
{
    for (;;) {
        TRequest Next;
        {
            std::unique_lock Guard(FLock);
            FWake.wait(Guard, [this] { return FStop || FNext; });
            if (FStop) return;
            Next = std::move(*FNext);
            FNext.reset();
        }
        QImage Square = PictureSquare(Next.FileName, Next.Side, Next.Turn);
        QMetaObject::invokeMethod(
            this,
            [this, Id = Next.Id, FileName = Next.FileName, Square = std::move(Square)] {
                // A newer request is under way or waiting: this result is no longer wanted.
                if (Id != FNewest) return;
                FDelivered = Id;
                emit Loaded(FileName, Square);
            },
            Qt::QueuedConnection);
    }
}
