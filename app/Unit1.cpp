#include "Unit1.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <cstring>
#include <optional>

#include "AlignLayout.h"
#include "Dialogs.h"
#include "MainCaption.h"
#include "PictureFit.h"
#include "Tessel.Exif.h"
#include "UExifListView.h"

namespace {

constexpr int GridDefaultRowHeight = 24;
constexpr int GridRowCount = 12;
constexpr int PageControlHeight = 158;

// The client size the controls on the tab sheets were placed for; at run time the sheets are
// narrower and lower, and the anchored controls follow the right and bottom edges.
constexpr QSize DesignSheetSize(588, 158);

// Right and bottom anchors keep a control's distance to those edges.
constexpr uint8_t akLeftTop = akLeft | akTop;
constexpr uint8_t akLeftBottom = akLeft | akBottom;
constexpr uint8_t akRightBottom = akRight | akBottom;

struct TButtonDesign {
    int Sheet;
    QPushButton* TForm1::*Field;
    const char* Name;
    const char* Caption;
    QRect Rect;
    uint8_t Anchors;
    std::optional<QStyle::StandardPixmap> Glyph;
    bool GlyphRight;
    bool Enabled;
};

QImage ToQImage(const rtl::TBitmap& Bitmap)
{
    QImage Image(Bitmap.Width(), Bitmap.Height(), QImage::Format_RGB888);
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        std::memcpy(Image.scanLine(Y), Bitmap.ScanLine(Y), static_cast<size_t>(Bitmap.Width()) * 3);
    return Image;
}

// The width a button needs to show its caption and glyph unclipped.
int CaptionWidth(const QPushButton& Button)
{
    const QStyle& Style = *Button.style();
    const int Glyph = Button.icon().isNull() ? 0 : Button.iconSize().width() + 4;
    return Button.fontMetrics().horizontalAdvance(Button.text()) + Glyph +
           2 * (Style.pixelMetric(QStyle::PM_ButtonMargin) + Style.pixelMetric(QStyle::PM_DefaultFrameWidth));
}

std::string LocalPath(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

}  // namespace

TForm1::TForm1(QWidget* Parent) : QWidget(Parent)
{
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    setObjectName("Form1");
    resize(1251, 731);
    if (const QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
    // The system's font family at the size the window was designed for.
    QFont Font = font();
    Font.setPointSize(8);
    setFont(Font);
    // The window's own colour is the white of the list and the grid.
    QPalette White = palette();
    White.setColor(QPalette::Window, White.color(QPalette::Base));
    setPalette(White);
    setAutoFillBackground(true);

    auto* FormLayout = new TAlignLayout(this);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    FormLayout->AddDocked(Panel1, alLeft);
    FormLayout->AddDocked(Panel2, alClient);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new TAlignLayout(Panel1))->AddDocked(Image1, alClient);

    FPanel2Layout = new TAlignLayout(Panel2);
    ListBox1 = new QListWidget(Panel2);
    ListBox1->setObjectName("ListBox1");
    ListBox1->resize(ListBox1->width(), 184);
    ListBox1->setToolTip("Namensänderung durch Doppelklick");
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    Splitter1 = new TSplitter(Panel2, ListBox1, FPanel2Layout);
    Splitter1->setObjectName("Splitter1");
    Splitter1->resize(Splitter1->width(), 3);
    StringGrid1 = new QTableWidget(GridRowCount, 2, Panel2);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setMinimumSectionSize(GridDefaultRowHeight);
    StringGrid1->verticalHeader()->setDefaultSectionSize(GridDefaultRowHeight);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The columns are sized to the grid's width; a sliver of sideways scrolling helps nobody.
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row 0 is the fixed header row: shaded and not selectable.
    for (int Col = 0; Col < 2; ++Col) {
        auto* Header = new QTableWidgetItem;
        Header->setFlags(Qt::ItemIsEnabled);
        Header->setBackground(palette().brush(QPalette::Button));
        StringGrid1->setItem(0, Col, Header);
    }
    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setTabPosition(QTabWidget::South);
    PageControl1->resize(PageControl1->width(), PageControlHeight);
    FPanel2Layout->AddDocked(ListBox1, alTop);
    FPanel2Layout->AddDocked(Splitter1, alTop);
    FPanel2Layout->AddDocked(PageControl1, alBottom);
    FPanel2Layout->AddDocked(StringGrid1, alClient);

    QWidget* TForm1::*Sheets[] = {&TForm1::TabSheet1, &TForm1::TabSheet2, &TForm1::TabSheet3};
    QWidget* TForm1::*Panels[] = {&TForm1::Panel3, &TForm1::Panel4, &TForm1::Panel5};
    const char* TabCaptions[] = {"alle Exif-Daten", "editierbare Exif-Daten", "GPS-Daten"};
    TAlignLayout* SheetLayouts[3];
    for (int I = 0; I < 3; ++I) {
        QWidget* Sheet = this->*Sheets[I] = new QWidget;
        Sheet->setObjectName(QString("TabSheet%1").arg(I + 1));
        PageControl1->addTab(Sheet, TabCaptions[I]);
        QWidget* Panel = this->*Panels[I] = new QWidget(Sheet);
        Panel->setObjectName(QString("Panel%1").arg(I + 3));
        (new TAlignLayout(Sheet))->AddDocked(Panel, alClient);
        SheetLayouts[I] = new TAlignLayout(Panel, DesignSheetSize);
    }

    Label1 = new QLabel(Panel3);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Label and edit share the sheet's width with the buttons beside them, which at run time leaves
    // them less than at design time; the label's height follows its wrapped text, and the edit
    // starts under the label so that the pattern stays readable.
    SheetLayouts[0]->AddAnchored(Label1, {16, 16, 241, 58}, akLeftTop | akRight);
    Edit1 = new QLineEdit(Panel3);
    Edit1->setObjectName("Edit1");
    SheetLayouts[0]->AddAnchored(Edit1, {16, 128, 252, 19}, akLeftBottom | akRight);

    using SP = QStyle::StandardPixmap;
    const TButtonDesign Buttons[] = {
        {0, &TForm1::SelAllFiles_BitBtn, "SelAllFiles_BitBtn", "Alle Bilder markieren", {304, 35, 198, 25}, akRightBottom, {}, false, false},
        {0, &TForm1::Select_BitBtn, "Select_BitBtn", "Alle Exif-Daten markieren", {304, 66, 198, 25}, akRightBottom, {}, false, false},
        {0, &TForm1::Clip_BitBtn, "Clip_BitBtn", "markierte Exif-Daten ins ClipBoard", {304, 97, 198, 25}, akRightBottom, {}, false, false},
        {0, &TForm1::Date_BitBtn, "Date_BitBtn", "Aufnahmezeit in Dateinamen einfügen", {304, 128, 198, 25}, akRightBottom, {}, false, false},
        {0, &TForm1::Help_BitBtn0, "Help_BitBtn0", "Hilfe ", {508, 93, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, true, true},
        {0, &TForm1::Exit_BitBtn0, "Exit_BitBtn0", "Ende  ", {508, 126, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, true, true},
        {1, &TForm1::Orientation_BitBtn, "Orientation_BitBtn", "Orientationflag ändern ", {16, 65, 177, 25}, akLeftBottom, SP::SP_BrowserReload, false, false},
        {1, &TForm1::Change_GPS_BitBtn, "Change_GPS_BitBtn", "GPS Daten ändern", {16, 96, 177, 25}, akLeftBottom, SP::SP_DriveNetIcon, false, false},
        {1, &TForm1::Change_Date_BitBtn, "Change_Date_BitBtn", "Aufnahmedatum ändern ", {16, 126, 177, 25}, akLeftBottom, SP::SP_FileDialogDetailedView, false, false},
        {1, &TForm1::Description_BitBtn, "Description_BitBtn", "Bildbeschreibung ändern", {324, 65, 161, 25}, akRightBottom, {}, false, false},
        {1, &TForm1::Comment_BitBtn, "Comment_BitBtn", "Kommentar ändern", {324, 96, 161, 25}, akRightBottom, {}, false, false},
        {1, &TForm1::Save_BitBtn, "Save_BitBtn", "Änderungen ins JPG übernehmen", {283, 127, 202, 25}, akRightBottom, {}, false, false},
        {1, &TForm1::Help_BitBtn1, "Help_BitBtn1", "Hilfe ", {508, 96, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, false, true},
        {1, &TForm1::Exit_BitBtn1, "Exit_BitBtn1", "Ende  ", {508, 126, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, false, true},
        {2, &TForm1::Google_BitBtn, "Google_BitBtn", "Ort in Google Maps anzeigen     ", {16, 65, 193, 25}, akLeftBottom, SP::SP_DriveNetIcon, false, false},
        {2, &TForm1::Sort_BitBtn, "Sort_BitBtn", "Bilderliste nach Aufnahmedatum sortieren  ", {16, 96, 257, 25}, akLeftBottom, SP::SP_ArrowDown, false, false},
        {2, &TForm1::KML_BitBtn, "KML_BitBtn", "Ausgewählte Bilder in KML-Datei  für Google Earth schreiben  ", {18, 127, 345, 25}, akLeftBottom, SP::SP_DialogSaveButton, false, false},
        {2, &TForm1::SelAllPics_BitBtn, "SelAllPics_BitBtn", "Alle Bilder markieren", {395, 96, 107, 25}, akRightBottom, {}, false, false},
        {2, &TForm1::Help_BitBtn2, "Help_BitBtn2", "Hilfe ", {508, 96, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, false, true},
        {2, &TForm1::Exit_BitBtn2, "Exit_BitBtn2", "Ende  ", {508, 127, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, false, true},
    };
    for (const TButtonDesign& B : Buttons) {
        auto* Button = this->*B.Field = new QPushButton(B.Caption, this->*Panels[B.Sheet]);
        Button->setObjectName(B.Name);
        Button->setEnabled(B.Enabled);
        if (B.Glyph) Button->setIcon(style()->standardIcon(*B.Glyph));
        if (B.GlyphRight) Button->setLayoutDirection(Qt::RightToLeft);
    }
    // The system font may be wider than the one the window was designed with: a button then grows
    // to show its whole caption, away from the edge it follows, and the buttons of its column
    // (same sheet, left edge and width) grow with it.
    for (const TButtonDesign& B : Buttons) {
        int Extra = 0;
        for (const TButtonDesign& Other : Buttons)
            if (Other.Sheet == B.Sheet && Other.Rect.left() == B.Rect.left() && Other.Rect.width() == B.Rect.width())
                Extra = std::max(Extra, CaptionWidth(*(this->*Other.Field)) - B.Rect.width());
        QRect Rect = B.Rect;
        (B.Anchors & akRight) ? Rect.setLeft(Rect.left() - Extra) : Rect.setRight(Rect.right() + Extra);
        SheetLayouts[B.Sheet]->AddAnchored(this->*B.Field, Rect, B.Anchors);
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    QAction* TForm1::*MenuItems[] = {&TForm1::pm_remove, &TForm1::pm_delete, &TForm1::pm_rename, &TForm1::pm_up,
                                     &TForm1::pm_down};
    const char* MenuNames[] = {"pm_remove", "pm_delete", "pm_rename", "pm_up", "pm_down"};
    const char* MenuCaptions[] = {"Bild aus Liste entfernen", "Bilddatei löschen", "Bild umbenennen",
                                  "Ein Platz nach oben", "Ein Platz nach unten"};
    for (int I = 0; I < 5; ++I) {
        QAction* Item = this->*MenuItems[I] = PopupMenu1->addAction(MenuCaptions[I]);
        Item->setObjectName(MenuNames[I]);
    }

    connect(ListBox1, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(Pos)); });
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] {
        if (!FSettingCurrentEntry) Guarded([this] { ListBox1Click(); });
    });
    connect(Select_BitBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Select_BitBtnClick(); }); });
    connect(Clip_BitBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Clip_BitBtnClick(); }); });
    for (QPushButton* Exit : {Exit_BitBtn0, Exit_BitBtn1, Exit_BitBtn2})
        connect(Exit, &QPushButton::clicked, this, [this] { Guarded([this] { Exit_BitBtn0Click(); }); });
}

