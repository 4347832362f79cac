// The GUI programs' shared layer, offscreen: the handler guard, the prompts with their defaults and
// the busy state.

#include "DialogDriver.h"
#include "QueuedInput.h"
#include "zqGuiBusy.h"
#include "zqGuiGuard.h"

#include "host/zqHostExceptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <stdexcept>

using pelk::test::TDialogDriver;

namespace {

// One call of the error box, as TRecordedErrors records it, so a case can check the parent,
// caption and text it got.
struct TShownError
{
    QWidget* Parent = nullptr;
    QString Caption;
    QString Text;
};

/// Installs an error box that records what it is asked to show.
struct TRecordedErrors
{
    std::vector<TShownError> Shown;
    // Shown is declared before Scope, so the vector exists before the lambda holding a reference
    // to it is installed, and the scope ends before the vector goes away.
    TGuiPromptsScopeZQ Scope{Prompts(Shown)};

    // Only the Error entry is set; the other entries of the returned set keep their defaults.
    static TGuiPromptsZQ Prompts(std::vector<TShownError>& shown)
    {
        TGuiPromptsZQ prompts;
        prompts.Error = [&shown](QWidget* parent, const QString& caption, const QString& text) {
            shown.push_back({parent, caption, text});
        };
        return prompts;
    }
};

// An empty Shown means no error box may appear, otherwise it is the text the box must show;
// Completes is what GuardGuiHandler must return.
struct TGuardCase
{
    const char* What;
    std::function<void()> Handler;
    bool Completes;
    std::optional<QString> Shown;
};

TEST(GuiGuard, ShowsEveryErrorButTheSilentAbortAndAnswersWhetherTheHandlerCompleted)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelklink Explorer"));
    auto* child = new QWidget(&window);
    const TGuardCase cases[] = {
        {"a handler that completes", [] {}, true, std::nullopt},
        {"the silent abort (a cancelled login)", [] { throw zq::EAbort(); }, false, std::nullopt},
        {"an error of the library", [] { throw zq::Exception(QStringLiteral("Alias name 'X' was not found.")); },
         false, QStringLiteral("Alias name 'X' was not found.")},
        {"a standard exception", [] { throw std::runtime_error("disk full"); }, false, QStringLiteral("disk full")},
        {"an error without a message", [] { throw zq::Exception(QString()); }, false, QStringLiteral("unknown error")},
        {"something that is no exception", [] { throw 42; }, false, QStringLiteral("unknown error")},
    };
    for (const TGuardCase& c : cases) {
        SCOPED_TRACE(c.What);
        TRecordedErrors errors;
        bool completed = false;
        // EXPECT_NO_THROW checks that the guard lets nothing escape, not even a thrown int.
        EXPECT_NO_THROW(completed = GuardGuiHandler(child, c.Handler));
        EXPECT_EQ(completed, c.Completes);
        if (!c.Shown) {
            // The streamed text is evaluated only when the check fails, that is when Shown is not
            // empty, so reading Shown[0] there stays in range.
            EXPECT_TRUE(errors.Shown.empty()) << errors.Shown[0].Text.toStdString();
            continue;
        }
        // ASSERT_EQ ends the whole test on a mismatch, so the checks below never index an empty
        // vector.
        ASSERT_EQ(errors.Shown.size(), 1u);
        EXPECT_EQ(errors.Shown[0].Text, *c.Shown);
        EXPECT_EQ(errors.Shown[0].Parent, child);
        // The child has no title of its own; the caption comes from the top-level window it sits
        // in.
        EXPECT_EQ(errors.Shown[0].Caption, QStringLiteral("Pelklink Explorer")) << "the title of the parent's window";
    }
}

