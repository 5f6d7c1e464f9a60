// The file list's context menu, moving and renaming entries, selecting all and the two sort
// orders.
#include <QDateEdit>
#include <QFileInfo>
#include <QTimeEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "TestWindow.h"
#include "RadioGroup.h"
#include "UExifListView.h"
#include "Unit4.h"
#include "rtl/DateUtils.h"

using namespace TestWindow;

// Tests of the list's context menu, deleting, renaming, moving, selecting, sorting and renaming by
// date. Each test starts with a fresh window and destroys it in cleanup.
class ListOperationsTest : public QObject {
    Q_OBJECT

    TWindowFixture F;
    QTemporaryDir& FDir = F.Dir;
    TBoxes& FBoxes = F.Boxes;
    std::unique_ptr<TForm1>& FForm = F.Form;

    // Every file gets a camera make, so it carries metadata even when undated. Passing -700000.0,
    // the "no key" value, leaves DateTime unset.
    QString Dated(const QString& Name, rtl::TDateTime Key)
    {
        return Picture(FDir, Name, 16, 8, [Key](TExifData& E) {
            E.SetCameraMake("Test");
            if (Key != -700000.0) E.SetDateTime(Key);
        });
    }

    QStringList Entries() const { return F.Entries(); }

    // Reads the key of each row in list order, so tests can check that keys move with their files.
    QList<double> Keys() const
    {
        QList<double> Result;
        for (int I = 0; I < FForm->ListBox1->count(); ++I) Result << FForm->EntryKey(I);
        return Result;
    }

    // Opens the context menu over entry Row (-1: below the entries) and closes it again.
    void OpenMenuAt(int Row)
    {
        // Row -1 aims 5 pixels above the viewport's bottom, below the few entries these tests
        // drop. The code emits the signal a right-click raises, then hides the menu so the next
        // call starts with it closed.
        const QPoint At = Row >= 0 ? FForm->ListBox1->visualItemRect(FForm->ListBox1->item(Row)).center()
                                   : QPoint(5, FForm->ListBox1->viewport()->height() - 5);
        emit FForm->ListBox1->customContextMenuRequested(At);
        FForm->PopupMenu1->hide();
    }

    // Actions are listed by object name. A separator has an empty name, which shows as "" in the
    // expected lists.
    QStringList VisibleItems() const
    {
        QStringList Result;
        for (QAction* A : FForm->PopupMenu1->actions())
            if (A->isVisible()) Result << A->objectName();
        return Result;
    }

private slots:
    void initTestCase() { QVERIFY(F.Start()); }

    void init() { QVERIFY(F.NewWindow()); }

    void cleanup() { FForm.reset(); }

    // The first entry has no up item and the last has no down item. No undo item appears because
    // nothing has been renamed yet.
    void theMenuShowsWhatFitsTheEntryItWasOpenedOn()
    {
        OpenMenuAt(-1);
        QVERIFY(VisibleItems().isEmpty());
        Drop(*FForm, {Dated("m1.jpg", 1), Dated("m2.jpg", 2), Dated("m3.jpg", 3)});
        OpenMenuAt(0);
        // After a separator: editing the selected files; undoing a renaming only after one.
        QCOMPARE(VisibleItems(), (QStringList{"pm_remove", "pm_delete", "pm_rename", "pm_down", "", "pm_batch"}));
        OpenMenuAt(1);
        QCOMPARE(VisibleItems(), (QStringList{"pm_remove", "pm_delete", "pm_rename", "pm_up", "pm_down", "", "pm_batch"}));
        OpenMenuAt(2);
        QCOMPARE(VisibleItems(), (QStringList{"pm_remove", "pm_delete", "pm_rename", "pm_up", "", "pm_batch"}));
    }

    // Each row gives the tab, the current row expected after removing the last entry, and whether
    // entry 0 stays selected.
    void removingAnEntryShowsWhatIsCurrentThen_data()
    {
        QTest::addColumn<int>("Tab");
        QTest::addColumn<int>("Current");
        QTest::addColumn<bool>("FirstSelected");
        QTest::newRow("several selected") << 0 << 1 << true;
        QTest::newRow("one selected") << 1 << 0 << true;
    }

