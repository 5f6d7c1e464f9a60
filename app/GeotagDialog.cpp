/*
 * Takes GPS positions for a set of photos from track files. AddTrackFile merges each readable file
 * into the sorted track FTrack and records its name in FTrackFiles and the list. Options reads the
 * time zone and clock offset fields. UpdatePreview matches every photo against the track and
 * rebuilds both the table and FRows, one row per photo, and SaveAll rebuilds that preview before
 * writing the rows that have a position. File choice goes through a replaceable function like the
 * boxes in Dialogs. ExportKML writes a KML file of the selected photos that already carry a
 * position.
 */
#include "GeotagDialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "PlaceExport.h"
#include "Tessel.Exif.h"
#include "rtl/DateUtils.h"
#include "rtl/FileUtils.h"

using namespace Exifant::Core;

namespace {

// encodeName converts to the system's 8-bit file name encoding for the std::string file functions.
std::string LocalName(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

TChooseFilesProc& ChooseFilesProc()
{
    static TChooseFilesProc Proc;
    return Proc;
}

QStringList ChooseFiles(const QString& Caption, const QString& Filter, bool Save)
{
    // When a replacement is set, it answers instead of the file dialogs.
    if (ChooseFilesProc()) return ChooseFilesProc()(Caption, Filter, Save);
    if (Save) {
        const QString Name = QFileDialog::getSaveFileName(nullptr, Caption, QString(), Filter);
        // A save gives at most one name; a cancelled dialog gives an empty list.
        return Name.isEmpty() ? QStringList() : QStringList{Name};
    }
    return QFileDialog::getOpenFileNames(nullptr, Caption, QString(), Filter);
}

QString Decimal(double Value, int Decimals) { return QString::number(Value, 'f', Decimals); }

}  // namespace

// Returns the function it replaces, so a test can restore it.
TChooseFilesProc SetChooseFilesProc(TChooseFilesProc Proc)
{
    std::swap(ChooseFilesProc(), Proc);
    return Proc;
}

TGeotagDialog::TGeotagDialog(const QStringList& Photos, QWidget* Parent) : QDialog(Parent), FPhotos(Photos)
{
    setObjectName("GeotagDialog");
    setWindowTitle("Positionen aus Track übernehmen");
    SetDesignFont(*this);
    resize(640, 480);

    auto* TrackBox = new QGroupBox("Track-Dateien (GPX, KML, NMEA)", this);
    Tracks = new QListWidget(TrackBox);
    AddTrack_Btn = new QPushButton("Hinzufügen…", TrackBox);
    RemoveTrack_Btn = new QPushButton("Entfernen", TrackBox);
    auto* TrackButtons = new QVBoxLayout;
    TrackButtons->addWidget(AddTrack_Btn);
    TrackButtons->addWidget(RemoveTrack_Btn);
    TrackButtons->addStretch();
    auto* TrackLayout = new QHBoxLayout(TrackBox);
    TrackLayout->addWidget(Tracks, 1);
    TrackLayout->addLayout(TrackButtons);
    Tracks->setMaximumHeight(80);

    auto* TimeBox = new QGroupBox("Zeit der Kamera", this);
    Zone_Edit = new QLineEdit(TimeBox);
    Zone_Edit->setPlaceholderText("Zeitzone des Systems");
    Offset_Edit = new QLineEdit("+0:00:00", TimeBox);
    ClockPhoto_Combo = new QComboBox(TimeBox);
    // Each item shows the file name and keeps the full path as its data, which
    // ClockOffset_BtnClick reads.
    for (const QString& Photo : FPhotos) ClockPhoto_Combo->addItem(QFileInfo(Photo).fileName(), Photo);
    ClockTime_Edit = new QLineEdit(TimeBox);
    ClockTime_Edit->setPlaceholderText("JJJJ:MM:TT HH:MM:SS");
    ClockOffset_Btn = new QPushButton("Abweichung berechnen", TimeBox);
    auto* TimeLayout = new QFormLayout(TimeBox);
    TimeLayout->addRow("Zeitzone (±HH:MM, wenn das Foto keine nennt):", Zone_Edit);
    TimeLayout->addRow("Abweichung der Kamerauhr (±[T ]HH:MM:SS):", Offset_Edit);
    TimeLayout->addRow(new QLabel("Abweichung aus dem Foto einer GPS-Uhr bestimmen:", TimeBox));
    TimeLayout->addRow("Foto der GPS-Uhr:", ClockPhoto_Combo);
    auto* ClockRow = new QHBoxLayout;
    ClockRow->addWidget(ClockTime_Edit, 1);
    ClockRow->addWidget(ClockOffset_Btn);
    TimeLayout->addRow("angezeigte Uhrzeit:", ClockRow);

    Preview = new QTableWidget(0, 3, this);
    Preview->setHorizontalHeaderLabels({"Datei", "Aufnahme (UTC)", "Position oder Grund"});
    Preview->horizontalHeader()->setStretchLastSection(true);
    Preview->verticalHeader()->hide();
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);