TEST(GuiGuard, TheDefaultErrorBoxIsOpenWhenTheCallReturns)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Options"));
    window.show();

    // Had the box run a loop of its own, the call would return only after the box was closed.
    EXPECT_FALSE(GuardGuiHandler(&window, [] { throw zq::Exception(QStringLiteral("Tracing failed.")); }));
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Tracing failed."));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    box->close();
    // Closing only schedules the deletion, and with no event loop running the posted
    // DeferredDelete events must be sent by hand before findChild can come back empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<QMessageBox*>(), nullptr) << "the box frees itself when closed";

    // An EAbort returns false like any failure but must leave no box behind.
    EXPECT_FALSE(GuardGuiHandler(&window, [] { throw zq::EAbort(); }));
    EXPECT_EQ(window.findChild<QMessageBox*>(), nullptr) << "the silent abort shows nothing";
}

// ---- Questions ----------------------------------------------------------------------------------

enum class TQuestionKind { OkCancel, YesNo, YesNoCancel };

// Routes each question kind to its GuiAsk function so that one table of cases can drive all three.
TGuiAnswerZQ Ask(TQuestionKind kind, QWidget* parent, const QString& text, const QString& caption = QString())
{
    switch (kind) {
    case TQuestionKind::OkCancel:
        return GuiAskOkCancel(parent, text, caption);
    case TQuestionKind::YesNo:
        return GuiAskYesNo(parent, text, caption);
    case TQuestionKind::YesNoCancel:
        return GuiAskYesNoCancel(parent, text, caption);
    }
    // Reached only with a value outside the three enumerators.
    return TGuiAnswerZQ::Cancel;
}

struct TQuestionCase
{
    const char* What;
    TQuestionKind Kind;
    std::optional<QMessageBox::StandardButton> Click; // none: a key instead
    // Read only when Click is empty.
    Qt::Key Key;
    TGuiAnswerZQ Expected;
};

TEST(GuiPrompts, TheDefaultQuestionBoxesAnswerTheButtonThatWasChosen)
{
    const TQuestionCase cases[] = {
        {"OK", TQuestionKind::OkCancel, QMessageBox::Ok, Qt::Key_unknown, TGuiAnswerZQ::Ok},
        {"Cancel", TQuestionKind::OkCancel, QMessageBox::Cancel, Qt::Key_unknown, TGuiAnswerZQ::Cancel},
        {"Enter takes the first button", TQuestionKind::OkCancel, std::nullopt, Qt::Key_Return, TGuiAnswerZQ::Ok},
        {"Escape cancels", TQuestionKind::OkCancel, std::nullopt, Qt::Key_Escape, TGuiAnswerZQ::Cancel},
        {"Yes", TQuestionKind::YesNo, QMessageBox::Yes, Qt::Key_unknown, TGuiAnswerZQ::Yes},
        {"No", TQuestionKind::YesNo, QMessageBox::No, Qt::Key_unknown, TGuiAnswerZQ::No},
        {"Escape without Cancel answers No", TQuestionKind::YesNo, std::nullopt, Qt::Key_Escape, TGuiAnswerZQ::No},
        {"Yes of three", TQuestionKind::YesNoCancel, QMessageBox::Yes, Qt::Key_unknown, TGuiAnswerZQ::Yes},
        {"No of three", TQuestionKind::YesNoCancel, QMessageBox::No, Qt::Key_unknown, TGuiAnswerZQ::No},
        {"Cancel of three", TQuestionKind::YesNoCancel, QMessageBox::Cancel, Qt::Key_unknown, TGuiAnswerZQ::Cancel},
        {"Escape of three cancels", TQuestionKind::YesNoCancel, std::nullopt, Qt::Key_Escape, TGuiAnswerZQ::Cancel},
        {"Enter of three says Yes", TQuestionKind::YesNoCancel, std::nullopt, Qt::Key_Return, TGuiAnswerZQ::Yes},
    };
    // With a null parent and no caption the box takes the application's name as its title, which
    // the loop checks, so the name is set before any question is asked.
    QApplication::setApplicationName(QStringLiteral("Pelklink Explorer"));
    for (const TQuestionCase& c : cases) {
        SCOPED_TRACE(c.What);
        QString caption, text;
        // The driver gets one handler, for the one dialog each question must show; Runs() then
        // confirms it ran exactly once.
        const TDialogDriver driver({[&](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            // A failed ASSERT here returns from the handler only, not from the test.
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            if (c.Click)
                box->button(*c.Click)->click();
            else
                QTest::keyClick(box, c.Key);
        }});
        EXPECT_EQ(Ask(c.Kind, nullptr, QStringLiteral("Save changes?")), c.Expected);
        EXPECT_EQ(driver.Runs(), 1u);
        EXPECT_EQ(caption, QStringLiteral("Pelklink Explorer")) << "without parent: the application's name";
        EXPECT_EQ(text, QStringLiteral("Save changes?"));
    }
}

