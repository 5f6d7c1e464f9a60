#include "Unit4.h"

TForm4::TForm4(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("Form4");
    setWindowTitle("Bitte Aufnahmedatum wählen");
    resize(297, 191);
}
