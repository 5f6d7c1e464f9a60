// The pictures of every format the program lists, decoded at the size they are shown at, upright,
// away from the window's thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

// The picture of the file fitted into a Side x Side white square, as the window shows it; null
// when it has none that can be decoded. Turn (0, 90, 180, 270) is the clockwise turn the file's
// EXIF orientation asks for; it is applied where the picture's decoder does not turn the picture
// itself (HEIF, AVIF and JPEG XL carry and apply their own rotation). Raw files show their
// largest embedded JPEG. Never raises.
QImage PictureSquare(const QString& FileName, int Side, int Turn);

// Picture drawn into a Side x Side white square, its aspect ratio kept and centred.
QImage IntoSquare(const QImage& Picture, int Side);

// Decodes one picture at a time on a thread of its own. Only the newest request counts: one that
// has not begun when another comes is dropped, and the result of one under way is discarded.
class TPictureLoader : public QObject {
    Q_OBJECT

public:
    explicit TPictureLoader(QObject* Parent = nullptr);
    ~TPictureLoader() override;

    void Request(const QString& FileName, int Side, int Turn);
    // Forgets the newest request: its result is not delivered.
    void Cancel();
    // The newest request's result has not been delivered yet.
    bool Busy() const { return FNewest != FDelivered; }

signals:
    void Loaded(const QString& FileName, const QImage& Square);

private:
    struct TRequest {
        QString FileName;
        int Side = 0;
        int Turn = 0;
        uint64_t Id = 0;
    };
    void Run();

    std::mutex FLock;
    std::condition_variable FWake;
    std::optional<TRequest> FNext;
    bool FStop = false;
    // Both only touched on the window's thread.
    uint64_t FNewest = 0;
    uint64_t FDelivered = 0;
    std::thread FThread;
};
