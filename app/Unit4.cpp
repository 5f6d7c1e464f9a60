/*
 * Builds a fixed-size dialog with a date picker, a time picker, a two-item choice and Cancel and
 * OK buttons. The caller runs it and reads the result through DateTime and AlsoIntoExifData.
 * Nothing here resets the controls between runs, so each run starts from the previous choice.
 */
#include "Unit4.h"

#include <QDateEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "Dialogs.h"
#include "RadioGroup.h"

TForm4::TForm4(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("Form4");
    setWindowTitle("Bitte Aufnahmedatum wählen");
    SetDesignFont(*this);
    setFixedSize(297, 191);

    // Before the first use the pickers hold the time the dialog was designed with.
    DateTimePicker1 = new QDateEdit(QDate(2020, 11, 21), this);
    DateTimePicker1->setObjectName("DateTimePicker1");
    DateTimePicker1->setDisplayFormat("dd.MM.yyyy");
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setGeometry(24, 24, 105, 21);
    DateTimePicker2 = new QTimeEdit(QTime(22, 23, 36), this);
    DateTimePicker2->setObjectName("DateTimePicker2");
    DateTimePicker2->setDisplayFormat("HH:mm:ss");
    DateTimePicker2->setGeometry(200, 24, 81, 21);

    RadioGroup1 = new TRadioGroup("Aufnahmedatum", {"nur für Dateinamen verwenden", "auch in die Exif-Daten eintragen"}, this);
    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1->setGeometry(24, 64, 257, 65);
    // Item 0, the name only, is the starting choice, so AlsoIntoExifData is false until the second
    // item is picked.
    RadioGroup1->SetItemIndex(0);

    Button1 = new QPushButton("Abbruch", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(24, 150, 75, 25);
    Button1->setAutoDefault(false);
    Button2 = new QPushButton("OK", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(206, 150, 75, 25);
    Button2->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
}

rtl::TDateTime TForm4::DateTime() const
{
    const QDate Date = DateTimePicker1->date();
    const QTime Time = DateTimePicker2->time();
    // The day's value plus the time of day's value. Milliseconds are dropped, so the result is
    // whole seconds even if the time picker holds a fraction.
    return rtl::EncodeDate(Date.year(), Date.month(), Date.day()) +
           rtl::EncodeTime(Time.hour(), Time.minute(), Time.second(), 0);
}

bool TForm4::AlsoIntoExifData() const { return RadioGroup1->ItemIndex() == 1; }
