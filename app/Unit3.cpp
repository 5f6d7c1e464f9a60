/*
 * Builds the GPS dialog, a four-row grid copied from the main grid plus buttons that exchange
 * latitude and longitude with the clipboard. Only the two value cells can be edited, and they
 * always hold degree text: decimal clipboard text is converted on the way in. ReadCells is the one
 * parser; the export, the OK button and ApplyTo all go through it. ApplyTo is meant to run after
 * the dialog has been accepted.
 */
#include "Unit3.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <optional>

#include "Dialogs.h"
#include "GPSText.h"
#include "RadioGroup.h"
#include "Tessel.Exif.h"

using namespace Exifant::Core;

namespace {

// These are dialog rows; column 1 of rows 1 and 2 holds the editable values.
constexpr int LatitudeRow = 1;
constexpr int LongitudeRow = 2;
constexpr int AltitudeRow = 3;

// The main grid's rows that the dialog shows, by dialog row.
constexpr int MainGridRows[] = {0, 5, 6, 7};

// Clipboard formats, the items of RadioGroup1.
constexpr int DegreeFormat = 0;

struct TCellPosition {
    bool Empty = true;
    TGPSAngle Latitude, Longitude;
};

// The position of the two cells, read as degree text. None, after a message naming the cell,
// when one of them cannot be read; empty when both are.
std::optional<TCellPosition> ReadCells(const QString& Latitude, const QString& Longitude)
{
    // Result starts as Empty. Callers treat that as nothing to write, but Button1Click still
    // accepts it.
    TCellPosition Result;
    // Only two blank cells count as empty; a single blank cell is handed to ReadDegreeText like
    // any other text.
    if (Latitude.trimmed().isEmpty() && Longitude.trimmed().isEmpty()) return Result;
    const std::string La = Latitude.toStdString(), Lo = Longitude.toStdString();
    // Latitude is read first, so when both cells are unreadable only the latitude message is
    // shown.
    const auto LaAngle = ReadDegreeText(La, gaLatitude);
    if (!LaAngle) {
        ShowMessage(UnreadableGPSTextMessage(La, gaLatitude));
        return std::nullopt;
    }
    const auto LoAngle = ReadDegreeText(Lo, gaLongitude);
    if (!LoAngle) {
        ShowMessage(UnreadableGPSTextMessage(Lo, gaLongitude));
        return std::nullopt;
    }
    return TCellPosition{false, *LaAngle, *LoAngle};
}

}  // namespace

