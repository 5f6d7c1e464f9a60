/*
 * Tests for JPEG rewriting and for the save paths built on it. Segments are assembled from byte
 * strings, and UpdateApp1JPEGSegments and DoRemoveJPEGSegments run over memory streams to check
 * order, replacement, removal, kept junk and refusals made before any output. DoSaveToGraphic is
 * then driven on streams, persist objects and files, with its save method chosen through ForJPEG.
 * The file cases require a failed save to leave the file byte-identical with its permissions,
 * links to be followed and no temporary file to remain. RunUnprivileged forks a child so that
 * permission refusals also show when the tests run as root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestPersist.h"

using namespace Tessel::Exif;

namespace {

std::string Join(const std::vector<std::string>& Pieces)
{
    std::string Result;
    for (const auto& P : Pieces) Result += P;
    return Result;
}

const std::string SOI = Bin({0xFF, 0xD8});
const std::string ExifHeader(TJPEGSegment::ExifHeader.begin(), TJPEGSegment::ExifHeader.end());
const std::string XMPHeader(TJPEGSegment::XMPHeader.begin(), TJPEGSegment::XMPHeader.end());
// The length argument keeps the zero bytes inside the payload, which a C-string constructor would
// cut off.
const std::string APP0 = JPEGSegment(0xE0, std::string("JFIF\0\1\2", 7));
const std::string DQT = JPEGSegment(0xDB, std::string(65, 'q'));
// The two Exif segments differ only after the header, so a test can tell which one survived the
// rewrite.
const std::string OldExif = JPEGSegment(0xE1, ExifHeader + "II" + Bin({42, 0, 8, 0, 0, 0}));
const std::string SecondExif = JPEGSegment(0xE1, ExifHeader + "MM" + Bin({0, 42, 0, 0, 0, 8}));
const std::string OldXMP = JPEGSegment(0xE1, XMPHeader + "<?xpacket begin='old'?>");
const std::string SecondXMP = JPEGSegment(0xE1, XMPHeader + "<?xpacket begin='second'?>");
const std::string APP13 = JPEGSegment(0xED, std::string("Photoshop 3.0\0", 14) + "8BIM");
const std::string SOF = JPEGSegment(0xC0, Bin({8, 0, 1, 0, 1, 1, 1, 0x11, 0}));
// SOS, entropy-coded data that holds marker-like bytes, EOI.
const std::string Scan = JPEGSegment(0xDA, Bin({1, 1, 0, 0, 0x3F, 0})) + Bin({0x12, 0xFF, 0x00, 0xFF, 0xE1, 0xFF, 0xD9});
// Extra 0xFF bytes placed before a marker. Each case says whether they must travel with the
// segment or stay in place.
const std::string FillBytes = Bin({0xFF, 0xFF});

// New payloads without their headers, as a source supplies them. NewExif and NewXMP are the
// segments the rewrite is expected to build from them.
const std::string NewExifData = "II" + Bin({42, 0, 8, 0, 0, 0, 0, 0});
const std::string NewXMPData = "<?xpacket begin='new'?>";
const std::string NewExif = JPEGSegment(0xE1, ExifHeader + NewExifData);
const std::string NewXMP = JPEGSegment(0xE1, XMPHeader + NewXMPData);

// A null source leaves segments of that kind as they were, while an empty source removes them.
std::string Rewritten(const std::string& In, IStreamPersistEx* Exif, IStreamPersistEx* XMP)
{
    TMemoryStream InStream, OutStream;
    SetBytes(InStream, In);
    UpdateApp1JPEGSegments(InStream, OutStream, Exif, XMP);
    return BytesOf(OutStream);
}

// Picks the JPEG save method given, for JPEG files only.
TGetGraphicSaveMethod ForJPEG(TGraphicSaveMethod Method)
{
    return [Method](TStream& Stream, TGraphicSaveMethod& Result) {
        // Result is left untouched for any other stream, so DoSaveToGraphic finds no save method
        // for it.
        if (HasJPEGHeader(Stream)) Result = Method;
    };
}

const TGraphicSaveMethod NewXMPMethod = [](TStream& In, TStream& Out) {
    TBytesPersist XMP(NewXMPData);
    // The null Exif source keeps the old Exif segment, so only the XMP segment changes.
    UpdateApp1JPEGSegments(In, Out, nullptr, &XMP);
};

// A save that has written part of the new content when it fails.
const TGraphicSaveMethod FailingMethod = [](TStream& In, TStream& Out) {
    Out.CopyFrom(In, 10);
    throw EWriteError();
};

// PictureWithNewXMP is NewXMPMethod's expected result on Picture: APP0, the old Exif, the new XMP,
// then DQT and the rest in their old order.
const std::string Picture = Join({SOI, APP0, DQT, OldExif, SOF, Scan});
const std::string PictureWithNewXMP = Join({SOI, APP0, OldExif, NewXMP, DQT, SOF, Scan});

// Runs Body in a child process, as user and group "nobody" when the tests run as root (root may
// write anywhere). Returns Body's result, or -1.
int RunUnprivileged(const std::function<int()>& Body)
{
    const pid_t Pid = fork();
    if (Pid == 0) {
        // If the child cannot drop to the unprivileged ids it exits with 99, which callers
        // expecting 0 see as a failure. _exit skips the atexit handlers and stdio flushing copied
        // from the parent.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        _exit(Body());
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // A child ended by a signal yields -1 instead of an exit status.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace

TEST(JPEGRewrite, PlacesAPP0ThenExifThenXMPAndKeepsTheRestInOrder)
{
    struct Case {
        const char* Name;
        std::vector<std::string> In;
        // nullopt passes a null source, an empty string passes an empty source, and other text
        // passes new payload data.
        std::optional<std::string> Exif, XMP;  // absent, empty or new data
        std::vector<std::string> Out;
    };
    // After SOI and any APP0 segments come the first Exif segment, then the first XMP segment.
    // Every other segment, including later Exif or XMP ones, keeps its relative order, and an
    // empty source drops all segments of its kind.
    const Case Cases[] = {
        {"a new EXIF segment moves in front of DQT", {SOI, APP0, DQT, OldExif, SOF, Scan}, NewExifData, {},
         {SOI, APP0, NewExif, DQT, SOF, Scan}},
        {"XMP into a file without APP1: right after SOI and APP0", {SOI, APP0, DQT, SOF, Scan}, {}, NewXMPData,
         {SOI, APP0, NewXMP, DQT, SOF, Scan}},
        {"an empty EXIF source removes the old segment", {SOI, APP0, OldExif, OldXMP, DQT, Scan}, "", {},
         {SOI, APP0, OldXMP, DQT, Scan}},
        {"a second EXIF segment stays in its place", {SOI, OldExif, DQT, SecondExif, Scan}, NewExifData, {},
         {SOI, NewExif, DQT, SecondExif, Scan}},
        {"a second XMP segment stays in its place", {SOI, OldXMP, DQT, SecondXMP, Scan}, {}, NewXMPData,
         {SOI, NewXMP, DQT, SecondXMP, Scan}},
        // Else it would be read as the file's block after the save.
        {"an empty EXIF source removes a second EXIF segment too", {SOI, OldExif, DQT, SecondExif, OldXMP, Scan}, "", {},
         {SOI, OldXMP, DQT, Scan}},
        {"an empty XMP source removes a second XMP segment too", {SOI, OldXMP, OldExif, DQT, SecondXMP, Scan}, {}, "",
         {SOI, OldExif, DQT, Scan}},
        {"fill bytes before a replaced segment stay", {SOI, APP0, FillBytes, OldExif, Scan}, NewExifData, {},
         {SOI, APP0, NewExif, FillBytes, Scan}},
        {"without sources the old segments move up unchanged", {SOI, DQT, OldXMP, APP0, APP13, OldExif, Scan}, {}, {},
         {SOI, APP0, OldExif, OldXMP, DQT, APP13, Scan}},
        {"APP0 segments keep their order", {SOI, APP0, DQT, JPEGSegment(0xE0, "JFXX"), Scan}, {}, NewXMPData,
         {SOI, APP0, JPEGSegment(0xE0, "JFXX"), NewXMP, DQT, Scan}},
    };
    for (const auto& C : Cases) {
        std::optional<TBytesPersist> Exif, XMP;
        if (C.Exif) Exif.emplace(*C.Exif);
        if (C.XMP) XMP.emplace(*C.XMP);
        EXPECT_EQ(Rewritten(Join(C.In), Exif ? &*Exif : nullptr, XMP ? &*XMP : nullptr), Join(C.Out)) << C.Name;
    }
}

// Junk the walk skips is copied like every byte that is not replaced, and the segments after it
// are found: the old EXIF segment is replaced rather than kept beside the new one.
TEST(JPEGRewrite, KeepsJunkBetweenSegmentsAndFindsWhatFollowsIt)
{
    // An FF 00 pair after SOI must be copied as junk, not taken as a marker.
    const std::string Junk = "junk", Zeros = Bin({0, 0}), Stuffed = Bin({0xFF, 0x00});
    // This APP13's data ends in two 0xFF bytes. They lie inside its declared length, so they
    // belong to the segment.
    const std::string APP13WithFF = JPEGSegment(0xED, std::string("Photoshop 3.0\0", 14) + Bin({0xFF, 0xFF}));
    struct Case {
        const char* Name;
        std::vector<std::string> In, Out;
    };
    // Each row replaces the Exif segment. Junk stays in place relative to the segments that do not
    // move, and fill bytes survive only where a marker still follows them in the output.
    const Case Cases[] = {
        {"junk after a segment", {SOI, APP0, Junk, OldExif, DQT, SOF, Scan}, {SOI, APP0, NewExif, Junk, DQT, SOF, Scan}},
        {"bytes after SOI", {SOI, Zeros, APP0, OldExif, Scan}, {SOI, APP0, NewExif, Zeros, Scan}},
        {"FF 00 after SOI", {SOI, Stuffed, OldExif, DQT, Scan}, {SOI, NewExif, Stuffed, DQT, Scan}},
        {"junk before SOS", {SOI, APP0, OldExif, DQT, SOF, Junk, Scan}, {SOI, APP0, NewExif, DQT, SOF, Junk, Scan}},
        // Fill bytes before junk would make a marker of its first byte.
        {"fill bytes before a replaced segment and junk go", {SOI, APP0, FillBytes, OldExif, Junk, DQT, Scan},
         {SOI, APP0, NewExif, Junk, DQT, Scan}},
        {"fill bytes before two moved segments and junk go", {SOI, FillBytes, OldExif, OldXMP, Junk, DQT, Scan},
         {SOI, NewExif, OldXMP, Junk, DQT, Scan}},
        {"fill bytes before two moved segments and a marker stay", {SOI, FillBytes, OldExif, OldXMP, DQT, Scan},
         {SOI, NewExif, OldXMP, FillBytes, DQT, Scan}},
        {"0xFF bytes that end a segment's data are no fill bytes", {SOI, APP13WithFF, FillBytes, OldExif, Junk, DQT, Scan},
         {SOI, NewExif, APP13WithFF, Junk, DQT, Scan}},
    };
    for (const auto& C : Cases) {
        TBytesPersist Exif(NewExifData);
        EXPECT_EQ(Rewritten(Join(C.In), &Exif, nullptr), Join(C.Out)) << C.Name;
    }

    const std::string In = Join({SOI, Junk, APP13, Zeros, OldExif, DQT, Scan});
    TMemoryStream InStream, OutStream;
    SetBytes(InStream, In);
    // The return value lists only markers actually removed. Junk and zero bytes around removed
    // segments are copied unchanged.
    EXPECT_EQ(DoRemoveJPEGSegments(InStream, OutStream, {jmApp13, jmApp1}), (TJPEGMarkers{jmApp13, jmApp1}));
    EXPECT_EQ(BytesOf(OutStream), Join({SOI, Junk, Zeros, DQT, Scan}));

    // The first fill bytes would be followed by junk once APP13 is gone, so they are dropped. The
    // second pair still precedes DQT and stays.
    SetBytes(InStream, Join({SOI, APP0, FillBytes, APP13, Junk, FillBytes, OldExif, DQT, Scan}));
    OutStream.Clear();
    DoRemoveJPEGSegments(InStream, OutStream, {jmApp13, jmApp1});
    EXPECT_EQ(BytesOf(OutStream), Join({SOI, APP0, Junk, FillBytes, DQT, Scan}))
        << "fill bytes stay before a marker only";
}

TEST(JPEGRewrite, RefusesBeforeWritingAnything)
{
    TMemoryStream In, Out;
    SetBytes(In, Picture);
    // An XMP payload one byte over the limit for its header must be refused before a single byte
    // is output.
    TBytesPersist Big(std::string(MaxJPEGSegmentDataSize - XMPHeader.size() + 1, 'x'));
    EXPECT_THROW(UpdateApp1JPEGSegments(In, Out, nullptr, &Big), EInvalidJPEGSegmentSize);
    EXPECT_EQ(Out.Size(), 0);
    Big.Bytes.pop_back();
    // Rewinding makes the retry start at the file's beginning after the refused call.
    In.SetPosition(0);
    EXPECT_NO_THROW(UpdateApp1JPEGSegments(In, Out, nullptr, &Big)) << "65533 bytes fit";

    // A non-JPEG header must also be refused with nothing written.
    SetBytes(In, "\x89PNG\r\n");
    Out.Clear();
    EXPECT_THROW(UpdateApp1JPEGSegments(In, Out, nullptr, nullptr), EInvalidJPEGHeader);
    EXPECT_EQ(Out.Size(), 0);
}

TEST(JPEGRewrite, RemovesSegmentsBeforeTheScan)
{
    const std::string In = Join({SOI, APP0, APP13, FillBytes, OldExif, DQT, Scan});
    TMemoryStream InStream, OutStream;
    SetBytes(InStream, In);
    // Requested markers that are absent before the scan are not reported.
    const TJPEGMarkers Removed = DoRemoveJPEGSegments(InStream, OutStream, {jmApp13, jmApp1, jmComment, jmEndOfImage});
    EXPECT_EQ(Removed, (TJPEGMarkers{jmApp13, jmApp1}));
    EXPECT_EQ(BytesOf(OutStream), Join({SOI, APP0, FillBytes, DQT, Scan})) << "the E1 bytes after SOS are picture data";

    TBytesPersist Image(Join({SOI, APP0, DQT, Scan}));
    // On a persist object, nothing is reloaded when no segment was removed, and an empty marker
    // set removes nothing.
    EXPECT_TRUE(RemoveJPEGSegments(Image, {jmApp13}).Empty());
    EXPECT_EQ(Image.LoadCount, 0) << "nothing removed, nothing reloaded";
    EXPECT_TRUE(RemoveJPEGSegments(Image, {}).Empty());
    // With In loaded, removing APP13 reloads the object exactly once with the rewritten bytes.
    Image.Bytes = In;
    EXPECT_EQ(RemoveJPEGSegments(Image, {jmApp13}), TJPEGMarkers{jmApp13});
    EXPECT_EQ(Image.LoadCount, 1);
    EXPECT_EQ(Image.Bytes, Join({SOI, APP0, FillBytes, OldExif, DQT, Scan}));
}

TEST(SaveToGraphicStream, ReplacesTheWholeContentOrNothing)
{
    struct Case {
        const char* Name;
        std::string In;
        TGraphicSaveMethod Method;
        // When a row fails, the stream must still hold its original bytes, so a failed save may
        // not have written into it.
        std::string Out;  // empty: the save fails and the stream stays as it was
    };
    const Case Cases[] = {
        {"a longer result", Picture, NewXMPMethod, PictureWithNewXMP},
        {"a shorter result cuts the old tail",
         Join({SOI, APP0, DQT, OldExif, JPEGSegment(0xE1, XMPHeader + "<?xpacket " + std::string(500, 'x')), SOF, Scan}),
         NewXMPMethod, PictureWithNewXMP},
        {"a save failing half-way", Picture, FailingMethod, ""},
        {"no save method for a PNG", "\x89PNG\r\n\x1A\n", NewXMPMethod, ""},
    };
    for (const auto& C : Cases) {
        TMemoryStream Stream;
        SetBytes(Stream, C.In);
        if (C.Out.empty()) {
            EXPECT_ANY_THROW(DoSaveToGraphic(Stream, ForJPEG(C.Method))) << C.Name;
            EXPECT_EQ(BytesOf(Stream), C.In) << C.Name;
        } else {
            DoSaveToGraphic(Stream, ForJPEG(C.Method));
            EXPECT_EQ(BytesOf(Stream), C.Out) << C.Name;
        }
    }
    // A stream that no save method claims must raise EUnsupportedGraphicFormat with exactly this
    // message.
    try {
        TMemoryStream Stream;
        SetBytes(Stream, "GIF89a");
        DoSaveToGraphic(Stream, ForJPEG(NewXMPMethod));
        FAIL();
    } catch (const EUnsupportedGraphicFormat& E) {
        EXPECT_STREQ(E.what(), "Unsupported graphic format");
    }
}

TEST(SaveToGraphicStream, AStreamThatCannotGrowIsLeftUnchanged)
{
    class TFixedSizeStream : public TMemoryStream {
    public:
        // Only growth is refused, so a save needing a longer stream fails, and the original bytes
        // must survive that failure.
        void SetSize(int64_t NewSize) override
        {
            if (NewSize > Size()) throw EStreamError("full");
            TMemoryStream::SetSize(NewSize);
        }
    };
    TFixedSizeStream Stream;
    Stream.WriteBuffer(Picture.data(), static_cast<int64_t>(Picture.size()));
    EXPECT_THROW(DoSaveToGraphic(Stream, ForJPEG(NewXMPMethod)), EStreamError);
    EXPECT_EQ(BytesOf(Stream), Picture);
}

TEST(SaveToGraphicStream, LargeContentGoesThroughATemporaryFile)
{
    // One size just below MaxInMemoryGraphicSize and one at it; only the second must send Out to a
    // TFileStream. Only the first two bytes are set, to pass the JPEG check, and the rest stay
    // zero.
    for (const int64_t Size : {MaxInMemoryGraphicSize - 1, MaxInMemoryGraphicSize}) {
        TMemoryStream Stream;
        Stream.SetSize(Size);
        Stream.Memory()[0] = 0xFF;
        Stream.Memory()[1] = 0xD8;
        bool ToFile = false;
        // A count of 0 copies all of In, and then four bytes are appended. The stream must grow by
        // 4 and end with them, and its last original byte must still be zero.
        DoSaveToGraphic(Stream, ForJPEG([&](TStream& In, TStream& Out) {
                            ToFile = dynamic_cast<TFileStream*>(&Out) != nullptr;
                            Out.CopyFrom(In, 0);
                            WriteLongWord(Out, 0x01020304, BigEndian);
                        }));
        EXPECT_EQ(ToFile, Size >= MaxInMemoryGraphicSize) << Size;
        ASSERT_EQ(Stream.Size(), Size + 4);
        EXPECT_EQ(GetLongWord(Stream.Memory() + Size, BigEndian), 0x01020304u);
        EXPECT_EQ(Stream.Memory()[Size - 1], 0);
    }
}

TEST(SaveToGraphicObject, RewritesThePictureAndLoadsItBack)
{
    TBytesPersist Image(Picture);
    // The save runs once over the object's bytes, and the result is loaded back exactly once.
    DoSaveToGraphic(Image, ForJPEG(NewXMPMethod));
    EXPECT_EQ(Image.Bytes, PictureWithNewXMP);
    EXPECT_EQ(Image.LoadCount, 1);
}

TEST(SaveToGraphicFile, ReplacesTheFileOnlyWhenTheNewContentIsComplete)
{
    struct Case {
        const char* Name;
        std::string In;
        TGraphicSaveMethod Method;
        std::string Out;  // empty: the save fails
    };
    const Case Cases[] = {
        {"a complete save", Picture, NewXMPMethod, PictureWithNewXMP},
        {"a save failing half-way", Picture, FailingMethod, ""},
        {"a new segment too large for JPEG", Picture,
         [](TStream& In, TStream& Out) {
             // 70000 bytes exceed the segment limit, so the throw happens inside the save method,
             // after the save has begun.
             TBytesPersist Big(std::string(70000, 'x'));
             UpdateApp1JPEGSegments(In, Out, nullptr, &Big);
         },
         ""},
        {"an unsupported format", "\x89PNG\r\n\x1A\n", NewXMPMethod, ""},
    };
    for (const auto& C : Cases) {
        // Each row uses a new folder and a file limited to owner read-write and group read.
        // Whether the save works or fails, those permissions must remain and photo.jpg must be the
        // folder's only entry.
        TTempDir Dir;
        const fs::path File = Dir.Write("photo.jpg", C.In);
        fs::permissions(File, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        if (C.Out.empty()) {
            EXPECT_ANY_THROW(DoSaveToGraphic(File.string(), ForJPEG(C.Method))) << C.Name;
            EXPECT_EQ(FileBytes(File), C.In) << C.Name << ": byte-identical";
        } else {
            DoSaveToGraphic(File.string(), ForJPEG(C.Method));
            EXPECT_EQ(FileBytes(File), C.Out) << C.Name;
        }
        EXPECT_EQ(fs::status(File).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << C.Name;
        EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"photo.jpg"}) << C.Name << ": no temporary file left";
    }
}

TEST(SaveToGraphicFile, ALinkKeepsPointingAtTheSavedFile)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("photo.jpg", Picture);
    fs::create_directory(Dir.Path() / "links");
    const fs::path Link = Dir.Path() / "links" / "link.jpg";
    // The link lives in another folder. The target gets the new bytes, the link stays a link, and
    // nothing is left beside it.
    fs::create_symlink(File, Link);
    DoSaveToGraphic(Link.string(), ForJPEG(NewXMPMethod));
    EXPECT_TRUE(fs::is_symlink(Link));
    EXPECT_EQ(FileBytes(File), PictureWithNewXMP);
    EXPECT_EQ(FolderContent(Dir.Path() / "links"), std::vector<std::string>{"link.jpg"});
}

TEST(SaveToGraphicFile, RefusesWhatTheUserMayNotChange)
{
    // The folder of the tests must be open to the unprivileged user.
    TTempDir Dir;
    fs::permissions(Dir.Path(), fs::perms::all);
    struct Case {
        const char* Name;
        fs::perms Folder, File;
    };
    // The first row denies write on the folder but not on the file; the second does the reverse.
    // Both must end in EFileStreamError.
    const Case Cases[] = {
        {"a read-only folder", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec,
         fs::perms::all},
        {"a read-only file", fs::perms::all, fs::perms::owner_read | fs::perms::others_read},
    };
    for (const auto& C : Cases) {
        const fs::path Folder = Dir.Path() / C.Name;
        fs::create_directory(Folder);
        TMemoryStream S;
        SetBytes(S, Picture);
        S.SaveToFile((Folder / "photo.jpg").string());
        fs::permissions(Folder / "photo.jpg", C.File);
        // The folder becomes restricted only after the file has been written and its permissions
        // set.
        fs::permissions(Folder, C.Folder);
        // The child returns 0 only for EFileStreamError, 1 if the save succeeded and 2 for any
        // other exception.
        const int Result = RunUnprivileged([&] {
            try {
                DoSaveToGraphic((Folder / "photo.jpg").string(), ForJPEG(NewXMPMethod));
                return 1;
            } catch (const EFileStreamError&) {
                return 0;
            } catch (...) {
                return 2;
            }
        });
        EXPECT_EQ(Result, 0) << C.Name << ": a file error";
        // Full permissions come back before the checks, so the folder can be read and later
        // removed.
        fs::permissions(Folder, fs::perms::all);
        EXPECT_EQ(FileBytes(Folder / "photo.jpg"), Picture) << C.Name;
        EXPECT_EQ(FolderContent(Folder), std::vector<std::string>{"photo.jpg"}) << C.Name;
    }
}
