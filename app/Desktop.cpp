/*
 * Hands the manual and the web map to the desktop's programs through QDesktopServices. Each
 * function first checks what it needs: the file must exist, or there must be an address. Each
 * failure is reported with ShowMessage.
 */
#include "Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "Dialogs.h"
#include "GPSText.h"
#include "Tessel.Exif.h"

QString HelpFileName() { return QDir(QCoreApplication::applicationDirPath()).filePath("Exifant.pdf"); }

void OpenHelp(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) {
        ShowMessage("Die Hilfedatei " + FileName + " wurde nicht gefunden!");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(FileName)))
        ShowMessage("Die Hilfedatei " + FileName + " konnte nicht geöffnet werden!");
}

void OpenMap(Tessel::Exif::TExifData& Data)
{
    // An empty address means there is no position to show.
    const std::string Address = Exifant::Core::MapURL(Data.GPSLatitude(), Data.GPSLongitude());
    if (Address.empty()) {
        ShowMessage(QString("Keine GPS-Daten verfügbar!"));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(Address))))
        ShowMessage("Der Browser konnte nicht gestartet werden, um " + QString::fromStdString(Address) + " zu öffnen!");
}
