// Builds the user manual: photographs the program's real windows (on the offscreen platform, with
// two sample pictures made here) and renders the Markdown text with those pictures into a PDF.
//
//   exifant-manual MARKDOWN PDF [PICTURE-FOLDER]
//
// The window pictures go to PICTURE-FOLDER (default: the folder of PDF) as PNG files, named as
// the Markdown text refers to them.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>
#include <cstdio>
#include <map>
#include <memory>

#include "BatchEditDialog.h"
#include "Dialogs.h"
#include "GPSText.h"
#include "Tessel.Exif.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

using namespace Tessel::Exif;

namespace {

// A landscape of sky, sun and hills, in the proportions of a camera picture.
QImage SamplePicture(int Width, int Height, QColor Sky, QColor Hills)
{
    QImage Picture(Width, Height, QImage::Format_RGB32);
    QPainter P(&Picture);
    QLinearGradient Gradient(0, 0, 0, Height);
    Gradient.setColorAt(0, Sky.darker(130));
    Gradient.setColorAt(1, Sky.lighter(150));
    P.fillRect(Picture.rect(), Gradient);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(255, 214, 90));
    P.drawEllipse(QPointF(Width * 0.75, Height * 0.25), Height * 0.1, Height * 0.1);
    P.setBrush(Hills);
    QPolygonF Ridge;
    Ridge << QPointF(0, Height);
    for (int X = 0; X <= 8; ++X) Ridge << QPointF(Width * X / 8.0, Height * (X % 2 ? 0.55 : 0.7));
    Ridge << QPointF(Width, Height);
    P.drawPolygon(Ridge);
    return Picture;
}

// A JPEG with the EXIF values the windows show.
QString WriteSample(const QDir& Folder, const QString& Name, const QImage& Picture, const std::function<void(TExifData&)>& Fill)
{
    const QString Path = Folder.filePath(Name);
    if (!Picture.save(Path, "JPG", 85)) throw std::runtime_error("cannot write " + Path.toStdString());
    TExifData Data;
    Data.SetCameraMake("Tessel");
    Data.SetCameraModel("Wanderer 12");
    Data.SetOrientation(toTopLeft);
    Data.SetExifImageWidth(static_cast<uint32_t>(Picture.width()));
    Data.SetExifImageHeight(static_cast<uint32_t>(Picture.height()));
    Fill(Data);
    Data.SaveToGraphic(Path.toStdString());
    return Path;
}

// The rows of the main window's summary grid the GPS dialog shows, for a main window that does
// not fill its grid: header, latitude, longitude and altitude.
std::unique_ptr<QTableWidget> SummaryGridRows(const QString& FileName)
{
    auto Grid = std::make_unique<QTableWidget>(12, 2);
    TExifData Data;
    Data.LoadFromGraphic(FileName.toStdString());
    const TTiffLongWordFraction Altitude = Data.GPSAltitude();  // 0 when missing
    const QString Rows[][2] = {
        {"Beschreibung:", "Werte"},
        {"Geographische Breite", QString::fromStdString(Exifant::Core::GPSCoordinateText(Data.GPSLatitude()))},
        {"Geographische Länge", QString::fromStdString(Exifant::Core::GPSCoordinateText(Data.GPSLongitude()))},
        {"Geographische Höhe", QString::number(double(Altitude.Quotient())) + " Meter"}};
    const int GridRows[] = {0, 5, 6, 7};
    for (int I = 0; I < 4; ++I)
        for (int Col = 0; Col < 2; ++Col) Grid->setItem(GridRows[I], Col, new QTableWidgetItem(Rows[I][Col]));
    return Grid;
}

void Save(const QPixmap& Shot, const QDir& Folder, const QString& Name)
{
    if (!Shot.save(Folder.filePath(Name), "PNG")) throw std::runtime_error("cannot write " + Folder.filePath(Name).toStdString());
}

// The pictures of the windows, by file name.
void PhotographWindows(const QDir& Out)
{
    QTemporaryDir Samples(QDir::temp().filePath("Urlaub-XXXXXX"));
    if (!Samples.isValid()) throw std::runtime_error("no temporary folder");
    const QDir SampleDir(Samples.path());
    const QString First = WriteSample(SampleDir, "IMG_1234.JPG", SamplePicture(1600, 1200, QColor(70, 130, 200), QColor(60, 120, 60)),
                                      [](TExifData& Data) {
                                          const TDateTime Taken = EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);
                                          Data.SetDateTime(Taken);
                                          Data.SetDateTimeOriginal(Taken);
                                          Data.SetImageDescription("Blick vom Turm");
                                          Data.SetComments("Frühlingsausflug");
                                          const auto Position = Exifant::Core::ReadPositionText("48°8'23,40\"N 11°34'2,10\"E");
                                          Exifant::Core::AssignAngle(Data.GPSLatitude(), Position->first);
                                          Exifant::Core::AssignAngle(Data.GPSLongitude(), Position->second);
                                          Data.SetGPSAltitude(TTiffLongWordFraction(519, 1));
                                          Data.SetGPSAltitudeRef(alAboveSeaLevel);
                                      });
    const QString Second = WriteSample(SampleDir, "IMG_1240.JPG", SamplePicture(1200, 1600, QColor(200, 120, 80), QColor(90, 80, 60)),
                                       [](TExifData& Data) { Data.SetDateTime(EncodeDateTime(2019, 5, 2, 8, 5, 0, 0)); });

    // The smallest window, so that the whole of it comes out near print size; the tabs show only
    // what their sections explain, at print size.
    TForm1 Form1;
    Form1.resize(TForm1::MinimumClientSize);
    Form1.show();
    Form1.WMDROPFILES({First, Second});
    QApplication::processEvents();
    Save(Form1.grab(), Out, "hauptfenster-alle.png");
    Form1.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    Save(Form1.grab(Form1.Panel2->geometry()), Out, "hauptfenster-editierbar.png");
    Form1.PageControl1->setCurrentIndex(2);
    QApplication::processEvents();
    Save(Form1.grab(QRect(Form1.PageControl1->mapTo(&Form1, QPoint(0, 0)), Form1.PageControl1->size())), Out,
         "hauptfenster-gps.png");

    // The date dialog as it opens for the first picture.
    TForm2 Form2;
    TExifData FirstData;
    FirstData.LoadFromGraphic(First.toStdString());
    Form2.Prepare(First.toStdString(), FirstData.DateTime(), FirstData.DateTimeOriginal());
    Form2.show();
    QApplication::processEvents();
    Save(Form2.grab(), Out, "aufnahmedatum.png");

    TForm3 Form3;
    Form3.FillFrom(*Form1.StringGrid1);
    if (Form3.Latitude().isEmpty()) Form3.FillFrom(*SummaryGridRows(First));
    Form3.show();
    QApplication::processEvents();
    Save(Form3.grab(), Out, "gps-dialog.png");

    TForm4 Form4;
    Form4.show();
    QApplication::processEvents();
    Save(Form4.grab(), Out, "aufnahmedatum-waehlen.png");

    TBatchEditDialog Batch;
    Batch.Prepare({First, Second}, FirstData, Form1.jpg.IPTCData());
    Batch.KeywordsEdit->setText("Urlaub, Turm");
    Batch.KeywordsBox->setChecked(true);
    Batch.show();
    QApplication::processEvents();
    Save(Batch.grab(), Out, "stapel.png");
}

