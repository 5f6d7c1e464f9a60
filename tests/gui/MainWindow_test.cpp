// The main window driven as a user would: files dropped on it, entries clicked, tabs switched.
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "AlignLayout.h"
#include "Dialogs.h"
#include "Unit1.h"

namespace {

// Dark colour for test JPEGs; IsDark in the fitting test allows each channel 20 above these values
// for encoder error.
const rtl::TRGB Dark{20, 40, 60};

// The result keeps the order of Names; a name with no matching button gives a null entry.
QList<QPushButton*> Buttons(const TForm1& Form, const QStringList& Names)
{
    QList<QPushButton*> Result;
    for (const QString& Name : Names) Result << Form.findChild<QPushButton*>(Name);
    return Result;
}

// Indexed by tab number: the action buttons that belong to that tab. Change_GPS_BitBtn and
// SelAllFiles_BitBtn are in no list, so the tab test expects them to stay in the opposite state.
const QStringList TabButtons[] = {
    {"Select_BitBtn", "Clip_BitBtn", "Date_BitBtn"},
    {"Orientation_BitBtn", "Change_Date_BitBtn", "Description_BitBtn", "Comment_BitBtn"},
    {"Google_BitBtn", "Sort_BitBtn", "KML_BitBtn", "SelAllPics_BitBtn"},
};
// The thirteen buttons that are disabled while the list is empty and enabled by a drop;
// Save_BitBtn is handled on its own because a drop does not enable it.
const QStringList ActionButtons = {"Orientation_BitBtn", "Change_Date_BitBtn", "Change_GPS_BitBtn",
                                   "Description_BitBtn", "Comment_BitBtn", "Date_BitBtn", "Select_BitBtn",
                                   "Clip_BitBtn", "Google_BitBtn", "Sort_BitBtn", "KML_BitBtn",
                                   "SelAllPics_BitBtn", "SelAllFiles_BitBtn"};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // Filled by the message procedure that initTestCase installs; cleared before each test.
    QStringList FMessages;
    // A fresh window for every test function, made in init() and destroyed in cleanup().
    std::unique_ptr<TForm1> FForm;

    // A JPEG of one colour, written by the platform's encoder.
    QString Jpeg(const QString& Name, int Width, int Height, rtl::TRGB Color = Dark)
    {
        rtl::TJPEGImage Picture;
        Picture.Assign(rtl::TBitmap(Width, Height, Color));
        const QString Path = FDir.filePath(Name);
        Picture.SaveToFile(QFile::encodeName(Path).toStdString());
        return Path;
    }

    QString TextFile(const QString& Name, const QByteArray& Content)
    {
        const QString Path = FDir.filePath(Name);
        QFile F(Path);
        // The result of open is not checked; an empty Content gives an empty file.
        F.open(QIODevice::WriteOnly);
        F.write(Content);
        return Path;
    }

    // A drop of local files as the file manager delivers it; the window handles it once the
    // event loop runs again.
    void Drop(const QStringList& Paths)
    {
        QMimeData Mime;
        QList<QUrl> Urls;
        for (const QString& P : Paths) Urls << QUrl::fromLocalFile(P);
        Mime.setUrls(Urls);
        QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &Enter);
        // The drag must be accepted on entry, otherwise the drop that follows would not be taken.
        QVERIFY(Enter.isAccepted());
        QDropEvent Event(QPointF(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &Event);
        // The window handles the drop later, so the event loop is run once before the test
        // inspects the list.
        QCoreApplication::processEvents();
    }

    QStringList Entries() const
    {
        QStringList Result;
        for (int I = 0; I < FForm->ListBox1->count(); ++I) Result << FForm->ListBox1->item(I)->text();
        return Result;
    }

    QImage Shown() const
    {
        (void)QTest::qWaitFor([this] { return !FForm->PicturePending(); }, 20000);
        return FForm->Image1->pixmap().toImage();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Every message the window shows goes into FMessages instead of opening a box.
        SetShowMessageProc([this](const QString& Msg) { FMessages << Msg; });
        // Pictures without metadata are not given an empty record here.
        SetAskYesNoProc([](const QString&) { return false; });
    }

