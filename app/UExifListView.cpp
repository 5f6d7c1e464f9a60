/*
 * Turns the GUI-free EXIF list items into rows of this view and turns selected rows back into
 * items for the clipboard text. Fill writes a value only for items that have one and sets heading
 * captions bold. CopyToClipboard depends on that: it tells a heading by its empty value column, so
 * both methods must keep this rule.
 */
#include "UExifListView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <vector>

#include "ExifList.h"

namespace {

constexpr int NameColumnWidth = 180;

}  // namespace

TExifListView::TExifListView(QWidget* AOwner) : QTreeWidget(AOwner)
{
    // A flat list of rows, not a tree.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setColumnCount(2);
    setHeaderLabels({"Name", "Value"});
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    setColumnWidth(0, NameColumnWidth);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    show();
}

void TExifListView::Fill(Tessel::Exif::TExifData& aExifData)
{
    // Read before the rows are touched, so that if reading raises, clear() is never reached and
    // the old rows stay.
    const std::vector<Exifant::Core::TExifListItem> Items = Exifant::Core::ExifListItems(aExifData);
    QList<QTreeWidgetItem*> Rows;
    Rows.reserve(static_cast<qsizetype>(Items.size()));
    QFont HeadingFont = font();
    HeadingFont.setBold(true);
    for (const Exifant::Core::TExifListItem& Item : Items) {
        auto* Row = new QTreeWidgetItem;
        Row->setText(0, QString::fromStdString(Item.Caption));
        // A heading has no value at all, which is how copying tells it from a row.
        if (Item.Value)
            Row->setText(1, QString::fromStdString(*Item.Value));
        else
            Row->setFont(0, HeadingFont);
        Rows << Row;
    }
    // One repaint for the whole change.
    setUpdatesEnabled(false);
    clear();
    addTopLevelItems(Rows);
    setUpdatesEnabled(true);
}

bool TExifListView::CanCopyToClipboard() const { return !selectedItems().isEmpty(); }

void TExifListView::CopyToClipboard() const
{
    std::vector<Exifant::Core::TExifListItem> Selected;
    // Walking the rows in order, rather than taking selectedItems(), keeps list order whatever
    // order the user selected in.
    for (int I = 0; I < topLevelItemCount(); ++I) {
        const QTreeWidgetItem* Row = topLevelItem(I);
        if (!Row->isSelected()) continue;
        // A heading never had column 1 set, so its data is an invalid QVariant and it goes back
        // without a value. A row whose value text is empty stays a row.
        const QVariant Value = Row->data(1, Qt::DisplayRole);
        Selected.push_back({Row->text(0).toStdString(),
                            Value.isValid() ? std::optional(Value.toString().toStdString()) : std::nullopt});
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(Exifant::Core::ExifListText(Selected, "\r\n")));
}
