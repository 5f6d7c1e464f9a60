// The dialog for the capture date and time.
#pragma once

#include <QDialog>

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* Parent = nullptr);
};