void TForm1::FormCreate()
{
    setWindowTitle(QString::fromStdString(Exifant::Core::MainCaption()));
    Label1->setText("Format-String:\n(@ steht für den aktuellen Dateinamen,\n weitere Textbestandteile können in "
                    "\" \" eingeschlossen werden.");
    Label1->setToolTip("Formatangaben für Datum und Uhrzeit: "
                       "https://www.freepascal.org/docs-html/rtl/sysutils/formatchars.html");
    ExifListView = new TExifListView(Panel2);
    ExifListView->setObjectName("ExifListView");
    FPanel2Layout->AddDocked(ExifListView, alClient, 3);
    // Whatever takes the last file off the list leaves no data of it behind.
    const auto ClearWhenEmpty = [this] {
        if (ListBox1->count() == 0) ExifListView->clear();
    };
    connect(ListBox1->model(), &QAbstractItemModel::rowsRemoved, this, ClearWhenEmpty);
    connect(ListBox1->model(), &QAbstractItemModel::modelReset, this, ClearWhenEmpty);
    // The first tab is active without running PageControl1Change: it is connected afterwards.
    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { Guarded([this] { PageControl1Change(); }); });
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->hide();
    Edit1->setText("yyyymmdd_hhnnss_@");
    setAcceptDrops(true);
    EnableButtons(false);
    Save_BitBtn->setEnabled(false);
}

