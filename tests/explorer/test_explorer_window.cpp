// The explorer's main window, offscreen, against the stand-in's demo system: start-up, the file
// commands on the alias storage, closing the window, renaming and deleting from the tree, the page
// popup in the tree's popup, connecting an alias by expanding it, and the wait bracket.

#include "DialogDriver.h"
#include "ExplorerWindowSupport.h"
#include "zqDruvAboutFrm.h"
#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvAliasNode.h"
#include "zqDruvAliasNodeFrm.h"
#include "zqDruvBaseNodeFrm.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvCore.h"
#include "zqDruvExplorerFrm.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvExplorerOptionsFrm.h"
#include "zqDruvRootNode.h"
#include "zqDruvRootNodeFrm.h"
#include "zqDruvScreenCursor.h"
#include "zqGuiPrompts.h"

#include "registry/zqRegistryStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

using pelk::test::TDialogDriver;
using pelk::test::explorer::ChildNamed;
using pelk::test::explorer::ExplorerWindowTest;
using pelk::test::explorer::Flush;
using zq::platform::Registry;
using zq::platform::RegistryHive;

namespace {

// The question that Close and Open ask for a modified storage; %1 takes the storage's full path,
// and the CRLF pairs are part of the text the test compares word for word.
const QString kQuestionText = QStringLiteral(
    "One or more connection aliases in %1 have been modified.\r\n\r\nPress Yes if you want to save the changes, No to "
    "ignore them and Cancel to continue working with the connection alias file.");

// Adds one alias per name to the alias file, each with the demo logon values. The list is a local
// and nothing saves it afterwards, yet the tests read these names back through AliasNames, so they
// rely on each Modify reaching the file. Tests that need exactly these names remove the file
// first, as the looped tests do before each case.
void WriteAliases(const QString& fileName, const QStringList& names)
{
    TDruvClientFileAliasListZQ list;
    list.SetFileName(fileName);
    list.Open();
    for (const QString& name : names) {
        TDruvClientAliasZQ* alias = list.Add();
        alias->SetName(name);
        // These are the values LogonOf later reads back as "pelkdemo/00/100/DEMO/EN".
        pelk::test::SetDemoLogon(*alias);
        list.Modify(alias);
    }
}

// Reads the names in the order the file stores them, which need not be the tree's order: after the
// Open Default test saves, the file gives {"Connection #2", "Z"} while the tree showed {"Z",
// "Connection #2"}.
QStringList AliasNames(const QString& fileName)
{
    TDruvClientFileAliasListZQ list;
    list.SetFileName(fileName);
    list.Open();
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.GetName(i);
    return names;
}

/// The logon values of an alias of the file that the tests compare: "ASHOST/SYSNR/CLIENT/USER/LANG".
QString LogonOf(const QString& fileName, const QString& name)
{
    // Opens its own list on the file, so the result reflects what was written, not what a window
    // holds in memory.
    TDruvClientFileAliasListZQ list;
    list.SetFileName(fileName);
    list.Open();
    // An unknown name gives an empty string, which never equals the five joined values of a real
    // alias.
    const TDruvClientAliasZQ* alias = list.FindAlias(name);
    return alias ? QStringList({alias->ASHOST(), alias->SYSNR(), alias->CLIENT(), alias->USER(), alias->LANG()}).join(u'/')
                 : QString();
}

// A null item gives an empty list, because the loop condition checks the item first; the tests
// compare a storage without aliases against QStringList().
QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// Separators become "-", so a whole menu layout can be compared as one string list.
QStringList ActionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Only for SCOPED_TRACE labels; a value outside the four cases gives "?".
const char* AnswerName(TGuiAnswerZQ answer)
{
    switch (answer) {
    case TGuiAnswerZQ::Ok:
        return "Ok";
    case TGuiAnswerZQ::Cancel:
        return "Cancel";
    case TGuiAnswerZQ::Yes:
        return "Yes";
    case TGuiAnswerZQ::No:
        return "No";
    }
    return "?";
}

// Fixture for the window tests; NewWindow, Select, Top, AliasItem, the page accessors and the
// recorded Errors, Questions, Answers, Files and FileDialogs come from ExplorerWindowTest.
class ExplorerWindow : public ExplorerWindowTest
{
protected:
    void SetUp() override
    {
        // A function-local static, so the UseStandin object is built on the first SetUp only and
        // lives on for every later test in the process; it is built before the base SetUp runs.
        static const pelk::test::UseStandin standin;
        ExplorerWindowTest::SetUp();
    }

    /// "Add New Connection" on the storage page; the alias comes with the deferred call.
    void AddConnection()
    {
        // Adding works from the storage page, so the top item must be current first. The new
        // alias's name counts on from the existing ones: with A and B2 it is "Connection #3", on
        // an empty storage "Connection #1", and with only A "Connection #2".
        Select(Top());
        ASSERT_NE(RootPage(), nullptr);
        RootPage()->actConnectionNew->trigger();
        // Without the flush the deferred call has not yet run and the tree does not show the
        // alias.
        Flush();
    }

