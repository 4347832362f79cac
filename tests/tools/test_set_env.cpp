// zqSetEnv run as a process against fixture hives (PELK_REGISTRY_DIR) and fixture installation
// folders in a temporary folder.
#include "registry/zqRegistryStore.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>

using zq::platform::Registry;
using zq::platform::RegistryDataType;
using zq::platform::RegistryHive;

// googletest prints a value in a failed assertion through a PrintTo overload for its type. Without
// this one, a QString would appear as a dump of its raw bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Puts each entry on its own indented line, so a failed comparison of batch lines shows them one
// per row.
static void PrintTo(const QStringList& list, std::ostream* os)
{
    for (const QString& line : list)
        *os << "\n    " << line.toStdString();
}

// Prints both the text and its hex bytes. Expected batch files differ only in code-page bytes,
// which the text form alone would hide.
static void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << "\" (" << bytes.toHex(' ').toStdString() << ')';
}

namespace {

// Short names for the two hives the fixtures write to, used as the first argument of SetValue and
// SetOutput.
constexpr auto CU = RegistryHive::CurrentUser;
constexpr auto LM = RegistryHive::LocalMachine;

// First header line of every batch file, with the date appended. Tests compare only this prefix,
// or rebuild the full line from a date they compute themselves.
const QString kHeaderPrefix = QStringLiteral("rem *** This file was automatically generated at ");

// The registry version of each IDE version number.
const std::map<int, QString> kKeyVersions{
    {17, "10.0"}, {18, "11.0"}, {19, "12.0"}, {20, "14.0"}, {21, "15.0"}, {22, "16.0"}, {23, "17.0"},
    {24, "18.0"}, {25, "19.0"}, {26, "20.0"}, {27, "21.0"}, {28, "22.0"}, {29, "23.0"},
};

// std::map::at throws std::out_of_range for a number missing from kKeyVersions, so fixtures can
// only use versions 17 to 29. For example, IdeKey(28) gives Software\Embarcadero\BDS\22.0.
QString IdeKey(int version)
{
    return QStringLiteral("Software\\Embarcadero\\BDS\\") + kKeyVersions.at(version);
}

// The second header line is expected to name the program by this resolved path. canonicalFilePath
// gives an empty string for a file that does not exist.
QString ProgramPath()
{
    return QFileInfo(QStringLiteral(PELK_ZQSETENV)).canonicalFilePath();
}

// Points PELK_REGISTRY_DIR at a folder for the lifetime of the object.
class ScopedRegistryDir
{
public:
    // Records whether the variable was set, and its value, before replacing it. This lets the
    // destructor restore a set-but-empty value instead of unsetting it.
    explicit ScopedRegistryDir(const QString& folder)
        : m_old(qEnvironmentVariableIsSet("PELK_REGISTRY_DIR") ? std::optional(qgetenv("PELK_REGISTRY_DIR"))
                                                               : std::nullopt)
    {
        // QFile::encodeName converts the path into the local file-name encoding that the
        // environment expects.
        qputenv("PELK_REGISTRY_DIR", QFile::encodeName(folder));
    }
    ~ScopedRegistryDir()
    {
        // Puts the earlier value back, or removes the variable if there was none, so later tests
        // start from the same environment.
        if (m_old)
            qputenv("PELK_REGISTRY_DIR", *m_old);
        else
            qunsetenv("PELK_REGISTRY_DIR");
    }
    // Copying is deleted because two copies would each restore the variable in their destructors.
    ScopedRegistryDir(const ScopedRegistryDir&) = delete;
    ScopedRegistryDir& operator=(const ScopedRegistryDir&) = delete;

private:
    // Holds no value when the variable was not set at construction.
    std::optional<QByteArray> m_old;
};

// The exit code and the captured standard output of one finished run.
struct RunResult
{
    int exitCode = -1;
    QByteArray out;

    // Splits at LF only. A trailing newline would leave an empty last element, which is dropped,
    // so "a\n" yields one line while blank lines inside remain. A CR before an LF stays in its
    // line.
    [[nodiscard]] QStringList lines() const
    {
        QStringList result = QString::fromUtf8(out).split(u'\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }
};

// Every test gets a fresh temporary folder containing a work folder, which is the program's
// working directory, a fake home with a user-dirs file, and a registry folder for the fixture
// hives.
class SetEnvTest : public testing::Test
{
protected:
    // An ASSERT inside SetUp stops the test before its body runs whenever the fixture cannot be
    // built.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The user-dirs file written below makes "home/My Docs" the documents folder. Tests expect
        // $(BDSPROJECTSDIR) to resolve to RAD Studio/Projects under it.
        for (const char* folder : {"work", "home/.config", "home/My Docs"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)));
        QFile userDirs(path("home/.config/user-dirs.dirs"));
        ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
        // The value refers to $HOME, which Environment() points at the temporary home, so the
        // documents folder stays inside the temporary folder.
        userDirs.write("XDG_DOCUMENTS_DIR=\"$HOME/My Docs\"\n");
    }

