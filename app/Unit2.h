// The dialog for the capture date and time: a date picker and a time picker, proposed with the
// picture's capture date, and a hint when the picture has none.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "Edition.h"
#include "Tessel.Exif.BaseUtils.h"
#include "rtl/DateUtils.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class TAlignLayout;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* Parent = nullptr, TEdition Edition = TEdition::Exifant);

    // Controls, named as in the window's design. The reduced edition has no Label1.
    QLabel* Label1 = nullptr;
    QDateEdit* DateTimePicker1;
    QTimeEdit* DateTimePicker2;
    QPushButton* Button1;
    QPushButton* Button2;

    // Outer heights of the full edition's dialog, title bar included: without and with the hint.
    static constexpr int PlainHeight = 140;
    static constexpr int HintHeight = 214;
    // The title bar and borders the heights were designed with; the client area is what is left.
    static constexpr int DesignFrameHeight = 214 - 175;

    // What the dialog offers: DateTime, else DateTimeOriginal, else the current local time to the
    // second. Never the missing value, which the pickers cannot show and OK would then write.
    struct TProposal {
        rtl::TDateTime Value;
        bool Today;  // neither date was valid
    };
    static TProposal Propose(Tessel::Exif::TDateTimeTagValue DateTime, Tessel::Exif::TDateTimeTagValue DateTimeOriginal,
                             rtl::TDateTime Now);

    // Makes the dialog ready for the picture JPG_Name: the proposal in both pickers and, in the
    // full edition, the hint and the height that goes with it.
    void Prepare(const std::string& JPG_Name, Tessel::Exif::TDateTimeTagValue DateTime,
                 Tessel::Exif::TDateTimeTagValue DateTimeOriginal);
    // Prepare, then show modally: the chosen date and time, or nothing when cancelled.
    std::optional<rtl::TDateTime> Execute(const std::string& JPG_Name, Tessel::Exif::TDateTimeTagValue DateTime,
                                          Tessel::Exif::TDateTimeTagValue DateTimeOriginal);

    // Both pickers get Value: the date picker its day, the time picker its time of day.
    void SetDateTime(rtl::TDateTime Value);
    // The day of the date picker at the time of the time picker, taken from their fields as shown
    // and never converted through the local time zone, where a clock change would shift it.
    rtl::TDateTime DateTime() const;

    // The outer height including the design's title bar.
    void SetOuterHeight(int Height);

private:
    TEdition FEdition;
    TAlignLayout* FLayout = nullptr;
};