    /// Types a new name into the alias page of the item (the page keeps it until it is saved).
    void TypeAliasName(QTreeWidgetItem* item, const QString& name)
    {
        // The name is cleared and typed key by key so the page sees real edits; the node keeps its
        // old name until the page is left or saved, which is what the close and expand tests use
        // to get an edit that only the page holds.
        Select(item);
        ASSERT_NE(AliasPage(), nullptr);
        AliasPage()->edtName->clear();
        QTest::keyClicks(AliasPage()->edtName, name);
    }
};

// ---- The page base -------------------------------------------------------------------------------------

TEST(NodePage, EnableControlsLeavesButtonsThatAnActionDrivesAlone)
{
    // The page base's EnableControls is called on a hand-built tree of widgets: a panel with an
    // edit, a nested widget with its own edit, and a tool button driven by an action.
    TfrmDruvBaseNodeZQ page(nullptr);
    EXPECT_TRUE(page.ReadOnly()) << "a page without node";
    auto* panel = new QWidget(&page);
    auto* edit = new QLineEdit(panel);
    auto* inner = new QWidget(panel);
    auto* innerEdit = new QLineEdit(inner);
    // The button takes its enabled state from this action through setDefaultAction, which is why
    // EnableControls must leave it alone.
    QAction action;
    auto* button = new QToolButton(panel);
    button->setDefaultAction(&action);

    action.setEnabled(true);
    // Disabling reaches nested children too (innerEdit), but the panel passed in and the
    // action-driven button keep their state.
    TfrmDruvBaseNodeZQ::EnableControls(false, panel, true);
    EXPECT_TRUE(panel->isEnabled()) << "skipped itself";
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_FALSE(innerEdit->isEnabled());
    EXPECT_TRUE(button->isEnabled()) << "its action decides";

    // The action is disabled before enabling, so the button's disabled state afterwards shows that
    // EnableControls did not touch it.
    action.setEnabled(false);
    TfrmDruvBaseNodeZQ::EnableControls(true, panel, false);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(innerEdit->isEnabled());
    EXPECT_FALSE(button->isEnabled()) << "its action decides";

    // While the page is disabled, the children's isEnabled would be false anyway; the checks run
    // only after the page is enabled again, so they see only what EnableControls itself set on
    // them.
    page.setEnabled(false); // a disabled parent: the children are set off as well
    TfrmDruvBaseNodeZQ::EnableControls(true, panel, true);
    page.setEnabled(true);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(innerEdit->isEnabled());
}

// ---- Start-up -----------------------------------------------------------------------------------------

TEST_F(ExplorerWindow, StartsOnTheConfiguredFileElseDruvAliasesIniOfTheWorkingFolder)
{
    // One start-up case: which alias file is configured, whether the expected file exists, and
    // which path the window should open.
    struct TCase
    {
        const char* What;
        const char* CfgFile; // relative to the working folder; empty: none configured
        bool FileExists;
        const char* Expected;
    };
    // Without a configured file the window falls back to DruvAliases.ini in the working folder
    // whether or not that file exists; a configured file wins.
    const TCase cases[] = {
        {"nothing configured, no file", "", false, "DruvAliases.ini"},
        {"nothing configured, the working folder's file", "", true, "DruvAliases.ini"},
        {"a configured file", "conf/aliases.ini", true, "conf/aliases.ini"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from an empty registry and no working-folder file, so a configuration
        // or file from the case before cannot leak in.
        ClearRegistry();
        QFile::remove(Path(QStringLiteral("DruvAliases.ini")));
        const QString expected = Path(QString::fromLatin1(c.Expected));
        // A non-empty C string: only then is a file configured.
        if (*c.CfgFile)
            TDruvEnvironmentZQ::WriteCfgFileName(Path(QString::fromLatin1(c.CfgFile)));
        if (c.FileExists) {
            // The configured case lives in a subfolder, which must exist before the file can be
            // written.
            QDir().mkpath(QFileInfo(expected).path());
            WriteAliases(expected, {QStringLiteral("A"), QStringLiteral("B")});
        }

        TfrmDruvExplorerZQ& window = NewWindow();
        // The storage is the single top-level item; its caption is the full file path.
        ASSERT_EQ(window.tvLeft->topLevelItemCount(), 1);
        EXPECT_EQ(Top()->text(0), expected);
        ASSERT_NE(window.RootNode(), nullptr);
        EXPECT_EQ(window.RootNode()->FileName(), expected);
        EXPECT_TRUE(window.RootNode()->Active()) << "the storage is read at start";
        EXPECT_TRUE(Top()->isExpanded());
        // When no file exists, the storage still opens, with no aliases.
        EXPECT_EQ(ChildTexts(Top()), c.FileExists ? QStringList({"A", "B"}) : QStringList());
        EXPECT_EQ(window.lblPageTitle->text(), expected) << "the storage page is shown";
        EXPECT_TRUE(window.stbVersion->text().startsWith(QStringLiteral("Version: ")));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    }
}

TEST_F(ExplorerWindow, InstallsThePageFactoryAndThePrompterForItsLifetime)
{
    // While the window lives, the shared page factory and prompter are installed, and the prompter
    // routes into the fixture's recorded errors and queued file answers.
    NewWindow();
    ASSERT_NE(TDruvExplorerUiZQ::PageFactory(), nullptr);
    ASSERT_NE(TDruvExplorerUiZQ::Prompter(), nullptr);
    TDruvExplorerUiZQ::Prompter()->ShowError(QStringLiteral("shown"));
    EXPECT_EQ(Errors, QStringList({"shown"})) << "the shared error box";
    // The next file dialog answers with this path.
    Files = {Path(QStringLiteral("chosen.xml"))};
    QString chosen;
    EXPECT_TRUE(TDruvExplorerUiZQ::Prompter()->ChooseOpenFile(QStringLiteral("Title"), QString(),
                                                              QStringLiteral("Any|*.*"), chosen));
    EXPECT_EQ(chosen, Path(QStringLiteral("chosen.xml")));

    // Destroying the window must uninstall both, so no later code reaches a prompter of a dead
    // window.
    FWindow.reset();
    EXPECT_EQ(TDruvExplorerUiZQ::PageFactory(), nullptr);
    EXPECT_EQ(TDruvExplorerUiZQ::Prompter(), nullptr);
}

// A "yes" string where a number is expected makes the stored options unreadable as a whole.
TEST_F(ExplorerWindow, OptionsThatCannotBeReadLeaveTheDefaultsAndAreReportedOnceTheWindowShows)
{
    {
        Registry registry(RegistryHive::CurrentUser);
        ASSERT_TRUE(registry.openKey(TDruvExplorerOptionsZQ::RegistryKey(), true));
        registry.writeString(QStringLiteral("FuncMask"), QStringLiteral("Z*"));
        registry.writeString(QStringLiteral("ShowHints"), QStringLiteral("yes")); // a truth value is a number
    }
    // The window is created without being shown, so the check below can see that the error waits
    // for the first show.
    TfrmDruvExplorerZQ& window = NewWindow(false);
    Flush();
    EXPECT_TRUE(Errors.isEmpty()) << "nothing is reported before the window shows";
    // The FuncMask value "Z*" is itself valid but is dropped too: one bad value leaves the
    // defaults for every option.
    EXPECT_EQ(window.Options()->FunctionFilter(), QStringLiteral("RFC*")) << "the defaults for the session";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Flush();
    EXPECT_EQ(Errors.size(), 1) << Errors.join(u'\n').toStdString();
    // Hiding and showing again must not repeat the message.
    window.hide();
    window.show();
    Flush();
    EXPECT_EQ(Errors.size(), 1) << "reported once";

    // Failing to read must not rewrite the stored options: FuncMask stays "Z*" and ShowHints keeps
    // its string type.
    Registry registry(RegistryHive::CurrentUser);
    ASSERT_TRUE(registry.openKey(TDruvExplorerOptionsZQ::RegistryKey(), false));
    EXPECT_EQ(registry.readString(QStringLiteral("FuncMask")), QStringLiteral("Z*")) << "nothing written back";
    EXPECT_EQ(registry.dataType(QStringLiteral("ShowHints")), zq::platform::RegistryDataType::String);
}

TEST_F(ExplorerWindow, ADamagedUserHiveLeavesTheStorageOnDruvAliasesIniWithOneMessageAtStart)
{
    // The user hive is a JSON file in the folder named by PELK_REGISTRY_DIR, which the test
    // program's main points at a temporary folder when it is unset.
    const QString hive = QDir(qEnvironmentVariable("PELK_REGISTRY_DIR")).filePath(QStringLiteral("HKEY_CURRENT_USER.json"));
    QFile file(hive);
    const bool existed = file.exists();
    // The hive's current bytes, kept so they can be put back afterwards.
    QByteArray intact;
    if (existed) {
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << hive.toStdString();
        intact = file.readAll();
        file.close();
    }
    // The hive is put back however the test ends: the fixture's clean-up reads it.
    const std::unique_ptr<QFile, std::function<void(QFile*)>> restore(&file, [existed, &intact](QFile* f) {
        if (!existed) {
            f->remove();
            return;
        }
        f->open(QIODevice::WriteOnly | QIODevice::Truncate);
        f->write(intact);
        f->close();
    });
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Unfinished JSON, so the hive cannot be parsed.
    file.write("{ \"keys\": [ damaged");
    file.close();
    WriteAliases(Path(QStringLiteral("DruvAliases.ini")), {QStringLiteral("A")});

    QList<const QWidget*> parents;
    TGuiPromptsZQ prompts = Prompts();
    // The error prompt is replaced to record the parent widget as well, to check which window owns
    // the message box.
    prompts.Error = [this, &parents](QWidget* parent, const QString&, const QString& text) {
        parents << parent;
        Errors << text;
    };
    // The scope is built before the window so the window's start-up already reports through this
    // prompt.
    const TGuiPromptsScopeZQ scope(prompts);
    TfrmDruvExplorerZQ& window = NewWindow(false);
    Flush();
    EXPECT_TRUE(Errors.isEmpty()) << "nothing is reported before the window shows: " << Errors.join(u'\n').toStdString();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Flush();
    ASSERT_EQ(Errors.size(), 1) << Errors.join(u'\n').toStdString();
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("HKEY_CURRENT_USER.json"))) << Errors[0].toStdString();
    // The message is shown with the window as its parent, not as a box without owner.
    EXPECT_EQ(parents, QList<const QWidget*>{&window}) << "the message box belongs to the window";
    ASSERT_NE(window.RootNode(), nullptr);
    // Despite the broken hive, the storage still opens the working folder's file.
    EXPECT_EQ(window.RootNode()->FileName(), Path(QStringLiteral("DruvAliases.ini")));
    EXPECT_EQ(ChildTexts(Top()), QStringList{QStringLiteral("A")});

