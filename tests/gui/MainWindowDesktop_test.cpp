// The main window's GPS, map, KML and help buttons: the GPS dialog filled from the grid and its
// position saved into the file; the others reaching the desktop or their message.
#include <QDesktopServices>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include "Desktop.h"
#include "GPSText.h"
#include "GeotagDialog.h"
#include "TestWindow.h"
#include "Unit3.h"
#include "UrlRecorder.h"

using namespace TestWindow;

namespace {

// A picture at 48° 8' 23.40" N, 11° 34' 12.10" E, or without a position.
QString Located(const QTemporaryDir& Dir, const QString& Name, bool WithPosition = true)
{
    // Each picture is 64 x 48 pixels; a camera make is always written, so even a picture without a
    // position carries metadata.
    return Picture(Dir, Name, 64, 48, [WithPosition](TExifData& E) {
        E.SetCameraMake("Test");
        if (!WithPosition) return;
        // The seconds are given as a fraction: 2340/100 is 23.40 seconds, and 1210/100 on the next
        // line is 12.10.
        E.GPSLatitude().Assign(48, 8, TTiffLongWordFraction(2340, 100), ltNorth);
        E.GPSLongitude().Assign(11, 34, TTiffLongWordFraction(1210, 100), lnEast);
    });
}

// Writes a coordinate in German number form, so a test can compare it with the texts the dialog
// and grid use, such as 33°51'54"S.
std::string Text(const TGPSCoordinate& C) { return Exifant::Core::GPSCoordinateText(C, rtl::TFormatSettings::German()); }

}  // namespace

class MainWindowDesktopTest : public QObject {
    Q_OBJECT

    TWindowFixture F;
    // Set up in init() as the handler for https and file URLs, so the map and help buttons hand
    // their URLs to it and nothing reaches the real desktop.
    TUrlRecorder FRecorder;

    // What the GPS dialog showed when it opened, and whether it was still open after OK.
    struct {
        QStringList Shown;
        bool StayedOpen = false;
        // The number of times the answer found a visible dialog; 0 means the dialog never opened
        // while the queued answer was waiting.
        int Opened = 0;
    } FGPS;

    // Answers the GPS dialog once it is open: the cells get the texts given (unless null), then
    // OK (or Abbrechen) is clicked; a dialog that stays open after OK is cancelled.
    void AnswerGPSDialog(const QString& Latitude, const QString& Longitude, bool Ok)
    {
        // A zero-delay timer fires only once an event loop runs, so the answer has to be queued
        // before the click that opens the dialog, and it runs while that dialog is showing.
        QTimer::singleShot(0, F.Form.get(), [this, Latitude, Longitude, Ok] {
            auto* Dialog = F.Form->findChild<TForm3*>();
            // If no visible dialog exists when the timer fires, nothing is recorded, so Opened
            // stays 0 and the test's check of it fails.
            if (!Dialog || !Dialog->isVisible()) return;
            ++FGPS.Opened;
            // Dialog->Latitude() and Longitude() are read in place of grid rows 1 and 2, so the
            // checks cover the dialog's own getters as well as its cells.
            FGPS.Shown = {Dialog->StringGrid1->item(0, 1)->text(), Dialog->Latitude(), Dialog->Longitude(),
                          Dialog->StringGrid1->item(3, 1)->text()};
            if (!Latitude.isNull()) Dialog->StringGrid1->item(1, 1)->setText(Latitude);
            if (!Longitude.isNull()) Dialog->StringGrid1->item(2, 1)->setText(Longitude);
            (Ok ? Dialog->Button1 : Dialog->Button2)->click();
            FGPS.StayedOpen = Dialog->isVisible();
            // If the dialog rejected the OK, it is cancelled here so that the click that opened it
            // can return to the test.
            if (FGPS.StayedOpen) Dialog->Button2->click();
        });
    }

    void Open(const QString& File, int Tab)
    {
        Drop(*F.Form, {File});
        F.Form->PageControl1->setCurrentIndex(Tab);
    }

private slots:
    void initTestCase() { QVERIFY(F.Start()); }

    void init()
    {
        QVERIFY(F.NewWindow());
        // The dialog the program makes at start.
        new TForm3(F.Form.get());
        // Clears the GPS record so that one test's dialog answers never reach the next test.
        FGPS = {};
        FRecorder.Urls.clear();
        QDesktopServices::setUrlHandler("https", &FRecorder, "Open");
        QDesktopServices::setUrlHandler("file", &FRecorder, "Open");
    }