    [[nodiscard]] QString path(const QString& relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] QString workFile(const QString& name) const { return path(QStringLiteral("work/") + name); }

    // Writes a fixture value through the same registry store the program reads. m_redirect has
    // already pointed PELK_REGISTRY_DIR at this test's folder. A fatal failure inside a helper
    // returns only from the helper, not from the test.
    static void SetValue(RegistryHive hive, const QString& key, const QString& name, const QVariant& value,
                         RegistryDataType type = RegistryDataType::String)
    {
        Registry registry(hive);
        ASSERT_TRUE(registry.openKey(key, true));
        switch (type) {
        case RegistryDataType::String:
            registry.writeString(name, value.toString());
            break;
        case RegistryDataType::ExpandString:
            registry.writeExpandString(name, value.toString());
            break;
        case RegistryDataType::Integer:
            registry.writeInteger(name, value.toInt());
            break;
        // Unknown has no writer, so requesting it fails the test.
        case RegistryDataType::Unknown:
            FAIL();
        }
    }

    // The program reports RootDir under the current-user key, upper-cased, as cmpD<version>.
    static void SetRootDir(int version, const QString& rootDir)
    {
        SetValue(CU, IdeKey(version), QStringLiteral("RootDir"), rootDir);
    }

    // Output folders are read from the Library\Win32 subkey. "Package DPL Output" becomes bplD and
    // "Package DCP Output" becomes dcpD in the expected lines.
    static void SetOutput(RegistryHive hive, int version, const char* valueName, const QString& text)
    {
        SetValue(hive, IdeKey(version) + QStringLiteral("\\Library\\Win32"), QString::fromLatin1(valueName), text);
    }

    // An installation folder, optionally with its rsvars.bat at the given place.
    QString Install(const QString& name, const QByteArray& rsvars = {},
                    const QString& rsvarsPath = QStringLiteral("Bin/rsvars.bat"))
    {
        // Installations live under ide/. The folder that would hold rsvars.bat is created even
        // without content, so an installation can exist without rsvars.bat.
        const QString root = path(QStringLiteral("ide/") + name);
        // EXPECT is used rather than ASSERT because ASSERT can only be used in a function
        // returning void.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(root + u'/' + rsvarsPath).absolutePath()));
        // Empty content means no rsvars.bat is written at all.
        if (!rsvars.isEmpty()) {
            QFile file(root + u'/' + rsvarsPath);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(rsvars);
        }
        return root;
    }

