// The application trace: line formats, the file writer and the tracer thread.
#include "support/TraceFileReader.h"
#include "zqDruvCoreBaseClasses.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

const QRegularExpression timePattern(QStringLiteral(R"(^\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}:\d{3}$)"));

} // namespace

TEST(TraceMessage, LineFormats)
{
    TDruvTraceMessageZQ plain(QStringLiteral("hello"), mtWarningZQ);
    const QString line = plain.MsgAsTraceLine();
    EXPECT_TRUE(timePattern.match(line.left(23)).hasMatch()) << line.toStdString();
    EXPECT_EQ(line.mid(23, 2), QStringLiteral("  "));
    EXPECT_EQ(line.mid(25, 10).trimmed(), QString::number(plain.ThreadID()));
    EXPECT_EQ(line.mid(35, 6), QStringLiteral("W     "));
    EXPECT_EQ(line.mid(41), QStringLiteral("hello"));
    EXPECT_EQ(plain.MsgAsTraceHeaderLine(),
              QStringLiteral("DateTime                 Thread    Type  Msg Text"));

    TDruvTraceTechMessageZQ tech(QStringLiteral("TDruvEnvironmentZQ"), QStringLiteral("---"), QStringLiteral("x"),
                                 mtErrorZQ);
    EXPECT_EQ(tech.MsgAsTraceLine().mid(35), QStringLiteral("E     TDruvEnvironmentZQ               ---                  x"));
    EXPECT_EQ(tech.MsgAsTraceHeaderLine(), QStringLiteral("DateTime                 Thread    Type  Object Class                     "
                                                          "Object ID            Msg Text"));

    TDruvTracerMsgTracerInternalZQ internal(QStringLiteral("started"), mtInformationZQ);
    EXPECT_EQ(internal.MsgAsTraceHeaderLine(), QString(64, u'-'));
    EXPECT_TRUE(internal.MsgAsTraceLine().startsWith(QStringLiteral("Tracer          started (")));
    EXPECT_TRUE(internal.MsgAsTraceLine().endsWith(u')'));

    // Widths pad and never cut.
    TDruvTraceTechMessageZQ longName(QString(40, u'C'), QStringLiteral("id"), QStringLiteral("t"), mtInformationZQ);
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
    QTemporaryDir dir;
    QString File(const QString& name) const { return dir.filePath(name); }
};

TEST_F(TracerTest, FileLayoutFromStartToTermination)
{
    const QString name = File(QStringLiteral("layout.trc"));
    {
        TDruvTracerZQ tracer(PlainWriter(), name, false);
        EXPECT_FALSE(tracer.Active());
        tracer.SetActive(true);
        ASSERT_TRUE(tracer.Active());
        tracer.AddTraceMsg(Tech(QStringLiteral("first")));
        tracer.AddTraceMsg(Tech(QStringLiteral("second")));
    }
    const auto content = ReadTraceFile(name);
    EXPECT_TRUE(content.hasBom);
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
    EXPECT_FALSE(QFile::exists(name));
}

TEST_F(TracerTest, MissingWriterClassIsAnAssertion)
{
    EXPECT_THROW(TDruvTracerZQ(TDruvTraceFileWriterClassZQ(), File(QStringLiteral("x")), false), zq::EAssertionFailed);
}

TEST_F(TracerTest, HundredthMessageWakesTheThreadBeforeTheInterval)
{
    const QString name = File(QStringLiteral("wake.trc"));
    TDruvTracerZQ tracer(PlainWriter(), name, false);
    tracer.SetFlushTimeInterval(-1); // only the count wakes it
    tracer.SetActive(true);
    for (int i = 0; i < 99; ++i)
        tracer.AddTraceMsg(Tech(QString::number(i)));
    // "started" plus 99 messages: the 100th queued message is the last of these.
    EXPECT_TRUE(WaitFor([&] { return ReadTraceFile(name).lines.size() >= 100; }));
}

TEST_F(TracerTest, WithoutMaxCountOnlyTheIntervalWakes)
{
    const QString name = File(QStringLiteral("interval.trc"));
    TDruvTracerZQ tracer(PlainWriter(), name, false);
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
    EXPECT_EQ(raw.readAll().count("\xFF\xFE"), 1);
    const auto content = ReadTraceFile(existing);
    ASSERT_GT(content.lines.size(), before + 3);
    EXPECT_EQ(content.lines[before], QString());
    EXPECT_EQ(content.lines[before + 1], QStringLiteral("--- new start ---"));
    EXPECT_EQ(content.lines[before + 2], QString());

    // An existing empty file in append mode is treated like a new one: it gets its mark.
    const QString empty = File(QStringLiteral("empty.trc"));
    QFile(empty).open(QIODevice::WriteOnly);
    { TDruvTracerZQ tracer(PlainWriter(), empty, true); tracer.SetActive(true); }
    EXPECT_TRUE(ReadTraceFile(empty).hasBom);
}

