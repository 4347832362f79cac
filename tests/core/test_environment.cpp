// The environment: finding and loading the RFC library, its trace, the tracing switch, library
// clients and the forced unload, the registry value, exceptions and the info report.
#include "support/Standin.h"
#include "support/TraceFileReader.h"
#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"

#include "registry/zqRegistryStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using pelk::test::AfterColumns;
using pelk::test::ReadTraceFile;

namespace {

// The tests expect the standinDir library to load with major version 7500. They expect the
// missingEntryDir library to lack RfcGetUnitState.
const QString standinDir = pelk::test::StandinDir();
const QString missingEntryDir = QStringLiteral(PELK_STANDIN_MISSING_ENTRY_DIR);

/// Sets LD_LIBRARY_PATH for the library search of this process (the loader's own search, fixed
/// at start, is not affected) and restores everything the environment tests change.
class EnvironmentTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE here stops the test before it runs if the temporary folder could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedPath = qgetenv("LD_LIBRARY_PATH");
        // hadPath tells an unset variable apart from an empty one, so TearDown can restore either
        // state.
        hadPath = qEnvironmentVariableIsSet("LD_LIBRARY_PATH");
        // The registry folder is pointed into the temporary folder, so registry writes by any test
        // stay there and vanish with it.
        qputenv("PELK_REGISTRY_DIR", dir.filePath(QStringLiteral("registry")).toLocal8Bit());
    }
    void TearDown() override
    {
        // Tracing is switched off and the library unloaded, so each test starts with no loaded
        // library and no open trace file.
        DruvSetTracing(false, QString());
        TDruvEnvironmentZQ::ForceUnloadLibrary();
        // The search path is then put back exactly as it was, or removed again if it was unset.
        if (hadPath)
            qputenv("LD_LIBRARY_PATH", savedPath);
        else
            qunsetenv("LD_LIBRARY_PATH");
    }

    static void SetSearchPath(const QString& value) { qputenv("LD_LIBRARY_PATH", value.toLocal8Bit()); }

    /// The technical trace lines' texts after the tracer's start line.
    QStringList TraceTexts(const QString& file) const
    {
        const auto content = ReadTraceFile(file);
        QStringList texts;
        bool started = false;
        for (const QString& line : content.lines) {
            // Everything before the tracer's start line is the info report, which is skipped.
            if (line.startsWith(QStringLiteral("Tracer          started"))) {
                started = true;
                continue;
            }
            // Headers, the tracer's own lines, empty lines and 64-dash rules are dropped.
            if (!started || line.isEmpty() || line.startsWith(QStringLiteral("DateTime")) ||
                line.startsWith(QStringLiteral("Tracer")) || line == QString(64, u'-'))
                continue;
            // Only the text AfterColumns gives for five columns is kept, so time and thread
            // columns do not enter comparisons.
            texts << AfterColumns(line, 5);
        }
        return texts;
    }

    QString TraceFile(const QString& name) const { return dir.filePath(name); }

    // The temporary folder holds the trace files, fake libraries and registry folder, and is
    // deleted with the fixture.
    QTemporaryDir dir;
    QByteArray savedPath;
    bool hadPath = false;
};

QStringList PlatformLines(const QString& file, const QString& type)
{
    // These are the four lines GetPlatformType writes for each candidate file it reads.
    return {QStringLiteral("GetPlatformType - begin"), QStringLiteral("GetPlatformType - FileName: ") + file,
            QStringLiteral("GetPlatformType - PlatformType = ") + type, QStringLiteral("GetPlatformType - end")};
}

/// Replaces the varying handle digits so lines can be compared exactly.
QStringList MaskHandles(QStringList lines)
{
    // A handle is "$" followed by at least eight uppercase hex digits; the pattern turns it into
    // "$H".
    static const QRegularExpression handle(QStringLiteral(R"(FRfcDllHandle = \$[0-9A-F]{8,})"));
    // The text between the arrow and "(majorVersion=" varies with the library, so it is replaced
    // by "V".
    static const QRegularExpression version(QStringLiteral(R"(^         -> .*\(majorVersion=)"));
    for (QString& line : lines) {
        line.replace(handle, QStringLiteral("FRfcDllHandle = $H"));
        line.replace(version, QStringLiteral("         -> V (majorVersion="));
    }
    return lines;
}

void WriteFakeElf(const QString& file, unsigned char elfClass, unsigned short machine)
{
    // 64 zero bytes is the size of a 64-bit ELF header. Only the magic, class, data order and
    // machine field are filled, which is all the platform check reads.
    QByteArray bytes(64, '\0');
    bytes.replace(0, 4, ELFMAG);
    bytes[EI_CLASS] = char(elfClass);
    bytes[EI_DATA] = char(ELFDATA2LSB);
    // The machine field is 16 bits at offset 18, written little-endian to match ELFDATA2LSB.
    bytes[18] = char(machine & 0xFF);
    bytes[19] = char(machine >> 8);
    QFile out(file);
    // ASSERT_TRUE in a helper returns only from the helper, and the test goes on without the file.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

} // namespace

// ---- Loading -------------------------------------------------------------------------------------

