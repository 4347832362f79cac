// Failures injected into the stand-in reach callers of the traced wrappers as the native exception
// with the record's code and text, and leave the trace lines the error path writes.
#include "support/Standin.h"
#include "support/TraceFileReader.h"
#include "zqDruvCore.h"
#include "zqStandinControl.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>

using pelk::test::AfterColumns;
using pelk::test::ReadTraceFile;

namespace {

using FailNextCallFn = RFC_RC (*)(const SAP_UC*, RFC_RC, RFC_ERROR_GROUP, const SAP_UC*, const SAP_UC*);
using ResetFn = void (*)();

// Fixture that reaches the failure-injection controls inside the same copy of libsapnwrfc.so the
// environment loaded, so an injected record is met by the wrappers under test.
class WrapperFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Function-local static: UseStandin is constructed once for the whole program, before the
        // environment is first asked for, and is not torn down between tests.
        static pelk::test::UseStandin standin;
        ASSERT_TRUE(dir.isValid());
        env = TDruvEnvironmentZQ::Instance();
        const QByteArray path = (pelk::test::StandinDir() + QStringLiteral("/libsapnwrfc.so")).toLocal8Bit();
        // RTLD_NOLOAD makes dlopen answer only a library that is already loaded, so a null here
        // means the environment took libsapnwrfc.so from somewhere other than StandinDir and
        // injected failures would never reach it.
        void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << "the environment loaded another library";
        // Both controls are looked up through that handle, so they act on the same library state
        // the wrappers call into.
        failNextCall = reinterpret_cast<FailNextCallFn>(dlsym(library, "PelkStandinFailNextCall"));
        reset = reinterpret_cast<ResetFn>(dlsym(library, "PelkStandinReset"));
        // The function pointers stay usable afterwards because the library was already loaded
        // before this dlopen took its reference.
        dlclose(library); // drops only the reference taken here
        ASSERT_NE(failNextCall, nullptr);
        ASSERT_NE(reset, nullptr);
        // Clears any injection an earlier test left unconsumed, so each test starts with no
        // pending failure.
        reset();
    }
    void TearDown() override
    {
        // Tracing is switched off first so later tests never write into this test's temporary
        // trace file; reset is still null when SetUp stopped at an assertion before finding it.
        DruvSetTracing(false, QString());
        if (reset)
            reset();
    }

    /// The technical lines' texts of the traced stretch, from the first line that starts with
    /// the entry point's name.
    QStringList Traced(const QString& file, const QString& entryPoint) const
    {
        // Header lines, the 64-dash separator and lines of 41 characters or fewer are dropped
        // before the columns are cut, so only the traced texts remain.
        QStringList texts;
        for (const QString& line : ReadTraceFile(file).lines)
            if (line.size() > 41 && line != QString(64, u'-') && !line.startsWith(QStringLiteral("DateTime")) &&
                !line.startsWith(QStringLiteral("Tracer")))
                texts << AfterColumns(line, 5);
        // Lines traced before the entry point's call line are skipped; with no such line the
        // answer is empty, which the caller asserts against.
        const auto first = std::find_if(texts.begin(), texts.end(),
                                        [&](const QString& text) { return text.startsWith(entryPoint); });
        return first == texts.end() ? QStringList() : QStringList(first, texts.end());
    }

    // Every trace file of a test is created here and goes away with the fixture.
    QTemporaryDir dir;
    TDruvEnvironmentZQ* env = nullptr;
    // Queues one failure record for the named library function; answers RFC_OK when the record is
    // accepted.
    FailNextCallFn failNextCall = nullptr;
    ResetFn reset = nullptr;
};

// One injection: entryPoint is both the library function that fails and the name its trace lines
// start with; call runs the wrapper that reaches it.
struct FaultCase
{
    const char16_t* entryPoint;
    RFC_RC code;
    RFC_ERROR_GROUP group;
    std::function<void(TDruvEnvironmentZQ&)> call;
};

} // namespace

