// The dialog for the capture date and time, in both editions: what it proposes, its hint and
// heights, and the date and time it hands back.
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <ctime>

#include "Dialogs.h"
#include "Unit2.h"

Q_DECLARE_METATYPE(TEdition)

namespace {

using Tessel::Exif::TDateTimeTagValue;

const TDateTimeTagValue Missing;
const rtl::TDateTime May1 = rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);
const rtl::TDateTime June2 = rtl::EncodeDateTime(2018, 6, 2, 8, 9, 10, 0);
const std::string Name = "/home/anna/Bilder/IMG_1234.JPG";
const QString Hint = "/home/anna/Bilder/IMG_1234.JPG hat noch kein gültiges Aufnahmedatum!\n"
                     "Es wird das heutige Datum vorgeschlagen.";

// Dates compared to the millisecond; QCOMPARE's fuzzy doubles would miss a few of them.
QString Stamp(rtl::TDateTime Value)
{
    return QString::fromStdString(rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Value));
}

// Shows the dialog modally and lets Answer act on it once it is open.
std::optional<rtl::TDateTime> Run(TForm2& Form, TDateTimeTagValue DateTime, const std::function<void()>& Answer)
{
    QTimer::singleShot(0, &Form, Answer);
    return Form.Execute(Name, DateTime, Missing);
}

}  // namespace

class DateDialogTest : public QObject {
    Q_OBJECT

private slots:
    void controlsAreAsDesigned_data()
    {
        QTest::addColumn<TEdition>("Edition");
        QTest::addColumn<QString>("Control");
        QTest::addColumn<QRect>("Rect");
        QTest::addColumn<QString>("Caption");
        QTest::newRow("label") << TEdition::Exifant << "Label1" << QRect(24, 16, 329, 74) << "";
        QTest::newRow("date") << TEdition::Exifant << "DateTimePicker1" << QRect(24, 109, 100, 21) << "";
        QTest::newRow("time") << TEdition::Exifant << "DateTimePicker2" << QRect(253, 109, 100, 21) << "";
        QTest::newRow("cancel") << TEdition::Exifant << "Button1" << QRect(24, 142, 100, 25) << "Abbrechen";
        QTest::newRow("ok") << TEdition::Exifant << "Button2" << QRect(253, 142, 100, 25) << "Ok";
        QTest::newRow("reduced date") << TEdition::Exifette << "DateTimePicker1" << QRect(32, 24, 105, 21) << "";
        QTest::newRow("reduced time") << TEdition::Exifette << "DateTimePicker2" << QRect(160, 24, 89, 21) << "";
        QTest::newRow("reduced cancel") << TEdition::Exifette << "Button1" << QRect(32, 80, 75, 25) << "Abbrechen";
        QTest::newRow("reduced ok") << TEdition::Exifette << "Button2" << QRect(174, 80, 75, 25) << "Ok";
    }