TEST_F(EnvironmentTest, LoadIsTracedStepByStep)
{
    const QString wrong = dir.filePath(QStringLiteral("wrong"));
    QDir().mkpath(wrong);
    // A 32-bit x86 header in the first search folder must be found and rejected as "x86".
    WriteFakeElf(wrong + QStringLiteral("/libsapnwrfc.so"), ELFCLASS32, EM_386);
    // The second folder is written in quotes: it is tried without them.
    SetSearchPath(wrong + QStringLiteral(":\"") + standinDir + u'"');
    const QString trace = TraceFile(QStringLiteral("load.trc"));
    DruvSetTracing(true, trace);

    TDruvEnvironmentZQ* environment = TDruvEnvironmentZQ::Instance();
    ASSERT_NE(environment, nullptr);
    EXPECT_TRUE(TDruvEnvironmentZQ::IsLibaryLoaded());
    EXPECT_EQ(TDruvEnvironmentZQ::RfcLibVersionMajor(), 7500u);
    DruvSetTracing(false, QString());

    // The program's own folder is tried first. That is why the trace counts three path items: the
    // program folder and the two search path entries. The program folder has no library, so it
    // fails without platform lines.
    const QString programDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    const QString inProgramDir = programDir + QStringLiteral("/libsapnwrfc.so");
    const QString inWrong = wrong + QStringLiteral("/libsapnwrfc.so");
    const QString inStandin = standinDir + QStringLiteral("/libsapnwrfc.so");
    QStringList expected{QStringLiteral("Loading SAP RFC library [libsapnwrfc.so] ..."),
                         QStringLiteral("LoadRfcDll - begin"), QStringLiteral("LoadRfcDll - Path item count = 3"),
                         QStringLiteral("LoadRfcDll - Verify file: ") + inProgramDir,
                         QStringLiteral("LoadRfcDll - Verify file result: Failed"),
                         QStringLiteral("LoadRfcDll - Verify file: ") + inWrong};
    expected << PlatformLines(inWrong, QStringLiteral("x86"));
    expected << QStringLiteral("LoadRfcDll - Verify file result: Failed")
             << QStringLiteral("LoadRfcDll - Verify file: ") + inStandin;
    expected << PlatformLines(inStandin, QStringLiteral("x64"));
    expected << QStringLiteral("LoadRfcDll - Verify file result: Ok") << QStringLiteral("LoadRfcDll - pSetDllDirectory = nil")
             << QStringLiteral("LoadRfcDll - SafeLoadLibrary(") + inStandin + u')'
             << QStringLiteral("LoadRfcDll - SafeLoadLibrary(): FRfcDllHandle = $H") << QStringLiteral("LoadRfcDll - end")
             << QStringLiteral("Initializing entry points of RFC - begin")
             << QStringLiteral("Initializing entry points of RFC - end") << QStringLiteral("RfcGetVersion")
             << QStringLiteral("         -> V (majorVersion=7500, minorVersion=0, patchLevel=")
             << QStringLiteral("FRfcLibVersionMajor = 7500") << QStringLiteral("... loaded");

    // After masking, the trace must hold at least the expected lines, and only that prefix is
    // compared, since later lines depend on the library.
    QStringList actual = MaskHandles(TraceTexts(trace));
    ASSERT_GE(actual.size(), expected.size()) << actual.join(u'\n').toStdString();
    actual = actual.mid(0, expected.size());
    // The version line ends with the patch level of the library at hand.
    actual[expected.size() - 3] = actual[expected.size() - 3].left(expected[expected.size() - 3].size());
    EXPECT_EQ(actual, expected) << actual.join(u'\n').toStdString();
}

TEST_F(EnvironmentTest, TraceFileStartsWithTheInfoReport)
{
    SetSearchPath(standinDir);
    const QString trace = TraceFile(QStringLiteral("report.trc"));
    DruvSetTracing(true, trace);
    TDruvEnvironmentZQ::Instance();
    DruvSetTracing(false, QString());
    const auto content = ReadTraceFile(trace);
    // The trace file starts with a byte order mark and then the info report, framed by a rule of
    // 23 equals signs.
    EXPECT_TRUE(content.hasBom);
    ASSERT_GE(content.lines.size(), 4);
    EXPECT_EQ(content.lines[0], QString(23, u'='));
    EXPECT_EQ(content.lines[1], QStringLiteral("PELKLINK"));
    EXPECT_TRUE(content.lines.contains(QStringLiteral("RFC LIBRARY INFO")));
    EXPECT_TRUE(content.lines.contains(QStringLiteral("SYSTEM INFO")));
}

TEST_F(EnvironmentTest, WithoutSearchPathTheBareNameIsLoadedAndItsFailureReported)
{
    // With no search path, no path items are tried and the bare name is handed to the loader.
    qunsetenv("LD_LIBRARY_PATH");
    const QString trace = TraceFile(QStringLiteral("missing.trc"));
    DruvSetTracing(true, trace);
    QString message;
    try {
        TDruvEnvironmentZQ::Instance();
        ADD_FAILURE() << "loaded although the library cannot be found";
    } catch (const EDruvExceptionZQ& e) {
        message = e.message();
    }
    EXPECT_FALSE(TDruvEnvironmentZQ::IsLibaryLoaded());
    DruvSetTracing(false, QString());

    // The message uses \r\n line breaks. Everything after this head is the loader's own error
    // text.
    const QString head = QStringLiteral(
        "Could not initialize Pelk engine.\r\nSAP RFC NetWeaver library is required on the machine.\r\nPlease install "
        "the library or contact technical support.\r\n\r\nReason : Error when loading the SAP RFC NetWeaver library - "
        "[libsapnwrfc.so]. ");
    ASSERT_TRUE(message.startsWith(head)) << message.toStdString();
    const QString reason = message.mid(head.size());
    EXPECT_FALSE(reason.isEmpty());

    const QStringList texts = TraceTexts(trace);
    EXPECT_FALSE(texts.join(u'\n').contains(QStringLiteral("Path item count")));
    // The same reason must appear in the trace's error line, right after the line for the
    // bare-name load.
    const auto error = texts.indexOf(QStringLiteral("LoadRfcDll - Error: ") + reason);
    ASSERT_GE(error, 1) << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts[error - 1], QStringLiteral("LoadRfcDll - FRfcDllHandle = 0 -> LoadLibraryEx(libsapnwrfc.so)"));
    // The load errors write no " error: " line of their own.
    EXPECT_FALSE(texts.join(u'\n').contains(QStringLiteral("General error:")));

    // No environment was left behind: the next use tries again and succeeds.
    SetSearchPath(standinDir);
    // The failed first use cached nothing, so with a search path set the next Instance loads.
    EXPECT_NE(TDruvEnvironmentZQ::Instance(), nullptr);
    EXPECT_TRUE(TDruvEnvironmentZQ::IsLibaryLoaded());
}