    void removingAnEntryShowsWhatIsCurrentThen()
    {
        QFETCH(int, Tab);
        QFETCH(int, Current);
        QFETCH(bool, FirstSelected);
        const QStringList Files = {Dated("r1.jpg", 1), Dated("r2.jpg", 2), Dated("r3.jpg", 3)};
        Drop(*FForm, Files);
        FForm->PageControl1->setCurrentIndex(Tab);
        // Only row 2 is current and selected before the menu is opened on it.
        FForm->ListBox1->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
        OpenMenuAt(2);
        FForm->pm_remove->trigger();
        QCOMPARE(Entries(), Files.mid(0, 2));
        // Removing takes the entry off the list but leaves the file on disk.
        QVERIFY(QFileInfo::exists(Files[2]));
        QCOMPARE(FForm->ListBox1->currentRow(), Current);
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Files[Current]);
        QCOMPARE(FForm->ListBox1->item(0)->isSelected(), FirstSelected);
    }

    // Removing the only entry empties the picture, the full list and the grid's value column. The
    // captions stay, and the buttons that need a file are disabled.
    void removingTheOnlyEntryClearsTheViews()
    {
        Drop(*FForm, {Dated("only.jpg", 1)});
        FForm->PageControl1->setCurrentIndex(1);
        QVERIFY(!Cell(*FForm, 1).isNull());
        OpenMenuAt(0);
        FForm->pm_remove->trigger();
        QCOMPARE(FForm->ListBox1->count(), 0);
        QVERIFY(FForm->Image1->pixmap().isNull());
        QCOMPARE(FForm->ExifListView->topLevelItemCount(), 0);
        for (int Row = 0; Row < 12; ++Row) QCOMPARE(Cell(*FForm, Row), "");
        QCOMPARE(Cell(*FForm, 3, 0), "Orientierung");
        QVERIFY(!FForm->Orientation_BitBtn->isEnabled());
        QVERIFY(!FForm->Sort_BitBtn->isEnabled());
    }

    // Deleting acts on the entry under the menu, not on the one shown. A "no" leaves the file and
    // the list unchanged.
    void deletingAsksAndActsOnTheEntryTheMenuWasOpenedOn()
    {
        const QStringList Files = {Dated("d1.jpg", 1), Dated("d2.jpg", 2)};
        Drop(*FForm, Files);
        // The menu is opened on entry 1 while entry 0 is shown.
        OpenMenuAt(1);
        FBoxes.Answers = {false};
        FForm->pm_delete->trigger();
        QCOMPARE(FBoxes.Questions.size(), 1);
        QVERIFY(FBoxes.Questions[0].contains(Files[1]));
        QVERIFY(QFileInfo::exists(Files[1]));
        QCOMPARE(Entries(), Files);

        FBoxes.Answers = {true};
        FForm->pm_delete->trigger();
        QVERIFY(!QFileInfo::exists(Files[1]));
        QVERIFY(QFileInfo::exists(Files[0]));
        QCOMPARE(Entries(), Files.mid(0, 1));
    }

    // The file is removed behind the list's back, so deleting fails with the system error code 2.
    // The entry stays listed.
    void aFailedDeletionNamesTheFileAndTheErrorCode()
    {
        const QString File = Dated("vanish.jpg", 1);
        Drop(*FForm, {File});
        QFile::remove(File);
        OpenMenuAt(0);
        FForm->pm_delete->trigger();
        QCOMPARE(FBoxes.Messages, QStringList{"Löschen von " + File + " scheiterte mit Fehler: 2"});
        QCOMPARE(Entries(), QStringList{File});
    }

    // Renaming keeps the entry's place and its key of 20. Renaming onto an existing name fails
    // with code 17, and both files keep their bytes.
    void renamingKeepsKeyAndPlaceAndNeverReplacesAFile()
    {
        const QStringList Files = {Dated("n1.jpg", 10), Dated("n2.jpg", 20)};
        Drop(*FForm, Files);
        FBoxes.InputAnswer = [](const QString&) { return QString("neu.jpg"); };
        OpenMenuAt(1);
        FForm->pm_rename->trigger();
        const QString Renamed = FDir.filePath("neu.jpg");
        // Each entry records the prompt, then the text shown for the entry, then the default
        // answer, separated by |.
        QCOMPARE(FBoxes.Inputs, QStringList{"neuer Name:|n2.jpg|n2.jpg"});
        QCOMPARE(Entries(), (QStringList{Files[0], Renamed}));
        QCOMPARE(Keys(), (QList<double>{10, 20}));
        QVERIFY(QFileInfo::exists(Renamed) && !QFileInfo::exists(Files[1]));

        // Onto an existing file: refused with the system's error code, both files kept.
        const QByteArray Before = FileBytes(Files[0]);
        FBoxes.InputAnswer = [](const QString&) { return QString("n1.jpg"); };
        OpenMenuAt(1);
        FForm->pm_rename->trigger();
        QCOMPARE(FBoxes.Messages, QStringList{"Umbenennen von " + Renamed + " scheiterte mit Fehler: 17"});
        QCOMPARE(Entries(), (QStringList{Files[0], Renamed}));
        QCOMPARE(FileBytes(Files[0]), Before);
        QVERIFY(QFileInfo::exists(Renamed));
    }

    // The row names are the empty name, the current and parent folders, a subfolder and a path up
    // one level.
    void namesThatLeaveTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("Name");
        for (const char* Name : {"", ".", "..", "sub/x.jpg", "../x.jpg"}) QTest::newRow(Name) << QString(Name);
    }

    void namesThatLeaveTheFolderAreRefused()
    {
        QFETCH(QString, Name);
        const QString File = Dated("stay.jpg", 1);
        Drop(*FForm, {File});
        FBoxes.InputAnswer = [Name](const QString&) { return Name; };
        OpenMenuAt(0);
        FForm->pm_rename->trigger();
        QCOMPARE(FBoxes.Messages.size(), 1);
        QCOMPARE(Entries(), QStringList{File});
        QVERIFY(QFileInfo::exists(File));
    }

    // The single click before the double-click makes the entry current, as the press of a real
    // double-click would.
    void aDoubleClickRenames()
    {
        const QString File = Dated("dbl.jpg", 1);
        Drop(*FForm, {File});
        FBoxes.InputAnswer = [](const QString&) { return QString("doppelt.jpg"); };
        const QRect Rect = FForm->ListBox1->visualItemRect(FForm->ListBox1->item(0));
        // The press of a double-click comes first.
        QTest::mouseClick(FForm->ListBox1->viewport(), Qt::LeftButton, {}, Rect.center());
        QTest::mouseDClick(FForm->ListBox1->viewport(), Qt::LeftButton, {}, Rect.center());
        QCOMPARE(Entries(), QStringList{FDir.filePath("doppelt.jpg")});
    }

    // Moving row 2 up swaps it with row 1. The key and the current row follow the file. Since the
    // keys are 1, 2 and 3, a date sort then brings back the dropped order.
    void movingUpAndDownKeepsTheKeysWithTheirFiles()
    {
        const QStringList Files = {Dated("u1.jpg", 1), Dated("u2.jpg", 2), Dated("u3.jpg", 3)};
        Drop(*FForm, Files);
        OpenMenuAt(2);
        FForm->pm_up->trigger();
        QCOMPARE(Entries(), (QStringList{Files[0], Files[2], Files[1]}));
        QCOMPARE(Keys(), (QList<double>{1, 3, 2}));
        QCOMPARE(FForm->ListBox1->currentRow(), 1);
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Files[2]);
        OpenMenuAt(0);
        FForm->pm_down->trigger();
        QCOMPARE(Entries(), (QStringList{Files[2], Files[0], Files[1]}));
        QCOMPARE(Keys(), (QList<double>{3, 1, 2}));
        // A date sort still finds each file by its date.
        FForm->PageControl1->setCurrentIndex(2);
        QTest::mouseClick(FForm->Sort_BitBtn, Qt::LeftButton);
        QCOMPARE(Entries(), Files);
    }

    void bothButtonsSelectEveryEntry()
    {
        Drop(*FForm, {Dated("s1.jpg", 1), Dated("s2.jpg", 2), Dated("s3.jpg", 3)});
        QTest::mouseClick(FForm->SelAllFiles_BitBtn, Qt::LeftButton);
        QCOMPARE(FForm->ListBox1->selectedItems().size(), 3);
        FForm->ListBox1->clearSelection();
        FForm->PageControl1->setCurrentIndex(2);
        QTest::mouseClick(FForm->SelAllPics_BitBtn, Qt::LeftButton);
        QCOMPARE(FForm->ListBox1->selectedItems().size(), 3);
    }

    // The date sort puts the undated key -700000.0 first, then Earlier, then Later. The button
    // text swaps between the two orders and is padded with trailing spaces.
    void theSortButtonTogglesDateAndNameOrder()
    {
        const rtl::TDateTime Later = rtl::EncodeDate(2019, 1, 2);
        const rtl::TDateTime Earlier = rtl::EncodeDate(2018, 5, 6);
        const QStringList Files = {Dated("b.jpg", Later), Dated("C.jpg", -700000.0), Dated("a.jpg", Earlier)};
        Drop(*FForm, Files);
        FForm->PageControl1->setCurrentIndex(2);
        QCOMPARE(FForm->Sort_BitBtn->text(), "Bilderliste nach Aufnahmedatum sortieren  ");
        QTest::mouseClick(FForm->Sort_BitBtn, Qt::LeftButton);
        QCOMPARE(Entries(), (QStringList{Files[1], Files[2], Files[0]}));
        QCOMPARE(Keys(), (QList<double>{-700000.0, Earlier, Later}));
        QCOMPARE(FForm->Sort_BitBtn->text(), "Bilderliste nach Namen sortieren          ");
        QCOMPARE(FForm->ListBox1->currentRow(), 0);
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), Files[1]);
        // CompareDates compares the rows' keys: negative when the first row's key is smaller, 0
        // for the same row.
        QVERIFY(FForm->CompareDates(0, 1) < 0 && FForm->CompareDates(2, 1) > 0 && FForm->CompareDates(1, 1) == 0);

        // After a date sort, a new file goes to the end.
        const QString Late = Dated("0.jpg", 1);
        Drop(*FForm, {Late});
        QCOMPARE(Entries().last(), Late);

        // Name order, case-insensitive over the whole path, lasts for later drops.
        QTest::mouseClick(FForm->Sort_BitBtn, Qt::LeftButton);
        QCOMPARE(Entries(), (QStringList{Late, Files[2], Files[0], Files[1]}));
        QCOMPARE(FForm->Sort_BitBtn->text(), "Bilderliste nach Aufnahmedatum sortieren  ");
        QVERIFY(FForm->NameOrder());
        const QString Middle = Dated("bb.jpg", 5);
        Drop(*FForm, {Middle});
        // Name order stays in force, so bb.jpg is inserted between b.jpg and C.jpg and keeps its
        // key of 5.
        QCOMPARE(Entries(), (QStringList{Late, Files[2], Files[0], Middle, Files[1]}));
        QCOMPARE(FForm->EntryKey(3), 5.0);
    }

    // Selected files are renamed to yyyyMMdd_HHmmss_ plus the old name. DateTimeOriginal wins over
    // DateTime: 2019, not 2020. A file with only DateTime uses it, giving 20210203_000000.
    void selectedFilesAreNamedAfterTheirCaptureTime()
    {
        const rtl::TDateTime Taken = rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);
        const QString Original = Picture(FDir, "IMG_1234.JPG", 16, 8, [Taken](TExifData& E) {
            E.SetDateTimeOriginal(Taken);
            E.SetDateTime(rtl::EncodeDate(2020, 1, 1));
        });
        const QString Unselected = Dated("keep.jpg", rtl::EncodeDate(2018, 1, 1));
        const QString Undated = Dated("undated.jpg", -700000.0);
        const QString Skipped = Dated("skipped.jpg", -700000.0);
        // A file already named as the next one would be.
        const QString Taken2 = Dated("photo.final.jpg", rtl::EncodeDate(2021, 2, 3));
        QFile::copy(Taken2, FDir.filePath("20210203_000000_photo.final.jpg"));
        Drop(*FForm, {Original, Unselected, Undated, Skipped, Taken2});
        const QList<double> KeysBefore = Keys();
        FForm->ListBox1->clearSelection();
        for (int Row : {0, 2, 3, 4}) FForm->ListBox1->item(Row)->setSelected(true);
        // The first "yes" opens the date dialog for undated.jpg. The second answer, "no", leaves
        // skipped.jpg unnamed.
        FBoxes.Answers = {true, false};
        int Shown = 0;
        FForm->DateChoiceDialog = [&](TForm4& Dialog) {
            ++Shown;
            Dialog.DateTimePicker1->setDate(QDate(2022, 7, 8));
            Dialog.DateTimePicker2->setTime(QTime(9, 10, 11));
            // Together with the date and time set above, this choice is expected to write
            // 2022-07-08 09:10:11 into the file.
            Dialog.RadioGroup1->SetItemIndex(1);
            return true;
        };
        QTest::mouseClick(FForm->Date_BitBtn, Qt::LeftButton);
        QCOMPARE(FBoxes.Questions,
                 (QStringList{Undated + " hat keine oder eine inkorrekte Aufnahmezeit!\r\nMöchten Sie eine Aufnahmezeit angeben?",
                              Skipped + " hat keine oder eine inkorrekte Aufnahmezeit!\r\nMöchten Sie eine Aufnahmezeit angeben?"}));
        QCOMPARE(Shown, 1);
        const QString Dated2 = FDir.filePath("20220708_091011_undated.jpg");
        QCOMPARE(Entries(), (QStringList{FDir.filePath("20190501_134510_IMG_1234.JPG"), Unselected, Dated2, Skipped, Taken2}));
        // Two of the four selected files keep their names. Each is listed with its reason, and the
        // existing target name gives error 17.
        QCOMPARE(FBoxes.Messages, QStringList{"2 von 4 Dateien behielten ihren Namen:\r\n" + Skipped +
                                              ": keine oder eine inkorrekte Aufnahmezeit\r\n" + Taken2 +
                                              ": eine Datei dieses Namens gibt es schon (Fehler 17)"});
        // The date chosen went into the file, and its entry sorts by it.
        TExifData OnDisk;
        OnDisk.LoadFromGraphic(QFile::encodeName(Dated2).toStdString());
        QCOMPARE(OnDisk.DateTime().Value(), rtl::EncodeDateTime(2022, 7, 8, 9, 10, 11, 0));
        // Only the key of row 2 changes, to the date just written into the file.
        QList<double> KeysAfter = KeysBefore;
        KeysAfter[2] = rtl::EncodeDateTime(2022, 7, 8, 9, 10, 11, 0);
        QCOMPARE(Keys(), KeysAfter);
        QVERIFY(QFileInfo::exists(Taken2) && QFileInfo::exists(Skipped) && QFileInfo::exists(Unselected));
    }

    // A selected file that vanishes is named in the one message. Since every new name is worked
    // out before the first rename, no file is renamed.
    void aRunThatMeetsAnUnreadableFileSaysWhichAndStops()
    {
        const QStringList Files = {Dated("r1.jpg", 1000), Dated("r2.jpg", 2000), Dated("r3.jpg", 3000)};
        Drop(*FForm, Files);
        FForm->ListBox1->selectAll();
        QFile::remove(Files[1]);
        QTest::mouseClick(FForm->Date_BitBtn, Qt::LeftButton);
        QCOMPARE(FBoxes.Messages.size(), 1);
        QVERIFY2(FBoxes.Messages[0].startsWith(Files[1]), qPrintable(FBoxes.Messages[0]));
        // The names are all worked out before the first rename: none is renamed.
        QCOMPARE(Entries(), Files);
    }

    // After an unsaved orientation change, five list operations each ask first. Every answer is
    // no, so the list, the edit and the enabled Save button all stay as they were.
    void listChangesAskBeforeUnsavedEditsAreDropped()
    {
        const QStringList Files = {Dated("e1.jpg", 1), Dated("e2.jpg", 2)};
        Drop(*FForm, Files);
        FForm->PageControl1->setCurrentIndex(1);
        QTest::mouseClick(FForm->Orientation_BitBtn, Qt::LeftButton);
        FBoxes.Answers = {false, false, false, false, false};
        OpenMenuAt(0);
        FForm->pm_remove->trigger();
        FForm->pm_down->trigger();
        FBoxes.InputAnswer = [](const QString&) { return QString("x.jpg"); };
        FForm->pm_rename->trigger();
        FForm->PageControl1->setCurrentIndex(2);
        QTest::mouseClick(FForm->Sort_BitBtn, Qt::LeftButton);
        FForm->PageControl1->setCurrentIndex(0);
        FForm->ListBox1->selectAll();
        QTest::mouseClick(FForm->Date_BitBtn, Qt::LeftButton);
        QCOMPARE(FBoxes.Questions, QStringList(5, "Exif-Änderungen gehen verloren! Trotzdem fortfahren?"));
        QCOMPARE(Entries(), Files);
        QVERIFY(FBoxes.Inputs.isEmpty());
        QVERIFY(FForm->Save_BitBtn->isEnabled());
        QCOMPARE(FForm->jpg.ExifData().Orientation(), toRightTop);
        // Save is disabled before cleanup destroys the window.
        FForm->Save_BitBtn->setEnabled(false);
    }
};

QTEST_MAIN(ListOperationsTest)
#include "ListOperations_test.moc"
