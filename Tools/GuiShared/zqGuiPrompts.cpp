/*
 * Each prompt reads one process-wide handler set kept in a function-local static, calls the
 * matching handler when it is set, and otherwise uses the Qt default. A scope object swaps that
 * set in and puts the previous one back. The questions pass through Ask, which resolves the
 * caption first, so handlers get the same title the default box would show. The default question
 * box and the default file dialog both run through GuiExecDialog, so an installed ExecDialog
 * handler also drives them.
 */
#include "zqGuiPrompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

// Created on first use. Every prompt reads this one instance, and TGuiPromptsScopeZQ swaps it
// whole.
TGuiPromptsZQ& Installed()
{
    static TGuiPromptsZQ prompts;
    return prompts;
}

// The order is the given caption, then the title of parent's top-level window, then the
// application name. A null parent or an untitled window falls through to the application name.
QString CaptionFor(QWidget* parent, const QString& caption)
{
    if (!caption.isEmpty())
        return caption;
    QString title = parent ? parent->window()->windowTitle() : QString();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

TGuiAnswerZQ AnswerOf(QMessageBox::StandardButton button)
{
    if (button == QMessageBox::Ok)
        return TGuiAnswerZQ::Ok;
    if (button == QMessageBox::Yes)
        return TGuiAnswerZQ::Yes;
    if (button == QMessageBox::No)
        return TGuiAnswerZQ::No;
    return TGuiAnswerZQ::Cancel;
}

// The default question: the first button is the default, the last one answers Escape.
TGuiAnswerZQ DefaultQuestion(QWidget* parent, const QString& caption, const QString& text,
                             std::initializer_list<QMessageBox::StandardButton> buttons)
{
    // NoButton at construction, so the box shows only the buttons added below.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    for (QMessageBox::StandardButton button : buttons)
        box.addButton(button);
    box.setDefaultButton(*buttons.begin());
    box.setEscapeButton(*(buttons.end() - 1));
    GuiExecDialog(box);
    // When the box closes without a button, clickedButton yields no standard button, and the last
    // (refusing) button answers instead. For example, Yes/No/Cancel closed from the title bar
    // answers Cancel.
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    return AnswerOf(clicked == QMessageBox::NoButton ? *(buttons.end() - 1) : clicked);
}

TGuiAnswerZQ Ask(const TGuiPromptsZQ::TQuestion& handler, QWidget* parent, const QString& text,
                 const QString& caption, std::initializer_list<QMessageBox::StandardButton> buttons)
{
    const QString title = CaptionFor(parent, caption);
    if (handler)
        return handler(parent, title, text);
    return DefaultQuestion(parent, title, text, buttons);
}

QString DefaultFileChoice(QWidget* parent, const TGuiFileDialogZQ& request, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, request.Title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(GuiNameFilters(request.Filter));
    dialog.setDefaultSuffix(request.DefaultExt);
    const QFileInfo file(request.FileName);
    QString folder = request.Folder;
    // The folder comes from FileName only when it holds a path separator. "cfg/a.ini" opens in
    // cfg's absolute folder, while "a.ini" opens in the current folder. Only the bare name is
    // preselected.
    if (folder.isEmpty() && !request.FileName.isEmpty() && request.FileName.contains(u'/'))
        folder = file.absolutePath();
    dialog.setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
    if (!request.FileName.isEmpty())
        dialog.selectFile(file.fileName());
    if (GuiExecDialog(dialog) != QDialog::Accepted)
        return QString();
    // value(0) answers an empty string when nothing was selected.
    return dialog.selectedFiles().value(0);
}

} // namespace

// std::exchange installs the new set and keeps the earlier one in FSaved. The destructor moves
// FSaved back, so scopes ended out of order would restore the wrong set.
TGuiPromptsScopeZQ::TGuiPromptsScopeZQ(TGuiPromptsZQ prompts) : FSaved(std::exchange(Installed(), std::move(prompts)))
{
}

TGuiPromptsScopeZQ::~TGuiPromptsScopeZQ()
{
    Installed() = std::move(FSaved);
}

TGuiAnswerZQ GuiAskOkCancel(QWidget* parent, const QString& text, const QString& caption)
{
    return Ask(Installed().OkCancel, parent, text, caption, {QMessageBox::Ok, QMessageBox::Cancel});
}

TGuiAnswerZQ GuiAskYesNo(QWidget* parent, const QString& text, const QString& caption)
{
    return Ask(Installed().YesNo, parent, text, caption, {QMessageBox::Yes, QMessageBox::No});
}

TGuiAnswerZQ GuiAskYesNoCancel(QWidget* parent, const QString& text, const QString& caption)
{
    return Ask(Installed().YesNoCancel, parent, text, caption,
               {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel});
}

void ShowErrorMessage(QWidget* parent, const QString& message) noexcept
{
    try {
        const QString caption = CaptionFor(parent, QString());
        if (const TGuiPromptsZQ::TError& handler = Installed().Error) {
            handler(parent, caption, message);
            return;
        }
        // Allocated on the heap and deleted by Qt on close. open() shows the box and returns at
        // once, so no nested event loop runs.
        auto* box = new QMessageBox(QMessageBox::Critical, caption, message, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    } catch (...) {
        // Reached when building or showing the box throws. The message still reaches standard
        // error in the local encoding.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

QString GuiOpenFileName(QWidget* parent, const TGuiFileDialogZQ& dialog)
{
    if (const TGuiPromptsZQ::TFileChoice& handler = Installed().OpenFile)
        return handler(parent, dialog);
    return DefaultFileChoice(parent, dialog, QFileDialog::AcceptOpen);
}

QString GuiSaveFileName(QWidget* parent, const TGuiFileDialogZQ& dialog)
{
    if (const TGuiPromptsZQ::TFileChoice& handler = Installed().SaveFile)
        return handler(parent, dialog);
    return DefaultFileChoice(parent, dialog, QFileDialog::AcceptSave);
}

int GuiExecDialog(QDialog& dialog)
{
    if (const TGuiPromptsZQ::TExecDialog& handler = Installed().ExecDialog)
        return handler(dialog);
    return dialog.exec();
}

bool GuiOpenUrl(const QUrl& url)
{
    if (const TGuiPromptsZQ::TOpenUrl& handler = Installed().OpenUrl)
        return handler(url);
    return QDesktopServices::openUrl(url);
}

QStringList GuiNameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Parts are taken in pairs of description and patterns. An odd description at the end is
    // skipped. "Ini Files|*.ini|All Files|*.*" gives "Ini Files (*.ini)" and "All Files (*)". An
    // empty filter splits into one part and gives no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        result += parts[i].trimmed() + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return result;
}

void GuiCenterOnScreen(QWidget& window)
{
    QScreen* screen = window.isVisible() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame geometry includes the window decoration. moveCenter keeps its size, so the whole
    // frame is centred.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}
