// The about box and the start-parameter window, driven without showing them modally.
#include "appl_test_support.h"

#include "zqApplLight.h"
#include "zqFAbout.h"
#include "zqFApplStartParam.h"

#include <QScrollBar>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Groups and their rows as the list shows them: "group: key=value".
QStringList ListedRows(const QTreeWidget& list)
{
    // Walks only two levels, groups and their direct rows. A group without rows adds nothing to
    // the result.
    QStringList rows;
    for (int g = 0; g < list.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = list.topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r)
            rows << group->text(0) + QStringLiteral(": ") + group->child(r)->text(0) + u'=' + group->child(r)->text(1);
    }
    return rows;
}

class AboutBoxTest : public testing::Test
{
protected:
    // Each test reads the test program's version record afresh; without it there is no product
    // group to list.
    void SetUp() override { ASSERT_TRUE(m_info.ReadApplicationVersionInfo()); }

    TApplFileVersionInfoZQ m_info;
    TfrmAboutZQ m_form;
};

TEST_F(AboutBoxTest, ListsRowsByGroupWithTheFrameworkFirst)
{
    // A row with an empty group name lands in "xx - no group". The second row shows that quotes
    // and semicolons in names and values reach the list unchanged.
    m_info.RegisterVersionInfoForAboutBox(QString(), QStringLiteral("Loose"), QStringLiteral("row"));
    m_info.RegisterVersionInfoForAboutBox(QStringLiteral("Plugins"), QStringLiteral("Quoted \"x\""),
                                          QStringLiteral("a;b"));
    m_form.Init(m_info);

    EXPECT_EQ(m_form.edProductName->text(), QStringLiteral("Pelk Tests"));
    EXPECT_EQ(m_form.edVersion->text(), QStringLiteral("4.0.21  (Build 7)"));
    EXPECT_EQ(m_form.edCopyright->text(), QStringLiteral("© Test Copyright"));

    const QTreeWidget& list = *m_form.lvVersionInfo;
    // Four groups are expected: the framework, the rows without a group, the program's own record,
    // and "Plugins". The leading space of " Framework" is part of its name.
    ASSERT_EQ(list.topLevelItemCount(), 4);
    EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral(" Framework"));
    EXPECT_EQ(list.topLevelItem(1)->text(0), QStringLiteral("xx - no group"));
    EXPECT_EQ(list.topLevelItem(2)->text(0), QStringLiteral("Pelk Tests"));
    EXPECT_EQ(list.topLevelItem(3)->text(0), QStringLiteral("Plugins"));

    const QStringList rows = ListedRows(list);
    EXPECT_TRUE(rows.contains(QStringLiteral(" Framework: Ormvale version=20.00.00"))) << rows.join(u'\n').toStdString();
    // QT_POINTER_SIZE is in bytes, so a 64-bit build expects "64-bit Linux".
    EXPECT_TRUE(rows.contains(QStringLiteral(" Framework: Target platform=%1-bit Linux").arg(QT_POINTER_SIZE * 8)));
    EXPECT_TRUE(rows.contains(QStringLiteral("xx - no group: Loose=row")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Plugins: Quoted \"x\"=a;b")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Pelk Tests: FileVersion=4.0.21")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Pelk Tests: FileFlags=Pre-release")));
    // The test program's record has no comments.
    EXPECT_FALSE(rows.filter(QStringLiteral("Comments=")).size());
    // Rows of a group in text order.
    const QTreeWidgetItem* product = list.topLevelItem(2);
    // Each row must compare strictly less than the next, ignoring case. Two rows with equal names
    // would also fail this.
    for (int r = 1; r < product->childCount(); ++r)
        EXPECT_LT(product->child(r - 1)->text(0).compare(product->child(r)->text(0), Qt::CaseInsensitive), 0);
}

TEST_F(AboutBoxTest, VersionButtonTogglesTheHeight)
{
    m_form.Init(m_info);
    const int first = m_form.height();
    EXPECT_FALSE(m_form.pnlVersionInfo->isVisibleTo(&m_form));

    // The first click shows the panel and grows the form by a 15-pixel gap plus the panel's 200
    // pixels.
    m_form.btnVersionInfo->click();
    EXPECT_TRUE(m_form.pnlVersionInfo->isVisibleTo(&m_form));
    EXPECT_EQ(m_form.height(), first + 15 + 200);
    // geometry().bottom() is the last row of the button panel, so +1 is the row below it, and the
    // 15-pixel gap follows.
    EXPECT_EQ(m_form.pnlVersionInfo->geometry().top(), m_form.pnlButtons->geometry().bottom() + 1 + 15);
    EXPECT_LE(m_form.pnlVersionInfo->geometry().bottom(), m_form.height());

    m_form.btnVersionInfo->click();
    EXPECT_FALSE(m_form.pnlVersionInfo->isVisibleTo(&m_form));
    // The second click must give back exactly the first height, not an estimate of it.
    EXPECT_EQ(m_form.height(), first);
}

