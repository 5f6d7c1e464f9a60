// What a renaming run is about to do, shown before it runs, and why a file kept its name.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QWidget;

// Shows the old and new names of the files modally; true when the user lets the renames run.
bool ShowRenamePreview(QWidget* Parent, const QList<QPair<QString, QString>>& Renames);

// Heading, then one line per entry of Lines; beyond MaxLines entries the rest is counted, so that
// the box of a run over hundreds of files still fits on the screen.
QString SummaryMessage(const QString& Heading, const QStringList& Lines, int MaxLines = 20);

// Why the system refused a rename with ErrorCode, in the words of the program.
QString RenameErrorReason(int ErrorCode);
