#pragma once
// What the GUI programs ask of the user or the desktop: questions, the error box, the file dialogs,
// the modal run of a dialog and the opening of a link. Each goes through one process-wide set of
// handlers. An empty handler means the default: Qt's message boxes and Qt's own file dialogs (never
// the platform's native ones, so their events reach the program and tests can drive them).
//
// Tests answer the prompts by installing a set for a scope:
//
//   TGuiPromptsZQ prompts;
//   prompts.YesNo = [](QWidget*, const QString&, const QString&) { return TGuiAnswerZQ::Yes; };
//   prompts.Error = [&shown](QWidget*, const QString&, const QString& text) { shown << text; };
//   const TGuiPromptsScopeZQ scope(std::move(prompts)); // the earlier set is back at the scope's end
//
// Thread rule: GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QUrl;
class QWidget;

/// The answer of a question. Closing the box without a button (Escape included) answers the
/// refusing choice: Cancel, or No where the box has no Cancel.
enum class TGuiAnswerZQ { Ok, Cancel, Yes, No };

/// The texts of a file dialog; the caller passes them.
struct TGuiFileDialogZQ
{
    QString Title;
    /// The folder the dialog opens in; empty: the folder of FileName, else the current folder.
    QString Folder;
    /// The name (or path) selected at first.
    QString FileName;
    /// The host's filter syntax, "Ini Files|*.ini|All Files|*.*": description and patterns in
    /// turn, several patterns separated by ";" (see GuiNameFilters).
    QString Filter;
    /// Appended (without its dot) to a typed name that has no suffix.
    QString DefaultExt;
};

/// The handlers of the prompts. A handler that is empty falls back to the default.
struct TGuiPromptsZQ
{
    /// caption: the box's title (never empty when the handler is called).
    using TQuestion = std::function<TGuiAnswerZQ(QWidget* parent, const QString& caption, const QString& text)>;
    /// Must return at once: the error box never starts an event loop of its own.
    using TError = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
    /// The chosen file's path, empty when cancelled.
    using TFileChoice = std::function<QString(QWidget* parent, const TGuiFileDialogZQ& dialog)>;
    /// Runs the dialog modally and answers its result (QDialog::Accepted or Rejected).
    using TExecDialog = std::function<int(QDialog& dialog)>;
    /// Hands the link to the desktop; true when it could.
    using TOpenUrl = std::function<bool(const QUrl& url)>;

    TQuestion OkCancel;
    TQuestion YesNo;
    TQuestion YesNoCancel;
    TError Error;
    TFileChoice OpenFile;
    TFileChoice SaveFile;
    TExecDialog ExecDialog;
    TOpenUrl OpenUrl;
};

/// Installs a set of prompts for its lifetime and puts the earlier set back at its end. Scopes
/// nest; end them in the reverse order of their start.
class TGuiPromptsScopeZQ final
{
public:
    explicit TGuiPromptsScopeZQ(TGuiPromptsZQ prompts);
    ~TGuiPromptsScopeZQ();
    TGuiPromptsScopeZQ(const TGuiPromptsScopeZQ&) = delete;
    TGuiPromptsScopeZQ& operator=(const TGuiPromptsScopeZQ&) = delete;

private:
    TGuiPromptsZQ FSaved;
};

/// The questions: a question box over parent's window (application-modal without one) whose first
/// button is the default. An empty caption takes the title of parent's window, else the
/// application's name.
[[nodiscard]] TGuiAnswerZQ GuiAskOkCancel(QWidget* parent, const QString& text, const QString& caption = QString());
[[nodiscard]] TGuiAnswerZQ GuiAskYesNo(QWidget* parent, const QString& text, const QString& caption = QString());
[[nodiscard]] TGuiAnswerZQ GuiAskYesNoCancel(QWidget* parent, const QString& text, const QString& caption = QString());

/// Shows an error message with an OK button over parent's window (application-wide without one),
/// titled like the questions, and returns at once: no nested event loop runs behind a handler that
/// reports a failure. Never raises; when even the box fails the message goes to standard error.
void ShowErrorMessage(QWidget* parent, const QString& message) noexcept;

/// The file dialogs; the chosen path, or empty when the user cancelled. The save dialog asks before
/// an existing file is overwritten.
[[nodiscard]] QString GuiOpenFileName(QWidget* parent, const TGuiFileDialogZQ& dialog);
[[nodiscard]] QString GuiSaveFileName(QWidget* parent, const TGuiFileDialogZQ& dialog);

/// Runs a dialog modally (QDialog::exec by default) and answers its result. Every modal dialog of
/// the programs runs through here, so a test can drive it.
int GuiExecDialog(QDialog& dialog);

/// Opens a link with the desktop's handler (QDesktopServices by default).
bool GuiOpenUrl(const QUrl& url);

/// The host's filter "Text files|*.txt;*.text|All files|*.*" as Qt's name filters
/// ("Text files (*.txt *.text)", "All files (*)"): "*.*" means every file, also one without a dot;
/// a description without patterns at the end is dropped.
[[nodiscard]] QStringList GuiNameFilters(const QString& filter);

/// Centres a top-level window on the available area of its screen (the primary screen before it
/// is shown) and keeps Qt from placing it elsewhere when it is shown.
void GuiCenterOnScreen(QWidget& window);
