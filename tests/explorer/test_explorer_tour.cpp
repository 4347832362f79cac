// The explorer on a real display (Xvfb), as a user meets it: the main window on the demo alias
// file, the login dialog of a connect, and the connected alias. Each window is saved as a PNG in
// the folder PELK_SCREENSHOT_DIR names.

#include "TourSupport.h"
#include "support/Standin.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvExplorerFrm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

using namespace pelk::test::tour;

TEST(ExplorerTour, MainWindowLoginAndConnectedAlias)
{
    const pelk::test::UseStandin standin;
    const DemoFolder work;
    {
        TfrmDruvExplorerZQ window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // The storage opens on the working folder's alias file with the three demo aliases.
        QTreeWidgetItem* root = window.tvLeft->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), work.AliasFile());
        ASSERT_EQ(root->childCount(), 3);
        QTreeWidgetItem* plk = ChildNamed(root, QStringLiteral("PLK Application Server"));
        ASSERT_NE(plk, nullptr);
        window.tvLeft->setCurrentItem(plk);
        QApplication::processEvents();
        ASSERT_NE(window.Page(), nullptr);
        SaveShot(&window, "explorer-main");

        // Expanding the alias connects it; the login dialog asks for the password.
        bool loginShown = false;
        WhenShown<TfrmDruvClientVclLoginZQ>([&loginShown](TfrmDruvClientVclLoginZQ* login) {
            loginShown = true;
            EXPECT_EQ(login->edtClient->text(), QStringLiteral("100"));
            EXPECT_EQ(login->edtUserName->text(), QStringLiteral("DEMO"));
            // The display activates the dialog a moment after it shows.
            EXPECT_TRUE(QTest::qWaitFor([login] { return login->edtPassword->hasFocus(); }, 2000));
            SaveShot(login, "explorer-login");
            login->edtPassword->setText(QStringLiteral("demo"));
            login->btnOk->click();
        });
        plk->setExpanded(true);
        QApplication::processEvents();
        EXPECT_TRUE(loginShown);
        EXPECT_TRUE(plk->isExpanded());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Connected: the alias lists its functions under the top function list.
        ASSERT_EQ(plk->childCount(), 1);
        EXPECT_EQ(plk->child(0)->text(0), QStringLiteral("RFC Function List"));
        SaveShot(&window, "explorer-connected");
    }
}

} // namespace
