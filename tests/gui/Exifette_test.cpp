// The reduced edition's main window: the controls it lacks and where the others sit, its
// pattern, orientation cycle, date dialog, GPS words, files without EXIF data and renaming.
#include <QDateEdit>
#include <cmath>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>

#include "TestWindow.h"
#include "Unit2.h"
#include "Unit4.h"
#include "rtl/DateUtils.h"

using namespace TestWindow;

namespace {

const rtl::TDateTime Taken = rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);

}  // namespace

// Each test runs on a new window of the reduced edition. F.Boxes records the messages and
// questions it would show.
class ExifetteTest : public QObject {
    Q_OBJECT

    TWindowFixture F;

    // The fixture's current window, valid only between init and cleanup.
    TForm1& Form() { return *F.Form; }

    // Drops the files, then makes Tab the current page.
    void Open(const QStringList& Files, int Tab)
    {
        Drop(Form(), Files);
        Form().PageControl1->setCurrentIndex(Tab);
    }

private slots:
    void initTestCase() { QVERIFY(F.Start()); }

    void init() { QVERIFY(F.NewWindow(TEdition::Exifette)); }

    void cleanup() { F.Form.reset(); }

    void lacksTheFullEditionsControls()
    {
        QCOMPARE(Form().Edition(), TEdition::Exifette);
        // The missing controls are null pointers, and no child widget carries their names either.
        QVERIFY(!Form().Label1 && !Form().SelAllFiles_BitBtn && !Form().Change_GPS_BitBtn);
        for (const char* Name : {"Label1", "SelAllFiles_BitBtn", "Change_GPS_BitBtn"})
            QVERIFY2(!Form().findChild<QWidget*>(Name), Name);
        QCOMPARE(Form().size(), QSize(1243, 707));
        QCOMPARE(Form().Edit1->text(), QString("yyyymmdd_hhnnss_"));
        // Listing, turning and saving work without them.
        Open({Oriented(F.Dir, "a.jpg", 1)}, 1);
        QVERIFY(Form().Orientation_BitBtn->isEnabled());
        Form().Orientation_BitBtn->click();
        Form().Save_BitBtn->click();
        QCOMPARE(F.Boxes.Messages, QStringList());
        QVERIFY(!Form().Save_BitBtn->isEnabled());
    }

