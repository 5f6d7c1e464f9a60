// Work handed to the desktop: the user manual and the web map open in the programs the desktop
// chooses for them. Both are reported when they cannot be opened, as the user would otherwise
// click on and wait for nothing.
#pragma once

#include <QString>

namespace Tessel::Exif {
class TExifData;
}

// <folder of the running program>/Exifant.pdf
QString HelpFileName();

// Opens the manual (the help buttons). A missing file, or one the desktop cannot open, is
// reported by name.
void OpenHelp(const QString& FileName = HelpFileName());

// Opens the web map at the position of Data (the map button): "Keine GPS-Daten verfügbar!" when
// it has no complete position; a browser that cannot be started is reported with the address.
void OpenMap(Tessel::Exif::TExifData& Data);
