// The dialog in which the user gives a capture date to a file that has none before it is renamed.
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "RadioGroup.h"
#include "Unit4.h"

class DateChoiceDialogTest : public QObject {
    Q_OBJECT

    // Shows the dialog modally and lets Answer act on it once it is open; the dialog's result.
    static int Run(TForm4& Form, const std::function<void()>& Answer)
    {
        // The zero-delay timer runs Answer once exec's event loop has started. Without it, Answer
        // could not act, because exec blocks until the dialog closes.
        QTimer::singleShot(0, &Form, Answer);
        return Form.exec();
    }

private slots:
    void controlsAreAsDesigned_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QString>("Caption");
        QTest::addColumn<QRect>("Rect");
        // The expected geometries are in pixels within the 297 by 191 dialog. The pickers have no
        // caption, and the caption of the group is its title.
        QTest::newRow("date") << "DateTimePicker1" << "" << QRect(24, 24, 105, 21);
        QTest::newRow("time") << "DateTimePicker2" << "" << QRect(200, 24, 81, 21);
        QTest::newRow("choice") << "RadioGroup1" << "Aufnahmedatum" << QRect(24, 64, 257, 65);
        QTest::newRow("cancel") << "Button1" << "Abbruch" << QRect(24, 150, 75, 25);
        QTest::newRow("ok") << "Button2" << "OK" << QRect(206, 150, 75, 25);
    }

    void controlsAreAsDesigned()
    {
        QFETCH(QString, Name);
        QFETCH(QString, Caption);
        QFETCH(QRect, Rect);
        TForm4 Form;
        QCOMPARE(Form.windowTitle(), QString("Bitte Aufnahmedatum wählen"));
        QCOMPARE(Form.size(), QSize(297, 191));
        auto* Control = Form.findChild<QWidget*>(Name);
        QVERIFY(Control);
        QCOMPARE(Control->geometry(), Rect);
        // Nothing is cut off in the system's font.
        if (auto* Button = qobject_cast<QPushButton*>(Control)) {
            QCOMPARE(Button->text(), Caption);
            QVERIFY(Button->fontMetrics().horizontalAdvance(Caption) +
                        2 * Button->style()->pixelMetric(QStyle::PM_ButtonMargin) <= Rect.width());
        } else
            QVERIFY(Control->minimumSizeHint().width() <= Rect.width());
        if (auto* Group = dynamic_cast<TRadioGroup*>(Control)) {
            QCOMPARE(Group->title(), Caption);
            // Item 0 uses the date only for the name, and item 1 also writes it into the Exif
            // data.
            QCOMPARE(Group->Item(0)->text(), QString("nur für Dateinamen verwenden"));
            QCOMPARE(Group->Item(1)->text(), QString("auch in die Exif-Daten eintragen"));
        }
    }

    void startsWithTheStoredTimeForTheNameOnly()
    {
        TForm4 Form;
        // A new dialog shows the stored date and time and starts on item 0, so nothing goes into
        // the Exif data.
        QCOMPARE(Form.DateTime(), rtl::EncodeDateTime(2020, 11, 21, 22, 23, 36, 0));
        QCOMPARE(Form.RadioGroup1->ItemIndex(), 0);
        QVERIFY(!Form.AlsoIntoExifData());
    }

    void okAndAbortCloseWithTheirResults()
    {
        TForm4 Form;
        // The same dialog is run three times in a row. Escape rejects it just as Cancel does.
        QCOMPARE(Run(Form, [&] { Form.Button2->click(); }), int(QDialog::Accepted));
        QCOMPARE(Run(Form, [&] { Form.Button1->click(); }), int(QDialog::Rejected));
        QCOMPARE(Run(Form, [&] { QTest::keyClick(&Form, Qt::Key_Escape); }), int(QDialog::Rejected));
    }

    void theChosenTimeAndChoiceStayForTheNextUse()
    {
        TForm4 Form;
        const int Result = Run(Form, [&] {
            Form.DateTimePicker1->setDate(QDate(2019, 5, 1));
            Form.DateTimePicker2->setTime(QTime(13, 45, 10));
            Form.RadioGroup1->Item(1)->click();
            Form.Button2->click();
        });
        QCOMPARE(Result, int(QDialog::Accepted));
        // The second run only presses OK, so it shows that the date, the time and the choice are
        // kept for the next use.
        QCOMPARE(Run(Form, [&] { Form.Button2->click(); }), int(QDialog::Accepted));
        QCOMPARE(Form.DateTime(), rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
        QVERIFY(Form.AlsoIntoExifData());
        // The radio items exclude each other.
        Form.RadioGroup1->Item(0)->click();
        QVERIFY(!Form.AlsoIntoExifData());
    }
};

QTEST_MAIN(DateChoiceDialogTest)
#include "DateChoiceDialog_test.moc"
