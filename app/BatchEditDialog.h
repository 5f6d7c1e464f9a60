// One dialog for the values photographers set on many files at once: description, comment,
// keywords, rating, creator, copyright, position and a shift of the capture time. Each value has a
// box that says whether it is set; the editors start with the current file's values.
#pragma once

#include <QDialog>
#include <QStringList>

#include "PhotoEdits.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

class TBatchEditDialog : public QDialog {
    Q_OBJECT

public:
    explicit TBatchEditDialog(QWidget* Parent = nullptr);

    // The files to change, and the values of the file shown, which the editors start with.
    void Prepare(const QStringList& Paths, Tessel::Exif::TExifData& Current, Tessel::Exif::TIPTCData& CurrentIPTC);
    // The values whose boxes are ticked. Call after a check by Validate.
    Exifant::Core::TBatchEdit Edit() const;
    // "" when every ticked value can be read, else what is wrong.
    QString Validate() const;

    QLabel* FilesLabel;
    QCheckBox* DescriptionBox;
    QLineEdit* DescriptionEdit;
    QCheckBox* CommentBox;
    QLineEdit* CommentEdit;
    QCheckBox* KeywordsBox;
    QLineEdit* KeywordsEdit;
    QCheckBox* RatingBox;
    QSpinBox* RatingEdit;
    QCheckBox* CreatorBox;
    QLineEdit* CreatorEdit;
    QCheckBox* CopyrightBox;
    QLineEdit* CopyrightEdit;
    QCheckBox* PositionBox;
    QLineEdit* PositionEdit;
    QCheckBox* ShiftBox;
    QComboBox* ShiftSign;
    QSpinBox* ShiftDays;
    QTimeEdit* ShiftTime;

    void accept() override;
};

// Makes Edit in every file, each saved on its own, with a progress dialog over Parent. The files
// that were not changed, each with the reason ("path: reason").
QStringList RunBatchEdit(QWidget* Parent, const QStringList& Paths, const Exifant::Core::TBatchEdit& Edit);
