// The application trace: line formats, the file writer and the tracer thread.
#include "support/TraceFileReader.h"
#include "zqDruvCoreBaseClasses.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using pelk::test::ReadTraceFile;

namespace {

TDruvTraceFileWriterClassZQ PlainWriter()
{
    return [] { return std::make_unique<TDruvTraceFileWriterZQ>(); };
}

std::unique_ptr<TDruvTraceTechMessageZQ> Tech(const QString& text)
{
    return std::make_unique<TDruvTraceTechMessageZQ>(QStringLiteral("TSomeClassZQ"), QStringLiteral("---"), text,
                                                     mtInformationZQ);
}

bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

/// Runs body on a thread of its own; a body still running after the deadline is a deadlock, which
/// no assertion can end, so the test program stops there.
void RunOrAbort(const std::function<void()>& body, std::chrono::seconds deadline = std::chrono::seconds(120))
{
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(deadline) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: still running after %lld s\n", static_cast<long long>(deadline.count()));
        std::abort();
    }
    runner.join();
    done.get();
}

/// Checks that the lines "<thread>:<index>" of each thread come in the order traced and returns
/// how many there were; next[t] is the index expected next from thread t.
int CountLinesInThreadOrder(const QStringList& lines, std::vector<int>& next)
{
    int seen = 0;
    for (const QString& line : lines) {
        // For the plain messages traced in these tests, the text left after the first three
        // columns is expected to be "<thread>:<index>".
        const QString text = pelk::test::AfterColumns(line, 3);
        const qsizetype colon = text.indexOf(u':');
        // Skips lines that carry no traced payload: blank lines, the dash rule, the tracer's own
        // lines and the header. A colon at position 0 would mean an empty thread number.
        if (colon <= 0 || line.startsWith(QStringLiteral("Tracer")) || line.startsWith(QStringLiteral("DateTime")))
            continue;
        // next is indexed by t without a check, so every thread number in the file must be below
        // next.size().
        const int t = text.left(colon).toInt();
        const int i = text.mid(colon + 1).toInt();
        EXPECT_EQ(i, next[std::size_t(t)]) << "thread " << t;
        // Stops at the first out-of-order line and returns the count so far. The caller's total
        // then falls short, and the one failed EXPECT names the thread instead of one failure for
        // every later line.
        if (i != next[std::size_t(t)])
            return seen;
        ++next[std::size_t(t)];
        ++seen;
    }
    return seen;
}

// Produces the form that CountLinesInThreadOrder parses back, e.g. LineOf(3, 42) is "3:42".
QString LineOf(int thread, int index)
{
    return QString::number(thread) + u':' + QString::number(index);
}

// Time stamp in the form yyyy.MM.dd hh:mm:ss:zzz, with the milliseconds after a colon: 23
// characters in all.
const QRegularExpression timePattern(QStringLiteral(R"(^\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}:\d{3}$)"));

} // namespace

TEST(TraceMessage, LineFormats)
{
    TDruvTraceMessageZQ plain(QStringLiteral("hello"), mtWarningZQ);
    const QString line = plain.MsgAsTraceLine();
    // The offsets give the column layout: 23 characters of time, two spaces, the thread ID padded
    // to 10 (25..34), a 6-wide type column holding the short name ("W" plus five spaces), then the
    // text from 41.
    EXPECT_TRUE(timePattern.match(line.left(23)).hasMatch()) << line.toStdString();
    EXPECT_EQ(line.mid(23, 2), QStringLiteral("  "));
    EXPECT_EQ(line.mid(25, 10).trimmed(), QString::number(plain.ThreadID()));
    EXPECT_EQ(line.mid(35, 6), QStringLiteral("W     "));
    EXPECT_EQ(line.mid(41), QStringLiteral("hello"));
    EXPECT_EQ(plain.MsgAsTraceHeaderLine(),
              QStringLiteral("DateTime                 Thread    Type  Msg Text"));

    TDruvTraceTechMessageZQ tech(QStringLiteral("TDruvEnvironmentZQ"), QStringLiteral("---"), QStringLiteral("x"),
                                 mtErrorZQ);
    // A tech message inserts two padded columns before the text. The class name is padded to 33
    // characters (18 + 15 spaces here) and the object ID to 21 ("---" + 18 spaces), matching the
    // header's widths.
    EXPECT_EQ(tech.MsgAsTraceLine().mid(35), QStringLiteral("E     TDruvEnvironmentZQ               ---                  x"));
    EXPECT_EQ(tech.MsgAsTraceHeaderLine(), QStringLiteral("DateTime                 Thread    Type  Object Class                     "
                                                          "Object ID            Msg Text"));

    TDruvTracerMsgTracerInternalZQ internal(QStringLiteral("started"), mtInformationZQ);
    // The tracer's own messages use a rule of 64 dashes as their header. Their line is "Tracer"
    // padded to 16, the text, then something in parentheses at the end.
    EXPECT_EQ(internal.MsgAsTraceHeaderLine(), QString(64, u'-'));
    EXPECT_TRUE(internal.MsgAsTraceLine().startsWith(QStringLiteral("Tracer          started (")));
    EXPECT_TRUE(internal.MsgAsTraceLine().endsWith(u')'));

    // Widths pad and never cut.
    TDruvTraceTechMessageZQ longName(QString(40, u'C'), QStringLiteral("id"), QStringLiteral("t"), mtInformationZQ);
    // A 40-character class name overflows the 33-wide column. The line keeps all 40 characters and
    // still puts one space before the ID.
    EXPECT_TRUE(longName.MsgAsTraceLine().contains(QString(40, u'C') + QStringLiteral(" id")));
}