TEST_F(TracerTest, WriterNameGetsExtensionOnlyThroughItsProperty)
{
    TDruvTraceFileWriterZQ writer;
    writer.SetTraceFileName(File(QStringLiteral("noext")));
    EXPECT_TRUE(writer.TraceFileName().endsWith(QStringLiteral("noext.trc")));
    writer.SetActive(true);
    EXPECT_THROW(writer.SetAppend(true), zq::Exception);
    writer.SetActive(false);

    const QString name = File(QStringLiteral("asgiven"));
    { TDruvTracerZQ tracer(PlainWriter(), name, false); tracer.SetActive(true); }
    EXPECT_TRUE(QFile::exists(name));
}

TEST_F(TracerTest, TraceFilesAreReadableByTheirOwnerOnly)
{
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
    const QString made = File(QStringLiteral("made.trc"));
    const QString emptied = File(QStringLiteral("emptied.trc"));
    {
        QFile open(emptied);
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.write("old");
    }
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
    for (const char* name : {"", "#", "USER", "DEST", "SNC_PARTNERNAME", "#USER", "MYSAPSSO2_HINT", "X509CERTS"})
        EXPECT_FALSE(DruvIsSecretParameter(QString::fromLatin1(name))) << name;
}

namespace {
class FailingWriter : public TDruvTraceFileWriterZQ
{
public:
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
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith(QStringLiteral("after")); }));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("terminated")));
}

TEST_F(TracerTest, UnloadReportNamesEveryFileWritten)
{
    TDruvTracerZQ::ReportTraceFiles(); // forget earlier tests' files
    static QString reported;
    TDruvTracerZQ::SetUnloadReportHook([](const QString& text) { reported = text; });
    const QString name = File(QStringLiteral("report.trc"));
    for (int i = 0; i < 2; ++i) {
        TDruvTracerZQ tracer(PlainWriter(), name, false);
        tracer.SetActive(true);
    }
    { TDruvTracerZQ neverActive(PlainWriter(), File(QStringLiteral("never.trc")), false); }
    EXPECT_EQ(TDruvTracerZQ::TraceFileList(), (QStringList{name, name}));
    TDruvTracerZQ::ReportTraceFiles();
    TDruvTracerZQ::SetUnloadReportHook(nullptr);
    EXPECT_EQ(reported, QStringLiteral("Pelklink produced the following application trace files:\r\n\r\n") + name +
                            QStringLiteral("\r\n") + name + QStringLiteral("\r\n\r\nPress OK to close the application."));

    reported.clear();
    TDruvTracerZQ::ReportTraceFiles(); // nothing produced since: no report
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(TracerTest, ManyThreadsLoseNoLineAndKeepTheirOrder)
{
    constexpr int threadCount = 16;
    constexpr int perThread = 100000;
    const QString name = File(QStringLiteral("load.trc"));
    {
        TDruvTracerZQ tracer(PlainWriter(), name, false);
        tracer.SetActive(true);
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&tracer, t] {
                for (int i = 0; i < perThread; ++i)
                    tracer.AddTraceMsg(std::make_unique<TDruvTraceMessageZQ>(
                        QString::number(t) + u':' + QString::number(i), mtInformationZQ));
            });
        for (auto& thread : threads)
            thread.join();
    }
    const auto lines = ReadTraceFile(name).lines;
    std::vector<int> next(threadCount, 0);
    int seen = 0;
    for (const QString& line : lines) {
        const QString text = pelk::test::AfterColumns(line, 3);
        const qsizetype colon = text.indexOf(u':');
        if (colon <= 0 || line.startsWith(QStringLiteral("Tracer")) || line.startsWith(QStringLiteral("DateTime")))
            continue;
        const int t = text.left(colon).toInt();
        const int i = text.mid(colon + 1).toInt();
        ASSERT_EQ(i, next[std::size_t(t)]) << "thread " << t;
        ++next[std::size_t(t)];
        ++seen;
    }
    EXPECT_EQ(seen, threadCount * perThread);
}
