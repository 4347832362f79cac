// The alias editor and the SAP GUI import of the storage page, offscreen, in the explorer's window
// against the stand-in's demo system: what saving the page writes into the alias file, the
// enabling rules, the destinations of the RFC library's INI file, the connection report of the tab
// Info, and the import of landscape entries.

#include "DialogDriver.h"
#include "support/Standin.h"
#include "zqDruvAliasNodeFrm.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvExplorerFrm.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvRootNodeFrm.h"
#include "zqGuiPrompts.h"

#include "inifile/zqIniFile.h"
#include "registry/zqRegistryStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

#include <optional>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using pelk::test::TDialogDriver;

namespace {

/// Runs the events queued so far and those they queue (deferred calls and the action update after
/// them), and the deletion of released pages.
void Flush()
{
    // Three passes, because a pass may queue more work: a deferred call posted in the first pass
    // runs in the second, and the action update it posts runs in the third.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // processEvents leaves deleteLater requests undelivered, so they are sent here; pages released
    // by the window are deleted before the test looks again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Truncates and rewrites the whole file as UTF-8, with a newline after every line including the
// last. A failed open ends only this helper through the fatal assertion, so the caller goes on and
// fails later on the missing content.
void WriteLines(const QString& fileName, const QStringList& lines)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << fileName.toStdString();
    file.write((lines.join(u'\n') + u'\n').toUtf8());
}

/// What the alias file holds of an alias: its "key=value" lines, sorted.
QStringList SectionOf(const QString& fileName, const QString& alias)
{
    // Reads the file again from disk, so the result shows what saving really wrote, not what the
    // page holds in memory.
    const zq::platform::IniFile file(fileName);
    QStringList values = file.readSectionValues(alias);
    // Sorting makes the comparison independent of the order the writer puts keys in; expected
    // lists are passed through Sorted for the same reason.
    values.sort();
    return values;
}

// Takes the list by value, so a braced list of literals can be sorted in place and returned.
QStringList Sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

/// An environment variable set (or, with a null value, removed) for a scope.
class TEnvironmentScope
{
public:
    // A null QString removes the variable, while an empty but non-null one sets it to an empty
    // value; SetUp uses QString() to remove RFC_INI. The previous value and whether it existed are
    // both saved, so an unset variable is unset again, not left set to empty.
    TEnvironmentScope(const char* name, const QString& value)
        : FName(name), FSaved(qgetenv(name)), FWasSet(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    // Restores what the constructor found. Nested scopes on one name, as in the destinations test,
    // must end in reverse order to leave the first saved value.
    ~TEnvironmentScope()
    {
        if (FWasSet)
            qputenv(FName, FSaved);
        else
            qunsetenv(FName);
    }
    // A copy would restore the variable a second time from its own destructor, so copying is
    // forbidden.
    TEnvironmentScope(const TEnvironmentScope&) = delete;
    TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the scope; every caller here passes a
    // string literal.
    const char* FName;
    QByteArray FSaved;
    bool FWasSet;
};

/// A login dialog step: the password typed and Login pressed.
TDialogDriver::TStep Login(const QString& password)
{
    // The password is captured by value because the step runs later, when the driver meets the
    // dialog. The reference dynamic_cast throws std::bad_cast if the dialog shown is not the login
    // form.
    return [password](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmDruvClientVclLoginZQ&>(dialog);
        form.edtPassword->setText(password);
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
    };
}

/// A click on the check box's indicator (a click beside its text does not toggle it).
void Click(QCheckBox* box)
{
    // The click point is half the box's height from its top left corner, e.g. (10, 10) for a box
    // 20 pixels high, which lies on the indicator of a left-aligned check box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

/// The page's hint images.
QList<QLabel*> HintImages(const QWidget* page)
{
    // findChildren searches all descendants, so images on every tab count. The name must both
    // start with "img" and end with "Hint", e.g. imgMSServiceHint.
    QList<QLabel*> images;
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->objectName().startsWith(QLatin1String("img")) && label->objectName().endsWith(QLatin1String("Hint")))
            images << label;
    return images;
}

/// The names of the edits, lists and check boxes inside the container whose enabled state differs
/// from the expected one.
QStringList ControlsNotEnabled(const QWidget* container, bool expected)
{
    // Returning offenders rather than a bool lets EXPECT_EQ against an empty list print which
    // controls are wrong.
    QStringList names;
    for (QWidget* control : container->findChildren<QWidget*>()) {
        // Only line edits, combo boxes and check boxes count; labels, panels and buttons are
        // ignored whatever their state.
        const bool isControl = qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control)
                               || qobject_cast<QCheckBox*>(control);
        // Controls without an object name are skipped, so the result lists only named controls.
        if (isControl && !control->objectName().isEmpty() && control->isEnabled() != expected)
            names << control->objectName();
    }
    return names;
}

// The directory comes from a build macro, joined to the file name by string literal concatenation.
const QString kLandscape = QStringLiteral(PELK_EXPLORER_DEMO_DIR "/SAPUILandscape.xml");

// Each test runs in its own temporary directory with a cleared registry key, no RFC_INI, a private
// configuration folder and the prompts below installed. Each test also builds its window through
// NewWindow.
class ExplorerEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Static, so it is built on the first SetUp and kept for every later test of the run.
        static const pelk::test::UseStandin standin;
        ASSERT_TRUE(FDir.isValid());
        FSavedDir = QDir::currentPath();
        // Relative paths, including the alias file under Path, resolve into the temporary
        // directory from here on.
        ASSERT_TRUE(QDir::setCurrent(FDir.path()));
        // Cleared before the test as well as after it, so a test that crashed before TearDown
        // cannot leave keys for the next one.
        ClearRegistry();
        // No RFC library INI file unless a test writes one, and SAP Logon's default landscape file
        // in a folder of the test (where there is none): the machine's own files stay out.
        FRfcIni.emplace("RFC_INI", QString());
        // The folder "config" is not created, so the default landscape file is missing, as
        // TheStorageLists… expects.
        FConfigHome.emplace("XDG_CONFIG_HOME", Path(QStringLiteral("config")));
        // The prompts capture this fixture, so the scope is kept only until TearDown resets it.
        FScope.emplace(Prompts());
    }

    void TearDown() override
    {
        // The window goes first, and its deferred deletions are flushed, while the prompts and
        // environment it may still use are in place.
        FWindow.reset();
        Flush();
        // The scopes are then undone in the reverse order of SetUp.
        FScope.reset();
        FConfigHome.reset();
        FRfcIni.reset();
        // The old directory is restored before the fixture's QTemporaryDir is destroyed, so the
        // process does not stand in a removed folder.
        QDir::setCurrent(FSavedDir);
        ClearRegistry();
    }

    static void ClearRegistry()
    {
        // Removing the whole key drops every setting the window stored, such as options and recent
        // files, between tests.
        zq::platform::Registry registry(zq::platform::RegistryHive::CurrentUser);
        registry.deleteKey(QStringLiteral("\\Software\\Tolvane\\Pelk"));
    }

    // Valid only between SetUp and TearDown, while the current directory is the test's temporary
    // one.
    static QString Path(const QString& name) { return QDir::current().absoluteFilePath(name); }
    static QString AliasFile() { return Path(QStringLiteral("DruvAliases.ini")); }

    /// Questions fail the test; the file dialog answers from Files ("" cancels); errors are recorded.
    TGuiPromptsZQ Prompts()
    {
        // Every question both records a failure and answers Cancel, so an unexpected question
        // cannot silently confirm anything.
        TGuiPromptsZQ prompts;
        const auto question = [](QWidget*, const QString&, const QString& text) {
            ADD_FAILURE() << "an unexpected question: " << text.toStdString();
            return TGuiAnswerZQ::Cancel;
        };
        prompts.OkCancel = question;
        prompts.YesNo = question;
        prompts.YesNoCancel = question;
        // Errors are collected rather than failing at once; tests check the list at the end, and
        // it grows across all cases of a test.
        prompts.Error = [this](QWidget*, const QString&, const QString& text) { Errors << text; };
        // Each dialog's title is logged, then the first queued answer is consumed; an empty string
        // stands for a cancelled dialog. With no answer queued the test fails and the dialog is
        // cancelled.
        prompts.OpenFile = [this](QWidget*, const TGuiFileDialogZQ& dialog) {
            FileDialogs << dialog.Title;
            if (Files.isEmpty()) {
                ADD_FAILURE() << "an unexpected file dialog: " << dialog.Title.toStdString();
                return QString();
            }
            return Files.takeFirst();
        };
        return prompts;
    }

    TfrmDruvExplorerZQ& NewWindow()
    {
        // The old window is destroyed and its deletions flushed before the new one reads the alias
        // file, so two windows never exist at once.
        FWindow.reset();
        Flush();
        FWindow = std::make_unique<TfrmDruvExplorerZQ>();
        FWindow->show();
        // Waiting for exposure makes isVisible and widget geometry meaningful, which the hint
        // label and elision checks rely on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
        Flush();
        return *FWindow;
    }

    // The first top-level item is the storage node; its children are the aliases.
    [[nodiscard]] QTreeWidgetItem* Top() const { return FWindow->tvLeft->topLevelItem(0); }

    [[nodiscard]] QTreeWidgetItem* AliasItem(const QString& name) const
    {
        // Only direct children of the storage node are searched, and the first with a matching
        // name wins; null if there is none or no storage node.
        for (int i = 0; Top() && i < Top()->childCount(); ++i)
            if (Top()->child(i)->text(0) == name)
                return Top()->child(i);
        return nullptr;
    }

    void Select(QTreeWidgetItem* item)
    {
        // The page for the new item exists only after the flush, which is why callers read Page()
        // only after Select.
        FWindow->tvLeft->setCurrentItem(item);
        Flush();
    }

    // qobject_cast yields null when the shown page is of the other kind or there is none.
    [[nodiscard]] TfrmDruvRootNodeZQ* RootPage() const { return qobject_cast<TfrmDruvRootNodeZQ*>(FWindow->Page()); }
    [[nodiscard]] TfrmDruvAliasNodeZQ* AliasPage() const
    {
        return qobject_cast<TfrmDruvAliasNodeZQ*>(FWindow->Page());
    }

    /// A window on an alias file of one alias "A" with the given lines, that alias's page shown.
    TfrmDruvAliasNodeZQ* OpenAlias(const QStringList& lines)
    {
        // Every case rewrites the file from scratch, so nothing from an earlier case remains.
        WriteLines(AliasFile(), QStringList{QStringLiteral("[A]")} + lines);
        NewWindow();
        QTreeWidgetItem* item = AliasItem(QStringLiteral("A"));
        // Returns null rather than asserting, because a fatal assertion here would end only this
        // helper; callers assert on the result.
        if (!item) {
            ADD_FAILURE() << "no alias A";
            return nullptr;
        }
        Select(item);
        return AliasPage();
    }

    /// Connects the alias of the item through the login dialog.
    void Connect(QTreeWidgetItem* item, const QString& password)
    {
        // The driver must exist during the flush below, where expanding the item opens the login
        // dialog that its step answers.
        const TDialogDriver driver({Login(password)}, Prompts());
        item->setExpanded(true);
        Flush();
    }

    /// The storage page with the landscape file chosen by clicking its name.
    TfrmDruvRootNodeZQ* ChooseLandscape(const QString& fileName)
    {
        // Selecting the storage node shows its page, whose file-name label opens the file dialog
        // when clicked.
        Select(Top());
        TfrmDruvRootNodeZQ* page = RootPage();
        if (!page) {
            ADD_FAILURE() << "no storage page";
            return nullptr;
        }
        // Exactly one answer is queued; a second dialog during this click would fail the test.
        Files = {fileName};
        QTest::mouseClick(page->lblSapGuiConnectionFilename, Qt::LeftButton);
        Flush();
        // Fetched again instead of reusing page, so a page replaced during the flush is not used.
        return RootPage();
    }

    QStringList Errors;
    QStringList Files;
    QStringList FileDialogs;
    // Protected, so tests reach the window's actions and tree directly.
    std::unique_ptr<TfrmDruvExplorerZQ> FWindow;

