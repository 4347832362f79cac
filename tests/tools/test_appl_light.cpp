// The application services: start parameters, paths, settings, error log, year window, language,
// placement and the about-box call.
#include "appl_test_support.h"

#include "zqApplLight.h"
#include "zqApplLight_p.h"
#include "zqError.h"
#include "zqFAbout.h"

#include "registry/zqRegistryStore.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>

using namespace zqApplLightInternal;
using zq::platform::Registry;
using zq::platform::RegistryAccess;
using zq::platform::RegistryDataType;
using zq::platform::RegistryHive;

namespace {

using Env = pelk::test::ApplEnvironment<TApplicationKvLightZQ>;
// A global environment builds the one light services instance before any test runs, and every test
// below shares it, including those that do not use the fixture.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Env);

TApplicationKvLightZQ& Services()
{
    return Env::Instance();
}

// Removes the program's settings key around each test.
class ApplSettingsTest : public testing::Test
{
protected:
    // Clearing before each test removes a key that an earlier test or run left behind, and
    // clearing after it leaves nothing for the next test.
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        Registry registry(RegistryHive::CurrentUser);
        registry.deleteKey(Services().RegistrySubKey());
    }
};

// ---- Start parameters ---------------------------------------------------------------------------

TEST(ApplStartParams, NamesMatchIgnoringCaseAndValuesFollowTheFirstEquals)
{
    // The list repeats /SourcePath in lower case at its end, so the first-match rule shows: every
    // spelling of the name finds "C:\x=y" and never "second".
    const QStringList params = {QStringLiteral("/SourcePath=C:\\x=y"), QStringLiteral("/OnlyDFM"),
                                QStringLiteral("=x"), QStringLiteral("  =blank"), QStringLiteral("/sourcepath=second")};
    struct Case
    {
        const char* id;
        bool exists;
        const char* value;
    };
    const Case cases[] = {
        {"/SourcePath", true, "C:\\x=y"}, // the first match wins; the value keeps later "="
        {"/sourcepath", true, "C:\\x=y"},
        {"/SOURCEPATH", true, "C:\\x=y"},
        {"/OnlyDFM", true, ""},           // no "=": no value
        {"=x", true, "x"},                // an empty name makes the whole parameter the name
        {"", false, ""},
        {"  =blank", true, "blank"},      // so does a blank one
        {"/Source", false, ""},           // names are compared whole
        {"/TargetPath", false, ""},
    };
    // Both functions are checked on every case, and where no parameter matches, the value is
    // empty. The empty id matches nothing, even though "=x" begins with an empty name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(StartParamExistIn(params, QString::fromLatin1(c.id)), c.exists);
        EXPECT_EQ(StartParamValueIn(params, QString::fromLatin1(c.id)), QString::fromLatin1(c.value));
    }
}

// ---- Paths ----------------------------------------------------------------------------------------

TEST(ApplPaths, ProjectNameAndFolders)
{
    // The project name is the file name up to its first dot, so "Recaster.Tool.bin" gives
    // "Recaster" and the dot in the folder "a.b" plays no part. The executable path keeps its
    // trailing slash.
    EXPECT_EQ(ProjectNameOf(QStringLiteral("/opt/a.b/Recaster.Tool.bin")), QStringLiteral("Recaster"));
    EXPECT_EQ(ProjectNameOf(QStringLiteral("/opt/bin/Recaster")), QStringLiteral("Recaster"));
    EXPECT_EQ(ExePathOf(QStringLiteral("/opt/prog/bin/Recaster")), QStringLiteral("/opt/prog/bin/"));

    // The root is the parent of the executable's folder, with a trailing slash; at the top of the
    // tree, "/bin/" and "/" both give "/".
    const std::pair<const char*, const char*> roots[] = {
        {"/opt/prog/bin/", "/opt/prog/"},
        {"/bin/", "/"},
        {"/", "/"},
    };
    for (const auto& [exePath, root] : roots)
        EXPECT_EQ(RootPathOf(QString::fromLatin1(exePath)), QString::fromLatin1(root)) << exePath;
}