    void init()
    {
        FMessages.clear();
        FForm = std::make_unique<TForm1>();
        FForm->show();
        // Waiting until the window is exposed ensures the layout sizes the tests compare have been
        // set.
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void cleanup() { FForm.reset(); }

    void startsEmptyWithTheDesignedLayout()
    {
        TForm1& F = *FForm;
        QCOMPARE(F.size(), QSize(1251, 731));
        QCOMPARE(F.Panel1->size(), QSize(731, 731));
        // 731 - 158 - 300 - 6 = 267 pixels for the list when the window has its designed height.
        QCOMPARE(F.ListBox1->height(), 731 - 158 - 300 - 6);
        QCOMPARE(F.PageControl1->height(), 158);
        QCOMPARE(F.PageControl1->currentIndex(), 0);
        QCOMPARE(F.PageControl1->tabPosition(), QTabWidget::South);
        QVERIFY(F.StringGrid1->isHidden());
        QCOMPARE(F.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(F.ListBox1->count(), 0);
        QVERIFY(F.Image1->pixmap().isNull());
        for (QPushButton* B : Buttons(F, ActionButtons + QStringList{"Save_BitBtn"}))
            QVERIFY2(!B->isEnabled(), qPrintable(B->objectName()));
        for (int I = 0; I < 3; ++I) {
            QVERIFY(F.findChild<QPushButton*>(QString("Help_BitBtn%1").arg(I))->isEnabled());
            QVERIFY(F.findChild<QPushButton*>(QString("Exit_BitBtn%1").arg(I))->isEnabled());
        }
        // The title holds exactly 143 spaces between the program name and the hint.
        QCOMPARE(F.windowTitle(),
                 "Exifant" + QString(143, ' ') + "Ziehen Sie die Bilddateien mit \"Drag and Drop\" auf das Formular!");
        QCOMPARE(F.Label1->text(), "Format-String:\n(@ steht für den aktuellen Dateinamen,\n weitere "
                                   "Textbestandteile können in \" \" eingeschlossen werden.");
        QVERIFY(F.Label1->toolTip().contains("https://"));
        QCOMPARE(F.Edit1->text(), "yyyymmdd_hhnnss_@");
        QCOMPARE(F.ListBox1->toolTip(), "Namensänderung durch Doppelklick");
        QVERIFY(F.acceptDrops());
    }

    void controlsCarryTheirCaptions_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QString>("Caption");
        // The trailing spaces are part of the captions and are compared exactly.
        const char* Rows[][2] = {
            {"SelAllFiles_BitBtn", "Alle Bilder markieren"},
            {"Select_BitBtn", "Alle Exif-Daten markieren"},
            {"Clip_BitBtn", "markierte Exif-Daten ins ClipBoard"},
            {"Date_BitBtn", "Aufnahmezeit in Dateinamen einfügen"},
            {"Help_BitBtn0", "Hilfe "},
            {"Exit_BitBtn0", "Ende  "},
            {"Orientation_BitBtn", "Orientationflag ändern "},
            {"Change_GPS_BitBtn", "GPS Daten ändern"},
            {"Change_Date_BitBtn", "Aufnahmedatum ändern "},
            {"Description_BitBtn", "Bildbeschreibung ändern"},
            {"Comment_BitBtn", "Kommentar ändern"},
            {"Save_BitBtn", "Änderungen ins Bild übernehmen"},
            {"Help_BitBtn1", "Hilfe "},
            {"Exit_BitBtn1", "Ende  "},
            {"Google_BitBtn", "Ort in Google Maps anzeigen     "},
            {"Sort_BitBtn", "Bilderliste nach Aufnahmedatum sortieren  "},
            {"KML_BitBtn", "Ausgewählte Bilder in KML-Datei  für Google Earth schreiben  "},
            {"SelAllPics_BitBtn", "Alle Bilder markieren"},
            {"Help_BitBtn2", "Hilfe "},
            {"Exit_BitBtn2", "Ende  "},
            {"pm_remove", "Bild aus Liste entfernen"},
            {"pm_delete", "Bilddatei löschen"},
            {"pm_rename", "Bild umbenennen"},
            {"pm_up", "Ein Platz nach oben"},
            {"pm_down", "Ein Platz nach unten"},
        };
        for (const auto& Row : Rows) QTest::newRow(Row[0]) << QString(Row[0]) << QString(Row[1]);
    }

    void controlsCarryTheirCaptions()
    {
        QFETCH(QString, Name);
        QFETCH(QString, Caption);
        // Buttons are looked up first; the pm_ names are menu actions, so they fall through to the
        // QAction lookup.
        if (auto* Button = FForm->findChild<QPushButton*>(Name)) {
            QCOMPARE(Button->text(), Caption);
            return;
        }
        auto* Item = FForm->findChild<QAction*>(Name);
        QVERIFY(Item);
        QCOMPARE(Item->text(), Caption);
    }

    void menuAndTabsAreInTheirOrder()
    {
        QStringList Items;
        for (QAction* A : FForm->PopupMenu1->actions()) Items << A->objectName();
        // The unnamed entry between pm_down and pm_batch must stay in that position.
        QCOMPARE(Items, (QStringList{"pm_remove", "pm_delete", "pm_rename", "pm_up", "pm_down", "", "pm_batch", "pm_undoRename"}));
        QStringList Tabs;
        for (int I = 0; I < FForm->PageControl1->count(); ++I) Tabs << FForm->PageControl1->tabText(I);
        QCOMPARE(Tabs, (QStringList{"alle Exif-Daten", "editierbare Exif-Daten", "GPS-Daten"}));
    }

    void droppingThreeJpegsListsThemInOrderAndShowsTheFirst()
    {
        // Dropped as c, a, b: the list keeps the drop order and does not sort by name, and each
        // picture has a different width so the one shown can be told apart.
        const QStringList Files = {Jpeg("c.jpg", 30, 20), Jpeg("a.jpg", 40, 20), Jpeg("b.jpg", 50, 20)};
        Drop(Files);
        QCOMPARE(Entries(), Files);
        QCOMPARE(FForm->ListBox1->currentRow(), 0);
        QVERIFY(FForm->ListBox1->item(0)->isSelected());
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Files[0]);
        // A width of 30 shows that the first dropped file, c.jpg, is the one loaded.
        QCOMPARE(FForm->jpg.Width(), 30);
        // The shown image fills the 731 x 731 panel, whatever the picture's size.
        QCOMPARE(Shown().size(), QSize(731, 731));
        for (QPushButton* B : Buttons(*FForm, ActionButtons)) QVERIFY2(B->isEnabled(), qPrintable(B->objectName()));
        QVERIFY(!FForm->Save_BitBtn->isEnabled());
        QVERIFY(FMessages.isEmpty());
    }