private:
    // Declared after FWindow, so the directory outlives the window on destruction.
    QTemporaryDir FDir;
    QString FSavedDir;
    std::optional<TEnvironmentScope> FRfcIni;
    std::optional<TEnvironmentScope> FConfigHome;
    std::optional<TGuiPromptsScopeZQ> FScope;
};

// ---- Saving the page --------------------------------------------------------------------------------

TEST_F(ExplorerEditor, SavingThePageWritesWhatItEditsKeepsTheRestAndDropsThePassword)
{
    // Stored is what the alias file holds before loading; Expected is the section after saving.
    struct TCase
    {
        const char* What;
        QStringList Stored;
        QStringList Expected;
    };
    const QStringList logon = {"CLIENT=100", "USER=DEMO", "LANG=EN"};
    const TCase cases[] = {
        {"an application server with every parameter of the tab Advanced",
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00", "GWHOST=gw", "GWSERV=sapgw00", "DEST=PLK",
                             "CODEPAGE=4103", "SAPROUTER=/H/router/S/3299/H/", "PCS=2", "TRACE=2", "USE_SAPGUI=2",
                             "ABAP_DEBUG=1", "NO_COMPRESSION=1", "LCHECK=0", "IntType=1", "FloatType=2",
                             "BytesPerChar=3", "ON_CCE=1", "PASSWD=secret"},
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00", "GWHOST=gw", "GWSERV=sapgw00", "DEST=PLK",
                             "CODEPAGE=4103", "SAPROUTER=/H/router/S/3299/H/", "PCS=2", "TRACE=2", "USE_SAPGUI=2",
                             "ABAP_DEBUG=1", "NO_COMPRESSION=1", "LCHECK=0", "IntType=1", "FloatType=2",
                             "BytesPerChar=3", "ON_CCE=1"}},
        // Without an ON_CCE key the file means the fault indicator; clearing the alias would
        // write ON_CCE=0.
        {"load balancing without ON_CCE",
         logon + QStringList{"MSHOST=pelkdemo", "MSSERV=sapmsPLK", "R3NAME=PLK", "GROUP=PUBLIC", "TRACE=3"},
         logon + QStringList{"MSHOST=pelkdemo", "MSSERV=sapmsPLK", "R3NAME=PLK", "GROUP=PUBLIC", "TRACE=3"}},
        {"an external server with ON_CCE=0",
         logon + QStringList{"GWHOST=gw", "GWSERV=sapgw00", "TPNAME=PELK.SERVER", "ON_CCE=0", "USE_SAPGUI=1"},
         logon + QStringList{"GWHOST=gw", "GWSERV=sapgw00", "TPNAME=PELK.SERVER", "ON_CCE=0", "USE_SAPGUI=1"}},
        {"SNC with every SNC parameter",
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00", "SNC_MODE=1", "SNC_QOP=9", "SNC_MYNAME=p:CN=me",
                             "SNC_PARTNERNAME=p:CN=PLK", "SNC_LIB=/usr/lib/libsapcrypto.so", "SNC_SSO=1"},
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00", "SNC_MODE=1", "SNC_QOP=9", "SNC_MYNAME=p:CN=me",
                             "SNC_PARTNERNAME=p:CN=PLK", "SNC_LIB=/usr/lib/libsapcrypto.so", "SNC_SSO=1"}},
        {"an application server and a message server: the application server stays",
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00", "MSHOST=pelkdemo", "R3NAME=PLK", "TPNAME=X"},
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00"}},
        {"an encrypted password that cannot be decoded",
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00", "PASSWD=AAAA", "PASSWD_CRYPT=TRUE"},
         logon + QStringList{"ASHOST=pelkdemo", "SYSNR=00"}},
    };
    // Each case opens a fresh window on a fresh file. Errors is not reset, so the final check
    // covers all earlier cases too.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TfrmDruvAliasNodeZQ* page = OpenAlias(c.Stored);
        ASSERT_NE(page, nullptr);
        // Filling the controls from the file must not count as a change, nor enable Save.
        EXPECT_FALSE(page->Modified()) << "loading is no edit";
        EXPECT_FALSE(FWindow->actFileSave->isEnabled());

        // An edit that changes nothing, then Save.
        QTest::keyClicks(page->edtName, QStringLiteral("x"));
        // Typing x and deleting it leaves every value as loaded but marks the page modified, so
        // Save writes exactly what the page took from the file. For the fifth case that drops
        // MSHOST, R3NAME and TPNAME and keeps the application server.
        QTest::keyClick(page->edtName, Qt::Key_Backspace);
        EXPECT_TRUE(page->Modified());
        FWindow->actFileSave->trigger();
        Flush();

        // PASSWD and PASSWD_CRYPT are missing from every expected list, so saving never writes a
        // password.
        EXPECT_EQ(SectionOf(AliasFile(), QStringLiteral("A")), Sorted(c.Expected));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    }
}