TEST(GuiPrompts, AnsweredQuestionsGetTheCaptionAndScopesNest)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Window"));
    std::vector<QString> captions;
    TGuiPromptsZQ outer;
    // The outer YesNo records each caption it receives and always answers Yes.
    outer.YesNo = [&](QWidget*, const QString& caption, const QString&) {
        captions.push_back(caption);
        return TGuiAnswerZQ::Yes;
    };
    const TGuiPromptsScopeZQ outerScope(outer);
    EXPECT_EQ(GuiAskYesNo(&window, QStringLiteral("Delete?")), TGuiAnswerZQ::Yes);
    {
        TGuiPromptsZQ inner;
        inner.YesNo = [](QWidget*, const QString&, const QString&) { return TGuiAnswerZQ::No; };
        const TGuiPromptsScopeZQ innerScope(inner);
        EXPECT_EQ(GuiAskYesNo(&window, QStringLiteral("Delete?")), TGuiAnswerZQ::No);
    }
    EXPECT_EQ(GuiAskYesNo(&window, QStringLiteral("Delete?"), QStringLiteral("Confirm")), TGuiAnswerZQ::Yes)
        << "the outer set is back";
    // The inner set answers No and records nothing, so only the first and third calls add
    // captions: the window's title "Window" when none is given, then the explicit "Confirm".
    EXPECT_EQ(captions, (std::vector<QString>{QStringLiteral("Window"), QStringLiteral("Confirm")}));
}

// ---- File dialogs -------------------------------------------------------------------------------

TEST(GuiPrompts, HostFiltersBecomeQtNameFilters)
{
    // A host filter is a run of name|pattern pairs; per the cases, "*.*" becomes "*", patterns
    // split by "; " are joined by spaces, a name without its pattern is dropped and an empty
    // filter gives no name filters.
    const struct
    {
        const char* Filter;
        QStringList Expected;
    } cases[] = {
        {"Ini Files|*.ini|All Files|*.*", {QStringLiteral("Ini Files (*.ini)"), QStringLiteral("All Files (*)")}},
        {"Sources|*.pas; *.dfm", {QStringLiteral("Sources (*.pas *.dfm)")}},
        {"Ini Files|*.ini|Dangling", {QStringLiteral("Ini Files (*.ini)")}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Filter);
        EXPECT_EQ(GuiNameFilters(QString::fromUtf8(c.Filter)), c.Expected);
    }
}

