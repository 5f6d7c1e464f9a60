// The picture of the selected file turned upright, its summary grid, and the capture-time keys of
// the listed files.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "TestWindow.h"
#include "rtl/DateUtils.h"

using namespace TestWindow;

// Tests of the picture view, the summary grid, the entry keys and dropping files. Each test gets a
// fresh window from init, and cleanup destroys it, so a test never sees another's list, selection
// or messages. The fixture and its directory live as long as this object, so files written under
// the same name in two tests or data rows overwrite each other.
class ImageViewTest : public QObject {
    Q_OBJECT

    TWindowFixture F;
    // These references are bound when the object is built. They stay valid because F is declared
    // before them and is therefore constructed first.
    QTemporaryDir& FDir = F.Dir;
    TBoxes& FBoxes = F.Boxes;
    std::unique_ptr<TForm1>& FForm = F.Form;

    QStringList Entries() const { return F.Entries(); }

private slots:
    void initTestCase() { QVERIFY(F.Start()); }

    void init() { QVERIFY(F.NewWindow()); }

    // Destroying the window here makes the next init start from an empty list, whatever the test
    // left open or queued.
    void cleanup() { FForm.reset(); }

    // Colour codes: r red, b blue, w white, and ? for a probe that is not checked. Scaling 400 to
    // 731 makes the 300 rows about 548 high, centred from row 92. So the top-edge probe at y 40 is
    // white when the picture is unturned, and the left-edge probe at x 40 falls on the red half.
    void thePictureIsTurnedUprightByItsOrientation_data()
    {
        // A 400 x 300 picture, red left, blue right, in the 731 pixel square: unturned it is a
        // band across rows 92 to 639. Probes: left and right of the middle row, top and bottom
        // of the middle column, and the top and left edge outside the band.
        QTest::addColumn<int>("Orientation");
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QByteArray>("Colours");  // left, right, top, bottom, top edge, left edge
        // An orientation of -1 makes a file without the tag. It reads and shows the same as an
        // explicit 0.
        QTest::newRow("missing") << -1 << "0: unbekannt" << QByteArray("rb??wr");
        QTest::newRow("0") << 0 << "0: unbekannt" << QByteArray("rb??wr");
        QTest::newRow("1") << 1 << "1: normal" << QByteArray("rb??wr");
        // Orientations 2 and 5 are expected to show exactly as unturned: the mirroring is not
        // undone.
        QTest::newRow("2 mirrored, not turned") << 2 << "2: horizontal gespiegelt" << QByteArray("rb??wr");
        QTest::newRow("3 half turn") << 3 << "3: um 180° gedreht" << QByteArray("br??wb");
        QTest::newRow("5 mirrored, not turned") << 5 << "5: an Hauptdiagonale gespiegelt" << QByteArray("rb??wr");
        // Turned clockwise, the red left half ends up on top and the band stands upright in
        // columns 92 to 639. The top-edge probe then hits red and the left-edge probe hits white.
        QTest::newRow("6 clockwise") << 6 << "6: um 90° gedreht" << QByteArray("??rbrw");
        QTest::newRow("8 anticlockwise") << 8 << "8: um 270° gedreht" << QByteArray("??brbw");
    }

    void thePictureIsTurnedUprightByItsOrientation()
    {
        QFETCH(int, Orientation);
        QFETCH(QString, Text);
        QFETCH(QByteArray, Colours);
        Drop(*FForm, {Oriented(FDir, "turn.jpg", Orientation)});
        const QImage Image = Shown(*FForm);
        QCOMPARE(Image.size(), QSize(731, 731));
        // The order here matches the order of the letters in Colours.
        const QPoint Probes[] = {{150, 365}, {580, 365}, {365, 150}, {365, 580}, {365, 40}, {40, 365}};
        // The probes on the line between the halves are skipped with '?'. Unturned, the middle
        // column lies on the red/blue line; turned, the middle row does.
        for (int I = 0; I < 6; ++I)
            if (Colours[I] != '?')
                QVERIFY2(ColourAt(Image, Probes[I].x(), Probes[I].y()) == Colours[I],
                         qPrintable(QString("probe %1: %2").arg(I).arg(Image.pixelColor(Probes[I]).name())));
        // Row 3 of the grid holds the orientation text, as the captions in the summary test show.
        FForm->PageControl1->setCurrentIndex(1);
        QCOMPARE(Cell(*FForm, 3), Text);
    }