TEST_F(EnvironmentTest, NonElfCandidateIsSkippedWithoutPlatformLine)
{
    const QString junk = dir.filePath(QStringLiteral("junk"));
    QDir().mkpath(junk);
    QFile text(junk + QStringLiteral("/libsapnwrfc.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();
    // A plain-text candidate is not ELF, so GetPlatformType gives ptUnknownZQ.
    EXPECT_EQ(TDruvEnvironmentZQ::GetPlatformType(text.fileName()), ptUnknownZQ);

    SetSearchPath(junk + u':' + standinDir);
    const QString trace = TraceFile(QStringLiteral("junk.trc"));
    DruvSetTracing(true, trace);
    TDruvEnvironmentZQ::Instance();
    DruvSetTracing(false, QString());
    const QStringList texts = TraceTexts(trace);
    const auto at = texts.indexOf(QStringLiteral("GetPlatformType - FileName: ") + text.fileName());
    ASSERT_GE(at, 0);
    // For a non-ELF file, the file-name line is followed directly by the failed verify, with no
    // platform-type line in between.
    EXPECT_EQ(texts[at + 1], QStringLiteral("LoadRfcDll - Verify file result: Failed"));
}

TEST_F(EnvironmentTest, PlatformTypesByMachine)
{
    struct Case { unsigned char elfClass; unsigned short machine; TDruvPlatformTypeZQ expected; };
    // Both class and machine are checked: a 32-bit class with an x86-64 machine counts as other,
    // and 64-bit ARM counts as other too.
    const Case cases[] = {{ELFCLASS32, EM_386, pt32BitZQ}, {ELFCLASS64, EM_X86_64, pt64BitZQ},
                          {ELFCLASS64, EM_AARCH64, ptOtherZQ}, {ELFCLASS32, EM_X86_64, ptOtherZQ}};
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("elf%1").arg(c.machine));
        WriteFakeElf(file, c.elfClass, c.machine);
        EXPECT_EQ(TDruvEnvironmentZQ::GetPlatformType(file), c.expected) << c.machine;
    }
    EXPECT_EQ(TDruvEnvironmentZQ::GetPlatformType(dir.filePath(QStringLiteral("absent"))), ptUnknownZQ);
    QFile shortFile(dir.filePath(QStringLiteral("short")));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    // A file holding only the four magic bytes is too short for the header and counts as unknown,
    // like a missing file.
    shortFile.write(ELFMAG);
    shortFile.close();
    EXPECT_EQ(TDruvEnvironmentZQ::GetPlatformType(shortFile.fileName()), ptUnknownZQ);
}

TEST_F(EnvironmentTest, MissingEntryPointFailsAndTheNextUseTriesAgain)
{
    SetSearchPath(missingEntryDir);
    const QString trace = TraceFile(QStringLiteral("entry.trc"));
    DruvSetTracing(true, trace);
    // Two attempts show that a failed load is not kept: each one tries again, fails with the same
    // reason and leaves nothing loaded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            TDruvEnvironmentZQ::Instance();
            ADD_FAILURE() << "loaded a library without RfcGetUnitState";
        } catch (const EDruvExceptionZQ& e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral(
                "Reason : Entry point [RfcGetUnitState] was not found in the SAP RFC NetWeaver library - [libsapnwrfc.so]")))
                << e.message().toStdString();
        }
        EXPECT_FALSE(TDruvEnvironmentZQ::IsLibaryLoaded());
    }
    DruvSetTracing(false, QString());
    EXPECT_EQ(TraceTexts(trace).count(QStringLiteral("Loading SAP RFC library [libsapnwrfc.so] ...")), 1)
        << "the first attempt's environment traced into the file; the second attempt starts a new file";

    SetSearchPath(standinDir);
    EXPECT_NE(TDruvEnvironmentZQ::Instance(), nullptr);
}

TEST_F(EnvironmentTest, ConcurrentFirstUseLoadsOnce)
{
    SetSearchPath(standinDir);
    const QString trace = TraceFile(QStringLiteral("threads.trc"));
    DruvSetTracing(true, trace);
    std::vector<TDruvEnvironmentZQ*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&seen, i] { seen[std::size_t(i)] = TDruvEnvironmentZQ::Instance(); });
    for (auto& thread : threads)
        thread.join();
    DruvSetTracing(false, QString());
    // All 16 threads must get the same environment, and the trace must show a single load.
    for (TDruvEnvironmentZQ* environment : seen)
        EXPECT_EQ(environment, seen.front());
    EXPECT_EQ(TraceTexts(trace).count(QStringLiteral("Loading SAP RFC library [libsapnwrfc.so] ...")), 1);
}