// Starts from an application server and switches to load balancing, so saving must drop ASHOST,
// SYSNR and GWHOST.
TEST_F(ExplorerEditor, EditsReachTheAliasTrimmedAndTheTypeDecidesItsServer)
{
    TfrmDruvAliasNodeZQ* page =
        OpenAlias({"ASHOST=pelkdemo", "SYSNR=00", "GWHOST=gw", "CLIENT=100", "USER=DEMO", "LANG=EN"});
    ASSERT_NE(page, nullptr);
    // The combo box's edit is emptied first, because keyClicks appends to the text already there.
    page->cbLanguage->clearEditText();
    QTest::keyClicks(page->cbLanguage, QStringLiteral("de "));
    EXPECT_TRUE(page->Modified()) << "typing into a list's edit";
    page->edtClient->clear();
    // Leading and trailing spaces are typed on purpose: the saved value is 800.
    QTest::keyClicks(page->edtClient, QStringLiteral(" 800 "));
    page->cbType->setFocus();
    // One step down from index 0 gives load balancing, and the page of its parameters follows.
    QTest::keyClick(page->cbType, Qt::Key_Down);
    EXPECT_EQ(page->cbType->currentIndex(), 1);
    EXPECT_EQ(page->pcConnectionTypes->currentWidget(), page->tsLoadBalance);
    // Trailing space again, saved as MSHOST=pelknuc.
    QTest::keyClicks(page->edtMSHost, QStringLiteral("pelknuc "));
    QTest::keyClicks(page->edtR3Name, QStringLiteral("NUC"));

    // The second tab holds the tracing list and the SNC panel; the flush lets its page show before
    // typing.
    page->pcMainPages->setCurrentIndex(1);
    Flush();
    page->cbTracing->setFocus();
    // One step down on tracing is saved as TRACE=1.
    QTest::keyClick(page->cbTracing, Qt::Key_Down);
    Click(page->cbxSNCEnabled);
    QTest::keyClicks(page->edtSNCPartnerName, QStringLiteral(" p:CN=NUC "));
    FWindow->actFileSave->trigger();
    Flush();

    // SNC_QOP 8 is the level's default: no key.
    EXPECT_EQ(SectionOf(AliasFile(), QStringLiteral("A")),
              Sorted({"CLIENT=800", "USER=DEMO", "LANG=de", "MSHOST=pelknuc", "R3NAME=NUC", "TRACE=1", "SNC_MODE=1",
                      "SNC_PARTNERNAME=p:CN=NUC"}))
        << "the application server's parameters go with the type";
    // Errors must stay empty, so trimming and the type switch raise no error while saving.
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

// ---- Enabling rules ---------------------------------------------------------------------------------

TEST_F(ExplorerEditor, TheConnectionTypeChoosesThePageOfItsParameters)
{
    // Type is the expected index in cbType; Page is the object name of the page shown for it.
    const struct
    {
        const char* What;
        QStringList Stored;
        int Type;
        const char* Page;
    } cases[] = {
        {"no server", {"CLIENT=100"}, 0, "tsAppServer"},
        {"an application server", {"ASHOST=a", "SYSNR=00"}, 0, "tsAppServer"},
        {"a message server", {"MSHOST=m", "R3NAME=PLK"}, 1, "tsLoadBalance"},
        {"a gateway", {"GWHOST=g", "GWSERV=sapgw00", "TPNAME=T"}, 2, "tsExternalServer"},
        {"both an application and a message server", {"MSHOST=m", "ASHOST=a", "SYSNR=00"}, 0, "tsAppServer"},
    };
    // The last case stores a message server before an application server; the application server
    // still wins, as in the save test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TfrmDruvAliasNodeZQ* page = OpenAlias(c.Stored);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->cbType->currentIndex(), c.Type);
        EXPECT_EQ(page->pcConnectionTypes->currentWidget()->objectName(), QString::fromLatin1(c.Page));
    }

    TfrmDruvAliasNodeZQ* page = AliasPage();
    // Setting the index from code switches the page as well, in every direction, and marks the
    // page modified.
    for (const auto& [index, name] : {std::pair{2, "tsExternalServer"}, {1, "tsLoadBalance"}, {0, "tsAppServer"}}) {
        page->cbType->setCurrentIndex(index);
        EXPECT_EQ(page->pcConnectionTypes->currentWidget()->objectName(), QString::fromLatin1(name));
    }
    EXPECT_TRUE(page->Modified());
}