    // Turned, 4000 x 3000 becomes 3000 wide and 4000 high. In a 655 square it is 655 × 3000 / 4000
    // ≈ 491 columns wide, centred from (655 − 491) / 2 ≈ 82 to 572. The four Y values cover the
    // band's full height.
    void anOrientationLandscapeIsACentredPortraitBand()
    {
        // 4000 x 3000 turned: the band takes columns 82 to 572 of a 655 pixel square.
        FForm->resize(1251, 655);
        // The resize is applied by the layout later, so this waits until the image area has
        // reached the 655 width.
        QTRY_COMPARE(FForm->Image1->width(), 655);
        Drop(*FForm, {Oriented(FDir, "landscape6.jpg", 6, 4000, 3000)});
        const QImage Image = Shown(*FForm);
        for (int Y : {0, 100, 554, 654}) {
            QCOMPARE(Image.pixelColor(81, Y), QColor(Qt::white));
            QVERIFY(ColourAt(Image, 82, Y) != 'w');
            QVERIFY(ColourAt(Image, 572, Y) != 'w');
            QCOMPARE(Image.pixelColor(573, Y), QColor(Qt::white));
        }
        // The clockwise turn puts the red half at the top and the blue half at the bottom of the
        // band.
        QCOMPARE(ColourAt(Image, 327, 100), 'r');
        QCOMPARE(ColourAt(Image, 327, 554), 'b');
    }

    // An orientation of 9 is outside the named values. The picture is shown unturned: the left
    // edge is red.
    void anOrientationOutsideTheTableIsUnknownByItsNumber()
    {
        Drop(*FForm, {Oriented(FDir, "nine.jpg", 9)});
        // The full list shows raw values, so the grid gets them too afterwards.
        QCOMPARE(FForm->PageControl1->currentIndex(), 0);
        FForm->PageControl1->setCurrentIndex(1);
        QCOMPARE(Cell(*FForm, 3), "9: unbekannt");
        QCOMPARE(ColourAt(Shown(*FForm), 40, 365), 'r');
    }

