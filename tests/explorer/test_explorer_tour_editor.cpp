// The alias editor and the storage page on a real display (Xvfb): the editor's tabs General and
// Advanced of a demo alias, its tab Info while connected, and the storage page listing the demo
// landscape's SAP GUI connections. Each is saved as a PNG in the folder PELK_SCREENSHOT_DIR names.

#include "TourSupport.h"
#include "support/Standin.h"
#include "zqDruvAliasNodeFrm.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvExplorerFrm.h"
#include "zqDruvRootNodeFrm.h"
#include "zqGuiPrompts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

using namespace pelk::test::tour;

TEST(ExplorerTour, AliasEditorAndStorageImport)
{
    const pelk::test::UseStandin standin;
    const DemoFolder work;
    TGuiPromptsZQ prompts;
    prompts.OpenFile = [](QWidget*, const TGuiFileDialogZQ&) {
        return QStringLiteral(PELK_EXPLORER_DEMO_DIR "/SAPUILandscape.xml");
    };
    const TGuiPromptsScopeZQ scope(std::move(prompts));

    TfrmDruvExplorerZQ window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeWidgetItem* root = window.tvLeft->topLevelItem(0);
    ASSERT_NE(root, nullptr);

    // The storage page: choosing the demo landscape file lists its connections.
    window.tvLeft->setCurrentItem(root);
    QApplication::processEvents();
    auto* storage = qobject_cast<TfrmDruvRootNodeZQ*>(window.Page());
    ASSERT_NE(storage, nullptr);
    QTest::mouseClick(storage->lblSapGuiConnectionFilename, Qt::LeftButton);
    EXPECT_EQ(storage->cboSapGuiConnections->count(), 3);
    EXPECT_FALSE(storage->lblSapGuiConnectionFileHint->isVisible());
    SaveShot(&window, "explorer-storage");

    QTreeWidgetItem* plk = ChildNamed(root, QStringLiteral("PLK Application Server"));
    ASSERT_NE(plk, nullptr);
    window.tvLeft->setCurrentItem(plk);
    QApplication::processEvents();
    auto* editor = qobject_cast<TfrmDruvAliasNodeZQ*>(window.Page());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->edtASHost->text(), QStringLiteral("pelkdemo"));
    ASSERT_EQ(editor->pcMainPages->currentIndex(), 0) << "General";
    SaveShot(&window, "explorer-editor-general");
    editor->pcMainPages->setCurrentIndex(1);
    SaveShot(&window, "explorer-editor-advanced");

    // Connected, the editor is read-only and shows the connection's report.
    WhenShown<TfrmDruvClientVclLoginZQ>([](TfrmDruvClientVclLoginZQ* login) {
        login->edtPassword->setText(QStringLiteral("demo"));
        login->btnOk->click();
    });
    plk->setExpanded(true);
    QApplication::processEvents();
    ASSERT_EQ(plk->childCount(), 1) << "connected";
    editor = qobject_cast<TfrmDruvAliasNodeZQ*>(window.Page());
    ASSERT_NE(editor, nullptr);
    editor->pcMainPages->setCurrentWidget(editor->tsConnectionInfo);
    EXPECT_TRUE(editor->mmConnectionInfo->toPlainText().contains(QStringLiteral("CONNECTION INFO")));
    SaveShot(&window, "explorer-editor-info");
}

} // namespace
