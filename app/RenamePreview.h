// What a renaming run is about to do, shown before it runs, and why a file kept its name.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QWidget;

// Shows the old and new names of the files modally; true when the user lets the renames run.
bool ShowRenamePreview(QWidget* Parent, const QList<QPair<QString, QString>>& Renames);

// Why the system refused a rename with ErrorCode, in the words of the program.
QString RenameErrorReason(int ErrorCode);
