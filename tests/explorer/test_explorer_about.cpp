// The about and information windows, offscreen, read from the test program's own version record
// (a pre-release build).

#include "DialogDriver.h"
#include "client/ClientConnectionSupport.h"
#include "zqDruvAboutFrm.h"
#include "zqDruvCoreUtils.h"
#include "zqDruvInfoReportFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using pelk::test::TDialogDriver;

namespace {

/// Records the links handed to the desktop instead of opening them.
TGuiPromptsZQ RecordLinks(std::vector<QUrl>& opened)
{
    // The lambda holds a reference to opened, so the vector must outlive the prompts and any scope
    // that installs them. Returning true reports each link as handled, and nothing is opened.
    TGuiPromptsZQ prompts;
    prompts.OpenUrl = [&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    return prompts;
}

// The report's RFC library rows come from the stand-in.
class AboutWindow : public pelk::test::client::ClientTest
{
protected:
    void TearDown() override
    {
        // Clears the clipboard so that the text copied by one test cannot satisfy a clipboard
        // check in a later one.
        QGuiApplication::clipboard()->clear();
        ClientTest::TearDown();
    }
};

TEST_F(AboutWindow, ShowsTheProgramsVersionRecordAndLeadsToTheReportWhichCopiesExactlyItsText)
{
    std::vector<QUrl> opened;
    QString reportText, copied;
    // The driver takes one handler for each dialog, in the order the dialogs open. The first
    // handler is for the about dialog; the second is for the information report that its details
    // button opens.
    const TDialogDriver driver(
        {
            [&](QDialog& dialog) {
                auto& about = dynamic_cast<TfrmDruvAboutZQ&>(dialog);
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Explorer dialog tests"));
                EXPECT_EQ(about.lblProductName->text(), QStringLiteral("Explorer dialog tests"));
                EXPECT_EQ(about.lblVersion->text(), QStringLiteral("4.0.21.7 Beta")) << "a pre-release build";
                EXPECT_EQ(about.lblCopyright->text(), QStringLiteral("Test Copyright"));
                EXPECT_EQ(about.lblInternetLink->text(), QStringLiteral("https://pelk.tolvane.example/explorer"));
                EXPECT_EQ(dialog.focusWidget(), about.btnOk);
                // The click reaches the desktop only through OpenUrl, which RecordLinks replaced,
                // so the link is recorded and not opened.
                QTest::mouseClick(about.lblInternetLink, Qt::LeftButton);
                QTest::mouseClick(about.btnShowDetails, Qt::LeftButton);
                QTest::keyClick(&dialog, Qt::Key_Escape);
            },
            [&](QDialog& dialog) {
                auto& info = dynamic_cast<TfrmDruvInfoReportZQ&>(dialog);
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Information"));
                EXPECT_TRUE(info.memInfo->isReadOnly());
                EXPECT_EQ(dialog.focusWidget(), info.btnOk);
                reportText = info.memInfo->toPlainText();
                QTest::mouseClick(info.btnCopyInfo, Qt::LeftButton);
                // The clipboard is read straight after the copy button, before the report closes.
                copied = QGuiApplication::clipboard()->text();
                QTest::mouseClick(info.btnOk, Qt::LeftButton);
            },
        },
        RecordLinks(opened));
    TfrmDruvAboutZQ::Execute();

    // Two runs show that each dialog opened exactly once.
    EXPECT_EQ(driver.Runs(), 2u);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://pelk.tolvane.example/explorer"))});
    QStringList report;
    // The report is built again here so that the memo can be compared with it. For a report of 3
    // lines, the memo must start with the first line and hold exactly 2 line breaks: the lines are
    // joined with no trailing break.
    TDruvInfoZQ::GetReport(report, TDruvReportKindsZQ::All());
    EXPECT_TRUE(reportText.startsWith(report.first() + u'\n')) << reportText.toStdString();
    EXPECT_EQ(reportText.count(u'\n'), report.size() - 1) << "one line for each line of the report";
    EXPECT_TRUE(reportText.contains(QStringLiteral("RFC LIBRARY INFO")));
    EXPECT_EQ(copied, reportText) << "exactly the memo's text, line breaks included";
}

TEST_F(AboutWindow, OnlyAWebAddressIsHandedToTheDesktop)
{
    // Only http and https addresses with a host are expected to open, whatever the scheme's case
    // and with surrounding spaces allowed. Empty text, file paths, other schemes, a bare host and
    // a scheme with no host must not open.
    const struct
    {
        const char* Text;
        bool Opened;
    } cases[] = {
        {"https://pelk.tolvane.example/explorer", true},
        {"HTTP://pelk.tolvane.example", true},
        {" http://pelk.tolvane.example/ ", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"ftp://pelk.tolvane.example/", false},
        {"pelk.tolvane.example", false},
        {"http://", false},
    };
    TfrmDruvAboutZQ about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        std::vector<QUrl> opened;
        // Each case installs its own prompts and vector, so a count left over from an earlier case
        // cannot pass the check.
        const TGuiPromptsScopeZQ scope(RecordLinks(opened));
        about.lblInternetLink->setText(QString::fromUtf8(c.Text));
        QTest::mouseClick(about.lblInternetLink, Qt::LeftButton);
        EXPECT_EQ(opened.size(), c.Opened ? 1u : 0u);
    }
}

} // namespace
