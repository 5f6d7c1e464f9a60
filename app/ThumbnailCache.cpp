/*
 * Makes list thumbnails on a worker thread. Request queues the names that are neither made nor
 * waiting, and Run makes them one at a time with MakeThumbnail. Run hands finished ones in batches
 * to the object's own thread, where Deliver turns them into icons, records them in FMade and emits
 * Ready. A name stays in FQueued from Request until its batch is delivered, so asking again in the
 * meantime queues nothing. The destructor empties the queue and stops the thread once the file
 * under way is done.
 */
#include "ThumbnailCache.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTransform>
#include <exception>
#include <string_view>

#include "ExifSummary.h"
#include "PictureLoader.h"
#include "Tessel.Exif.Formats.h"
#include "Tessel.Exif.h"

namespace {

// Reports of a long run come at most this often, so that the list is not redrawn for each file.
constexpr int ReportInterval = 200;  // ms

}  // namespace

// Uses the file's EXIF thumbnail, turned by its EXIF orientation, when there is one; otherwise, or
// on any failure, the picture itself is decoded with the turn found so far.
QImage MakeThumbnail(const QString& FileName, int Side)
{
    int Turn = 0;
    try {
        const std::string Path = QFile::encodeName(FileName).toStdString();
        rtl::TFileStream Stream(Path, rtl::fmOpenRead | rtl::fmShareDenyNone);
        const std::string_view Format = Tessel::Exif::DetectGraphicFormat(Stream).Name();
        Tessel::Exif::TExifData Data;
        // Detecting the format reads from the stream, so it is rewound before the EXIF data is
        // loaded.
        Stream.SetPosition(0);
        if (Data.LoadFromGraphic(Stream)) {
            Turn = Exifant::Core::TurnForOrientation(Data.Orientation());
            // HEIF and JPEG XL turn their pictures themselves, and their own thumbnails are the
            // faster way there.
            if (Format != "heif" && Format != "jxl" && Data.HasThumbnail()) {
                rtl::TMemoryStream Bytes;
                Data.Thumbnail().SaveToStream(Bytes);
                QImage Thumbnail = QImage::fromData(static_cast<const uchar*>(Bytes.Memory()), int(Bytes.Size()), "jpeg");
                if (!Thumbnail.isNull()) {
                    if (Turn) Thumbnail = Thumbnail.transformed(QTransform().rotate(Turn));
                    return IntoSquare(Thumbnail, Side);
                }
            }
        }
    } catch (const std::exception&) {
        // The picture itself may still be there.
    }
    // Turn is still 0 when the EXIF data could not be read; an exception raised after the
    // orientation was read keeps that turn.
    return PictureSquare(FileName, Side, Turn);
}

TThumbnailCache::TThumbnailCache(int Side, QObject* Parent) : QObject(Parent), FSide(Side), FThread([this] { Run(); }) {}

TThumbnailCache::~TThumbnailCache()
{
    {
        const std::lock_guard Guard(FLock);
        FStop = true;
        FQueue.clear();
    }
    FWake.notify_one();
    FThread.join();
}

void TThumbnailCache::Request(const QStringList& FileNames)
{
    {
        const std::lock_guard Guard(FLock);
        for (const QString& Name : FileNames) {
            // A name that is already made or already waiting is skipped, so repeated or
            // overlapping requests do not make a file twice.
            if (FMade.contains(Name) || FQueued.contains(Name)) continue;
            FQueued.insert(Name);
            FQueue.push_back(Name);
        }
    }
    FWake.notify_one();
}

void TThumbnailCache::Run()
{
    QHash<QString, QImage> Batch;
    QElapsedTimer SinceReport;
    SinceReport.start();
    for (;;) {
        QString Next;
        {
            std::unique_lock Guard(FLock);
            // A batch goes out when the queue has run dry or ReportInterval ms have passed since
            // the last one; in a long run that gives about five reports a second rather than one
            // per file. The lock is released before posting.
            if (!Batch.isEmpty() && (FQueue.empty() || SinceReport.elapsed() >= ReportInterval)) {
                Guard.unlock();
                QMetaObject::invokeMethod(this, [this, Made = std::move(Batch)] { Deliver(Made); }, Qt::QueuedConnection);
                Batch.clear();
                SinceReport.restart();
                continue;
            }
            FWake.wait(Guard, [this] { return FStop || !FQueue.empty(); });
            if (FStop) return;
            Next = std::move(FQueue.front());
            FQueue.pop_front();
        }
        // Made outside the lock, so Request can queue more in the meantime; a file with no
        // decodable picture is kept as a null image.
        Batch.insert(Next, MakeThumbnail(Next, FSide));
    }
}

void TThumbnailCache::Deliver(QHash<QString, QImage> Batch)
{
    QHash<QString, QIcon> Icons;
    for (auto It = Batch.cbegin(); It != Batch.cend(); ++It) {
        // A null image becomes an empty icon, still recorded in FMade so the file is not queued
        // again.
        const QIcon Icon = It.value().isNull() ? QIcon() : QIcon(QPixmap::fromImage(It.value()));
        FMade.insert(It.key(), Icon);
        FQueued.remove(It.key());
        Icons.insert(It.key(), Icon);
    }
    emit Ready(Icons);
}