TEST_F(AboutBoxTest, CopyMenuCopiesTheValueOrAllRows)
{
    m_form.Init(m_info);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("untouched"));
    // No row is current yet, so copying a value must leave the clipboard untouched.
    m_form.mnuCopyVersionInfoValue->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("untouched")); // nothing selected

    const QTreeWidgetItem* framework = m_form.lvVersionInfo->topLevelItem(0);
    QTreeWidgetItem* ormvale = nullptr;
    for (int r = 0; r < framework->childCount(); ++r)
        if (framework->child(r)->text(0) == u"Ormvale version")
            ormvale = framework->child(r);
    ASSERT_NE(ormvale, nullptr);
    m_form.lvVersionInfo->setCurrentItem(ormvale);
    m_form.mnuCopyVersionInfoValue->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("20.00.00"));

    m_form.mnuCopyVersionInfo->trigger();
    // Copying everything puts VersionInfoForAboutBox on the clipboard, one line per row. Each line
    // holds group, name and value, quoted and separated by semicolons.
    EXPECT_EQ(clipboard->text(), m_info.VersionInfoForAboutBox().join(u'\n'));
    EXPECT_TRUE(clipboard->text().contains(QStringLiteral("\" Framework\";\"Ormvale version\";\"20.00.00\"")));
}

TEST_F(AboutBoxTest, UserImageReplacesTheLogo)
{
    // Init is not called. By default the logo panel shows and the user image stays hidden.
    EXPECT_FALSE(m_form.ShowUserImage());
    EXPECT_TRUE(m_form.pnlOrmvaleImage->isVisibleTo(&m_form));
    EXPECT_FALSE(m_form.imgUserImage->isVisibleTo(&m_form));
    m_form.SetShowUserImage(true);
    EXPECT_FALSE(m_form.pnlOrmvaleImage->isVisibleTo(&m_form));
    EXPECT_TRUE(m_form.imgUserImage->isVisibleTo(&m_form));
}

TEST(StartParamWindow, ShowsTheProjectAndBothDescriptions)
{
    TfrmApplStartParamZQ form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Project Startup Info"));
    EXPECT_EQ(form.pnlTop->palette().color(QPalette::Window), QColor(0, 122, 204));
    // The first list fills the parameter page and the second the settings-file page; the project
    // name comes from the services object, not from these lines.
    form.Init({QStringLiteral("line 1"), QStringLiteral("/?\t\tThis message box")},
              {QStringLiteral("IniFile: x.INI")});
    EXPECT_EQ(form.lblProject->text(), QStringLiteral("Project: TEST_APPL_LIGHT"));
    EXPECT_EQ(form.mmoParameters->toPlainText(), QStringLiteral("line 1\n/?\t\tThis message box"));
    EXPECT_EQ(form.mmoIniFile->toPlainText(), QStringLiteral("IniFile: x.INI"));
    EXPECT_EQ(form.pgcPages->currentIndex(), 0);
    EXPECT_EQ(form.pgcPages->tabText(0), QStringLiteral("Start-Parameter"));
    EXPECT_TRUE(form.pgcPages->isTabVisible(1));
    EXPECT_FALSE(form.imgInfo->pixmap().isNull());
}

// Long lines: the window opens scrolled to the parameter names, not to the end of the last line.
TEST(StartParamWindow, OpensAtTheFirstColumn)
{
    TfrmApplStartParamZQ form;
    // The 400 x's make the line wider than the memo, so a horizontal scroll range exists.
    const QString longLine = QStringLiteral("/ConvMode\t") + QString(400, u'x');
    form.Init({QStringLiteral("/SourcePath\tshort"), longLine}, {longLine});
    // Showing the form and handling events lets the memos lay out their scroll bars before they
    // are checked.
    form.show();
    QCoreApplication::processEvents();
    for (QPlainTextEdit* memo : {form.mmoParameters, form.mmoIniFile}) {
        EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
    }
}

TEST(StartParamWindow, WithoutSettingsFileLinesOnlyTheParameterTabShows)
{
    TfrmApplStartParamZQ form;
    // An empty settings-file list hides page 1 while page 0 stays.
    form.Init({QStringLiteral("line")}, {});
    EXPECT_TRUE(form.pgcPages->isTabVisible(0));
    EXPECT_FALSE(form.pgcPages->isTabVisible(1));
}

TEST(StartParamWindow, BaseDescriptionsAndTheProgramsOwnLines)
{
    TApplicationKvLightZQ& services = ApplicationKvLight();
    // Each handler appends after the lines the services build. The base part is a title line, an
    // empty line and the two help switches.
    services.SetOnAddStartParamDescr([](QStringList& lines) { lines << QStringLiteral("/Own\tline"); });
    services.SetOnAddIniFileDescr([](QStringList& lines) { lines << QStringLiteral("Key = meaning"); });
    QStringList startParams;
    QStringList iniFileDescr;
    services.GetStartParamDescriptions(startParams, iniFileDescr);
    // The services object is shared by every test in this program, so the handlers are cleared
    // again before any check can fail.
    services.SetOnAddStartParamDescr({});
    services.SetOnAddIniFileDescr({});
    EXPECT_EQ(startParams, QStringList({QStringLiteral("Project TEST_APPL_LIGHT Start-Parameter"), QString(),
                                        QStringLiteral("/?\t\tThis message box"),
                                        QStringLiteral("/Help\t\tThis message box"), QStringLiteral("/Own\tline")}));
    EXPECT_EQ(iniFileDescr, QStringList({QStringLiteral("Key = meaning")}));
}

} // namespace