TEST(TraceMessage, TypeNames)
{
    EXPECT_EQ(TDruvTraceMessageTypeHelperZQ::LongName(mtWarningZQ), QStringLiteral("Warnings"));
    EXPECT_EQ(TDruvTraceMessageTypeHelperZQ::ShortName(mtInformationZQ), QStringLiteral("I"));
    EXPECT_EQ(TDruvTraceMessageTypeHelperZQ::ShortName(mtErrorZQ), QStringLiteral("E"));
}

class TracerTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary directory, removed with its files when the fixture is
    // destroyed, so file names may repeat across tests.
    QTemporaryDir dir;
    QString File(const QString& name) const { return dir.filePath(name); }
};

TEST_F(TracerTest, FileLayoutFromStartToTermination)
{
    const QString name = File(QStringLiteral("layout.trc"));
    {
        // The tracer starts inactive, and nothing is written before SetActive(true). The third
        // argument false starts the file anew instead of appending.
        TDruvTracerZQ tracer(PlainWriter(), name, false);
        EXPECT_FALSE(tracer.Active());
        tracer.SetActive(true);
        ASSERT_TRUE(tracer.Active());
        tracer.AddTraceMsg(Tech(QStringLiteral("first")));
        tracer.AddTraceMsg(Tech(QStringLiteral("second")));
    }
    const auto content = ReadTraceFile(name);
    EXPECT_TRUE(content.hasBom);
    // Nine lines: rule, started, blank, header, two messages, blank, rule, terminated. The header
    // appears once, before the first message.
    ASSERT_EQ(content.lines.size(), 9) << content.lines.join(u'|').toStdString();
    EXPECT_EQ(content.lines[0], QString(64, u'-'));
    EXPECT_TRUE(content.lines[1].startsWith(QStringLiteral("Tracer          started (")));
    EXPECT_EQ(content.lines[2], QString());
    EXPECT_TRUE(content.lines[3].startsWith(QStringLiteral("DateTime")));
    EXPECT_TRUE(content.lines[4].endsWith(QStringLiteral("first")));
    EXPECT_TRUE(content.lines[5].endsWith(QStringLiteral("second")));
    EXPECT_EQ(content.lines[6], QString());
    EXPECT_EQ(content.lines[7], QString(64, u'-'));
    EXPECT_TRUE(content.lines[8].startsWith(QStringLiteral("Tracer          terminated (")));
}

TEST_F(TracerTest, InactiveTracerDropsMessages)
{
    const QString name = File(QStringLiteral("inactive.trc"));
    {
        TDruvTracerZQ tracer(PlainWriter(), name, false);
        tracer.AddTraceMsg(Tech(QStringLiteral("dropped")));
    }
    // The tracer was never activated, so not even the file exists. Messages traced while inactive
    // are dropped, not kept for later.
    EXPECT_FALSE(QFile::exists(name));
}

TEST_F(TracerTest, MissingWriterClassIsAnAssertion)
{
    // An empty writer factory is rejected in the constructor with an assertion exception.
    EXPECT_THROW(TDruvTracerZQ(TDruvTraceFileWriterClassZQ(), File(QStringLiteral("x")), false), zq::EAssertionFailed);
}