void TForm1::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    Guarded([this] { FormResize(); });
}

void TForm1::FormResize()
{
    StringGrid1->setRowCount(GridRowCount);
    Panel1->resize(Panel1->height(), Panel1->height());
    static_cast<TAlignLayout*>(layout())->Realign();
    // Uses the page control's height as it is now; after a tab change that is the height the
    // tab set, not the one set below.
    ListBox1->resize(ListBox1->width(),
                     std::max(0, Panel2->height() - PageControl1->height() - GridRowCount * (GridDefaultRowHeight + 1) - 6));
    PageControl1->resize(PageControl1->width(), PageControlHeight);
    FPanel2Layout->Realign();
    StringGrid1->setColumnWidth(0, 180);
    StringGrid1->setColumnWidth(1, StringGrid1->width() - 186);
}

void TForm1::PageControl1Change()
{
    const bool HasEntries = ListBox1->count() > 0;
    const auto SetPageControlHeight = [this](int Height) { PageControl1->resize(PageControl1->width(), Height); };
    switch (PageControl1->currentIndex()) {
    case 0:
        SetPageControlHeight(98);
        ExifListView->show();
        StringGrid1->hide();
        for (QPushButton* B : {Select_BitBtn, Clip_BitBtn, Date_BitBtn}) B->setEnabled(HasEntries);
        ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
        break;
    case 1:
        SetPageControlHeight(138);
        StringGrid1->setRowCount(GridRowCount);
        ExifListView->hide();
        StringGrid1->show();
        for (QPushButton* B : {Orientation_BitBtn, Change_Date_BitBtn, Description_BitBtn, Comment_BitBtn})
            B->setEnabled(HasEntries);
        // A single selection is the current entry alone.
        ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
        if (QListWidgetItem* Current = ListBox1->currentItem()) SelectEntry(ListBox1->row(Current));
        break;
    case 2:
        SetPageControlHeight(138);
        StringGrid1->setRowCount(GridRowCount);
        ExifListView->hide();
        StringGrid1->show();
        for (QPushButton* B : {Google_BitBtn, Sort_BitBtn, KML_BitBtn, SelAllPics_BitBtn}) B->setEnabled(HasEntries);
        ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
        break;
    }
    FormResize();
    if (HasEntries) ShowExifData();
}

