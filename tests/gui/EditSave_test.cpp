// Editing the orientation, capture date, description and comment of the picture shown, and
// saving them into its file.
#include <QPushButton>
#include <QTabWidget>
#include <optional>
#include <unistd.h>

#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>
#include <QTimer>

#include "TestWindow.h"
#include "Unit2.h"
#include "rtl/DateUtils.h"

using namespace TestWindow;

namespace {

// The question asked whenever unsaved EXIF edits would be lost. Tests count these questions to
// prove that each way of leaving the picture asks.
const QString DiscardQuestion = "Exif-Änderungen gehen verloren! Trotzdem fortfahren?";

}  // namespace

// Each test gets a fresh main window from the fixture. Message and input boxes are answered
// through FBoxes, and the date dialog through the DateDialog hook set in init, so no modal window
// waits for a user.
class EditSaveTest : public QObject {
    Q_OBJECT

    TWindowFixture F;
    // References into the fixture, bound once. FForm owns the window: init replaces it through
    // F.NewWindow, and cleanup destroys it.
    QTemporaryDir& FDir = F.Dir;
    TBoxes& FBoxes = F.Boxes;
    std::unique_ptr<TForm1>& FForm = F.Form;
    // What the date dialog was shown with, and what it answers.
    struct {
        rtl::TDateTime Proposed = 0;
        QString Hint;
        int Height = 0;
        // Counts calls to the hook, so a test can prove the dialog appeared once for each click.
        int Shown = 0;
        // When empty, the hook returns false, as Cancel would. When set, the value is put into the
        // pickers and the hook returns true.
        std::optional<rtl::TDateTime> Answer;
    } FDate;

    void Open(const QStringList& Files)
    {
        // Drops the files onto the window, then switches to the second tab, where the edit buttons
        // are.
        Drop(*FForm, Files);
        FForm->PageControl1->setCurrentIndex(1);
    }

    void Click(QPushButton* Button)
    {
        // Fails with the button's object name when it is disabled, because a mouse click on a
        // disabled button would silently do nothing.
        QVERIFY2(Button->isEnabled(), qPrintable(Button->objectName()));
        QTest::mouseClick(Button, Qt::LeftButton);
    }

private slots:
    void initTestCase() { QVERIFY(F.Start()); }

    void init()
    {
        QVERIFY(F.NewWindow());
        // Cleared so that an answer or count from the previous test does not carry over.
        FDate = {};
        FForm->DateDialog = [this](TForm2& Dialog) {
            FDate.Proposed = Dialog.DateTime();
            FDate.Hint = Dialog.Label1->text();
            // The frame height is added, so Height is an outer height. For example, 140 here
            // stands for a client area of 101.
            FDate.Height = Dialog.height() + TForm2::DesignFrameHeight;
            ++FDate.Shown;
            if (FDate.Answer) {
                // Chosen in the pickers as a user does: the day in one, the time in the other.
                int Year, Month, Day, Hour, Min, Sec, MSec;
                // The answer is split and set as a date and a separate time. QTime(Hour, Min, Sec)
                // drops the milliseconds.
                rtl::DecodeDateTime(*FDate.Answer, Year, Month, Day, Hour, Min, Sec, MSec);
                Dialog.DateTimePicker1->setDate(QDate(Year, Month, Day));
                Dialog.DateTimePicker2->setTime(QTime(Hour, Min, Sec));
            }
            return FDate.Answer.has_value();
        };
    }

    void cleanup()
    {
        // Whatever a test left unsaved is dropped without asking.
        FForm->Save_BitBtn->setEnabled(false);
        // Destroys the window now, so the next init builds its own.
        FForm.reset();
    }