TForm3::TForm3(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("Form3");
    setWindowTitle("GPS-Daten editieren");
    SetDesignFont(*this);
    setFixedSize(512, 217);

    StringGrid1 = new QTableWidget(4, 2, this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setGeometry(0, 0, 512, 113);
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setMinimumSectionSize(24);
    StringGrid1->verticalHeader()->setDefaultSectionSize(24);
    StringGrid1->setColumnWidth(0, 250);
    StringGrid1->setColumnWidth(1, 250);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    for (int Row = 0; Row < 4; ++Row)
        for (int Col = 0; Col < 2; ++Col) {
            // Every cell gets an item here, which Cell and SetCell rely on when they dereference
            // item() without a check.
            auto* Item = new QTableWidgetItem;
            // Only latitude and longitude are edited; the header row is fixed and shaded.
            if (Row == 0) {
                Item->setFlags(Qt::ItemIsEnabled);
                Item->setBackground(palette().brush(QPalette::Button));
            } else if (Col == 0 || Row == AltitudeRow)
                Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            StringGrid1->setItem(Row, Col, Item);
        }
    // The cursor starts on the latitude value, so typing begins there.
    StringGrid1->setCurrentCell(LatitudeRow, 1);

    btn_from_Clpb = new QPushButton("Breite und Länge aus Zwischenablage", this);
    btn_from_Clpb->setObjectName("btn_from_Clpb");
    btn_from_Clpb->setGeometry(8, 128, 194, 25);
    btn_toClpb = new QPushButton("Breite und Länge in Zwischenablage", this);
    btn_toClpb->setObjectName("btn_toClpb");
    btn_toClpb->setGeometry(8, 171, 194, 25);
    RadioGroup1 = new TRadioGroup("ClipBoard-Format", {"Grad, min, sec", "dezimal"}, this);
    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1->setGeometry(208, 128, 113, 68);
    RadioGroup1->SetItemIndex(DegreeFormat);
    Button1 = new QPushButton("In Hauptfenster übernehmen", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(335, 128, 169, 25);
    Button2 = new QPushButton("Abbrechen", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(335, 171, 169, 25);
    // The system's font may need more room than the design gave the captions.
    const int Extra = FitColumnsToCaptions({{btn_from_Clpb, btn_toClpb}, {RadioGroup1}, {Button1, Button2}});
    // The width FitColumnsToCaptions returns is added to the dialog, and the grid is then
    // stretched so it still spans the whole dialog.
    setFixedSize(width() + Extra, height());
    StringGrid1->resize(width(), StringGrid1->height());
    // Enter in a cell ends its editing, not the dialog.
    for (QPushButton* B : {btn_from_Clpb, btn_toClpb, Button1, Button2}) B->setAutoDefault(false);

    connect(btn_from_Clpb, &QPushButton::clicked, this, [this] { Guarded([this] { btn_from_ClpbClick(); }); });
    connect(btn_toClpb, &QPushButton::clicked, this, [this] { Guarded([this] { btn_toClpbClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

QString TForm3::Cell(int Row, int Col) const { return StringGrid1->item(Row, Col)->text(); }

void TForm3::SetCell(int Row, int Col, const QString& Text) { StringGrid1->item(Row, Col)->setText(Text); }

QString TForm3::Latitude() const { return Cell(LatitudeRow, 1); }

QString TForm3::Longitude() const { return Cell(LongitudeRow, 1); }

void TForm3::FillFrom(const QTableWidget& MainGrid)
{
    for (int Row = 0; Row < 4; ++Row)
        for (int Col = 0; Col < 2; ++Col) {
            const QTableWidgetItem* Source = MainGrid.item(MainGridRows[Row], Col);
            // The main grid may have no item in a cell, which then shows as empty here.
            SetCell(Row, Col, Source ? Source->text() : QString());
        }
}

int TForm3::Execute(const QTableWidget& MainGrid)
{
    FillFrom(MainGrid);
    return exec();
}

void TForm3::btn_from_ClpbClick()
{
    const std::string Text = QApplication::clipboard()->text().toStdString();
    const TGPSTextForm Form = RadioGroup1->ItemIndex() == DegreeFormat ? gfDegrees : gfDecimal;
    const auto Parts = SplitPositionText(Text, Form);
    // When the clipboard text does not split in the chosen format, the cells are left unchanged.
    if (!Parts) {
        ShowMessage(QStringLiteral("Die Zwischenablage enthält keine Breite und Länge in diesem Format!"));
        return;
    }
    // Degree text goes in as it is; decimal numbers are turned into degree text first, the form
    // ReadCells expects.
    if (Form == gfDegrees) {
        SetCell(LatitudeRow, 1, QString::fromStdString(Parts->first));
        SetCell(LongitudeRow, 1, QString::fromStdString(Parts->second));
    } else {
        SetCell(LatitudeRow, 1, QString::fromStdString(DecimalToDegreeText(Parts->first, gaLatitude)));
        SetCell(LongitudeRow, 1, QString::fromStdString(DecimalToDegreeText(Parts->second, gaLongitude)));
    }
}

void TForm3::btn_toClpbClick()
{
    // In degree format the cells go out as they stand, unchecked and separated by a space.
    if (RadioGroup1->ItemIndex() == DegreeFormat) {
        QApplication::clipboard()->setText(Latitude() + " " + Longitude());
        return;
    }
    const auto Position = ReadCells(Latitude(), Longitude());
    // Nothing is copied when a cell cannot be read (after ReadCells' message) or when both cells
    // are blank. Decimal output is joined with a comma and a space.
    if (!Position || Position->Empty) return;
    QApplication::clipboard()->setText(
        QString::fromStdString(DecimalText(Position->Latitude) + ", " + DecimalText(Position->Longitude)));
}

void TForm3::Button1Click()
{
    if (ReadCells(Latitude(), Longitude())) accept();
}

bool TForm3::ApplyTo(Tessel::Exif::TExifData& Data)
{
    const auto Position = ReadCells(Latitude(), Longitude());
    // Both angles are read before either is assigned, so Data is never half written.
    if (!Position || Position->Empty) return false;
    AssignAngle(Data.GPSLatitude(), Position->Latitude);
    AssignAngle(Data.GPSLongitude(), Position->Longitude);
    return true;
}
