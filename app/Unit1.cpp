#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "AlignLayout.h"
#include "BatchEditDialog.h"
#include "Desktop.h"
#include "DropFiles.h"
#include "Dialogs.h"
#include "ExifSummary.h"
#include "GeotagDialog.h"
#include "MainCaption.h"
#include "PhotoEdits.h"
#include "PictureFit.h"
#include "PictureLoader.h"
#include "RenamePreview.h"
#include "Tessel.Exif.h"
#include "ThumbnailCache.h"
#include "UExifListView.h"
#include "Renaming.h"
#include "Sidecar.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "rtl/DateUtils.h"

namespace {

constexpr int GridDefaultRowHeight = 24;
constexpr int GridRowCount = 12;
constexpr int PageControlHeight = 158;
// The width beside the picture that the window was designed with, in which every control on the
// tab sheets shows whole.
constexpr int MinimumPanel2Width(TEdition Edition) { return Edition == TEdition::Exifette ? 1243 - 707 : 1251 - 731; }

// The client size the controls on the tab sheets were placed for; at run time the sheets are
// narrower and lower, and the anchored controls follow the right and bottom edges. The reduced
// edition's sheets are lower: its controls sit higher, and its first sheet is lower still.
constexpr QSize DesignSheetSize(588, 158);
constexpr QSize ReducedDesignSheetSize(588, 112);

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

// The width a button needs to show its caption and glyph unclipped.
int CaptionWidth(const QPushButton& Button)
{
    const QStyle& Style = *Button.style();
    const int Glyph = Button.icon().isNull() ? 0 : Button.iconSize().width() + 4;
    return Button.fontMetrics().horizontalAdvance(Button.text()) + Glyph +
           2 * (Style.pixelMetric(QStyle::PM_ButtonMargin) + Style.pixelMetric(QStyle::PM_DefaultFrameWidth));
}

std::string LocalPath(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

QString FromUtf8(const std::string& Text) { return QString::fromStdString(Text); }

// The capture-time key rides on its list entry.
constexpr int KeyRole = Qt::UserRole;

// The side of the list's small pictures.
constexpr int ThumbnailSide = 32;

}  // namespace

TForm1::TForm1(QWidget* Parent, TEdition Edition) : QWidget(Parent), FEdition(Edition)
{
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    setObjectName("Form1");
    const bool Reduced = FEdition == TEdition::Exifette;
    resize(Reduced ? QSize(1243, 707) : QSize(1251, 731));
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
    ListBox1->resize(ListBox1->width(), Reduced ? 216 : 184);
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
        SheetLayouts[I] = new TAlignLayout(Panel, Reduced ? ReducedDesignSheetSize : DesignSheetSize);
    }

    if (!Reduced) {
        Label1 = new QLabel(Panel3);
        Label1->setObjectName("Label1");
        Label1->setWordWrap(true);
        Label1->setTextFormat(Qt::PlainText);
        Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Label and edit share the sheet's width with the buttons beside them, which at run time
        // leaves them less than at design time; the label's height follows its wrapped text.
        SheetLayouts[0]->AddAnchored(Label1, {16, 16, 241, 58}, akLeftTop | akRight);
    }
    Edit1 = new QLineEdit(Panel3);
    Edit1->setObjectName("Edit1");
    // Files dropped here are meant for the list, not for the pattern.
    Edit1->setAcceptDrops(false);

