// The explorer on a real display (Xvfb), as a user meets it: the main window on the demo alias
// file, the login dialog of a connect, and the connected alias. Each window is saved as a PNG in
// the folder PELK_SCREENSHOT_DIR names.

#include "support/Standin.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvExplorerFrm.h"
#include "zqDruvRootNode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

/// Saves a picture of the widget's window as <PELK_SCREENSHOT_DIR>/<name>.png.
void SaveShot(QWidget* widget, const char* name)
{
    QApplication::processEvents();
    const QString dir = qEnvironmentVariable("PELK_SCREENSHOT_DIR");
    ASSERT_FALSE(dir.isEmpty());
    const QString file = QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    const QImage image = widget->window()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

/// Runs body as soon as the modal dialog of type T is shown (polled on the event loop, each try
/// a few milliseconds later); the body closes the dialog.
template <class T, class F>
void WhenShown(F body, int triesLeft = 500)
{
    QTimer::singleShot(10, [body, triesLeft] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible())
            body(dialog);
        else if (triesLeft > 0)
            WhenShown<T>(body, triesLeft - 1);
    });
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

TEST(ExplorerTour, MainWindowLoginAndConnectedAlias)
{
    const pelk::test::UseStandin standin;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELK_EXPLORER_DEMO_DIR "/DruvAliases.ini"),
                            work.filePath(QStringLiteral("DruvAliases.ini"))));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    {
        TfrmDruvExplorerZQ window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // The storage opens on the working folder's alias file with the three demo aliases.
        QTreeWidgetItem* root = window.tvLeft->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), work.filePath(QStringLiteral("DruvAliases.ini")));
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
            EXPECT_TRUE(login->edtPassword->hasFocus());
            SaveShot(login, "explorer-login");
            login->edtPassword->setText(QStringLiteral("demo"));
            login->btnOk->click();
        });
        plk->setExpanded(true);
        QApplication::processEvents();
        EXPECT_TRUE(loginShown);
        EXPECT_TRUE(plk->isExpanded());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        SaveShot(&window, "explorer-connected");
    }
    QDir::setCurrent(previous);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Never the user's own hive, also when run outside CTest.
    QTemporaryDir registryDir;
    if (qEnvironmentVariableIsEmpty("PELK_REGISTRY_DIR"))
        qputenv("PELK_REGISTRY_DIR", registryDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