    void captionsOfTheFirstTab_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QString>("Caption");
        QTest::newRow("select") << "Select_BitBtn" << "Alles markieren";
        QTest::newRow("clipboard") << "Clip_BitBtn" << "Ins ClipBoard";
        QTest::newRow("rename") << "Date_BitBtn" << "Aufnahmezeit vor Dateinamen einfügen";
    }

    void captionsOfTheFirstTab()
    {
        QFETCH(QString, Name);
        QFETCH(QString, Caption);
        auto* Button = Form().findChild<QPushButton*>(Name);
        QVERIFY(Button);
        QCOMPARE(Button->text(), Caption);
    }

    // The page control keeps the height of its tab; every control of the tab is inside it, and
    // the controls keep their designed distances.
    void eachTabShowsAllItsControls_data()
    {
        QTest::addColumn<int>("Tab");
        QTest::addColumn<int>("Height");
        // The page control's height depends on the tab: 98 for the first, 138 for the other two.
        QTest::newRow("all data") << 0 << 98;
        QTest::newRow("editable data") << 1 << 138;
        QTest::newRow("GPS data") << 2 << 138;
    }

    void eachTabShowsAllItsControls()
    {
        QFETCH(int, Tab);
        QFETCH(int, Height);
        // Opened on the GPS tab, then switched, so every tab is measured after another one was
        // current.
        Open({Oriented(F.Dir, "t.jpg", 1)}, 2);
        Form().PageControl1->setCurrentIndex(Tab);
        QCOMPARE(Form().PageControl1->height(), Height);
        QWidget* Panel = QList<QWidget*>{Form().Panel3, Form().Panel4, Form().Panel5}[Tab];
        // Only direct children of the panel are counted: 6, 7 and 6. Each must lie wholly inside
        // the panel.
        const QList<QWidget*> Controls = Panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(Controls.size(), QList<int>({6, 7, 6})[Tab]);
        for (const QWidget* Control : Controls)
            QVERIFY2(Panel->rect().contains(Control->geometry()), qPrintable(Control->objectName()));
    }

    void controlsKeepTheirDesignedDistances()
    {
        // Each sheet laid out once.
        for (int Tab : {1, 2, 0}) Form().PageControl1->setCurrentIndex(Tab);
        const TForm1& W = Form();
        // The vertical step from the top of Upper to the top of Lower. The designed steps are 31
        // or 32 pixels.
        const auto Below = [](const QWidget* Upper, const QWidget* Lower) { return Lower->y() - Upper->y(); };
        QCOMPARE(Below(W.Orientation_BitBtn, W.Change_Date_BitBtn), 32);
        QCOMPARE(Below(W.Description_BitBtn, W.Comment_BitBtn), 31);
        QCOMPARE(Below(W.Comment_BitBtn, W.Save_BitBtn), 31);
        QCOMPARE(Below(W.Google_BitBtn, W.Sort_BitBtn), 31);
        QCOMPARE(Below(W.Sort_BitBtn, W.KML_BitBtn), 31);
        QCOMPARE(Below(W.Select_BitBtn, W.Date_BitBtn), 31);
        // The pattern field sits one pixel below the rename button's top and ends left of it.
        QCOMPARE(W.Edit1->y(), W.Date_BitBtn->y() + 1);
        QVERIFY(W.Edit1->geometry().right() < W.Date_BitBtn->x());
        QCOMPARE(W.Clip_BitBtn->y(), W.Select_BitBtn->y());
    }

    // No step from 0 to 1: a picture without orientation stays at 0.
    void orientationCycle_data()
    {
        QTest::addColumn<int>("Before");
        QTest::addColumn<QString>("After");
        // Missing, 0 and the mirrored 2 all show 0 after the click, while 1, 6, 3 and 8 turn a
        // quarter further.
        QTest::newRow("none") << -1 << "0: unbekannt";
        QTest::newRow("0") << 0 << "0: unbekannt";
        QTest::newRow("1") << 1 << "6: um 90° gedreht";
        QTest::newRow("6") << 6 << "3: um 180° gedreht";
        QTest::newRow("3") << 3 << "8: um 270° gedreht";
        QTest::newRow("8") << 8 << "1: normal";
        QTest::newRow("mirrored") << 2 << "0: unbekannt";
    }

    void orientationCycle()
    {
        QFETCH(int, Before);
        QFETCH(QString, After);
        Open({Oriented(F.Dir, "o.jpg", Before)}, 1);
        Form().Orientation_BitBtn->click();
        QCOMPARE(Cell(Form(), 3), After);
        // Save is enabled even when the value stayed at 0.
        QVERIFY(Form().Save_BitBtn->isEnabled());
    }

    // The simple dialog: no hint, the date it has or else one that can be shown, and saving
    // offered whether the user confirmed or not.
    void theDateDialogIsTheSimpleOne_data()
    {
        QTest::addColumn<double>("DateTime");
        QTest::addColumn<double>("DateTimeOriginal");
        QTest::addColumn<double>("Proposed");  // 0: about now
        QTest::addColumn<bool>("Ok");
        // -700000.0 means "leave this tag unset" for the Picture callback below.
        QTest::newRow("DateTime, confirmed") << Taken << -700000.0 << Taken << true;
        QTest::newRow("DateTime, cancelled") << Taken << -700000.0 << Taken << false;
        QTest::newRow("only DateTimeOriginal") << -700000.0 << Taken << Taken << false;
        // With neither date, the offered value must lie within 1/24 of a day, one hour, of now.
        QTest::newRow("neither") << -700000.0 << -700000.0 << 0.0 << true;
    }

    void theDateDialogIsTheSimpleOne()
    {
        QFETCH(double, DateTime);
        QFETCH(double, DateTimeOriginal);
        QFETCH(double, Proposed);
        QFETCH(bool, Ok);
        Open({Picture(F.Dir, "d.jpg", 16, 8,
                      [&](TExifData& E) {
                          E.SetCameraMake("Test");
                          if (DateTime != -700000.0) E.SetDateTime(DateTime);
                          if (DateTimeOriginal != -700000.0) E.SetDateTimeOriginal(DateTimeOriginal);
                      })},
             1);
        const QString Before = Cell(Form(), 8);
        int Shown = 0;
        rtl::TDateTime Offered = 0;
        bool Simple = false;
        // The hook always changes the date picker, then answers Ok. Simple holds only for a dialog
        // with no label and a height of 129.
        Form().DateDialog = [&](TForm2& Dialog) {
            ++Shown;
            Simple = !Dialog.Label1 && Dialog.height() == 129;
            Offered = Dialog.DateTime();
            Dialog.DateTimePicker1->setDate(QDate(2001, 2, 3));
            return Ok;
        };
        Form().Change_Date_BitBtn->click();
        QCOMPARE(Shown, 1);
        QVERIFY(Simple);
        if (Proposed != 0)
            QCOMPARE(Offered, Proposed);
        else
            QVERIFY(std::abs(Offered - rtl::Now()) < 1.0 / 24);
        // Saving is offered either way, but only a confirmed dialog changes grid row 8.
        QVERIFY(Form().Save_BitBtn->isEnabled());
        if (Ok)
            QVERIFY(Cell(Form(), 8).startsWith("03.02.2001"));
        else
            QCOMPARE(Cell(Form(), 8), Before);
    }

    void theGridWordsTheDirections_data()
    {
        QTest::addColumn<bool>("NorthEast");
        QTest::addColumn<QString>("Latitude");
        QTest::addColumn<QString>("Longitude");
        QTest::newRow("north east") << true << "48°, 8 Minuten, 23,4 Sekunden Nord" << "11°, 34 Minuten, 12,1 Sekunden Ost";
        QTest::newRow("south west") << false << "48°, 8 Minuten, 23,4 Sekunden Süd" << "11°, 34 Minuten, 12,1 Sekunden West";
    }

    void theGridWordsTheDirections()
    {
        QFETCH(bool, NorthEast);
        QFETCH(QString, Latitude);
        QFETCH(QString, Longitude);
        Open({Picture(F.Dir, "g.jpg", 16, 8,
                      [NorthEast](TExifData& E) {
                          // The seconds are given as fractions: 2340/100 is 23.4 and 1210/100 is
                          // 12.1. Rows 5 and 6 write them with a decimal comma and a direction
                          // word, and GPS_String gives the same latitude text.
                          E.GPSLatitude().Assign(48, 8, TTiffLongWordFraction(2340, 100), NorthEast ? ltNorth : ltSouth);
                          E.GPSLongitude().Assign(11, 34, TTiffLongWordFraction(1210, 100), NorthEast ? lnEast : lnWest);
                      })},
             2);
        QCOMPARE(Cell(Form(), 5), Latitude);
        QCOMPARE(Cell(Form(), 6), Longitude);
        QCOMPARE(Form().GPS_String(Form().jpg.ExifData().GPSLatitude()), Latitude.toStdString());
    }

    void aFileWithoutExifIsShownWithoutAsking()
    {
        const QString File = Picture(F.Dir, "bare.jpg", 40, 30);
        const QByteArray Before = FileBytes(File);
        Open({File}, 1);
        // No question is asked, the file is listed and shown, and its bytes are unchanged.
        QCOMPARE(F.Boxes.Questions, QStringList());
        QCOMPARE(F.Entries(), QStringList{File});
        QVERIFY(!Shown(Form()).isNull());
        QCOMPARE(FileBytes(File), Before);
    }

    // The old name always follows the date; "@" is no placeholder.
    void renamingPutsTheDateBeforeTheWholeName_data()
    {
        QTest::addColumn<QString>("Pattern");
        QTest::addColumn<QString>("Name");
        // A null Pattern keeps the start pattern. The name is built from DateTimeOriginal, not
        // from DateTime, followed by the whole old name.
        QTest::newRow("start pattern") << QString() << "20190501_134510_IMG_1234.JPG";
        QTest::newRow("with @") << "yyyy-@-" << "2019-@-IMG_1234.JPG";
    }

    void renamingPutsTheDateBeforeTheWholeName()
    {
        QFETCH(QString, Pattern);
        QFETCH(QString, Name);
        const QString Original = Picture(F.Dir, "IMG_1234.JPG", 16, 8, [](TExifData& E) {
            E.SetDateTimeOriginal(Taken);
            E.SetDateTime(rtl::EncodeDate(2020, 1, 1));
        });
        Open({Original}, 0);
        // isNull separates the start-pattern row from a row that sets its own pattern.
        if (!Pattern.isNull()) Form().Edit1->setText(Pattern);
        Form().ListBox1->selectAll();
        Form().Date_BitBtn->click();
        QCOMPARE(F.Boxes.Messages, QStringList());
        QCOMPARE(F.Entries(), QStringList{F.Dir.filePath(Name)});
        // The file is renamed in its folder, and the list shows only the new path.
        QVERIFY(QFileInfo::exists(F.Dir.filePath(Name)) && !QFileInfo::exists(Original));
    }

    // Without a capture date the file is named in the run's summary and left; no date is asked for.
    void aFileWithoutCaptureTimeIsSkippedWithAMessage()
    {
        const QString Undated = Picture(F.Dir, "undated.jpg", 16, 8, [](TExifData& E) { E.SetCameraMake("Test"); });
        const QString Dated = Picture(F.Dir, "dated.jpg", 16, 8, [](TExifData& E) { E.SetDateTime(Taken); });
        Open({Undated, Dated}, 0);
        int Asked = 0;
        // Counts calls to the date-choice hook. It must never be called here.
        Form().DateChoiceDialog = [&](TForm4&) { return ++Asked, true; };
        Form().ListBox1->selectAll();
        Form().Date_BitBtn->click();
        // One summary message counts the files that kept their names and gives the reason for
        // each. The undated file stays listed and on disk, while the dated one is renamed.
        QCOMPARE(F.Boxes.Messages, QStringList{"1 von 2 Dateien behielten ihren Namen:\r\n" + Undated +
                                               ": keine oder eine inkorrekte Aufnahmezeit"});
        QCOMPARE(F.Boxes.Questions, QStringList());
        QCOMPARE(Asked, 0);
        QCOMPARE(F.Entries(), (QStringList{Undated, F.Dir.filePath("20190501_134510_dated.jpg")}));
        QVERIFY(QFileInfo::exists(Undated));
    }
};

QTEST_MAIN(ExifetteTest)
#include "Exifette_test.moc"
