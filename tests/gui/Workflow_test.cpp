// The window as photographers use it: a refused question keeps the file shown marked, Unicode
// texts, capture times that renaming and sorting agree on, a layout that keeps every control and
// grid row in sight, one summary for a renaming run, deletes into the trash, renames that show what
// they will do and can be undone, the keys, and edits of many files at once.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include "BatchEditDialog.h"
#include "RadioGroup.h"
#include "RenamePreview.h"
#include "TestWindow.h"
#include "AlignLayout.h"
#include "UExifListView.h"
#include "Unit2.h"
#include "Unit4.h"
#include "rtl/DateUtils.h"

using namespace TestWindow;

namespace {

// The controls of a tab sheet that show whole inside it and overlap none of the others.
QStringList HiddenControls(QWidget& Sheet)
{
    // Each entry names a fault: "X outside" for a control not wholly inside the sheet, "X over Y"
    // for two controls that overlap. An empty list means the sheet passes.
    QStringList Hidden;
    QList<QWidget*> Controls;
    // Only visible push buttons, line edits and labels are checked. isVisibleTo(&Sheet) judges
    // visibility relative to the sheet, not the screen.
    for (QWidget* W : Sheet.findChildren<QWidget*>())
        if (W->isVisibleTo(&Sheet) && (qobject_cast<QPushButton*>(W) || qobject_cast<QLineEdit*>(W) || qobject_cast<QLabel*>(W)))
            Controls << W;
    const QRect Area(QPoint(0, 0), Sheet.size());
    for (QWidget* W : Controls) {
        // The rectangle is mapped into sheet coordinates, so that controls nested in inner widgets
        // compare against the same area.
        const QRect R(W->mapTo(&Sheet, QPoint(0, 0)), W->size());
        if (!Area.contains(R)) Hidden << W->objectName() + " outside";
        // The name comparison reports each overlapping pair once, under the alphabetically smaller
        // name.
        for (QWidget* Other : Controls)
            if (Other != W && W->objectName() < Other->objectName() &&
                R.intersects(QRect(Other->mapTo(&Sheet, QPoint(0, 0)), Other->size())))
                Hidden << W->objectName() + " over " + Other->objectName();
    }
    return Hidden;
}

}  // namespace

// Each test runs against a fresh main window from the fixture. Message and question boxes go to
// FBoxes, where queued answers stand in for the user and the texts shown are recorded.
class WorkflowTest : public QObject {
    Q_OBJECT

    TWindowFixture F;
    // References into the fixture, so the tests can name the temporary folder, the box stubs and
    // the window directly.
    QTemporaryDir& FDir = F.Dir;
    TBoxes& FBoxes = F.Boxes;
    std::unique_ptr<TForm1>& FForm = F.Form;

    // Writes a 40x30 picture whose EXIF carries a camera make and the given DateTime, and with
    // Original also DateTimeOriginal. It returns the path.
    QString Dated(const QString& Name, rtl::TDateTime Time, bool Original = false)
    {
        return Picture(FDir, Name, 40, 30, [=](TExifData& E) {
            E.SetCameraMake("Test");
            E.SetDateTime(Time);
            if (Original) E.SetDateTimeOriginal(Time);
        });
    }

    void ClickEntry(int Row)
    {
        QListWidget* List = FForm->ListBox1;
        // Clicks the middle of the row's visual rectangle in the viewport, the way a user picks an
        // entry.
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(List->item(Row)).center());
        // Lets the window handle the click, including any question it asks, before the test looks
        // at the result.
        QCoreApplication::processEvents();
    }

    // Typed by the user: the key press is what marks the value to be set.
    static void Type(QLineEdit* Edit, const QString& Text)
    {
        // The keystroke is what ticks the field's box. setText then replaces the "x" with the
        // wanted text.
        Edit->clear();
        QTest::keyClicks(Edit, "x");
        Edit->setText(Text);
    }

    // Keys reach the shortcuts of the active window only.
    bool Activate()
    {
        FForm->activateWindow();
        return QTest::qWaitForWindowActive(FForm.get());
    }

    QList<int> SelectedRows() const
    {
        // Rows are returned in the order selectedItems gives them, which the single-row
        // comparisons below do not depend on.
        QList<int> Rows;
        for (QListWidgetItem* Item : FForm->ListBox1->selectedItems()) Rows << FForm->ListBox1->row(Item);
        return Rows;
    }

