// The window with photos of every format: their pictures upright, folders dropped, the list's
// thumbnails, and edits saved into formats other than JPEG.
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>

#include "PictureLoader.h"
#include "TestWindow.h"
#include "ThumbnailCache.h"
#include "lib/TestTiff.h"

using namespace TestWindow;

namespace {

// Joins the build's fixtures directory with a relative name such as "red-blue/red-blue.heic".
QString Fixture(const QString& Name) { return QString(TESSEL_FIXTURES_DIR) + "/" + Name; }

// Where the picture lies in the square: across the middle (unturned, red left of blue) or down
// it (a quarter turn clockwise, red above blue).
QString Halves(const QImage& Image, bool Turned)
{
    // A null image yields "none", so a comparison with "rb" fails and shows that nothing was
    // decoded instead of sampling pixels.
    if (Image.isNull()) return "none";
    // The image is taken as square, so its width serves for both sides. For S = 64, unturned
    // samples (24,32) then (32+8,32), and turned samples (32,24) then (32,40); red then blue gives
    // "rb".
    const int S = Image.width();
    const QPoint First = Turned ? QPoint(S / 2, S * 3 / 8) : QPoint(S * 3 / 8, S / 2);
    const QPoint Second = Turned ? QPoint(S / 2, S * 5 / 8) : QPoint(S * 5 / 8, S / 2);
    return QString(ColourAt(Image, First.x(), First.y())) + ColourAt(Image, Second.x(), Second.y());
}

// Writes a JPEG through Picture, handing Edit on unchanged, and returns the file's bytes.
QByteArray JPEGBytes(const QTemporaryDir& Dir, const QString& Name, int Width, int Height,
                     const std::function<void(TExifData&)>& Edit = {})
{
    return FileBytes(Picture(Dir, Name, Width, Height, Edit));
}

// A raw file as cameras lay it out: IFD0 with the orientation and a SubIFD holding the preview JPEG
// (the sensor data left out).
QString RawFile(const QTemporaryDir& Dir, const QString& Name, int Orientation)
{
    // The preview is 128 by 32, wider than tall, so a quarter turn moves its red half from the
    // left to the top.
    const QByteArray Preview = JPEGBytes(Dir, Name + ".preview.jpg", 128, 32);
    TestTiff::Writer W(SmallEndian);
    const size_t IFD0 = W.Pos();
    // IFD0 holds Make (ASCII, 6), Orientation (SHORT, stored inline) and SubIFDs (LONG). The Make
    // and SubIFD offsets are written as 0 and patched once their positions are known.
    W.Directory({{0x010F, 2, 6, 0}, {0x0112, 3, 1, TestTiff::ShortField(SmallEndian, uint16_t(Orientation))},
                 {0x014A, 4, 1, 0}});
    // The string's length of 6 includes the terminating NUL, which matches the count in the Make
    // entry.
    const uint32_t Make = W.Put(std::string("NIKON", 6));
    const uint32_t Sub = W.Pos();
    // The SubIFD points to the preview with JPEGInterchangeFormat and gives its length with
    // JPEGInterchangeFormatLength.
    W.Directory({{0x0201, 4, 1, 0}, {0x0202, 4, 1, uint32_t(Preview.size())}});
    const uint32_t At = W.Put(Preview.toStdString());
    // The offsets can be patched only here, after Put has placed the data. Entries 0 and 2 of IFD0
    // get Make and the SubIFD, and entry 0 of the SubIFD gets the preview.
    W.At32(TestTiff::Writer::ValuePos(IFD0, 0), Make);
    W.At32(TestTiff::Writer::ValuePos(IFD0, 2), Sub);
    W.At32(TestTiff::Writer::ValuePos(Sub, 0), At);
    QFile File(Dir.filePath(Name));
    File.open(QIODevice::WriteOnly);
    File.write(QByteArray::fromStdString(W.Str()));
    return File.fileName();
}

// A red-and-blue picture written by Qt's own image plugins.
QString QtFile(const QTemporaryDir& Dir, const QString& Name, const char* Format)
{
    // Columns 0 to 63 are red and the rest blue, so Halves reads the file as "rb" unturned.
    QImage Image(128, 32, QImage::Format_RGB888);
    Image.fill(QColor(Blue.R, Blue.G, Blue.B));
    for (int Y = 0; Y < 32; ++Y)
        for (int X = 0; X < 64; ++X) Image.setPixelColor(X, Y, QColor(Red.R, Red.G, Red.B));
    const QString Path = Dir.filePath(Name);
    Image.save(Path, Format);
    return Path;
}

// The old file is removed first because QFile::copy does not overwrite. The copy is then made
// writable by its owner so that saving edits into it can succeed.
QString CopyOf(const QTemporaryDir& Dir, const QString& From, const QString& Name)
{
    const QString Path = Dir.filePath(Name);
    QFile::remove(Path);
    QFile::copy(From, Path);
    QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner);
    return Path;
}

}  // namespace

