// The dialog for choosing a capture date when renaming a file that has none: the date and time,
// and whether they go only into the name or into the file's EXIF data too.
#pragma once

#include <QDialog>

#include "rtl/DateUtils.h"

class QDateEdit;
class QPushButton;
class QTimeEdit;
class TRadioGroup;

class TForm4 : public QDialog {
    Q_OBJECT

public:
    explicit TForm4(QWidget* Parent = nullptr);

    // Controls, named as in the window's design. The pickers and the choice keep what the user
    // chose last, as the dialog lives as long as the program.
    QDateEdit* DateTimePicker1;
    QTimeEdit* DateTimePicker2;
    TRadioGroup* RadioGroup1;
    QPushButton* Button1;
    QPushButton* Button2;

    // The day of the date picker at the time of the time picker.
    rtl::TDateTime DateTime() const;
    // Item 1 of the choice: the time is also to be written into the file's EXIF data.
    bool AlsoIntoExifData() const;
};