    // Worked values: 234/10 seconds gives 23,4, with the comma as the locale's decimal mark. A
    // denominator of 0 gives 0 seconds. 5195/10 gives 519,5 Meter. Row 0 is the header row, and
    // the resolution row stays empty.
    void theGridShowsTheSummaryInTheLocalesForms()
    {
        const QString File = Picture(FDir, "summary.jpg", 40, 30, [](TExifData& E) {
            E.SetCameraMake("Kamerawerk");
            E.SetCameraModel("KW 10");
            E.SetOrientation(toTopLeft);
            E.SetExifImageWidth(4000);
            E.SetExifImageHeight(3000);
            // The latitude is written as degrees, minutes and seconds fractions plus a hemisphere.
            E.GPSLatitude().Assign(TTiffLongWordFraction(48, 1), TTiffLongWordFraction(8, 1),
                                   TTiffLongWordFraction(234, 10), ltNorth);
            // Seconds with denominator 0 count as 0.
            E.GPSLongitude().Assign(TTiffLongWordFraction(11, 1), TTiffLongWordFraction(34, 1),
                                    TTiffLongWordFraction(3, 0), lnEast);
            E.SetGPSAltitude(TTiffLongWordFraction(5195, 10));
            E.SetDateTime(rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
            E.SetImageDescription("Am See");
            E.SetComments("Sonnig");
        });
        Drop(*FForm, {File});
        FForm->PageControl1->setCurrentIndex(2);
        const QStringList Captions = {"Beschreibung:",        "Kamera-Hersteller:",  "Kamera-Modell",     "Orientierung",
                                      "Ausdehnung (B x H)",   "Geographische Breite", "Geographische Länge",
                                      "Geographische Höhe",   "Aufnahmedatum",        "Bildbeschreibung", "Auflösung",
                                      "Kommentar"};
        const QStringList Values = {"Werte",          "Kamerawerk",    "KW 10",        "1: normal",
                                    "4000 x 3000",    "48°8'23,4\"N", "11°34'0\"E",   "519,5 Meter",
                                    "01.05.2019 13:45:10", "Am See",   "",             "Sonnig"};
        QCOMPARE(FForm->StringGrid1->rowCount(), 12);
        for (int Row = 0; Row < 12; ++Row) {
            QCOMPARE(Cell(*FForm, Row, 0), Captions[Row]);
            // The size tags take the frame's size when saved.
            if (Row != 4) QCOMPARE(Cell(*FForm, Row), Values[Row]);
        }
        // The stored 4000 x 3000 is replaced by the 40 x 30 frame the picture was written with.
        QCOMPARE(Cell(*FForm, 4), "40 x 30");
        // A file with a position is expected to enable the map button.
        QVERIFY(FForm->Google_BitBtn->isEnabled());
    }

    // A file with no metadata still fills the grid. The number rows read 0, the latitude and
    // longitude stay empty, and the date shows as 00.00.0000.
    void aPictureWithoutMetadataShowsEmptyCellsZerosAndTheZeroDate()
    {
        // The single queued answer declines the question the drop asks about this file.
        FBoxes.Answers = {false};  // no empty record
        Drop(*FForm, {Picture(FDir, "bare.jpg", 40, 30)});
        FForm->PageControl1->setCurrentIndex(1);
        QCOMPARE(Cell(*FForm, 3), "0: unbekannt");
        QCOMPARE(Cell(*FForm, 4), "0 x 0");
        QCOMPARE(Cell(*FForm, 5), "");
        QCOMPARE(Cell(*FForm, 6), "");
        QCOMPARE(Cell(*FForm, 7), "0 Meter");
        QCOMPARE(Cell(*FForm, 8), "00.00.0000");
    }

    // The key comes from the main directory's DateTime only. A file with only DateTimeOriginal, or
    // no date at all, gets -700000.0, the value used for "no key".
    void eachEntryCarriesTheCaptureTimeOfItsMainDirectory()
    {
        const QStringList Files = {
            Picture(FDir, "dated.jpg", 20, 10,
                    [](TExifData& E) { E.SetDateTime(rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0)); }),
            // Only the original capture time: not the key.
            Picture(FDir, "original.jpg", 20, 10, [](TExifData& E) { E.SetDateTimeOriginal(rtl::EncodeDate(2001, 1, 1)); }),
            Picture(FDir, "none.jpg", 20, 10),
        };
        // Two "no" answers are queued for the questions this drop asks.
        FBoxes.Answers = {false, false};
        Drop(*FForm, Files);
        QCOMPARE(Entries(), Files);
        QCOMPARE(FForm->EntryKey(0), rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
        QCOMPARE(FForm->EntryKey(1), -700000.0);
        QCOMPARE(FForm->EntryKey(2), -700000.0);
    }

    // A named pipe and a file under an exclusive flock both fail to read. Each is reported in drop
    // order, and the readable files are listed in their own order.
    void aPipeAndALockedFileAreNamedAndTheRestIsListed()
    {
        const QString Good1 = Oriented(FDir, "good1.jpg", 1);
        const QString Good2 = Oriented(FDir, "good2.jpg", 1);
        const QString Fifo = FDir.filePath("pipe.jpg");
        QCOMPARE(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
        // Unreadable: locked by another program (permissions do not keep the superuser out).
        const QString Locked = Oriented(FDir, "locked.jpg", 1);
        // The lock is held through the whole drop. The handle is closed only after Drop returns.
        const int Handle = ::open(QFile::encodeName(Locked).constData(), O_RDWR);
        QVERIFY(Handle >= 0);
        QCOMPARE(::flock(Handle, LOCK_EX), 0);
        Drop(*FForm, {Fifo, Good1, Locked, Good2});
        ::close(Handle);
        QCOMPARE(Entries(), (QStringList{Good1, Good2}));
        QCOMPARE(FBoxes.Messages,
                 (QStringList{Fifo + " ist keine lesbare Bilddatei!", Locked + " ist keine lesbare Bilddatei!"}));
        // The first readable file is the one shown, even though the pipe came before it.
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Good1);
        QFile::remove(Fifo);
    }

    // The test drops 2000 files: one picture and 1999 copies of it.
    void aLargeDropKeepsTheWindowResponsiveAndCompletes()
    {
        const QString First = Oriented(FDir, "many.jpg", 1, 16, 8);
        QStringList Files{First};
        QDir Many(FDir.filePath("many"));
        Many.mkpath(".");
        for (int I = 1; I < 2000; ++I) {
            const QString Copy = Many.filePath(QString("f%1.jpg").arg(I));
            QFile::copy(First, Copy);
            Files << Copy;
        }
        // Posted before the drop: it runs while the drop is read, not after.
        int ListedWhenTimerRan = -1;
        // The zero-delay timer can only fire while the drop processes events. A count below 2000
        // shows it ran during reading; 2000 would mean it ran after the drop.
        QTimer::singleShot(0, this, [&] { ListedWhenTimerRan = FForm->ListBox1->count(); });
        FForm->WMDROPFILES(Files);
        QVERIFY2(ListedWhenTimerRan >= 0 && ListedWhenTimerRan < 2000, qPrintable(QString::number(ListedWhenTimerRan)));
        QCOMPARE(FForm->ListBox1->count(), 2000);
        QCOMPARE(FForm->ListBox1->currentRow(), 0);
        QVERIFY(FBoxes.Messages.isEmpty());
    }

    // The test drops the same path 1000 times, which lists it repeatedly.
    void theProgressDialogCancelsTheRestOfADrop()
    {
        const QString First = Oriented(FDir, "cancel.jpg", 1, 16, 8);
        QStringList Files;
        for (int I = 0; I < 1000; ++I) Files << First;
        // With a delay of 0, the progress dialog appears at once instead of only for slow drops.
        FForm->DropProgressDelay = 0;
        bool Seen = false;
        QTimer Poll;
        connect(&Poll, &QTimer::timeout, this, [&] {
            auto* Progress = FForm->findChild<QProgressDialog*>();
            if (Progress && Progress->isVisible()) {
                Seen = true;
                QCOMPARE(Progress->findChild<QPushButton*>()->text(), "Abbrechen");
                Progress->cancel();
                Poll.stop();
            }
        });
        // The 1 ms poll cancels the first time it finds the dialog visible, then stops.
        Poll.start(1);
        FForm->WMDROPFILES(Files);
        QVERIFY(Seen);
        QVERIFY(FForm->ListBox1->count() < 1000);
        // What was read is listed and the first entry shown.
        if (FForm->ListBox1->count() > 0) QCOMPARE(QString::fromStdString(FForm->JPG_Name), First);
        // Once cancelled, the dialog is destroyed, not merely hidden.
        QVERIFY(!FForm->findChild<QProgressDialog*>());
    }

    // A drop that arrives during another is queued. Its file is appended after all 2000 of the
    // first drop, not mixed among them.
    void aDropDuringADropIsReadAfterIt()
    {
        const QString A = Oriented(FDir, "first.jpg", 1, 16, 8);
        const QString B = Oriented(FDir, "second.jpg", 1, 16, 8);
        QStringList Files;
        for (int I = 0; I < 2000; ++I) Files << A;
        int ListedWhenSecondCame = -1;
        QTimer::singleShot(0, this, [&] {
            ListedWhenSecondCame = FForm->ListBox1->count();
            FForm->WMDROPFILES({B});
        });
        FForm->WMDROPFILES(Files);
        QVERIFY(ListedWhenSecondCame >= 0 && ListedWhenSecondCame < 2000);
        QCOMPARE(Entries(), Files + QStringList{B});
    }

    // Clicking the entry already shown reloads it from disk. The file is rewritten 60 wide between
    // the first load and the click, so the width changes from 40 to 60.
    void clickingTheEntryShownLoadsItAgain()
    {
        const QString File = Oriented(FDir, "again.jpg", 1, 40, 30);
        Drop(*FForm, {File, Oriented(FDir, "other.jpg", 1, 50, 30)});
        QCOMPARE(FForm->jpg.Width(), 40);
        Oriented(FDir, "again.jpg", 1, 60, 30);
        const QRect Rect = FForm->ListBox1->visualItemRect(FForm->ListBox1->item(0));
        QTest::mouseClick(FForm->ListBox1->viewport(), Qt::LeftButton, {}, Rect.center());
        QCOMPARE(FForm->jpg.Width(), 60);
        // Clicking another entry loads it once.
        const QRect Other = FForm->ListBox1->visualItemRect(FForm->ListBox1->item(1));
        QTest::mouseClick(FForm->ListBox1->viewport(), Qt::LeftButton, {}, Other.center());
        QCOMPARE(FForm->jpg.Width(), 50);
    }

    // Only the main window accepts drops. Any child widget that accepted them would fail the check
    // and be named by its object name.
    void onlyTheWindowTakesDrops()
    {
        QVERIFY(FForm->acceptDrops());
        for (QWidget* W : FForm->findChildren<QWidget*>()) QVERIFY2(!W->acceptDrops(), qPrintable(W->objectName()));
    }

    // The expected positions and sizes are the designed ones in pixels. The GPS button sits 31
    // below the orientation button, and the date button 30 below the GPS button.
    void theEditAndTheGPSButtonSitWhereDesigned()
    {
        // The edit on the line of the button that uses it, left of it at its designed width
        // without touching it.
        QCOMPARE(FForm->Edit1->width(), 184);
        QCOMPARE(FForm->Edit1->y(), FForm->Date_BitBtn->y());
        QVERIFY(FForm->Edit1->geometry().right() < FForm->Date_BitBtn->x());
        QVERIFY(FForm->Edit1->x() >= 0);
        // The GPS button in the column between the orientation and the date button, as designed.
        QCOMPARE(FForm->Change_GPS_BitBtn->x(), 16);
        QCOMPARE(FForm->Change_GPS_BitBtn->y() - FForm->Orientation_BitBtn->y(), 31);
        QCOMPARE(FForm->Change_Date_BitBtn->y() - FForm->Change_GPS_BitBtn->y(), 30);
    }

    // This test needs the sample folder and skips when it is absent. The second file's coordinates
    // are checked in rows 5 and 6.
    void realCameraFilesShowUpright()
    {
        const QDir Corpus(QString(TESSEL_CORPUS_DIR) + "/exif-samples");
        if (!Corpus.exists()) QSKIP("no sample camera files");
        // Stored 450 x 600 with orientation 6: upright it is a landscape band.
        Drop(*FForm, {Corpus.filePath("jpg_orientation_landscape_6.jpg"), Corpus.filePath("jpg_gps_DSCN0010.jpg")});
        QImage Image = Shown(*FForm);
        QCOMPARE(Image.pixelColor(365, 20), QColor(Qt::white));
        QVERIFY(Image.pixelColor(365, 365) != QColor(Qt::white));
        FForm->PageControl1->setCurrentIndex(2);
        QCOMPARE(Cell(*FForm, 3), "6: um 90° gedreht");
        FForm->ListBox1->setCurrentRow(1);
        QCOMPARE(Cell(*FForm, 5), "43°28'2,814\"N");
        QVERIFY(Cell(*FForm, 6).startsWith("11°53'6,4") && Cell(*FForm, 6).endsWith("\"E"));
        // Setting EXIFANT_GRAB_DIR saves screenshots there. The file dropped in that block is
        // appended at row 2 before it is selected.
        if (qEnvironmentVariableIsSet("EXIFANT_GRAB_DIR")) {
            const QString Out = qEnvironmentVariable("EXIFANT_GRAB_DIR");
            FForm->grab().save(Out + "/gps.png");
            FForm->ListBox1->setCurrentRow(0);
            FForm->grab().save(Out + "/landscape6.png");
            FForm->WMDROPFILES({Corpus.filePath("jpg_hdr_canon_hdr_YES.jpg")});
            FForm->ListBox1->setCurrentRow(2);
            FForm->PageControl1->setCurrentIndex(1);
            FForm->grab().save(Out + "/portrait-band.png");
            FForm->PageControl1->setCurrentIndex(0);
            FForm->grab().save(Out + "/full-list.png");
        }
    }
};

QTEST_MAIN(ImageViewTest)
#include "ImageView_test.moc"