    // New and Open work on.
    Errors.clear();
    // New and Open must not run into further registry errors after the start-up message.
    Trigger(window.actFileNew);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    ASSERT_NE(window.RootNode(), nullptr);
    Files = {Path(QStringLiteral("DruvAliases.ini"))};
    Trigger(window.actFileOpen);
    EXPECT_EQ(FileDialogs.size(), 1) << "the open dialog shows";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    EXPECT_EQ(ChildTexts(Top()), QStringList{QStringLiteral("A")});
}

TEST_F(ExplorerWindow, TheOptionsCommandAppliesTheOptionsAndSavesThemOnOkOnly)
{
    TfrmDruvExplorerZQ& window = NewWindow();
    const QString traceFile = Path(QStringLiteral("trace.txt"));
    // Builds a dialog step that changes the options form and then presses OK or Cancel;
    // dynamic_cast to a reference throws std::bad_cast if another dialog shows instead.
    const auto options = [](const std::function<void(TfrmDruvExplorerOptionsZQ&)>& change, bool ok) {
        return [change, ok](QDialog& dialog) {
            auto& form = dynamic_cast<TfrmDruvExplorerOptionsZQ&>(dialog);
            change(form);
            QTest::mouseClick(ok ? form.btnOk : form.btnCancel, Qt::LeftButton);
        };
    };
    // The stored function filter, or an empty string when the options key does not exist yet.
    const auto storedFilter = [] {
        Registry registry(RegistryHive::CurrentUser);
        return registry.openKey(TDruvExplorerOptionsZQ::RegistryKey(), false)
                   ? registry.readString(QStringLiteral("FuncMask"))
                   : QString();
    };
    {
        // The driver answers the next two dialogs in order: first the filter and hints are changed
        // and Cancel is pressed, then the filter and tracing are changed and OK is pressed.
        const TDialogDriver driver({options(
                                       [](TfrmDruvExplorerOptionsZQ& form) {
                                           form.edtFuncFilter->setText(QStringLiteral("Z*"));
                                           form.chkShowHints->setChecked(false);
                                       },
                                       false),
                                    options(
                                        [&](TfrmDruvExplorerOptionsZQ& form) {
                                            form.edtFuncFilter->setText(QStringLiteral("Z*"));
                                            form.chkTraceEnabled->setChecked(true);
                                            form.edtTraceFileName->setText(traceFile);
                                        },
                                        true)},
                                   Prompts());
        Trigger(window.actToolsOptions);
        // Cancel leaves the session's filter at the default "RFC*" and writes nothing.
        EXPECT_EQ(window.Options()->FunctionFilter(), QStringLiteral("RFC*")) << "Cancel changes nothing";
        EXPECT_TRUE(storedFilter().isEmpty()) << "and saves nothing";

        Trigger(window.actToolsOptions);
        // Two runs show that both Options commands really opened the dialog.
        EXPECT_EQ(driver.Runs(), 2u);
    }
    // Checked after the driver's scope has ended, so only the OK run could have written "Z*".
    EXPECT_EQ(storedFilter(), QStringLiteral("Z*"));
    bool tracing = false;
    QString fileName;
    // Reads the library's tracing state, which the window set from the accepted options.
    DruvGetTracing(tracing, fileName);
    EXPECT_TRUE(tracing) << "the window switches the library's tracing";
    EXPECT_EQ(fileName, traceFile);

    // Switching tracing off again leaves the library untraced for the tests that follow.
    window.Options()->SetTracing(false);
    DruvGetTracing(tracing, fileName);
    EXPECT_FALSE(tracing);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerWindow, TheAboutCommandShowsTheAboutWindow)
{
    TfrmDruvExplorerZQ& window = NewWindow();
    // The step checks only the dialog's type; any dialog other than the about window fails it.
    const TDialogDriver driver(
        {[](QDialog& dialog) { EXPECT_NE(dynamic_cast<TfrmDruvAboutZQ*>(&dialog), nullptr) << "the about window"; }},
        Prompts());
    Trigger(window.actHelpAbout);
    EXPECT_EQ(driver.Runs(), 1u);
}

