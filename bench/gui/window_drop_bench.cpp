// The window with a large drop and a large picture: how soon the first picture shows, how long
// until every thumbnail of the list is made, the peak memory, and the time one 48-megapixel HEIC
// takes to reach the square.
//
//   window_drop_bench [FILES [HEIC]]
//
// FILES (default 10000) files are made in a temporary folder as hard links of a few small photos
// (JPEGs with and without an EXIF thumbnail, a HEIC, a WebP); HEIC is the large picture, made with
// ImageMagick and heif-enc when not given. Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "PictureLoader.h"
#include "Tessel.Exif.h"
#include "Unit1.h"

namespace {

long PeakMemoryMB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss / 1024;
}

QString Jpeg(const QTemporaryDir& Dir, const QString& Name, bool WithThumbnail)
{
    rtl::TBitmap Bitmap(1600, 1200, rtl::TRGB{60, 120, 200});
    for (int Y = 0; Y < 1200; ++Y)
        for (int X = 0; X < 800; ++X) Bitmap.SetPixel(X, Y, rtl::TRGB{200, 60, 40});
    Tessel::Exif::TJPEGImageEx Picture;
    Picture.Assign(Bitmap);
    Picture.ExifData().SetCameraMake("Bench");
    if (WithThumbnail) Picture.CreateThumbnail();
    const QString Path = Dir.filePath(Name);
    Picture.SaveToFile(QFile::encodeName(Path).toStdString());
    return Path;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    const int Count = argc > 1 ? QString(argv[1]).toInt() : 10000;
    QTemporaryDir Dir;
    const QStringList Sources = {Jpeg(Dir, "thumb.jpg", true), Jpeg(Dir, "plain.jpg", false),
                                 QString(TESSEL_FIXTURES_DIR) + "/red-blue/red-blue.heic",
                                 QString(TESSEL_FIXTURES_DIR) + "/red-blue/red-blue.webp"};
    QDir Many(Dir.filePath("many"));
    Many.mkpath(".");
    for (int I = 0; I < Count; ++I) {
        const QString& Source = Sources[I % Sources.size()];
        const QString Link = Many.filePath(QString("f%1.%2").arg(I, 5, 10, QChar('0')).arg(QFileInfo(Source).suffix()));
        if (::link(QFile::encodeName(Source).constData(), QFile::encodeName(Link).constData()) != 0) QFile::copy(Source, Link);
    }
    {
        TForm1 Form;
        Form.show();
        (void)QTest::qWaitForWindowExposed(&Form);
        QElapsedTimer Clock;
        Clock.start();
        // The folder as a file manager drops it.
        Form.WMDROPFILES({Many.path()});
        const qint64 Listed = Clock.elapsed();
        (void)QTest::qWaitFor([&] { return !Form.PicturePending(); }, 600000);
        const qint64 FirstPicture = Clock.elapsed();
        (void)QTest::qWaitFor([&] { return !Form.ThumbnailsPending(); }, 3600000);
        const qint64 AllThumbnails = Clock.elapsed();
        std::printf("drop of %d files: listed %lld ms, first picture %lld ms, all thumbnails %lld ms, peak memory %ld MB\n",
                    Form.ListBox1->count(), (long long)Listed, (long long)FirstPicture, (long long)AllThumbnails,
                    PeakMemoryMB());
    }
    QString Heic = argc > 2 ? QString(argv[2]) : QString();
    if (Heic.isEmpty()) {
        Heic = Dir.filePath("big.heic");
        const QString Png = Dir.filePath("big.png");
        QProcess::execute("convert", {"-size", "8000x6000", "plasma:", "-depth", "8", "PNG24:" + Png});
        QProcess::execute("heif-enc", {"-q", "80", Png, "-o", Heic});
    }
    if (!QFile::exists(Heic)) {
        std::printf("no 48-megapixel HEIC (ImageMagick and heif-enc missing?)\n");
        return 1;
    }
    const long Before = PeakMemoryMB();
    QElapsedTimer Clock;
    Clock.start();
    const QImage Square = PictureSquare(Heic, 731, 0);
    std::printf("48-megapixel HEIC into the 731-pixel square: %lld ms (%s), peak memory %ld MB (before %ld MB)\n",
                (long long)Clock.elapsed(), Square.isNull() ? "failed" : "shown", PeakMemoryMB(), Before);
    return Square.isNull() ? 1 : 0;
}