    using SP = QStyle::StandardPixmap;
    const std::vector<TButtonDesign> FullButtons = {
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
        {1, &TForm1::Save_BitBtn, "Save_BitBtn", "Änderungen ins Bild übernehmen", {283, 127, 202, 25}, akRightBottom, {}, false, false},
        {1, &TForm1::Help_BitBtn1, "Help_BitBtn1", "Hilfe ", {508, 96, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, false, true},
        {1, &TForm1::Exit_BitBtn1, "Exit_BitBtn1", "Ende  ", {508, 126, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, false, true},
        {2, &TForm1::Google_BitBtn, "Google_BitBtn", "Ort in Google Maps anzeigen     ", {16, 65, 193, 25}, akLeftBottom, SP::SP_DriveNetIcon, false, false},
        {2, &TForm1::Track_BitBtn, "Track_BitBtn", "Positionen aus Track…", {350, 65, 152, 25}, akRightBottom, {}, false, false},
        {2, &TForm1::Sort_BitBtn, "Sort_BitBtn", "Bilderliste nach Aufnahmedatum sortieren  ", {16, 96, 257, 25}, akLeftBottom, SP::SP_ArrowDown, false, false},
        {2, &TForm1::KML_BitBtn, "KML_BitBtn", "Ausgewählte Bilder in KML-Datei  für Google Earth schreiben  ", {18, 127, 345, 25}, akLeftBottom, SP::SP_DialogSaveButton, false, false},
        {2, &TForm1::SelAllPics_BitBtn, "SelAllPics_BitBtn", "Alle Bilder markieren", {395, 96, 107, 25}, akRightBottom, {}, false, false},
        {2, &TForm1::Help_BitBtn2, "Help_BitBtn2", "Hilfe ", {508, 96, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, false, true},
        {2, &TForm1::Exit_BitBtn2, "Exit_BitBtn2", "Ende  ", {508, 127, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, false, true},
    };
    // The reduced edition: no button to mark all files, no GPS dialog, and the controls higher up.
    const std::vector<TButtonDesign> ReducedButtons = {
        {0, &TForm1::Select_BitBtn, "Select_BitBtn", "Alles markieren", {102, 48, 89, 25}, akRightBottom, {}, false, false},
        {0, &TForm1::Clip_BitBtn, "Clip_BitBtn", "Ins ClipBoard", {204, 48, 83, 25}, akRightBottom, {}, false, false},
        {0, &TForm1::Date_BitBtn, "Date_BitBtn", "Aufnahmezeit vor Dateinamen einfügen", {293, 79, 201, 25}, akRightBottom, {}, false, false},
        {0, &TForm1::Help_BitBtn0, "Help_BitBtn0", "Hilfe ", {500, 45, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, true, true},
        {0, &TForm1::Exit_BitBtn0, "Exit_BitBtn0", "Ende  ", {500, 78, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, true, true},
        {1, &TForm1::Orientation_BitBtn, "Orientation_BitBtn", "Orientationflag ändern ", {16, 16, 177, 25}, akLeftBottom, SP::SP_BrowserReload, false, false},
        {1, &TForm1::Change_Date_BitBtn, "Change_Date_BitBtn", "Aufnahmedatum ändern ", {16, 48, 177, 25}, akLeftBottom, SP::SP_FileDialogDetailedView, false, false},
        {1, &TForm1::Description_BitBtn, "Description_BitBtn", "Bildbeschreibung ändern", {284, 17, 161, 25}, akRightBottom, {}, false, false},
        {1, &TForm1::Comment_BitBtn, "Comment_BitBtn", "Kommentar ändern", {284, 48, 161, 25}, akRightBottom, {}, false, false},
        {1, &TForm1::Save_BitBtn, "Save_BitBtn", "Änderungen ins Bild übernehmen", {244, 79, 202, 25}, akRightBottom, {}, false, false},
        {1, &TForm1::Help_BitBtn1, "Help_BitBtn1", "Hilfe ", {500, 48, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, false, true},
        {1, &TForm1::Exit_BitBtn1, "Exit_BitBtn1", "Ende  ", {500, 78, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, false, true},
        {2, &TForm1::Google_BitBtn, "Google_BitBtn", "Ort in Google Maps anzeigen     ", {16, 17, 193, 25}, akLeftBottom, SP::SP_DriveNetIcon, false, false},
        {2, &TForm1::Sort_BitBtn, "Sort_BitBtn", "Bilderliste nach Aufnahmedatum sortieren  ", {16, 48, 257, 25}, akLeftBottom, SP::SP_ArrowDown, false, false},
        {2, &TForm1::KML_BitBtn, "KML_BitBtn", "Ausgewählte Bilder in KML-Datei  für Google Earth schreiben  ", {10, 79, 345, 25}, akLeftBottom, SP::SP_DialogSaveButton, false, false},
        {2, &TForm1::SelAllPics_BitBtn, "SelAllPics_BitBtn", "Alle Bilder markieren", {387, 48, 107, 25}, akRightBottom, {}, false, false},
        {2, &TForm1::Help_BitBtn2, "Help_BitBtn2", "Hilfe ", {500, 48, 67, 25}, akRightBottom, SP::SP_MessageBoxQuestion, false, true},
        {2, &TForm1::Exit_BitBtn2, "Exit_BitBtn2", "Ende  ", {500, 79, 67, 25}, akRightBottom, SP::SP_DialogCloseButton, false, true},
    };
    const std::vector<TButtonDesign>& Buttons = Reduced ? ReducedButtons : FullButtons;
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
        // The pattern sits on the line of the button that uses it, left of it at its designed size,
        // and follows the button where the sheet is narrower than designed rather than slipping
        // under it.
        if (B.Field == &TForm1::Date_BitBtn)
            SheetLayouts[0]->AddAnchored(Edit1,
                                         Reduced ? QRect(std::min(102, Rect.left() - 6 - 185), 80, 185, 19)
                                                 : QRect(std::min(104, Rect.left() - 16 - 184), 128, 184, 19),
                                         akRightBottom);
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
    PopupMenu1->addSeparator();
    pm_batch = PopupMenu1->addAction("Markierte Bilder gemeinsam bearbeiten …");
    pm_batch->setObjectName("pm_batch");
    pm_undoRename = PopupMenu1->addAction("Letzte Umbenennung rückgängig machen");
    pm_undoRename->setObjectName("pm_undoRename");
    connect(pm_batch, &QAction::triggered, this, [this] { Guarded([this] { BatchEditClick(); }); });
    connect(pm_undoRename, &QAction::triggered, this, [this] { Guarded([this] { UndoRenameClick(); }); });

    connect(ListBox1, &QListWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        // The entry under the mouse, else the current one.
        const QModelIndex At = ListBox1->indexAt(Pos);
        FMenuEntry = At.isValid() ? At : ListBox1->currentIndex();
        PopupMenu1Popup();
        PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(Pos));
    });
    const std::pair<QAction*, void (TForm1::*)()> MenuHandlers[] = {
        {pm_remove, &TForm1::pm_removeClick}, {pm_delete, &TForm1::pm_deleteClick}, {pm_rename, &TForm1::pm_renameClick},
        {pm_up, &TForm1::pm_upClick},         {pm_down, &TForm1::pm_downClick},
    };
    for (const auto& [Item, Handler] : MenuHandlers)
        connect(Item, &QAction::triggered, this, [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* Item) {
        FMenuEntry = ListBox1->indexFromItem(Item);
        Guarded([this] { pm_renameClick(); });
    });
    for (QPushButton* B : {SelAllFiles_BitBtn, SelAllPics_BitBtn})
        if (B) connect(B, &QPushButton::clicked, this, [this] { Guarded([this] { SelAllPics_BitBtnClick(); }); });
    connect(Sort_BitBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Sort_BitBtnClick(); }); });
    connect(Date_BitBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Date_BitBtnClick(); }); });
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] {
        if (!FSettingCurrentEntry) Guarded([this] { CurrentEntryChanged(); });
    });
    // A click on the entry already shown loads it again.
    ListBox1->viewport()->installEventFilter(this);
    connect(ListBox1, &QListWidget::clicked, this, [this](const QModelIndex& Index) {
        if (FLoadCount == FLoadCountAtPress && Index.row() == ListBox1->currentRow())
            Guarded([this] {
                if (MayDropEdits()) ListBox1Click();
            });
    });
    const std::pair<QPushButton*, void (TForm1::*)()> Handlers[] = {
        {Orientation_BitBtn, &TForm1::Orientation_BitBtnClick}, {Change_Date_BitBtn, &TForm1::Change_Date_BitBtnClick},
        {Description_BitBtn, &TForm1::Description_BitBtnClick}, {Comment_BitBtn, &TForm1::Comment_BitBtnClick},
        {Save_BitBtn, &TForm1::Save_BitBtnClick},
    };
    for (const auto& [Button, Handler] : Handlers)
        connect(Button, &QPushButton::clicked, this, [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
    connect(Select_BitBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Select_BitBtnClick(); }); });
    connect(Clip_BitBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Clip_BitBtnClick(); }); });
    for (QPushButton* Exit : {Exit_BitBtn0, Exit_BitBtn1, Exit_BitBtn2})
        connect(Exit, &QPushButton::clicked, this, [this] { Guarded([this] { Exit_BitBtn0Click(); }); });
    for (QPushButton* Help : {Help_BitBtn0, Help_BitBtn1, Help_BitBtn2})
        connect(Help, &QPushButton::clicked, this, [this] { Guarded([this] { Help_BitBtn0Click(); }); });
    const std::pair<QPushButton*, void (TForm1::*)()> DesktopHandlers[] = {
        {Change_GPS_BitBtn, &TForm1::Change_GPS_BitBtnClick},
        {Google_BitBtn, &TForm1::Google_BitBtnClick},
        {KML_BitBtn, &TForm1::KML_BitBtnClick},
        {Track_BitBtn, &TForm1::Track_BitBtnClick},
    };
    if (Track_BitBtn) Track_BitBtn->setToolTip("Positionen aus Track übernehmen");
    for (const auto& [Button, Handler] : DesktopHandlers)
        if (Button)
            connect(Button, &QPushButton::clicked, this,
                    [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
}

void TForm1::FormCreate()
{
    setWindowTitle(QString::fromStdString(Exifant::Core::MainCaption()));
    if (Label1) {
        Label1->setText("Format-String:\n(@ steht für den aktuellen Dateinamen,\n weitere Textbestandteile können in "
                        "\" \" eingeschlossen werden.");
        Label1->setToolTip("Formatangaben für Datum und Uhrzeit: "
                           "https://www.freepascal.org/docs-html/rtl/sysutils/formatchars.html");
    }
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
    Edit1->setText(QString::fromUtf8(Exifant::Core::NamePattern(FEdition)));
    setAcceptDrops(true);
    EnableButtons(false);
    Save_BitBtn->setEnabled(false);
    // Texts are UTF-8 in the EXIF tags as in XMP: an umlaut in a description is no error.
    jpg.ExifData().SetEnforceASCII(false);
    setMinimumSize(MinimumClientSize);
    FRefitTimer = new QTimer(this);
    FRefitTimer->setSingleShot(true);
    FRefitTimer->setInterval(60);
    connect(FRefitTimer, &QTimer::timeout, this, [this] { Guarded([this] { ShowPicture(); }); });
    PictureLoader = new TPictureLoader(this);
    connect(PictureLoader, &TPictureLoader::Loaded, this, &TForm1::PictureLoaded);
    Thumbnails = new TThumbnailCache(ThumbnailSide, this);
    connect(Thumbnails, &TThumbnailCache::Ready, this, &TForm1::ThumbnailsReady);
    ListBox1->setIconSize(QSize(ThumbnailSide, ThumbnailSide));
    // Every entry is one line beside one thumbnail: a list of ten thousand is then laid out without
    // measuring each entry again whenever one changes.
    ListBox1->setUniformItemSizes(true);
    CreateShortcuts();
}

void TForm1::CreateShortcuts()
{
    const auto Key = [this](const QKeySequence& Sequence, QWidget* Scope, auto Handler) {
        auto* Shortcut = new QShortcut(Sequence, Scope);
        Shortcut->setContext(Scope == this ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
        connect(Shortcut, &QShortcut::activated, this, [this, Handler] { Guarded([this, Handler] { Handler(); }); });
    };
    Key(QKeySequence::Delete, ListBox1, [this] {
        FMenuEntry = ListBox1->currentIndex();
        pm_deleteClick();
    });
    Key(Qt::Key_F2, ListBox1, [this] {
        FMenuEntry = ListBox1->currentIndex();
        pm_renameClick();
    });
    Key(QKeySequence::Save, this, [this] {
        if (Save_BitBtn->isEnabled()) Save_BitBtnClick();
    });
    Key(QKeySequence::SelectAll, ListBox1, [this] { SelAllPics_BitBtnClick(); });
    Key(QKeySequence::Copy, ExifListView, [this] { Clip_BitBtnClick(); });
    Key(QKeySequence::Undo, ListBox1, [this] { UndoRenameClick(); });
}

void TForm1::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    Guarded([this] { FormResize(); });
}

void TForm1::FormResize()
{
    StringGrid1->setRowCount(GridRowCount);
    // The square of the picture gives way where the controls beside it would no longer fit.
    const int Side = std::clamp(width() - MinimumPanel2Width(FEdition), 0, Panel1->height());
    Panel1->resize(Side, Panel1->height());
    static_cast<TAlignLayout*>(layout())->Realign();
    const int Height =
        FEdition == TEdition::Exifette ? (PageControl1->currentIndex() == 0 ? 98 : 138) : PageControlHeight;
    // The grid below the list keeps room for all its rows; up to that the list keeps the height
    // the user gave it with the splitter, also across tab changes.
    if (FSetListHeight >= 0 && ListBox1->height() != FSetListHeight) FListHeightByUser = true;
    const int MaxListHeight =
        std::max(0, Panel2->height() - Height - GridRowCount * (GridDefaultRowHeight + 1) - 6);
    FSetListHeight = FListHeightByUser ? std::min(ListBox1->height(), MaxListHeight) : MaxListHeight;
    ListBox1->resize(ListBox1->width(), FSetListHeight);
    PageControl1->resize(PageControl1->width(), Height);
    FPanel2Layout->Realign();
    if (FShownEntry.isValid()) FRefitTimer->start();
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
        if (Track_BitBtn) Track_BitBtn->setEnabled(HasEntries);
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
                           KML_BitBtn, SelAllPics_BitBtn, SelAllFiles_BitBtn, Track_BitBtn})
        if (B) B->setEnabled(aBoolean);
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

