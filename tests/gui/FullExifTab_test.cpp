// The first tab of the main window: the full-EXIF list in the grid's place, selecting all of it
// and copying rows to the clipboard.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "AlignLayout.h"
#include "Dialogs.h"
#include "ExifList.h"
#include "UExifListView.h"
#include "Unit1.h"
#include "lib/TestExifFile.h"

namespace {

// The rows of the list view as the list items they show.
std::vector<Exifant::Core::TExifListItem> Rows(const TExifListView& View)
{
    std::vector<Exifant::Core::TExifListItem> Result;
    for (int I = 0; I < View.topLevelItemCount(); ++I) {
        const QTreeWidgetItem* Row = View.topLevelItem(I);
        // A row made without a value, such as a heading, holds an invalid QVariant in column 1; it
        // maps to nullopt rather than to an empty string, so headings compare equal only to the
        // core's items that carry no value.
        const QVariant Value = Row->data(1, Qt::DisplayRole);
        Result.push_back({Row->text(0).toStdString(),
                          Value.isValid() ? std::optional(Value.toString().toStdString()) : std::nullopt});
    }
    return Result;
}

}  // namespace

class FullExifTabTest : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // Every message the form shows through the show-message proc lands here; cleanup requires it
    // to be empty, so any test that makes the form report something fails.
    QStringList FMessages;
    std::unique_ptr<TForm1> FForm;

    // Writes the bytes under Name in the temporary directory and returns the full path; writing
    // the same name again overwrites the file, so repeated calls give the same path.
    QString Write(const QString& Name, const std::string& Bytes)
    {
        const QString Path = FDir.filePath(Name);
        QFile F(Path);
        F.open(QIODevice::WriteOnly);
        F.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
        return Path;
    }

    // The list the core makes of the file's data.
    std::vector<Exifant::Core::TExifListItem> Expected(const QString& Path)
    {
        // The expected rows come from the core reading the same file, so the tests check that the
        // view shows the core's list as it is, not a fixed list.
        Tessel::Exif::TExifData Data;
        Data.LoadFromGraphic(QFile::encodeName(Path).toStdString());
        return Exifant::Core::ExifListItems(Data);
    }

    // Each call rewrites camera.jpg, so two calls in one test give the same path twice.
    QString Camera() { return Write("camera.jpg", TestExifFile::CameraJPEG()); }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        SetShowMessageProc([this](const QString& Msg) { FMessages << Msg; });
        // Pictures without metadata are not given an empty record here.
        SetAskYesNoProc([](const QString&) { return false; });
    }

    void init()
    {
        FMessages.clear();
        // A new form for each test keeps files dropped in an earlier test out of the list; waiting
        // for exposure lets the geometry and visibility checks see a laid-out window.
        FForm = std::make_unique<TForm1>();
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void cleanup()
    {
        QCOMPARE(FMessages, QStringList());
        FForm.reset();
    }

    void theListTakesTheGridsPlaceWithAMarginOfThree()
    {
        TForm1& F = *FForm;
        TExifListView* View = F.ExifListView;
        QVERIFY(View);
        QCOMPARE(View->parentWidget(), F.Panel2);
        QVERIFY(View->isVisible());
        QVERIFY(F.StringGrid1->isHidden());
        // Top is the first pixel row below the splitter. With the splitter's bottom at 99, Top is
        // 100 and the view starts at 103. With PageControl1 at y 400, the height is 400 - 100 - 6
        // = 294, so the bottom is 103 + 294 - 1 = 396, which is PageControl1's y minus 4, as
        // checked below.
        const int Top = F.Splitter1->geometry().bottom() + 1;
        QCOMPARE(View->geometry(), QRect(3, Top + 3, F.Panel2->width() - 6, F.PageControl1->y() - Top - 6));
        QCOMPARE(View->headerItem()->text(0), "Name");
        QCOMPARE(View->headerItem()->text(1), "Value");
        QCOMPARE(View->columnWidth(0), 180);
        QVERIFY(!View->header()->sectionsClickable());
        QCOMPARE(View->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(View->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(View->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(View->topLevelItemCount(), 0);

        // The grid's tabs hide it, and the first tab brings it back in the same place.
        F.PageControl1->setCurrentIndex(1);
        QVERIFY(View->isHidden());
        QVERIFY(F.StringGrid1->isVisible());
        F.PageControl1->setCurrentIndex(0);
        QVERIFY(View->isVisible());
        QVERIFY(F.StringGrid1->isHidden());
        QCOMPARE(View->geometry().left(), 3);
        QCOMPARE(View->geometry().bottom(), F.PageControl1->y() - 4);
    }

    void aLoadedPictureFillsTheListAndAllOfItIsCopied()
    {
        const QString File = Camera();
        FForm->WMDROPFILES({File});
        TExifListView& View = *FForm->ExifListView;
        const auto Items = Expected(File);
        QCOMPARE(Rows(View), Items);
        // The first row is a heading and is bold; the second is a value row and is not.
        QVERIFY(View.topLevelItem(0)->font(0).bold());
        QVERIFY(!View.topLevelItem(1)->font(0).bold());

        QVERIFY(FForm->Select_BitBtn->isEnabled());
        QTest::mouseClick(FForm->Select_BitBtn, Qt::LeftButton);
        QCOMPARE(View.selectedItems().size(), View.topLevelItemCount());
        QTest::mouseClick(FForm->Clip_BitBtn, Qt::LeftButton);
        const QString Copied = QGuiApplication::clipboard()->text();
        // The expected text is built by the core with CRLF endings. Headings stand alone on a
        // line; value rows keep their three-space indent, then a tab and the value.
        QCOMPARE(Copied, QString::fromStdString(Exifant::Core::ExifListText(Items, "\r\n")));
        QVERIFY(Copied.startsWith("General\r\n   Byte order\tSmall endian\r\nMain IFD\r\n"));
        QVERIFY(Copied.contains("\r\n   Camera make\tCanon\r\n"));
        QVERIFY(Copied.endsWith("\r\n"));
    }

    void selectedRowsAreCopiedInListOrder()
    {
        FForm->WMDROPFILES({Camera()});
        TExifListView& View = *FForm->ExifListView;
        const auto Find = [&](const QString& Caption) {
            const auto Found = View.findItems(Caption, Qt::MatchExactly, 0);
            return Found.isEmpty() ? nullptr : Found.first();
        };
        // Value-row captions include their three leading blanks, so the exact match needs them.
        QTreeWidgetItem* Heading = Find("Main IFD");
        QTreeWidgetItem* Make = Find("   Camera make");
        QVERIFY(Heading && Make);
        View.clearSelection();
        // The row is selected before its heading, yet the copied text puts the heading first, so
        // copying follows list order, not selection order.
        Make->setSelected(true);
        Heading->setSelected(true);
        QVERIFY(View.CanCopyToClipboard());
        QTest::mouseClick(FForm->Clip_BitBtn, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), "Main IFD\r\n   Camera make\tCanon\r\n");
    }

    void withNothingSelectedTheClipboardStaysAsItWas()
    {
        FForm->WMDROPFILES({Camera()});
        FForm->ExifListView->clearSelection();
        QVERIFY(!FForm->ExifListView->CanCopyToClipboard());
        // The clipboard is preset so that any write by the copy button would show.
        QGuiApplication::clipboard()->setText("kept");
        QTest::mouseClick(FForm->Clip_BitBtn, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), "kept");
    }

    void switchingToTheFirstTabFillsTheListAgain()
    {
        const QString File = Camera();
        FForm->WMDROPFILES({File});
        // Tab 2 is one of the grid's tabs; the list is cleared while it is hidden, and returning
        // to tab 0 must rebuild it from the current file.
        FForm->PageControl1->setCurrentIndex(2);
        FForm->ExifListView->clear();
        FForm->PageControl1->setCurrentIndex(0);
        QCOMPARE(Rows(*FForm->ExifListView), Expected(File));
    }

    void eachSelectedFileFillsTheListWithItsOwnData()
    {
        const QString First = Camera();
        // An 8 by 8 picture without EXIF; because the ask proc answers no, it stays without a
        // record and shows one row with no value.
        const QString Plain = Write("plain.jpg", JPEGPicture(8, 8));
        FForm->WMDROPFILES({First, Plain});
        FForm->ListBox1->setCurrentRow(1);
        QCOMPARE(Rows(*FForm->ExifListView),
                 (std::vector<Exifant::Core::TExifListItem>{{"No Exif metadata found", std::nullopt}}));
        FForm->ListBox1->setCurrentRow(0);
        QCOMPARE(Rows(*FForm->ExifListView), Expected(First));
    }

    void theListIsEmptiedWhenTheLastFileLeaves()
    {
        // The same path twice gives two entries; removing one still leaves a file, so the list
        // keeps its rows, and only removing the last empties it.
        FForm->WMDROPFILES({Camera(), Camera()});
        delete FForm->ListBox1->takeItem(1);
        QVERIFY(FForm->ExifListView->topLevelItemCount() > 0);
        delete FForm->ListBox1->takeItem(0);
        QCOMPARE(FForm->ExifListView->topLevelItemCount(), 0);

        FForm->WMDROPFILES({Camera()});
        QVERIFY(FForm->ExifListView->topLevelItemCount() > 0);
        // Clearing the whole list box must empty the view as well.
        FForm->ListBox1->clear();
        QCOMPARE(FForm->ExifListView->topLevelItemCount(), 0);
    }
};

QTEST_MAIN(FullExifTabTest)
#include "FullExifTab_test.moc"