// Unchecked SNC shows no level; checking it preselects the backend's level, and after unchecking
// and checking again the backend's level replaces any level chosen before.
TEST_F(ExplorerEditor, TheSncPanelFollowsItsCheckBoxAndPreselectsTheBackendsLevel)
{
    TfrmDruvAliasNodeZQ* page = OpenAlias({"ASHOST=pelkdemo", "SYSNR=00"});
    ASSERT_NE(page, nullptr);
    page->pcMainPages->setCurrentIndex(1);
    Flush();
    // With SNC off the panel is disabled along with each named control in it.
    EXPECT_FALSE(page->pnlSNCContent->isEnabled());
    EXPECT_EQ(ControlsNotEnabled(page->pnlSNCContent, false), QStringList());
    EXPECT_EQ(page->cbSNCQop->currentIndex(), -1) << "no level without SNC";

    Click(page->cbxSNCEnabled);
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->pnlSNCContent->isEnabled());
    EXPECT_EQ(ControlsNotEnabled(page->pnlSNCContent, true), QStringList());
    EXPECT_EQ(page->cbSNCQop->currentText(), QStringLiteral("8 - Defined By Backend System"));

    // Choosing index 5 and then turning SNC off and on gives index 4 again: the backend's entry,
    // not the user's last choice.
    page->cbSNCQop->setCurrentIndex(5);
    Click(page->cbxSNCEnabled);
    EXPECT_FALSE(page->pnlSNCContent->isEnabled());
    EXPECT_EQ(page->cbSNCQop->currentIndex(), -1);
    Click(page->cbxSNCEnabled);
    EXPECT_EQ(page->cbSNCQop->currentIndex(), 4) << "the backend's level again";
}

