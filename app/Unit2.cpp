#include "Unit2.h"

TForm2::TForm2(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("Form2");
    setWindowTitle("Aufnahmedatum und Zeit angeben");
    resize(372, 175);
}