class AllFormatsTest : public QObject {
    Q_OBJECT

    TWindowFixture F;
    // These are references into the fixture, so a new window made by F is seen through FForm.
    QTemporaryDir& FDir = F.Dir;
    TBoxes& FBoxes = F.Boxes;
    std::unique_ptr<TForm1>& FForm = F.Form;

    void Drop(const QStringList& Paths) { TestWindow::Drop(*FForm, Paths); }
    bool WaitForThumbnails() const
    {
        // Returns false if the form still has thumbnails pending after 30 seconds.
        return QTest::qWaitFor([this] { return !FForm->ThumbnailsPending(); }, 30000);
    }

private slots:
    void initTestCase() { QVERIFY(F.Start()); }
    // Each test gets a new window and cleanup destroys it, so no state from the list or the form
    // carries from one test to the next.
    void init() { QVERIFY(F.NewWindow()); }
    void cleanup() { FForm.reset(); }

    void eachFormatShowsItsPictureUpright_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::addColumn<bool>("Turned");
        // Each fixture is copied under its own name. Only the raw file with orientation 6 expects
        // the turned layout.
        QTest::newRow("HEIC") << CopyOf(FDir, Fixture("red-blue/red-blue.heic"), "photo.heic") << false;
        QTest::newRow("WebP") << CopyOf(FDir, Fixture("red-blue/red-blue.webp"), "photo.webp") << false;
        QTest::newRow("JPEG XL") << CopyOf(FDir, Fixture("red-blue/red-blue.jxl"), "photo.jxl") << false;
        QTest::newRow("PNG") << QtFile(FDir, "photo.png", "png") << false;
        QTest::newRow("TIFF") << QtFile(FDir, "photo.tif", "tiff") << false;
        QTest::newRow("raw") << RawFile(FDir, "photo.nef", 1) << false;
        // The camera's orientation applies to its preview, which is stored as the sensor saw it.
        QTest::newRow("raw on its side") << RawFile(FDir, "side.nef", 6) << true;
    }

    void eachFormatShowsItsPictureUpright()
    {
        QFETCH(QString, Path);
        QFETCH(bool, Turned);
        Drop({Path});
        // A readable file of any of these formats must raise no message, be listed alone, show red
        // before blue, and enable the orientation button.
        QVERIFY2(FBoxes.Messages.isEmpty(), qPrintable(FBoxes.Messages.join('\n')));
        QCOMPARE(F.Entries(), QStringList{Path});
        QCOMPARE(Halves(Shown(*FForm), Turned), "rb");
        QVERIFY(FForm->Orientation_BitBtn->isEnabled());
    }

    void aFolderListsItsPhotosInNameOrderAndNamesOnlyWhatCannotBeRead()
    {
        // The folder holds b.heic, c.webp, sub/a.jpg and notes.txt. Only loose.txt, which is
        // dropped on its own, is expected to be reported. The folder's own files come before those
        // of its sub-folder, even though a.jpg sorts first by name.
        QDir Folder(FDir.filePath("folder"));
        Folder.mkpath("sub");
        const QString Heic = CopyOf(FDir, Fixture("red-blue/red-blue.heic"), "folder/b.heic");
        const QString Jpeg = Picture(FDir, "folder/sub/a.jpg", 20, 10);
        const QString Webp = CopyOf(FDir, Fixture("red-blue/red-blue.webp"), "folder/c.webp");
        QFile Text(Folder.filePath("notes.txt"));
        QVERIFY(Text.open(QIODevice::WriteOnly));
        Text.write("not a photo");
        Text.close();
        const QString Loose = FDir.filePath("loose.txt");
        QFile::copy(Text.fileName(), Loose);
        Drop({Folder.path(), Loose});
        QCOMPARE(F.Entries(), (QStringList{Heic, Webp, Jpeg}));
        QCOMPARE(FBoxes.Messages, QStringList{Loose + " ist keine lesbare Bilddatei!"});
        // The first listed entry is the one that becomes current.
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Heic);
    }

    void theListShowsThumbnailsTheExifOneWhereThereIsOne()
    {
        // The green 160 by 120 Exif thumbnail is what the check on row 0 expects to see in the
        // icon's centre.
        const QString WithThumbnail = Picture(FDir, "thumb.jpg", 400, 300, [](TExifData& E) {
            E.CreateThumbnail(rtl::TBitmap(160, 120, rtl::TRGB{20, 200, 20}));
        });
        const QString Heic = CopyOf(FDir, Fixture("red-blue/red-blue.heic"), "thumb.heic");
        const QString Raw = RawFile(FDir, "thumb.nef", 6);
        Drop({WithThumbnail, Heic, Raw});
        // Rows have the thumbnails' height before these are made, and keep it.
        for (int Row = 0; Row < 3; ++Row) QVERIFY(FForm->ListBox1->visualItemRect(FForm->ListBox1->item(Row)).height() >= 32);
        QVERIFY(WaitForThumbnails());
        // A file dropped after the thumbnails are finished must also get a row at least 32 pixels
        // high, giving four rows in all.
        FForm->WMDROPFILES({RawFile(FDir, "later.nef", 1)});
        for (int Row = 0; Row < 4; ++Row) QVERIFY(FForm->ListBox1->visualItemRect(FForm->ListBox1->item(Row)).height() >= 32);
        // Icons are scaled to 32 by 32, so (16,16) is the centre.
        const auto Icon = [this](int Row) { return FForm->ListBox1->item(Row)->icon().pixmap(32, 32).toImage(); };
        const QColor Centre = Icon(0).pixelColor(16, 16);
        QVERIFY2(Centre.green() > 150 && Centre.red() < 80, qPrintable(Centre.name()));
        QCOMPARE(Halves(Icon(1), false), "rb");
        QCOMPARE(Halves(Icon(2), true), "rb");
        // Kept while the program runs: a new window's list shows them at once.
        QVERIFY(FForm->Thumbnails->Made(Heic));
    }

    void editsAreSavedIntoHEICAndWebP_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::newRow("HEIC") << CopyOf(FDir, Fixture("red-blue/red-blue.heic"), "saved.heic");
        QTest::newRow("WebP") << CopyOf(FDir, Fixture("red-blue/red-blue.webp"), "saved.webp");
    }

    void editsAreSavedIntoHEICAndWebP()
    {
        QFETCH(QString, Path);
        Drop({Path});
        FForm->PageControl1->setCurrentIndex(1);
        // InputAnswer supplies the text that the description prompt returns.
        FBoxes.InputAnswer = [](const QString&) { return QString("Am Meer"); };
        FForm->Description_BitBtnClick();
        QVERIFY(FForm->Save_BitBtn->isEnabled());
        FForm->Save_BitBtnClick();
        QVERIFY(FBoxes.Messages.isEmpty());
        TExifData Data;
        // The saved file is read back from disk. Its description and its picture must both be as
        // expected, so the save changed only metadata.
        QVERIFY(Data.LoadFromGraphic(QFile::encodeName(Path).toStdString()));
        QCOMPARE(QString::fromStdString(Data.ImageDescription()), "Am Meer");
        // The picture is the one it was.
        QCOMPARE(Halves(PictureSquare(Path, 64, 0), false), "rb");
        QCOMPARE(Halves(Shown(*FForm), false), "rb");
    }

    void aRawFilesEditsGoIntoItsSidecarOrIntoItAsTheUserChooses_data()
    {
        QTest::addColumn<bool>("IntoSidecar");
        QTest::newRow("sidecar") << true;
        QTest::newRow("raw file") << false;
    }

    void aRawFilesEditsGoIntoItsSidecarOrIntoItAsTheUserChooses()
    {
        QFETCH(bool, IntoSidecar);
        // Separate names keep the two rows' files apart in the shared directory.
        const QString Raw = RawFile(FDir, IntoSidecar ? "side-car.nef" : "in-place.nef", 1);
        // The sidecar has the raw file's folder and base name with .xmp, for example side-car.nef
        // gives side-car.xmp.
        const QString Sidecar = QFileInfo(Raw).path() + "/" + QFileInfo(Raw).completeBaseName() + ".xmp";
        const QByteArray Before = FileBytes(Raw);
        Drop({Raw});
        FForm->PageControl1->setCurrentIndex(1);
        FBoxes.InputAnswer = [](const QString&) { return QString("Am Meer"); };
        FForm->Description_BitBtnClick();
        // This answers the question asked on saving, where true chooses the sidecar. The question
        // must mention "XMP-Begleitdatei".
        FBoxes.Answers = {IntoSidecar};
        FForm->Save_BitBtnClick();
        QVERIFY2(FBoxes.Messages.isEmpty(), qPrintable(FBoxes.Messages.join('\n')));
        QVERIFY(FBoxes.Questions.last().contains("XMP-Begleitdatei"));
        QCOMPARE(QFile::exists(Sidecar), IntoSidecar);
        // The raw file's bytes stay unchanged exactly when the sidecar is chosen.
        QCOMPARE(FileBytes(Raw) == Before, IntoSidecar);
        TExifData Data;
        QVERIFY(Data.LoadFromGraphic(QFile::encodeName(IntoSidecar ? Sidecar : Raw).toStdString()));
        // For a sidecar the file's text is searched; otherwise the description read back from the
        // raw file is searched.
        const std::string Saved = IntoSidecar ? FileBytes(Sidecar).toStdString() : Data.ImageDescription();
        QVERIFY2(QString::fromStdString(Saved).contains("Am Meer"), Saved.c_str());
    }

    void aFewFilesNeedNoProgressDialogAndTheMessageComesWithoutOne()
    {
        // With no delay, any progress dialog would appear at once, so its absence for two files is
        // meaningful.
        FForm->DropProgressDelay = 0;
        const QString Text = FDir.filePath("single.txt");
        QFile File(Text);
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.write("x");
        File.close();
        bool ProgressWithMessage = false;
        // Records each message and whether any progress dialog was visible while it was shown.
        SetShowMessageProc([&](const QString& Msg) {
            FBoxes.Messages << Msg;
            for (const QProgressDialog* P : FForm->findChildren<QProgressDialog*>())
                ProgressWithMessage |= P->isVisible();
        });
        Drop({Text, CopyOf(FDir, Fixture("red-blue/red-blue.webp"), "single.webp")});
        FBoxes.Install();
        QCOMPARE(FBoxes.Messages, QStringList{Text + " ist keine lesbare Bilddatei!"});
        QVERIFY(!ProgressWithMessage);
        QVERIFY(FForm->findChildren<QProgressDialog*>().isEmpty());
    }

    void onlyTheNewestChoiceIsShown()
    {
        TPictureLoader Loader;
        QSignalSpy Loaded(&Loader, &TPictureLoader::Loaded);
        const QString Heic = CopyOf(FDir, Fixture("red-blue/red-blue.heic"), "older.heic");
        const QString Webp = CopyOf(FDir, Fixture("red-blue/red-blue.webp"), "newer.webp");
        // Two requests are made back to back. Only the newer one may signal Loaded, and the short
        // wait gives a late signal from the older one time to arrive.
        Loader.Request(Heic, 64, 0);
        Loader.Request(Webp, 64, 0);
        QTRY_VERIFY(!Loader.Busy());
        QTest::qWait(50);
        QCOMPARE(Loaded.size(), 1);
        QCOMPARE(Loaded[0][0].toString(), Webp);
        // Nothing that cannot be decoded gives a picture, and nothing raises.
        QVERIFY(PictureSquare(FDir.filePath("missing.heic"), 64, 0).isNull());
        QVERIFY(MakeThumbnail(FDir.filePath("missing.heic"), 32).isNull());
    }
};

QTEST_MAIN(AllFormatsTest)
#include "AllFormats_test.moc"