TEST(ExplorerProgram, CarriesTheVersionRecordThatTheAboutWindowAndTheStatusBarShow)
{
    QString description, versionText, versionNumber, copyright, comments;
    // Reads the version record of the program named by PELK_EXPLORER_PROGRAM; its description is
    // fixed text and its version text must not be empty.
    ASSERT_TRUE(DruvGetVersionInfo(QStringLiteral(PELK_EXPLORER_PROGRAM), description, versionText, versionNumber,
                                   copyright, comments));
    EXPECT_EQ(description, QStringLiteral("Pelklink Explorer"));
    EXPECT_FALSE(versionText.isEmpty());
}

// ---- File commands ------------------------------------------------------------------------------------

TEST_F(ExplorerWindow, SaveAsWritesEveryAliasIntoTheNewFileAndTheWindowThenWorksOnIt)
{
    const QString original = Path(QStringLiteral("DruvAliases.ini"));
    const QString other = Path(QStringLiteral("other.ini"));
    WriteAliases(original, {QStringLiteral("A"), QStringLiteral("B")});
    WriteAliases(other, {QStringLiteral("Z")});
    TfrmDruvExplorerZQ& window = NewWindow();

    // This edit exists only on B's page until the page is left.
    TypeAliasName(AliasItem(QStringLiteral("B")), QStringLiteral("B2"));
    EXPECT_TRUE(window.actFileSave->isEnabled()) << "the page holds an edit";
    // Selecting the storage page leaves B's page, so the name B2 goes into the node before the new
    // alias is added.
    AddConnection(); // leaves the page of B2: the edit goes into the node
    ASSERT_EQ(ChildTexts(Top()), QStringList({"A", "B2", "Connection #3"}));

    Files = {other};
    // The queued path answers the save dialog, so other.ini, which held Z, is overwritten.
    Trigger(window.actFileSaveAs);
    EXPECT_EQ(FileDialogs, QStringList({"Save Connection Alias Storage File As"}));
    EXPECT_TRUE(Questions.isEmpty()) << Questions.join(u'\n').toStdString();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    // Z is gone: Save As replaces the file's content instead of merging into it.
    EXPECT_EQ(AliasNames(other), QStringList({"A", "B2", "Connection #3"})) << "every alias, and only these";
    EXPECT_EQ(LogonOf(other, QStringLiteral("B2")), QStringLiteral("pelkdemo/00/100/DEMO/EN")) << "with its values";
    EXPECT_EQ(AliasNames(original), QStringList({"A", "B"})) << "the file that was open is untouched";
    EXPECT_EQ(window.RootNode()->FileName(), other);
    EXPECT_EQ(Top()->text(0), other);
    // After Save As the storage is on the new file and counts as unmodified, so Save is disabled
    // again.
    EXPECT_FALSE(window.RootNode()->Modified());
    EXPECT_FALSE(window.actFileSave->isEnabled());
    EXPECT_EQ(ChildTexts(Top()), QStringList({"A", "B2", "Connection #3"}));

    // A second edit and Save must go to the new file, leaving the old one unchanged.
    TypeAliasName(AliasItem(QStringLiteral("A")), QStringLiteral("A2"));
    Trigger(window.actFileSave);
    EXPECT_EQ(AliasNames(other), QStringList({"A2", "B2", "Connection #3"})) << "the window works on the new file";
    EXPECT_EQ(AliasNames(original), QStringList({"A", "B"}));
    EXPECT_FALSE(window.actFileSave->isEnabled());
}