TEST(GuiPrompts, TheDefaultFileDialogsOpenWhereAskedAndAnswerTheChosenFileOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file has to exist, since the open dialog is expected to accept only existing files.
    const QString existing = dir.filePath(QStringLiteral("DruvAliases.ini"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TGuiFileDialogZQ request;
    request.Title = QStringLiteral("Open Alias File");
    request.FileName = existing;
    request.Filter = QStringLiteral("Ini Files|*.ini|All Files|*.*");
    request.DefaultExt = QStringLiteral("ini");

    QFileDialog* seen = nullptr;
    // Checks both dialogs share; a failed ASSERT here returns from this lambda only.
    auto inspect = [&](QDialog& dialog, QFileDialog::AcceptMode mode) {
        seen = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->windowTitle(), request.Title);
        EXPECT_EQ(seen->acceptMode(), mode);
        EXPECT_TRUE(seen->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(seen->nameFilters(), GuiNameFilters(request.Filter));
        // Canonical paths let a temporary folder reached through a symbolic link compare equal to
        // itself.
        EXPECT_EQ(QDir(seen->directory()).canonicalPath(), QDir(dir.path()).canonicalPath())
            << "the folder of the file name";
    };
    {
        // The handlers serve the dialogs in the order they open: the first accepts the preselected
        // file, the second cancels.
        const TDialogDriver driver({
            [&](QDialog& dialog) {
                inspect(dialog, QFileDialog::AcceptOpen);
                EXPECT_EQ(seen->fileMode(), QFileDialog::ExistingFile);
                dialog.accept();
            },
            [&](QDialog& dialog) { dialog.reject(); },
        });
        // Accepting without typing anything returns the file named in FileName.
        EXPECT_EQ(QFileInfo(GuiOpenFileName(nullptr, request)).canonicalFilePath(), QFileInfo(existing).canonicalFilePath());
        EXPECT_EQ(GuiOpenFileName(nullptr, request), QString()) << "cancelled";
    }
    {
        request.Title = QStringLiteral("Save Alias File As");
        // With no file name, the dialog must open in Folder instead.
        request.FileName = QString();
        request.Folder = dir.path();
        const TDialogDriver driver({[&](QDialog& dialog) {
            inspect(dialog, QFileDialog::AcceptSave);
            auto* name = seen->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            QTest::keyClicks(name, QStringLiteral("Copy")); // the user types a name without extension
            dialog.accept();
        }});
        EXPECT_EQ(QFileInfo(GuiSaveFileName(nullptr, request)).fileName(), QStringLiteral("Copy.ini"))
            << "the default extension is added";
    }
}

// The end of the outermost busy state empties the queue and drops the user's input on the way; a
// dialog that a call waiting in the queue shows then takes its own input.
TEST(GuiBusy, InputQueuedWhileBusyIsDroppedButADialogRunMeanwhileTakesItsOwn)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Two nested begins: the first end leaves the state busy and only the second ends it.
    GuiBeginBusy();
    GuiBeginBusy();
    // Both are queued, not delivered, so they are still waiting when the busy state ends.
    pelk::test::QueueClick(button);
    pelk::test::QueueCloseRequest(&window);
    GuiEndBusy();
    EXPECT_TRUE(GuiIsBusy());
    GuiEndBusy();
    EXPECT_FALSE(GuiIsBusy());
    // Delivering whatever is left shows the input was removed, not merely held back.
    pelk::test::DeliverQueuedInput();
    EXPECT_EQ(clicks, 0) << "the click is dropped";
    EXPECT_TRUE(window.isVisible()) << "the close request is dropped";

    GuiBeginBusy();
    bool accepted = false;
    // Posted while busy, this call waits in the queue and runs while the outermost GuiEndBusy
    // empties it; the check after GuiEndBusy relies on that.
    QTimer::singleShot(0, [&accepted] {
        QDialog dialog;
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        // Runs inside the dialog's own loop: the click is queued there, and if the dialog is still
        // open after a second, rejecting it keeps the test from hanging and leaves accepted false.
        QTimer::singleShot(0, &dialog, [&dialog, ok] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            pelk::test::QueueClick(ok);
            if (!QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 1000))
                dialog.reject();
        });
        // exec returns only once the dialog is closed, so accepted is set before the posted call
        // finishes.
        accepted = dialog.exec() == QDialog::Accepted;
    });
    GuiEndBusy();
    EXPECT_TRUE(accepted) << "the dialog's click went through";

    // With nothing busy, the same kind of queued click reaches the button and is counted.
    pelk::test::QueueClick(button);
    pelk::test::DeliverQueuedInput();
    EXPECT_EQ(clicks, 1) << "input acts again once nothing is busy";
}

} // namespace
