#include "Dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <algorithm>
#include <exception>

namespace {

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
        for (const QWidget* Control : Column) Extra = std::max(Extra, Control->sizeHint().width() - Control->width());
        for (QWidget* Control : Column)
            Control->setGeometry(Control->x() + Shift, Control->y(), Control->width() + Extra, Control->height());
        Shift += Extra;
    }
    return Shift;
}

bool LoadGermanTranslation(QCoreApplication& App)
{
    auto* Translator = new QTranslator(&App);
    if (!Translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete Translator;
        return false;
    }
    return App.installTranslator(Translator);
}
