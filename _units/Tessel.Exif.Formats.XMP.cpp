/*
 * Reads and writes XMP sidecars, which are files whose whole content is one packet. The header
 * test peeks at no more than the first 1024 bytes through ReadAll, which puts the position back,
 * so the format table can try it beside other formats. Read returns the whole file as the XMP
 * block, unless the file is larger than 64 MiB. Write emits the kept, replaced or empty packet,
 * and it refuses changes to IPTC or Photoshop data, because a sidecar has no place for them.
 */
#include "Tessel.Exif.Formats.XMP.h"

#include <algorithm>
#include <string_view>

namespace Tessel::Exif {

namespace {

// A sidecar holds metadata alone: anything larger is not one.
constexpr int64_t MaxSidecarSize = 64 << 20;

// Reads at most Limit bytes from the current position, or fewer if the stream ends sooner, and
// then restores the position. The string shrinks to the count Read returns, and to empty if that
// count is negative.
std::string ReadAll(TStream& Stream, int64_t Limit)
{
    const int64_t Start = Stream.Position();
    // Clamping at zero covers a position past the end. For example, Size 100, Position 40 and
    // Limit 1024 give a 60-byte buffer.
    std::string Result(static_cast<size_t>(std::clamp<int64_t>(Stream.Size() - Start, 0, Limit)), '\0');
    Result.resize(static_cast<size_t>(std::max<int64_t>(Stream.Read(Result.data(), static_cast<int64_t>(Result.size())), 0)));
    Stream.SetPosition(Start);
    return Result;
}

class TXMPSidecarFormat : public IGraphicFormat {
public:
    const char* Name() const override { return "xmp"; }

    TMetadataBlocks Read(TStream& Stream) override
    {
        if (!HasXMPSidecarHeader(Stream)) throw EUnsupportedGraphicFormat();
        TMetadataBlocks Result;
        // An oversized file is reported as a warning with no XMP block rather than raising, since
        // only a stream of another format raises.
        if (Stream.Size() - Stream.Position() > MaxSidecarSize) {
            Result.Warnings.push_back("too large for a sidecar");
            return Result;
        }
        Result.XMP = ReadAll(Stream, MaxSidecarSize);
        return Result;
    }

    bool CanWrite() const override { return true; }

    // The file is its packet: a new one replaces it whole. The EXIF block has no place here; its
    // values reach the packet through the EXIF container's mirrors.
    void Write(TStream& InStream, TStream& OutStream, const TMetadataChanges& Changes) override
    {
        if (!HasXMPSidecarHeader(InStream)) throw EUnsupportedGraphicFormat();
        // Saved IPTC data would be lost without a word.
        if (Changes.IPTC.Action == Changes.IPTC.Replace || Changes.Photoshop.Action == Changes.Photoshop.Replace)
            throw EInvalidGraphicData("an XMP sidecar holds no IPTC data");
        std::string Text;
        switch (Changes.XMP.Action) {
        // Keep copies the input exactly as read from its position. Using the whole stream size as
        // the limit means nothing is cut off.
        case TBlockChange<std::string>::Keep: Text = ReadAll(InStream, InStream.Size()); break;
        case TBlockChange<std::string>::Replace: Text = Changes.XMP.Value; break;
        case TBlockChange<std::string>::Remove: Text = EmptyXMPSidecar(); break;
        }
        OutStream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    }
};

}  // namespace

bool HasXMPSidecarHeader(TStream& Stream)
{
    std::string Head = ReadAll(Stream, 1024);
    std::string_view Text(Head);
    // A UTF-8 byte-order mark is skipped before white space is, so a marked file that starts with
    // blank lines still matches.
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    const size_t First = Text.find_first_not_of(" \t\r\n");
    if (First == std::string_view::npos) return false;
    Text.remove_prefix(First);
    if (Text.starts_with("<?xpacket") || Text.starts_with("<x:xmpmeta") || Text.starts_with("<x:xapmeta")) return true;
    // An XML declaration alone is not enough: the packet's root element or processing instruction
    // must also appear within the bytes read.
    return Text.starts_with("<?xml") && (Text.find("<x:xmpmeta") != std::string_view::npos || Text.find("<?xpacket") != std::string_view::npos);
}

std::unique_ptr<IGraphicFormat> NewXMPSidecarFormat() { return std::make_unique<TXMPSidecarFormat>(); }

std::string EmptyXMPSidecar()
{
    // The wrapper that the header test accepts, around an empty RDF element. The begin attribute
    // carries the UTF-8 byte-order mark.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>\n";
}

}  // namespace Tessel::Exif