TEST(ApplPaths, InstanceAnswersForTheRunningProgram)
{
    // Every name is derived from the running test binary. Its file gives the project name and its
    // folder the executable path; that folder's parent is the root. The registry subkey ends with
    // the project name under the current-user hive.
    const QFileInfo program(zq::platform::runningProgramFile());
    EXPECT_EQ(Services().ApplicationExeName(), program.absoluteFilePath());
    EXPECT_EQ(Services().ApplicationProjectName(), QStringLiteral("test_appl_light"));
    EXPECT_EQ(Services().ApplicationExePath(), program.absolutePath() + u'/');
    EXPECT_EQ(Services().ApplicationRootPath(), QFileInfo(program.absolutePath()).absolutePath() + u'/');
    EXPECT_EQ(Services().ApplicationHelpPath(), Services().ApplicationRootPath() + QStringLiteral("HELP/"));
    EXPECT_EQ(Services().RegistrySubKey(), QStringLiteral("Software\\Tolvane\\test_appl_light"));
    EXPECT_EQ(Services().RegistryRootKey(), RegistryHive::CurrentUser);
    EXPECT_FALSE(IsIdeHost());
    EXPECT_EQ(&ApplicationKvLight(), &Services());
    EXPECT_TRUE(ApplicationKvLightAssigned());
}

// ---- Error log ----------------------------------------------------------------------------------

// The log used to be the program's full path with every ".exe" replaced: folders named "*.exe"
// were renamed in the path, and a program without the extension appended to itself.
TEST(ApplErrorLog, LogFileNameChangesOnlyTheProgramName)
{
    // Only the ending of the program's own file name counts: ".exe", in any case, becomes ".log",
    // and any other name gets ".log" appended. So "Recaster.exe.bin" gives "Recaster.exe.bin.log",
    // and folder names stay as they are. A name that is only ".exe" keeps it and gets ".log"
    // added.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/Recaster", "/opt/Recaster.log"},
        {"/opt/Recaster.exe", "/opt/Recaster.log"},
        {"/opt/Recaster.EXE", "/opt/Recaster.log"},
        {"/opt/tools.exe/bin/Recaster", "/opt/tools.exe/bin/Recaster.log"},
        {"/opt/tools.exe/Recaster.exe", "/opt/tools.exe/Recaster.log"},
        {"/opt/Recaster.exe.bin", "/opt/Recaster.exe.bin.log"},
        {"/opt/.exe", "/opt/.exe.log"},
    };
    for (const auto& [exe, log] : cases)
        EXPECT_EQ(LogFileNameOf(QString::fromLatin1(exe)), QString::fromLatin1(log)) << exe;
}

TEST(ApplErrorLog, AppendsLinesBesideTheProgram)
{
    // The assertion shows that the test binary has no ".exe" ending, so its log is the full
    // program path plus ".log". The file is removed first so that the two messages make up its
    // whole content.
    const QString logFile = Services().LogFileName();
    ASSERT_EQ(logFile, Services().ApplicationExeName() + QStringLiteral(".log"));
    QFile::remove(logFile);
    // Each LogError call appends its message and a newline, and the first call creates the removed
    // file again.
    Services().LogError(QStringLiteral("first failure"));
    Services().LogError(QStringLiteral("second failure"));
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(file.readAll()), QStringLiteral("first failure\nsecond failure\n"));
    file.close();
    QFile::remove(logFile);
    // The program itself is untouched.
    EXPECT_TRUE(QFileInfo(Services().ApplicationExeName()).isExecutable());
}

// ---- Year window ----------------------------------------------------------------------------------

