// Work handed to the desktop: the manual and the web map reach the desktop's handler with the
// right address, and what cannot be opened is said.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "Desktop.h"
#include "Dialogs.h"
#include "GPSText.h"
#include "Tessel.Exif.h"
#include "UrlRecorder.h"

using namespace Tessel::Exif;

// Each test runs without starting any program. The desktop's https and file handlers are swapped
// for FRecorder, and messages are sent to FMessages, so a test reads what would have been opened
// or said.
class DesktopTest : public QObject {
    Q_OBJECT

    QStringList FMessages;
    // FRecorder collects, in its Urls list, every address the desktop services hand to a
    // registered scheme. init empties the list before each test.
    TUrlRecorder FRecorder;

    // Makes FRecorder's Open slot the handler for Scheme. From then on, QDesktopServices::openUrl
    // for that scheme calls the slot instead of starting a browser or viewer.
    void Handle(const QString& Scheme) { QDesktopServices::setUrlHandler(Scheme, &FRecorder, "Open"); }

private slots:
    void initTestCase()
    {
        // Installed once for the whole run. Every message the code would show is appended to
        // FMessages instead.
        SetShowMessageProc([this](const QString& Msg) { FMessages << Msg; });
    }

    void init()
    {
        // Both lists are emptied and both handlers registered again before every test. A test that
        // unsets a handler, as the browser test does, therefore affects only itself, and cleanup
        // removes both afterwards.
        FMessages.clear();
        FRecorder.Urls.clear();
        Handle("https");
        Handle("file");
    }

    void cleanup()
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
    }

    void mapOpensThePositionInSignedDecimalDegrees_data()
    {
        QTest::addColumn<QString>("Position");
        QTest::addColumn<QString>("Url");
        // The seconds of 48° 8'23.40" N, 11° 34'12.10" E as fractions over 100.
        QTest::newRow("north east") << "48°8'23.40\"N 11°34'12.10\"E"
                                    << "https://www.google.com/maps?q=48.139833,11.570027";
        QTest::newRow("south east") << "33°51'54\"S 151°12'34\"E" << "https://www.google.com/maps?q=-33.865000,151.209444";
        QTest::newRow("north west") << "40°41'21\"N 74°2'40\"W" << "https://www.google.com/maps?q=40.689166,-74.044444";
        // Seconds alone give 2.1 / 3600 = 0.000583 degrees, and south makes the value negative.
        // Both coordinates are written with six decimals.
        QTest::newRow("seconds below 10") << "0°0'2.1\"S 0°0'0\"E" << "https://www.google.com/maps?q=-0.000583,0.000000";
    }

    void mapOpensThePositionInSignedDecimalDegrees()
    {
        QFETCH(QString, Position);
        QFETCH(QString, Url);
        TExifData Data;
        // The position text is parsed into a latitude and longitude pair and stored as GPS tags.
        // This checks the whole path from text through the tags to the address OpenMap builds.
        const auto Angles = Exifant::Core::ReadPositionText(Position.toStdString());
        QVERIFY(Angles);
        Exifant::Core::AssignAngle(Data.GPSLatitude(), Angles->first);
        Exifant::Core::AssignAngle(Data.GPSLongitude(), Angles->second);
        OpenMap(Data);
        // No message and exactly one recorded address means the map was opened once, with the
        // expected query.
        QCOMPARE(FMessages, QStringList());
        QCOMPARE(FRecorder.Urls, QList<QUrl>{QUrl(Url)});
    }

    // Without a latitude, and also without a longitude (a link would show a wrong place).
    void mapWithoutACompletePositionSaysSo()
    {
        TExifData Data;
        OpenMap(Data);
        // The first call has no tags at all; the second has only a latitude. Each must give the
        // same message and open nothing.
        Data.GPSLatitude().Assign(48, 8, 23u, ltNorth);
        OpenMap(Data);
        QCOMPARE(FMessages, QStringList(2, "Keine GPS-Daten verfügbar!"));
        QVERIFY(FRecorder.Urls.isEmpty());
    }

    void aBrowserThatCannotBeStartedIsReported()
    {
        // The offscreen platform has no browser: with no handler the address cannot be opened.
        QDesktopServices::unsetUrlHandler("https");
        // Here the seconds are whole, so 48 + 8/60 + 23/3600 = 48.139722. The failure message must
        // name the address that could not be opened.
        TExifData Data;
        Data.GPSLatitude().Assign(48, 8, 23u, ltNorth);
        Data.GPSLongitude().Assign(11, 34, 12u, lnEast);
        OpenMap(Data);
        QCOMPARE(FMessages.size(), 1);
        QVERIFY(FMessages[0].contains("https://www.google.com/maps?q=48.139722,11.570000"));
    }

    void helpOpensTheManualBesideTheProgram()
    {
        // The manual is looked for beside the running program. Manual below comes from a
        // build-time define and must be a real file of more than 10000 bytes that starts with the
        // PDF header.
        QCOMPARE(HelpFileName(), QCoreApplication::applicationDirPath() + "/Exifant.pdf");
        // The manual the build made, beside the program.
        const QString Manual = EXIFANT_MANUAL_PDF;
        QVERIFY2(QFileInfo(Manual).size() > 10000, qPrintable(Manual));
        QFile File(Manual);
        QVERIFY(File.open(QIODevice::ReadOnly));
        QCOMPARE(File.read(5), QByteArray("%PDF-"));
        OpenHelp(Manual);
        QCOMPARE(FMessages, QStringList());
        // A local file reaches the file-scheme handler as a file URL built from its path.
        QCOMPARE(FRecorder.Urls, QList<QUrl>{QUrl::fromLocalFile(Manual)});
    }

    void aMissingManualIsReported()
    {
        // The temporary folder exists but holds no such file. OpenHelp must name the missing path
        // and hand nothing to the desktop.
        QTemporaryDir Dir;
        const QString Missing = QDir(Dir.path()).filePath("Exifant.pdf");
        OpenHelp(Missing);
        QCOMPARE(FMessages, QStringList{"Die Hilfedatei " + Missing + " wurde nicht gefunden!"});
        QVERIFY(FRecorder.Urls.isEmpty());
    }
};

QTEST_MAIN(DesktopTest)
#include "Desktop_test.moc"
