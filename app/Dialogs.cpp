/*
 * Provides message, question and input boxes, plus a few window helpers. Each box first asks a
 * replaceable function kept in a function-local static, and that function answers in place of the
 * modal box when it is set. The Set… functions swap in a new function and return the old one, so a
 * test can put the previous one back. Guarded turns exceptions from event handlers into messages.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QStyle>
#include <QMessageBox>
#include <QTranslator>
#include <algorithm>
#include <exception>

namespace {

// Being a function-local static, the function exists on first use, whatever the order in which
// globals are set up.
TShowMessageProc& MessageProc()
{
    static TShowMessageProc Proc;
    return Proc;
}

}  // namespace

void ShowMessage(const QString& Msg)
{
    if (MessageProc()) {
        MessageProc()(Msg);
        return;
    }
    QMessageBox Box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Msg, QMessageBox::Ok,
                    QApplication::activeWindow());
    Box.exec();
}

void ShowMessage(const std::string& Msg) { ShowMessage(QString::fromStdString(Msg)); }

TShowMessageProc SetShowMessageProc(TShowMessageProc Proc)
{
    // After the swap, Proc holds the function that was replaced.
    std::swap(MessageProc(), Proc);
    return Proc;
}

void Guarded(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& E) {
        ShowMessage(std::string(E.what()));
    } catch (...) {
        ShowMessage(QStringLiteral("Unbekannter Fehler"));
    }
}

void SetDesignFont(QWidget& Window)
{
    QFont Font = Window.font();
    Font.setPointSize(8);
    Window.setFont(Font);
}

int FitColumnsToCaptions(std::initializer_list<std::initializer_list<QWidget*>> Columns)
{
    int Shift = 0;
    for (const auto& Column : Columns) {
        int Extra = 0;
        // Extra is the column's largest shortfall between preferred and actual width, and never
        // below 0. Example: widths of 100 with hints of 120 and 90 give Extra 20, so the column
        // grows by 20 and every later column shifts 20 right.
        for (const QWidget* Control : Column) Extra = std::max(Extra, Control->sizeHint().width() - Control->width());
        for (QWidget* Control : Column)
            Control->setGeometry(Control->x() + Shift, Control->y(), Control->width() + Extra, Control->height());
        Shift += Extra;
    }
    return Shift;
}

int WidthForTitle(const QString& Title)
{
    // Title bars use the desktop's font, mostly bold and larger than the 8 pt of the windows, and
    // keep room beside the text for the icon and the buttons.
    constexpr int TitleBarButtonsWidth = 160;
    QFont Font = QApplication::font();
    Font.setBold(true);
    return QFontMetrics(Font).horizontalAdvance(Title) + TitleBarButtonsWidth;
}

bool LoadGermanTranslation(QCoreApplication& App)
{
    auto* Translator = new QTranslator(&App);
    // The translation comes from Qt's own translations folder. On failure nothing is installed and
    // the translator is deleted.
    if (!Translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete Translator;
        return false;
    }
    return App.installTranslator(Translator);
}

namespace {

TAskYesNoProc& AskProc()
{
    static TAskYesNoProc Proc;
    return Proc;
}

TInputBoxProc& InputProc()
{
    static TInputBoxProc Proc;
    return Proc;
}

}  // namespace

bool AskYesNo(const QString& Msg, bool DefaultYes, bool AbortForNo)
{
    // A replacement gets only the message, so DefaultYes and AbortForNo do not affect it.
    if (AskProc()) return AskProc()(Msg);
    const QMessageBox::StandardButton Other = AbortForNo ? QMessageBox::Abort : QMessageBox::No;
    QMessageBox Box(QMessageBox::Question, QApplication::applicationDisplayName(), Msg,
                    QMessageBox::Yes | Other, QApplication::activeWindow());
    Box.setDefaultButton(DefaultYes ? QMessageBox::Yes : Other);
    return Box.exec() == QMessageBox::Yes;
}

TAskYesNoProc SetAskYesNoProc(TAskYesNoProc Proc)
{
    std::swap(AskProc(), Proc);
    return Proc;
}

QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default)
{
    if (InputProc()) return InputProc()(Caption, Prompt, Default);
    QInputDialog Box(QApplication::activeWindow());
    Box.setWindowTitle(Caption);
    Box.setLabelText(Prompt);
    Box.setTextValue(Default);
    // Wide enough for its title beside the title bar's buttons, and for a sentence of text.
    // The box sizes itself to its edit field: that is what has to be wide enough.
    const int Width = std::max(360, WidthForTitle(Caption));
    if (auto* Edit = Box.findChild<QLineEdit*>())
        Edit->setMinimumWidth(Width - 2 * Box.style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    // A cancelled box gives back Default, the same as confirming unchanged text.
    return Box.exec() == QDialog::Accepted ? Box.textValue() : Default;
}

TInputBoxProc SetInputBoxProc(TInputBoxProc Proc)
{
    std::swap(InputProc(), Proc);
    return Proc;
}