    void orientationClicksTurnAQuarterFurther_data()
    {
        QTest::addColumn<int>("Start");  // -1: no orientation tag
        QTest::addColumn<QList<int>>("Cycle");
        // Each click turns a quarter further: 1, 6, 3, 8 and back to 1. A mirrored 2 first goes to
        // 0, then on to 6. A file without the tag gets 6 at the first click.
        QTest::newRow("1 -> 6 -> 3 -> 8 -> 1") << 1 << QList<int>{6, 3, 8, 1};
        QTest::newRow("2 -> 0 -> 6") << 2 << QList<int>{0, 6};
        QTest::newRow("missing -> 6") << -1 << QList<int>{6};
    }

    void orientationClicksTurnAQuarterFurther()
    {
        QFETCH(int, Start);
        QFETCH(QList<int>, Cycle);
        Open({Oriented(FDir, "cycle.jpg", Start)});
        QVERIFY(!FForm->Save_BitBtn->isEnabled());
        for (int Value : Cycle) {
            Click(FForm->Orientation_BitBtn);
            // Each step is checked in the EXIF data and in grid row 3, which starts with the
            // number. Save must be enabled after the step.
            QCOMPARE(static_cast<int>(FForm->jpg.ExifData().Orientation()), Value);
            QVERIFY(Cell(*FForm, 3).startsWith(QString::number(Value) + ": "));
            QVERIFY(FForm->Save_BitBtn->isEnabled());
        }
    }

    void theDateDialogProposesTheBestDateItHas()
    {
        // Three files hold both dates, only DateTimeOriginal, and no date. Selecting each row in
        // turn shows which date the dialog proposes.
        const QString Dated = Picture(FDir, "dated.jpg", 20, 10, [](TExifData& E) {
            E.SetDateTime(rtl::EncodeDateTime(2010, 2, 3, 4, 5, 6, 0));
            E.SetDateTimeOriginal(rtl::EncodeDate(2001, 1, 1));
        });
        const QString Original =
            Picture(FDir, "original.jpg", 20, 10, [](TExifData& E) { E.SetDateTimeOriginal(rtl::EncodeDate(2001, 1, 1)); });
        const QString Undated = Oriented(FDir, "undated.jpg", 1);
        Open({Dated, Original, Undated});

        Click(FForm->Change_Date_BitBtn);
        // With both dates present, DateTime is proposed rather than DateTimeOriginal, in the short
        // dialog with no hint.
        QCOMPARE(FDate.Proposed, rtl::EncodeDateTime(2010, 2, 3, 4, 5, 6, 0));
        QCOMPARE(FDate.Height, 140);
        QCOMPARE(FDate.Hint, "");
        // Cancelled: nothing changes.
        QVERIFY(!FForm->Save_BitBtn->isEnabled());

        // The second entry has only DateTimeOriginal, which is proposed instead.
        FForm->ListBox1->setCurrentRow(1);
        Click(FForm->Change_Date_BitBtn);
        QCOMPARE(FDate.Proposed, rtl::EncodeDate(2001, 1, 1));
        QCOMPARE(FDate.Height, 140);

        FForm->ListBox1->setCurrentRow(2);
        // The undated entry is offered the current time cut to whole seconds, hence the allowance
        // of one second before Before. It gets the tall 214 dialog with a hint naming the file.
        const rtl::TDateTime Before = rtl::Now();
        Click(FForm->Change_Date_BitBtn);
        QVERIFY(FDate.Proposed >= Before - 1.0 / 86400 && FDate.Proposed <= rtl::Now());
        QCOMPARE(FDate.Shown, 3);
        QCOMPARE(FDate.Height, 214);
        QCOMPARE(FDate.Hint, Undated + " hat noch kein gültiges Aufnahmedatum!\nEs wird das heutige Datum vorgeschlagen.");
    }

