#pragma once
// Drives the modal dialogs of the code under test: every dialog that runs through GuiExecDialog is
// shown modally, as a user meets it, and the next step of a list runs inside its event loop once
// the dialog is shown. A dialog that its step leaves open is rejected, and a dialog without a step
// fails the test and is rejected, so a failing test never hangs.

#include "zqGuiPrompts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace pelk::test {

class TDialogDriver
{
public:
    using TStep = std::function<void(QDialog& dialog)>;

    /// The other prompts of the set stay as given (empty ones take the defaults).
    explicit TDialogDriver(std::vector<TStep> steps, TGuiPromptsZQ prompts = {})
        : FSteps(std::move(steps)), FScope(WithExec(std::move(prompts), this))
    {
    }
    TDialogDriver(const TDialogDriver&) = delete;
    TDialogDriver& operator=(const TDialogDriver&) = delete;

    /// How many dialogs have been run.
    [[nodiscard]] std::size_t Runs() const { return FRuns; }

private:
    static TGuiPromptsZQ WithExec(TGuiPromptsZQ prompts, TDialogDriver* self)
    {
        prompts.ExecDialog = [self](QDialog& dialog) { return self->Exec(dialog); };
        return prompts;
    }

    int Exec(QDialog& dialog)
    {
        const std::size_t index = FRuns++;
        QTimer::singleShot(0, &dialog, [this, &dialog, index] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog)) << "the dialog is shown";
            if (index < FSteps.size())
                FSteps[index](dialog);
            else
                ADD_FAILURE() << "an unexpected dialog: " << dialog.windowTitle().toStdString();
            if (dialog.isVisible())
                dialog.reject();
        });
        return dialog.exec();
    }

    std::vector<TStep> FSteps;
    std::size_t FRuns = 0;
    TGuiPromptsScopeZQ FScope;
};

} // namespace pelk::test
