/*
 * Builds one radio button per item in a vertical layout and registers each in a button group under
 * its index, so choosing, reading and fetching an item all go by that index.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), FButtons(new QButtonGroup(this))
{
    // The items share the height of the frame evenly.
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 0, 8, 0);
    Layout->setSpacing(0);
    for (int I = 0; I < Items.size(); ++I) {
        auto* Button = new QRadioButton(Items[I], this);
        FButtons->addButton(Button, I);
        Layout->addWidget(Button);
    }
}

// Minus one while no button is checked, as QButtonGroup reports it.
int TRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

void TRadioGroup::SetItemIndex(int Index)
{
    // An index with no button changes nothing.
    if (QAbstractButton* Button = FButtons->button(Index)) Button->setChecked(true);
}

QRadioButton* TRadioGroup::Item(int Index) const { return static_cast<QRadioButton*>(FButtons->button(Index)); }