void TForm1::WMDROPFILES(const QStringList& Dropped)
{
    if (FReadingDrop) {
        FPendingDrops << Dropped;
        return;
    }
    // The drop changes the list and shows its first entry.
    if (!MayDropEdits()) return;
    // The names of the files left out, said once the reading is over.
    QStringList Messages;
    {
        const QScopedValueRollback Reading(FReadingDrop, true);
        std::vector<std::string> Names;
        for (const QString& Name : Dropped) Names.push_back(LocalPath(Name));
        QStringList FileNames;
        for (const std::string& Name : Exifant::Core::ExpandFolders(Names))
            FileNames << QFile::decodeName(QByteArray::fromStdString(Name));
        // Reading thousands of files takes a while: the window stays responsive, and after a
        // second a progress dialog lets the user stop. A few files need none.
        std::optional<QProgressDialog> Progress;
        if (FileNames.size() >= DropProgressMinFiles) {
            Progress.emplace("Die Dateien werden gelesen …", "Abbrechen", 0, static_cast<int>(FileNames.size()), this);
            Progress->setWindowTitle(QApplication::applicationName());
            Progress->setWindowModality(Qt::WindowModal);
            Progress->setMinimumDuration(DropProgressDelay);
            Progress->setAutoReset(false);
        }
        QElapsedTimer SinceEvents;
        SinceEvents.start();
        QStringList Listed;
        for (int I = 0; I < FileNames.size(); ++I) {
            if (Progress) Progress->setValue(I);
            if (SinceEvents.elapsed() >= 30) {
                QCoreApplication::processEvents();
                SinceEvents.restart();
            }
            if (Progress && Progress->wasCanceled()) break;
            const QString& FileName = FileNames[I];
            // A file that fails is named with the reason and left out; the others are still read.
            try {
                if (is_jpg(FileName) && AddItem(FileName))
                    Listed << FileName;
                else
                    Messages << FileName + " ist keine lesbare Bilddatei!";
            } catch (const std::exception& E) {
                Messages << FileName + ":\n" + QString::fromUtf8(E.what());
            }
        }
        Thumbnails->Request(Listed);
    }
    for (const QString& Message : Messages) ShowMessage(Message);
    // The first file of the whole list is shown, not the last one dropped.
    if (ListBox1->count() > 0) {
        SelectEntry(0);
        ListBox1Click();
    }
    if (!FPendingDrops.isEmpty()) WMDROPFILES(FPendingDrops.takeFirst());
}