TEST_F(WrapperFaultTest, InjectedFailuresBecomeNativeExceptionsWithTheirTraceLines)
{
    // Each case pairs a wrapper with a code and group to inject; the expected message and trace
    // lines are built from these values alone.
    const FaultCase cases[] = {
        {u"RfcGetInt", RFC_CONVERSION_FAILURE, EXTERNAL_RUNTIME_FAILURE,
         [](TDruvEnvironmentZQ& e) { RFC_INT value = 0; e.RfcGetInt(nullptr, QStringLiteral("F"), value); }},
        // (Codes whose text holds a line break, 11 and 20, split the error line in the file.)
        {u"RfcSetString", RFC_ILLEGAL_STATE, EXTERNAL_RUNTIME_FAILURE,
         [](TDruvEnvironmentZQ& e) { e.RfcSetString(nullptr, QStringLiteral("F"), QStringLiteral("v")); }},
        {u"RfcCreateFunctionDesc", RFC_MEMORY_INSUFFICIENT, EXTERNAL_RUNTIME_FAILURE,
         [](TDruvEnvironmentZQ& e) { (void)e.RfcCreateFunctionDesc(QStringLiteral("Z_X")); }},
        {u"RfcOpenConnection", RFC_LOGON_FAILURE, LOGON_FAILURE,
         [](TDruvEnvironmentZQ& e) { (void)e.RfcOpenConnection({}); }},
        {u"RfcInvoke", RFC_ABAP_MESSAGE, ABAP_RUNTIME_FAILURE,
         [](TDruvEnvironmentZQ& e) { e.RfcInvoke(nullptr, nullptr); }},
        {u"RfcCloseConnection", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
         [](TDruvEnvironmentZQ& e) { e.RfcCloseConnection(nullptr); }},
        {u"RfcGetRowCount", RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE,
         [](TDruvEnvironmentZQ& e) { (void)e.RfcGetRowCount(nullptr); }},
        {u"RfcConfirmTransaction", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE,
         [](TDruvEnvironmentZQ& e) { e.RfcConfirmTransaction(nullptr); }},
    };
    for (const FaultCase& c : cases) {
        const QString entryPoint = QString::fromUtf16(c.entryPoint);
        SCOPED_TRACE(entryPoint.toStdString());
        // One trace file per case, named after the entry point, e.g. RfcGetInt.trc, so no case
        // reads another case's lines.
        const QString trace = dir.filePath(entryPoint + QStringLiteral(".trc"));
        DruvSetTracing(true, trace);
        // The char16_t literals are passed as SAP_UC pointers; the key and text given here must
        // come back verbatim in the exception and the trace.
        ASSERT_EQ(failNextCall(reinterpret_cast<const SAP_UC*>(c.entryPoint), c.code, c.group, u"INJECTED",
                               u"injected failure"),
                  RFC_OK);
        // The exception message is the code's description, a period and CRLF, then the record: for
        // the first case RfcRcText(RFC_CONVERSION_FAILURE) followed by ".", CRLF and
        // "Group=EXTERNAL_RUNTIME_FAILURE, key='INJECTED', Message='injected failure'".
        const QString expected = RfcRcText(c.code) + QStringLiteral(".\r\nGroup=") + ErrorGroupName(c.group) +
                                 QStringLiteral(", key='INJECTED', Message='injected failure'");
        try {
            c.call(*env);
            // Reached only if the wrapper returned normally; an exception of any other type
            // escapes the loop and fails the test.
            ADD_FAILURE() << "no exception";
        } catch (const EDruvNativeExceptionZQ& e) {
            EXPECT_EQ(e.RFCCode(), c.code);
            EXPECT_EQ(e.message(), expected);
        }
        // Tracing ends before the file is read back and before the next case opens its own file.
        DruvSetTracing(false, QString());

        const QStringList texts = Traced(trace, entryPoint);
        ASSERT_FALSE(texts.isEmpty());
        // The call line (and any dump after it), then the two error lines; no result line.
        const auto errorLine = std::find_if(texts.begin(), texts.end(), [](const QString& text) {
            return text.startsWith(QStringLiteral("*** Error info ***"));
        });
        // ASSERT, so the iterator is never dereferenced past the end when the error lines are
        // missing.
        ASSERT_NE(errorLine, texts.end());
        // The first error line quotes the description and joins the record with a comma instead of
        // the message's line break.
        EXPECT_EQ(*errorLine, QStringLiteral("*** Error info ***, Description='") + RfcRcText(c.code) +
                                  QStringLiteral("', Group=") + ErrorGroupName(c.group) +
                                  QStringLiteral(", key='INJECTED', Message='injected failure'"));
        ASSERT_NE(errorLine + 1, texts.end());
        // The second error line repeats the exception message with its CRLF turned into a space,
        // "<description>. Group=..., key='INJECTED', ...", which keeps it on one line of the file.
        QString flat = expected;
        flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        EXPECT_EQ(*(errorLine + 1), QStringLiteral("Native error: ") + flat);
        // A result line starts with nine spaces and an arrow; the error path must write none.
        for (const QString& text : texts)
            EXPECT_FALSE(text.startsWith(QStringLiteral("         -> "))) << text.toStdString();
    }
}

// These wrappers hand the library's code back instead of raising, even for failure codes, so each
// injected code must come back as the return value.
TEST_F(WrapperFaultTest, CallsWhoseCodeIsTheirAnswerRaiseNothing)
{
    ASSERT_EQ(failNextCall(u"RfcPing", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, u"X", u"down"), RFC_OK);
    EXPECT_EQ(env->RfcPing(nullptr), RFC_COMMUNICATION_FAILURE);
    // A record with group OK and null key and text is accepted as well.
    ASSERT_EQ(failNextCall(u"RfcListenAndDispatch", RFC_RETRY, OK, nullptr, nullptr), RFC_OK);
    EXPECT_EQ(env->RfcListenAndDispatch(nullptr, 0), RFC_RETRY);
    ASSERT_EQ(failNextCall(u"RfcSubmitTransaction", RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, u"X", u"later"),
              RFC_OK);
    EXPECT_EQ(env->RfcSubmitTransaction(nullptr), RFC_EXTERNAL_FAILURE);
}

TEST_F(WrapperFaultTest, RetryRecordRaisesNothingAndWritesTheResultLine)
{
    const QString trace = dir.filePath(QStringLiteral("retry.trc"));
    DruvSetTracing(true, trace);
    // A record that says RFC_RETRY is no failure for a wrapper that checks its code...
    ASSERT_EQ(failNextCall(u"RfcCloseConnection", RFC_RETRY, OK, nullptr, nullptr), RFC_OK);
    // The result check lets RFC_RETRY through, so the wrapper returns normally.
    EXPECT_NO_THROW(env->RfcCloseConnection(nullptr));
    DruvSetTracing(false, QString());
    const QStringList texts = Traced(trace, QStringLiteral("RfcCloseConnection"));
    // Exactly the call line and its result line showing the returned code; no error lines.
    ASSERT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("         -> 14"));
}
