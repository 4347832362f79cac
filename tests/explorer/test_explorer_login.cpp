// The login dialog and the login component, offscreen, against the stand-in's demo system.

#include "DialogDriver.h"
#include "client/ClientConnectionSupport.h"
#include "zqDruvClientVclLoginFrm.h"

#include "components/zqComponent.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using pelk::test::TDialogDriver;

namespace {

// The dynamic_cast on a reference throws std::bad_cast when the shown dialog is not the login
// form, so a wrong dialog fails the test instead of handing back a null form.
TfrmDruvClientVclLoginZQ& LoginForm(QDialog& dialog)
{
    return dynamic_cast<TfrmDruvClientVclLoginZQ&>(dialog);
}

// The four logon values that Execute reads and writes by reference; the defaulted == compares all
// four, which lets EXPECT_EQ check a whole logon at once.
struct TLogonValues
{
    QString Client, User, Password, Language;

    bool operator==(const TLogonValues&) const = default;
};

// Lets gtest print a failed comparison; the brackets and bars keep leading and trailing spaces
// visible, so " 200 " prints as [ 200 |...].
std::ostream& operator<<(std::ostream& out, const TLogonValues& v)
{
    return out << '[' << v.Client.toStdString() << '|' << v.User.toStdString() << '|' << v.Password.toStdString()
               << '|' << v.Language.toStdString() << ']';
}

bool Execute(TLogonValues& values)
{
    return TfrmDruvClientVclLoginZQ::Execute(values.Client, values.User, values.Password, values.Language);
}

/// The values the form's controls hold.
TLogonValues Shown(TfrmDruvClientVclLoginZQ& form)
{
    return {form.edtClient->text(), form.edtUserName->text(), form.edtPassword->text(),
            form.cboLanguage->currentText()};
}

struct TFocusCase
{
    const char* What;
    TLogonValues Given;
    const char* Focused;
};

// The focus rule: the first empty one of client, user and password in that order; with all three
// given, btnOk, unless the language is empty. The "no user and no password" case shows that a
// missing user outranks both the password and the language.
TEST(LoginDialog, FocusesTheFirstMissingValueElseLoginElseTheLanguage)
{
    const TFocusCase cases[] = {
        {"nothing given", {}, "edtClient"},
        {"no client", {"", "DEMO", "demo", "EN"}, "edtClient"},
        {"no user", {"100", "", "demo", "EN"}, "edtUserName"},
        {"no password", {"100", "DEMO", "", "EN"}, "edtPassword"},
        {"no user and no password", {"100", "", "", ""}, "edtUserName"},
        {"everything given", {"100", "DEMO", "demo", "EN"}, "btnOk"},
        {"no language", {"100", "DEMO", "demo", ""}, "cboLanguage"},
    };
    for (const TFocusCase& c : cases) {
        SCOPED_TRACE(c.What);
        QString focused;
        TLogonValues shown;
        // The handler runs while the dialog is open, so the shown values and the focus are
        // captured there, before Cancel closes it and Execute returns.
        const TDialogDriver driver({[&](QDialog& dialog) {
            TfrmDruvClientVclLoginZQ& form = LoginForm(dialog);
            shown = Shown(form);
            // Focus is only read once the dialog is the active window, since the focus widget
            // before activation says nothing about the dialog.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            QWidget* widget = QApplication::focusWidget();
            // An editable combo box passes its focus to its line edit.
            while (widget && widget->objectName().isEmpty())
                widget = widget->parentWidget();
            focused = widget ? widget->objectName() : QString();
            QTest::mouseClick(form.btnCancel, Qt::LeftButton);
        }});
        TLogonValues values = c.Given;
        EXPECT_FALSE(Execute(values));
        // The dialog shows the given values unchanged, empty ones included.
        EXPECT_EQ(shown, c.Given) << "the dialog shows the values";
        EXPECT_EQ(focused, QString::fromUtf8(c.Focused));
    }
}

TEST(LoginDialog, LoginWritesTheTypedTextsAsTheyStandAndCancelKeepsTheValues)
{
    const TLogonValues given{"100", "DEMO", "", "EN"};
    // Spaces at either end and a lowercase "de" check that Execute writes the texts back
    // untouched, with no trimming or case change.
    const TLogonValues typed{" 200 ", "demo user ", " Secret", "de"};
    auto type = [&](TfrmDruvClientVclLoginZQ& form) {
        // Client and user are cleared first because the given values prefill them; the password
        // was given empty, and the editable combo takes its text through setEditText.
        form.edtClient->clear();
        QTest::keyClicks(form.edtClient, typed.Client);
        form.edtUserName->clear();
        QTest::keyClicks(form.edtUserName, typed.User);
        QTest::keyClicks(form.edtPassword, typed.Password);
        form.cboLanguage->setEditText(typed.Language);
    };
    // One handler per dialog, used in order: the first Execute logs in with OK, the second
    // cancels, so Runs() ends at 2.
    const TDialogDriver driver({
        [&](QDialog& dialog) {
            TfrmDruvClientVclLoginZQ& form = LoginForm(dialog);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("SAP R/3 Login"));
            EXPECT_EQ(form.edtPassword->echoMode(), QLineEdit::Password);
            EXPECT_TRUE(form.cboLanguage->isEditable());
            type(form);
            QTest::mouseClick(form.btnOk, Qt::LeftButton);
        },
        [&](QDialog& dialog) {
            TfrmDruvClientVclLoginZQ& form = LoginForm(dialog);
            type(form);
            // Escape rejects the dialog just as Cancel does.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        },
    });
    TLogonValues values = given;
    EXPECT_TRUE(Execute(values));
    EXPECT_EQ(values, typed) << "untrimmed, as typed";

    values = given;
    EXPECT_FALSE(Execute(values));
    EXPECT_EQ(values, given) << "cancelled: nothing written";
    EXPECT_EQ(driver.Runs(), 2u);
}

TEST(LoginDialog, ListsTheLanguagesOfTheClientConnection)
{
    QStringList languages;
    // The callback appends each language in the order it is enumerated, so the comparison checks
    // both the order and the contents of the combo's list.
    TDruvClientConnectionZQ::EnumLanguages([&](const QString& language) { languages << language; });
    TfrmDruvClientVclLoginZQ form;
    QStringList listed;
    for (int i = 0; i < form.cboLanguage->count(); ++i)
        listed << form.cboLanguage->itemText(i);
    EXPECT_EQ(listed, languages);
    EXPECT_EQ(listed.size(), 33);
}

// ---- The login component on a real connection ------------------------------------------------------

class LoginComponent : public pelk::test::client::ClientTest
{
protected:
    // Writes an alias file into the temporary directory holding the demo logon with the password
    // cleared, so activating the connection has to ask for it.
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        aliasFile = dir.filePath(QStringLiteral("aliases.ini"));
        TDruvClientFileAliasListZQ list;
        list.SetFileName(aliasFile);
        list.Open();
        TDruvClientAliasZQ* alias = list.Add();
        alias->SetName(QStringLiteral("PLK_DEMO"));
        pelk::test::SetDemoLogon(*alias);
        alias->SetPASSWD(QString());
        list.Modify(alias);
    }