void TForm1::EnableButtons(bool aBoolean)
{
    for (QPushButton* B : {Orientation_BitBtn, Change_Date_BitBtn, Change_GPS_BitBtn, Description_BitBtn,
                           Comment_BitBtn, Date_BitBtn, Select_BitBtn, Clip_BitBtn, Google_BitBtn, Sort_BitBtn,
                           KML_BitBtn, SelAllPics_BitBtn, SelAllFiles_BitBtn})
        B->setEnabled(aBoolean);
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event)
{
    const QList<QUrl> Urls = Event->mimeData()->urls();
    if (std::any_of(Urls.begin(), Urls.end(), [](const QUrl& U) { return U.isLocalFile(); }))
        Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event)
{
    QStringList FileNames;
    for (const QUrl& Url : Event->mimeData()->urls())
        if (Url.isLocalFile()) FileNames << Url.toLocalFile();
    Event->acceptProposedAction();
    PostDropFiles(FileNames);
}

void TForm1::PostDropFiles(const QStringList& FileNames)
{
    // Runs once the drop has finished, so that the file manager is not kept waiting while a
    // message box is open.
    QMetaObject::invokeMethod(
        this, [this, FileNames] { Guarded([&] { WMDROPFILES(FileNames); }); }, Qt::QueuedConnection);
}

