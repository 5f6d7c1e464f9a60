// The main window: the file list, the picture of the selected file fitted into a square, and the
// tab sheets with the actions on the metadata.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "rtl/JPEGImage.h"

namespace Tessel::Exif {
class TExifData;
}

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TAlignLayout;
class TExifListView;
class TSplitter;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* Parent = nullptr);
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
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* SelAllFiles_BitBtn;
    QPushButton* Select_BitBtn;
    QPushButton* Clip_BitBtn;
    QPushButton* Date_BitBtn;
    QPushButton* Help_BitBtn0;
    QPushButton* Exit_BitBtn0;
    QPushButton* Orientation_BitBtn;
    QPushButton* Change_GPS_BitBtn;
    QPushButton* Change_Date_BitBtn;
    QPushButton* Description_BitBtn;
    QPushButton* Comment_BitBtn;
    QPushButton* Save_BitBtn;
    QPushButton* Help_BitBtn1;
    QPushButton* Exit_BitBtn1;
    QPushButton* Google_BitBtn;
    QPushButton* Sort_BitBtn;
    QPushButton* KML_BitBtn;
    QPushButton* SelAllPics_BitBtn;
    QPushButton* Help_BitBtn2;
    QPushButton* Exit_BitBtn2;
    QMenu* PopupMenu1;
    QAction* pm_remove;
    QAction* pm_delete;
    QAction* pm_rename;
    QAction* pm_up;
    QAction* pm_down;
    // The full-EXIF list; it takes the grid's place on the first tab.
    TExifListView* ExifListView = nullptr;

    // The picture of the selected file and its path.
    rtl::TJPEGImage jpg;
    std::string JPG_Name;

    // Files dropped on the window, or named on the command line: each JPEG is listed, then the
    // first entry of the list is shown.
    void WMDROPFILES(const QStringList& FileNames);
    // The same, once control is back in the event loop.
    void PostDropFiles(const QStringList& FileNames);
    bool is_jpg(const QString& FileName);
    void AddItem(const QString& FileName);
    void ListBox1Click();
    void Load_JPG(const std::string& FileName);
    void EnableButtons(bool aBoolean);
    void PageControl1Change();
    void FormResize();
    // Shows the data of the current picture in the view of the active tab.
    void ShowExifData();
    void Select_BitBtnClick();
    void Clip_BitBtnClick();
    void Exit_BitBtn0Click();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void CreateControls();
    void FormCreate();
    // Makes Row the current entry and selects it, without running ListBox1Click.
    void SelectEntry(int Row);
    // The EXIF data of the picture now shown, read from its file.
    Tessel::Exif::TExifData& CurrentExifData();

    TAlignLayout* FPanel2Layout = nullptr;
    bool FSettingCurrentEntry = false;
    std::unique_ptr<Tessel::Exif::TExifData> FCurrentExifData;
};