TEST_F(ExplorerEditor, WhileConnectedThePageIsReadOnlyWithoutHintsAndShowsTheTabInfo)
{
    TfrmDruvAliasNodeZQ* page =
        OpenAlias({"ASHOST=pelkdemo", "SYSNR=00", "CLIENT=100", "USER=DEMO", "LANG=EN", "SNC_MODE=0"});
    ASSERT_NE(page, nullptr);
    const int info = page->pcMainPages->indexOf(page->tsConnectionInfo);
    const QList<QLabel*> hints = HintImages(page);
    // 31 hint images counted across every tab of the page.
    EXPECT_EQ(hints.size(), 31);
    // Counted with isHidden rather than isVisible, so images on tabs not shown still count as
    // shown.
    const auto hintsShown = [&hints] {
        return std::count_if(hints.begin(), hints.end(), [](const QLabel* image) { return !image->isHidden(); });
    };

    EXPECT_EQ(ControlsNotEnabled(page->tsGeneral, true), QStringList());
    // The destination list is checked alone, since it is compared while connected.
    EXPECT_TRUE(page->cbDestination->isEnabled());
    EXPECT_EQ(hintsShown(), hints.size());
    EXPECT_FALSE(page->pcMainPages->isTabVisible(info));

    // The option ShowHints hides and shows them.
    FWindow->Options()->SetShowHints(false);
    Flush();
    EXPECT_EQ(hintsShown(), 0);
    FWindow->Options()->SetShowHints(true);
    Flush();
    EXPECT_EQ(hintsShown(), hints.size());

    QTreeWidgetItem* item = AliasItem(QStringLiteral("A"));
    Connect(item, QStringLiteral("demo"));
    // Connecting through the login dialog must leave the node active before anything else is
    // checked.
    ASSERT_TRUE(TfrmDruvExplorerZQ::NodeOfItem(item)->Active());
    // The page is fetched again, because connecting may replace it.
    page = AliasPage();
    ASSERT_NE(page, nullptr);
    // Both tabs are read-only while connected, the destination list too, the hints are hidden and
    // the info tab appears.
    EXPECT_EQ(ControlsNotEnabled(page->tsGeneral, false), QStringList());
    EXPECT_EQ(ControlsNotEnabled(page->tsAdvanced, false), QStringList());
    EXPECT_FALSE(page->cbDestination->isEnabled());
    EXPECT_EQ(hintsShown(), 0);
    EXPECT_TRUE(page->pcMainPages->isTabVisible(info));
    EXPECT_TRUE(page->actConnectionClose->isEnabled());

    // Closing restores the disconnected state: controls enabled again, hints shown, info tab
    // hidden.
    page->actConnectionClose->trigger();
    Flush();
    page = AliasPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ControlsNotEnabled(page->tsGeneral, true), QStringList());
    EXPECT_FALSE(page->pnlSNCContent->isEnabled()) << "SNC is off";
    EXPECT_EQ(hintsShown(), hints.size());
    EXPECT_FALSE(page->pcMainPages->isTabVisible(info));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerEditor, HintImagesShowTheirTextsLineByLine)
{
    // Any alias opens the page; only the tooltip of the message server's service hint is checked.
    TfrmDruvAliasNodeZQ* page = OpenAlias({"ASHOST=pelkdemo"});
    ASSERT_NE(page, nullptr);
    const auto* image = page->findChild<QLabel*>(QStringLiteral("imgMSServiceHint"));
    ASSERT_NE(image, nullptr);
    // The hint image is a 16 by 16 pixel icon.
    EXPECT_EQ(image->pixmap().size(), QSize(16, 16));
    QTextDocument shown;
    shown.setHtml(image->toolTip());
    // The tooltip is HTML; splitting its plain text on a newline and on the Unicode line and
    // paragraph separators yields the lines shown, however the breaks come out as plain text.
    EXPECT_EQ(shown.toPlainText().split(QRegularExpression(QStringLiteral("[\\n\\x{2028}\\x{2029}]"))),
              QStringList({"Defines a service (port) the message server listens on.", "Optional.",
                           "Default: standard service defined in the services file."}));
}

