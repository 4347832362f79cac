// What needs a process of its own: "/?" and "/Help" end the program, the one-instance rules, and
// placement on screens that are configured for the offscreen platform.
#include "appl_test_support.h"

#include "registry/zqRegistryStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using zq::platform::Registry;
using zq::platform::RegistryHive;

namespace {

struct ProbeResult
{
    int exitCode = -1;
    QString output;
};

class ApplProcessTest : public testing::Test
{
protected:
    // Starts the PELK_APPL_PROBE program with the given arguments and waits up to 60 seconds for
    // it to end. The Qt platform comes from QT_QPA_PLATFORM, and the registry comes from this
    // fixture's temporary directory. Both checks are EXPECTs rather than ASSERTs, so a hang or a
    // crash still returns whatever exit code and output exist. Standard error is shown only when
    // the probe did not end normally.
    ProbeResult RunProbe(const QStringList& arguments, const QString& platform = QStringLiteral("offscreen"))
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Each test gives the probe an empty hive of its own. This is also how the placement test
        // hands over the values it wrote beforehand.
        environment.insert(QStringLiteral("PELK_REGISTRY_DIR"), m_registryDir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PELK_APPL_PROBE), arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << "probe did not end";
        // Standard error is read only to explain a failed exit-status check; only standard output
        // is returned for the tests to search.
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }

    // Holds the probe's registry directory and, for the placement test, its screens file. It is
    // removed together with the fixture after each test.
    QTemporaryDir m_registryDir;
};

TEST_F(ApplProcessTest, HelpParametersShowTheWindowAndEndWithExitCodeZero)
{
    // Each set names the switch in a different spelling, or with another parameter after it. Every
    // set must end the program in the same way.
    const QStringList helpParameters[] = {
        {QStringLiteral("/Help")},
        {QStringLiteral("/help")},
        {QStringLiteral("/HELP"), QStringLiteral("/SourcePath=/tmp")},
        {QStringLiteral("/?")},
    };
    for (const QStringList& parameters : helpParameters) {
        SCOPED_TRACE(parameters.join(u' ').toStdString());
        // The first argument, "help", chooses what the probe does; the rest are passed as the
        // program's own command line.
        const ProbeResult result = RunProbe(QStringList{QStringLiteral("help")} + parameters);
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(QStringLiteral("caption: Project Startup Info")));
        EXPECT_TRUE(result.output.contains(QStringLiteral("project: Project: APPL_PROBE")));
        EXPECT_TRUE(result.output.contains(QStringLiteral("ini tab visible: no")));
        // The window text is the base description lines joined by newlines, followed by the
        // "/Extra" line that the probe adds through its own handler.
        EXPECT_TRUE(result.output.contains(QStringLiteral("parameters:\nProject APPL_PROBE Start-Parameter\n\n"
                                                          "/?\t\tThis message box\n/Help\t\tThis message box\n"
                                                          "/Extra\tAdded by the program")))
            << result.output.toStdString();
        // Ended inside Loaded: no settings read, nothing after.
        EXPECT_FALSE(result.output.contains(QStringLiteral("loaded")));
        EXPECT_FALSE(result.output.contains(QStringLiteral("still running")));
    }
}

TEST_F(ApplProcessTest, WithoutHelpParameterTheProgramGoesOn)
{
    // "/Helper" only begins with the switch, and "?" lacks the slash, so neither one is taken as a
    // help request.
    const ProbeResult result = RunProbe({QStringLiteral("help"), QStringLiteral("/Helper"), QStringLiteral("?")});
    // The probe goes on past the load, prints its later lines and returns 3, unlike the 0 of the
    // help cases.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_TRUE(result.output.contains(QStringLiteral("loaded\nstill running")));
    EXPECT_FALSE(result.output.contains(QStringLiteral("caption:")));
}