private slots:
    // Fixture setup that must succeed once before any test runs.
    void initTestCase() { QVERIFY(F.Start()); }

    void init() { QVERIFY(F.NewWindow()); }

    void cleanup()
    {
        FForm->Save_BitBtn->setEnabled(false);
        // Destroying the window after each test means init always starts from an empty window.
        FForm.reset();
    }

    void answeringNoToAClickKeepsTheShownFileMarked_data()
    {
        QTest::addColumn<int>("Tab");
        QTest::newRow("single selection") << 1;
        QTest::newRow("multiple selection") << 2;
    }

    // Runs once with the single-selection tab and once with the multiple-selection tab, as set by
    // the _data rows.
    void answeringNoToAClickKeepsTheShownFileMarked()
    {
        QFETCH(int, Tab);
        const QStringList Files = {Dated("a.jpg", 1000), Dated("b.jpg", 2000), Dated("c.jpg", 3000)};
        Drop(*FForm, Files);
        FForm->PageControl1->setCurrentIndex(1);
        // Changing the orientation on tab 1 leaves an unsaved edit. That edit is why clicking
        // another entry asks a question.
        QTest::mouseClick(FForm->Orientation_BitBtn, Qt::LeftButton);
        FForm->PageControl1->setCurrentIndex(Tab);
        // One queued No. The check below then requires that exactly one question was asked.
        FBoxes.Answers = {false};
        ClickEntry(2);
        QCOMPARE(FBoxes.Questions.size(), 1);
        // After No, both the current row and the selection must stay on the first file, and its
        // edit must still be unsaved.
        QCOMPARE(FForm->ListBox1->currentRow(), 0);
        QCOMPARE(SelectedRows(), QList<int>{0});
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Files[0]);
        QVERIFY(FForm->Save_BitBtn->isEnabled());
        // Yes moves on.
        ClickEntry(2);
        // The second click moves on to the third file and selects only that row.
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Files[2]);
        QCOMPARE(SelectedRows(), QList<int>{2});
    }

    void unicodeTextsAreTakenAndSaved()
    {
        const QString File = Dated("text.jpg", 1000);
        Drop(*FForm, {File});
        FForm->PageControl1->setCurrentIndex(1);
        // Every input box gets this text containing non-ASCII letters, whatever its prompt.
        FBoxes.InputAnswer = [](const QString&) { return QString("Brücke über die Spree"); };
        QTest::mouseClick(FForm->Description_BitBtn, Qt::LeftButton);
        QCOMPARE(FBoxes.Messages, QStringList());
        QCOMPARE(Cell(*FForm, 9), "Brücke über die Spree");
        QVERIFY(Activate());
        // Ctrl+S saves, which disables the Save button, and the grid must still show the text as
        // read back.
        QTest::keyClick(FForm.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!FForm->Save_BitBtn->isEnabled());
        QCOMPARE(Cell(*FForm, 9), "Brücke über die Spree");
        const QStringList Read = ExiftoolValues(File, {"IFD0:ImageDescription"});
        // An empty result means exiftool gave nothing, and the file check is then skipped.
        if (!Read.isEmpty()) QCOMPARE(Read, QStringList{"Brücke über die Spree"});
    }

    void anInputBoxIsWideEnoughForItsTitle()
    {
        // Removes the input box stub so a real QInputDialog opens. FBoxes.Install restores the
        // stubs afterwards.
        SetInputBoxProc({});
        int Width = 0;
        // The zero-delay timer fires inside the dialog's modal loop. It records the width and
        // rejects, so InputBox returns the default "Alt".
        QTimer::singleShot(0, this, [&] {
            auto* Box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!Box) return;
            Width = Box->width();
            Box->reject();
        });
        QCOMPARE(InputBox("Bildbeschreibung:", "Alt", "Alt"), QString("Alt"));
        FBoxes.Install();
        QVERIFY2(Width >= WidthForTitle("Bildbeschreibung:"), qPrintable(QString::number(Width)));
        // The reduced edition's date dialog must likewise be at least as wide as its own title
        // needs.
        TForm2 Reduced(nullptr, TEdition::Exifette);
        QVERIFY(Reduced.width() >= WidthForTitle(Reduced.windowTitle()));
    }

    void aNewCaptureTimeGoesIntoEveryDateRenamingAndSortingRead()
    {
        const QString File = Picture(FDir, "IMG_1.JPG", 40, 30, [](TExifData& E) {
            E.SetDateTime(rtl::EncodeDateTime(2010, 2, 3, 4, 5, 6, 0));
            E.SetDateTimeOriginal(rtl::EncodeDateTime(2010, 2, 3, 4, 5, 6, 0));
            // Sub-second digits are set on the original time so that a later date change has them
            // to clear.
            E.Sections(esDetails).SetStringValue(ttSubsecTimeOriginal, "053");
        });
        const QString Later = Dated("later.jpg", rtl::EncodeDate(2015, 1, 1));
        Drop(*FForm, {File, Later});
        FForm->PageControl1->setCurrentIndex(1);
        FForm->DateDialog = [](TForm2& Dialog) {
            Dialog.DateTimePicker1->setDate(QDate(2019, 5, 1));
            // The dialog sets 13:45:10.053. The sort key and both stored tags then hold whole
            // seconds, 13:45:10.
            Dialog.DateTimePicker2->setTime(QTime(13, 45, 10, 53));
            return true;
        };
        QTest::mouseClick(FForm->Change_Date_BitBtn, Qt::LeftButton);
        QTest::mouseClick(FForm->Save_BitBtn, Qt::LeftButton);
        QCOMPARE(FBoxes.Messages, QStringList());
        QCOMPARE(FForm->EntryKey(0), rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
        const QStringList Read = ExiftoolValues(File, {"ModifyDate", "DateTimeOriginal", "SubSecTimeOriginal",
                                                       "XMP:DateTimeOriginal"});
        if (!Read.isEmpty())
            QCOMPARE(Read.mid(0, 3), (QStringList{"2019:05:01 13:45:10", "2019:05:01 13:45:10", "-"}));
        // Sorting and renaming take the new time.
        FForm->PageControl1->setCurrentIndex(2);
        QTest::mouseClick(FForm->Sort_BitBtn, Qt::LeftButton);
        // The 2015 picture now sorts before the edited one, which proves sorting reads the new
        // 2019 time.
        QCOMPARE(F.Entries(), (QStringList{Later, File}));
        FForm->PageControl1->setCurrentIndex(0);
        FForm->ListBox1->clearSelection();
        FForm->ListBox1->item(1)->setSelected(true);
        QTest::mouseClick(FForm->Date_BitBtn, Qt::LeftButton);
        // The renamed file takes the new capture time as its date prefix.
        QCOMPARE(F.Entries()[1], FDir.filePath("20190501_134510_IMG_1.JPG"));
    }

    void aDateWrittenWhileRenamingSortsTheEntry()
    {
        const QString Undated = Picture(FDir, "undated.jpg", 40, 30, [](TExifData& E) { E.SetCameraMake("Test"); });
        Drop(*FForm, {Undated});
        FForm->ListBox1->selectAll();
        FForm->DateChoiceDialog = [](TForm4& Dialog) {
            Dialog.DateTimePicker1->setDate(QDate(2022, 7, 8));
            Dialog.DateTimePicker2->setTime(QTime(9, 10, 11));
            // Item 1 of the radio group is chosen here. The dialog's date and time must then be
            // both the new name's prefix and the entry's sort key.
            Dialog.RadioGroup1->SetItemIndex(1);
            return true;
        };
        QTest::mouseClick(FForm->Date_BitBtn, Qt::LeftButton);
        QCOMPARE(F.Entries(), QStringList{FDir.filePath("20220708_091011_undated.jpg")});
        QCOMPARE(FForm->EntryKey(0), rtl::EncodeDateTime(2022, 7, 8, 9, 10, 11, 0));
    }

    void theGridShowsAllRowsAndTheSplitterStaysOnTabChanges()
    {
        Drop(*FForm, {Dated("grid.jpg", 1000)});
        for (const QSize Size : {QSize(1251, 731), QSize(900, 560), TForm1::MinimumClientSize}) {
            FForm->resize(Size);
            QCoreApplication::processEvents();
            for (int Tab : {1, 2}) {
                FForm->PageControl1->setCurrentIndex(Tab);
                // Row 11 is the last row the check expects. Its bottom must lie inside the
                // viewport on both tabs at each size, down to the minimum.
                const QRect Last = FForm->StringGrid1->visualRect(FForm->StringGrid1->model()->index(11, 0));
                QVERIFY2(Last.bottom() < FForm->StringGrid1->viewport()->height(),
                         qPrintable(QString("%1x%2, tab %3").arg(Size.width()).arg(Size.height()).arg(Tab)));
            }
        }
        FForm->resize(1251, 731);
        FForm->PageControl1->setCurrentIndex(0);
        // The press at y=1 followed by a move to y=-39 drags the splitter 40 pixels up.
        QTest::mousePress(FForm->Splitter1, Qt::LeftButton, {}, QPoint(5, 1));
        QTest::mouseMove(FForm->Splitter1, QPoint(5, -39));
        QTest::mouseRelease(FForm->Splitter1, Qt::LeftButton);
        // The list height set by the drag must not change when any tab is shown.
        const int Chosen = FForm->ListBox1->height();
        for (int Tab : {1, 2, 0}) {
            FForm->PageControl1->setCurrentIndex(Tab);
            QCOMPARE(FForm->ListBox1->height(), Chosen);
        }
    }

    void everyControlShowsWholeDownToTheSmallestWindow_data()
    {
        QTest::addColumn<int>("Edition");
        QTest::newRow("Exifant") << int(TEdition::Exifant);
        QTest::newRow("Exifette") << int(TEdition::Exifette);
    }

    void everyControlShowsWholeDownToTheSmallestWindow()
    {
        QFETCH(int, Edition);
        QVERIFY(F.NewWindow(TEdition(Edition)));
        // The window cannot shrink below MinimumClientSize, so the smallest size tested is the
        // smallest a user can reach.
        QCOMPARE(FForm->minimumSize(), TForm1::MinimumClientSize);
        for (const QSize Size : {QSize(900, 560), TForm1::MinimumClientSize, QSize(1280, 800)}) {
            FForm->resize(Size);
            for (int Tab : {0, 1, 2}) {
                FForm->PageControl1->setCurrentIndex(Tab);
                // Lets the layout settle after the resize and tab change, before positions are
                // measured.
                QCoreApplication::processEvents();
                QWidget& Sheet = *FForm->PageControl1->currentWidget();
                QCOMPARE(HiddenControls(Sheet), QStringList());
            }
        }
    }

    void thePictureIsFittedAgainWhenTheWindowChangesSize()
    {
        Drop(*FForm, {Picture(FDir, "fit.jpg", 400, 300)});
        for (const QSize Size : {QSize(900, 560), QSize(1280, 800)}) {
            FForm->resize(Size);
            // QTRY_COMPARE waits for the refit. The shown picture must be as wide as the image
            // widget in device pixels.
            QTRY_COMPARE(Shown(*FForm).width(), qRound(FForm->Image1->width() * FForm->Image1->devicePixelRatioF()));
            QVERIFY(FForm->Image1->width() <= FForm->Image1->height());
        }
    }

    void aRenamingRunShowsItsNamesAndEndsWithOneSummary()
    {
        const rtl::TDateTime Same = rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);
        QStringList Files;
        // All three files share one capture time, so the format gives each the same new name.
        for (const char* Name : {"p1.jpg", "p2.jpg", "p3.jpg"}) Files << Dated(Name, Same, true);
        Drop(*FForm, Files);
        FForm->ListBox1->selectAll();
        FForm->Edit1->setText("yyyy-mm-dd hh.nn.ss");
        // Cancelled after seeing the names: nothing is renamed.
        F.PreviewAnswer = false;
        QTest::mouseClick(FForm->Date_BitBtn, Qt::LeftButton);
        QCOMPARE(F.Previews.size(), 1);
        QCOMPARE(F.Previews[0].size(), 3);
        // The preview pairs each old path with its planned new path. The second file is planned to
        // take the same name as the first.
        QCOMPARE(F.Previews[0][1], qMakePair(Files[1], FDir.filePath("2019-05-01 13.45.10.jpg")));
        QCOMPARE(F.Entries(), Files);
        QVERIFY(!FForm->CanUndoRename());

        F.PreviewAnswer = true;
        QTest::mouseClick(FForm->Date_BitBtn, Qt::LeftButton);
        // Only the first file gets the name. The other two keep theirs, and exactly one summary
        // message reports both.
        QCOMPARE(F.Entries(), (QStringList{FDir.filePath("2019-05-01 13.45.10.jpg"), Files[1], Files[2]}));
        QCOMPARE(FBoxes.Messages.size(), 1);
        const QString Summary = FBoxes.Messages[0];
        QVERIFY2(Summary.startsWith("2 von 3 Dateien behielten ihren Namen:"), qPrintable(Summary));
        QVERIFY(Summary.contains(Files[1] + ": eine Datei dieses Namens gibt es schon (Fehler 17)"));
        QVERIFY(Summary.contains(Files[2]));

        // The last run is undone, from the menu and with Ctrl+Z alike.
        FForm->PopupMenu1Popup();
        QVERIFY(FForm->pm_undoRename->isVisible());
        FForm->pm_undoRename->trigger();
        QCOMPARE(F.Entries(), Files);
        QVERIFY(QFileInfo::exists(Files[0]) && !QFileInfo::exists(FDir.filePath("2019-05-01 13.45.10.jpg")));
        FForm->PopupMenu1Popup();
        QVERIFY(!FForm->pm_undoRename->isVisible());
    }

    void aSummaryOfHundredsOfFilesStillFitsTheScreen()
    {
        QStringList Lines;
        for (int I = 0; I < 499; ++I) Lines << QString("/fotos/IMG_%1.JPG: Fehler 17").arg(I);
        const QStringList Shown = SummaryMessage("499 von 500 Dateien behielten ihren Namen:", Lines).split("\r\n");
        // 499 lines give the heading, the first 20 lines and one tail line, with 499 - 20 = 479
        // counted as remaining.
        QCOMPARE(Shown.size(), 1 + 20 + 1);
        QCOMPARE(Shown[20], Lines[19]);
        QCOMPARE(Shown.last(), "… und 479 weitere");
        // With only two lines there is no tail, just the heading and both lines joined by CRLF.
        QCOMPARE(SummaryMessage("H:", Lines.mid(0, 2)), "H:\r\n" + Lines[0] + "\r\n" + Lines[1]);
    }

    void deletingMovesTheFileIntoTheTrash()
    {
        const QStringList Files = {Dated("t1.jpg", 1000), Dated("t2.jpg", 2000)};
        Drop(*FForm, Files);
        QVERIFY(Activate());
        FForm->ListBox1->setFocus();
        // The one queued No keeps the file. The second Delete then finds no queued answer and goes
        // ahead.
        FBoxes.Answers = {false};
        QTest::keyClick(FForm->ListBox1, Qt::Key_Delete);
        QCOMPARE(FBoxes.Questions.size(), 1);
        QVERIFY(FBoxes.Questions[0].contains(Files[0]) && FBoxes.Questions[0].contains("Papierkorb"));
        QVERIFY(QFileInfo::exists(Files[0]));
        QTest::keyClick(FForm->ListBox1, Qt::Key_Delete);
        QCOMPARE(F.Entries(), Files.mid(1));
        QVERIFY(!QFileInfo::exists(Files[0]));
        // The trash is the freedesktop layout under xdg/Trash in the temporary folder. The file
        // goes to files, and a .trashinfo record goes to info.
        QVERIFY(QFileInfo::exists(FDir.filePath("xdg/Trash/files/t1.jpg")));
        QVERIFY(QFileInfo::exists(FDir.filePath("xdg/Trash/info/t1.jpg.trashinfo")));
    }

    void theKeysActOnTheListAndTheData()
    {
        const QStringList Files = {Dated("k1.jpg", 1000), Dated("k2.jpg", 2000)};
        Drop(*FForm, Files);
        QVERIFY(Activate());
        FForm->ListBox1->setFocus();
        // F2: the rename box for the current file.
        QTest::keyClick(FForm->ListBox1, Qt::Key_F2);
        // F2 opens one input box prefilled with the current file's name.
        QCOMPARE(FBoxes.Inputs, QStringList{"neuer Name:|k1.jpg|k1.jpg"});
        QTest::keyClick(FForm->ListBox1, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(FForm->ListBox1->selectedItems().size(), 2);
        // Ctrl+C in the EXIF list copies the rows selected there.
        TExifListView& View = *FForm->ExifListView;
        View.setFocus();
        View.clearSelection();
        View.topLevelItem(0)->setSelected(true);
        QApplication::clipboard()->clear();
        QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
        // Only the selected row's first column is copied, ending in CRLF.
        QCOMPARE(QApplication::clipboard()->text(), View.topLevelItem(0)->text(0) + "\r\n");
    }

    void oneDialogEditsAllSelectedFiles()
    {
        const QStringList Files = {Dated("b1.jpg", rtl::EncodeDateTime(2019, 5, 1, 10, 0, 0, 0), true),
                                   Dated("b2.jpg", rtl::EncodeDateTime(2019, 5, 2, 10, 0, 0, 0), true)};
        const QString Vanishing = Dated("b3.jpg", 1000);
        Drop(*FForm, Files + QStringList{Vanishing});
        FForm->ListBox1->selectAll();
        // The third file is removed after it was listed, so the batch run must report exactly that
        // file as unchanged.
        QFile::remove(Vanishing);
        int Shown = 0;
        FForm->BatchDialog = [&](TBatchEditDialog& Dialog) {
            ++Shown;
            Type(Dialog.DescriptionEdit, "Brücke über die Spree");
            Type(Dialog.KeywordsEdit, "Berlin, Spree");
            Dialog.RatingEdit->setValue(4);
            Type(Dialog.CreatorEdit, "Jörg Müller");
            Type(Dialog.PositionEdit, "52.518611, 13.408333");
            Dialog.ShiftSign->setCurrentIndex(1);
            // Shift sign index 1 with 1:30 moves 10:00 back to 08:30, as the sort key and tags
            // checked below show.
            Dialog.ShiftTime->setTime(QTime(1, 30, 0));
            // Ticked by typing; the comment and copyright, untouched, stay as they are.
            return Dialog.DescriptionBox->isChecked() && !Dialog.CommentBox->isChecked() && Dialog.ShiftBox->isChecked();
        };
        FForm->PopupMenu1Popup();
        QVERIFY(FForm->pm_batch->isVisible());
        FForm->pm_batch->trigger();
        QCOMPARE(Shown, 1);
        QCOMPARE(FBoxes.Messages.size(), 1);
        QVERIFY2(FBoxes.Messages[0].startsWith("1 von 3 Dateien wurden nicht geändert:\r\n" + Vanishing + ": "),
                 qPrintable(FBoxes.Messages[0]));
        // The first file's sort key follows the shifted time without being reloaded.
        QCOMPARE(FForm->EntryKey(0), rtl::EncodeDateTime(2019, 5, 1, 8, 30, 0, 0));
        for (const QString& File : Files) {
            const QStringList Read = ExiftoolValues(File, {"ImageDescription", "IPTC:Keywords", "Rating", "XPAuthor",
                                                           "GPSLatitude#", "DateTimeOriginal", "Copyright"});
            if (Read.isEmpty()) QSKIP("exiftool is not installed");
            QCOMPARE(Read.mid(0, 5), (QStringList{"Brücke über die Spree", "Berlin, Spree", "4", "Jörg Müller", "52.518611"}));
            // Only the time is compared, because the two files' dates differ by a day.
            QVERIFY(Read[5].endsWith(" 08:30:00"));
            QCOMPARE(Read[6], "-");
        }
    }

    void theBatchDialogRefusesAnUnreadablePosition()
    {
        TBatchEditDialog Dialog;
        TExifData Data;
        TIPTCData IPTC;
        Dialog.Prepare({"a.jpg"}, Data, IPTC);
        QVERIFY(!Dialog.DescriptionBox->isChecked());
        // Text that cannot be read as a position still ticks its box, as typing does.
        QTest::keyClicks(Dialog.PositionEdit, "irgendwo");
        QVERIFY(Dialog.PositionBox->isChecked());
        QVERIFY(!Dialog.Validate().isEmpty());
        // accept() runs the validation. The refusal shows one message and the dialog ends as
        // Rejected.
        Dialog.accept();
        QCOMPARE(FBoxes.Messages.size(), 1);
        QCOMPARE(Dialog.result(), int(QDialog::Rejected));
    }
};

// Creates the application and runs every private slot, with init and cleanup around each test.
QTEST_MAIN(WorkflowTest)
#include "Workflow_test.moc"
