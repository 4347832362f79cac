#pragma once
// The fixture of the tests that drive the explorer's main window offscreen: a working folder of
// the test's own, a clean registry key of the explorer, the window, and prompts that record what
// the window asks and shows.

#include "zqDruvAliasNodeFrm.h"
#include "zqDruvExplorerFrm.h"
#include "zqDruvRootNodeFrm.h"
#include "zqGuiPrompts.h"

#include "registry/zqRegistryStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pelk::test::explorer {

/// Runs the events queued so far and those they queue (deferred calls and the action update after
/// them), and the deletion of released pages and editors.
inline void Flush()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// The child of the tree item with that text; null when there is none.
inline QTreeWidgetItem* ChildNamed(const QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

class ExplorerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSavedDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FDir.path()));
        ClearRegistry();
        FScope.emplace(Prompts());
    }

    void TearDown() override
    {
        FWindow.reset();
        Flush();
        FScope.reset();
        QDir::setCurrent(FSavedDir);
        ClearRegistry();
    }

    static void ClearRegistry()
    {
        zq::platform::Registry registry(zq::platform::RegistryHive::CurrentUser);
        registry.deleteKey(QStringLiteral("\\Software\\Tolvane\\Pelk"));
    }

    /// A file of the test's working folder, as the window names it.
    static QString Path(const QString& name) { return QDir::current().absoluteFilePath(name); }

    /// The prompts of the test: questions are answered from Answers and recorded (a question
    /// with no answer left fails the test), file dialogs answer from Files ("" cancels), errors
    /// are recorded.
    TGuiPromptsZQ Prompts()
    {
        TGuiPromptsZQ prompts;
        const auto question = [this](const char* kind) {
            return [this, kind](QWidget*, const QString&, const QString& text) {
                Questions << QStringLiteral("%1: %2").arg(QString::fromLatin1(kind), text);
                if (Answers.isEmpty()) {
                    ADD_FAILURE() << "an unexpected question: " << text.toStdString();
                    return TGuiAnswerZQ::Cancel;
                }
                return Answers.takeFirst();
            };
        };
        prompts.OkCancel = question("OkCancel");
        prompts.YesNo = question("YesNo");
        prompts.YesNoCancel = question("YesNoCancel");
        prompts.Error = [this](QWidget*, const QString&, const QString& text) { Errors << text; };
        const auto file = [this](QWidget*, const TGuiFileDialogZQ& dialog) {
            FileDialogs << dialog.Title;
            if (Files.isEmpty()) {
                ADD_FAILURE() << "an unexpected file dialog: " << dialog.Title.toStdString();
                return QString();
            }
            return Files.takeFirst();
        };
        prompts.OpenFile = file;
        prompts.SaveFile = file;
        return prompts;
    }

    /// A new window on the working folder's alias file; prepare runs before it shows.
    TfrmDruvExplorerZQ& NewWindow(bool show = true, const std::function<void(TfrmDruvExplorerZQ&)>& prepare = {})
    {
        FWindow.reset();
        Flush();
        FWindow = std::make_unique<TfrmDruvExplorerZQ>();
        if (prepare)
            prepare(*FWindow);
        if (show) {
            FWindow->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
            Flush();
        }
        return *FWindow;
    }

    [[nodiscard]] QTreeWidgetItem* Top() const { return FWindow->tvLeft->topLevelItem(0); }
    [[nodiscard]] QTreeWidgetItem* AliasItem(const QString& name) const { return ChildNamed(Top(), name); }

    void Select(QTreeWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        FWindow->tvLeft->setCurrentItem(item);
        Flush();
    }

    [[nodiscard]] TfrmDruvRootNodeZQ* RootPage() const { return qobject_cast<TfrmDruvRootNodeZQ*>(FWindow->Page()); }
    [[nodiscard]] TfrmDruvAliasNodeZQ* AliasPage() const
    {
        return qobject_cast<TfrmDruvAliasNodeZQ*>(FWindow->Page());
    }

    static void Trigger(QAction* action)
    {
        action->trigger();
        Flush();
    }

    QStringList Questions;
    QStringList Errors;
    QList<TGuiAnswerZQ> Answers;
    QStringList Files;
    QStringList FileDialogs;
    std::unique_ptr<TfrmDruvExplorerZQ> FWindow;

private:
    QTemporaryDir FDir;
    QString FSavedDir;
    std::optional<TGuiPromptsScopeZQ> FScope;
};

} // namespace pelk::test::explorer