    Preview_Btn = new QPushButton("Vorschau", this);
    Save_Btn = new QPushButton("Positionen speichern", this);
    Cancel_Btn = new QPushButton("Abbrechen", this);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(Preview_Btn);
    Buttons->addStretch();
    Buttons->addWidget(Save_Btn);
    Buttons->addWidget(Cancel_Btn);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(TrackBox);
    Layout->addWidget(TimeBox);
    Layout->addWidget(Preview, 1);
    Layout->addLayout(Buttons);

    // With autoDefault off, no button becomes the default when focused, so Enter in an edit field
    // does not press Save or any other button.
    for (QPushButton* B : {AddTrack_Btn, RemoveTrack_Btn, ClockOffset_Btn, Preview_Btn, Save_Btn, Cancel_Btn}) B->setAutoDefault(false);
    // Each handler runs inside Guarded, so an exception becomes a message and the dialog stays
    // open.
    connect(AddTrack_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { AddTrack_BtnClick(); }); });
    connect(RemoveTrack_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { RemoveTrack_BtnClick(); }); });
    connect(ClockOffset_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { ClockOffset_BtnClick(); }); });
    connect(Preview_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { UpdatePreview(); }); });
    connect(Save_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { SaveAll(); }); });
    connect(Cancel_Btn, &QPushButton::clicked, this, &QDialog::reject);
    // The table is filled at once, so every photo already shows its capture time or a reason.
    UpdatePreview();
}

bool TGeotagDialog::AddTrackFile(const QString& FileName)
{
    // Read into a copy: a file that fails halfway adds nothing.
    TTrack Track = FTrack;
    // The counts before the read let the list show only what this file added, for example 150
    // fixes before and 200 after gives "50 Punkte".
    const size_t Before = Track.Fixes.size(), SkippedBefore = Track.Skipped;
    try {
        ReadTrackFile(LocalName(FileName), Track);
    } catch (const std::exception&) {
        ShowMessage("„" + FileName + "“ ist keine lesbare Track-Datei (GPX, KML oder NMEA)!");
        return false;
    }
    // The merged fixes are sorted again after each file, since files may arrive in any order.
    Track.Sort();
    FTrack = std::move(Track);
    FTrackFiles << FileName;
    Tracks->addItem(QString("%1 (%2 Punkte, %3 übersprungen)")
                        .arg(QFileInfo(FileName).fileName())
                        .arg(FTrack.Fixes.size() - Before)
                        .arg(FTrack.Skipped - SkippedBefore));
    return true;
}

void TGeotagDialog::AddTrack_BtnClick()
{
    for (const QString& Name : ChooseFiles("Track-Dateien wählen", "Tracks (*.gpx *.kml *.nmea *.nma *.log *.txt);;Alle Dateien (*)", false))
        AddTrackFile(Name);
    UpdatePreview();
}

void TGeotagDialog::RemoveTrack_BtnClick()
{
    const int Row = Tracks->currentRow();
    // With no row selected, nothing is removed.
    if (Row < 0) return;
    FTrackFiles.removeAt(Row);
    // Removing the name and the list item at the same row keeps both lists in step.
    delete Tracks->takeItem(Row);
    // The remaining files read again: the fixes of one file are not told apart once merged.
    const QStringList Files = FTrackFiles;
    FTrackFiles.clear();
    FTrack = {};
    Tracks->clear();
    // A file that no longer reads is reported again here and drops out of both lists.
    for (const QString& File : Files) AddTrackFile(File);
    UpdatePreview();
}

std::optional<TGeotagOptions> TGeotagDialog::Options()
{
    TGeotagOptions Result;
    const QString Zone = Zone_Edit->text().trimmed();
    if (!Zone.isEmpty()) {
        // An empty field leaves ZoneMinutes unset.
        Result.ZoneMinutes = ParseZoneOffset(Zone.toStdString());
        if (!Result.ZoneMinutes) {
            ShowMessage("„" + Zone + "“ ist keine gültige Zeitzone (±HH:MM)!");
            return std::nullopt;
        }
    }
    const std::optional<double> Offset = ParseClockOffset(Offset_Edit->text().toStdString());
    if (!Offset) {
        ShowMessage("„" + Offset_Edit->text() + "“ ist keine gültige Abweichung (±[T ]HH:MM:SS)!");
        return std::nullopt;
    }
    Result.Offset = *Offset;
    return Result;
}