    void theChosenDateIsStoredExactlyAndSavedAsEveryCaptureTime()
    {
        const QString File = Picture(FDir, "date.jpg", 20, 10, [](TExifData& E) {
            E.SetDateTime(rtl::EncodeDateTime(2010, 2, 3, 4, 5, 6, 0));
            E.SetDateTimeOriginal(rtl::EncodeDate(2001, 1, 1));
        });
        Open({File});
        // With Answer set, the hook fills the pickers and confirms. Grid row 8 shows the choice as
        // day.month.year, and saving writes it as both capture times.
        FDate.Answer = rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);
        Click(FForm->Change_Date_BitBtn);
        QCOMPARE(Cell(*FForm, 8), "01.05.2019 13:45:10");
        QVERIFY(FForm->Save_BitBtn->isEnabled());
        Click(FForm->Save_BitBtn);
        QVERIFY(FBoxes.Messages.isEmpty());
        QCOMPARE(Cell(*FForm, 8), "01.05.2019 13:45:10");
        QCOMPARE(FForm->jpg.ExifData().DateTimeOriginal().Value(), rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
        // The values read back by the external tool are compared only when it returned some.
        const QStringList Read = ExiftoolValues(File, {"ModifyDate", "DateTimeOriginal"});
        if (!Read.isEmpty()) QCOMPARE(Read, (QStringList{"2019:05:01 13:45:10", "2019:05:01 13:45:10"}));
    }

