/*
 * Builds the capture-date dialog in one of two layouts and fills it for a picture. The constructor
 * picks the layout by edition. The reduced edition places the pickers and buttons at fixed
 * positions, with no label and no layout. The full edition anchors a hint label and the controls
 * in a TAlignLayout. Prepare takes its value from Propose; in the full edition it shows or hides
 * the hint by changing the dialog's height. SetDateTime and DateTime carry the value into and out
 * of the pickers, and Execute reads them back only after OK.
 */
#include "Unit2.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <algorithm>

#include "AlignLayout.h"
#include "Dialogs.h"

using Tessel::Exif::TDateTimeTagValue;

namespace {

// The full edition's client size; SetOuterHeight with HintHeight gives back exactly this height,
// 214 - 39 = 175.
constexpr QSize DesignSize{372, 175};
constexpr QRect Label1Rect{24, 16, 329, 74};
constexpr QSize ReducedSize{268, 129};

constexpr uint8_t akLeftBottom = akLeft | akBottom;
constexpr uint8_t akRightBottom = akRight | akBottom;
constexpr uint8_t akAll = akLeft | akTop | akRight | akBottom;

}  // namespace

TForm2::TForm2(QWidget* Parent, TEdition Edition)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FEdition(Edition)
{
    setObjectName("Form2");
    setWindowTitle("Aufnahmedatum und Zeit angeben");
    // The system's font family at the size the window was designed for.
    QFont Font = font();
    Font.setPointSize(8);
    setFont(Font);

    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker1->setObjectName("DateTimePicker1");
    DateTimePicker1->setDisplayFormat("dd.MM.yyyy");
    DateTimePicker1->setCalendarPopup(true);
    // As early as the picker can go, so that an old date is shown as it is and not raised.
    DateTimePicker1->setMinimumDate(QDate(100, 1, 1));
    DateTimePicker2 = new QTimeEdit(this);
    DateTimePicker2->setObjectName("DateTimePicker2");
    DateTimePicker2->setDisplayFormat("HH:mm:ss");
    Button1 = new QPushButton("Abbrechen", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(false);
    Button2 = new QPushButton("Ok", this);
    Button2->setObjectName("Button2");
    Button2->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);

    // The early return leaves Label1 and FLayout null in this edition, so Prepare touches the
    // label only in the full edition and SetOuterHeight realigns only when there is a layout.
    if (FEdition == TEdition::Exifette) {
        // Wider than designed where the title would be cut; the right-hand controls keep to the edge.
        const int Extra = std::max(0, WidthForTitle(windowTitle()) - ReducedSize.width());
        setFixedSize(ReducedSize.width() + Extra, ReducedSize.height());
        DateTimePicker1->setGeometry(32, 24, 105, 21);
        DateTimePicker2->setGeometry(160 + Extra, 24, 89, 21);
        Button1->setGeometry(32, 80, 75, 25);
        Button2->setGeometry(174 + Extra, 80, 75, 25);
        return;
    }
    // The pickers and buttons keep to the bottom edge: a lower dialog moves them up over the label.
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLayout = new TAlignLayout(this, DesignSize);
    FLayout->AddAnchored(Label1, Label1Rect, akAll);
    FLayout->AddAnchored(DateTimePicker1, {24, 109, 100, 21}, akLeftBottom);
    FLayout->AddAnchored(DateTimePicker2, {253, 109, 100, 21}, akRightBottom);
    FLayout->AddAnchored(Button1, {24, 142, 100, 25}, akLeftBottom);
    FLayout->AddAnchored(Button2, {253, 142, 100, 25}, akRightBottom);
    setFixedSize(DesignSize);
    FLayout->Realign();
}

TForm2::TProposal TForm2::Propose(TDateTimeTagValue DateTime, TDateTimeTagValue DateTimeOriginal, rtl::TDateTime Now)
{
    if (!DateTime.MissingOrInvalid()) return {DateTime.Value(), false};
    if (!DateTimeOriginal.MissingOrInvalid()) return {DateTimeOriginal.Value(), false};
    // Milliseconds nobody chose would only end up in the sub-second tag.
    int Year, Month, Day, Hour, Min, Sec, MSec;
    rtl::DecodeDateTime(Now, Year, Month, Day, Hour, Min, Sec, MSec);
    return {rtl::EncodeDateTime(Year, Month, Day, Hour, Min, Sec, 0), true};
}

void TForm2::Prepare(const std::string& JPG_Name, TDateTimeTagValue DateTime, TDateTimeTagValue DateTimeOriginal)
{
    const TProposal Proposal = Propose(DateTime, DateTimeOriginal, rtl::Now());
    if (FEdition == TEdition::Exifant) {
        Label1->clear();
        // Set first so that a hint, or extra height, left from an earlier picture is undone.
        // PlainHeight leaves a client area of 101, which is 74 less than designed, exactly the
        // label's design height.
        SetOuterHeight(PlainHeight);
        if (Proposal.Today) {
            Label1->setText(QString::fromStdString(JPG_Name) + " hat noch kein gültiges Aufnahmedatum!\n" +
                            "Es wird das heutige Datum vorgeschlagen.");
            SetOuterHeight(HintHeight);
            // A long name may need more lines than the label was designed for.
            const int Lacking = Label1->heightForWidth(Label1Rect.width()) - Label1Rect.height();
            // Example: text needing 90 pixels at width 329 gives Lacking 16 and an outer height of
            // 230, a client height of 191.
            if (Lacking > 0) SetOuterHeight(HintHeight + Lacking);
        }
    }
    SetDateTime(Proposal.Value);
}

std::optional<rtl::TDateTime> TForm2::Execute(const std::string& JPG_Name, TDateTimeTagValue DateTime,
                                              TDateTimeTagValue DateTimeOriginal)
{
    Prepare(JPG_Name, DateTime, DateTimeOriginal);
    if (exec() != QDialog::Accepted) return std::nullopt;
    // The this-> is needed because the parameter DateTime hides the member function.
    return this->DateTime();
}

void TForm2::SetDateTime(rtl::TDateTime Value)
{
    int Year, Month, Day, Hour, Min, Sec, MSec;
    rtl::DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
    DateTimePicker1->setDate(QDate(Year, Month, Day));
    DateTimePicker2->setTime(QTime(Hour, Min, Sec, MSec));
}

rtl::TDateTime TForm2::DateTime() const
{
    const QDate Date = DateTimePicker1->date();
    const QTime Time = DateTimePicker2->time();
    return rtl::EncodeDateTime(Date.year(), Date.month(), Date.day(), Time.hour(), Time.minute(), Time.second(),
                               Time.msec());
}

void TForm2::SetOuterHeight(int Height)
{
    // Keeps the current width, so the widening done for the title in the reduced edition survives.
    setFixedSize(width(), Height - DesignFrameHeight);
    if (FLayout) FLayout->Realign();
}
