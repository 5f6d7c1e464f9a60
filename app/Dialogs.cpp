#include "Dialogs.h"

#include <QApplication>
#include <QInputDialog>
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

bool AskYesNo(const QString& Msg, bool DefaultYes)
{
    if (AskProc()) return AskProc()(Msg);
    QMessageBox Box(QMessageBox::Question, QApplication::applicationDisplayName(), Msg,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    Box.setDefaultButton(DefaultYes ? QMessageBox::Yes : QMessageBox::No);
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
    return Box.exec() == QDialog::Accepted ? Box.textValue() : Default;
}

TInputBoxProc SetInputBoxProc(TInputBoxProc Proc)
{
    std::swap(InputProc(), Proc);
    return Proc;
}