    void theDateButtonShowsTheProgramsDateDialog()
    {
        // Form2 is a child of the main window, and the hook is cleared, so the button shows this
        // real dialog modally. The zero-delay timer fires inside its modal loop, fills the pickers
        // and clicks OK.
        auto* Form2 = new TForm2(FForm.get());
        FForm->DateDialog = {};
        Open({Picture(FDir, "modal.jpg", 20, 10, [](TExifData& E) { E.SetDateTime(rtl::EncodeDate(2010, 2, 3)); })});
        bool Shown = false;
        QTimer::singleShot(0, this, [&] {
            Shown = Form2->isVisible();
            QCOMPARE(Form2->DateTime(), rtl::EncodeDate(2010, 2, 3));
            Form2->DateTimePicker1->setDate(QDate(2019, 5, 1));
            Form2->DateTimePicker2->setTime(QTime(13, 45, 10));
            QTest::mouseClick(Form2->Button2, Qt::LeftButton);
        });
        Click(FForm->Change_Date_BitBtn);
        QVERIFY(Shown);
        // OK stores the choice in DateTime and enables Save, but nothing is written yet.
        QCOMPARE(FForm->jpg.ExifData().DateTime().Value(), rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
        QVERIFY(FForm->Save_BitBtn->isEnabled());
    }

    void descriptionAndCommentComeFromInputBoxes()
    {
        const QString File = Picture(FDir, "texts.jpg", 20, 10, [](TExifData& E) {
            E.SetImageDescription("Alt");
            E.SetComments("Alter Kommentar");
        });
        Open({File});
        // InputAnswer supplies what each input box returns. Inputs records every box's prompt
        // together with the current text it was offered.
        FBoxes.InputAnswer = [](const QString&) { return QString("Am Hafen, Nord"); };
        Click(FForm->Description_BitBtn);
        FBoxes.InputAnswer = [](const QString&) { return QString("Sonnig – 25 °C"); };
        Click(FForm->Comment_BitBtn);
        QCOMPARE(FBoxes.Inputs, (QStringList{"Bildbeschreibung:|Alt|Alt", "Kommentar:|Alter Kommentar|Alter Kommentar"}));
        QCOMPARE(Cell(*FForm, 9), "Am Hafen, Nord");
        QCOMPARE(Cell(*FForm, 11), "Sonnig – 25 °C");
        // After saving, the window reloads the file, and rows 9 and 11 still show the new texts.
        Click(FForm->Save_BitBtn);
        QVERIFY(FBoxes.Messages.isEmpty());
        QCOMPARE(Cell(*FForm, 9), "Am Hafen, Nord");
        QCOMPARE(Cell(*FForm, 11), "Sonnig – 25 °C");
        // A comment beyond ASCII goes to the Windows comment.
        const QStringList Read = ExiftoolValues(File, {"ImageDescription", "XPComment"});
        if (!Read.isEmpty()) QCOMPARE(Read, (QStringList{"Am Hafen, Nord", "Sonnig – 25 °C"}));
    }

    void cancellingAnInputBoxStillEnablesSaving()
    {
        Open({Picture(FDir, "cancel.jpg", 20, 10, [](TExifData& E) { E.SetImageDescription("Bleibt"); })});
        // No InputAnswer is set here, so the description keeps its text. Save is enabled all the
        // same.
        Click(FForm->Description_BitBtn);
        QCOMPARE(Cell(*FForm, 9), "Bleibt");
        QVERIFY(FForm->Save_BitBtn->isEnabled());
    }

    void savingWritesTheFileAndShowsItReloaded()
    {
        const QString File = Oriented(FDir, "save.jpg", 1);
        Open({File});
        Click(FForm->Orientation_BitBtn);
        // The picture on screen turns only once saved.
        QCOMPARE(ColourAt(Shown(*FForm), 40, 365), 'r');
        Click(FForm->Save_BitBtn);
        QVERIFY(FBoxes.Messages.isEmpty());
        QVERIFY(FBoxes.Questions.isEmpty());
        QVERIFY(!FForm->Save_BitBtn->isEnabled());
        QVERIFY(FForm->Orientation_BitBtn->isEnabled());
        QCOMPARE(Cell(*FForm, 3), "6: um 90° gedreht");
        // After saving, the file is reloaded and shown turned, with the mark now at (365, 40).
        // Save is disabled again.
        QCOMPARE(ColourAt(Shown(*FForm), 365, 40), 'r');
        // Reading the file independently confirms that orientation 6 reached the disk.
        TExifData OnDisk;
        OnDisk.LoadFromGraphic(QFile::encodeName(File).toStdString());
        QCOMPARE(OnDisk.Orientation(), toRightTop);
        const QStringList Read = ExiftoolValues(File, {"Orientation#"});
        if (!Read.isEmpty()) QCOMPARE(Read, QStringList{"6"});
    }

    void aFailedSaveShowsTheReasonAndKeepsFileAndEdits_data()
    {
        QTest::addColumn<QString>("Case");
        QTest::newRow("block too big") << "big";
        QTest::newRow("file gone") << "gone";
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("read-only file") << "readonlyfile";
    }

    void aFailedSaveShowsTheReasonAndKeepsFileAndEdits()
    {
        QFETCH(QString, Case);
        // Skipped for the superuser, whom the permissions would not stop from writing.
        if (Case.startsWith("readonly") && ::geteuid() == 0) QSKIP("the superuser writes into read-only files and folders");
        QDir Sub(FDir.filePath(Case));
        Sub.mkpath(".");
        const QString File = Picture(FDir, Case + "/fail.jpg", 20, 10, [](TExifData& E) { E.SetImageDescription("Alt"); });
        // Kept so that a failed save can be shown to leave every byte of the file as it was.
        const QByteArray Before = FileBytes(File);
        Open({File});
        // Past what one segment holds.
        const QString Text = Case == "big" ? QString(70000, 'x') : QString("Neu");
        FBoxes.InputAnswer = [Text](const QString&) { return Text; };
        Click(FForm->Description_BitBtn);
        // Each case breaks the save after the edit: the file is deleted, the folder or the file is
        // made read-only, or, for "big", the text is too long.
        if (Case == "gone") QFile::remove(File);
        if (Case == "readonly") QFile::setPermissions(Sub.path(), QFile::ReadOwner | QFile::ExeOwner);
        if (Case == "readonlyfile") QFile::setPermissions(File, QFile::ReadOwner);
        Click(FForm->Save_BitBtn);
        // Write permission is restored so that the temporary folder can be removed.
        if (Case == "readonly") QFile::setPermissions(Sub.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Exactly one non-empty message appears. The file is unchanged unless it is gone, and the
        // edit stays with Save and the edit button enabled.
        QCOMPARE(FBoxes.Messages.size(), 1);
        QVERIFY(!FBoxes.Messages[0].isEmpty());
        if (Case != "gone") QCOMPARE(FileBytes(File), Before);
        QVERIFY(FForm->Save_BitBtn->isEnabled());
        QVERIFY(FForm->Description_BitBtn->isEnabled());
        QCOMPARE(QString::fromStdString(FForm->jpg.ExifData().ImageDescription()), Text);
    }

    void aFileWithoutExifIsOfferedAnEmptyRecord()
    {
        // Neither file has EXIF data. Answers queues the replies to the next yes or no questions
        // in order.
        const QString Yes = Picture(FDir, "bare-yes.jpg", 20, 10);
        const QString No = Picture(FDir, "bare-no.jpg", 20, 10);
        FBoxes.Answers = {true};
        Open({Yes});
        QCOMPARE(FBoxes.Questions, QStringList{Yes + " besitzt keine Exif-Daten\r\nSoll ein leerer Satz angelegt werden?"});
        // Written at once.
        TExifData OnDisk;
        OnDisk.LoadFromGraphic(QFile::encodeName(Yes).toStdString());
        // Yes writes an empty record at once, with orientation 1, so nothing is left to save.
        QCOMPARE(OnDisk.Orientation(), toTopLeft);
        QCOMPARE(Cell(*FForm, 3), "1: normal");
        QVERIFY(!FForm->Save_BitBtn->isEnabled());
        const QStringList Read = ExiftoolValues(Yes, {"Orientation#"});
        if (!Read.isEmpty()) QCOMPARE(Read, QStringList{"1"});

        FBoxes.Clear();
        FBoxes.Answers = {false};
        const QByteArray Before = FileBytes(No);
        // Calling the drop handler directly adds the second file. The entry shown is still the
        // first, which now has its record and asks nothing.
        FForm->WMDROPFILES({No});
        // The drop shows the first entry again, which has its record now.
        QVERIFY(FBoxes.Questions.isEmpty());
        // Selecting the second file asks once. No leaves its bytes untouched and shows orientation
        // 0.
        FForm->ListBox1->setCurrentRow(1);
        QCOMPARE(FBoxes.Questions.size(), 1);
        QCOMPARE(FileBytes(No), Before);
        QCOMPARE(Cell(*FForm, 3), "0: unbekannt");
    }

    void anEmptyRecordThatCannotBeWrittenLeavesThePictureShown()
    {
        if (::geteuid() == 0) QSKIP("the superuser writes into read-only folders");
        QDir Sub(FDir.filePath("locked"));
        Sub.mkpath(".");
        const QString File = Picture(FDir, "locked/bare.jpg", 20, 10);
        // The folder is read-only, so writing the empty record fails. One message appears, the
        // picture stays shown with orientation 0, and the orientation button stays usable.
        QFile::setPermissions(Sub.path(), QFile::ReadOwner | QFile::ExeOwner);
        FBoxes.Answers = {true};
        Open({File});
        // Write permission is restored so that the temporary folder can be removed.
        QFile::setPermissions(Sub.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(FBoxes.Messages.size(), 1);
        QVERIFY(!Shown(*FForm).isNull());
        QCOMPARE(Cell(*FForm, 3), "0: unbekannt");
        QVERIFY(FForm->Orientation_BitBtn->isEnabled());
    }

    void anExifBlockThatFailedToLoadIsNeverReplacedByAnEmptyOne()
    {
        // An EXIF segment whose TIFF structure is unreadable.
        const QString File = Picture(FDir, "damaged.jpg", 20, 10);
        // The damaged segment is inserted after the file's first two bytes, ahead of its own
        // segments.
        QByteArray Bytes = FileBytes(File);
        const QByteArray Segment =
            QByteArray("\xFF\xE1\x00\x10", 4) + QByteArray("Exif\0\0", 6) + QByteArray("MM\x00\x2A\xFF\xFF\xFF\xFF", 8);
        Bytes.insert(2, Segment);
        QFile F(File);
        QVERIFY(F.open(QIODevice::WriteOnly));
        F.write(Bytes);
        F.close();
        Open({File});
        // The data loads as empty, yet no empty record is offered and the file stays byte for byte
        // as written.
        QVERIFY(FForm->jpg.ExifData().Empty());
        QVERIFY(FBoxes.Questions.isEmpty());
        QCOMPARE(FileBytes(File), Bytes);
    }

    void unsavedEditsAreNotDroppedWithoutAsking()
    {
        const QString A = Oriented(FDir, "a.jpg", 1);
        const QString B = Oriented(FDir, "b.jpg", 3);
        Open({A, B});
        // One turn on A leaves an unsaved edit for the steps below.
        Click(FForm->Orientation_BitBtn);

        // Another entry: No keeps the file shown and its edits.
        FBoxes.Answers = {false};
        // No puts the selection back on row 0 and keeps A with its turned orientation and Save
        // enabled.
        FForm->ListBox1->setCurrentRow(1);
        QCOMPARE(FBoxes.Questions, QStringList{DiscardQuestion});
        QCOMPARE(FForm->ListBox1->currentRow(), 0);
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), A);
        QCOMPARE(FForm->jpg.ExifData().Orientation(), toRightTop);
        QVERIFY(FForm->Save_BitBtn->isEnabled());

        // A click on the entry shown would reload it.
        const QRect Rect = FForm->ListBox1->visualItemRect(FForm->ListBox1->item(0));
        FBoxes.Answers = {false};
        // Clicking the entry already shown asks as well, making the second question. The edit
        // survives.
        QTest::mouseClick(FForm->ListBox1->viewport(), Qt::LeftButton, {}, Rect.center());
        QCOMPARE(FBoxes.Questions.size(), 2);
        QCOMPARE(FForm->jpg.ExifData().Orientation(), toRightTop);

        // A drop changes the list.
        FBoxes.Answers = {false};
        // Dropping B asks the third question. No keeps the list at two entries and keeps the edit.
        Drop(*FForm, {B});
        QCOMPARE(FForm->ListBox1->count(), 2);
        QCOMPARE(FForm->jpg.ExifData().Orientation(), toRightTop);

        // Closing the window.
        FBoxes.Answers = {false};
        // Closing asks the fourth question, and No keeps the window open.
        FForm->close();
        QVERIFY(FForm->isVisible());
        QCOMPARE(FBoxes.Questions.size(), 4);

        // Yes lets the other entry load; its file is as it was.
        FBoxes.Answers = {true};
        // Yes loads B with its own orientation 3. A on disk still holds orientation 1, so the edit
        // was dropped, not saved.
        FForm->ListBox1->setCurrentRow(1);
        QCOMPARE(QString::fromStdString(FForm->JPG_Name), B);
        QCOMPARE(FForm->jpg.ExifData().Orientation(), toBottomRight);
        QVERIFY(!FForm->Save_BitBtn->isEnabled());
        TExifData OnDisk;
        OnDisk.LoadFromGraphic(QFile::encodeName(A).toStdString());
        QCOMPARE(OnDisk.Orientation(), toTopLeft);

        // Without edits nothing is asked.
        FForm->ListBox1->setCurrentRow(0);
        FForm->close();
        // Neither switching back to A nor closing asks again, because nothing is unsaved. The
        // count stays at 5 and the window closes.
        QCOMPARE(FBoxes.Questions.size(), 5);
        QVERIFY(!FForm->isVisible());
    }
};

QTEST_MAIN(EditSaveTest)
#include "EditSave_test.moc"