TEST_F(ApplProcessTest, OneInstanceRules)
{
    // Each mode makes the probe break one rule on creating or recreating the services objects. The
    // trimmed output must be exactly the message raised, so nothing else may have been printed.
    const std::pair<const char*, const char*> cases[] = {
        {"second", "only one ApplicationKvLight object allowed!"},
        {"recreate", "do not recreate a Application zq!"},
        {"db-second", "Only exactly one ApplicationKv allowed for an application!"},
        {"db-recreate", "do not recreate a TApplicationKvZQ after it had been destroyed!"},
    };
    for (const auto& [mode, message] : cases) {
        const ProbeResult result = RunProbe({QString::fromLatin1(mode)});
        EXPECT_EQ(result.exitCode, 0) << mode;
        EXPECT_EQ(result.output.trimmed(), QString::fromLatin1(message)) << mode;
    }
}

// The offscreen platform with the given screens.
QString ScreensPlatform(const QTemporaryDir& dir, const QList<QRect>& screens)
{
    // Each rectangle becomes a screen named Screen1, Screen2 and so on, at 96 dpi with a pixel
    // ratio of 1, so saved form values are plain pixels. windowFrameMargins is false, which makes
    // a form's position its frame position. The return value is the string for QT_QPA_PLATFORM.
    QJsonArray list;
    int n = 0;
    for (const QRect& r : screens)
        list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Screen%1").arg(++n)},
                                {QStringLiteral("x"), r.x()},
                                {QStringLiteral("y"), r.y()},
                                {QStringLiteral("width"), r.width()},
                                {QStringLiteral("height"), r.height()},
                                {QStringLiteral("logicalDpi"), 96},
                                {QStringLiteral("logicalBaseDpi"), 96},
                                {QStringLiteral("dpr"), 1}});
    // The file goes into the fixture's temporary directory, so it is removed after the test.
    const QString fileName = dir.filePath(QStringLiteral("screens.json"));
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), list},
                                         {QStringLiteral("windowFrameMargins"), false}})
                   .toJson());
    return QStringLiteral("offscreen:configfile=") + fileName;
}

TEST_F(ApplProcessTest, PlacementOnAMissingScreenIsCentredOnThePrimary)
{
    const QString screens =
        ScreensPlatform(m_registryDir, {QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)});
    struct Case
    {
        const char* what;
        QRect saved;
        const char* expected;
    };
    // The second screen spans x 1024 to 2303, so 1500 is kept as saved. Nothing lies at 2600, so
    // the form gets a size of 300x200 centred on the 1024x768 primary: (1024-300)/2 = 362 and
    // (768-200)/2 = 284.
    const Case cases[] = {
        {"second screen present", QRect(1500, 100, 400, 300), "form 1500 100 400 300"},
        {"third screen gone", QRect(2600, 100, 400, 300), "form 362 284 300 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The probe's hive, written from here for a moment.
            const QByteArray ownHives = qgetenv("PELK_REGISTRY_DIR");
            // The Registry below is pointed at the probe's directory through this variable. The
            // old value is put back right after writing, so this process's own hive stays as it
            // was.
            qputenv("PELK_REGISTRY_DIR", QFile::encodeName(m_registryDir.path()));
            Registry registry(RegistryHive::CurrentUser);
            ASSERT_TRUE(registry.openKey(QStringLiteral("Software\\Tolvane\\appl_probe\\S_ApplSettings"), true));
            // Every value is stored as a string, one name per edge or size of the main form.
            registry.writeString(QStringLiteral("MainFormLeft"), QString::number(c.saved.left()));
            registry.writeString(QStringLiteral("MainFormTop"), QString::number(c.saved.top()));
            registry.writeString(QStringLiteral("MainFormWidth"), QString::number(c.saved.width()));
            registry.writeString(QStringLiteral("MainFormHeight"), QString::number(c.saved.height()));
            qputenv("PELK_REGISTRY_DIR", ownHives);
        }
        const ProbeResult result = RunProbe({QStringLiteral("placement")}, screens);
        EXPECT_EQ(result.exitCode, 0);
        // The probe reports the second screen's geometry in both cases, which shows the screens
        // file was read.
        EXPECT_TRUE(result.output.contains(QStringLiteral("screen 1024 0 1280 1024"))) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(QString::fromLatin1(c.expected))) << result.output.toStdString();
    }
}

} // namespace