TEST(ApplEpoch, PivotGivesTheTwoDigitYearWindow)
{
    // Pivots from 0 to 99 are the window as they stand, and negative ones become 0. A pivot of 100
    // or more is taken as a year, and the window is the year minus the pivot, wrapped into 0 to
    // 99. In 2026: 2026 − 1950 = 76, 2026 − 100 = 1926 gives 26, and 2026 − 2099 = −73 wraps to
    // 27.
    const std::tuple<int, int, int> cases[] = {
        {1950, 2026, 76}, {30, 2026, 30}, {99, 2026, 99}, {0, 2026, 0}, {-5, 2026, 0}, {100, 2026, 26}, {2099, 2026, 27},
    };
    for (const auto& [pivot, year, window] : cases)
        EXPECT_EQ(TwoDigitYearWindowFor(pivot, year), window) << pivot << " in " << year;

    const int year = QDate::currentDate().year();
    // The setter stores the window, not the pivot year. Set to 1950 in 2026, EpochPivot and
    // TwoDigitYearCenturyWindow both read 76, and Epoch gives 2026 − 76 = 1950. A pivot of 0 makes
    // Epoch the current year.
    Services().SetEpochPivot(1950);
    EXPECT_EQ(Services().EpochPivot(), (year - 50) % 100);
    EXPECT_EQ(TwoDigitYearCenturyWindow(), (year - 50) % 100);
    EXPECT_EQ(Services().Epoch(), year - (year - 50) % 100);
    Services().SetEpochPivot(0);
    EXPECT_EQ(Services().Epoch(), year);
}

// ---- Language -----------------------------------------------------------------------------------

TEST(ApplLanguage, ResourceModuleExtensionNamesTheLanguage)
{
    // The language comes from the extension of the resource module's file name, compared without
    // regard to case, so ".en" matches just as ".DE" does. ".ES" and a missing extension fall back
    // to language_default.
    const std::pair<const char*, TLanguageZQ> cases[] = {
        {"/opt/Recaster.DE", language_de}, {"/opt/Recaster.en", language_en}, {"/opt/Recaster.FR", language_fr},
        {"/opt/Recaster.IT", language_it}, {"/opt/Recaster.SP", language_sp}, {"/opt/Recaster.ES", language_default},
        {"/opt/Recaster", language_default},
    };
    for (const auto& [module, language] : cases)
        EXPECT_EQ(LanguageOfResourceModule(QString::fromLatin1(module)), language) << module;
    // No satellite module beside the tests: the program itself.
    EXPECT_EQ(Services().Language(), language_default);
}

// ---- Settings -------------------------------------------------------------------------------------

TEST_F(ApplSettingsTest, HelpViewerDirIsSavedAndReadByLoaded)
{
    // Setting the help folder writes it at once as a string in the S_ApplSettings subkey, where a
    // raw read-only registry object can read it.
    Services().SetHelpViewerDir(QStringLiteral("/opt/help"));
    Registry registry(RegistryHive::CurrentUser, RegistryAccess::ReadOnly);
    ASSERT_TRUE(registry.openKeyReadOnly(Services().RegistrySubKey() + QStringLiteral("\\S_ApplSettings")));
    EXPECT_EQ(registry.readString(QStringLiteral("HelpViewerDir")), QStringLiteral("/opt/help"));

    Registry writer(RegistryHive::CurrentUser);
    ASSERT_TRUE(writer.openKey(Services().RegistrySubKey() + QStringLiteral("\\S_ApplSettings"), false));
    writer.writeString(QStringLiteral("HelpViewerDir"), QStringLiteral("/srv/help"));
    int afterLoaded = 0;
    // The handler captures this test's locals by reference, so it is removed right after Loaded.
    // Loaded must call it exactly once, with the services instance as sender.
    Services().SetOnAfterLoaded([&](QObject* sender) {
        EXPECT_EQ(sender, &Services());
        ++afterLoaded;
    });
    Services().Loaded();
    Services().SetOnAfterLoaded({});
    EXPECT_EQ(Services().HelpViewerDir(), QStringLiteral("/srv/help"));
    EXPECT_EQ(afterLoaded, 1);
    // Loaded read the program's own version record.
    EXPECT_FALSE(Services().VersionInfo().VersionInfoForAboutBox().isEmpty());
}

