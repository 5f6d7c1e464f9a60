// Positions from GPS tracks for the selected photos, and the selected photos as a KML file.
//
// The dialog takes track files, the camera's zone and the error of its clock (found, if need be,
// from a photo of the GPS device's clock), lists each photo with the position it would get or
// the reason why none, and saves the positions into the files.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

#include "GeoTagging.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

// The file dialogs of this unit: the names chosen to open (Save false; several allowed) or the
// one to save; an empty list when cancelled. Tests put their own here; returns the one replaced.
using TChooseFilesProc = std::function<QStringList(const QString& Caption, const QString& Filter, bool Save)>;
TChooseFilesProc SetChooseFilesProc(TChooseFilesProc Proc);

class TGeotagDialog : public QDialog {
    Q_OBJECT

public:
    explicit TGeotagDialog(const QStringList& Photos, QWidget* Parent = nullptr);

    QListWidget* Tracks;
    QPushButton* AddTrack_Btn;
    QPushButton* RemoveTrack_Btn;
    QLineEdit* Zone_Edit;    // "±HH:MM"; empty: the system's zone
    QLineEdit* Offset_Edit;  // "±[D ]HH:MM:SS"
    QComboBox* ClockPhoto_Combo;
    QLineEdit* ClockTime_Edit;  // the time the device showed, "JJJJ:MM:TT HH:MM:SS"
    QPushButton* ClockOffset_Btn;
    QTableWidget* Preview;
    QPushButton* Preview_Btn;
    QPushButton* Save_Btn;
    QPushButton* Cancel_Btn;

    // Reads a track file into the track; a file that is no track is named in a message. True
    // when it was added.
    bool AddTrackFile(const QString& FileName);
    void AddTrack_BtnClick();
    void RemoveTrack_BtnClick();
    // The offset from the photo of the clock and the time it shows, into Offset_Edit.
    void ClockOffset_BtnClick();
    // Fills the list: per photo the moment in UTC and the position, or the reason for none.
    // False (with a message) when the zone or the offset cannot be read.
    bool UpdatePreview();
    // Saves the positions into the photos that have one and closes the dialog; the photos that
    // failed are named in a message. The number of photos saved.
    int SaveAll();

private:
    struct TRow {
        QString File;
        std::optional<Exifant::Core::TTrackFix> Position;
    };
    QStringList FPhotos;
    QStringList FTrackFiles;
    Exifant::Core::TTrack FTrack;
    std::vector<TRow> FRows;

    std::optional<Exifant::Core::TGeotagOptions> Options();
};

// The KML button: the selected photos with a GPS position into a KML file the user chooses,
// each with name, capture time, description and thumbnail. A message when none has a position.
void ExportKML(const QStringList& Photos);