TEST_F(TracerTest, HundredthMessageWakesTheThreadBeforeTheInterval)
{
    const QString name = File(QStringLiteral("wake.trc"));
    TDruvTracerZQ tracer(PlainWriter(), name, false);
    // -1 turns off the timed wake-up, so only the message count can make the thread write before
    // destruction.
    tracer.SetFlushTimeInterval(-1); // only the count wakes it
    tracer.SetActive(true);
    // The "started" line is queued too, so these 99 messages make 100 queued ones. That count (the
    // 100 of the default case below) wakes the thread.
    for (int i = 0; i < 99; ++i)
        tracer.AddTraceMsg(Tech(QString::number(i)));
    // "started" plus 99 messages: the 100th queued message is the last of these.
    EXPECT_TRUE(WaitFor([&] { return ReadTraceFile(name).lines.size() >= 100; }));
}

TEST_F(TracerTest, WithoutMaxCountOnlyTheIntervalWakes)
{
    const QString name = File(QStringLiteral("interval.trc"));
    TDruvTracerZQ tracer(PlainWriter(), name, false);
    // 0 turns off the count wake-up and -1 the timed one. For the 300 ms below no trigger is left,
    // and nothing is written until destruction.
    tracer.SetFlushMaxMsgNo(0);
    tracer.SetFlushTimeInterval(-1);
    tracer.SetActive(true);
    for (int i = 0; i < 300; ++i)
        tracer.AddTraceMsg(Tech(QString::number(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(ReadTraceFile(name).lines.isEmpty());
}

TEST_F(TracerTest, AppendModeMarksNewStartAndGivesEmptyFilesTheirMark)
{
    const QString existing = File(QStringLiteral("existing.trc"));
    { TDruvTracerZQ tracer(PlainWriter(), existing, false); tracer.SetActive(true); }
    const int before = ReadTraceFile(existing).lines.size();
    { TDruvTracerZQ tracer(PlainWriter(), existing, true); tracer.SetActive(true); }
    QFile raw(existing);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The raw bytes hold exactly one FF FE byte-order mark (UTF-16 little endian), so the appended
    // session adds none.
    EXPECT_EQ(raw.readAll().count("\xFF\xFE"), 1);
    const auto content = ReadTraceFile(existing);
    ASSERT_GT(content.lines.size(), before + 3);
    // The appended part starts right after the old content with a blank line, the "--- new start
    // ---" mark and another blank line.
    EXPECT_EQ(content.lines[before], QString());
    EXPECT_EQ(content.lines[before + 1], QStringLiteral("--- new start ---"));
    EXPECT_EQ(content.lines[before + 2], QString());

    // An existing empty file in append mode is treated like a new one: it gets its mark.
    const QString empty = File(QStringLiteral("empty.trc"));
    // Creates the file with zero bytes; the temporary QFile closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    { TDruvTracerZQ tracer(PlainWriter(), empty, true); tracer.SetActive(true); }
    // A zero-length file opened in append mode gets the byte-order mark, as a new file would.
    EXPECT_TRUE(ReadTraceFile(empty).hasBom);
}

TEST_F(TracerTest, WriterNameGetsExtensionOnlyThroughItsProperty)
{
    TDruvTraceFileWriterZQ writer;
    writer.SetTraceFileName(File(QStringLiteral("noext")));
    // The writer's setter adds ".trc" to a name that has no extension.
    EXPECT_TRUE(writer.TraceFileName().endsWith(QStringLiteral("noext.trc")));
    writer.SetActive(true);
    // Append mode can't change while the writer is active: the setter throws zq::Exception.
    // Deactivating afterwards leaves the writer inactive when it is destroyed.
    EXPECT_THROW(writer.SetAppend(true), zq::Exception);
    writer.SetActive(false);

    // A name passed to the tracer is used as given: the file "asgiven" exists without a ".trc"
    // added.
    const QString name = File(QStringLiteral("asgiven"));
    { TDruvTracerZQ tracer(PlainWriter(), name, false); tracer.SetActive(true); }
    EXPECT_TRUE(QFile::exists(name));
}

TEST_F(TracerTest, TraceFilesAreReadableByTheirOwnerOnly)
{
    // Every group and other read or write bit. None of them may remain on a trace file.
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
    const QString made = File(QStringLiteral("made.trc"));
    const QString emptied = File(QStringLiteral("emptied.trc"));
    {
        QFile open(emptied);
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.write("old");
    }
    // This file already exists with group and other read bits. The loop therefore checks that a
    // file the tracer starts anew loses them, not only a file it creates.
    ASSERT_TRUE(QFile::setPermissions(emptied, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ReadOther));
    for (const QString& name : {made, emptied}) {
        SCOPED_TRACE(name.toStdString());
        { TDruvTracerZQ tracer(PlainWriter(), name, false); tracer.SetActive(true); }
        const QFileDevice::Permissions permissions = QFile::permissions(name);
        EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOwner));
        EXPECT_TRUE(permissions.testFlag(QFileDevice::WriteOwner));
        EXPECT_FALSE(permissions & others) << std::hex << int(permissions);
    }
}

TEST(TraceSecrets, EveryCredentialNameIsSecretAlsoBehindAnIniCommentMark)
{
    for (const char* name : {"PASSWD", "passwd", "PASSWD_CRYPT", "PASSWORD_CHANGE_ENFORCED", "MYSAPSSO2", "x509cert",
                             "ExtIdData", " MYSAPSSO2 ", "#MYSAPSSO2", "# X509CERT", "//EXTIDDATA", "/* mysapsso2",
                             "#passwd", "##MYSAPSSO2"})
        EXPECT_TRUE(DruvIsSecretParameter(QString::fromLatin1(name))) << name;
    // The whole name must match: a longer name ("MYSAPSSO2_HINT", "X509CERTS") is not secret, nor
    // are an empty name and a bare "#".
    for (const char* name : {"", "#", "USER", "DEST", "SNC_PARTNERNAME", "#USER", "MYSAPSSO2_HINT", "X509CERTS"})
        EXPECT_FALSE(DruvIsSecretParameter(QString::fromLatin1(name))) << name;
}

namespace {
class FailingWriter : public TDruvTraceFileWriterZQ
{
public:
    // Throws a file error for the text "fail" and writes every other message as usual, so a single
    // write fails in the middle of a session.
    void WriteMessage(const TDruvTraceMessageZQ& message, bool writeHeader, bool firstMessage) override
    {
        if (message.MsgText() == QStringLiteral("fail"))
            throw zq::EFileError(QStringLiteral("disk full"));
        TDruvTraceFileWriterZQ::WriteMessage(message, writeHeader, firstMessage);
    }
};
} // namespace

TEST_F(TracerTest, WriterFailureDoesNotStopDraining)
{
    const QString name = File(QStringLiteral("fail.trc"));
    {
        TDruvTracerZQ tracer([] { return std::make_unique<FailingWriter>(); }, name, false);
        tracer.SetActive(true);
        tracer.AddTraceMsg(Tech(QStringLiteral("fail")));
        tracer.AddTraceMsg(Tech(QStringLiteral("after")));
    }
    const auto lines = ReadTraceFile(name).lines;
    // The message after the failing one still reaches the file and the termination block is still
    // last, so a writer exception doesn't end the tracer thread.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith(QStringLiteral("after")); }));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("terminated")));
}

TEST_F(TracerTest, UnloadReportNamesEveryFileWritten)
{
    // The list of written files is shared by all tracers. Reporting also empties it, as the last
    // call in this test shows.
    TDruvTracerZQ::ReportTraceFiles(); // forget earlier tests' files
    // Static so that the lambda below, which captures nothing, can still store the text.
    static QString reported;
    TDruvTracerZQ::SetUnloadReportHook([](const QString& text) { reported = text; });
    const QString name = File(QStringLiteral("report.trc"));
    // Two activated tracers on the same name are listed twice. The tracer below that is never
    // activated is not listed.
    for (int i = 0; i < 2; ++i) {
        TDruvTracerZQ tracer(PlainWriter(), name, false);
        tracer.SetActive(true);
    }
    { TDruvTracerZQ neverActive(PlainWriter(), File(QStringLiteral("never.trc")), false); }
    EXPECT_EQ(TDruvTracerZQ::TraceFileList(), (QStringList{name, name}));
    TDruvTracerZQ::ReportTraceFiles();
    TDruvTracerZQ::SetUnloadReportHook(nullptr);
    // The report is a heading, a blank line, one CRLF-ended line per file, then a blank line and
    // the closing prompt.
    EXPECT_EQ(reported, QStringLiteral("Pelklink produced the following application trace files:\r\n\r\n") + name +
                            QStringLiteral("\r\n") + name + QStringLiteral("\r\n\r\nPress OK to close the application."));

    reported.clear();
    // The previous report emptied the list, so no report is produced.
    TDruvTracerZQ::ReportTraceFiles(); // nothing produced since: no report
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(TracerTest, ManyThreadsLoseNoLineAndKeepTheirOrder)
{
    constexpr int threadCount = 16;
    // 1.6 million lines from 16 threads. Only each thread's own order is checked, since lines of
    // different threads interleave freely.
    constexpr int perThread = 100000;
    const QString name = File(QStringLiteral("load.trc"));
    {
        TDruvTracerZQ tracer(PlainWriter(), name, false);
        tracer.SetActive(true);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&tracer, t] {
                for (int i = 0; i < perThread; ++i)
                    tracer.AddTraceMsg(std::make_unique<TDruvTraceMessageZQ>(LineOf(t, i), mtInformationZQ));
            });
        for (auto& thread : threads)
            thread.join();
    }
    std::vector<int> next(threadCount, 0);
    EXPECT_EQ(CountLinesInThreadOrder(ReadTraceFile(name).lines, next), threadCount * perThread);
}