    // Starts from this process's environment and removes locale and XDG variables, so the host's
    // settings cannot change the code page, date format or documents folder. LC_ALL=C.UTF-8 is the
    // default; entries in extra are inserted last and override it.
    [[nodiscard]] QProcessEnvironment Environment(const std::map<QString, QString>& extra) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys())
            if (name == u"LANG" || name == u"LANGUAGE" || name.startsWith(u"LC_") || name.startsWith(u"XDG_"))
                environment.remove(name);
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        // The child reads its hives from the same folder that SetValue wrote to.
        environment.insert(QStringLiteral("PELK_REGISTRY_DIR"), m_registryDir);
        for (const auto& [name, value] : extra)
            environment.insert(name, value);
        return environment;
    }

    // The work folder is the working directory, so a relative name such as -fout.bat creates
    // work/out.bat. Separate channels let Run check that standard error stays empty.
    void Start(QProcess& process, const QStringList& arguments, const std::map<QString, QString>& environment = {})
    {
        process.setProgram(QStringLiteral(PELK_ZQSETENV));
        process.setArguments(arguments);
        process.setWorkingDirectory(path(QStringLiteral("work")));
        process.setProcessEnvironment(Environment(environment));
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    }

    // Runs the program to its end; standard input gets input and then its end.
    RunResult Run(const QStringList& arguments, const QByteArray& input = QByteArrayLiteral("\n"),
                  const std::map<QString, QString>& environment = {})
    {
        // The default input is one newline, which answers the wait for Enter after a listing.
        // Closing the write channel then ends input, so a program that reads more gets end of
        // input instead of blocking.
        QProcess process;
        Start(process, arguments, environment);
        process.write(input);
        process.closeWriteChannel();
        // A run that hangs shows as this failure after 60 s, and whatever output was produced is
        // still returned.
        EXPECT_TRUE(process.waitForFinished(60000)) << "zqSetEnv did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        // Any text on standard error fails the test; every message the tests check appears on
        // standard output.
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
        return {process.exitCode(), process.readAllStandardOutput()};
    }

    [[nodiscard]] QByteArray Bytes(const QString& file) const
    {
        QFile in(file);
        // Returns "<missing>" for an absent or unreadable file, so comparisons fail with a
        // readable value instead of matching empty content.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    // The batch file's lines, checking its form: CR LF after every line, no byte-order mark, the
    // two header lines.
    [[nodiscard]] QStringList BatchLines(const QString& name = QStringLiteral("out.bat")) const
    {
        const QByteArray bytes = Bytes(workFile(name));
        // A byte-order mark would come before "rem ", so this check also rules one out.
        EXPECT_TRUE(bytes.startsWith("rem ")) << "no byte-order mark";
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // Latin-1 maps each byte to one character, so code-page bytes survive unchanged for
        // comparison.
        QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
        // Splitting "a\r\nb\r\n" gives "a", "b" and an empty last piece, which is removed here.
        // The endsWith check above ensures that piece really is empty.
        lines.removeLast();
        // A bare LF or CR inside a line would break the rule of CR LF after every line.
        for (const QString& line : std::as_const(lines))
            EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();
        EXPECT_GE(lines.size(), 2);
        if (lines.size() >= 2) {
            EXPECT_TRUE(lines[0].startsWith(kHeaderPrefix)) << lines[0].toStdString();
            EXPECT_EQ(lines[1], QStringLiteral("rem *** by ") + ProgramPath());
        }
        // Returns only the set lines after the two header lines. With fewer than two lines, mid(2)
        // gives an empty list.
        return lines.mid(2);
    }

    // Includes hidden entries, so tests can assert that a run left nothing at all in the work
    // folder.
    [[nodiscard]] QStringList WorkEntries() const
    {
        return QDir(path(QStringLiteral("work"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Writes known content, so a test can check that a failed run left an existing file untouched.
    void WriteOld(const QString& name = QStringLiteral("out.bat")) const
    {
        QFile file(workFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    // The three expected lines for one version, in the order cmp, bpl, dcp. For example,
    // SetLines(29, "/IDE") gives "set cmpD29=/IDE", "set bplD29=" and "set dcpD29=".
    static QStringList SetLines(int version, const QString& cmp, const QString& bpl = {}, const QString& dcp = {})
    {
        const QString v = QString::number(version);
        return {QStringLiteral("set cmpD") + v + u'=' + cmp, QStringLiteral("set bplD") + v + u'=' + bpl,
                QStringLiteral("set dcpD") + v + u'=' + dcp};
    }

    // Members are built in declaration order. m_dir must exist before m_registryDir takes its
    // path. m_redirect is built last and destroyed first, so it restores the variable before the
    // folder is removed.
    QTemporaryDir m_dir;
    QString m_registryDir = m_dir.filePath(QStringLiteral("registry"));
    // The test writes the fixture hives where the program will read them.
    ScopedRegistryDir m_redirect{m_registryDir};
};

// Every mapped version gets its own RootDir. The expected values are the same paths upper-cased.
TEST_F(SetEnvTest, MapsVersionNumbersToRegistryKeys)
{
    QStringList arguments;
    QStringList expected;
    for (const auto& [version, keyVersion] : kKeyVersions) {
        SetRootDir(version, QStringLiteral("/ide/v") + keyVersion);
        arguments << QStringLiteral("-d%1").arg(version);
        expected << SetLines(version, QStringLiteral("/IDE/V") + keyVersion);
    }
    // No -d argument maps to 13.0, so this value must not appear in the output.
    SetValue(CU, QStringLiteral("Software\\Embarcadero\\BDS\\13.0"), QStringLiteral("RootDir"),
             QStringLiteral("/ide/13"));
    arguments << QStringLiteral("-fout.bat");

    const RunResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0);
    // Without -l, nothing is printed.
    EXPECT_EQ(result.out, QByteArray());
    EXPECT_EQ(BatchLines(), expected);
}

TEST_F(SetEnvTest, InvalidParameterEndsTheRunWithoutWriting)
{
    SetRootDir(28, QStringLiteral("/ide/28"));
    // Each row is the only invalid argument on a line with valid ones. The run must stop before
    // writing, so out.bat still holds "old". For the empty string, the message ends in "[]".
    const QString rows[] = {"-d", "-dx", "-d2x", "-DX", "-d2 8", "-d99999999999", "d28", "", "-", "-q"};
    for (const QString& parameter : rows) {
        WriteOld();
        // The trailing -q is also invalid, yet exactly one message is expected, naming the earlier
        // parameter. Only the first bad parameter is reported.
        const RunResult result =
            Run({QStringLiteral("-fout.bat"), QStringLiteral("-d28"), parameter, QStringLiteral("-q")});
        EXPECT_EQ(result.exitCode, 1) << parameter.toStdString();
        EXPECT_EQ(result.lines(),
                  QStringList{QStringLiteral("Error - Invalid command line parameter [") + parameter + u']'});
        EXPECT_EQ(Bytes(workFile(QStringLiteral("out.bat"))), "old") << parameter.toStdString();
    }
}

TEST_F(SetEnvTest, OnlyTheSecondCharacterSelectsTheOption)
{
    SetRootDir(29, QStringLiteral("/ide/29"));
    // The first character and the case of the option letter do not matter. "-D+29" shows that a
    // leading plus before the number is accepted.
    for (const char* version : {"-d29", "/D29", "xd29", "-D+29"}) {
        const RunResult result = Run({QString::fromLatin1(version), QStringLiteral("/Fout.bat")});
        EXPECT_EQ(result.exitCode, 0) << version;
        EXPECT_EQ(BatchLines(), SetLines(29, QStringLiteral("/IDE/29"))) << version;
    }
}

TEST_F(SetEnvTest, NoCompilersMessageOnlyWithListAndNothingFound)
{
    SetRootDir(29, QStringLiteral("/ide/29"));
    const QString header2 = QStringLiteral("rem *** by ") + ProgramPath();
    struct Row
    {
        QStringList arguments;
        bool message;
        int setLines;
    } const rows[] = {
        {{"-d16", "-l", "-fout.bat"}, true, 0},
        {{"-d16", "-fout.bat"}, false, 0},
        {{"-d28", "-l", "-fout.bat"}, true, 0},
        {{"-d28", "-d29", "-l", "-fout.bat"}, false, 3},
        {{"-d16", "-l"}, true, 0},
        {{"-l", "-fout.bat"}, false, 0},
    };
    for (const Row& row : rows) {
        QFile::remove(workFile(QStringLiteral("out.bat")));
        const RunResult result = Run(row.arguments);
        const std::string what = row.arguments.join(u' ').toStdString();
        // A file is written only when -f names it.
        const bool written = row.arguments.contains(u"-fout.bat");
        EXPECT_EQ(result.exitCode, 0) << what;
        QStringList lines = result.lines();
        if (row.message) {
            ASSERT_FALSE(lines.isEmpty()) << what;
            EXPECT_EQ(lines.takeFirst(), u"Error - No compilers installed") << what;
        }
        // The listing comes after the message and only when a file is written.
        const bool listed = written && row.arguments.contains(u"-l");
        // A listing is the two header lines plus the set lines, printed only when a file is also
        // written.
        EXPECT_EQ(lines.size(), listed ? 2 + row.setLines : 0) << what;
        if (listed && lines.size() > 1) {
            EXPECT_EQ(lines[1], header2) << what;
        }
        if (written) {
            EXPECT_EQ(BatchLines().size(), row.setLines) << what;
        } else {
            // With no file named, the work folder must stay empty.
            EXPECT_EQ(WorkEntries(), QStringList()) << what;
        }
    }
}

TEST_F(SetEnvTest, WithoutFileNothingIsListedOrWritten)
{
    SetRootDir(29, QStringLiteral("/ide/29"));
    // The empty input gives end of input at once.
    const RunResult result = Run({QStringLiteral("-d29"), QStringLiteral("-l")}, QByteArray());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, QByteArray());
    EXPECT_EQ(WorkEntries(), QStringList());
}

TEST_F(SetEnvTest, FileOptionKeepsTheNameAndTheLastOneWins)
{
    SetRootDir(29, QStringLiteral("/ide/29"));
    struct Row
    {
        QStringList fileOptions;
        QStringList written;
    } const rows[] = {
        {{"-fOut.BAT"}, {"Out.BAT"}}, // the name keeps its case: paths are case-sensitive here
        {{"-fa.bat", "-f"}, {}},
        {{"-f", "-fb.bat"}, {"b.bat"}},
        {{"-fa.bat", "-fSub Dir.bat"}, {"Sub Dir.bat"}},
    };
    for (const Row& row : rows) {
        // Cleared before each row because each row checks the full entry list.
        for (const QString& entry : WorkEntries())
            QFile::remove(workFile(entry));
        const RunResult result = Run(QStringList{QStringLiteral("-d29")} + row.fileOptions);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(WorkEntries(), row.written) << row.fileOptions.join(u' ').toStdString();
    }
}

TEST_F(SetEnvTest, InstallationFolderLosesOneTrailingSeparator)
{
    // One trailing slash or backslash is removed, but a root "/" stays "/". For example,
    // "/opt/ide//" keeps one slash and becomes "/OPT/IDE/".
    const std::pair<int, QString> rows[] = {
        {26, "/opt/IDE/23.0/"}, {27, "C:\\IDE\\23.0\\"}, {28, "/"}, {29, "/opt/ide//"},
    };
    const QStringList expected = SetLines(26, "/OPT/IDE/23.0") + SetLines(27, "C:\\IDE\\23.0") + SetLines(28, "/")
                                 + SetLines(29, "/OPT/IDE/");
    for (const auto& [version, rootDir] : rows)
        SetRootDir(version, rootDir);
    const RunResult result = Run({"-d26", "-d27", "-d28", "-d29", "-fout.bat"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(BatchLines(), expected);
}

TEST_F(SetEnvTest, ExpandsMacrosInOutputFolders)
{
    // "Bin" and "rsvars.bat" are found without regard to case.
    const QString root = Install(QStringLiteral("Studio"),
                                 "@echo off\r\n"
                                 "echo Setting environment & SET BDSLIB=x\r\n"
                                 "@SET A=first\r\n"
                                 "@SET A=B=C\r\n"
                                 "@SET GONE=here\r\n"
                                 "@SET GONE=\r\n"
                                 "set lower=Value\r\n",
                                 QStringLiteral("bin/RSVARS.BAT"));
    const QString rootUp = root.toUpper();
    const QString documents = path(QStringLiteral("home/My Docs/RAD Studio/Projects"));
    struct Row
    {
        const char* what;
        QString text;
        QString expected;
    } const rows[] = {
        {"installation folder", "$(BDS)\\bin", rootUp + "\\BIN"},
        {"DELPHI, name in any case", "$(Delphi)/lib", rootUp + "/LIB"},
        {"unknown name disappears", "x$(NOSUCHNAME)y", "XY"},
        {"unclosed reference stays", "$(BDS", "$(BDS"},
        {"environment variable, as stored", "$(PELK_TEST_ENV)\\out", "/Env/Mixed\\OUT"},
        {"rsvars line with text before SET", "$(BDSLIB)", "X"},
        {"rsvars value with = adds nothing", "$(A)", "FIRST"},
        {"rsvars empty value removes", "$(GONE)", ""},
        {"rsvars line in lower case", "$(LOWER)", "VALUE"},
        {"documents folder", "$(BDSPROJECTSDIR)", documents},
        {"value that refers to itself", "$(SELF)\\x", "$(SELF)\\Y\\X"},
        {"values that refer to each other", "$(LOOP_A)", "$(LOOP_A)Z"},
        {"references inside an inserted value", "$(NESTED)", rootUp + "\\N"},
    };
    QStringList arguments;
    QStringList expected;
    // The 13 rows use versions 17 to 29, exactly the mapped versions, so one run checks them all.
    // A 14th row would make IdeKey throw.
    int version = 17;
    for (const Row& row : rows) {
        SetRootDir(version, root);
        SetOutput(CU, version, "Package DPL Output", row.text);
        const QString globals = IdeKey(version) + QStringLiteral("\\Globals");
        // Written under every version's key because each version reads only its own Globals. The
        // name "Self" is found by $(SELF) regardless of case.
        SetValue(CU, globals, QStringLiteral("Self"), QStringLiteral("$(SELF)\\y"));
        SetValue(CU, globals, QStringLiteral("LOOP_A"), QStringLiteral("$(LOOP_B)"));
        SetValue(CU, globals, QStringLiteral("LOOP_B"), QStringLiteral("$(loop_a)z"));
        SetValue(CU, globals, QStringLiteral("NESTED"), QStringLiteral("$(BDS)\\n"));
        arguments << QStringLiteral("-d%1").arg(version);
        expected << SetLines(version, rootUp, row.expected);
        ++version;
    }
    const RunResult result =
        Run(arguments << QStringLiteral("-fout.bat"), "\n",
            {{QStringLiteral("PELK_TEST_ENV"), QStringLiteral("/Env/Mixed")}});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    const QStringList lines = BatchLines();
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(u'|').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << rows[i / 3].what;
}

TEST_F(SetEnvTest, RegistryMacrosAndTheirPrecedence)
{
    const QString root = Install(QStringLiteral("Studio"));
    const QString rootUp = root.toUpper();
    // Precedence: X is defined in all four places, and current-user Globals wins. Y shows current
    // user over local machine. Z exists only in local-machine Globals. EXP is expandable and keeps
    // %PATH%. NUM is an integer and adds nothing. The "|" between them is escaped as ^|.
    for (int version = 26; version <= 29; ++version) {
        SetRootDir(version, root);
        const QString key = IdeKey(version);
        const auto set = [&](RegistryHive hive, const char* subKey, const char* name, const QVariant& value,
                             RegistryDataType type = RegistryDataType::String) {
            SetValue(hive, key + u'\\' + QString::fromLatin1(subKey), QString::fromLatin1(name), value, type);
        };
        set(LM, "Environment Variables", "X", "lm-env");
        set(LM, "Globals", "X", "lm-glob");
        set(CU, "Environment Variables", "X", "cu-env");
        set(CU, "Globals", "X", "cu-glob");
        set(LM, "Environment Variables", "Y", "lm-env-y");
        set(CU, "Environment Variables", "Y", "cu-env-y");
        set(LM, "Globals", "Z", "lm-glob-z");
        set(CU, "Globals", "EXP", "%PATH%\\bin", RegistryDataType::ExpandString);
        set(CU, "Globals", "NUM", 5, RegistryDataType::Integer);
        // DefaultProjectsDirectory replaces $(BDSPROJECTSDIR) for 29 and is upper-cased. Version
        // 28 falls back to the documents folder, kept as it is.
        if (version == 29)
            set(CU, "Globals", "DefaultProjectsDirectory", "/proj/here");
    }
    SetOutput(CU, 26, "Package DPL Output", QStringLiteral("$(X)"));
    SetOutput(CU, 27, "Package DPL Output", QStringLiteral("$(Y)"));
    SetOutput(CU, 28, "Package DPL Output", QStringLiteral("$(Z)"));
    SetOutput(CU, 29, "Package DPL Output", QStringLiteral("$(EXP)|$(NUM)"));
    SetOutput(CU, 28, "Package DCP Output", QStringLiteral("$(BDSPROJECTSDIR)"));
    SetOutput(CU, 29, "Package DCP Output", QStringLiteral("$(BDSPROJECTSDIR)"));

    const RunResult result = Run({"-d26", "-d27", "-d28", "-d29", "-fout.bat"});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    const QStringList expected = SetLines(26, rootUp, "CU-GLOB") + SetLines(27, rootUp, "CU-ENV-Y")
                                 + SetLines(28, rootUp, "LM-GLOB-Z", path("home/My Docs/RAD Studio/Projects"))
                                 + SetLines(29, rootUp, "%PATH%\\BIN^|", "/PROJ/HERE");
    EXPECT_EQ(BatchLines(), expected);
}

TEST_F(SetEnvTest, OutputFoldersComeFromTheCurrentUserFirst)
{
    // A current-user value that expands to nothing, like $(NOTHING) for 28, falls back to the
    // local machine, as does the DCP value that exists only there.
    for (int version : {28, 29})
        SetRootDir(version, QStringLiteral("/ide"));
    SetOutput(CU, 29, "Package DPL Output", QStringLiteral("/cu/bpl"));
    SetOutput(LM, 29, "Package DPL Output", QStringLiteral("/lm/bpl"));
    SetOutput(LM, 29, "Package DCP Output", QStringLiteral("/lm/dcp"));
    SetOutput(CU, 28, "Package DPL Output", QStringLiteral("$(NOTHING)"));
    SetOutput(LM, 28, "Package DPL Output", QStringLiteral("/lm/x"));

    const RunResult result = Run({"-d28", "-d29", "-fout.bat"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(BatchLines(), SetLines(28, "/IDE", "/LM/X") + SetLines(29, "/IDE", "/CU/BPL", "/LM/DCP"));
}

TEST_F(SetEnvTest, ShellMetacharactersInValuesAreEscaped)
{
    // &, |, <, > and ^ get a ^ in front and % is doubled, while parentheses stay. In 29, the &
    // inside double quotes is left alone and only the one after them is escaped.
    SetRootDir(28, QStringLiteral("/ide/a&b|c<d>e^f%g(h)"));
    SetRootDir(29, QStringLiteral("/ide/\"x&y\"&z%"));
    const RunResult result = Run({"-d28", "-d29", "-fout.bat"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(BatchLines(),
              SetLines(28, "/IDE/A^&B^|C^<D^>E^^F%%G(H)") + SetLines(29, "/IDE/\"X&Y\"^&Z%%"));
}

// cmd.exe expands %NAME% in a batch file; that is what an expandable value means, so its references
// stay, while a % of plain text, or one of an expandable value outside a reference, is doubled.
TEST_F(SetEnvTest, ExpandableValuesKeepTheirReferences)
{
    constexpr auto EXPAND = RegistryDataType::ExpandString;
    struct Row
    {
        const char* what;
        QString output;
        RegistryDataType outputType;
        QString expected;
    } const rows[] = {
        {"expandable output folder", "%PUBLIC%\\bpl", EXPAND, "%PUBLIC%\\BPL"},
        {"plain output folder", "%PUBLIC%\\bpl", RegistryDataType::String, "%%PUBLIC%%\\BPL"},
        {"expandable macro inside a plain folder", "$(EXP)%x%", RegistryDataType::String, "%APPDATA%\\A%%X%%"},
        {"plain macro inside an expandable folder", "%TEMP%\\$(PLAIN)", EXPAND, "%TEMP%\\A%%B%%"},
        {"empty reference and lone %", "%%x%100%", EXPAND, "%%%X%100%%"},
        {"reference across macros", "%$(HALF)", EXPAND, "%%P%%"},
    };
    QStringList arguments;
    QStringList expected;
    // Six rows use versions 20 to 25. RootDir is expandable, so %ProgramFiles% stays a reference
    // and only its case changes.
    int version = 20;
    for (const Row& row : rows) {
        SetValue(CU, IdeKey(version), QStringLiteral("RootDir"), QStringLiteral("%ProgramFiles%/ide"), EXPAND);
        const QString globals = IdeKey(version) + QStringLiteral("\\Globals");
        SetValue(CU, globals, QStringLiteral("EXP"), QStringLiteral("%APPDATA%\\a"), EXPAND);
        SetValue(CU, globals, QStringLiteral("PLAIN"), QStringLiteral("a%b%"));
        SetValue(CU, globals, QStringLiteral("HALF"), QStringLiteral("p%"));
        SetValue(CU, IdeKey(version) + QStringLiteral("\\Library\\Win32"), QStringLiteral("Package DPL Output"),
                 row.output, row.outputType);
        arguments << QStringLiteral("-d%1").arg(version);
        expected << SetLines(version, QStringLiteral("%PROGRAMFILES%/IDE"), row.expected);
        ++version;
    }
    const RunResult result = Run(arguments << QStringLiteral("-fout.bat"));
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    const QStringList lines = BatchLines();
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(u'|').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << rows[i / 3].what;
}

TEST_F(SetEnvTest, LineBreakInAValueIsAnError)
{
    // An LF in RootDir and a CR brought in through a macro are both rejected, naming the variable.
    // Exit code is 1 and the existing file is kept.
    SetRootDir(28, QStringLiteral("/ide/a\nset X=1"));
    SetRootDir(29, QStringLiteral("/ide"));
    SetValue(CU, IdeKey(29) + QStringLiteral("\\Globals"), QStringLiteral("BREAK"), QStringLiteral("a\rcalc"));
    SetOutput(CU, 29, "Package DPL Output", QStringLiteral("$(BREAK)"));
    const std::pair<const char*, const char*> rows[] = {
        {"-d28", "Error - The value of cmpD28 holds a line break"},
        {"-d29", "Error - The value of bplD29 holds a line break"},
    };
    for (const auto& [version, message] : rows) {
        WriteOld();
        const RunResult result = Run({QString::fromLatin1(version), QStringLiteral("-fout.bat")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.lines(), QStringList{QString::fromLatin1(message)});
        EXPECT_EQ(Bytes(workFile(QStringLiteral("out.bat"))), "old");
    }
}

TEST_F(SetEnvTest, BatchFileBytes)
{
    // German user: the date in German short format; the text in code page 850 with CR LF.
    SetRootDir(29, QStringLiteral("/ide/Müller & Söhne"));
    const QLocale german(QLocale::German, QLocale::Germany);
    // The date is taken before and after the run, and either is accepted, since the day may change
    // while the program runs.
    const QString before = german.toString(QDate::currentDate(), QLocale::ShortFormat);
    const RunResult result = Run({QStringLiteral("-d29"), QStringLiteral("-fout.bat")}, "\n",
                                 {{QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8")}});
    const QString after = german.toString(QDate::currentDate(), QLocale::ShortFormat);
    EXPECT_EQ(result.exitCode, 0);

    // toLatin1 turns each \x escape into exactly one byte, so this builds the file's expected
    // bytes directly. The & in the folder appears escaped as ^&.
    const auto bytesFor = [](const QString& date) {
        return (kHeaderPrefix + date + QStringLiteral("\r\nrem *** by ") + ProgramPath()
                + QStringLiteral("\r\nset cmpD29=/IDE/M\x9ALLER ^& S\x99HNE\r\nset bplD29=\r\nset dcpD29=\r\n"))
            .toLatin1();
    };
    const QByteArray bytes = Bytes(workFile(QStringLiteral("out.bat")));
    EXPECT_TRUE(bytes == bytesFor(before) || bytes == bytesFor(after)) << bytes.toHex(' ').toStdString();
}

// The batch file is in the OEM code page of the user's locale, so a Turkish "İ" or a Cyrillic
// folder can be written; the header date has Latin digits whatever digits the locale uses.
TEST_F(SetEnvTest, BatchFileIsWrittenInTheOemCodePageOfTheLocale)
{
    struct Row
    {
        const char* what;
        std::map<QString, QString> environment;
        QString rootDir;
        QByteArray cmpLine;
        const char* dateFormat; // of the header, with Latin digits
    } const rows[] = {
        {"U.S. English: 437", {{"LC_ALL", "en_US.UTF-8"}}, "/ide/é", "/IDE/\x90", nullptr},
        {"French: 850", {{"LC_ALL", "fr_FR.UTF-8"}}, "/ide/ê", "/IDE/\xD2", "dd/MM/yyyy"},
        {"Turkish: 857 holds the upper-case dotted I", {{"LC_ALL", "tr_TR.UTF-8"}}, "/ide/istanbul",
         "/\x98" "DE/\x98" "STANBUL", "d.MM.yyyy"},
        {"Russian: 866", {{"LC_ALL", "ru_RU.UTF-8"}}, "/ide/Москва", "/IDE/\x8C\x8E\x91\x8A\x82\x80", "dd.MM.yyyy"},
        {"Greek: 737, from LC_CTYPE when LC_ALL is empty",
         {{"LC_ALL", ""}, {"LC_CTYPE", "el_GR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "/ide/Ω", "/IDE/\x97", nullptr},
        {"Arabic: 720, Latin digits and no directional marks", {{"LC_ALL", "ar_EG.UTF-8"}}, "/ide", "/IDE", "d/M/yyyy"},
        {"Persian: 720, Latin digits", {{"LC_ALL", "fa_IR.UTF-8"}}, "/ide", "/IDE", "yyyy/M/d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetRootDir(29, row.rootDir);
        const QDate before = QDate::currentDate();
        const RunResult result = Run({QStringLiteral("-d29"), QStringLiteral("-fout.bat")}, "\n", row.environment);
        const QDate after = QDate::currentDate();
        EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
        // Splitting at LF leaves the CR at the end of each line, hence the "\r" appended to the
        // expected line.
        const QList<QByteArray> lines = Bytes(workFile(QStringLiteral("out.bat"))).split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[2], "set cmpD29=" + row.cmpLine + "\r");
        if (row.dateFormat) {
            // chopped(1) removes the CR before the date is parsed.
            const QByteArray header = lines[0].chopped(1);
            ASSERT_TRUE(header.startsWith(kHeaderPrefix.toLatin1())) << header.toStdString();
            const QString date = QString::fromLatin1(header.mid(kHeaderPrefix.size()));
            // A date that does not fit the format parses as an invalid QDate, which equals neither
            // date, so the check fails.
            const QDate read = QDate::fromString(date, QString::fromLatin1(row.dateFormat));
            EXPECT_TRUE(read == before || read == after) << date.toStdString();
        }
    }
}

TEST_F(SetEnvTest, FileErrorsEndWithExitCodeOne)
{
    // With the default C.UTF-8 locale the code page is 437. The message names the character, its
    // code point and the code page, and the old file is kept.
    SetRootDir(29, QStringLiteral("/ide/日本"));
    WriteOld();
    RunResult result = Run({QStringLiteral("-d29"), QStringLiteral("-fout.bat")});
    EXPECT_EQ(result.exitCode, 1) << "a character code page 437 cannot hold";
    EXPECT_EQ(result.lines().size(), 1) << result.out.toStdString();
    EXPECT_TRUE(result.lines().value(0).contains(QStringLiteral("\"日\" (U+65e5)"))) << result.out.toStdString();
    EXPECT_TRUE(result.lines().value(0).contains(QStringLiteral("code page 437"))) << result.out.toStdString();
    EXPECT_EQ(Bytes(workFile(QStringLiteral("out.bat"))), "old");

    SetRootDir(29, QStringLiteral("/ide"));
    // The program does not create a missing folder. The message names the file, and the folder
    // still does not exist afterwards.
    result = Run({QStringLiteral("-d29"), QStringLiteral("-f") + path(QStringLiteral("missing/out.bat"))});
    EXPECT_EQ(result.exitCode, 1) << "a folder that does not exist";
    EXPECT_EQ(result.lines().size(), 1) << result.out.toStdString();
    EXPECT_TRUE(result.lines().value(0).contains(QStringLiteral("out.bat"))) << result.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
}

TEST_F(SetEnvTest, RegistryErrorEndsWithExitCodeOne)
{
    // An integer RootDir is an error, unlike an integer macro in Globals, which adds nothing. No
    // file is created.
    SetValue(CU, IdeKey(29), QStringLiteral("RootDir"), 7, RegistryDataType::Integer);
    const RunResult result = Run({QStringLiteral("-d29"), QStringLiteral("-fout.bat")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.lines(), QStringList{QStringLiteral("Invalid data type for 'RootDir'")});
    EXPECT_EQ(WorkEntries(), QStringList());
}

TEST_F(SetEnvTest, ListWaitsForEnterBeforeWriting)
{
    SetRootDir(29, QStringLiteral("/ide"));
    QProcess process;
    Start(process, {QStringLiteral("-d29"), QStringLiteral("-l"), QStringLiteral("-fout.bat")});
    QByteArray listed;
    // The listing is two header lines plus three set lines, so it reads until five LFs arrive, or
    // until 60 s pass without data.
    while (listed.count('\n') < 5 && process.waitForReadyRead(60000))
        listed += process.readAllStandardOutput();
    ASSERT_EQ(listed.count('\n'), 5) << listed.toStdString();

    // Listed, waiting: no file yet, however long it waits.
    EXPECT_FALSE(process.waitForFinished(300));
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_FALSE(QFileInfo::exists(workFile(QStringLiteral("out.bat"))));

    // Enter lets the program go on and write the file.
    process.write("\n");
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    listed += process.readAllStandardOutput();
    // mid(2) drops the header lines. These lines are compared with BatchLines, which has no CRs,
    // so the listing on standard output must end its lines with LF alone.
    const QStringList lines = QString::fromUtf8(listed).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.mid(2), BatchLines());
    EXPECT_EQ(lines.mid(2), SetLines(29, "/IDE"));
}

} // namespace