TEST_F(ApplSettingsTest, LoadedWithoutSettingsKeyReadsDefaultsAndCreatesNothing)
{
    // With the key deleted by SetUp, Loaded leaves the help folder empty, and reading the settings
    // must not create the key.
    Services().Loaded();
    EXPECT_EQ(Services().HelpViewerDir(), QString());
    EXPECT_FALSE(Registry(RegistryHive::CurrentUser, RegistryAccess::ReadOnly).keyExists(Services().RegistrySubKey()));
}

TEST_F(ApplSettingsTest, ProjectRegistryKeyEventMovesTheKeyForGood)
{
    const QString original = Services().RegistrySubKey();
    int calls = 0;
    // CreateProjectRegistryObj raises this event once, with the hive and the subkey open to
    // change. The handler moves the key only while it still holds the original, and the new subkey
    // stays in the instance after the handler is gone.
    Services().SetOnGetProjectRegistryKey([&](RegistryHive& root, QString& subKey) {
        ++calls;
        EXPECT_EQ(root, RegistryHive::CurrentUser);
        if (subKey == original)
            subKey = QStringLiteral("Software\\Tolvane\\Moved");
    });
    auto registry = Services().CreateProjectRegistryObj(false);
    Services().SetOnGetProjectRegistryKey({});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(registry->FileName(), QStringLiteral("Software\\Tolvane\\Moved"));
    EXPECT_EQ(Services().RegistrySubKey(), QStringLiteral("Software\\Tolvane\\Moved"));
    // The moved key is deleted here because TearDown deletes only the subkey in force when it
    // runs.
    Registry(RegistryHive::CurrentUser).deleteKey(QStringLiteral("Software\\Tolvane\\Moved"));
    // Put the key back for the other tests.
    Services().SetOnGetProjectRegistryKey([&](RegistryHive&, QString& subKey) { subKey = original; });
    (void)Services().CreateProjectRegistryObj(true);
    Services().SetOnGetProjectRegistryKey({});
    EXPECT_EQ(Services().RegistrySubKey(), original);
}

TEST_F(ApplSettingsTest, RegIniFileWritesNumbersAsTextAndReadsBothKinds)
{
    auto registry = Services().CreateProjectRegistryObj(false);
    // WriteInteger and WriteBool store text, not numbers: -42 becomes "-42" and true becomes "1".
    // A native integer and some non-numeric text are then written beside them for the reads below.
    registry->WriteInteger(QStringLiteral("S"), QStringLiteral("Int"), -42);
    registry->WriteBool(QStringLiteral("S"), QStringLiteral("Bool"), true);
    Registry raw(RegistryHive::CurrentUser);
    ASSERT_TRUE(raw.openKey(Services().RegistrySubKey() + QStringLiteral("\\S"), false));
    EXPECT_EQ(raw.dataType(QStringLiteral("Int")), RegistryDataType::String);
    EXPECT_EQ(raw.readString(QStringLiteral("Int")), QStringLiteral("-42"));
    EXPECT_EQ(raw.readString(QStringLiteral("Bool")), QStringLiteral("1"));
    raw.writeInteger(QStringLiteral("Dword"), 7);
    raw.writeString(QStringLiteral("Junk"), QStringLiteral("x7"));

    // ReadInteger parses text and also accepts a native integer. Non-numeric text, a missing value
    // and a missing section all give the default of 5. ReadString turns the native 7 into "7".
    EXPECT_EQ(registry->ReadInteger(QStringLiteral("S"), QStringLiteral("Int"), 0), -42);
    EXPECT_EQ(registry->ReadInteger(QStringLiteral("S"), QStringLiteral("Dword"), 0), 7);
    EXPECT_EQ(registry->ReadInteger(QStringLiteral("S"), QStringLiteral("Junk"), 5), 5);
    EXPECT_EQ(registry->ReadInteger(QStringLiteral("S"), QStringLiteral("Missing"), 5), 5);
    EXPECT_EQ(registry->ReadInteger(QStringLiteral("NoSection"), QStringLiteral("Int"), 5), 5);
    EXPECT_TRUE(registry->ReadBool(QStringLiteral("S"), QStringLiteral("Bool"), false));
    EXPECT_EQ(registry->ReadString(QStringLiteral("S"), QStringLiteral("Dword"), QString()), QStringLiteral("7"));
}

