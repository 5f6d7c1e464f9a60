/*
 * Three helpers for a renaming run that share no state: a modal table of old and new file names
 * that the user accepts or refuses, a message that lists result lines up to a cap, and a German
 * reason for the errno a failed rename gives.
 */
#include "RenamePreview.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cerrno>

bool ShowRenamePreview(QWidget* Parent, const QList<QPair<QString, QString>>& Renames)
{
    QDialog Dialog(Parent);
    Dialog.setObjectName("RenamePreview");
    Dialog.setWindowTitle("Dateien umbenennen");
    auto* Layout = new QVBoxLayout(&Dialog);
    // The count is the number of pairs passed in, whatever they contain.
    Layout->addWidget(new QLabel(QString("%1 Dateien erhalten diese Namen:").arg(Renames.size()), &Dialog));
    auto* Table = new QTableWidget(static_cast<int>(Renames.size()), 2, &Dialog);
    Table->setObjectName("RenameTable");
    Table->setHorizontalHeaderLabels({"bisheriger Name", "neuer Name"});
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int Row = 0; Row < Renames.size(); ++Row) {
        // Renames keep the folder: the names alone are what the user checks.
        const QFileInfo Old(Renames[Row].first), New(Renames[Row].second);
        Table->setItem(Row, 0, new QTableWidgetItem(Old.fileName()));
        Table->setItem(Row, 1, new QTableWidgetItem(New.fileName()));
        // Only the old name's cell carries the full path, as a tooltip, because the table shows
        // names without their folders.
        Table->item(Row, 0)->setToolTip(Renames[Row].first);
    }
    Layout->addWidget(Table);
    auto* Buttons = new QDialogButtonBox(&Dialog);
    Buttons->addButton("Umbenennen", QDialogButtonBox::AcceptRole);
    Buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
    QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    Layout->addWidget(Buttons);
    Dialog.resize(720, 420);
    // Closing the window counts as a refusal, just like Abbrechen, because only Accepted returns
    // true.
    return Dialog.exec() == QDialog::Accepted;
}

QString SummaryMessage(const QString& Heading, const QStringList& Lines, int MaxLines)
{
    QString Message = Heading;
    // Lines are joined with CRLF; with 25 lines and MaxLines 20, the first 20 are listed and a
    // last line counts the 5 left over.
    for (int I = 0; I < Lines.size() && I < MaxLines; ++I) Message += "\r\n" + Lines[I];
    if (Lines.size() > MaxLines) Message += QString("\r\n… und %1 weitere").arg(Lines.size() - MaxLines);
    return Message;
}

QString RenameErrorReason(int ErrorCode)
{
    QString Reason;
    switch (ErrorCode) {
    case EEXIST:
        Reason = "eine Datei dieses Namens gibt es schon";
        break;
    case ENOENT:
        Reason = "die Datei ist nicht mehr da";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        Reason = "keine Berechtigung, im Ordner umzubenennen";
        break;
    case EINVAL:
        Reason = "kein gültiger Dateiname";
        break;
    case ENAMETOOLONG:
        Reason = "der Name ist zu lang";
        break;
    default:
        // A code not listed above gets only its number; a listed one gets its reason followed by
        // the number.
        return QString("Fehler %1").arg(ErrorCode);
    }
    return QString("%1 (Fehler %2)").arg(Reason).arg(ErrorCode);
}
