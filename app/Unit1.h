// The main window: the file list, the picture of the selected file fitted into a square, and the
// tab sheets with the actions on the metadata.
#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "Edition.h"
#include "Tessel.Exif.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class TAlignLayout;
class TBatchEditDialog;
class TExifListView;
class TForm2;
class TForm4;
class TGeotagDialog;
class TPictureLoader;
class TThumbnailCache;
class TSplitter;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The reduced edition has a smaller window and rules of its own (see Edition()).
    explicit TForm1(QWidget* Parent = nullptr, TEdition Edition = TEdition::Exifant);
    ~TForm1() override;

    // Controls, named as in the window's design.
    QWidget* Panel1;
    QLabel* Image1;
    QWidget* Panel2;
    QListWidget* ListBox1;
    TSplitter* Splitter1;
    QTableWidget* StringGrid1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* Panel3;
    QWidget* Panel4;
    QWidget* Panel5;
    // Null in the reduced edition, which lacks them: Label1, SelAllFiles_BitBtn, Change_GPS_BitBtn.
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1;
    QPushButton* SelAllFiles_BitBtn = nullptr;
    QPushButton* Select_BitBtn;
    QPushButton* Clip_BitBtn;
    QPushButton* Date_BitBtn;
    QPushButton* Help_BitBtn0;
    QPushButton* Exit_BitBtn0;
    QPushButton* Orientation_BitBtn;
    QPushButton* Change_GPS_BitBtn = nullptr;
    QPushButton* Change_Date_BitBtn;
    QPushButton* Description_BitBtn;
    QPushButton* Comment_BitBtn;
    QPushButton* Save_BitBtn;
    QPushButton* Help_BitBtn1;
    QPushButton* Exit_BitBtn1;
    QPushButton* Google_BitBtn;
    QPushButton* Sort_BitBtn;
    QPushButton* KML_BitBtn;
    QPushButton* Track_BitBtn = nullptr;  // not in the reduced edition
    QPushButton* SelAllPics_BitBtn;
    QPushButton* Help_BitBtn2;
    QPushButton* Exit_BitBtn2;
    QMenu* PopupMenu1;
    QAction* pm_remove;
    QAction* pm_delete;
    QAction* pm_rename;
    QAction* pm_up;
    QAction* pm_down;
    // Beyond the five of the design: undoing the last renaming, and editing the selected files.
    QAction* pm_undoRename;
    QAction* pm_batch;
    // The full-EXIF list; it takes the grid's place on the first tab.
    TExifListView* ExifListView = nullptr;

    // The picture of the selected file with its metadata, and its path.
    Tessel::Exif::TJPEGImageEx jpg;
    std::string JPG_Name;

    // Shows the capture-date dialog, made ready for the picture; true for OK. Empty: modally.
    // Tests put their own here.
    using TDateDialogProc = std::function<bool(TForm2& Dialog)>;
    TDateDialogProc DateDialog;
    // Shows the date choice for a file without a capture time; true for OK. Empty: modally.
    // Tests put their own here.
    using TDateChoiceProc = std::function<bool(TForm4& Dialog)>;
    TDateChoiceProc DateChoiceDialog;
    // Shows the dialog of positions from tracks; true when it saved. Empty: modally. Tests put
    // their own here.
    using TGeotagDialogProc = std::function<bool(TGeotagDialog& Dialog)>;
    TGeotagDialogProc GeotagDialog;
    // How long a drop is read before a progress dialog appears, in milliseconds.
    int DropProgressDelay = 1000;
    // The renames a run of Date_BitBtnClick is about to make, old and new path; true to make them.
    // Empty: the list is shown in a dialog. Tests put their own here.
    using TRenamePreviewProc = std::function<bool(const QList<QPair<QString, QString>>& Renames)>;
    TRenamePreviewProc RenamePreview;
    // The batch dialog for the selected files; tests put their own here. Empty: modally.
    using TBatchDialogProc = std::function<bool(TBatchEditDialog& Dialog)>;
    TBatchDialogProc BatchDialog;
    // The smallest window in which every control shows whole.
    static constexpr QSize MinimumClientSize{840, 540};
    // Drops of fewer files are read without a progress dialog.
    int DropProgressMinFiles = 100;
    // The square's picture, while it is decoded in the background: the one shown is the newest
    // choice's.
    TPictureLoader* PictureLoader = nullptr;
    // The small pictures of the list.
    TThumbnailCache* Thumbnails = nullptr;
    // The picture or thumbnails are still being made.
    bool PicturePending() const;
    bool ThumbnailsPending() const;

    // Files dropped on the window, or named on the command line: each photo the library reads is
    // listed (a folder: its photos), then the first entry of the list is shown.
    void WMDROPFILES(const QStringList& FileNames);
    // The same, once control is back in the event loop.
    void PostDropFiles(const QStringList& FileNames);
    // A photo of a format the library reads.
    bool is_jpg(const QString& FileName);
    // Lists the file with its capture-time key, when the metadata library recognises it.
    bool AddItem(const QString& FileName);
    // The capture-time key of an entry.
    rtl::TDateTime EntryKey(int Row) const;
    void ListBox1Click();
    void Load_JPG(const std::string& FileName);
    void EnableButtons(bool aBoolean);
    void PageControl1Change();
    void FormResize();
    // Shows the data of the current picture in the view of the active tab.
    void ShowExifData();
    // The picture turned clockwise by Winkel degrees (90, 180 or 270).
    static rtl::TBitmap Rotate(const rtl::TBitmap& SourceBmp, int Winkel);
    // The coordinate as the grid shows it, in the words of the window's edition.
    std::string GPS_String(const Tessel::Exif::TGPSCoordinate& Coordinate) const;
    TEdition Edition() const { return FEdition; }
    void Orientation_BitBtnClick();
    void Change_Date_BitBtnClick();
    void Description_BitBtnClick();
    void Comment_BitBtnClick();
    void Save_BitBtnClick();
    // While edits are unsaved, asks whether they may be dropped; true when there are none or the
    // user agrees.
    bool MayDropEdits();
    void Select_BitBtnClick();
    // The file list's context menu and its actions, which act on the entry it was opened on.
    void PopupMenu1Popup();
    void pm_removeClick();
    void pm_deleteClick();
    void pm_renameClick();
    void pm_upClick();
    void pm_downClick();
    void SelAllPics_BitBtnClick();
    void Sort_BitBtnClick();
    // Renames every selected file after its capture time by the pattern in Edit1, after showing
    // the old and new names; the files that keep their names are named in one message at the end.
    void Date_BitBtnClick();
    // Gives the files of the last renaming run their old names back.
    void UndoRenameClick();
    bool CanUndoRename() const { return !FLastRenames.isEmpty(); }
    // Sets description, comment, keywords, rating, creator, copyright, position or a shift of the
    // capture time for every selected file, each saved on its own.
    void BatchEditClick();
    // -1, 0 or 1 as the capture-time key of entry Index1 is below, equal to or above Index2's.
    int CompareDates(int Index1, int Index2) const;
    // Whether new entries take their place in name order.
    bool NameOrder() const { return FNameOrder; }
    void Clip_BitBtnClick();
    void Exit_BitBtn0Click();
    // The GPS dialog, filled from the grid; its position, when confirmed and readable, goes into
    // the picture's data and enables saving.
    void Change_GPS_BitBtnClick();
    // The position to the web map, the selected photos to a KML file, the manual to the desktop.
    void Google_BitBtnClick();
    void KML_BitBtnClick();
    // Positions from GPS tracks for the selected files.
    void Track_BitBtnClick();
    // The selected entries' files in list order; the current one when none is selected.
    QStringList SelectedFiles() const;
    void Help_BitBtn0Click();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    const TEdition FEdition;

    void CreateControls();
    void FormCreate();
    // Makes Row the current entry and selects it, without running ListBox1Click.
    void SelectEntry(int Row);
    // The EXIF data of the picture now shown.
    Tessel::Exif::TExifData& CurrentExifData();
    // The current entry changed: loads it, unless unsaved edits are to be kept, in which case
    // the entry of the picture shown becomes the current one again.
    void CurrentEntryChanged();
    // Offers to write an empty EXIF record into the file just loaded.
    void OfferEmptyRecord();
    // An edit of the picture's metadata: shown, and the save button enabled.
    void Edited();
    // Sets one of the two texts edited by an input box.
    void EditText(const QString& Title, const std::function<std::string()>& Get,
                  const std::function<void(const std::string&)>& Set);

    // The entry of the picture shown becomes the current and only selected one again.
    void RestoreShownEntry();
    // Draws the picture of jpg fitted into the picture area as it is now.
    void ShowPicture();
    // The keys of the window that act on the list and the picture.
    void CreateShortcuts();
    // The rows of the selected entries, in list order.
    QList<int> SelectedRows() const;

    // Takes entry Row off the list and shows what is current then.
    void RemoveEntry(int Row);
    // Swaps entry Row (texts and keys) with its neighbour By places away, which becomes current.
    void MoveEntry(int Row, int By);
    // The row the context menu acts on.
    int MenuRow() const;

    TAlignLayout* FPanel2Layout = nullptr;
    bool FNameOrder = false;
    QPersistentModelIndex FMenuEntry;
    bool FSettingCurrentEntry = false;
    // The entry whose picture is shown.
    QPersistentModelIndex FShownEntry;
    // Loads so far, and their count when the mouse was last pressed on the list: a click that
    // loaded nothing reloads the current entry.
    int FLoadCount = 0;
    int FLoadCountAtPress = 0;
    // Shows the decoded picture of the file, when it is still the one chosen.
    void PictureLoaded(const QString& FileName, const QImage& Square);
    // Puts the thumbnails made on the entries of their files.
    void ThumbnailsReady(const QHash<QString, QIcon>& Batch);
    // Drops that arrive while one is being read wait for it.
    bool FReadingDrop = false;
    QList<QStringList> FPendingDrops;
    // Redraws the picture once the window has stopped changing size.
    QTimer* FRefitTimer = nullptr;
    // The list's height as the window last set it: another one was given with the splitter.
    int FSetListHeight = -1;
    bool FListHeightByUser = false;
    // The last renaming run: each entry with the path it had before.
    QList<QPair<QPersistentModelIndex, QString>> FLastRenames;
};