namespace {
/// A message that counts how many of its kind are alive, and the most there were at once: what a
/// tracer holds while producers outrun its writer.
class CountedMessage : public TDruvTraceMessageZQ
{
public:
    explicit CountedMessage(QString text) : TDruvTraceMessageZQ(std::move(text), mtInformationZQ)
    {
        // Raises peak to now unless a larger value is already stored. On failure
        // compare_exchange_weak reloads seen, so the loop ends once peak >= now.
        const int now = ++live;
        for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
    }
    ~CountedMessage() override { --live; }
    CountedMessage(const CountedMessage&) = delete;
    CountedMessage& operator=(const CountedMessage&) = delete;

    static inline std::atomic<int> live{0};
    static inline std::atomic<int> peak{0};
};
} // namespace

TEST_F(TracerTest, TracedLoopHoldsBoundedMemoryAndLosesNoLine)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 20000;
    // The byte bound on queued messages. A producer that finds the queue full waits for room.
    constexpr std::size_t bound = 16 * 1024;
    // The bound admits a few dozen of these short messages, and as many wait in the batch being
    // written; without a bound the producers run thousands of lines ahead of the writer.
    constexpr int generousPeak = 2000;
    struct Case
    {
        const char* what;
        int flushInterval;
        int flushMaxMsgNo;
    };
    // With both wake-ups off in the second case, only the queue reaching its bound can wake the
    // writer. Producers waiting for room would otherwise hang, which RunOrAbort turns into an
    // abort.
    for (const Case& c : {Case{"default wake-ups", 10000, 100},
                          Case{"only a full queue wakes the thread", -1, 0}}) {
        SCOPED_TRACE(c.what);
        const QString name = File(QStringLiteral("bounded.trc"));
        // peak is reset for each case. live needs no reset, since it has to be back at 0 after
        // each case.
        CountedMessage::peak = 0;
        RunOrAbort([&] {
            TDruvTracerZQ tracer(PlainWriter(), name, false);
            tracer.SetFlushTimeInterval(c.flushInterval);
            tracer.SetFlushMaxMsgNo(c.flushMaxMsgNo);
            tracer.SetMaxQueueBytes(bound);
            tracer.SetActive(true);
            std::vector<std::thread> threads;
            for (int t = 0; t < threadCount; ++t)
                threads.emplace_back([&tracer, t] {
                    for (int i = 0; i < perThread; ++i)
                        tracer.AddTraceMsg(std::make_unique<CountedMessage>(LineOf(t, i)));
                });
            for (auto& thread : threads)
                thread.join();
        });
        // Every message has been destroyed once the tracer ends, whether it was written or
        // dropped.
        EXPECT_EQ(CountedMessage::live, 0);
        EXPECT_LE(CountedMessage::peak, generousPeak);
        const QStringList lines = ReadTraceFile(name).lines;
        std::vector<int> next(threadCount, 0);
        EXPECT_EQ(CountLinesInThreadOrder(lines, next), threadCount * perThread);
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Tracer          terminated (")));
    }
}

