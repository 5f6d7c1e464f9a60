// The main window under test: pictures with metadata written into a temporary folder, drops as
// the file manager delivers them, and the boxes the window opens answered by the test.
#pragma once

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "Dialogs.h"
#include "Unit1.h"

namespace TestWindow {

using namespace Tessel::Exif;

const rtl::TRGB Red{200, 20, 20};
const rtl::TRGB Blue{20, 20, 200};

// A picture whose left half is red and right half blue, so that a turn shows; Edit sets its
// metadata before it is written.
inline QString Picture(const QTemporaryDir& Dir, const QString& Name, int Width, int Height,
                       const std::function<void(TExifData&)>& Edit = {})
{
    rtl::TBitmap Bitmap(Width, Height, Blue);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width / 2; ++X) Bitmap.SetPixel(X, Y, Red);
    TJPEGImageEx Jpeg;
    Jpeg.Assign(Bitmap);
    if (Edit) Edit(Jpeg.ExifData());
    const QString Path = Dir.filePath(Name);
    Jpeg.SaveToFile(QFile::encodeName(Path).toStdString());
    return Path;
}

// A picture with an orientation tag of any value, Value < 0 for none.
inline QString Oriented(const QTemporaryDir& Dir, const QString& Name, int Value, int Width = 400, int Height = 300)
{
    return Picture(Dir, Name, Width, Height, [Value](TExifData& E) {
        E.SetCameraMake("Test");
        if (Value >= 0) E.Sections(esGeneral).SetWordValue(ttOrientation, 0, static_cast<uint16_t>(Value));
    });
}

inline QByteArray FileBytes(const QString& Path)
{
    QFile F(Path);
    F.open(QIODevice::ReadOnly);
    return F.readAll();
}

// The tags as exiftool reads them from the file, one line each ("-" for a missing one); empty
// without exiftool.
inline QStringList ExiftoolValues(const QString& File, const QStringList& Tags)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty()) return {};
    QProcess Tool;
    QStringList Args{"-s3", "-f"};
    for (const QString& Tag : Tags) Args << "-" + Tag;
    Tool.start("exiftool", Args << File);
    Tool.waitForFinished(30000);
    return QString::fromUtf8(Tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A drop of local files; the window reads it once the event loop runs again.
inline void Drop(QWidget& Target, const QStringList& Paths)
{
    QMimeData Mime;
    QList<QUrl> Urls;
    for (const QString& P : Paths) Urls << QUrl::fromLocalFile(P);
    Mime.setUrls(Urls);
    QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &Enter);
    QDropEvent Event(QPointF(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &Event);
    QCoreApplication::processEvents();
}

inline QString Cell(const TForm1& Form, int Row, int Col = 1)
{
    const QTableWidgetItem* Item = Form.StringGrid1->item(Row, Col);
    return Item ? Item->text() : QString();
}

// The picture shown, once the window has decoded it.
inline QImage Shown(const TForm1& Form)
{
    (void)QTest::qWaitFor([&Form] { return !Form.PicturePending(); }, 20000);
    return Form.Image1->pixmap().toImage();
}

// Roughly red, blue or white: 'r', 'b', 'w', else '?'.
inline char ColourAt(const QImage& Image, int X, int Y)
{
    const QColor C = Image.pixelColor(X, Y);
    if (C.red() > 150 && C.green() < 80 && C.blue() < 80) return 'r';
    if (C.blue() > 150 && C.green() < 80 && C.red() < 80) return 'b';
    if (C.red() > 240 && C.green() > 240 && C.blue() > 240) return 'w';
    return '?';
}

// The messages and questions the window shows, and the answers it gets.
struct TBoxes {
    QStringList Messages;
    QStringList Questions;
    QList<bool> Answers;  // taken from the front; Yes when none are left
    QStringList Inputs;   // "caption|prompt|default" of each input box
    std::function<QString(const QString& Default)> InputAnswer = [](const QString& Default) { return Default; };

    void Install()
    {
        SetShowMessageProc([this](const QString& Msg) { Messages << Msg; });
        SetAskYesNoProc([this](const QString& Msg) {
            Questions << Msg;
            return Answers.isEmpty() ? true : Answers.takeFirst();
        });
        SetInputBoxProc([this](const QString& Caption, const QString& Prompt, const QString& Default) {
            Inputs << Caption + "|" + Prompt + "|" + Default;
            return InputAnswer(Default);
        });
    }
    void Clear()
    {
        Messages.clear();
        Questions.clear();
        Answers.clear();
        Inputs.clear();
        InputAnswer = [](const QString& Default) { return Default; };
    }
};

// What each window test starts from: the boxes answered by the test, German number and date
// forms, a temporary folder, and a fresh window shown for every test function.
struct TWindowFixture {
    QTemporaryDir Dir;
    TBoxes Boxes;
    std::unique_ptr<TForm1> Form;
    // The lists of old and new names each renaming run showed, and whether the next one runs.
    QList<QList<QPair<QString, QString>>> Previews;
    bool PreviewAnswer = true;

    bool Start()
    {
        Boxes.Install();
        rtl::FormatSettings() = rtl::TFormatSettings::German();
        // Deleted files go into a trash of the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(Dir.filePath("xdg")));
        return Dir.isValid() && QDir().mkpath(Dir.filePath("xdg"));
    }
    bool NewWindow(TEdition Edition = TEdition::Exifant)
    {
        Boxes.Clear();
        Previews.clear();
        PreviewAnswer = true;
        Form = std::make_unique<TForm1>(nullptr, Edition);
        Form->RenamePreview = [this](const QList<QPair<QString, QString>>& Renames) {
            Previews << Renames;
            return PreviewAnswer;
        };
        Form->show();
        return QTest::qWaitForWindowExposed(Form.get());
    }
    QStringList Entries() const
    {
        QStringList Result;
        for (int I = 0; I < Form->ListBox1->count(); ++I) Result << Form->ListBox1->item(I)->text();
        return Result;
    }
};

}  // namespace TestWindow
