// The full-EXIF list of the main window's first tab: a read-only two-column list ("Name",
// "Value") of every standard EXIF value of a picture, grouped by directory, from which the user
// copies rows. What it shows comes from the GUI-free list (ExifList.h).
#pragma once

#include <QTreeWidget>

#include "Tessel.Exif.h"

class TExifListView : public QTreeWidget {
    Q_OBJECT

public:
    // A child of AOwner, visible; the owner places it.
    explicit TExifListView(QWidget* AOwner);

    // Replaces the rows with the list of aExifData, whose EnsureEnumsInRange it switches off.
    // When reading the data raises, the rows stay as they were.
    void Fill(Tessel::Exif::TExifData& aExifData);
    bool CanCopyToClipboard() const;
    // The selected rows in list order onto the clipboard as text: a line per row, CR LF after
    // each, a tab before a row's value.
    void CopyToClipboard() const;
};
