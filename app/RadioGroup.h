// A framed group of radio buttons under a caption, of which exactly one is chosen.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent);

    // The chosen item, counted from 0.
    int ItemIndex() const;
    void SetItemIndex(int Index);
    QRadioButton* Item(int Index) const;

private:
    QButtonGroup* FButtons;
};
