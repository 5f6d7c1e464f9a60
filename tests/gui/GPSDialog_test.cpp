// The GPS dialog: filled from the main window's grid, exchanging the position with the clipboard
// in both formats, and writing it into the picture's EXIF data.
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "Dialogs.h"
#include "GPSText.h"
#include "RadioGroup.h"
#include "Tessel.Exif.h"
#include "Unit3.h"
#include "lib/TestFormatSettings.h"

using namespace Tessel::Exif;
using TestExif::TFormatSettingsScope;

namespace {

// The main window's summary grid as far as the dialog reads it.
std::unique_ptr<QTableWidget> MainGrid(const QString& Latitude, const QString& Longitude, const QString& Altitude)
{
    // Only rows 0, 5, 6 and 7 and cell (4,1) get items. The dialog's four rows are expected to
    // come from rows 0, 5, 6 and 7, so the size text in row 4 must not appear in them.
    auto Grid = std::make_unique<QTableWidget>(12, 2);
    const QString Rows[][2] = {{"Beschreibung:", "Werte"},
                               {"Geographische Breite", Latitude},
                               {"Geographische Länge", Longitude},
                               {"Geographische Höhe", Altitude}};
    const int MainRows[] = {0, 5, 6, 7};
    for (int I = 0; I < 4; ++I)
        for (int Col = 0; Col < 2; ++Col) Grid->setItem(MainRows[I], Col, new QTableWidgetItem(Rows[I][Col]));
    Grid->setItem(4, 1, new QTableWidgetItem("4000 x 3000"));
    return Grid;
}

// The output is always German, with a decimal comma in the seconds, such as 48°8'23,4"N, so
// comparisons do not depend on the settings a test has active.
std::string Text(const TGPSCoordinate& C) { return Exifant::Core::GPSCoordinateText(C, rtl::TFormatSettings::German()); }

}  // namespace

class GPSDialogTest : public QObject {
    Q_OBJECT

    QStringList FMessages;
    std::unique_ptr<TForm3> FForm;

    // Rows 1 and 2 of column 1 are the latitude and longitude value cells; the items must already
    // exist, as the dialog creates them.
    void SetCells(const QString& Latitude, const QString& Longitude)
    {
        FForm->StringGrid1->item(1, 1)->setText(Latitude);
        FForm->StringGrid1->item(2, 1)->setText(Longitude);
    }
    // Reads back through the dialog's accessors, which are what ApplyTo and the clipboard buttons
    // use.
    QStringList Cells() const { return {FForm->Latitude(), FForm->Longitude()}; }
    // Item 0 is degrees, minutes and seconds; item 1 is decimal.
    void UseFormat(int Item) { FForm->RadioGroup1->Item(Item)->click(); }

private slots:
    void initTestCase()
    {
        SetShowMessageProc([this](const QString& Msg) { FMessages << Msg; });
    }

    void init()
    {
        FMessages.clear();
        FForm = std::make_unique<TForm3>();
        // The clipboard is cleared so that text from an earlier test cannot feed the
        // from-clipboard button.
        QApplication::clipboard()->clear();
    }

    void cleanup() { FForm.reset(); }