    void controlsAreAsDesigned()
    {
        QFETCH(TEdition, Edition);
        QFETCH(QString, Control);
        QFETCH(QRect, Rect);
        QFETCH(QString, Caption);
        TForm2 Form(nullptr, Edition);
        QCOMPARE(Form.windowTitle(), QString("Aufnahmedatum und Zeit angeben"));
        // The reduced dialog is as wide as its title needs; its right-hand controls keep to the edge.
        const int Wider = Form.width() - 268;
        QCOMPARE(Form.size(), Edition == TEdition::Exifant ? QSize(372, 175) : QSize(268 + Wider, 129));
        QVERIFY(Edition == TEdition::Exifant || Form.width() >= WidthForTitle(Form.windowTitle()));
        if (Edition == TEdition::Exifette && Rect.x() > 150) Rect.translate(Wider, 0);
        // Only a title: no buttons to close, shrink or enlarge the dialog.
        QVERIFY(!(Form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
        QCOMPARE(Form.Label1 != nullptr, Edition == TEdition::Exifant);
        auto* Widget = Form.findChild<QWidget*>(Control);
        QVERIFY(Widget);
        QCOMPARE(Widget->geometry(), Rect);
        if (auto* Button = qobject_cast<QPushButton*>(Widget)) QCOMPARE(Button->text(), Caption);
        // The pickers show their whole text in the designed width.
        if (qobject_cast<QDateTimeEdit*>(Widget)) QVERIFY(Widget->minimumSizeHint().width() <= Rect.width());
    }

    // The outer heights 140 and 214 hold a client area of 101 and 175 under the designed title bar.
    void proposalHintAndHeight_data()
    {
        QTest::addColumn<TEdition>("Edition");
        QTest::addColumn<double>("DateTime");
        QTest::addColumn<double>("DateTimeOriginal");
        QTest::addColumn<double>("Proposed");  // 0: the current time
        QTest::addColumn<int>("Height");
        QTest::newRow("DateTime") << TEdition::Exifant << May1 << June2 << May1 << 101;
        QTest::newRow("DateTimeOriginal") << TEdition::Exifant << Missing.Value() << June2 << June2 << 101;
        QTest::newRow("neither") << TEdition::Exifant << Missing.Value() << Missing.Value() << 0.0 << 175;
        QTest::newRow("invalid") << TEdition::Exifant << -693594.0 << Missing.Value() << 0.0 << 175;
        QTest::newRow("reduced DateTime") << TEdition::Exifette << May1 << June2 << May1 << 129;
        QTest::newRow("reduced DateTimeOriginal") << TEdition::Exifette << Missing.Value() << June2 << June2 << 129;
        QTest::newRow("reduced neither") << TEdition::Exifette << Missing.Value() << Missing.Value() << 0.0 << 129;
    }

    void proposalHintAndHeight()
    {
        QFETCH(TEdition, Edition);
        QFETCH(double, DateTime);
        QFETCH(double, DateTimeOriginal);
        QFETCH(double, Proposed);
        QFETCH(int, Height);
        TForm2 Form(nullptr, Edition);
        // A hint left from the picture before must not stay.
        if (Form.Label1) Form.Prepare(Name, Missing, Missing);
        const rtl::TDateTime Before = rtl::Now();
        Form.Prepare(Name, DateTime, DateTimeOriginal);
        const rtl::TDateTime After = rtl::Now();
        QCOMPARE(Form.height(), Height);
        if (Proposed != 0) {
            QCOMPARE(Stamp(Form.DateTime()), Stamp(Proposed));
        } else {
            // Today to the second; never the missing value, which the pickers would clamp to some
            // old date and OK would write.
            const rtl::TDateTime Second = 1 / rtl::SecsPerDay;
            QVERIFY(Form.DateTime() > Before - Second && Form.DateTime() <= After);
            QCOMPARE(rtl::MilliSecondOf(Form.DateTime()), 0);
        }
        if (!Form.Label1) return;
        QCOMPARE(Form.Label1->text(), Proposed == 0 ? Hint : QString());
        // The pickers and buttons keep their distance to the bottom edge; the label gets the rest.
        QCOMPARE(Form.DateTimePicker1->y(), Height - 66);
        QCOMPARE(Form.DateTimePicker2->y(), Height - 66);
        QCOMPARE(Form.Button1->y(), Height - 33);
        QCOMPARE(Form.Button2->y(), Height - 33);
        QCOMPARE(Form.Label1->height(), Height - 101);
        QVERIFY(Form.Label1->heightForWidth(Form.Label1->width()) <= Form.Label1->height());
    }

    void aLongHintGrowsTheDialog()
    {
        TForm2 Form;
        const std::string Long = "/home/anna/Bilder/Urlaub am Meer mit der ganzen Familie, den Großeltern, "
                                 "den Nachbarn und ihrem Hund im Sommer des Jahres 2019 auf der Insel/"
                                 "Tag drei am Strand bei Sonnenuntergang mit Blick auf den Leuchtturm/IMG_1234.JPG";
        Form.Prepare(Long, Missing, Missing);
        QVERIFY(Form.height() > 175);
        QVERIFY(Form.Label1->heightForWidth(Form.Label1->width()) <= Form.Label1->height());
        QVERIFY(Form.Label1->geometry().bottom() < Form.DateTimePicker1->y());
        QCOMPARE(Form.Button2->geometry().bottom(), Form.height() - 9);
    }

    // The day comes from the date picker and the time of day from the time picker, whatever time
    // the date picker carried; neither passes through the local time zone (see main: a zone with
    // summer time), whose gaps and doubled hours would shift it.
    void dateAndTimeCombineExactly_data()
    {
        QTest::addColumn<QDate>("Date");
        QTest::addColumn<QTime>("Time");
        QTest::addColumn<double>("Expected");
        QTest::newRow("plain") << QDate(2019, 5, 1) << QTime(13, 45, 10) << May1;
        QTest::newRow("spring gap") << QDate(2019, 3, 31) << QTime(2, 30, 0)
                                    << rtl::EncodeDateTime(2019, 3, 31, 2, 30, 0, 0);
        QTest::newRow("autumn doubled hour") << QDate(2019, 10, 27) << QTime(2, 30, 0)
                                             << rtl::EncodeDateTime(2019, 10, 27, 2, 30, 0, 0);
        QTest::newRow("milliseconds") << QDate(2019, 5, 1) << QTime(13, 45, 10, 250)
                                      << rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 250);
        QTest::newRow("midnight") << QDate(2020, 2, 29) << QTime(0, 0, 0) << rtl::EncodeDate(2020, 2, 29);
        QTest::newRow("before the calendar reform's year") << QDate(1500, 3, 1) << QTime(12, 0, 0)
                                                           << rtl::EncodeDateTime(1500, 3, 1, 12, 0, 0, 0);
        QTest::newRow("before 1899-12-30") << QDate(1899, 12, 29) << QTime(6, 0, 0) << -1.25;
    }

    void dateAndTimeCombineExactly()
    {
        QFETCH(QDate, Date);
        QFETCH(QTime, Time);
        QFETCH(double, Expected);
        TForm2 Form;
        Form.SetDateTime(rtl::EncodeDateTime(2001, 1, 1, 23, 59, 58, 0));
        Form.DateTimePicker1->setDate(Date);
        Form.DateTimePicker2->setTime(Time);
        QCOMPARE(Stamp(Form.DateTime()), Stamp(Expected));
        // And back into the pickers unchanged.
        Form.SetDateTime(Expected);
        QCOMPARE(Form.DateTimePicker1->date(), Date);
        QCOMPARE(Form.DateTimePicker2->time(), Time);
    }

    void okReturnsTheChoiceAndCancelNothing()
    {
        TForm2 Form;
        auto Chosen = Run(Form, May1, [&] {
            Form.DateTimePicker1->setDate(QDate(2020, 2, 29));
            Form.DateTimePicker2->setTime(QTime(7, 8, 9));
            Form.Button2->click();
        });
        QCOMPARE(Chosen, std::optional(rtl::EncodeDateTime(2020, 2, 29, 7, 8, 9, 0)));
        // Untouched, the value read from the file comes back to the millisecond.
        const rtl::TDateTime Precise = rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 250);
        QCOMPARE(Run(Form, Precise, [&] { Form.Button2->click(); }), std::optional(Precise));
        QCOMPARE(Run(Form, May1, [&] {
                     Form.DateTimePicker1->setDate(QDate(2020, 2, 29));
                     Form.Button1->click();
                 }),
                 std::nullopt);
        QCOMPARE(Run(Form, May1, [&] { QTest::keyClick(&Form, Qt::Key_Escape); }), std::nullopt);
    }
};

int main(int argc, char* argv[])
{
    // Central European time with its clock changes, spelt out so that no zone files are needed.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    QApplication App(argc, argv);
    DateDialogTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "DateDialog_test.moc"