    /// A connection component over the alias, asking for logon data.
    TComponentPtr<TDruvClientCompConnectionZQ> AliasConnection()
    {
        TComponentPtr<TDruvClientCompConnectionZQ> connection(CreateComponent<TDruvClientCompConnectionZQ>(nullptr));
        connection->SetAliasFileName(aliasFile);
        connection->SetAliasName(QStringLiteral("PLK_DEMO"));
        // With the login prompt on, activation asks for the logon data instead of using only the
        // alias's values.
        connection->SetLoginPrompt(true);
        return connection;
    }

    // The directory lives as long as the fixture, and the alias file inside it goes with it.
    QTemporaryDir dir;
    QString aliasFile;
};

TEST_F(LoginComponent, AConnectionAsksThroughTheDialogWhileTheComponentLives)
{
    TComponentPtr<TDruvClientVclLoginZQ> hLogin(CreateComponent<TDruvClientVclLoginZQ>(nullptr));
    TComponentPtr<TDruvClientCompConnectionZQ> connection = AliasConnection();
    TLogonValues shown;
    QString focused;
    {
        const TDialogDriver driver({[&](QDialog& dialog) {
            TfrmDruvClientVclLoginZQ& form = LoginForm(dialog);
            shown = Shown(form);
            // Only the alias's password is empty, so the focus rule of the first test puts the
            // focus on edtPassword.
            focused = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
            QTest::keyClicks(form.edtPassword, QStringLiteral("demo"));
            // Return on the password field triggers the default button, which is the login.
            QTest::keyClick(form.edtPassword, Qt::Key_Return); // the default button
        }});
        connection->SetActive(true);
        EXPECT_EQ(driver.Runs(), 1u);
    }
    EXPECT_EQ(shown, (TLogonValues{"100", "DEMO", "", "EN"})) << "the alias's values";
    EXPECT_EQ(focused, QStringLiteral("edtPassword"));
    ASSERT_TRUE(connection->GetActive());
    // The logged-on user comes from the alias, showing that the values the dialog returned reached
    // the connection.
    EXPECT_EQ(connection->RfcConnection()->Attributes()->User(), QStringLiteral("DEMO"));
    connection->SetActive(false);

    {
        // Rejecting the dialog makes activation throw EAbort, and the connection stays inactive.
        const TDialogDriver driver({[](QDialog& dialog) { dialog.reject(); }});
        EXPECT_THROW(connection->SetActive(true), zq::EAbort) << "a cancelled login is the silent abort";
        EXPECT_FALSE(connection->GetActive());
    }

    // Once the login component is destroyed, activation still throws, but the dialog is never
    // shown.
    hLogin.reset();
    {
        const TDialogDriver driver({});
        EXPECT_ANY_THROW(connection->SetActive(true));
        EXPECT_EQ(driver.Runs(), 0u) << "without the component nobody shows the dialog";
    }
}

} // namespace
