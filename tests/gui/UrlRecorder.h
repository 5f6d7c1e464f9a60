// Stands in for the browser and the PDF viewer: records the addresses it is given.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class TUrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> Urls;

public slots:
    void Open(const QUrl& Url) { Urls << Url; }
};