namespace {
/// Traces lines of its own while writing "echo", on the tracer thread, as a writer whose code
/// traces would.
class EchoingWriter : public TDruvTraceFileWriterZQ
{
public:
    // Static because the tracer builds its writer through the factory, so the test has no other
    // way to give the writer these pointers.
    static inline TDruvTracerZQ* tracer = nullptr;
    static inline std::promise<void>* echoed = nullptr;
    static constexpr int echoCount = 50;

    void WriteMessage(const TDruvTraceMessageZQ& message, bool writeHeader, bool firstMessage) override
    {
        TDruvTraceFileWriterZQ::WriteMessage(message, writeHeader, firstMessage);
        // Only "echo" triggers the tracing; the tracer's own messages pass through untouched.
        if (message.MsgText() != QStringLiteral("echo"))
            return;
        // These calls run on the tracer thread in the middle of a write. With the 1024-byte bound
        // the queue fills, and waiting there for room would mean waiting on itself.
        for (int i = 0; i < echoCount; ++i)
            tracer->AddTraceMsg(std::make_unique<TDruvTraceMessageZQ>(LineOf(0, i), mtInformationZQ));
        // Tells the test that all echoes are queued, so the tracer is not destroyed before them.
        echoed->set_value();
    }
};
} // namespace

TEST_F(TracerTest, TracingOnTheTracerThreadNeverWaitsForRoom)
{
    const QString name = File(QStringLiteral("echo.trc"));
    RunOrAbort([&] {
        std::promise<void> echoed;
        EchoingWriter::echoed = &echoed;
        TDruvTracerZQ tracer([] { return std::make_unique<EchoingWriter>(); }, name, false);
        EchoingWriter::tracer = &tracer;
        tracer.SetMaxQueueBytes(1024); // a few messages fill the queue
        // A count of 1 wakes the thread for every message.
        tracer.SetFlushMaxMsgNo(1);
        tracer.SetActive(true);
        tracer.AddTraceMsg(Tech(QStringLiteral("echo")));
        // The echoes were queued while the tracer was active: it writes them before it ends.
        echoed.get_future().wait();
    });
    std::vector<int> next(1, 0);
    EXPECT_EQ(CountLinesInThreadOrder(ReadTraceFile(name).lines, next), EchoingWriter::echoCount);
}

