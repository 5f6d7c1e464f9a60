#include "Unit3.h"

TForm3::TForm3(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("Form3");
    setWindowTitle("GPS-Daten editieren");
    resize(512, 217);
}