// ---- Destinations -----------------------------------------------------------------------------------

TEST_F(ExplorerEditor, TheDestinationsAreTheDestLinesOfTheRfcIniFileSorted)
{
    const QString ini = Path(QStringLiteral("rfc.ini"));
    // Of these lines only "DEST=B" and "dest=A" are listed: the key matches regardless of case but
    // must start the line with no space before the equals sign, and "#DEST=E" does not match. The
    // list is sorted, A before B.
    WriteLines(ini, {"DEST=B", "ASHOST=pelkdemo", "", "dest=A", "SYSNR=00", "DEST = C", " DEST=D", "#DEST=E"});
    const TEnvironmentScope rfcIni("RFC_INI", ini);
    // The alias names destination Z, which the INI file lacks.
    TfrmDruvAliasNodeZQ* page = OpenAlias({"DEST=Z", "CLIENT=100"});
    ASSERT_NE(page, nullptr);
    QStringList items;
    for (int i = 0; i < page->cbDestination->count(); ++i)
        items << page->cbDestination->itemText(i);
    EXPECT_EQ(items, QStringList({"A", "B"}));
    EXPECT_EQ(page->cbDestination->currentText(), QStringLiteral("Z")) << "the alias's own, also when not listed";
    EXPECT_FALSE(page->Modified());

    // A second scope on the same name removes RFC_INI until the test ends; it is destroyed before
    // the first scope, so the original value returns.
    const TEnvironmentScope noIni("RFC_INI", QString());
    // Reloading without the file empties the list but keeps the alias's own destination.
    page->LoadData();
    EXPECT_EQ(page->cbDestination->count(), 0) << "without the file";
    EXPECT_EQ(page->cbDestination->currentText(), QStringLiteral("Z"));
}

// ---- The tab Info -----------------------------------------------------------------------------------

