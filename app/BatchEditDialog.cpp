/*
 * A dialog with a grid of rows, each pairing a check box with an editor for one value to write to
 * many files. Prepare fills the editors from the file shown and then unticks every box; editing a
 * value ticks its box. accept lets the dialog close only after Validate finds no problem. Edit
 * then gathers only the ticked values into a TBatchEdit, and RunBatchEdit applies that edit file
 * by file under a progress dialog. RunBatchEdit collects a "path: reason" line for each failure
 * and for each file skipped after a cancel.
 */
#include "BatchEditDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "Dialogs.h"

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString FromUtf8(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

TBatchEditDialog::TBatchEditDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("BatchEditDialog");
    setWindowTitle("Markierte Bilder gemeinsam bearbeiten");
    auto* Layout = new QVBoxLayout(this);
    FilesLabel = new QLabel(this);
    FilesLabel->setWordWrap(true);
    Layout->addWidget(FilesLabel);
    auto* Grid = new QGridLayout;
    Layout->addLayout(Grid);
    int Row = 0;
    // A box per value; typing into its editor ticks it.
    const auto AddRow = [&](QCheckBox*& Box, const QString& Caption, QWidget* Editor) {
        Box = new QCheckBox(Caption, this);
        Grid->addWidget(Box, Row, 0);
        Grid->addWidget(Editor, Row, 1);
        ++Row;
    };
    // textEdited fires only for typing, not for setText, so filling the editor in Prepare does not
    // tick the box.
    const auto AddText = [&](QCheckBox*& Box, QLineEdit*& Edit, const QString& Caption, const QString& Hint = {}) {
        Edit = new QLineEdit(this);
        Edit->setPlaceholderText(Hint);
        AddRow(Box, Caption, Edit);
        // The lambda keeps the check box pointer itself rather than the reference to the member.
        QCheckBox* B = Box;
        connect(Edit, &QLineEdit::textEdited, B, [B] { B->setChecked(true); });
    };
    AddText(DescriptionBox, DescriptionEdit, "Bildbeschreibung:");
    AddText(CommentBox, CommentEdit, "Kommentar:");
    AddText(KeywordsBox, KeywordsEdit, "Stichwörter:", "durch Kommas getrennt");
    RatingEdit = new QSpinBox(this);
    RatingEdit->setRange(0, 5);
    RatingEdit->setSuffix(" Sterne");
    AddRow(RatingBox, "Bewertung:", RatingEdit);
    // valueChanged also fires for setValue in Prepare, which is one reason Prepare unticks every
    // box after filling.
    connect(RatingEdit, &QSpinBox::valueChanged, RatingBox, [this] { RatingBox->setChecked(true); });
    AddText(CreatorBox, CreatorEdit, "Urheber:");
    AddText(CopyrightBox, CopyrightEdit, "Copyright:");
    AddText(PositionBox, PositionEdit, "GPS-Position:", "z. B. 52.518611, 13.408333 oder 52°31'7\"N 13°24'30\"E");
    auto* Shift = new QWidget(this);
    auto* ShiftLayout = new QHBoxLayout(Shift);
    ShiftLayout->setContentsMargins(0, 0, 0, 0);
    ShiftSign = new QComboBox(Shift);
    // Index 0 (later) gives a positive shift in Edit; index 1 gives a negative one.
    ShiftSign->addItems({"später (+)", "früher (−)"});
    ShiftDays = new QSpinBox(Shift);
    ShiftDays->setRange(0, 36500);
    ShiftDays->setSuffix(" Tage");
    ShiftTime = new QTimeEdit(Shift);
    ShiftTime->setDisplayFormat("HH:mm:ss");
    ShiftLayout->addWidget(ShiftSign);
    ShiftLayout->addWidget(ShiftDays);
    ShiftLayout->addWidget(ShiftTime);
    AddRow(ShiftBox, "Aufnahmezeit verschieben:", Shift);
    connect(ShiftDays, &QSpinBox::valueChanged, ShiftBox, [this] { ShiftBox->setChecked(true); });
    connect(ShiftTime, &QTimeEdit::timeChanged, ShiftBox, [this] { ShiftBox->setChecked(true); });
    Grid->setColumnStretch(1, 1);
    auto* Buttons = new QDialogButtonBox(this);
    Buttons->addButton("Übernehmen", QDialogButtonBox::AcceptRole)->setObjectName("OkButton");
    Buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Layout->addWidget(Buttons);
    setMinimumWidth(560);
}