TEST_F(EnvironmentTest, AskingDuringTheLoadWaitsForTheLoadedEnvironment)
{
    // The first candidate is a pipe: the loading thread stops on it, inside the load, until the
    // test writes a header that is not ELF; the search then goes on to the stand-in.
    const QString pipeFolder = dir.filePath(QStringLiteral("pipe"));
    ASSERT_TRUE(QDir().mkpath(pipeFolder));
    const QByteArray pipe = QFile::encodeName(pipeFolder + QStringLiteral("/libsapnwrfc.so"));
    // A named pipe makes the loader's read of the candidate block until a writer opens it and
    // sends data.
    ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
    SetSearchPath(pipeFolder + u':' + standinDir);

    TDruvEnvironmentZQ* first = nullptr;
    std::thread loader([&first] { first = TDruvEnvironmentZQ::Instance(); });
    // Opening the writing end returns once the loader opened the pipe.
    std::promise<int> opened;
    std::future<int> writeEnd = opened.get_future();
    // Opening the write end blocks until a reader opens the pipe, so it runs on its own thread
    // whose result a future can wait for with a time limit.
    std::thread opener([&pipe, &opened] { opened.set_value(::open(pipe.constData(), O_WRONLY)); });
    const bool loading = writeEnd.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!loading)
        ::close(::open(pipe.constData(), O_RDONLY | O_NONBLOCK)); // lets the opener go
    opener.join();
    const int fd = writeEnd.get();
    // If the loader never reached the pipe, the write end is closed, the loader is joined and the
    // test fails.
    if (!loading || fd < 0) {
        if (fd >= 0)
            ::close(fd);
        loader.join();
        FAIL() << "the load never reached the pipe";
    }

    std::promise<bool> asked;
    std::future<bool> loadedWhenAnswered = asked.get_future();
    TDruvEnvironmentZQ* second = nullptr;
    // The asker calls Instance while the loader is blocked, and reports whether the library was
    // loaded when Instance returned.
    std::thread asker([&second, &asked] {
        second = TDruvEnvironmentZQ::Instance();
        asked.set_value(TDruvEnvironmentZQ::IsLibaryLoaded());
    });
    // A wrong answer comes at once; the right one only after the load.
    const bool answeredEarly = loadedWhenAnswered.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    // Twenty zero bytes hold no ELF magic, so the pipe candidate is rejected and the search goes
    // on to the next folder.
    const char header[20] = {};
    EXPECT_EQ(::write(fd, header, sizeof header), ssize_t(sizeof header));
    ::close(fd);
    loader.join();
    asker.join();
    // answeredEarly only adds context to a failure; the test passes or fails on whether the
    // library was loaded when Instance returned to the asker.
    EXPECT_TRUE(loadedWhenAnswered.get()) << (answeredEarly ? "answered during the load" : "");
    EXPECT_EQ(second, first);
    EXPECT_TRUE(TDruvEnvironmentZQ::IsLibaryLoaded());
}

// ---- Tracing switch ------------------------------------------------------------------------------

TEST_F(EnvironmentTest, TracingSwitchBeforeAndWithEnvironment)
{
    SetSearchPath(standinDir);
    const QString name = dir.filePath(QStringLiteral("noext"));
    // Before an environment exists, switching tracing on only records the state and the name.
    DruvSetTracing(true, name);
    bool active = false;
    QString reported = QStringLiteral("stale");
    DruvGetTracing(active, reported);
    EXPECT_TRUE(active);
    EXPECT_EQ(reported, name);
    EXPECT_FALSE(QFile::exists(name)) << "nothing is started before an environment exists";

    TDruvEnvironmentZQ::Instance();
    // The file appears only once Instance makes the environment.
    EXPECT_TRUE(QFile::exists(name)) << "the name is used as given, no extension added";
    DruvGetTracing(active, reported);
    EXPECT_TRUE(active);
    EXPECT_EQ(reported, name);

    // Switching on again with the same name starts the file anew.
    TDruvEnvironmentZQ::TraceEnv(QStringLiteral("before restart"));
    DruvSetTracing(true, name);
    TDruvEnvironmentZQ::TraceEnv(QStringLiteral("after restart"));
    // Switching tracing off while passing a name still ends tracing.
    DruvSetTracing(false, name);
    const QStringList texts = TraceTexts(name);
    EXPECT_FALSE(texts.contains(QStringLiteral("before restart")));
    EXPECT_TRUE(texts.contains(QStringLiteral("after restart")));

    DruvGetTracing(active, reported);
    EXPECT_FALSE(active);
    // After tracing is off, DruvGetTracing reports no name.
    EXPECT_TRUE(reported.isEmpty()) << "an environment without tracer reports no name";
}

TEST_F(EnvironmentTest, SwitchingTracingWhileThreadsTraceIsSafe)
{
    SetSearchPath(standinDir);
    TDruvEnvironmentZQ::Instance();
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    // Eight threads trace without pause while the main thread switches tracing 30 times. Even
    // steps switch on with a new file each time, and odd steps switch off.
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&stop] {
            while (!stop)
                TDruvEnvironmentZQ::TraceEnv(QStringLiteral("busy"));
        });
    for (int i = 0; i < 30; ++i)
        DruvSetTracing(i % 2 == 0, dir.filePath(QStringLiteral("switch%1.trc").arg(i)));
    stop = true;
    for (auto& producer : producers)
        producer.join();
    DruvSetTracing(false, QString());
    // The first file switched on must hold lines, so tracing worked while the threads were busy.
    EXPECT_GT(ReadTraceFile(dir.filePath(QStringLiteral("switch0.trc"))).lines.size(), 0);
}

// ---- Library clients and the forced unload -------------------------------------------------------

namespace {
// The client logs its id when told of an unload, and throws after logging if asked to fail.
// Environment exposes the protected GetEnvironment.
class Client : public TDruvLibraryClientZQ
{
public:
    Client(std::vector<int>* log, int id, bool fail = false) : FLog(log), FId(id), FFail(fail) {}
    TDruvEnvironmentZQ* Environment() { return GetEnvironment(); }

protected:
    void InternalOnUnload() override
    {
        FLog->push_back(FId);
        if (FFail)
            throw zq::Exception(QStringLiteral("client %1 failed").arg(FId));
    }

private:
    std::vector<int>* FLog;
    int FId;
    bool FFail;
};
} // namespace

TEST_F(EnvironmentTest, ForcedUnloadTellsClientsInOrderAndFreesTheLibrary)
{
    SetSearchPath(standinDir);
    std::vector<int> log;
    // a and c never ask for the environment, yet the log expects them told. Per this test, a
    // living client is told in construction order whether or not it asked.
    Client a(&log, 1), b(&log, 2), c(&log, 3);
    ASSERT_NE(b.Environment(), nullptr);
    {
        Client gone(&log, 9); // freed before the unload: never told
    }
    TDruvEnvironmentZQ::ForceUnloadLibrary();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(TDruvEnvironmentZQ::IsLibaryLoaded());

    // A client used again after the unload loads the library again and is told next time.
    log.clear();
    ASSERT_NE(b.Environment(), nullptr);
    EXPECT_TRUE(TDruvEnvironmentZQ::IsLibaryLoaded());
    TDruvEnvironmentZQ::ForceUnloadLibrary();
    EXPECT_EQ(log, (std::vector<int>{2}));
}