TEST_F(ExplorerEditor, TheTabInfoShowsTheConnectionsReportWithEverySecretMasked)
{
    // The demo system's developer: a password that no other text of the report holds.
    const QString password = QStringLiteral("Dev-2026!");
    // The INI file gives destination PLKDEV four secrets, each a text found nowhere else in the
    // report.
    const QString ini = Path(QStringLiteral("rfc.ini"));
    WriteLines(ini, {"DEST=PLKDEV", "ASHOST=pelkdemo", "SYSNR=00", "PASSWD=Ini-Secret-1", "MYSAPSSO2=Sso-Secret-2",
                     "X509CERT=Cert-Secret-3", "EXTIDDATA=Ext-Secret-4"});
    const TEnvironmentScope rfcIni("RFC_INI", ini);
    const struct
    {
        const char* What;
        QStringList Stored;
        QStringList Masked;
    } cases[] = {
        {"the password typed at the login",
         {"ASHOST=pelkdemo", "SYSNR=00", "CLIENT=100", "USER=DEVELOPER", "LANG=EN"},
         {"PASSWD=**********"}},
        {"the secrets of the destination",
         {"DEST=PLKDEV", "CLIENT=100", "USER=DEVELOPER", "LANG=EN"},
         {"PASSWD=**********", "MYSAPSSO2=**********", "X509CERT=**********", "EXTIDDATA=**********"}},
    };
    // The first case gets its password only from the login; the second also takes secrets from the
    // destination in the INI file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        OpenAlias(c.Stored);
        QTreeWidgetItem* item = AliasItem(QStringLiteral("A"));
        ASSERT_NE(item, nullptr);
        Connect(item, password);
        ASSERT_TRUE(TfrmDruvExplorerZQ::NodeOfItem(item)->Active()) << Errors.join(u'\n').toStdString();
        TfrmDruvAliasNodeZQ* page = AliasPage();
        ASSERT_NE(page, nullptr);
        // The report is built only when the tab is chosen, so it is empty right after connecting.
        EXPECT_TRUE(page->mmConnectionInfo->toPlainText().isEmpty()) << "filled when the tab is chosen";

        page->pcMainPages->setCurrentWidget(page->tsConnectionInfo);
        const QString report = page->mmConnectionInfo->toPlainText();
        for (const char* section : {"PELKLINK", "RFC LIBRARY INFO", "CONNECTION INFO", "<<ALIAS>>"})
            EXPECT_TRUE(report.contains(QString::fromLatin1(section))) << section;
        // Every masked secret reads as ten asterisks whatever its length: the nine-character login
        // password still shows as PASSWD=**********.
        for (const QString& line : c.Masked)
            EXPECT_TRUE(report.contains(line)) << line.toStdString();
        // None of the real secrets may appear anywhere in the report, login password included.
        for (const char* secret : {"Dev-2026!", "Ini-Secret-1", "Sso-Secret-2", "Cert-Secret-3", "Ext-Secret-4"})
            EXPECT_FALSE(report.contains(QString::fromLatin1(secret))) << secret;
        EXPECT_TRUE(page->mmConnectionInfo->isReadOnly());
    }
}

// ---- SAP GUI import ---------------------------------------------------------------------------------