void TBatchEditDialog::Prepare(const QStringList& Paths, Tessel::Exif::TExifData& Current,
                               Tessel::Exif::TIPTCData& CurrentIPTC)
{
    // The label gives only the count; the tooltip lists every path, one per line.
    FilesLabel->setText(QString("%1 Dateien werden geändert; die Felder zeigen die Werte des angezeigten Bildes. "
                                "Geschrieben wird nur, was angehakt ist.")
                            .arg(Paths.size()));
    FilesLabel->setToolTip(Paths.join("\n"));
    DescriptionEdit->setText(FromUtf8(Current.ImageDescription()));
    CommentEdit->setText(FromUtf8(Current.Comments()));
    // KeywordText joins the keywords into one line of text, and Edit splits it back with
    // KeywordList.
    KeywordsEdit->setText(FromUtf8(Exifant::Core::KeywordText(CurrentIPTC.Keywords())));
    RatingEdit->setValue(static_cast<int>(Current.UserRating()));
    CreatorEdit->setText(FromUtf8(Current.Author()));
    CopyrightEdit->setText(FromUtf8(Current.Copyright()));
    const auto Lat = Exifant::Core::CoordinateAngle(Current.GPSLatitude(), Exifant::Core::gaLatitude);
    const auto Lon = Exifant::Core::CoordinateAngle(Current.GPSLongitude(), Exifant::Core::gaLongitude);
    // The position is shown only when both coordinates can be read; otherwise the field is left
    // empty.
    PositionEdit->setText(Lat && Lon
                              ? FromUtf8(Exifant::Core::DecimalText(*Lat) + ", " + Exifant::Core::DecimalText(*Lon))
                              : QString());
    // Filling the editors is no choice of the user's.
    for (QCheckBox* Box :
         {DescriptionBox, CommentBox, KeywordsBox, RatingBox, CreatorBox, CopyrightBox, PositionBox, ShiftBox})
        Box->setChecked(false);
}

QString TBatchEditDialog::Validate() const
{
    // A ticked but empty position passes here. Edit sets Position only when ReadPositionText gives
    // a value.
    if (PositionBox->isChecked() && !PositionEdit->text().trimmed().isEmpty() &&
        !Exifant::Core::ReadPositionText(PositionEdit->text().toStdString()))
        return "„" + PositionEdit->text() + "“ ist keine gültige GPS-Position!";
    return {};
}

Exifant::Core::TBatchEdit TBatchEditDialog::Edit() const
{
    Exifant::Core::TBatchEdit Edit;
    if (DescriptionBox->isChecked()) Edit.Description = DescriptionEdit->text().toStdString();
    if (CommentBox->isChecked()) Edit.Comment = CommentEdit->text().toStdString();
    if (KeywordsBox->isChecked()) Edit.Keywords = Exifant::Core::KeywordList(KeywordsEdit->text().toStdString());
    // The spin box limits the rating to 0 to 5 before the cast.
    if (RatingBox->isChecked()) Edit.Rating = static_cast<Tessel::Exif::TWindowsStarRating>(RatingEdit->value());
    if (CreatorBox->isChecked()) Edit.Creator = CreatorEdit->text().toStdString();
    if (CopyrightBox->isChecked()) Edit.Copyright = CopyrightEdit->text().toStdString();
    if (PositionBox->isChecked())
        if (auto Position = Exifant::Core::ReadPositionText(PositionEdit->text().toStdString()))
            Edit.Position = Position;
    if (ShiftBox->isChecked()) {
        // Example: 1 day and 02:30:00 give 86400 + 9000 = 95400 seconds, or −95400 for earlier.
        // Milliseconds are dropped. A ticked shift of zero leaves ShiftSeconds unset.
        const int64_t Seconds = int64_t(ShiftDays->value()) * 86400 + ShiftTime->time().msecsSinceStartOfDay() / 1000;
        if (Seconds != 0) Edit.ShiftSeconds = ShiftSign->currentIndex() == 0 ? Seconds : -Seconds;
    }
    return Edit;
}

void TBatchEditDialog::accept()
{
    // On a problem the dialog stays open with the user's entries kept.
    if (const QString Problem = Validate(); !Problem.isEmpty()) {
        ShowMessage(Problem);
        return;
    }
    QDialog::accept();
}

QStringList RunBatchEdit(QWidget* Parent, const QStringList& Paths, const Exifant::Core::TBatchEdit& Edit)
{
    QStringList Failed;
    QProgressDialog Progress("Die Dateien werden geändert …", "Abbrechen", 0, static_cast<int>(Paths.size()),
                             Parent);
    Progress.setWindowTitle("Markierte Bilder gemeinsam bearbeiten");
    Progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only when the run takes longer than 500 ms.
    Progress.setMinimumDuration(500);
    for (int I = 0; I < Paths.size(); ++I) {
        Progress.setValue(I);
        // Events are handled before each file, so a click on cancel is seen before the next file
        // is started.
        QCoreApplication::processEvents();
        if (Progress.wasCanceled()) {
            // The current file and every later one are reported as cancelled, so the returned list
            // accounts for every file that was left unchanged.
            for (int J = I; J < Paths.size(); ++J) Failed << Paths[J] + ": abgebrochen";
            break;
        }
        try {
            // encodeName gives the file name in the system's 8-bit encoding. Each file is edited
            // on its own, so one failure does not stop the others.
            Exifant::Core::EditFile(QFile::encodeName(Paths[I]).toStdString(), Edit);
        } catch (const std::exception& E) {
            Failed << Paths[I] + ": " + QString::fromUtf8(E.what());
        }
    }
    // Setting the maximum closes the progress dialog.
    Progress.setValue(static_cast<int>(Paths.size()));
    return Failed;
}
