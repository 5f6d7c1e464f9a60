// The small pictures of the file list: made one after the other on a thread of their own and kept
// while the program runs, so that a file listed again shows its picture at once.
#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The thumbnail of a file in a Side x Side white square, upright: its EXIF thumbnail where it has
// one (turned by the file's orientation), else its picture decoded at that size. Null when the
// file has neither. Never raises.
QImage MakeThumbnail(const QString& FileName, int Side);

class TThumbnailCache : public QObject {
    Q_OBJECT

public:
    explicit TThumbnailCache(int Side, QObject* Parent = nullptr);
    ~TThumbnailCache() override;

    int Side() const { return FSide; }
    // The thumbnail made already; null when there is none yet (or the file has none).
    QIcon Find(const QString& FileName) const { return FMade.value(FileName); }
    bool Made(const QString& FileName) const { return FMade.contains(FileName); }
    // Queues the files, in this order, whose thumbnails are neither made nor queued.
    void Request(const QStringList& FileNames);
    // The file changed: its thumbnail is made again when next requested.
    void Forget(const QString& FileName) { FMade.remove(FileName); }
    // Thumbnails are still being made.
    bool Busy() const { return !FQueued.isEmpty(); }

signals:
    // Thumbnails made since the last report, a few times a second at most; a null icon for a file
    // without one.
    void Ready(const QHash<QString, QIcon>& Batch);

private:
    void Run();
    void Deliver(QHash<QString, QImage> Batch);

    const int FSide;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<QString> FQueue;
    bool FStop = false;
    // Only touched on the window's thread.
    QHash<QString, QIcon> FMade;
    QSet<QString> FQueued;
    std::thread FThread;
};