TEST_F(EnvironmentTest, FailingClientDoesNotStopTheOthers)
{
    SetSearchPath(standinDir);
    std::vector<int> log;
    Client a(&log, 1), failing(&log, 2, true), c(&log, 3);
    a.Environment();
    try {
        // Client 2 throws while being told. Client 3 is still told, and the exception then reaches
        // the caller.
        TDruvEnvironmentZQ::ForceUnloadLibrary();
        ADD_FAILURE() << "the client's failure was swallowed";
    } catch (const zq::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("client 2 failed"));
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(TDruvEnvironmentZQ::IsLibaryLoaded());
    log.clear();
    TDruvEnvironmentZQ::ForceUnloadLibrary();
    // A second unload tells nobody, so the failing unload still removed every client.
    EXPECT_TRUE(log.empty()) << "every client left the list";
}

TEST_F(EnvironmentTest, FreeingTheLastClientKeepsTheLibrary)
{
    SetSearchPath(standinDir);
    std::vector<int> log;
    {
        Client only(&log, 1);
        only.Environment();
    }
    // Destroying the last client does not unload the library.
    EXPECT_TRUE(TDruvEnvironmentZQ::IsLibaryLoaded());
    TDruvEnvironmentZQ::ForceUnloadLibrary();
    EXPECT_TRUE(log.empty());
    // A second forced unload, with no library and no clients, has no effect.
    TDruvEnvironmentZQ::ForceUnloadLibrary(); // nothing left: nothing happens
}

namespace {
/// Waits in its unload for work on another thread, as a server's connection waits for its threads
/// to end their calls. The wait is bounded, so a deadlock fails the test instead of hanging it.
class WaitingClient final : public TDruvLibraryClientZQ
{
public:
    explicit WaitingClient(std::function<void()> work) : FWork(std::move(work)) {}
    // The destructor joins the worker, because destroying a joinable std::thread would call
    // std::terminate.
    ~WaitingClient() override
    {
        if (FWorker.joinable())
            FWorker.join();
    }
    TDruvEnvironmentZQ* Environment() { return GetEnvironment(); }
    [[nodiscard]] int Told() const { return FTold; }
    [[nodiscard]] bool WorkDone() const { return FWorkDone; }
    void JoinWorker()
    {
        if (FWorker.joinable())
            FWorker.join();
    }

protected:
    void InternalOnUnload() override
    {
        ++FTold;
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        // The promise is moved into the lambda, and the lambda is mutable because set_value is a
        // non-const call.
        FWorker = std::thread([this, done = std::move(done)]() mutable {
            FWork();
            done.set_value();
        });
        // FWorkDone is false if the work has not finished within ten seconds, which is how a
        // deadlock shows up without hanging the test.
        FWorkDone = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

private:
    std::function<void()> FWork;
    std::thread FWorker;
    int FTold = 0;
    bool FWorkDone = false;
};
} // namespace

TEST_F(EnvironmentTest, ForcedUnloadHeldTheLockWhileTellingClients)
{
    SetSearchPath(standinDir);
    struct Case
    {
        const char* what;
        std::function<void()> work;
    };
    // Each case's work runs on another thread while the unload is still telling clients. The cases
    // ask for the environment and call the library, make and free a client, and read the tracing
    // switch.
    const Case cases[] = {
        {"asks for the environment and calls the library",
         [] {
             unsigned major = 0, minor = 0, patch = 0;
             TDruvEnvironmentZQ::Instance()->RfcGetVersion(major, minor, patch);
         }},
        {"makes and frees a library client",
         [] {
             std::vector<int> log;
             Client other(&log, 7);
             other.Environment();
         }},
        {"reads the tracing switch",
         [] {
             bool active = false;
             QString name;
             DruvGetTracing(active, name);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The client lives for one loop pass, and its destructor joins the worker before the next
        // case starts.
        WaitingClient client(c.work);
        ASSERT_NE(client.Environment(), nullptr);
        TDruvEnvironmentZQ::ForceUnloadLibrary();
        // The worker is joined before the checks, so its work and any environment it made are
        // complete.
        client.JoinWorker();
        EXPECT_TRUE(client.WorkDone()) << "the unload kept the thread its client waited for from the environment";
        EXPECT_EQ(client.Told(), 1);
        // The first case makes a new environment through Instance during the unload, and it must
        // be gone afterwards.
        EXPECT_FALSE(TDruvEnvironmentZQ::IsLibaryLoaded()) << "an environment made while clients were told is freed too";
    }
}

// ---- Registry value ------------------------------------------------------------------------------

TEST_F(EnvironmentTest, CfgFileIsReadFromTheUserThenTheMachine)
{
    using namespace zq::platform;
    // With neither key present, no name is found.
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), QString());

    Registry machine(RegistryHive::LocalMachine);
    // Opening with true makes the key exist; the later user check relies on that.
    ASSERT_TRUE(machine.openKey(QStringLiteral("Software\\Tolvane\\Pelk"), true));
    machine.writeString(QStringLiteral("CfgFile"), QStringLiteral("/machine/aliases.ini"));
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), QStringLiteral("/machine/aliases.ini"));

    Registry user(RegistryHive::CurrentUser);
    ASSERT_TRUE(user.openKey(QStringLiteral("Software\\Tolvane\\Pelk"), true));
    // An existing user key answers for both keys even when it holds no value, so the machine's
    // name is hidden.
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), QString()) << "the user's key answers, even without the value";

    TDruvEnvironmentZQ::WriteCfgFileName(QStringLiteral("/home/me/aliases.ini"));
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), QStringLiteral("/home/me/aliases.ini"));
    TDruvEnvironmentZQ::WriteCfgFileName(QString());
    EXPECT_TRUE(user.valueExists(QStringLiteral("CfgFile"))) << "an empty name is written, not deleted";

    user.writeInteger(QStringLiteral("CfgFile"), 5);
    // A value of the wrong type raises RegistryError instead of being converted.
    EXPECT_THROW((void)TDruvEnvironmentZQ::ReadCfgFileName(), RegistryError);
}

