// The dialog for editing the GPS position.
#pragma once

#include <QDialog>

class TForm3 : public QDialog {
    Q_OBJECT

public:
    explicit TForm3(QWidget* Parent = nullptr);
};