void TGeotagDialog::ClockOffset_BtnClick()
{
    const QString Photo = ClockPhoto_Combo->currentData().toString();
    rtl::TDateTime Shown;
    int Year, Month, Day, Hour, Minute, Second;
    const QString Text = ClockTime_Edit->text().trimmed();
    // All six numbers must be read, and TryEncodeDateTime rejects impossible dates such as month
    // 13.
    if (std::sscanf(Text.toStdString().c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &Year, &Month, &Day, &Hour, &Minute, &Second) != 6 ||
        !rtl::TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0, Shown)) {
        ShowMessage("„" + Text + "“ ist keine gültige Uhrzeit (JJJJ:MM:TT HH:MM:SS)!");
        return;
    }
    Tessel::Exif::TExifData Exif;
    Exif.LoadFromGraphic(LocalName(Photo));
    // std::nullopt means no zone is given from the dialog.
    const std::optional<TCaptureMoment> Moment = CaptureMoment(Exif, std::nullopt);
    if (Photo.isEmpty() || !Moment) {
        ShowMessage(QString("Das Foto der GPS-Uhr hat kein Aufnahmedatum!"));
        return;
    }
    const std::optional<TUnixTime> ShownTime = UnixTime(Year, Month, Day, Hour, Minute, Second);
    // The offset goes back into the text field, so it passes through the same parsing as a typed
    // offset when the preview runs.
    Offset_Edit->setText(QString::fromStdString(ClockOffsetText(CameraClockOffset(*Moment, *ShownTime))));
    UpdatePreview();
}

bool TGeotagDialog::UpdatePreview()
{
    // Clearing first means invalid settings leave an empty table and no rows for SaveAll.
    FRows.clear();
    Preview->setRowCount(0);
    const std::optional<TGeotagOptions> Settings = Options();
    if (!Settings) return false;
    for (const QString& Photo : FPhotos) {
        TRow Row{Photo, std::nullopt};
        QString When, What;
        try {
            Tessel::Exif::TExifData Exif;
            // A load failure is thrown so it reaches the same catch as a read error.
            if (!Exif.LoadFromGraphic(LocalName(Photo))) throw std::runtime_error("");
            const std::optional<TPhotoMatch> Match = MatchPhoto(Exif, FTrack, *Settings);
            if (!Match) {
                What = "Kein Aufnahmedatum (DateTimeOriginal)";
            } else {
                When = QString::fromStdString(UTCText(Match->Time));
                if (Match->Match.Found()) {
                    Row.Position = Match->Match.Position;
                    What = Decimal(Row.Position->Latitude, 6) + ", " + Decimal(Row.Position->Longitude, 6);
                    if (Row.Position->Altitude) What += ", " + Decimal(*Row.Position->Altitude, 1) + " m";
                } else {
                    // The reason text is given MaxGap from the settings.
                    What = QString::fromStdString(MatchReasonTextDE(Match->Match, Settings->MaxGap));
                }
            }
        } catch (const std::exception&) {
            What = "Datei kann nicht gelesen werden";
        }
        const int R = Preview->rowCount();
        Preview->insertRow(R);
        Preview->setItem(R, 0, new QTableWidgetItem(QFileInfo(Photo).fileName()));
        Preview->setItem(R, 1, new QTableWidgetItem(When));
        Preview->setItem(R, 2, new QTableWidgetItem(What));
        // FRows follows the table row for row, in the order of FPhotos.
        FRows.push_back(Row);
    }
    Preview->resizeColumnsToContents();
    return true;
}

int TGeotagDialog::SaveAll()
{
    // The preview is rebuilt so the saved positions match the current fields. Invalid settings
    // save nothing and keep the dialog open.
    if (!UpdatePreview()) return 0;
    int Saved = 0;
    QStringList Failed;
    for (const TRow& Row : FRows) {
        if (!Row.Position) continue;
        try {
            SavePhotoPosition(LocalName(Row.File), *Row.Position);
            ++Saved;
        } catch (const std::exception& E) {
            Failed << QFileInfo(Row.File).fileName() + ": " + QString::fromStdString(rtl::ErrorMessage(E));
        }
    }
    // Failures are listed together. The dialog closes whether or not any failed, and the count of
    // files written is returned.
    if (!Failed.isEmpty()) ShowMessage("Nicht gespeichert:\n" + Failed.join("\n"));
    accept();
    return Saved;
}

void ExportKML(const QStringList& Photos)
{
    std::vector<TPhotoPlace> Places;
    for (const QString& Photo : Photos) {
        Tessel::Exif::TExifData Exif;
        try {
            // Photos that cannot be loaded are skipped without a message; the count at the end
            // covers them.
            if (!Exif.LoadFromGraphic(LocalName(Photo))) continue;
        } catch (const std::exception&) {
            continue;
        }
        if (std::optional<TPhotoPlace> Place = PhotoPlace(Exif, LocalName(Photo))) Places.push_back(std::move(*Place));
    }
    if (Places.empty()) {
        ShowMessage(QString("Keines der ausgewählten Bilder hat eine GPS-Position!"));
        return;
    }
    const QStringList Names = ChooseFiles("KML-Datei speichern", "KML-Dateien (*.kml)", true);
    if (Names.isEmpty()) return;
    // The document is named after the file's base name, for example "Urlaub" for Urlaub.kml.
    const std::string Text = KMLDocument(Places, QFileInfo(Names[0]).completeBaseName().toStdString());
    WriteDocumentFile(LocalName(Names[0]), Text);
    // The count is reported only when some photos were left out.
    if (static_cast<qsizetype>(Places.size()) < Photos.size())
        ShowMessage(QString("%1 von %2 Bildern in die KML-Datei geschrieben; die anderen haben keine GPS-Position.")
                        .arg(Places.size())
                        .arg(Photos.size()));
}