TEST_F(ApplSettingsTest, ReadOnlyRegistryObjectOnMissingKeyReadsDefaultsAndRefusesWrites)
{
    // With the key deleted, a read-only object opens nothing and reads return the given default. A
    // write throws RegistryError, and the key is still not created.
    auto registry = Services().CreateProjectRegistryObj(true);
    EXPECT_FALSE(registry->KeyOpened());
    EXPECT_EQ(registry->ReadString(QStringLiteral("S_ApplSettings"), QStringLiteral("HelpViewerDir"),
                                   QStringLiteral("default")),
              QStringLiteral("default"));
    EXPECT_THROW(registry->WriteString(QStringLiteral("S"), QStringLiteral("X"), QStringLiteral("1")),
                 zq::platform::RegistryError);
    EXPECT_FALSE(Registry(RegistryHive::CurrentUser, RegistryAccess::ReadOnly).keyExists(Services().RegistrySubKey()));
}

// ---- Placement ------------------------------------------------------------------------------------

TEST(ApplPlacementFit, SavedBoundsAreFittedToTheScreens)
{
    const QRect primary(0, 0, 1024, 768);
    const QRect second(1024, 0, 1280, 1024);
    const QRect current(10, 20, 300, 200);
    struct Case
    {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
        bool centred;
    };
    // A 400 by 300 form at 900,700 moves to 1024 − 400 = 624 and 768 − 300 = 468, and a form
    // larger than the screen is cut to the screen. With only the primary screen, a form off it is
    // pulled back to the edge and keeps its top. With both screens, a form beyond them is centred
    // on the primary at the current size: (1024 − 300) / 2 = 362 and (768 − 200) / 2 = 284.
    const Case cases[] = {
        {"on the one screen", QRect(100, 50, 400, 300), {primary}, QRect(100, 50, 400, 300), false},
        {"past the right and bottom edges", QRect(900, 700, 400, 300), {primary}, QRect(624, 468, 400, 300), false},
        {"larger than the screen", QRect(-50, -10, 2000, 900), {primary}, QRect(0, 0, 1024, 768), false},
        {"on a second screen that is gone", QRect(1500, 100, 400, 300), {primary}, QRect(624, 100, 400, 300), false},
        {"on the second screen", QRect(1500, 100, 400, 300), {primary, second}, QRect(1500, 100, 400, 300), false},
        {"on a third screen that is gone", QRect(2600, 100, 400, 300), {primary, second}, QRect(362, 284, 300, 200),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TFormPlacementFit fit = FitFormPlacement(c.saved, current, c.screens, primary);
        EXPECT_EQ(fit.bounds, c.expected);
        EXPECT_EQ(fit.centred, c.centred);
    }
}

TEST_F(ApplSettingsTest, FormPlacementRoundTrip)
{
    QWidget form;
    form.setGeometry(40, 60, 320, 240);
    // No native window yet: nothing is saved.
    Services().SaveMainFormSizeAndPosition(&form);
    EXPECT_FALSE(Registry(RegistryHive::CurrentUser, RegistryAccess::ReadOnly).keyExists(Services().RegistrySubKey()));

    form.show();
    // The geometry is set again after show, so the saved values are 40, 60, 320 and 240 even if
    // showing moved the window.
    form.setGeometry(40, 60, 320, 240);
    Services().SaveMainFormSizeAndPosition(&form);
    Registry raw(RegistryHive::CurrentUser, RegistryAccess::ReadOnly);
    ASSERT_TRUE(raw.openKeyReadOnly(Services().RegistrySubKey() + QStringLiteral("\\S_ApplSettings")));
    // The bounds are saved as text values named MainForm followed by Left, Top, Width, Height and
    // Maximized, with "0" for a window that is not maximized.
    EXPECT_EQ(raw.readString(QStringLiteral("MainFormLeft")), QStringLiteral("40"));
    EXPECT_EQ(raw.readString(QStringLiteral("MainFormTop")), QStringLiteral("60"));
    EXPECT_EQ(raw.readString(QStringLiteral("MainFormWidth")), QStringLiteral("320"));
    EXPECT_EQ(raw.readString(QStringLiteral("MainFormHeight")), QStringLiteral("240"));
    EXPECT_EQ(raw.readString(QStringLiteral("MainFormMaximized")), QStringLiteral("0"));

    QWidget restored;
    restored.setGeometry(0, 0, 100, 100);
    Services().RestoreMainFormSizeAndPosition(&restored);
    EXPECT_EQ(restored.geometry(), QRect(40, 60, 320, 240));
    EXPECT_FALSE(restored.windowState() & Qt::WindowMaximized);
}

TEST_F(ApplSettingsTest, RestoreOnTheOneScreenPullsAFormBackAndMaximizes)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto registry = Services().CreateProjectRegistryObj(false);
    // The saved left lies 500 pixels past the screen's right edge, and no height is written. The
    // values are named by the prefix "X" followed by FormLeft and so on, in the section "Frm".
    registry->WriteInteger(QStringLiteral("Frm"), QStringLiteral("XFormLeft"), screen.right() + 500);
    registry->WriteInteger(QStringLiteral("Frm"), QStringLiteral("XFormTop"), 10);
    registry->WriteInteger(QStringLiteral("Frm"), QStringLiteral("XFormWidth"), 300);
    registry->WriteBool(QStringLiteral("Frm"), QStringLiteral("XFormMaximized"), true);
    QWidget form;
    form.setGeometry(5, 5, 111, 222);
    // Restoring pulls the form back so that its right edge meets the screen's: left = screen.left
    // + width − 300. The top of 10 is kept, and the saved maximized flag is applied.
    Services().RestoreFormSizeAndPosition(&form, QStringLiteral("Frm"), QStringLiteral("X"));
    // Missing height: the form's own.
    EXPECT_EQ(form.geometry(), QRect(screen.left() + screen.width() - 300, 10, 300, 222));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
}

