// The dialog for choosing a capture date when renaming.
#pragma once

#include <QDialog>

class TForm4 : public QDialog {
    Q_OBJECT

public:
    explicit TForm4(QWidget* Parent = nullptr);
};
