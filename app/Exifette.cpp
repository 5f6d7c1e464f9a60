// Exifette: the reduced edition. It has no GPS dialog and no date choice for renaming; it shares
// the program name and the manual of the full edition. JPEG files named on the command line are
// opened as if they had been dropped on the window.
#include <QApplication>
#include <QFileInfo>

#include "Dialogs.h"
#include "Edition.h"
#include "Unit1.h"
#include "Unit2.h"
#include "rtl/SysUtils.h"

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    QApplication::setApplicationName("Exifant");
    LoadGermanTranslation(App);
    // Numbers and dates as the user's locale writes them.
    rtl::FormatSettings() = rtl::TFormatSettings::FromUserLocale();

    TForm1 Form1(nullptr, TEdition::Exifette);
    // The date dialog lives as long as the main window, which owns it.
    new TForm2(&Form1, TEdition::Exifette);
    Form1.show();

    QStringList FileNames;
    for (const QString& Arg : QApplication::arguments().mid(1)) FileNames << QFileInfo(Arg).absoluteFilePath();
    if (!FileNames.isEmpty()) Form1.PostDropFiles(FileNames);
    return App.exec();
}