TEST_F(ExplorerEditor, TheStorageListsTheLandscapeChosenByClickingItsFileName)
{
    // The configuration folder set in SetUp holds no landscape file, so the page starts without
    // one.
    NewWindow();
    Select(Top());
    TfrmDruvRootNodeZQ* page = RootPage();
    ASSERT_NE(page, nullptr);
    // SAP Logon's default file is missing.
    EXPECT_TRUE(page->lblSapGuiConnectionFileHint->isVisible());
    EXPECT_FALSE(page->cboSapGuiConnections->isEnabled());
    EXPECT_FALSE(page->actConnectionImport->isEnabled());
    EXPECT_EQ(page->lblSapGuiConnectionFilename->cursor().shape(), Qt::PointingHandCursor);

    // An empty answer cancels the dialog: one dialog is logged and the list stays disabled.
    Files = {QString()}; // cancelled
    QTest::mouseClick(page->lblSapGuiConnectionFilename, Qt::LeftButton);
    Flush();
    EXPECT_EQ(FileDialogs.size(), 1);
    EXPECT_FALSE(page->cboSapGuiConnections->isEnabled());

    // The demo file holds three entries, listed in file order, with the first selected.
    page = ChooseLandscape(kLandscape);
    ASSERT_NE(page, nullptr);
    QStringList names;
    for (int i = 0; i < page->cboSapGuiConnections->count(); ++i)
        names << page->cboSapGuiConnections->itemText(i);
    EXPECT_EQ(names, QStringList({"PLK Application Server", "PLK Load Balancing", "NUC One-Byte System"}));
    EXPECT_EQ(page->cboSapGuiConnections->currentIndex(), 0);
    EXPECT_TRUE(page->cboSapGuiConnections->isEnabled());
    EXPECT_TRUE(page->actConnectionImport->isEnabled());
    EXPECT_FALSE(page->lblSapGuiConnectionFileHint->isVisible());
    EXPECT_TRUE(page->lblSapGuiConnectionFilename->text().endsWith(QStringLiteral("/SAPUILandscape.xml")))
        << page->lblSapGuiConnectionFilename->text().toStdString();

    // A narrow page shows the name elided in the middle.
    page->lblSapGuiConnectionFilename->resize(120, page->lblSapGuiConnectionFilename->height());
    // Resized to 120 pixels the label elides the path in the middle: it contains the ellipsis
    // character U+2026 and still ends in ".xml".
    EXPECT_TRUE(page->lblSapGuiConnectionFilename->text().contains(QChar(0x2026)));
    EXPECT_TRUE(page->lblSapGuiConnectionFilename->text().endsWith(QStringLiteral(".xml")));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(ExplorerEditor, ImportAddsAnAliasWithTheValuesOfTheEntryChosenWhenItWasPressed)
{
    // Index is the entry chosen before Import; Name is the alias expected in the tree, with the
    // suffix " #2"; Expected is its saved section.
    const struct
    {
        const char* What;
        int Index;
        const char* Name;
        QStringList Expected;
    } cases[] = {
        {"an application server", 0, "PLK Application Server #2",
         {"ASHOST=pelkdemo", "SYSNR=00", "CODEPAGE=4103", "LANG=EN", "ON_CCE=0"}},
        {"a message server of the landscape", 1, "PLK Load Balancing #2",
         {"R3NAME=PLK", "MSHOST=pelkdemo", "MSSERV=sapmsPLK", "GROUP=PUBLIC", "CODEPAGE=4103", "LANG=EN", "ON_CCE=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from a file with the single alias Old and a new window, so the tree
        // holds one alias before the import.
        WriteLines(AliasFile(), {"[Old]", "ASHOST=pelkdemo"});
        NewWindow();
        TfrmDruvRootNodeZQ* page = ChooseLandscape(kLandscape);
        ASSERT_NE(page, nullptr);
        page->cboSapGuiConnections->setCurrentIndex(c.Index);
        // Import runs deferred: the entry is read when the action is pressed, so selecting index 2
        // right after does not change what is imported.
        page->actConnectionImport->trigger();
        // Another entry chosen before the deferred import runs does not count.
        page->cboSapGuiConnections->setCurrentIndex(2);
        // Still one alias until the flush runs the deferred import; two after it.
        EXPECT_EQ(Top()->childCount(), 1) << "the import waits for the event loop";
        Flush();

        ASSERT_EQ(Top()->childCount(), 2);
        QTreeWidgetItem* item = AliasItem(QString::fromLatin1(c.Name));
        ASSERT_NE(item, nullptr);
        // The imported alias is selected and its page is shown, so Save writes it.
        EXPECT_EQ(FWindow->tvLeft->currentItem(), item) << "the new alias is selected";
        ASSERT_NE(AliasPage(), nullptr);
        FWindow->actFileSave->trigger();
        Flush();
        // The section is read under the new alias's name; ON_CCE=0, LANG=EN and CODEPAGE=4103 are
        // written for both entries.
        EXPECT_EQ(SectionOf(AliasFile(), QString::fromLatin1(c.Name)), Sorted(c.Expected));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    }
}

TEST_F(ExplorerEditor, ADamagedLandscapeFileIsReportedAndTheStorageStaysUsable)
{
    // Old must survive the failed load: the last check looks for it.
    WriteLines(AliasFile(), {"[Old]", "ASHOST=pelkdemo"});
    const QString damaged = Path(QStringLiteral("SAPUILandscape.xml"));
    // The XML is cut off inside an element, so the reader cannot parse it.
    WriteLines(damaged, {"<?xml version=\"1.0\"?>", "<Landscape><Services><Service type=\"SAPGUI\""});
    NewWindow();
    // The demo file is loaded first, so the later empty list shows that its three entries were
    // dropped.
    TfrmDruvRootNodeZQ* page = ChooseLandscape(kLandscape);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->cboSapGuiConnections->count(), 3);

    page = ChooseLandscape(damaged);
    ASSERT_NE(page, nullptr);
    // Exactly one error, naming the damaged file; no question is asked, since a question would
    // fail the test.
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors.first(), QStringLiteral("Cannot load the SAP GUI landscape configuration file %1.").arg(damaged));
    EXPECT_EQ(page->cboSapGuiConnections->count(), 0) << "the list shows what the reader holds";
    EXPECT_FALSE(page->cboSapGuiConnections->isEnabled());
    EXPECT_FALSE(page->actConnectionImport->isEnabled());
    // The missing-file hint stays hidden, because the file exists even though it cannot be read.
    EXPECT_FALSE(page->lblSapGuiConnectionFileHint->isVisible()) << "the file is there";

    ASSERT_TRUE(page->actConnectionNew->isEnabled());
    // A new alias can still be added after the failed load; the tree then holds Old and the new
    // one.
    page->actConnectionNew->trigger();
    Flush();
    EXPECT_EQ(Top()->childCount(), 2) << "new aliases as before";
    EXPECT_NE(AliasItem(QStringLiteral("Old")), nullptr);
}

} // namespace