    void controlsAreAsDesigned_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QString>("Caption");
        QTest::addColumn<QRect>("Rect");
        QTest::newRow("grid") << "StringGrid1" << "" << QRect(0, 0, 512, 113);
        QTest::newRow("from") << "btn_from_Clpb" << "Breite und Länge aus Zwischenablage" << QRect(8, 128, 194, 25);
        QTest::newRow("to") << "btn_toClpb" << "Breite und Länge in Zwischenablage" << QRect(8, 171, 194, 25);
        QTest::newRow("format") << "RadioGroup1" << "ClipBoard-Format" << QRect(208, 128, 113, 68);
        QTest::newRow("apply") << "Button1" << "In Hauptfenster übernehmen" << QRect(335, 128, 169, 25);
        QTest::newRow("cancel") << "Button2" << "Abbrechen" << QRect(335, 171, 169, 25);
    }

    // At their designed places, except that a caption the system's font makes wider than designed
    // widens its column and moves the columns right of it.
    void controlsAreAsDesigned()
    {
        QFETCH(QString, Name);
        QFETCH(QString, Caption);
        QFETCH(QRect, Rect);
        QCOMPARE(FForm->windowTitle(), QString("GPS-Daten editieren"));
        QCOMPARE(FForm->height(), 217);
        QVERIFY(FForm->width() >= 512);
        auto* Control = FForm->findChild<QWidget*>(Name);
        QVERIFY(Control);
        // The y position and height must match exactly; the x position and width are only lower
        // bounds, because a wider system font may widen a column.
        QCOMPARE(Control->y(), Rect.y());
        QCOMPARE(Control->height(), Rect.height());
        QVERIFY(Control->x() >= Rect.x());
        QVERIFY(Control->width() >= Rect.width());
        // Each control's caption fits its width; the grid is exempt, as its size hint is unrelated
        // to a caption.
        QVERIFY(Control->sizeHint().width() <= Control->width() || Name == "StringGrid1");
        if (auto* Button = qobject_cast<QPushButton*>(Control)) QCOMPARE(Button->text(), Caption);
        if (auto* Group = dynamic_cast<TRadioGroup*>(Control)) {
            QCOMPARE(Group->title(), Caption);
            QCOMPARE(Group->Item(0)->text(), QString("Grad, min, sec"));
            QCOMPARE(Group->Item(1)->text(), QString("dezimal"));
            QCOMPARE(Group->ItemIndex(), 0);
        }
        if (auto* Grid = qobject_cast<QTableWidget*>(Control)) {
            // The grid spans the dialog's full width, which may exceed the designed 512.
            QCOMPARE(Grid->geometry(), QRect(0, 0, FForm->width(), 113));
            QCOMPARE(Grid->rowCount(), 4);
            QCOMPARE(Grid->columnCount(), 2);
            QCOMPARE(Grid->columnWidth(0), 250);
            QCOMPARE(Grid->columnWidth(1), 250);
            QCOMPARE(Grid->rowHeight(3), 24);
        }
        // The columns keep their gaps and the right margin.
        QCOMPARE(FForm->RadioGroup1->x() - FForm->btn_from_Clpb->geometry().right(), 208 - (8 + 194) + 1);
        QCOMPARE(FForm->Button1->x() - FForm->RadioGroup1->geometry().right(), 335 - (208 + 113) + 1);
        QCOMPARE(FForm->width() - FForm->Button1->geometry().right(), 512 - (335 + 169) + 1);
    }

    void opensWithTheGridsRowsAndOnlyTheCoordinatesEditable()
    {
        const auto Grid = MainGrid("48°8'23,4\"N", "11°34'12,1\"E", "519 Meter");
        // A zero-time single shot runs once Execute has entered its modal loop, so the checks
        // inside see the open dialog.
        QTimer::singleShot(0, FForm.get(), [&] {
            QCOMPARE(Cells(), QStringList({"48°8'23,4\"N", "11°34'12,1\"E"}));
            // The user's edit survives the dialog becoming active again and the grid changing.
            SetCells("33°51'54\"S", "151°12'30\"E");
            Grid->item(5, 1)->setText("0°0'0\"N");
            QEvent Activate(QEvent::WindowActivate);
            QApplication::sendEvent(FForm.get(), &Activate);
            FForm->activateWindow();
            // Neither the activation event nor the change to the main grid refills the cells, so
            // the user's edit stays.
            QCOMPARE(Cells(), QStringList({"33°51'54\"S", "151°12'30\"E"}));
            FForm->Button2->click();
        });
        QCOMPARE(FForm->Execute(*Grid), int(QDialog::Rejected));
        const QTableWidget& Shown = *FForm->StringGrid1;
        const QString Expected[4][2] = {{"Beschreibung:", "Werte"},
                                        {"Geographische Breite", "33°51'54\"S"},
                                        {"Geographische Länge", "151°12'30\"E"},
                                        {"Geographische Höhe", "519 Meter"}};
        for (int Row = 0; Row < 4; ++Row)
            for (int Col = 0; Col < 2; ++Col) {
                QCOMPARE(Shown.item(Row, Col)->text(), Expected[Row][Col]);
                const bool Editable = Shown.item(Row, Col)->flags() & Qt::ItemIsEditable;
                // Only the latitude and longitude value cells are editable; headings and altitude
                // are not.
                QCOMPARE(Editable, Col == 1 && (Row == 1 || Row == 2));
            }
        // Opened again, it shows the grid as it is now.
        QTimer::singleShot(0, FForm.get(), [&] { FForm->Button2->click(); });
        FForm->Execute(*Grid);
        QCOMPARE(FForm->Latitude(), QString("0°0'0\"N"));
        // Without GPS data the value cells are empty.
        const auto Empty = MainGrid("", "", "0 Meter");
        FForm->FillFrom(*Empty);
        QCOMPARE(Cells(), QStringList({"", ""}));
    }

    // Cells made from decimal text carry no hemisphere letter for positive values: 11.567250 gives
    // 0.56725 × 60 = 34.035, so 34', and 0.035 × 60 = 2.1, so 2,10".
    void theClipboardCarriesThePositionInBothFormats()
    {
        const TFormatSettingsScope German(rtl::TFormatSettings::German());
        QClipboard& Clipboard = *QApplication::clipboard();
        // Degree text goes into the cells as it is.
        Clipboard.setText("48°8'23,4\"N 11°34'12,1\"E");
        FForm->btn_from_Clpb->click();
        QCOMPARE(Cells(), QStringList({"48°8'23,4\"N", "11°34'12,1\"E"}));
        FForm->btn_toClpb->click();
        QCOMPARE(Clipboard.text(), QString("48°8'23,4\"N 11°34'12,1\"E"));
        UseFormat(1);
        FForm->btn_toClpb->click();
        // Decimal output always uses a point and six places, even under German settings. For the
        // latitude, 48 + 8/60 + 23.4/3600 gives 48.139833.
        QCOMPARE(Clipboard.text(), QString("48.139833, 11.570027"));

        // Decimal text becomes degree text.
        Clipboard.setText("48.139833, 11.567250");
        FForm->btn_from_Clpb->click();
        QCOMPARE(Cells(), QStringList({"48° 8'23,40\"", "11° 34'2,10\""}));
        QVERIFY(FMessages.isEmpty());
    }

    void southAndWestSurviveRoundTripsThroughBothFormats()
    {
        const TFormatSettingsScope German(rtl::TFormatSettings::German());
        QClipboard& Clipboard = *QApplication::clipboard();
        SetCells("33°51'54\"S", "151°12'30\"W");
        UseFormat(1);
        FForm->btn_toClpb->click();
        // South and west become negative: 33 + 51/60 + 54/3600 = 33.865000.
        QCOMPARE(Clipboard.text(), QString("-33.865000, -151.208333"));
        SetCells("", "");
        FForm->btn_from_Clpb->click();
        // Negative decimals come back with S and W letters and two-place seconds.
        QCOMPARE(Cells(), QStringList({"33° 51'54,00\"S", "151° 12'30,00\"W"}));
        // Degree text made from decimal text has blanks of its own; it still comes back whole.
        UseFormat(0);
        FForm->btn_toClpb->click();
        SetCells("", "");
        FForm->btn_from_Clpb->click();
        // Copying in the degree format joins the two cells, which contain blanks of their own;
        // pasting must still split them at the right place.
        QCOMPARE(Cells(), QStringList({"33° 51'54,00\"S", "151° 12'30,00\"W"}));

        TExifData Data;
        QVERIFY(FForm->ApplyTo(Data));
        QCOMPARE(Text(Data.GPSLatitude()), std::string("33°51'54\"S"));
        QCOMPARE(Text(Data.GPSLongitude()), std::string("151°12'30\"W"));
        QVERIFY(FMessages.isEmpty());
    }

    void anUnreadableClipboardChangesNothing_data()
    {
        QTest::addColumn<int>("Format");
        QTest::addColumn<QString>("Clipboard");
        // The cases are free text, decimal text under the degree format, a single number, decimal
        // commas that collide with the separator, and a latitude above 90.
        QTest::newRow("degrees") << 0 << "somewhere nice";
        QTest::newRow("decimal as degrees") << 0 << "48.139833, 11.567250";
        QTest::newRow("decimal") << 1 << "48.139833";
        QTest::newRow("decimal comma") << 1 << "48,139833, 11,567250";
        QTest::newRow("out of range") << 1 << "95.0, 11.0";
    }

    void anUnreadableClipboardChangesNothing()
    {
        QFETCH(int, Format);
        QFETCH(QString, Clipboard);
        // The cells are preset so that any change made by a rejected paste would show; exactly one
        // message is expected.
        SetCells("48°8'23,4\"N", "11°34'12,1\"E");
        UseFormat(Format);
        QApplication::clipboard()->setText(Clipboard);
        FForm->btn_from_Clpb->click();
        QCOMPARE(Cells(), QStringList({"48°8'23,4\"N", "11°34'12,1\"E"}));
        QCOMPARE(FMessages, QStringList{"Die Zwischenablage enthält keine Breite und Länge in diesem Format!"});
    }

    void anUnreadableCellIsNamedAndNothingIsWritten_data()
    {
        QTest::addColumn<QString>("Latitude");
        QTest::addColumn<QString>("Longitude");
        QTest::addColumn<QString>("Message");
        // The cases are unreadable seconds, a longitude above 180, 60 minutes, a sign together
        // with a letter, and an empty longitude. The message quotes the cell's text and names
        // which coordinate failed.
        QTest::newRow("latitude") << "48°8'x\"N" << "11°34'12,1\"E" << "„48°8'x\"N“ ist keine gültige geographische Breite!";
        QTest::newRow("longitude") << "48°8'23,4\"N" << "181°0'0\"E" << "„181°0'0\"E“ ist keine gültige geographische Länge!";
        QTest::newRow("minutes") << "48°60'0\"N" << "11°34'12,1\"E" << "„48°60'0\"N“ ist keine gültige geographische Breite!";
        QTest::newRow("sign and letter") << "-48°8'23\"N" << "11°34'12,1\"E" << "„-48°8'23\"N“ ist keine gültige geographische Breite!";
        QTest::newRow("half a position") << "48°8'23,4\"N" << "" << "„“ ist keine gültige geographische Länge!";
    }

    void anUnreadableCellIsNamedAndNothingIsWritten()
    {
        QFETCH(QString, Latitude);
        QFETCH(QString, Longitude);
        QFETCH(QString, Message);
        TExifData Data;
        // The data holds distinct values beforehand, so a partial write of only one coordinate
        // would show.
        Data.GPSLatitude().Assign(1u, 2u, 3u, ltSouth);
        Data.GPSLongitude().Assign(4u, 5u, 6u, lnWest);
        SetCells(Latitude, Longitude);
        QVERIFY(!FForm->ApplyTo(Data));
        QCOMPARE(FMessages, QStringList{Message});
        QCOMPARE(Text(Data.GPSLatitude()), std::string("1°2'3\"S"));
        QCOMPARE(Text(Data.GPSLongitude()), std::string("4°5'6\"W"));

        // Confirming says the same and keeps the dialog open for a correction.
        FForm->show();
        // With a bad cell, Button1 shows the same message, leaves the dialog visible and does not
        // set an accepted result.
        FForm->Button1->click();
        QCOMPARE(FMessages.size(), 2);
        QCOMPARE(FMessages[1], Message);
        QVERIFY(FForm->isVisible());
        QCOMPARE(FForm->result(), int(QDialog::Rejected));
        // Decimal text for the clipboard needs both cells too.
        UseFormat(1);
        QApplication::clipboard()->setText("unchanged");
        FForm->btn_toClpb->click();
        QCOMPARE(QApplication::clipboard()->text(), QString("unchanged"));
    }

    void confirmedCoordinatesAreWritten_data()
    {
        QTest::addColumn<QString>("Latitude");
        QTest::addColumn<QString>("Longitude");
        QTest::addColumn<QString>("Written");
        // The seconds with either separator, whatever the locale.
        QTest::newRow("point") << "48°8'23.4\"N" << "11°34'12.1\"E" << "48°8'23,4\"N 11°34'12,1\"E";
        QTest::newRow("comma") << "48°8'23,4\"N" << "11°34'12,1\"E" << "48°8'23,4\"N 11°34'12,1\"E";
        QTest::newRow("no letters") << "48° 8'23,40\"" << "11° 34'2,10\"" << "48°8'23,4\"N 11°34'2,1\"E";
        QTest::newRow("signs") << "-33°51'54\"" << "-151°12'30\"" << "33°51'54\"S 151°12'30\"W";
        QTest::newRow("small letters") << "33°51'54\"s" << "151°12'30\"w" << "33°51'54\"S 151°12'30\"W";
    }

    void confirmedCoordinatesAreWritten()
    {
        QFETCH(QString, Latitude);
        QFETCH(QString, Longitude);
        QFETCH(QString, Written);
        // Each row runs under German and English settings alike, while the expected text is always
        // German through Text.
        for (const rtl::TFormatSettings& Settings : {rtl::TFormatSettings::German(), rtl::TFormatSettings::English()}) {
            const TFormatSettingsScope Scope(Settings);
            TExifData Data;
            SetCells(Latitude, Longitude);
            // Button1 is clicked from the event loop so that exec returns Accepted; ApplyTo then
            // converts the cells.
            QTimer::singleShot(0, FForm.get(), [&] { FForm->Button1->click(); });
            QCOMPARE(FForm->exec(), int(QDialog::Accepted));
            QVERIFY(FForm->ApplyTo(Data));
            QCOMPARE(QString::fromStdString(Text(Data.GPSLatitude()) + " " + Text(Data.GPSLongitude())), Written);
        }
        QVERIFY(FMessages.isEmpty());
    }

    void aSouthernPositionConfirmedUnchangedStaysSouth()
    {
        TExifData Data;
        Data.GPSLatitude().Assign(33u, 51u, 54u, ltSouth);
        Data.GPSLongitude().Assign(151u, 12u, 3u, lnEast);
        // The grid gets the core's text with default settings; the dialog must read that text back
        // as south, which Direction checks directly.
        const auto Grid = MainGrid(QString::fromStdString(Exifant::Core::GPSCoordinateText(Data.GPSLatitude())),
                                   QString::fromStdString(Exifant::Core::GPSCoordinateText(Data.GPSLongitude())), "0 Meter");
        QTimer::singleShot(0, FForm.get(), [&] { FForm->Button1->click(); });
        QCOMPARE(FForm->Execute(*Grid), int(QDialog::Accepted));
        QVERIFY(FForm->ApplyTo(Data));
        QCOMPARE(Data.GPSLatitude().Direction(), ltSouth);
        QCOMPARE(Text(Data.GPSLatitude()), std::string("33°51'54\"S"));
        QCOMPARE(Text(Data.GPSLongitude()), std::string("151°12'3\"E"));
    }

    void emptyCellsCloseTheDialogAndWriteNothing()
    {
        TExifData Data;
        QTimer::singleShot(0, FForm.get(), [&] { FForm->Button1->click(); });
        // Empty cells accept without a message, but ApplyTo reports false and leaves the latitude
        // missing.
        QCOMPARE(FForm->Execute(*MainGrid("", "", "0 Meter")), int(QDialog::Accepted));
        QVERIFY(!FForm->ApplyTo(Data));
        QVERIFY(Data.GPSLatitude().MissingOrInvalid());
        QVERIFY(FMessages.isEmpty());
    }
};

QTEST_MAIN(GPSDialogTest)
#include "GPSDialog_test.moc"