TEST_F(EnvironmentTest, CfgFileThatCannotBeSavedRaisesTheLibraryMessage)
{
    // A regular file where the hive folder should be makes every write fail.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder below a regular file cannot be made. SetUp sets this variable anew for each test,
    // so the override lasts for this test only.
    qputenv("PELK_REGISTRY_DIR", (blocker.fileName() + QStringLiteral("/sub")).toLocal8Bit());
    try {
        TDruvEnvironmentZQ::WriteCfgFileName(QStringLiteral("x"));
        ADD_FAILURE() << "no error";
    } catch (const EDruvExceptionZQ& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot save the config file name into the registry.\r\nPlease ensure "
                                              "that the application is run with administration privileges."));
    }
}

// ---- Exceptions and texts ------------------------------------------------------------------------

TEST_F(EnvironmentTest, ExceptionTraceLinesNameTheirKind)
{
    SetSearchPath(standinDir);
    const QString trace = TraceFile(QStringLiteral("errors.trc"));
    DruvSetTracing(true, trace);
    TDruvEnvironmentZQ::Instance();
    try {
        // The message keeps its \r\n, while the trace line below shows it joined by a space.
        DruvRaiseException(QStringLiteral("first\r\nsecond"));
    } catch (const EDruvExceptionZQ& e) {
        EXPECT_EQ(e.message(), QStringLiteral("first\r\nsecond"));
    }
    try {
        DruvRaiseNativeException(QStringLiteral("bad handle"), RFC_INVALID_HANDLE);
    } catch (const EDruvNativeExceptionZQ& e) {
        EXPECT_EQ(e.RFCCode(), RFC_INVALID_HANDLE);
    }
    try {
        // A convert-enum exception is caught as its base type, EDruvExceptionZQ.
        throw EDruvConvertEnumExceptionZQ(QStringLiteral("no mapping"));
    } catch (const EDruvExceptionZQ&) {
    }
    DruvSetTracing(false, QString());
    const auto content = ReadTraceFile(trace);
    QStringList errorLines;
    for (const QString& line : content.lines)
        if (line.contains(QStringLiteral(" error: ")))
            errorLines << line.mid(41); // after time, thread and type
    ASSERT_EQ(errorLines.size(), 3) << content.lines.join(u'\n').toStdString();
    // Empty class name and the id "---".
    EXPECT_EQ(errorLines[0], QString(32, u' ') + QStringLiteral(" ---                  General error: first second"));
    EXPECT_TRUE(errorLines[1].endsWith(QStringLiteral("Native error: bad handle")));
    EXPECT_TRUE(errorLines[2].endsWith(QStringLiteral("ConvertEnum error: no mapping")));
}

TEST(CoreTexts, KindsCodesAndDisplayForms)
{
    // KindOf removes "EDruv" and "ExceptionZQ", and the base class, which leaves nothing, becomes
    // "General".
    EXPECT_EQ(EDruvExceptionZQ::KindOf(QStringLiteral("EDruvExceptionZQ")), QStringLiteral("General"));
    EXPECT_EQ(EDruvExceptionZQ::KindOf(QStringLiteral("EDruvNotSupportedDataTypeExceptionZQ")),
              QStringLiteral("NotSupportedDataType"));
    EXPECT_EQ(EDruvExceptionZQ::KindOf(QStringLiteral("EDruvClientLogonExceptionZQ")), QStringLiteral("ClientLogon"));

    // Codes without a name read "RFC return code" followed by the number, including negative ones.
    // ErrorGroupName and ParameterDirectionName give empty text for unknown numbers, while
    // RfcTypeShortName gives "Unknown".
    EXPECT_EQ(RfcRcText(0), QStringLiteral("OK"));
    EXPECT_EQ(RfcRcText(28), QStringLiteral("RFC_UNKNOWN_ERROR"));
    EXPECT_EQ(RfcRcText(30), QStringLiteral("RFC return code 30")) << "newer codes still name their number";
    EXPECT_EQ(RfcRcText(-1), QStringLiteral("RFC return code -1"));
    EXPECT_EQ(ErrorGroupName(5), QStringLiteral("EXTERNAL_RUNTIME_FAILURE"));
    EXPECT_EQ(ErrorGroupName(8), QString());
    EXPECT_EQ(ParameterDirectionName(7), QStringLiteral("TABLES"));
    EXPECT_EQ(ParameterDirectionName(4), QString());
    EXPECT_EQ(UnitStateName(2), QStringLiteral("UNIT_COMMITTED"));
    EXPECT_EQ(RfcTypeShortName(15), QStringLiteral("Unknown"));
    EXPECT_EQ(RfcTypeShortName(30), QStringLiteral("XSTRING"));
    EXPECT_EQ(RfcTypeShortName(43), QStringLiteral("Unknown"));

    EXPECT_EQ(PointerToText(nullptr), QStringLiteral("nil"));
    // PointerToText writes "$" and eight uppercase hex digits, and "nil" for null. BytesToHex
    // writes two uppercase digits per byte.
    EXPECT_EQ(PointerToText(reinterpret_cast<void*>(0x1A2B)), QStringLiteral("$00001A2B"));
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(BytesToHex(bytes, 2), QStringLiteral("0AFF"));
    EXPECT_EQ(AnsiToHex(QByteArray()), QString());

    QByteArray trimmed;
    const unsigned char padded[] = {0x41, 0x20, 0x00};
    // Trailing bytes from the set, a zero and a space here, are dropped from "A ", leaving "A".
    EXPECT_TRUE(BytesToAnsiTrimmed(padded, 3, DruvCharSet({0x00, 0x20}), trimmed));
    EXPECT_EQ(trimmed, QByteArray("A"));
    const unsigned char blanks[] = {0x20, 0x20};
    // When every byte is trimmed, the output is empty and the call returns false.
    EXPECT_FALSE(BytesToAnsiTrimmed(blanks, 2, DruvCharSet({0x00, 0x20}), trimmed));
    EXPECT_TRUE(trimmed.isEmpty());

    QByteArray ansi("ABCDEF");
    // With false the bytes at the front are cut, so "ABCDEF" cut to 4 keeps "CDEF".
    TrimAnsiToLength(ansi, 4, false);
    EXPECT_EQ(ansi, QByteArray("CDEF"));

    const SAP_UC withZero[] = {u'a', 0, u'b'};
    // An embedded zero does not end the text: all three characters are kept.
    EXPECT_EQ(CharsToString(withZero, 3).size(), 3);

    try {
        // The message is the place, a colon, then the argument's name in quotes.
        RaiseArgumentNotAssigned(QStringLiteral("Value Adapter"), QStringLiteral("TDruvValueFormatterZQ.Read"));
    } catch (const EDruvExceptionZQ& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TDruvValueFormatterZQ.Read: Argument 'Value Adapter' is not assigned."));
    }
}

