// The dialog for editing the GPS position: latitude and longitude as degree text, exchanged with
// the clipboard in degree or decimal text, and written into the picture's EXIF data.
#pragma once

#include <QDialog>

namespace Tessel::Exif {
class TExifData;
}

class QPushButton;
class QTableWidget;
class TRadioGroup;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    explicit TForm3(QWidget* Parent = nullptr);

    // Controls, named as in the window's design. Rows of the grid: 0 the header, 1 latitude,
    // 2 longitude, 3 altitude (shown only); column 0 the captions, column 1 the values.
    QTableWidget* StringGrid1;
    QPushButton* btn_from_Clpb;
    QPushButton* btn_toClpb;
    TRadioGroup* RadioGroup1;
    QPushButton* Button1;
    QPushButton* Button2;

    // Rows 0, 5, 6 and 7 of the main window's summary grid (header, latitude, longitude,
    // altitude), both columns, into rows 0 to 3.
    void FillFrom(const QTableWidget& MainGrid);
    // Fills the dialog from the main grid once and shows it modally; the result of exec().
    int Execute(const QTableWidget& MainGrid);
    // Writes latitude and longitude of the grid into Data's GPSLatitude and GPSLongitude. Both
    // are read before anything is written: when one cannot be read, a message names it and Data
    // is left as it was. False when nothing was written (also when both cells are empty).
    bool ApplyTo(Tessel::Exif::TExifData& Data);

    void btn_from_ClpbClick();
    void btn_toClpbClick();
    // Closes the dialog with OK when both cells can be read or both are empty; otherwise says
    // which one cannot be read and stays open.
    void Button1Click();

    QString Latitude() const;
    QString Longitude() const;

private:
    QString Cell(int Row, int Col) const;
    void SetCell(int Row, int Col, const QString& Text);
};
