// The dialog of positions from GPS tracks, opened from the main window for the selected files:
// tracks added and refused, the zone and the camera's offset (also from a photo of the GPS
// device's clock), the preview of each file and the positions saved into the files.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "GeotagDialog.h"
#include "TestWindow.h"

using namespace TestWindow;

namespace {

QString TakenAt(const QTemporaryDir& Dir, const QString& Name, const char* Original, const char* Offset = nullptr)
{
    return Picture(Dir, Name, 32, 24, [Original, Offset](TExifData& E) {
        E.SetCameraMake("Test");
        E.Sections(esDetails).SetStringValue(ttDateTimeOriginal, Original);
        if (Offset) E.Sections(esDetails).SetStringValue(ttOffsetTimeOriginal, Offset);
    });
}

// Two fixes ten minutes apart, 10:00 and 10:10 UTC.
QString WriteTrack(const QTemporaryDir& Dir)
{
    const QString Path = Dir.filePath("track.gpx");
    QFile File(Path);
    File.open(QIODevice::WriteOnly);
    File.write("<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
               "<trkpt lat=\"48.0\" lon=\"11.0\"><ele>500</ele><time>2024-05-01T10:00:00Z</time></trkpt>"
               "<trkpt lat=\"48.1\" lon=\"11.2\"><ele>600</ele><time>2024-05-01T10:10:00Z</time></trkpt>"
               "</trkseg></trk></gpx>");
    return Path;
}

QString PreviewText(const TGeotagDialog& Dialog, int Row, int Col)
{
    return Dialog.Preview->item(Row, Col) ? Dialog.Preview->item(Row, Col)->text() : QString();
}

}  // namespace

class GeotagDialogTest : public QObject {
    Q_OBJECT

    TWindowFixture F;

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC0");
        QVERIFY(F.Start());
    }
    void init() { QVERIFY(F.NewWindow()); }

    void previewsAndSavesThePositionsOfTheSelectedFiles()
    {
        const QString Between = TakenAt(F.Dir, "between.jpg", "2024:05:01 12:05:00", "+02:00");
        const QString Far = TakenAt(F.Dir, "far.jpg", "2024:05:01 08:00:00");
        const QString Track = WriteTrack(F.Dir);
        const QString NoTrack = F.Dir.filePath("none.txt");
        QFile(NoTrack).open(QIODevice::WriteOnly);
        Drop(*F.Form, {Between, Far});
        F.Form->PageControl1->setCurrentIndex(2);
        QVERIFY(F.Form->Track_BitBtn->isEnabled());
        F.Form->SelAllPics_BitBtn->click();
        const QByteArray FarBefore = FileBytes(Far);
        QStringList Shown;
        F.Form->GeotagDialog = [&](TGeotagDialog& Dialog) {
            // A file that is no track is refused with a message; the track is taken.
            const TChooseFilesProc Old = SetChooseFilesProc([&](const QString&, const QString&, bool) {
                return QStringList{NoTrack, Track};
            });
            Dialog.AddTrack_Btn->click();
            SetChooseFilesProc(Old);
            if (Dialog.Tracks->count() != 1) return false;
            Dialog.Zone_Edit->setText("+00:00");
            Dialog.Preview_Btn->click();
            for (int Row = 0; Row < Dialog.Preview->rowCount(); ++Row)
                Shown << PreviewText(Dialog, Row, 0) + "|" + PreviewText(Dialog, Row, 1) + "|" + PreviewText(Dialog, Row, 2);
            return Dialog.SaveAll() == 1;
        };
        F.Form->Track_BitBtn->click();
        QCOMPARE(F.Boxes.Messages, QStringList{"„" + F.Dir.filePath("none.txt") + "“ ist keine lesbare Track-Datei (GPX, KML oder NMEA)!"});
        QCOMPARE(Shown, (QStringList{
                            "between.jpg|2024-05-01T10:05:00Z|48.050000, 11.100000, 550.0 m",
                            "far.jpg|2024-05-01T08:00:00Z|Aufgenommen 7200 s vor Beginn des Tracks (mehr als 1800 s)",
                        }));
        TExifData Saved;
        QVERIFY(Saved.LoadFromGraphic(QFile::encodeName(Between).toStdString()));
        QCOMPARE(Saved.GPSLatitude().DirectionChar(), 'N');
        QCOMPARE(Saved.GPSAltitude().Quotient(), 550.0);
        QCOMPARE(FileBytes(Far), FarBefore);
    }

    void findsTheCameraOffsetFromAPhotoOfTheClock()
    {
        const QString Clock = TakenAt(F.Dir, "clock.jpg", "2024:05:01 10:00:00");
        TGeotagDialog Dialog({Clock});
        // The device showed 10:01:30: the camera is 90 s slow.
        Dialog.ClockTime_Edit->setText("2024:05:01 10:01:30");
        Dialog.ClockOffset_Btn->click();
        QCOMPARE(Dialog.Offset_Edit->text(), QString("+0:01:30"));
        Dialog.ClockTime_Edit->setText("gestern");
        Dialog.ClockOffset_Btn->click();
        QCOMPARE(F.Boxes.Messages, QStringList{"„gestern“ ist keine gültige Uhrzeit (JJJJ:MM:TT HH:MM:SS)!"});
        QCOMPARE(Dialog.Offset_Edit->text(), QString("+0:01:30"));
        // A zone that cannot be read is said, and no preview is made.
        Dialog.Zone_Edit->setText("MEZ");
        QVERIFY(!Dialog.UpdatePreview());
        QCOMPARE(Dialog.Preview->rowCount(), 0);
    }

    void theReducedEditionHasNoTrackButton()
    {
        QVERIFY(F.NewWindow(TEdition::Exifette));
        QVERIFY(!F.Form->Track_BitBtn);
    }
};

QTEST_MAIN(GeotagDialogTest)
#include "GeotagDialog_test.moc"