    void cleanup()
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        F.Form.reset();
    }

    // The grid cells are read before the click, so the comparison below proves the dialog was
    // filled from what the window showed: row 0 (header), rows 5 and 6 (latitude and longitude)
    // and row 7 (altitude).
    void theConfirmedPositionIsSavedIntoTheFile()
    {
        const QString File = Located(F.Dir, "gps.jpg");
        Open(File, 1);
        const QStringList Grid = {Cell(*F.Form, 0), Cell(*F.Form, 5), Cell(*F.Form, 6), Cell(*F.Form, 7)};
        // 34,5 uses a decimal comma, matching the German number form the fixture sets.
        AnswerGPSDialog("33°51'54\"S", "151°12'34,5\"E", true);
        F.Form->Change_GPS_BitBtn->click();
        QCOMPARE(FGPS.Opened, 1);
        // Filled from the grid: header, latitude, longitude and altitude.
        QCOMPARE(FGPS.Shown, Grid);
        // 23.40 seconds appears as 23,4: a decimal comma, and the trailing zero is left off.
        QCOMPARE(FGPS.Shown[1], QString("48°8'23,4\"N"));
        QVERIFY(!FGPS.StayedOpen);
        QVERIFY(F.Form->Save_BitBtn->isEnabled());
        // The grid shows the new position before it is saved.
        QCOMPARE(Cell(*F.Form, 5), QString("33°51'54\"S"));
        QCOMPARE(Cell(*F.Form, 6), QString("151°12'34,5\"E"));
        F.Form->Save_BitBtn->click();
        QVERIFY(!F.Form->Save_BitBtn->isEnabled());
        QCOMPARE(F.Boxes.Messages, QStringList());

        TExifData Saved;
        // Loads the file again from disk, so the checks below see what Save wrote rather than what
        // the window still holds.
        QVERIFY(Saved.LoadFromGraphic(QFile::encodeName(File).toStdString()));
        QCOMPARE(Text(Saved.GPSLatitude()), std::string("33°51'54\"S"));
        QCOMPARE(Text(Saved.GPSLongitude()), std::string("151°12'34,5\"E"));
        // The S in the text must have become a southern direction, not just a latitude that reads
        // the same.
        QVERIFY(Saved.GPSLatitude().Direction() == ltSouth);
    }

    // Nothing confirmed, or nothing readable: the picture's position and the save button stay.
    void aPositionNotConfirmedLeavesPictureAndSaveButton_data()
    {
        QTest::addColumn<bool>("WithPosition");
        QTest::addColumn<QString>("Latitude");
        QTest::addColumn<bool>("Ok");
        QTest::addColumn<bool>("StayedOpen");
        QTest::addColumn<int>("Messages");
        QTest::newRow("cancelled after an edit") << true << "10°0'0\"N" << false << false << 0;
        // 99° cannot be read as a latitude: OK leaves the dialog open, one message is shown, and
        // the helper then cancels.
        QTest::newRow("unreadable latitude") << true << "99°0'0\"N" << true << true << 1;
        // Without a position both cells are empty; OK is accepted without a message, but there is
        // still nothing to save.
        QTest::newRow("no position, both cells empty") << false << QString() << true << false << 0;
    }

    void aPositionNotConfirmedLeavesPictureAndSaveButton()
    {
        QFETCH(bool, WithPosition);
        QFETCH(QString, Latitude);
        QFETCH(bool, Ok);
        QFETCH(bool, StayedOpen);
        QFETCH(int, Messages);
        const QString File = Located(F.Dir, "kept.jpg", WithPosition);
        // The raw bytes are kept so that the last check can show the file was never rewritten.
        const QByteArray Before = FileBytes(File);
        Open(File, 1);
        const QString Shown = Cell(*F.Form, 5);
        AnswerGPSDialog(Latitude, QString(), Ok);
        F.Form->Change_GPS_BitBtn->click();
        QCOMPARE(FGPS.Opened, 1);
        QCOMPARE(FGPS.StayedOpen, StayedOpen);
        QCOMPARE(F.Boxes.Messages.size(), Messages);
        QVERIFY(!F.Form->Save_BitBtn->isEnabled());
        QCOMPARE(Cell(*F.Form, 5), Shown);
        QCOMPARE(FileBytes(File), Before);
    }

    // A window made without the dialog makes one when it is needed.
    void aWindowWithoutTheDialogMakesItsOwn()
    {
        // Removes the dialog made in init(); the click below has to create a new child of the
        // window that findChild can reach.
        delete F.Form->findChild<TForm3*>();
        Open(Located(F.Dir, "own.jpg"), 1);
        AnswerGPSDialog("1°2'3\"S", QString(), true);
        F.Form->Change_GPS_BitBtn->click();
        QCOMPARE(FGPS.Opened, 1);
        QVERIFY(F.Form->Save_BitBtn->isEnabled());
        QCOMPARE(Cell(*F.Form, 5), QString("1°2'3\"S"));
    }

    void theMapButtonOpensThePositionOrSaysThereIsNone_data()
    {
        QTest::addColumn<bool>("WithPosition");
        QTest::addColumn<QString>("Url");
        QTest::addColumn<QString>("Message");
        // 48°8'23.40" is 48.1398333 and 11°34'12.10" is 11.5700277; the URL has six decimals, with
        // 11.5700277 showing as 11.570027, so the last digit is cut off rather than rounded.
        QTest::newRow("position") << true << "https://www.google.com/maps?q=48.139833,11.570027" << QString();
        QTest::newRow("none") << false << QString() << "Keine GPS-Daten verfügbar!";
    }

    void theMapButtonOpensThePositionOrSaysThereIsNone()
    {
        QFETCH(bool, WithPosition);
        QFETCH(QString, Url);
        QFETCH(QString, Message);
        Open(Located(F.Dir, "map.jpg", WithPosition), 2);
        // The button is enabled even without a position; the missing position shows up only as the
        // message.
        QVERIFY(F.Form->Google_BitBtn->isEnabled());
        QTest::mouseClick(F.Form->Google_BitBtn, Qt::LeftButton);
        QCOMPARE(FRecorder.Urls, Url.isNull() ? QList<QUrl>() : QList<QUrl>{QUrl(Url)});
        QCOMPARE(F.Boxes.Messages, Message.isNull() ? QStringList() : QStringList{Message});
    }

    void theKMLButtonWritesTheSelectedPhotosThatHaveAPosition()
    {
        QVERIFY(!F.Form->KML_BitBtn->isEnabled());
        const QString Out = F.Dir.filePath("out.kml");
        // The chooser gives Out for save requests only, so the KML export writes to the temporary
        // folder without showing a dialog.
        const TChooseFilesProc Old = SetChooseFilesProc([&](const QString&, const QString&, bool Save) {
            return Save ? QStringList{Out} : QStringList();
        });
        Drop(*F.Form, {Located(F.Dir, "kml.jpg"), Located(F.Dir, "none.jpg", false)});
        F.Form->PageControl1->setCurrentIndex(2);
        F.Form->SelAllPics_BitBtn->click();
        QTest::mouseClick(F.Form->KML_BitBtn, Qt::LeftButton);
        // The previous chooser is put back before the checks, so a later test does not get this
        // one.
        SetChooseFilesProc(Old);
        QFile File(Out);
        QVERIFY(File.open(QIODevice::ReadOnly));
        const QString KML = QString::fromUtf8(File.readAll());
        QVERIFY(KML.contains("<name>kml.jpg</name>"));
        // Longitude comes first, with eight decimals: 11.57002778 is 11.5700277 rounded.
        QVERIFY(KML.contains("<coordinates>11.57002778,48.13983333</coordinates>"));
        QVERIFY(!KML.contains("none.jpg"));
        QCOMPARE(F.Boxes.Messages,
                 QStringList{"1 von 2 Bildern in die KML-Datei geschrieben; die anderen haben keine GPS-Position."});
        // Writing the KML must not open anything through the URL handlers.
        QVERIFY(FRecorder.Urls.isEmpty());
    }

    void theHelpButtonsOfEveryTabOpenTheManual()
    {
        // A manual beside the test program stands in for the one beside Exifant.
        QFile Manual(HelpFileName());
        // Placed is true only when the test creates the file itself, so a manual that already
        // existed is left in place.
        const bool Placed = !Manual.exists();
        if (Placed) QVERIFY(Manual.open(QIODevice::WriteOnly));
        Manual.close();
        QPushButton* Buttons[] = {F.Form->Help_BitBtn0, F.Form->Help_BitBtn1, F.Form->Help_BitBtn2};
        for (int Tab = 0; Tab < 3; ++Tab) {
            F.Form->PageControl1->setCurrentIndex(Tab);
            // Enabled before any file is listed.
            QTest::mouseClick(Buttons[Tab], Qt::LeftButton);
        }
        if (Placed) Manual.remove();
        QCOMPARE(F.Boxes.Messages, QStringList());
        // One URL for each of the three tabs, and all three point to the same local file.
        QCOMPARE(FRecorder.Urls, QList<QUrl>(3, QUrl::fromLocalFile(HelpFileName())));
    }
};

QTEST_MAIN(MainWindowDesktopTest)
#include "MainWindowDesktop_test.moc"