TEST_F(TracerTest, SwitchingTracersWhileThreadsTraceLosesNoLine)
{
    // As the environment switches: threads trace through a shared reference to the current
    // tracer, the switch replaces it, and the last thread still holding the old one frees it.
    constexpr int threadCount = 4;
    constexpr int perThread = 5000;
    constexpr int switches = 6;
    // An atomic shared_ptr lets producers load the current tracer while the switching loop stores
    // a new one.
    std::atomic<std::shared_ptr<TDruvTracerZQ>> current;
    QStringList names;
    const auto switchTo = [&](int index) {
        names.append(File(QStringLiteral("switch%1.trc").arg(index)));
        // Each switch opens a new file, and names keeps them in order of creation.
        auto tracer = std::make_shared<TDruvTracerZQ>(PlainWriter(), names.last(), false);
        tracer->SetMaxQueueBytes(4096);
        tracer->SetActive(true);
        // The store drops the old reference. The old tracer ends, writing its queue and
        // termination block, when the last producer holding a loaded copy releases it.
        current.store(std::move(tracer));
    };
    RunOrAbort([&] {
        switchTo(0);
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    current.load()->AddTraceMsg(std::make_unique<TDruvTraceMessageZQ>(LineOf(t, i), mtInformationZQ));
                ++finished;
            });
        // Stops switching once all threads are done, so no tracer is started after the last line.
        for (int index = 1; index <= switches && finished < threadCount; ++index) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            switchTo(index);
        }
        for (auto& thread : threads)
            thread.join();
        // Releases the last tracer so it ends and writes its file before the files are read.
        current.store(nullptr);
    });
    std::vector<int> next(threadCount, 0);
    int seen = 0;
    // Files are read in creation order with one shared next vector. Each thread's indices must
    // therefore continue from one file into the next, since a thread only ever moves on to a newer
    // tracer.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QStringList lines = ReadTraceFile(name).lines;
        seen += CountLinesInThreadOrder(lines, next);
        // Each tracer, even one that got no lines, ends its file with the termination block.
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Tracer          terminated (")));
    }
    EXPECT_EQ(seen, threadCount * perThread);
}
