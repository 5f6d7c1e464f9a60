// Message boxes and the error boundary of the event handlers.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <string>

class QCoreApplication;
class QWidget;

// Shows Msg in a plain box with an OK button, titled with the program's name.
void ShowMessage(const QString& Msg);
void ShowMessage(const std::string& Msg);

// The box ShowMessage opens; tests put their own here to read messages without a modal box.
// Returns the one it replaces. An empty function brings back the real box.
using TShowMessageProc = std::function<void(const QString& Msg)>;
TShowMessageProc SetShowMessageProc(TShowMessageProc Proc);

// Runs an event handler. An exception ends the handler and its message is shown; the window
// carries on with the state the handler left, and nothing escapes into Qt's event loop.
void Guarded(const std::function<void()>& Handler);

// The system's font family at the 8 pt the windows were designed with.
void SetDesignFont(QWidget& Window);

// Columns of controls side by side, left to right, placed as designed: a column whose widest
// caption does not fit in the system's font grows by what it lacks, and the columns right of it
// move along. Returns by how much the columns grew together; the window grows by as much.
int FitColumnsToCaptions(std::initializer_list<std::initializer_list<QWidget*>> Columns);

// The width a window needs for Title to show whole in its title bar.
int WidthForTitle(const QString& Title);

// German texts for Qt's standard buttons ("Ja", "Nein", "Abbrechen"), as the whole interface is
// German. Returns false when the translation is not installed.
bool LoadGermanTranslation(QCoreApplication& App);

// Asks Msg in a box with the buttons Yes and No (Yes and Abort when AbortForNo); true for Yes.
// No (or Abort) is the default button unless DefaultYes.
bool AskYesNo(const QString& Msg, bool DefaultYes = false, bool AbortForNo = false);
// The box AskYesNo opens; tests put their own answers here. Returns the one it replaces.
using TAskYesNoProc = std::function<bool(const QString& Msg)>;
TAskYesNoProc SetAskYesNoProc(TAskYesNoProc Proc);

// A one-line input box titled Caption with Prompt above an edit field that starts with Default;
// returns the text entered, or Default when the box is cancelled.
QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default);
// The box InputBox opens; tests put their own here. Returns the one it replaces.
using TInputBoxProc = std::function<QString(const QString& Caption, const QString& Prompt, const QString& Default)>;
TInputBoxProc SetInputBoxProc(TInputBoxProc Proc);