bool TForm1::is_jpg(const QString& FileName)
{
    const std::string Format = Exifant::Core::ReadableFormat(LocalPath(FileName));
    if (Format == "unknown" || Format == "xmp") return false;
    if (Format != "jpeg") return true;
    // A JPEG must give its picture to the codec that shows it.
    try {
        rtl::TJPEGImage Picture;
        Picture.LoadFromFile(LocalPath(FileName));
        return !Picture.Empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool TForm1::AddItem(const QString& FileName)
{
    Tessel::Exif::TExifData ExifData;
    if (!ExifData.LoadFromGraphic(LocalPath(FileName))) return false;
    auto* Item = new QListWidgetItem(FileName);
    Item->setData(KeyRole, Exifant::Core::CaptureTimeKey(ExifData));
    // Until its thumbnail is made, an entry holds an empty one of the same size: the list lays out
    // all entries by the first one's size, which must not be that of a bare line of text.
    QIcon Icon = Thumbnails->Find(FileName);
    if (Icon.isNull()) {
        QPixmap Blank(ThumbnailSide, ThumbnailSide);
        Blank.fill(Qt::transparent);
        Icon = QIcon(Blank);
    }
    Item->setIcon(Icon);
    int Row = ListBox1->count();
    if (FNameOrder) {
        const std::string Name = FileName.toStdString();
        Row = 0;
        while (Row < ListBox1->count() && rtl::CompareText(ListBox1->item(Row)->text().toStdString(), Name) <= 0) ++Row;
    }
    ListBox1->insertItem(Row, Item);
    return true;
}

rtl::TDateTime TForm1::EntryKey(int Row) const { return ListBox1->item(Row)->data(KeyRole).toDouble(); }

void TForm1::SelectEntry(int Row)
{
    const QScopedValueRollback Guard(FSettingCurrentEntry, true);
    ListBox1->setCurrentRow(Row, ListBox1->selectionMode() == QAbstractItemView::SingleSelection
                                     ? QItemSelectionModel::ClearAndSelect
                                     : QItemSelectionModel::Select);
}

void TForm1::CurrentEntryChanged()
{
    const int Row = ListBox1->currentRow();
    if (Row >= 0 && FShownEntry.isValid() && FShownEntry.row() != Row && !MayDropEdits()) {
        // The picture shown and its edits stay, and so must the mark on its entry: the click that
        // asked selects the entry it hit once this returns, so the mark is set again after it.
        RestoreShownEntry();
        QMetaObject::invokeMethod(this, [this] { RestoreShownEntry(); }, Qt::QueuedConnection);
        return;
    }
    ListBox1Click();
}

void TForm1::RestoreShownEntry()
{
    if (!FShownEntry.isValid()) return;
    const QScopedValueRollback Guard(FSettingCurrentEntry, true);
    ListBox1->setCurrentRow(FShownEntry.row(), QItemSelectionModel::ClearAndSelect);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == ListBox1->viewport() && Event->type() == QEvent::MouseButtonPress) FLoadCountAtPress = FLoadCount;
    return QWidget::eventFilter(Watched, Event);
}

void TForm1::ListBox1Click()
{
    const QListWidgetItem* Current = ListBox1->currentItem();
    if (!Current) return;
    ++FLoadCount;
    FShownEntry = ListBox1->currentIndex();
    JPG_Name = LocalPath(Current->text());
    Load_JPG(JPG_Name);
}

void TForm1::Load_JPG(const std::string& FileName)
{
    EnableButtons(false);
    Save_BitBtn->setEnabled(false);
    // Nothing of the picture shown before may be taken for this file's.
    PictureLoader->Cancel();
    Image1->clear();
    const bool JPEG = Exifant::Core::ReadableFormat(FileName) == "jpeg";
    try {
        if (JPEG) {
            jpg.LoadFromFile(FileName);
        } else {
            // The other formats give their metadata alone; the picture is the loader's.
            jpg.Assign(rtl::TBitmap());
            if (!jpg.ExifData().LoadFromGraphic(FileName)) throw Tessel::Exif::EUnsupportedGraphicFormat();
        }
    } catch (...) {
        jpg.Assign(rtl::TBitmap());
        throw;
    }
    // A file whose EXIF block is there but unreadable is not offered an empty one.
    // The reduced edition shows such a file without asking.
    if (FEdition == TEdition::Exifant && JPEG && jpg.ExifData().Empty() && !Exifant::Core::HasExifSegment(jpg))
        OfferEmptyRecord();
    EnableButtons(ListBox1->count() > 0);
    ShowExifData();
    ShowPicture();
}

void TForm1::ShowPicture()
{
    // Drawn in device pixels, so that the picture stays sharp on a scaled screen.
    PictureLoader->Request(QFile::decodeName(QByteArray::fromStdString(JPG_Name)),
                           qRound(Image1->width() * Image1->devicePixelRatioF()),
                           Exifant::Core::TurnForOrientation(jpg.ExifData().Orientation()));
}

void TForm1::PictureLoaded(const QString& FileName, const QImage& Square)
{
    if (LocalPath(FileName) != JPG_Name || Square.isNull()) return;
    QPixmap Pixmap = QPixmap::fromImage(Square);
    Pixmap.setDevicePixelRatio(Image1->devicePixelRatioF());
    Image1->setPixmap(Pixmap);
}

bool TForm1::PicturePending() const { return PictureLoader->Busy(); }

bool TForm1::ThumbnailsPending() const { return Thumbnails->Busy(); }

void TForm1::ThumbnailsReady(const QHash<QString, QIcon>& Batch)
{
    for (int Row = 0; Row < ListBox1->count(); ++Row) {
        QListWidgetItem* Item = ListBox1->item(Row);
        if (const auto Found = Batch.constFind(Item->text()); Found != Batch.cend()) Item->setIcon(*Found);
    }
}

rtl::TBitmap TForm1::Rotate(const rtl::TBitmap& SourceBmp, int Winkel) { return Exifant::Core::Rotate(SourceBmp, Winkel); }

std::string TForm1::GPS_String(const Tessel::Exif::TGPSCoordinate& Coordinate) const
{
    return Exifant::Core::GPS_String(Coordinate, FEdition);
}

Tessel::Exif::TExifData& TForm1::CurrentExifData() { return jpg.ExifData(); }

void TForm1::ShowExifData()
{
    if (PageControl1->currentIndex() == 0) {
        ExifListView->Fill(CurrentExifData());
        return;
    }
    StringGrid1->setRowCount(GridRowCount);
    const Exifant::Core::TSummaryRows Rows = Exifant::Core::SummaryRows(CurrentExifData(), FEdition);
    for (int Row = 0; Row < GridRowCount; ++Row) {
        for (int Col = 0; Col < 2; ++Col) {
            QTableWidgetItem* Cell = StringGrid1->item(Row, Col);
            if (!Cell) StringGrid1->setItem(Row, Col, Cell = new QTableWidgetItem);
            Cell->setText(FromUtf8(Col == 0 ? Rows[Row].first : Rows[Row].second));
        }
    }
    Google_BitBtn->setEnabled(true);
}

void TForm1::OfferEmptyRecord()
{
    if (!AskYesNo(FromUtf8(JPG_Name) + " besitzt keine Exif-Daten\r\nSoll ein leerer Satz angelegt werden?")) return;
    Tessel::Exif::TExifData Empty;
    Empty.SetOrientation(Tessel::Exif::toTopLeft);
    Empty.SetComments("");
    jpg.ExifData().Assign(&Empty);
    try {
        jpg.ExifData().SaveToGraphic(JPG_Name);
    } catch (const std::exception& E) {
        // The picture is shown all the same, with the data its file really has.
        jpg.ReloadTags();
        ShowMessage(std::string(E.what()));
    }
}

bool TForm1::MayDropEdits()
{
    return !Save_BitBtn->isEnabled() || AskYesNo("Exif-Änderungen gehen verloren! Trotzdem fortfahren?");
}

void TForm1::Edited()
{
    ShowExifData();
    Save_BitBtn->setEnabled(true);
}

void TForm1::Orientation_BitBtnClick()
{
    Tessel::Exif::TExifData& E = jpg.ExifData();
    E.SetOrientation(Exifant::Core::NextOrientation(E.Orientation(), FEdition));
    Edited();
}

void TForm1::Change_Date_BitBtnClick()
{
    Tessel::Exif::TExifData& E = jpg.ExifData();
    // The dialog made at program start; one of its own for a window that has none.
    std::unique_ptr<TForm2> Own;
    TForm2* Form2 = findChild<TForm2*>(QString(), Qt::FindDirectChildrenOnly);
    if (!Form2) Form2 = (Own = std::make_unique<TForm2>(this, FEdition)).get();
    Form2->Prepare(JPG_Name, E.DateTime(), E.DateTimeOriginal());
    if (DateDialog ? DateDialog(*Form2) : Form2->exec() == QDialog::Accepted) {
        Exifant::Core::WriteCaptureTime(E, Form2->DateTime());
        Save_BitBtn->setEnabled(true);
    }
    // The reduced edition offers to save after a cancel too, as after its input boxes.
    if (FEdition == TEdition::Exifette) Save_BitBtn->setEnabled(true);
    ShowExifData();
}

void TForm1::EditText(const QString& Title, const std::function<std::string()>& Get,
                      const std::function<void(const std::string&)>& Set)
{
    const QString Current = FromUtf8(Get());
    QString Typed = Current;
    // A text the data refuse is offered again with the reason, so that nothing typed is lost; the
    // same text confirmed again (or a cancel) gives up and keeps the old one.
    for (;;) {
        const QString Answer = InputBox(Title, Current, Typed);
        try {
            Set(Answer.toStdString());
            break;
        } catch (const std::exception& E) {
            ShowMessage(QString::fromUtf8(E.what()));
            if (Answer == Typed) break;
            Typed = Answer;
        }
    }
    Edited();
}

void TForm1::Description_BitBtnClick()
{
    Tessel::Exif::TExifData& E = jpg.ExifData();
    EditText("Bildbeschreibung:", [&E] { return E.ImageDescription(); },
             [&E](const std::string& Text) { E.SetImageDescription(Text); });
}

void TForm1::Comment_BitBtnClick()
{
    Tessel::Exif::TExifData& E = jpg.ExifData();
    EditText("Kommentar:", [&E] { return E.Comments(); }, [&E](const std::string& Text) { E.SetComments(Text); });
}

void TForm1::Save_BitBtnClick()
{
    // A failed save leaves the file as it was, and the edits and buttons too. A raw file may stay
    // untouched: its edits then go into the sidecar beside it.
    if (Exifant::Core::IsRawFile(JPG_Name) &&
        AskYesNo("Die Änderungen in die XMP-Begleitdatei " + FromUtf8(Exifant::Core::SidecarName(JPG_Name)) +
                 " schreiben statt in die Rohdatei?"))
        Exifant::Core::SaveIntoSidecar(jpg.ExifData(), JPG_Name);
    else
        jpg.ExifData().SaveToGraphic(JPG_Name);
    // The thumbnail follows a new orientation.
    if (QListWidgetItem* Current = ListBox1->currentItem()) {
        Thumbnails->Forget(Current->text());
        Thumbnails->Request({Current->text()});
    }
    for (QPushButton* B : {Description_BitBtn, Comment_BitBtn, Change_Date_BitBtn, Change_GPS_BitBtn, Orientation_BitBtn,
                           Save_BitBtn})
        if (B) B->setEnabled(false);
    ListBox1Click();
    // A date just written sorts the entry by it.
    if (FShownEntry.isValid())
        ListBox1->item(FShownEntry.row())->setData(KeyRole, Exifant::Core::CaptureTimeKey(jpg.ExifData()));
}

void TForm1::closeEvent(QCloseEvent* Event)
{
    bool Close = true;
    Guarded([&] { Close = MayDropEdits(); });
    if (Close)
        Event->accept();
    else
        Event->ignore();
}

int TForm1::MenuRow() const
{
    return FMenuEntry.isValid() ? FMenuEntry.row() : ListBox1->currentRow();
}

void TForm1::PopupMenu1Popup()
{
    const int N = ListBox1->count();
    const int C = MenuRow();
    for (QAction* Item : {pm_remove, pm_delete, pm_rename}) Item->setVisible(N > 0 && C >= 0);
    pm_up->setVisible(N > 0 && C > 0);
    pm_down->setVisible(N > 0 && C >= 0 && C < N - 1);
    pm_batch->setVisible(N > 0 && FEdition == TEdition::Exifant);
    pm_undoRename->setVisible(CanUndoRename());
    for (QAction* Item : PopupMenu1->actions())
        if (Item->isSeparator()) Item->setVisible(pm_batch->isVisible() || pm_undoRename->isVisible());
}

void TForm1::RemoveEntry(int Row)
{
    delete ListBox1->takeItem(Row);
    const int N = ListBox1->count();
    if (N == 0) {
        Image1->clear();
        ExifListView->clear();
        for (int R = 0; R < StringGrid1->rowCount(); ++R)
            if (QTableWidgetItem* Cell = StringGrid1->item(R, 1)) Cell->setText({});
        FShownEntry = QPersistentModelIndex();
        JPG_Name.clear();
        PictureLoader->Cancel();
        jpg.Assign(rtl::TBitmap());
    } else {
        {
            const QScopedValueRollback Guard(FSettingCurrentEntry, true);
            ListBox1->setCurrentRow(std::min(Row, N - 1), QItemSelectionModel::NoUpdate);
        }
        // Entry 0 is selected too; with a single selection that makes it the current one.
        if (ListBox1->selectionMode() == QAbstractItemView::SingleSelection)
            SelectEntry(0);
        else
            ListBox1->item(0)->setSelected(true);
        ListBox1Click();
    }
    EnableButtons(N > 0);
}

void TForm1::pm_removeClick()
{
    const int Row = MenuRow();
    if (Row < 0 || !MayDropEdits()) return;
    RemoveEntry(Row);
}

void TForm1::pm_deleteClick()
{
    const int Row = MenuRow();
    if (Row < 0) return;
    const QString Path = ListBox1->item(Row)->text();
    if (!AskYesNo("Soll die Datei\r\n" + Path + "\r\nin den Papierkorb verschoben werden?") || !MayDropEdits()) return;
    // Into the desktop's trash, from where the user can bring it back.
    if (!QFile::moveToTrash(Path)) {
        const int Error = errno;
        ShowMessage("Löschen von " + Path + " scheiterte mit Fehler: " + QString::number(Error));
        return;
    }
    RemoveEntry(Row);
}

void TForm1::pm_renameClick()
{
    const int Row = MenuRow();
    if (Row < 0 || !MayDropEdits()) return;
    QListWidgetItem* Item = ListBox1->item(Row);
    const QString OldPath = Item->text();
    const QFileInfo Old(OldPath);
    const QString Folder = Old.path() + "/";
    const QString NewName = InputBox("neuer Name:", Old.fileName(), Old.fileName());
    // A name that would lead out of the folder is refused.
    if (!Exifant::Core::IsValidFileName(NewName.toStdString())) {
        ShowMessage(Exifant::Core::InvalidFileNameMessage(NewName.toStdString()));
        return;
    }
    if (NewName != Old.fileName()) {
        const QString NewPath = Folder + NewName;
        try {
            Exifant::Core::RenameFile(LocalPath(OldPath), LocalPath(NewPath));
            Item->setText(NewPath);
        } catch (const Exifant::Core::ERenameError& E) {
            ShowMessage(std::string(E.what()));
        }
    }
    ListBox1Click();
}

void TForm1::Date_BitBtnClick()
{
    if (!MayDropEdits()) return;
    const std::string Pattern = Edit1->text().toStdString();
    // First every file's time and new name, asked for where a file has none; then, once the user
    // has seen the list of old and new names, the renames.
    struct TPlannedRename {
        QPersistentModelIndex Entry;
        QString OldPath;
        QString NewPath;
        std::optional<rtl::TDateTime> WriteTime;  // into the file before it is renamed
    };
    QList<TPlannedRename> Plan;
    QStringList Kept;  // "path: why"
    for (int Row = 0; Row < ListBox1->count(); ++Row) {
        QListWidgetItem* Item = ListBox1->item(Row);
        if (!Item->isSelected()) continue;
        const std::string Path = LocalPath(Item->text());
        Tessel::Exif::TExifData Data;
        // A file that cannot be read ends the run, and the message says which one it was.
        bool Recognised = false;
        try {
            Recognised = Data.LoadFromGraphic(Path);
        } catch (const std::exception& E) {
            ShowMessage(Item->text() + ":\n" + QString::fromUtf8(E.what()));
            return;
        }
        if (!Recognised) {
            ShowMessage(Item->text() + " ist keine lesbare Bilddatei; hier endet das Umbenennen.");
            return;
        }
        Tessel::Exif::TDateTimeTagValue Time = Exifant::Core::CaptureTime(Data);
        std::optional<rtl::TDateTime> WriteTime;
        // The reduced edition has no date to offer: the file is named and skipped.
        if (Time.MissingOrInvalid() && FEdition == TEdition::Exifant &&
            AskYesNo(Item->text() + " hat keine oder eine inkorrekte Aufnahmezeit!\r\nMöchten Sie eine Aufnahmezeit angeben?",
                     true, true)) {
            std::unique_ptr<TForm4> Own;
            TForm4* Form4 = findChild<TForm4*>(QString(), Qt::FindDirectChildrenOnly);
            if (!Form4) Form4 = (Own = std::make_unique<TForm4>(this)).get();
            if (DateChoiceDialog ? DateChoiceDialog(*Form4) : Form4->exec() == QDialog::Accepted) {
                Time = Form4->DateTime();
                if (Form4->AlsoIntoExifData()) WriteTime = Time.Value();
            }
        }
        if (Time.MissingOrInvalid()) {
            Kept << Item->text() + ": keine oder eine inkorrekte Aufnahmezeit";
            continue;
        }
        try {
            const std::string NewPath = Exifant::Core::PathByTime(Path, Pattern, Time, rtl::FormatSettings(), FEdition);
            Plan.append({QPersistentModelIndex(ListBox1->indexFromItem(Item)), Item->text(),
                         QFile::decodeName(QByteArray::fromStdString(NewPath)), WriteTime});
        } catch (const Exifant::Core::ERenameError& E) {
            Kept << Item->text() + ": " + QString::fromUtf8(E.what());
        }
    }
    const qsizetype Selected = Plan.size() + Kept.size();
    QList<QPair<QString, QString>> Renames;
    for (const TPlannedRename& P : Plan) Renames.append({P.OldPath, P.NewPath});
    if (!Plan.isEmpty() && !(RenamePreview ? RenamePreview(Renames) : ShowRenamePreview(this, Renames))) return;
    QList<QPair<QPersistentModelIndex, QString>> Done;
    for (const TPlannedRename& P : Plan) {
        QListWidgetItem* Item = P.Entry.isValid() ? ListBox1->item(P.Entry.row()) : nullptr;
        if (!Item) continue;
        if (P.WriteTime) {
            // The name is given all the same when the file refuses the date.
            try {
                Exifant::Core::TPhotoMetadata Data;
                if (Data.Load(LocalPath(P.OldPath))) {
                    Exifant::Core::WriteCaptureTime(Data.Exif, *P.WriteTime);
                    Data.Exif.SaveToGraphic(LocalPath(P.OldPath));
                    Item->setData(KeyRole, Exifant::Core::CaptureTimeKey(Data.Exif));
                }
            } catch (const std::exception& E) {
                ShowMessage(std::string(E.what()));
            }
        }
        if (P.NewPath == P.OldPath) continue;
        try {
            Exifant::Core::RenameFile(LocalPath(P.OldPath), LocalPath(P.NewPath));
            Item->setText(P.NewPath);
            Done.append({P.Entry, P.OldPath});
        } catch (const Exifant::Core::ERenameError& E) {
            Kept << P.OldPath + ": " + RenameErrorReason(E.ErrorCode());
        }
    }
    if (!Done.isEmpty()) FLastRenames = Done;
    if (!Kept.isEmpty())
        ShowMessage(
            SummaryMessage(QString("%1 von %2 Dateien behielten ihren Namen:").arg(Kept.size()).arg(Selected), Kept));
    ListBox1Click();
}

void TForm1::UndoRenameClick()
{
    if (FLastRenames.isEmpty()) return;
    QStringList Kept;
    // Backwards, so that a name the run passed on from one file to the next is free again.
    for (auto It = FLastRenames.crbegin(); It != FLastRenames.crend(); ++It) {
        QListWidgetItem* Item = It->first.isValid() ? ListBox1->item(It->first.row()) : nullptr;
        if (!Item) continue;
        try {
            Exifant::Core::RenameFile(LocalPath(Item->text()), LocalPath(It->second));
            Item->setText(It->second);
        } catch (const Exifant::Core::ERenameError& E) {
            Kept << Item->text() + ": " + RenameErrorReason(E.ErrorCode());
        }
    }
    FLastRenames.clear();
    if (!Kept.isEmpty()) ShowMessage(SummaryMessage("Diese Dateien behielten ihren neuen Namen:", Kept));
    ListBox1Click();
}

QList<int> TForm1::SelectedRows() const
{
    QList<int> Rows;
    for (int Row = 0; Row < ListBox1->count(); ++Row)
        if (ListBox1->item(Row)->isSelected()) Rows << Row;
    return Rows;
}

void TForm1::BatchEditClick()
{
    QList<int> Rows = SelectedRows();
    if (Rows.isEmpty() && ListBox1->currentRow() >= 0) Rows << ListBox1->currentRow();
    if (Rows.isEmpty() || !MayDropEdits()) return;
    QStringList Paths;
    for (int Row : Rows) Paths << ListBox1->item(Row)->text();
    TBatchEditDialog Dialog(this);
    Dialog.Prepare(Paths, CurrentExifData(), jpg.IPTCData());
    if (!(BatchDialog ? BatchDialog(Dialog) : Dialog.exec() == QDialog::Accepted)) return;
    const Exifant::Core::TBatchEdit Edit = Dialog.Edit();
    if (Edit.Empty()) return;
    const QStringList Failed = RunBatchEdit(this, Paths, Edit);
    // The keys follow a shifted capture time.
    for (int Row : Rows) {
        Tessel::Exif::TExifData Data;
        try {
            if (Data.LoadFromGraphic(LocalPath(ListBox1->item(Row)->text())))
                ListBox1->item(Row)->setData(KeyRole, Exifant::Core::CaptureTimeKey(Data));
        } catch (const std::exception&) {
            // The file named in the summary keeps its key.
        }
    }
    if (!Failed.isEmpty())
        ShowMessage(SummaryMessage(QString("%1 von %2 Dateien wurden nicht geändert:").arg(Failed.size()).arg(Paths.size()),
                                   Failed));
    ListBox1Click();
}

void TForm1::MoveEntry(int Row, int By)
{
    const int Other = Row + By;
    if (Row < 0 || Other < 0 || Other >= ListBox1->count() || !MayDropEdits()) return;
    QListWidgetItem* A = ListBox1->item(Row);
    QListWidgetItem* B = ListBox1->item(Other);
    const QString Text = A->text();
    const QVariant Key = A->data(KeyRole);
    const QIcon Icon = A->icon();
    A->setText(B->text());
    A->setData(KeyRole, B->data(KeyRole));
    A->setIcon(B->icon());
    B->setText(Text);
    B->setData(KeyRole, Key);
    B->setIcon(Icon);
    {
        const QScopedValueRollback Guard(FSettingCurrentEntry, true);
        ListBox1->setCurrentRow(Other, QItemSelectionModel::ClearAndSelect);
    }
    ListBox1Click();
}

void TForm1::pm_upClick() { MoveEntry(MenuRow(), -1); }

void TForm1::pm_downClick() { MoveEntry(MenuRow(), 1); }

void TForm1::SelAllPics_BitBtnClick() { ListBox1->selectAll(); }

int TForm1::CompareDates(int Index1, int Index2) const
{
    const rtl::TDateTime D1 = EntryKey(Index1);
    const rtl::TDateTime D2 = EntryKey(Index2);
    return D1 < D2 ? -1 : D1 > D2 ? 1 : 0;
}

void TForm1::Sort_BitBtnClick()
{
    if (!MayDropEdits()) return;
    std::vector<int> Order(static_cast<size_t>(ListBox1->count()));
    std::iota(Order.begin(), Order.end(), 0);
    if (!Sort_BitBtn->text().contains("Aufnahmedatum")) {
        Sort_BitBtn->setText("Bilderliste nach Aufnahmedatum sortieren  ");
        FNameOrder = true;
        std::stable_sort(Order.begin(), Order.end(), [this](int A, int B) {
            return rtl::CompareText(ListBox1->item(A)->text().toStdString(), ListBox1->item(B)->text().toStdString()) < 0;
        });
    } else {
        FNameOrder = false;
        std::stable_sort(Order.begin(), Order.end(), [this](int A, int B) { return CompareDates(A, B) < 0; });
        Sort_BitBtn->setText("Bilderliste nach Namen sortieren          ");
    }
    if (Order.empty()) return;
    {
        const QScopedValueRollback Guard(FSettingCurrentEntry, true);
        QList<QListWidgetItem*> Items;
        for (int Row : Order) Items << ListBox1->item(Row);
        for (QListWidgetItem* Item : Items) ListBox1->takeItem(ListBox1->row(Item));
        for (QListWidgetItem* Item : Items) ListBox1->addItem(Item);
        ListBox1->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
    ListBox1Click();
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

void TForm1::Change_GPS_BitBtnClick()
{
    // The dialog made at program start; one of its own for a window that has none.
    std::unique_ptr<TForm3> Own;
    TForm3* Form3 = findChild<TForm3*>(QString(), Qt::FindDirectChildrenOnly);
    if (!Form3) Form3 = (Own = std::make_unique<TForm3>(this)).get();
    // Cancelled, or a cell that cannot be read (said by the dialog): the data and the save button
    // stay as they were.
    if (Form3->Execute(*StringGrid1) == QDialog::Accepted && Form3->ApplyTo(CurrentExifData()))
        Save_BitBtn->setEnabled(true);
    ShowExifData();
}

void TForm1::Google_BitBtnClick() { OpenMap(CurrentExifData()); }

void TForm1::KML_BitBtnClick() { ExportKML(SelectedFiles()); }

QStringList TForm1::SelectedFiles() const
{
    QStringList Files;
    for (int Row = 0; Row < ListBox1->count(); ++Row)
        if (ListBox1->item(Row)->isSelected()) Files << ListBox1->item(Row)->text();
    if (Files.isEmpty() && ListBox1->currentItem()) Files << ListBox1->currentItem()->text();
    return Files;
}

void TForm1::Track_BitBtnClick()
{
    if (!MayDropEdits()) return;
    const QStringList Files = SelectedFiles();
    if (Files.isEmpty()) return;
    TGeotagDialog Dialog(Files, this);
    if (!(GeotagDialog ? GeotagDialog(Dialog) : Dialog.exec() == QDialog::Accepted)) return;
    // The picture shown may have got a position.
    if (!JPG_Name.empty()) Load_JPG(JPG_Name);
    ShowExifData();
}

void TForm1::Help_BitBtn0Click() { OpenHelp(); }
