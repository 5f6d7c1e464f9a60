#include "Dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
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

bool LoadGermanTranslation(QCoreApplication& App)
{
    auto* Translator = new QTranslator(&App);
    if (!Translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete Translator;
        return false;
    }
    return App.installTranslator(Translator);
}