TEST_F(EnvironmentTest, RfcIniFileIsLookedForUnderTheNameTheLibraryReads)
{
    const QString saved = QDir::currentPath();
    // The working folder is changed because a local sapnwrfc.ini is looked for there.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QByteArray savedIni = qgetenv("RFC_INI");
    qunsetenv("RFC_INI");
    EXPECT_EQ(DruvGetSAPRFCINIFileName(), QString());

    qputenv("RFC_INI", dir.filePath(QStringLiteral("missing.ini")).toLocal8Bit());
    // A named file that does not exist is returned as given.
    EXPECT_EQ(DruvGetSAPRFCINIFileName(), dir.filePath(QStringLiteral("missing.ini"))) << "answered unchanged";
    // The Windows name is a file the RFC library does not read on Linux.
    QFile windowsName(QStringLiteral("SAPNWRFC.INI"));
    ASSERT_TRUE(windowsName.open(QIODevice::WriteOnly));
    windowsName.close();
    EXPECT_EQ(DruvGetSAPRFCINIFileName(), dir.filePath(QStringLiteral("missing.ini")));
    QFile local(QStringLiteral("sapnwrfc.ini"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    // A local lowercase sapnwrfc.ini is preferred over a missing named file. The uppercase name
    // before it was ignored.
    EXPECT_EQ(DruvGetSAPRFCINIFileName(), QStringLiteral("sapnwrfc.ini"));

    QFile named(dir.filePath(QStringLiteral("named.ini")));
    ASSERT_TRUE(named.open(QIODevice::WriteOnly));
    named.close();
    qputenv("RFC_INI", named.fileName().toLocal8Bit());
    // A named file that exists is returned in preference to the local one.
    EXPECT_EQ(DruvGetSAPRFCINIFileName(), named.fileName());

    // The variable and the working folder are restored here only when no assertion stopped the
    // test earlier.
    if (savedIni.isNull())
        qunsetenv("RFC_INI");
    else
        qputenv("RFC_INI", savedIni);
    QDir::setCurrent(saved);
}

// ---- Info report ---------------------------------------------------------------------------------

namespace {
/// Answers an empty value for "Tool version" and its own value for "Platform".
class PartialProvider : public TDruvInfoReportProviderBaseZQ
{
public:
    // The provider keeps the base answers for every other row.
    QString GetPelkInfoValue(const QString& name) const override
    {
        if (name == QStringLiteral("Tool version"))
            return QString();
        if (name == QStringLiteral("Platform"))
            return QStringLiteral("custom");
        return TDruvInfoReportProviderBaseZQ::GetPelkInfoValue(name);
    }
};
} // namespace

TEST_F(EnvironmentTest, InfoReportSections)
{
    const QString report = TDruvInfoZQ::GetReportAsString(QStringLiteral("\r\n"));
    EXPECT_TRUE(report.endsWith(QStringLiteral("\r\n")));
    // The report ends with the separator, so splitting it leaves a final empty item.
    const QStringList lines = report.split(QStringLiteral("\r\n"));
    const QString rule(23, u'=');
    // Each section title stands between two rules of 23 equals signs.
    for (const char* title : {"PELKLINK", "RFC LIBRARY INFO", "SYSTEM INFO"}) {
        const auto at = lines.indexOf(QString::fromLatin1(title));
        ASSERT_GE(at, 1) << title;
        EXPECT_EQ(lines[at - 1], rule);
        EXPECT_EQ(lines[at + 1], rule);
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("Pelk version = 4.0.21")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Platform = x64")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Build configuration = Release")));

    // A provider's empty value reads N/A, its own values are shown, the rest come from the base;
    // the base answers N/A for a row it does not know.
    QStringList custom;
    PartialProvider provider;
    // These kinds ask for the first section only. Its size is rule, title and rule, plus one row
    // for each of RowNames.
    TDruvInfoZQ::GetReport(custom, TDruvReportKindsZQ{true, false, false}, &provider);
    EXPECT_TRUE(custom.contains(QStringLiteral("Tool version = N/A"))) << custom.join(u'\n').toStdString();
    // An empty value becomes N/A, so no row shows a bare name without a value.
    EXPECT_FALSE(custom.contains(QStringLiteral("Tool version")));
    EXPECT_TRUE(custom.contains(QStringLiteral("Platform = custom")));
    EXPECT_TRUE(custom.contains(QStringLiteral("Pelk version = 4.0.21")));
    EXPECT_EQ(custom.size(), 3 + TDruvInfoReportProviderBaseZQ::RowNames().size());
    EXPECT_EQ(TDruvInfoReportProviderBaseZQ::Default().GetPelkInfoValue(QStringLiteral("No such row")),
              QStringLiteral("N/A"));

    QStringList system;
    TDruvInfoZQ::GetReport(system, TDruvReportKindsZQ{false, false, true});
    // The system section alone is exactly five lines: rule, title, rule, the OS version and the
    // PATH variable.
    ASSERT_EQ(system.size(), 5);
    EXPECT_EQ(system[1], QStringLiteral("SYSTEM INFO"));
    EXPECT_TRUE(system[3].startsWith(QStringLiteral("OS Version = ")));
    EXPECT_TRUE(system[4].startsWith(QStringLiteral("PATH Variable")));

    QStringList empty;
    // A section with no rows adds nothing, not even its title.
    TDruvInfoZQ::AddSection(QStringLiteral("EMPTY"), [](TDruvNameValuesListZQ&) {}, empty, QStringLiteral("%1 = %2"));
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(EnvironmentTest, RfcLibraryRowsBeforeAndAfterLoad)
{
    // A quoted item must not break the report.
    SetSearchPath(QStringLiteral("\"") + standinDir + u'"');
    // The lambda returns the values of the libsapnwrfc.so row, or an empty list when no such row
    // exists.
    auto sapRow = [] {
        TDruvNameValuesListZQ rows;
        TDruvEnvironmentZQ::GetRfcLibraryInfo(rows);
        for (int i = 0; i < rows.Count(); ++i)
            if (rows.Items(i).Name() == QStringLiteral("libsapnwrfc.so"))
                return rows.Items(i).Values();
        return QStringList();
    };
    const QStringList before = sapRow();
    ASSERT_FALSE(before.isEmpty());
    // The path entry is reported with its quotes removed and a trailing slash.
    EXPECT_TRUE(before.contains(QStringLiteral("Path=") + standinDir + u'/')) << before.join(u';').toStdString();
    EXPECT_FALSE(before.contains(QStringLiteral("Loaded")));
    EXPECT_TRUE(before.first().startsWith(QStringLiteral("Size=")));

    TDruvEnvironmentZQ::Instance();
    const QStringList after = sapRow();
    // After the load, "Loaded" is appended as the last value of the row.
    EXPECT_EQ(after.last(), QStringLiteral("Loaded"));

    TDruvNameValuesListZQ rows;
    TDruvEnvironmentZQ::GetRfcLibraryInfo(rows);
    bool sapucum = false;
    for (int i = 0; i < rows.Count(); ++i)
        if (rows.Items(i).Name() == QStringLiteral("libsapucum.so"))
            sapucum = rows.Items(i).Values() == QStringList{QStringLiteral("Not found")};
    EXPECT_TRUE(sapucum);
}

// ---- ABAP type letters ---------------------------------------------------------------------------

namespace {

/// A connection that only reports the partner type it is given.
class TPartnerConnection final : public TDruvCustomConnectionZQ
{
public:
    explicit TPartnerConnection(char16_t partnerType)
    {
        // Only the first character of partnerType is set. Open does nothing, so no connection is
        // ever made.
        RFC_ATTRIBUTES attributes{};
        attributes.partnerType[0] = partnerType;
        Attributes()->Initialize(attributes);
    }
    void Open() override {}
};

// "u" is a structure for a current partner ('7') and also without a connection. " " is a structure
// for an old partner ('3') or none, but not for a current one. An empty letter without a
// connection is a structure as well. An unknown letter gives dtNullZQ unless the third argument is
// true.
TEST(TypeLetters, StructTypesAndLettersByPartnerSystem)
{
    TPartnerConnection current(u'7');
    TPartnerConnection old(u'3');
    const struct
    {
        const char16_t* letter;
        const TDruvCustomConnectionZQ* connection;
        TDruvDataTypeZQ type;
    } cases[] = {
        {u"u", &current, dtStructureZQ}, {u"u", nullptr, dtStructureZQ},
        {u" ", &old, dtStructureZQ},     {u"", nullptr, dtStructureZQ}, // no connection counts as old
        {u" ", &current, dtNullZQ},      {u"C", &current, dtCharZQ},
        {u"h", &current, dtLineTypeZQ},  {u"Z", &current, dtNullZQ}, // no such letter
    };
    for (const auto& c : cases) {
        const QString letter = QString::fromUtf16(c.letter);
        SCOPED_TRACE(("'" + letter + "' " + (c.connection == &current ? "current" : "old")).toStdString());
        EXPECT_EQ(TDruvEnvironmentZQ::ExID2TypeHandle(letter, c.connection, false), c.type);
        // FromExID must agree with ExID2TypeHandle in every case.
        EXPECT_EQ(TDruvEnvironmentZQ::ExID2TypeHandle(letter, c.connection, false),
                  TDruvDataTypeHelperZQ::FromExID(letter, c.connection, false));
        EXPECT_EQ(DruvIsStructType(letter, c.connection), c.type == dtStructureZQ); // never raises
    }
    EXPECT_THROW((void)TDruvEnvironmentZQ::ExID2TypeHandle(QStringLiteral("Z"), &current, true),
                 EDruvNotSupportedDataTypeExceptionZQ);

    // The reverse mapping writes "u" for a current partner and " " for an old one or none.
    EXPECT_EQ(TDruvEnvironmentZQ::TypeHandle2ExID(dtStructureZQ, &current), u"u");
    EXPECT_EQ(TDruvEnvironmentZQ::TypeHandle2ExID(dtStructureZQ, &old), u" ");
    EXPECT_EQ(TDruvEnvironmentZQ::TypeHandle2ExID(dtStructureZQ, nullptr), u" ");
    EXPECT_EQ(TDruvEnvironmentZQ::TypeHandle2ExID(dtInt2ZQ, &current), u"s");
}

} // namespace
