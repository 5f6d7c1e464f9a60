/*
 * Builds the main window's title from the program name, blank padding to 150 characters and a drop
 * instruction.
 */
#include "MainCaption.h"

namespace Exifant::Core {

std::string MainCaption()
{
    std::string Caption = "Exifant";
    Caption.resize(150, ' ');
    return Caption + "Ziehen Sie die Bilddateien mit \"Drag and Drop\" auf das Formular!";
}

}  // namespace Exifant::Core
