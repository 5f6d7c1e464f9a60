// Exifant: the full edition. JPEG files named on the command line are opened as if they had been
// dropped on the window.
#include <QApplication>
#include <QFileInfo>

#include "Dialogs.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "rtl/SysUtils.h"

int main(int argc, char* argv[])
{
    QApplication App(argc, argv);
    // The name alone: a display name would be appended to every window title, the main
    // window's own caption included.
    QApplication::setApplicationName("Exifant");
    LoadGermanTranslation(App);
    // Numbers and dates as the user's locale writes them.
    rtl::FormatSettings() = rtl::TFormatSettings::FromUserLocale();

    TForm1 Form1;
    // The dialogs live as long as the main window, which owns them.
    new TForm2(&Form1);
    new TForm3(&Form1);
    new TForm4(&Form1);
    Form1.show();

    QStringList FileNames;
    for (const QString& Arg : QApplication::arguments().mid(1)) FileNames << QFileInfo(Arg).absoluteFilePath();
    if (!FileNames.isEmpty()) Form1.PostDropFiles(FileNames);
    return App.exec();
}