void TForm1::WMDROPFILES(const QStringList& FileNames)
{
    for (const QString& FileName : FileNames)
        if (is_jpg(FileName)) AddItem(FileName);
    // The first file of the whole list is shown, not the last one dropped.
    if (ListBox1->count() > 0) {
        SelectEntry(0);
        ListBox1Click();
    }
}

bool TForm1::is_jpg(const QString& FileName)
{
    try {
        rtl::TJPEGImage Picture;
        Picture.LoadFromFile(LocalPath(FileName));
        if (!Picture.Empty()) return true;
    } catch (const std::exception&) {
        // Whatever the reason, the file is not one we can show.
    }
    ShowMessage(FileName + " ist keine JPG-Datei!");
    return false;
}

void TForm1::AddItem(const QString& FileName) { ListBox1->addItem(FileName); }

void TForm1::SelectEntry(int Row)
{
    const QScopedValueRollback Guard(FSettingCurrentEntry, true);
    ListBox1->setCurrentRow(Row, ListBox1->selectionMode() == QAbstractItemView::SingleSelection
                                     ? QItemSelectionModel::ClearAndSelect
                                     : QItemSelectionModel::Select);
}

void TForm1::ListBox1Click()
{
    const QListWidgetItem* Current = ListBox1->currentItem();
    if (!Current) return;
    JPG_Name = LocalPath(Current->text());
    Load_JPG(JPG_Name);
}

void TForm1::Load_JPG(const std::string& FileName)
{
    EnableButtons(false);
    Save_BitBtn->setEnabled(false);
    jpg.LoadFromFile(FileName);
    EnableButtons(ListBox1->count() > 0);
    ShowExifData();
    // Drawn in device pixels, so that the picture stays sharp on a scaled screen.
    const qreal PixelRatio = Image1->devicePixelRatioF();
    const rtl::TBitmap Square = Exifant::Core::FitIntoSquare(jpg, qRound(Image1->width() * PixelRatio));
    if (Square.Empty()) {
        Image1->clear();
        return;
    }
    QPixmap Pixmap = QPixmap::fromImage(ToQImage(Square));
    Pixmap.setDevicePixelRatio(PixelRatio);
    Image1->setPixmap(Pixmap);
}

Tessel::Exif::TExifData& TForm1::CurrentExifData()
{
    if (!FCurrentExifData) FCurrentExifData = std::make_unique<Tessel::Exif::TExifData>();
    FCurrentExifData->LoadFromGraphic(JPG_Name);
    return *FCurrentExifData;
}

void TForm1::ShowExifData()
{
    if (PageControl1->currentIndex() == 0) ExifListView->Fill(CurrentExifData());
}

void TForm1::Select_BitBtnClick()
{
    if (ExifListView) ExifListView->selectAll();
}

void TForm1::Clip_BitBtnClick()
{
    if (ExifListView && ExifListView->CanCopyToClipboard()) ExifListView->CopyToClipboard();
}

void TForm1::Exit_BitBtn0Click() { close(); }