// Save As replaced an existing file by one readable by its owner only, whatever its owner had
// given it; a new file is still owner-only (it may hold passwords).
TEST_F(ExplorerWindow, SaveAsKeepsThePermissionsOfTheFileItReplaces)
{
    // The group and other permission bits, the only ones the two checks compare.
    constexpr QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    const QString replaced = Path(QStringLiteral("shared.ini"));
    const QString created = Path(QStringLiteral("created.ini"));
    WriteAliases(Path(QStringLiteral("DruvAliases.ini")), {QStringLiteral("A")});
    WriteAliases(replaced, {QStringLiteral("Z")});
    // Owner read-write plus group read, so the check can see whether the group bit survives a Save
    // As.
    ASSERT_TRUE(QFile::setPermissions(replaced, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    TfrmDruvExplorerZQ& window = NewWindow();

    // The existing file first, then a new one.
    for (const QString& target : {replaced, created}) {
        Files = {target};
        Trigger(window.actFileSaveAs);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
        EXPECT_EQ(AliasNames(target), QStringList({"A"}));
    }
    // The replaced file keeps its group read bit; the new file gets no group or other bits at all.
    EXPECT_EQ(QFile::permissions(replaced) & others, QFile::ReadGroup);
    EXPECT_EQ(QFile::permissions(created) & others, QFile::Permissions());
}

TEST_F(ExplorerWindow, NewStartsAnEmptyStorageThatAsksForItsFileAtTheFirstSave)
{
    const QString working = Path(QStringLiteral("DruvAliases.ini"));
    const QString created = Path(QStringLiteral("new.ini"));
    // Aliases in the working folder's file, to show that New does not load them.
    WriteAliases(working, {QStringLiteral("A"), QStringLiteral("B")});
    TfrmDruvExplorerZQ& window = NewWindow();

    Trigger(window.actFileNew);
    // New asks nothing because the storage was unmodified.
    EXPECT_TRUE(Questions.isEmpty()) << "nothing was modified";
    ASSERT_NE(window.RootNode(), nullptr);
    // A new storage has no file name; its caption is "Connection Storage" until it is saved.
    EXPECT_TRUE(window.RootNode()->FileName().isEmpty());
    EXPECT_EQ(Top()->text(0), QStringLiteral("Connection Storage"));
    EXPECT_TRUE(window.RootNode()->Active());
    EXPECT_EQ(ChildTexts(Top()), QStringList()) << "not the aliases of the working folder's file";
    EXPECT_EQ(window.tvLeft->currentItem(), Top());

    AddConnection();
    EXPECT_EQ(ChildTexts(Top()), QStringList({"Connection #1"}));
    EXPECT_TRUE(window.actFileSave->isEnabled());

    // An empty path makes the save dialog count as cancelled.
    Files = {QString()}; // the save dialog is cancelled
    Trigger(window.actFileSave);
    // A cancelled save leaves the storage modified and writes no file.
    EXPECT_TRUE(window.RootNode()->Modified());
    EXPECT_FALSE(QFile::exists(created));

    Files = {created};
    Trigger(window.actFileSave);
    // Two save dialogs: a storage without a file asks for one at every save until it has one.
    EXPECT_EQ(FileDialogs.size(), 2);
    EXPECT_EQ(AliasNames(created), QStringList({"Connection #1"}));
    EXPECT_EQ(QFile::permissions(created) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions())
        << "an alias file may hold passwords: readable by its owner only";
    EXPECT_EQ(window.RootNode()->FileName(), created);
    EXPECT_EQ(Top()->text(0), created);
    EXPECT_FALSE(window.RootNode()->Modified());
    EXPECT_EQ(AliasNames(working), QStringList({"A", "B"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerWindow, CloseAndOpenAskToSaveAModifiedStorage)
{
    // One case: the command, the answer to the save question, and the expected file content,
    // storage and tree afterwards.
    struct TCase
    {
        bool Open; // else Close
        TGuiAnswerZQ Answer;
        QStringList Stored;  // the aliases of the file that was open, afterwards
        const char* Storage; // the file the window is on afterwards; empty: none
        QStringList Shown;   // the alias items afterwards
    };
    // After saving, the file holds A plus the added alias, "Connection #2".
    const QStringList added = {"A", "Connection #2"};
    // Close with Yes or No leaves no storage; Open with Yes or No moves to other.ini; Cancel on
    // either keeps DruvAliases.ini with its unsaved alias.
    const TCase cases[] = {
        {false, TGuiAnswerZQ::Yes, added, "", {}},
        {false, TGuiAnswerZQ::No, {"A"}, "", {}},
        {false, TGuiAnswerZQ::Cancel, {"A"}, "DruvAliases.ini", added},
        {true, TGuiAnswerZQ::Yes, added, "other.ini", {"Z"}},
        {true, TGuiAnswerZQ::No, {"A"}, "other.ini", {"Z"}},
        {true, TGuiAnswerZQ::Cancel, {"A"}, "DruvAliases.ini", added},
    };
    const QString original = Path(QStringLiteral("DruvAliases.ini"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.Open ? "Open, " : "Close, ") << AnswerName(c.Answer));
        // Both files are rebuilt for each case because the previous case may have saved into
        // DruvAliases.ini.
        QFile::remove(original);
        WriteAliases(original, {QStringLiteral("A")});
        QFile::remove(Path(QStringLiteral("other.ini")));
        WriteAliases(Path(QStringLiteral("other.ini")), {QStringLiteral("Z")});
        TfrmDruvExplorerZQ& window = NewWindow();
        AddConnection();
        // Only the question of this case's command is checked, not any from start-up or adding.
        Questions.clear();
        FileDialogs.clear();
        Answers = {c.Answer};
        if (c.Open)
            Files = {Path(QStringLiteral("other.ini"))};

        Trigger(c.Open ? window.actFileOpen : window.actFileClose);
        // The question comes first, exactly once, and names the file that was open.
        EXPECT_EQ(Questions, QStringList({QStringLiteral("YesNoCancel: ") + kQuestionText.arg(original)}));
        EXPECT_EQ(AliasNames(original), c.Stored);
        if (!*c.Storage) {
            EXPECT_EQ(window.RootNode(), nullptr);
            EXPECT_EQ(window.tvLeft->topLevelItemCount(), 0);
            EXPECT_FALSE(window.actFileClose->isEnabled());
            EXPECT_FALSE(window.actFileSaveAs->isEnabled());
        } else {
            ASSERT_NE(window.RootNode(), nullptr);
            EXPECT_EQ(window.RootNode()->FileName(), Path(QString::fromLatin1(c.Storage)));
            EXPECT_EQ(Top()->text(0), window.RootNode()->FileName());
            EXPECT_EQ(ChildTexts(Top()), c.Shown);
            // Only Cancel leaves the storage modified; after Yes or No the window is on a freshly
            // read file.
            EXPECT_EQ(window.RootNode()->Modified(), c.Answer == TGuiAnswerZQ::Cancel);
        }
        // The open dialog appears only after the question is answered Yes or No, because Cancel
        // ends the command before it.
        EXPECT_EQ(FileDialogs.size(), c.Open && c.Answer != TGuiAnswerZQ::Cancel ? 1 : 0)
            << "Cancel keeps working with the file: no dialog";
        // Leftover queued answers must not reach the next case.
        Files.clear();
        Answers.clear();
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerWindow, WithoutConfirmationsAModifiedStorageIsSavedSilently)
{
    const QString original = Path(QStringLiteral("DruvAliases.ini"));
    const QString other = Path(QStringLiteral("other.ini"));
    WriteAliases(other, {QStringLiteral("Z")});
    // The same check for each of the three commands; a fresh window for each.
    for (const char* command : {"New", "Open", "Close"}) {
        SCOPED_TRACE(command);
        QFile::remove(original);
        WriteAliases(original, {QStringLiteral("A")});
        TfrmDruvExplorerZQ& window = NewWindow();
        // With confirmations off, each command saves the modified storage without asking.
        window.Options()->SetShowConfirmations(false);
        AddConnection();
        const QString name = QString::fromLatin1(command);
        if (name == QLatin1String("Open"))
            Files = {other};
        Trigger(name == QLatin1String("New") ? window.actFileNew
                : name == QLatin1String("Open") ? window.actFileOpen
                                                : window.actFileClose);
        EXPECT_TRUE(Questions.isEmpty()) << Questions.join(u'\n').toStdString();
        EXPECT_EQ(AliasNames(original), QStringList({"A", "Connection #2"}));
    }
}

TEST_F(ExplorerWindow, CancellingTheOpenDialogKeepsWhatWasOpen)
{
    WriteAliases(Path(QStringLiteral("DruvAliases.ini")), {QStringLiteral("A")});
    TfrmDruvExplorerZQ& window = NewWindow();

    // An empty path cancels the open dialog.
    Files = {QString()};
    Trigger(window.actFileOpen);
    ASSERT_NE(window.RootNode(), nullptr);
    // The storage that was open stays, with its aliases.
    EXPECT_EQ(window.RootNode()->FileName(), Path(QStringLiteral("DruvAliases.ini")));
    EXPECT_EQ(ChildTexts(Top()), QStringList({"A"}));

    // After Close there is no storage; the window creates one for the open dialog.
    Trigger(window.actFileClose);
    Files = {QString()};
    Trigger(window.actFileOpen);
    // Cancelling drops that storage again instead of leaving an empty one.
    EXPECT_EQ(window.RootNode(), nullptr) << "the storage made for the dialog is dropped";
    EXPECT_EQ(window.tvLeft->topLevelItemCount(), 0);
    EXPECT_EQ(FileDialogs, QStringList({"Select Connection Alias Storage File", "Select Connection Alias Storage File"}));
}

TEST_F(ExplorerWindow, OpenDefaultThatTheUserCancelsKeepsTheStorageOnItsFile)
{
    const QString defaultFile = Path(QStringLiteral("default.ini"));
    const QString other = Path(QStringLiteral("other.ini"));
    WriteAliases(defaultFile, {QStringLiteral("D")});
    WriteAliases(other, {QStringLiteral("Z")});
    // Configures default.ini as the default file, so the window starts on it.
    TDruvEnvironmentZQ::WriteCfgFileName(defaultFile);
    TfrmDruvExplorerZQ& window = NewWindow();
    Files = {other};
    Trigger(window.actFileOpen);
    // The alias is added to other.ini's storage, which held Z, so it becomes "Connection #2".
    AddConnection();

    Answers = {TGuiAnswerZQ::Cancel};
    Select(Top());
    ASSERT_NE(RootPage(), nullptr);
    // Open Default on a modified storage asks first.
    RootPage()->acFileOpenDefault->trigger();
    Flush();
    EXPECT_EQ(Questions.size(), 1);
    EXPECT_EQ(window.RootNode()->FileName(), other) << "still on the file it works on";
    EXPECT_EQ(Top()->text(0), other);
    // Cancel keeps the storage on other.ini with the unsaved alias.
    EXPECT_TRUE(window.RootNode()->Modified());
    EXPECT_EQ(ChildTexts(Top()), QStringList({"Z", "Connection #2"}));

    Answers = {TGuiAnswerZQ::Yes};
    Select(Top());
    ASSERT_NE(RootPage(), nullptr);
    RootPage()->acFileOpenDefault->trigger();
    Flush();
    // Yes saves into other.ini before the default file is opened.
    EXPECT_EQ(AliasNames(other), QStringList({"Connection #2", "Z"})) << "saved into the file that was open";
    EXPECT_EQ(window.RootNode()->FileName(), defaultFile);
    EXPECT_EQ(ChildTexts(Top()), QStringList({"D"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerWindow, ClosingTheWindowAsksToSaveAndCancelKeepsItOpen)
{
    const QString original = Path(QStringLiteral("DruvAliases.ini"));
    // Closing the window: whether it closes, and what the file holds, for each answer.
    const struct
    {
        TGuiAnswerZQ Answer;
        bool Closes;
        QStringList Stored;
    } cases[] = {
        {TGuiAnswerZQ::Cancel, false, {"A"}},
        {TGuiAnswerZQ::No, true, {"A"}},
        {TGuiAnswerZQ::Yes, true, {"A2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(AnswerName(c.Answer));
        QFile::remove(original);
        WriteAliases(original, {QStringLiteral("A")});
        TfrmDruvExplorerZQ& window = NewWindow();
        // The edit is not in the node yet, but closing still counts it as a modification and asks.
        TypeAliasName(AliasItem(QStringLiteral("A")), QStringLiteral("A2")); // an edit only the page holds
        Questions.clear();
        Answers = {c.Answer};
        // close() returns false when the close is cancelled, and the window stays visible.
        EXPECT_EQ(window.close(), c.Closes);
        EXPECT_EQ(window.isVisible(), !c.Closes);
        EXPECT_EQ(Questions.size(), 1);
        EXPECT_EQ(AliasNames(original), c.Stored);
    }
}

// ---- The tree -----------------------------------------------------------------------------------------

TEST_F(ExplorerWindow, RenamingAnAliasInTheTreeChecksTheNewName)
{
    // Each typed name and the error it should give; an empty error means the rename succeeds.
    const struct
    {
        const char* Typed;
        const char* Error; // empty: renamed
    } cases[] = {
        {"", "Name of Connection cannot be empty."},
        {"b", "Connection alias b already exists"},
        {"C", ""},
    };
    WriteAliases(Path(QStringLiteral("DruvAliases.ini")), {QStringLiteral("A"), QStringLiteral("B")});
    TfrmDruvExplorerZQ& window = NewWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        Errors.clear();
        QTreeWidgetItem* item = AliasItem(QStringLiteral("A"));
        ASSERT_NE(item, nullptr);
        Select(item);
        // F2 reaches the page's Rename only while the tree has the focus.
        window.tvLeft->setFocus();
        QTest::keyClick(window.tvLeft, Qt::Key_F2); // the page's Rename, while the tree has the focus
        // The caption editor is a line edit inside the tree's viewport.
        auto* editor = window.tvLeft->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << "F2 starts editing the item's caption";
        // The window is in its editing state while the caption editor is open and leaves it when
        // editing ends.
        EXPECT_TRUE(window.InState(TfrmDruvExplorerZQ::esEditing));
        editor->setText(QString::fromLatin1(c.Typed));
        QTest::keyClick(editor, Qt::Key_Return);
        Flush();
        EXPECT_FALSE(window.InState(TfrmDruvExplorerZQ::esEditing));
        const auto* node = dynamic_cast<const TDruvAliasNodeZQ*>(TfrmDruvExplorerZQ::NodeOfItem(item));
        ASSERT_NE(node, nullptr);
        // A rejected name gives exactly one error, and both the caption and the node's name go
        // back to A.
        if (*c.Error) {
            EXPECT_EQ(Errors, QStringList({QString::fromLatin1(c.Error)}));
            EXPECT_EQ(item->text(0), QStringLiteral("A")) << "the old text is back";
            EXPECT_EQ(node->Name(), QStringLiteral("A"));
        } else {
            EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
            EXPECT_EQ(item->text(0), QStringLiteral("C"));
            EXPECT_EQ(node->Name(), QStringLiteral("C"));
            // A successful rename also reaches the alias page's name field and marks the storage
            // as modified, enabling Save.
            ASSERT_NE(AliasPage(), nullptr);
            EXPECT_EQ(AliasPage()->edtName->text(), QStringLiteral("C"));
            EXPECT_TRUE(window.actFileSave->isEnabled());
        }
    }
}

TEST_F(ExplorerWindow, TheDeleteKeyInTheTreeDeletesTheSelectedAliasAfterAsking)
{
    const QString original = Path(QStringLiteral("DruvAliases.ini"));
    WriteAliases(original, {QStringLiteral("A"), QStringLiteral("B")});
    TfrmDruvExplorerZQ& window = NewWindow();
    window.Options()->SetShowHints(false); // the window's tool tip filter must not see the key too
    Select(AliasItem(QStringLiteral("B")));
    window.tvLeft->setFocus();

    // No keeps the alias.
    Answers = {TGuiAnswerZQ::No};
    QTest::keyClick(window.tvLeft, Qt::Key_Delete);
    Flush();
    EXPECT_EQ(Questions, QStringList({"YesNo: Do you want to delete B?"}));
    EXPECT_EQ(ChildTexts(Top()), QStringList({"A", "B"}));

    // A guarded pointer to B's page, to see whether the page is deleted after the alias goes.
    const QPointer<TfrmDruvBaseNodeZQ> page(window.Page());
    Answers = {TGuiAnswerZQ::Yes};
    QTest::keyClick(window.tvLeft, Qt::Key_Delete);
    Flush();
    EXPECT_EQ(ChildTexts(Top()), QStringList({"A"}));
    // Deleting writes the file at once; no Save is needed.
    EXPECT_EQ(AliasNames(original), QStringList({"A"}));
    // The storage item becomes current and its page replaces the deleted alias's.
    EXPECT_EQ(window.tvLeft->currentItem(), Top());
    EXPECT_NE(RootPage(), nullptr) << "the storage's page replaces the deleted alias's";
    EXPECT_TRUE(page.isNull()) << "the alias's page is gone once its handler has returned";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerWindow, ThePagePopupIsMergedIntoTheTreePopup)
{
    WriteAliases(Path(QStringLiteral("DruvAliases.ini")), {QStringLiteral("A")});
    TfrmDruvExplorerZQ& window = NewWindow();
    // Sends a mouse context-menu event at the item's centre; the position is in viewport
    // coordinates and the global one is mapped from it.
    const auto popUpAt = [&](QTreeWidgetItem* item) {
        const QPoint position = window.tvLeft->visualItemRect(item).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, window.tvLeft->viewport()->mapToGlobal(position));
        QCoreApplication::sendEvent(window.tvLeft->viewport(), &event);
        Flush();
    };

    popUpAt(AliasItem(QStringLiteral("A")));
    // The popup first makes the item under the mouse current, so its page supplies the actions.
    EXPECT_EQ(window.tvLeft->currentItem(), AliasItem(QStringLiteral("A"))) << "the item under the mouse";
    ASSERT_NE(AliasPage(), nullptr);
    EXPECT_TRUE(window.pmTree->isVisible());
    // The tree popup shows the page menu's own action objects, not copies.
    EXPECT_EQ(window.pmTree->actions(), AliasPage()->pmConnectionMenu->actions()) << "the page's own actions";
    EXPECT_EQ(ActionTexts(window.pmTree->actions()), QStringList({"Connect", "Disconnect", "-", "Delete", "Rename"}));
    // Not connected yet: Connect is enabled and Disconnect is not.
    EXPECT_TRUE(AliasPage()->actConnectionOpen->isEnabled());
    EXPECT_FALSE(AliasPage()->actConnectionClose->isEnabled());
    // Closing the menu lets the next popup start fresh.
    window.pmTree->close();

    popUpAt(Top());
    ASSERT_NE(RootPage(), nullptr);
    EXPECT_EQ(ActionTexts(window.pmTree->actions()),
              QStringList({"Add New Connection", "-", "Open Default", "Set As Default", "Reset Default"}));
    window.pmTree->close();
}

// ---- Connecting ---------------------------------------------------------------------------------------

/// A login dialog step: the password typed and Login pressed, or Cancel with an empty password.
TDialogDriver::TStep Login(const QString& password)
{
    // An empty password means Cancel is pressed; the password field is not touched then.
    return [password](QDialog& dialog) {
        // Throws std::bad_cast if a dialog other than the login shows.
        auto& form = dynamic_cast<TfrmDruvClientVclLoginZQ&>(dialog);
        if (password.isEmpty()) {
            QTest::mouseClick(form.btnCancel, Qt::LeftButton);
            return;
        }
        form.edtPassword->setText(password);
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
    };
}

TEST_F(ExplorerWindow, ExpandingAnAliasConnectsItThroughTheLoginDialog)
{
    // The demo user's password connects; a wrong one gives one error; Cancel connects nothing and
    // reports nothing.
    const struct
    {
        const char* What;
        const char* Password; // empty: the login is cancelled
        bool Connected;
        int Errors;
    } cases[] = {
        {"the demo user's password", "demo", true, 0},
        {"a wrong password", "wrong", false, 1},
        {"a cancelled login", "", false, 0},
    };
    WriteAliases(Path(QStringLiteral("DruvAliases.ini")), {QStringLiteral("A")});
    TfrmDruvExplorerZQ& window = NewWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Errors.clear();
        QTreeWidgetItem* item = AliasItem(QStringLiteral("A"));
        ASSERT_NE(item, nullptr);
        // Taken before expanding, so the same node can be checked after a failed connect.
        TDruvBaseNodeZQ* node = TfrmDruvExplorerZQ::NodeOfItem(item);
        {
            // The driver's scope ends after each expand, so every case must show the login dialog
            // exactly once.
            const TDialogDriver driver({Login(QString::fromLatin1(c.Password))}, Prompts());
            item->setExpanded(true);
            Flush();
            EXPECT_EQ(driver.Runs(), 1u) << "the login dialog shows at every connect";
        }
        EXPECT_EQ(node->Active(), c.Connected);
        EXPECT_EQ(item->isExpanded(), c.Connected) << "a failed connect collapses the item again";
        // The item's image index: 1 while connected, 2 when not.
        EXPECT_EQ(item->data(0, Qt::UserRole + 1).toInt(), c.Connected ? 1 : 2) << "the item's image";
        EXPECT_EQ(Errors.size(), c.Errors) << Errors.join(u'\n').toStdString();
        // Success and failure both end the wait bracket: the count is back at zero and no override
        // cursor is left.
        EXPECT_EQ(window.WaitCount(), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the default cursor again";
        EXPECT_EQ(window.lblPageTitle->text(), QStringLiteral("Connection"));
        if (c.Connected) {
            ASSERT_NE(AliasPage(), nullptr);
            EXPECT_TRUE(AliasPage()->actConnectionClose->isEnabled());
            // Disconnecting also collapses the item and sets the image back to 2.
            AliasPage()->actConnectionClose->trigger();
            Flush();
            EXPECT_FALSE(node->Active());
            EXPECT_FALSE(item->isExpanded());
            EXPECT_EQ(item->data(0, Qt::UserRole + 1).toInt(), 2);
        }
    }
}

TEST_F(ExplorerWindow, ExpandingAModifiedAliasSavesThatAliasFirst)
{
    const QString original = Path(QStringLiteral("DruvAliases.ini"));
    for (const TGuiAnswerZQ answer : {TGuiAnswerZQ::Cancel, TGuiAnswerZQ::Ok}) {
        SCOPED_TRACE(AnswerName(answer));
        QFile::remove(original);
        WriteAliases(original, {QStringLiteral("A"), QStringLiteral("B")});
        NewWindow();
        TypeAliasName(AliasItem(QStringLiteral("B")), QStringLiteral("B2"));
        // B2 holds an edit that only its page had; leaving the page moves it into the node, which
        // is then modified while another alias is current.
        Select(AliasItem(QStringLiteral("A"))); // B2 is modified and not the selected alias
        QTreeWidgetItem* item = AliasItem(QStringLiteral("B2"));
        ASSERT_NE(item, nullptr);
        TDruvBaseNodeZQ* node = TfrmDruvExplorerZQ::NodeOfItem(item);
        ASSERT_TRUE(node->Modified());

        Questions.clear();
        Answers = {answer};
        // Cancel should show no login at all, so its driver gets no steps.
        const bool ok = answer == TGuiAnswerZQ::Ok;
        {
            const TDialogDriver driver(ok ? std::vector<TDialogDriver::TStep>{Login(QStringLiteral("demo"))}
                                          : std::vector<TDialogDriver::TStep>{},
                                       Prompts());
            item->setExpanded(true);
            Flush();
        }
        // The question names the alias that must be saved, not the one that is current.
        EXPECT_EQ(Questions, QStringList({"OkCancel: To continue changes should be saved. Do you want to apply the "
                                          "changes for B2?"}));
        // Ok saves only then, and the file holds B2; Cancel leaves B, the node modified and the
        // alias not connected.
        EXPECT_EQ(AliasNames(original), ok ? QStringList({"A", "B2"}) : QStringList({"A", "B"}));
        EXPECT_EQ(node->Modified(), !ok);
        EXPECT_EQ(node->Active(), ok);
        EXPECT_EQ(item->isExpanded(), ok);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    }
}

TEST_F(ExplorerWindow, ExpandingAnItemThatIsNotCurrentMakesItCurrentSoThePageAndCommandsActOnIt)
{
    WriteAliases(Path(QStringLiteral("DruvAliases.ini")), {QStringLiteral("A"), QStringLiteral("B")});
    TfrmDruvExplorerZQ& window = NewWindow();
    // Each expand gets its own driver, so a login step from one expand cannot answer the next.
    const auto expand = [&](QTreeWidgetItem* item, std::vector<TDialogDriver::TStep> steps) {
        const TDialogDriver driver(std::move(steps), Prompts());
        item->setExpanded(true);
        Flush();
    };
    // Checks that the item is current, highlighted, and that the shown page belongs to its node.
    const auto expectCurrent = [&](QTreeWidgetItem* item) {
        EXPECT_EQ(window.tvLeft->currentItem(), item);
        EXPECT_TRUE(item->isSelected()) << "the current item is the highlighted one";
        ASSERT_NE(window.Page(), nullptr);
        EXPECT_EQ(window.Page()->ObjectNode(), TfrmDruvExplorerZQ::NodeOfItem(item));
    };
    QTreeWidgetItem* a = AliasItem(QStringLiteral("A"));
    QTreeWidgetItem* b = AliasItem(QStringLiteral("B"));
    ASSERT_TRUE(a && b);
    expand(a, {Login(QStringLiteral("demo"))});
    expectCurrent(a);

    // B expanded by its arrow while A is current.
    expand(b, {Login(QStringLiteral("demo"))});
    ASSERT_TRUE(TfrmDruvExplorerZQ::NodeOfItem(b)->Active());
    expectCurrent(b);

    // A's function list expanded by its arrow while B is current.
    QTreeWidgetItem* list = ChildNamed(a, QStringLiteral("RFC Function List"));
    ASSERT_NE(list, nullptr);
    expand(list, {});
    ASSERT_TRUE(TfrmDruvExplorerZQ::NodeOfItem(list)->Active());
    expectCurrent(list);

    // Disconnect on the page of the current alias disconnects that alias only.
    Select(b);
    expectCurrent(b);
    ASSERT_NE(AliasPage(), nullptr);
    Trigger(AliasPage()->actConnectionClose);
    EXPECT_FALSE(TfrmDruvExplorerZQ::NodeOfItem(b)->Active());
    EXPECT_TRUE(TfrmDruvExplorerZQ::NodeOfItem(a)->Active());
    expectCurrent(b);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerWindow, EndWaitWithoutBeginWaitLeavesTheCountAtZero)
{
    TfrmDruvExplorerZQ& window = NewWindow();
    // An EndWait without a BeginWait must not take the count below zero, or the next pair would
    // leave it unbalanced.
    window.EndWait();
    EXPECT_EQ(window.WaitCount(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Brackets nest: two BeginWait calls need two EndWait calls before the wait cursor goes.
    window.BeginWait();
    window.BeginWait();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    window.EndWait();
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "the outer bracket still waits";
    window.EndWait();
    // The extra EndWait again stops at zero.
    window.EndWait();
    EXPECT_EQ(window.WaitCount(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