    void droppingOntoFiveAppendsAndShowsEntryZero()
    {
        QStringList Files;
        for (int I = 0; I < 5; ++I) Files << Jpeg(QString("five%1.jpg").arg(I), 10 + I, 10);
        Drop(Files);
        FForm->ListBox1->setCurrentRow(3);
        // Row 3 is five3.jpg, 10 + 3 = 13 pixels wide, so selecting it loads that picture.
        QCOMPARE(FForm->jpg.Width(), 13);

        const QString Sixth = Jpeg("six.jpg", 99, 10);
        Drop({Sixth});
        QCOMPARE(Entries(), Files + QStringList{Sixth});
        QCOMPARE(FForm->ListBox1->currentRow(), 0);
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Files[0]);
        // Width 10 is five0.jpg: after the append, the window moves back to entry 0, not to the
        // new sixth entry.
        QCOMPARE(FForm->jpg.Width(), 10);
    }

    void aFileThatIsNoJpegGivesTheMessageAndIsNotListed_data()
    {
        QTest::addColumn<QString>("Path");
        QTest::newRow("text file") << TextFile("notes.jpg", "just some words\n");
        QTest::newRow("empty file") << TextFile("empty.jpg", "");
        // Only the first ten bytes of a picture, so the file's start looks right but nothing
        // follows.
        QTest::newRow("JPEG header cut off") << TextFile("cut.jpg", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
        QTest::newRow("missing file") << FDir.filePath("gone.jpg");
    }

    void aFileThatIsNoJpegGivesTheMessageAndIsNotListed()
    {
        QFETCH(QString, Path);
        const QString Good = Jpeg("good.jpg", 20, 10);
        Drop({Path, Good});
        // Exactly one message for the bad file, and the good file dropped with it is still listed
        // and shown.
        QCOMPARE(FMessages, QStringList{Path + " ist keine lesbare Bilddatei!"});
        QCOMPARE(Entries(), QStringList{Good});
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Good);
    }

    void theSameFileDroppedTwiceIsListedTwice()
    {
        const QString File = Jpeg("twice.jpg", 20, 10);
        Drop({File});
        Drop({File});
        // Dropping a file again adds a second entry; the list does not remove duplicates.
        QCOMPARE(Entries(), (QStringList{File, File}));
    }

    void filesFromTheCommandLineAreHandledLikeOneDrop()
    {
        const QStringList Files = {Jpeg("arg1.jpg", 21, 10), TextFile("arg2.txt", "x"), Jpeg("arg3.jpg", 23, 10)};
        // The files are posted, not handled at once, so the list is still empty until the event
        // loop runs.
        FForm->PostDropFiles(Files);
        // Handled once the event loop runs.
        QCOMPARE(FForm->ListBox1->count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(Entries(), (QStringList{Files[0], Files[2]}));
        QCOMPARE(FMessages, QStringList{Files[1] + " ist keine lesbare Bilddatei!"});
        // The text file in the middle is refused, and the first readable file, 21 pixels wide, is
        // shown.
        QCOMPARE(FForm->jpg.Width(), 21);
    }

    void thePictureIsFittedIntoTheSquareExactly_data()
    {
        // In a 655 pixel square: the first and last row (or column) of the picture.
        QTest::addColumn<int>("Width");
        QTest::addColumn<int>("Height");
        QTest::addColumn<int>("First");
        QTest::addColumn<int>("Last");
        // 3000/4000 of 655 is 491.25 rows, so 491 dark rows with a margin of 164, split 82 above
        // and 82 below: rows 82 to 572.
        QTest::newRow("4000 x 3000") << 4000 << 3000 << 82 << 572;
        QTest::newRow("3000 x 4000") << 3000 << 4000 << 82 << 572;
        // 655 - 650 leaves 5 spare rows; the expected offset of 2 puts the last dark row at 2 +
        // 650 - 1 = 651.
        QTest::newRow("margin 5 gives offset 2") << 655 << 650 << 2 << 651;
        // 655 - 648 leaves 7 spare rows; the expected offset is 4 here, not 3, with the last row
        // at 4 + 648 - 1 = 651.
        QTest::newRow("margin 7 gives offset 4") << 655 << 648 << 4 << 651;
        QTest::newRow("square") << 800 << 800 << 0 << 654;
    }

    void thePictureIsFittedIntoTheSquareExactly()
    {
        QFETCH(int, Width);
        QFETCH(int, Height);
        QFETCH(int, First);
        QFETCH(int, Last);
        // A height of 655 makes the picture square 655 pixels wide; QTRY waits because the layout
        // follows the resize only after events run.
        FForm->resize(1251, 655);
        QTRY_COMPARE(FForm->Image1->width(), 655);
        Drop({Jpeg("fit.jpg", Width, Height)});
        const QImage Image = Shown();
        QCOMPARE(Image.size(), QSize(655, 655));
        const bool Portrait = Width < Height;
        // For portrait pictures the axes are swapped, so Along always runs along the long side and
        // Across measures the margin.
        const auto At = [&](int Along, int Across) {
            return Portrait ? Image.pixelColor(Across, Along) : Image.pixelColor(Along, Across);
        };
        const auto IsDark = [](QColor C) { return C.red() < 40 && C.green() < 60 && C.blue() < 80; };
        // Samples at both ends and at the middle of the long side.
        for (int Along : {0, 327, 654}) {
            // The row or column just outside the picture must be pure white, so the picture does
            // not reach past First or Last by even one pixel.
            if (First > 0) QCOMPARE(At(Along, First - 1), QColor(Qt::white));
            QVERIFY(IsDark(At(Along, First)));
            QVERIFY(IsDark(At(Along, Last)));
            if (Last < 654) QCOMPARE(At(Along, Last + 1), QColor(Qt::white));
        }
    }

    void tabChangesSetHeightsButtonsAndSelectionMode_data()
    {
        QTest::addColumn<int>("Tab");
        QTest::addColumn<bool>("WithEntries");
        QTest::addColumn<bool>("GridShown");
        QTest::addColumn<bool>("MultiSelect");
        for (bool WithEntries : {false, true}) {
            const char* Suffix = WithEntries ? ", with entries" : ", empty list";
            // Tab 0 is reached from tab 2, since it is active at start.
            QTest::newRow(qPrintable(QString("tab 0") + Suffix)) << 0 << WithEntries << false << true;
            QTest::newRow(qPrintable(QString("tab 1") + Suffix)) << 1 << WithEntries << true << false;
            // Tab 1 is the only one with single selection, and tabs 1 and 2 show the grid.
            QTest::newRow(qPrintable(QString("tab 2") + Suffix)) << 2 << WithEntries << true << true;
        }
    }

    void tabChangesSetHeightsButtonsAndSelectionMode()
    {
        QFETCH(int, Tab);
        QFETCH(bool, WithEntries);
        QFETCH(bool, GridShown);
        QFETCH(bool, MultiSelect);
        TForm1& F = *FForm;
        if (WithEntries) Drop({Jpeg("tab.jpg", 20, 10)});
        if (Tab == 0) F.PageControl1->setCurrentIndex(2);
        // Only the active tab's buttons change; the others keep the opposite state.
        F.EnableButtons(!WithEntries);
        F.PageControl1->setCurrentIndex(Tab);

        // The list leaves the grid room for all its rows below it, whatever height the tab set.
        QCOMPARE(F.ListBox1->height(), 731 - 158 - 300 - 6);
        QCOMPARE(F.PageControl1->height(), 158);
        // The bottom of the tab control is 730, the last row of the 731-pixel window.
        QCOMPARE(F.PageControl1->geometry().bottom(), 730);
        QCOMPARE(F.StringGrid1->isVisible(), GridShown);
        // The grid keeps 12 rows on every tab.
        QCOMPARE(F.StringGrid1->rowCount(), 12);
        QCOMPARE(F.ListBox1->selectionMode(),
                 MultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        // Filling the grid enables the map button as well.
        for (QPushButton* B : Buttons(F, ActionButtons)) {
            const bool Own = TabButtons[Tab].contains(B->objectName());
            if (GridShown && WithEntries && B->objectName() == "Google_BitBtn")
                QVERIFY(B->isEnabled());
            else
                QCOMPARE(B->isEnabled(), Own ? WithEntries : !WithEntries);
        }
        QVERIFY(!F.Save_BitBtn->isEnabled());
    }

    void aWindowResizeLaysOutAgain()
    {
        TForm1& F = *FForm;
        F.PageControl1->setCurrentIndex(1);
        F.resize(1400, 800);
        QTRY_COMPARE(F.Panel1->size(), QSize(800, 800));
        // The picture panel stays square at the window height, and the right panel takes the
        // remaining 1400 - 800 = 600 pixels.
        QCOMPARE(F.Panel2->geometry(), QRect(800, 0, 600, 800));
        // The same formula as at the start, now 800 - 158 - 300 - 6 = 336.
        QCOMPARE(F.ListBox1->height(), 800 - 158 - 300 - 6);
        QCOMPARE(F.StringGrid1->columnWidth(0), 180);
        // Column 0 is fixed at 180 pixels, and column 1 takes the rest of the width minus 186,
        // which is 180 plus 6 more.
        QCOMPARE(F.StringGrid1->columnWidth(1), F.StringGrid1->width() - 186);
    }

    void theSplitterMovesTheListBorderButLeavesRoomBelow()
    {
        TForm1& F = *FForm;
        const int Start = F.ListBox1->height();
        // Pressing at y 1 and moving to y 41 drags the splitter down by 40 pixels.
        QTest::mousePress(F.Splitter1, Qt::LeftButton, {}, QPoint(5, 1));
        QTest::mouseMove(F.Splitter1, QPoint(5, 41));
        QCOMPARE(F.ListBox1->height(), Start + 40);
        QCOMPARE(F.Splitter1->y(), F.ListBox1->height());
        // A drag far past the window is limited, so the check below can require exactly 30 pixels
        // between the splitter and the tab control.
        QTest::mouseMove(F.Splitter1, QPoint(5, 2000));
        QTest::mouseRelease(F.Splitter1, Qt::LeftButton);
        // geometry().bottom() is the splitter's last row, so the extra - 1 makes the difference
        // count only the free pixels between the two widgets.
        QCOMPARE(F.PageControl1->y() - F.Splitter1->geometry().bottom() - 1, 30);
    }

    void anErrorInAHandlerIsShownAndTheWindowCarriesOn()
    {
        const QString Kept = Jpeg("kept.jpg", 25, 10);
        const QString Vanishing = Jpeg("vanishing.jpg", 35, 10);
        Drop({Kept, Vanishing});
        // The file is deleted after it has been listed, so loading it when its entry is selected
        // fails.
        QFile::remove(Vanishing);
        FForm->ListBox1->setCurrentRow(1);
        QCOMPARE(FMessages.size(), 1);
        // The one message must name the missing file, and its entry stays in the list.
        QVERIFY2(FMessages[0].contains(Vanishing), qPrintable(FMessages[0]));
        QCOMPARE(FForm->ListBox1->count(), 2);

        FForm->ListBox1->setCurrentRow(0);
        QCOMPARE(FForm->jpg.Width(), 25);
        // Going back to a readable entry works and shows no further message.
        QCOMPARE(FMessages.size(), 1);
    }

    void realCameraFilesAreListedAndEachIsShown()
    {
        const QDir Corpus(QString(TESSEL_CORPUS_DIR) + "/exif-samples");
        // The sample folder is optional; without it the test is skipped rather than failed.
        if (!Corpus.exists()) QSKIP("no sample camera files");
        QStringList Files;
        for (const QString& Name : Corpus.entryList(QDir::Files, QDir::Name)) Files << Corpus.filePath(Name);
        Drop(Files);
        // Every JPEG is listed (damaged ones too, as far as their header goes), nothing else.
        for (const QString& Message : FMessages) QVERIFY2(!Message.contains("/jpg_"), qPrintable(Message));
        // Every file is either listed or refused with exactly one message.
        QCOMPARE(FForm->ListBox1->count() + FMessages.size(), Files.size());
        const QStringList Refused = FMessages;
        for (int I = 0; I < FForm->ListBox1->count(); ++I) {
            FForm->ListBox1->setCurrentRow(I);
            QVERIFY2(!Shown().isNull(), qPrintable(FForm->ListBox1->item(I)->text()));
        }
        // Showing the listed files must add no new messages to those from the drop.
        QCOMPARE(FMessages, Refused);
    }

    void anyEndButtonClosesTheWindow()
    {
        for (int I = 0; I < 3; ++I) {
            // Shown again on each pass because the previous click hid the window.
            FForm->show();
            FForm->PageControl1->setCurrentIndex(I);
            QTest::mouseClick(FForm->findChild<QPushButton*>(QString("Exit_BitBtn%1").arg(I)), Qt::LeftButton);
            QVERIFY(!FForm->isVisible());
        }
    }

    void messageBoxesHaveGermanButtons()
    {
        // The German translation is loaded into the application itself, so it also affects boxes
        // in later tests of this run.
        QVERIFY(LoadGermanTranslation(*QCoreApplication::instance()));
        QMessageBox Box;
        Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The & that marks a keyboard shortcut is removed before comparing.
        QCOMPARE(Box.button(QMessageBox::Yes)->text().remove('&'), "Ja");
        QCOMPARE(Box.button(QMessageBox::No)->text().remove('&'), "Nein");
        QCOMPARE(Box.button(QMessageBox::Cancel)->text().remove('&'), "Abbrechen");
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindow_test.moc"