// ---- About box ------------------------------------------------------------------------------------

TEST(ApplAboutBox, EventReplacesTheWindow)
{
    // With an OnShowAboutBox handler, ShowAboutBox hands that handler the instance's version
    // information and creates no window, as the unset OnBeforeShowAboutBox flag shows.
    TApplFileVersionInfoZQ* given = nullptr;
    bool windowCreated = false;
    Services().SetOnShowAboutBox([&](TApplFileVersionInfoZQ& info) { given = &info; });
    Services().SetOnBeforeShowAboutBox([&](QObject*) { windowCreated = true; });
    Services().ShowAboutBox();
    Services().SetOnShowAboutBox({});
    Services().SetOnBeforeShowAboutBox({});
    EXPECT_EQ(given, &Services().VersionInfo());
    EXPECT_FALSE(windowCreated);
}

TEST(ApplAboutBox, WindowShowsTheVersionInformationModally)
{
    Services().VersionInfo().ReadApplicationVersionInfo();
    QString productName;
    bool wasModal = false;
    Services().SetOnBeforeShowAboutBox([&](QObject* sender) {
        auto* form = dynamic_cast<TfrmAboutZQ*>(sender);
        // A failing ASSERT_NE returns only from this handler, so the form is never dereferenced
        // when the cast fails.
        ASSERT_NE(form, nullptr);
        productName = form->edProductName->text();
        // The zero-delay timer fires once the window's modal loop is running. It records whether
        // the form is the active modal widget, then accepts the form, which ends the loop so that
        // ShowAboutBox returns.
        QTimer::singleShot(0, form, [form, &wasModal] {
            wasModal = QApplication::activeModalWidget() == form;
            form->accept();
        });
    });
    Services().ShowAboutBox();
    Services().SetOnBeforeShowAboutBox({});
    EXPECT_EQ(productName, QStringLiteral("Pelk Tests"));
    EXPECT_TRUE(wasModal);
}

} // namespace
