// Platform layer: the JPEG picture.
//
// A TJPEGImage holds compressed JPEG data exactly as loaded and writes it back unchanged; it
// decodes for display and encodes bitmaps. Loading checks the header, so a picture that loaded
// is known to be a JPEG of the reported size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Graphics.h"
#include "rtl/SysUtils.h"

namespace rtl {

RTL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
// Data the JPEG codec refuses; the message carries the codec's reason.
RTL_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic);

// Decoding at a reduced DCT scale: each step halves both sides (rounded up) and is much faster
// than decoding at full size and shrinking afterwards.
enum class TJPEGScale : uint8_t { jsFullSize, jsHalf, jsQuarter, jsEighth };
using enum TJPEGScale;

class TJPEGImage : public virtual IStreamPersist {
public:
    using TChangeEvent = std::function<void(TJPEGImage& Sender)>;

    // Pictures larger than this are refused when decoded: the codec may need memory in
    // proportion to the full size even for a reduced scale, and a header may claim any size.
    static constexpr int64_t MaxDecodePixels = int64_t{1} << 28;

    TJPEGImage() = default;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;
    ~TJPEGImage() override = default;

    // Takes the rest of Stream from its position. No bytes give an empty picture; bytes whose
    // header the codec cannot read raise EJPEG and leave the picture as it was.
    void LoadFromStream(TStream& Stream) override;
    // Writes the data as held (nothing for an empty picture).
    void SaveToStream(TStream& Stream) override;
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

    // Copies the other picture's data.
    virtual void Assign(const TJPEGImage& Source);
    // Encodes the bitmap (with a JFIF APP0 segment) at CompressionQuality; an empty bitmap gives
    // an empty picture.
    virtual void Assign(const TBitmap& Source);

    bool Empty() const { return FData.empty(); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The size a decode at Scale gives.
    int ScaledWidth(TJPEGScale Scale) const;
    int ScaledHeight(TJPEGScale Scale) const;
    // The strongest reduction whose decode still covers MinWidth x MinHeight (full size when
    // even that does not).
    TJPEGScale ScaleToCover(int MinWidth, int MinHeight) const;

    // The pixels; an empty picture gives an empty bitmap. Damaged data after a readable header
    // decodes as far as it goes (the codec fills the rest); unusable data raises EJPEG.
    TBitmap Decode(TJPEGScale Scale = jsFullSize) const;

    // 1..100 (ERangeError otherwise), used by the next Assign of a bitmap.
    int CompressionQuality() const { return FCompressionQuality; }
    void SetCompressionQuality(int Value);

    const TChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TChangeEvent Value) { FOnChange = std::move(Value); }

protected:
    // Runs after every change of the picture data.
    virtual void Changed();

private:
    void SetData(std::vector<uint8_t> Data);

    std::vector<uint8_t> FData;
    int FWidth = 0;
    int FHeight = 0;
    int FColorSpace = 0;
    int FCompressionQuality = 90;
    TChangeEvent FOnChange;
};

}  // namespace rtl