// The Markdown text with its pictures, laid out on A4 pages with page numbers.
void RenderPDF(const QString& MarkdownFile, const QDir& Pictures, const QString& PDFFile)
{
    QFile Source(MarkdownFile);
    if (!Source.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + MarkdownFile.toStdString());
    QTextDocument Document;
    QFont Font("DejaVu Sans");
    Font.setPointSizeF(10);
    Document.setDefaultFont(Font);
    Document.setMarkdown(QString::fromUtf8(Source.readAll()));

    // Pictures wider than the text are shown at its width. The text is as wide as an A4 page
    // minus the margins QTextDocument::print leaves, in the document's 96 dots per inch.
    constexpr double TextWidth = (210 - 2 * 20) / 25.4 * 96;
    for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next()) {
        for (auto It = Block.begin(); !It.atEnd(); ++It) {
            const QTextFragment Fragment = It.fragment();
            QTextImageFormat Format = Fragment.charFormat().toImageFormat();
            if (!Format.isValid()) continue;
            const QImage Picture(Pictures.filePath(Format.name()));
            if (Picture.isNull()) throw std::runtime_error("no picture " + Format.name().toStdString());
            Document.addResource(QTextDocument::ImageResource, QUrl(Format.name()), Picture);
            const double Scale = std::min(1.0, TextWidth / Picture.width());
            Format.setWidth(Picture.width() * Scale);
            Format.setHeight(Picture.height() * Scale);
            QTextCursor Cursor(&Document);
            Cursor.setPosition(Fragment.position());
            Cursor.setPosition(Fragment.position() + Fragment.length(), QTextCursor::KeepAnchor);
            Cursor.setCharFormat(Format);
        }
    }

    // Room above the headings, and table cells with a little air and thin rules.
    for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next()) {
        QTextBlockFormat Format = Block.blockFormat();
        if (Format.headingLevel() == 0) continue;
        Format.setTopMargin(Format.headingLevel() == 1 ? 0 : 14);
        Format.setBottomMargin(6);
        QTextCursor(Block).setBlockFormat(Format);
    }
    for (QTextFrame* Frame : Document.rootFrame()->childFrames()) {
        auto* Table = qobject_cast<QTextTable*>(Frame);
        if (!Table) continue;
        QTextTableFormat Format = Table->format();
        Format.setCellPadding(3);
        Format.setCellSpacing(0);
        Format.setBorder(1);
        Format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        Format.setBorderBrush(QColor(150, 150, 150));
        Format.setBorderCollapse(true);
        Format.setTopMargin(4);
        Format.setBottomMargin(8);
        Table->setFormat(Format);
    }

    QPdfWriter Writer(PDFFile);
    Writer.setPageSize(QPageSize(QPageSize::A4));
    Writer.setResolution(300);
    Writer.setTitle("Exifant – Benutzerhandbuch");
    Writer.setCreator("Exifant");
    Document.print(&Writer);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    QApplication::setApplicationName("Exifant");
    QApplication::setApplicationDisplayName("Exifant");
    const QStringList Args = QApplication::arguments();
    if (Args.size() < 3 || Args.size() > 4) {
        std::fprintf(stderr, "usage: exifant-manual MARKDOWN PDF [PICTURE-FOLDER]\n");
        return 2;
    }
    LoadGermanTranslation(App);
    rtl::FormatSettings() = rtl::TFormatSettings::German();
    // A message box would wait for a click no one gives.
    SetShowMessageProc([](const QString& Msg) { std::fprintf(stderr, "exifant-manual: %s\n", qPrintable(Msg)); });
    try {
        const QDir Pictures(Args.size() == 4 ? Args[3] : QFileInfo(Args[2]).absolutePath());
        if (!Pictures.mkpath(".")) throw std::runtime_error("cannot make " + Pictures.path().toStdString());
        PhotographWindows(Pictures);
        RenderPDF(Args[1], Pictures, Args[2]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "exifant-manual: %s\n", E.what());
        return 1;
    }
    return 0;
}
