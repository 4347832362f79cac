// The traced RFC call wrappers and the error conversion, through the environment and the stand-in
// RFC library, compared with the trace file character for character.
#include "support/TraceFileReader.h"
#include "support/Standin.h"
#include "zqDruvCore.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
// Defined only on x86-64 with GCC or Clang, where cpuid.h, the CPU builtins and the inline
// assembly of the vector-state test are available; elsewhere that test is left out.
#define PELK_TEST_VECTOR_STATE 1
#endif

/// Readable failures: texts as UTF-8.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using pelk::test::AfterColumns;
using pelk::test::ReadTraceFile;

namespace {

/// "$" and the handle itself as at least 8 upper-case hexadecimal digits.
template <class THandle>
QString H(THandle handle)
{
    // Formats a handle as the trace does: null gives "nil", otherwise upper-case hex padded to at
    // least eight digits and never cut, e.g. 0x1a gives "$0000001A" and 0x7ffd12345678 gives
    // "$7FFD12345678".
    return handle ? u'$' + QString::number(quintptr(handle), 16).toUpper().rightJustified(8, u'0')
                  : QStringLiteral("nil");
}

// Same text as H for an untyped pointer, used where the trace shows a buffer's address rather than
// a handle.
QString P(const void* pointer)
{
    return pointer ? u'$' + QString::number(quintptr(pointer), 16).toUpper().rightJustified(8, u'0')
                   : QStringLiteral("nil");
}

// Prefix of every result line, nine spaces and an arrow; R("0") is the result line the setters
// below expect.
QString R(const QString& text)
{
    return QStringLiteral("         -> ") + text;
}

// A count of -1 makes QString::fromUtf16 read up to the first zero character, which the id checks
// use to measure what the library wrote.
QString Str(const SAP_UC* chars, qsizetype count)
{
    return QString::fromUtf16(chars, count);
}

// Fills a fixed SAP_UC array from a literal: the array is zeroed first and at most N-1 characters
// are copied, so the text is always terminated; with N=4, "ABCDE" becomes "ABC" and a zero.
template <std::size_t N>
void CopyText(SAP_UC (&target)[N], const char16_t* text)
{
    std::fill(std::begin(target), std::end(target), SAP_UC(0));
    for (std::size_t i = 0; text[i] && i + 1 < N; ++i)
        target[i] = text[i];
}

// Sets only name, type, lengths and offsets; the value-initialised rest, such as decimals and
// typeDescHandle, stays zero, which the field dumps expect as '0' and 'nil'.
RFC_FIELD_DESC Field(const char16_t* name, RFCTYPE type, unsigned nucLength, unsigned nucOffset, unsigned ucLength,
                     unsigned ucOffset)
{
    RFC_FIELD_DESC field{};
    CopyText(field.name, name);
    field.type = type;
    field.nucLength = nucLength;
    field.nucOffset = nucOffset;
    field.ucLength = ucLength;
    field.ucOffset = ucOffset;
    return field;
}

/// Handles the wrappers work on, made through the wrappers with the trace off.
struct Handles
{
    RFC_TYPE_DESC_HANDLE type = nullptr;    // ZWRAP: one field of each simple kind
    // An instance of ZWRAP, made once the type's fields and lengths are complete.
    RFC_STRUCTURE_HANDLE structure = nullptr;
    RFC_FUNCTION_DESC_HANDLE funcDesc = nullptr; // Z_WRAP with the table parameter ROWS of ZWRAP
    // An instance of Z_WRAP; its ROWS table is fetched into table.
    RFC_FUNCTION_HANDLE function = nullptr;
    // Taken from function's ROWS parameter; TearDown destroys no table of its own.
    RFC_TABLE_HANDLE table = nullptr;
};

// Total lengths of ZWRAP: the last field, BLOB, starts at 64 and is 8 long in the non-Unicode
// layout (64+8=72) and starts at 88 in the Unicode one (88+8=96).
const unsigned kNucLength = 72;
const unsigned kUcLength = 96;
// One per entry of the fields array in MakeHandles, which a static_assert ties to this value.
const unsigned kFieldCount = 11;

/// Loads the environment once, makes fresh handles per test, and reads each traced stretch back.
class WrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        static pelk::test::UseStandin standin; // for the whole program: the library stays loaded
        // The environment is one instance for the whole program; only the handles are made per
        // test.
        env = TDruvEnvironmentZQ::Instance();
        // Made before any StartTrace, so none of these calls appear in a test's trace.
        MakeHandles();
    }

    void TearDown() override
    {
        // Tracing stops first, so a test that failed before StopTrace does not trace its clean-up.
        DruvSetTracing(false, QString());
        // Destroyed in reverse order of creation, each instance before its description, and each
        // only if MakeHandles got far enough to make it.
        if (h.function)
            env->RfcDestroyFunction(h.function);
        if (h.funcDesc)
            env->RfcDestroyFunctionDesc(h.funcDesc);
        if (h.structure)
            env->RfcDestroyStructure(h.structure);
        if (h.type)
            env->RfcDestroyTypeDesc(h.type);
    }

    void MakeHandles()
    {
        h.type = env->RfcCreateTypeDesc(QStringLiteral("ZWRAP"));
        // Offsets follow each field's length, with padding before the 8-byte floats and strings:
        // non-Unicode TINY ends at 31, so RATE starts at 32, and RAW ends at 50, so NOTE starts at
        // 56; character fields take twice their length in the Unicode layout, so TEXT's 10 take 20
        // there, while integers and bytes keep theirs.
        const RFC_FIELD_DESC fields[] = {
            Field(u"TEXT", RFCTYPE_CHAR, 10, 0, 20, 0),      Field(u"DAY", RFCTYPE_DATE, 8, 10, 16, 20),
            Field(u"HOUR", RFCTYPE_TIME, 6, 18, 12, 36),     Field(u"COUNT", RFCTYPE_INT, 4, 24, 4, 48),
            Field(u"SMALL", RFCTYPE_INT2, 2, 28, 2, 52),     Field(u"TINY", RFCTYPE_INT1, 1, 30, 1, 54),
            Field(u"RATE", RFCTYPE_FLOAT, 8, 32, 8, 56),     Field(u"DIGITS", RFCTYPE_NUM, 6, 40, 12, 64),
            Field(u"RAW", RFCTYPE_BYTE, 4, 46, 4, 76),       Field(u"NOTE", RFCTYPE_STRING, 8, 56, 8, 80),
            Field(u"BLOB", RFCTYPE_XSTRING, 8, 64, 8, 88),
        };
        static_assert(std::size(fields) == kFieldCount);
        for (const RFC_FIELD_DESC& field : fields)
            env->RfcAddTypeField(h.type, field);
        // The total lengths are set after the fields, and the structure below is made only from
        // the finished type.
        env->RfcSetTypeLength(h.type, kNucLength, kUcLength);
        h.structure = env->RfcCreateStructure(h.type);

        h.funcDesc = env->RfcCreateFunctionDesc(QStringLiteral("Z_WRAP"));
        // ROWS is a table parameter whose rows are of type ZWRAP, so the function gets one table
        // of those rows.
        RFC_PARAMETER_DESC rows{};
        CopyText(rows.name, u"ROWS");
        rows.type = RFCTYPE_TABLE;
        rows.direction = RFC_TABLES;
        rows.nucLength = 8;
        rows.ucLength = 8;
        rows.typeDescHandle = h.type;
        env->RfcAddParameter(h.funcDesc, rows);
        h.function = env->RfcCreateFunction(h.funcDesc);
        // The table handle comes back through the wrapper's out-parameter.
        env->RfcGetTable(h.function, QStringLiteral("ROWS"), h.table);
    }

    void StartTrace()
    {
        // Each stretch goes to a new file, wrappers1.trc, wrappers2.trc and so on, so it never
        // includes lines of an earlier one.
        traceFile = dir.filePath(QStringLiteral("wrappers%1.trc").arg(++traceCount));
        DruvSetTracing(true, traceFile);
    }

    /// Ends the trace and answers the texts of its technical lines after the tracer's start. A text
    /// with a line break spans several lines of the file; they are joined again.
    QStringList StopTrace()
    {
        DruvSetTracing(false, QString());
        // A line of the file begins with a timestamp of the form yyyy.MM.dd hh:mm:ss:zzz and a
        // space; only such lines begin a new text.
        static const QRegularExpression timeColumn(QStringLiteral(R"(^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d:\d{3} )"));
        QStringList texts;
        // Everything up to and including the line announcing that the tracer started is skipped.
        bool started = false;
        for (const QString& line : ReadTraceFile(traceFile).lines) {
            if (!started) {
                started = line.startsWith(QStringLiteral("Tracer          started"));
            } else if (timeColumn.match(line).hasMatch()) {
                // Keeps what AfterColumns(line, 5) leaves of a timestamped line as a new text.
                texts << AfterColumns(line, 5);
            } else if (!line.isEmpty() && !line.startsWith(QStringLiteral("Tracer")) &&
                       !line.startsWith(QStringLiteral("DateTime")) && line != QString(64, u'-') && !texts.isEmpty()) {
                // A continuation line is joined back with the CRLF it was split at, so a text that
                // holds a line break compares as one entry; continuation lines before the first
                // text are dropped.
                texts.last() += QStringLiteral("\r\n") + line;
            }
        }
        return texts;
    }

    QTemporaryDir dir;
    QString traceFile;
    int traceCount = 0;
    TDruvEnvironmentZQ* env = nullptr;
    Handles h;
};

// Joins with plain newlines, used only to make failure output readable.
QString Join(const QStringList& lines)
{
    return lines.join(u'\n');
}

// ---- The common pattern, on many wrappers --------------------------------------------------------

struct CallCase
{
    // Label shown by SCOPED_TRACE when a case fails.
    const char* what;
    /// Makes the calls and answers the lines they must trace.
    std::function<QStringList(TDruvEnvironmentZQ&, const Handles&)> run;
};

// Each case makes its calls on the fixture's handles with tracing on and answers, in order, every
// line those calls must write: a call line followed by its result line.
const CallCase callCases[] = {
    {"int: set shows the value and the code, get the value",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         env.RfcSetInt(h.structure, QStringLiteral("COUNT"), -42);
         RFC_INT value = 0;
         // The lower-case name still finds COUNT, while the call line keeps the name as passed:
         // 'count'.
         env.RfcGetInt(h.structure, QStringLiteral("count"), value);
         EXPECT_EQ(value, -42);
         const QString s = H(h.structure);
         // A setter's result line shows the code, "0", a getter's the value read.
         return QStringList{"RfcSetInt(dataHandle=" + s + ", name='COUNT', value=-42)", R("0"),
                            "RfcGetInt(dataHandle=" + s + ", name='count')", R("-42")};
     }},
    {"int1 is shown unsigned, int2 signed",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         // 200 does not fit a signed byte, yet it is traced and read back as 200, while the INT2
         // value keeps its minus sign.
         env.RfcSetInt1(h.structure, QStringLiteral("TINY"), 200);
         RFC_INT1 tiny = 0;
         env.RfcGetInt1(h.structure, QStringLiteral("TINY"), tiny);
         EXPECT_EQ(tiny, 200);
         env.RfcSetInt2(h.structure, QStringLiteral("SMALL"), -300);
         RFC_INT2 small = 0;
         env.RfcGetInt2(h.structure, QStringLiteral("SMALL"), small);
         EXPECT_EQ(small, -300);
         const QString s = H(h.structure);
         return QStringList{"RfcSetInt1(dataHandle=" + s + ", name='TINY', value=200)", R("0"),
                            "RfcGetInt1(dataHandle=" + s + ", name='TINY')", R("200"),
                            "RfcSetInt2(dataHandle=" + s + ", name='SMALL', value=-300)", R("0"),
                            "RfcGetInt2(dataHandle=" + s + ", name='SMALL')", R("-300")};
     }},
    {"float: 15 significant digits with a point",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         env.RfcSetFloat(h.structure, QStringLiteral("RATE"), M_PI);
         RFC_FLOAT value = 0;
         env.RfcGetFloat(h.structure, QStringLiteral("RATE"), value);
         EXPECT_EQ(value, M_PI);
         env.RfcSetFloat(h.structure, QStringLiteral("RATE"), -0.5);
         const QString s = H(h.structure);
         // M_PI is traced with 15 significant digits, 3.14159265358979, and -0.5 without trailing
         // zeros.
         return QStringList{"RfcSetFloat(dataHandle=" + s + ", name='RATE', value=3.14159265358979)", R("0"),
                            "RfcGetFloat(dataHandle=" + s + ", name='RATE')", R("3.14159265358979"),
                            "RfcSetFloat(dataHandle=" + s + ", name='RATE', value=-0.5)", R("0")};
     }},
    {"date and time: their 8 and 6 characters",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         // Exactly 8 characters with no terminator, as a date holds; times hold 6, and both are
         // traced without quotes.
         const RFC_DATE day = {u'2', u'0', u'2', u'4', u'0', u'2', u'2', u'9'};
         env.RfcSetDate(h.structure, QStringLiteral("DAY"), day);
         RFC_DATE dayRead{};
         env.RfcGetDate(h.structure, QStringLiteral("DAY"), dayRead);
         EXPECT_EQ(Str(dayRead, 8), QStringLiteral("20240229"));
         const RFC_TIME hour = {u'2', u'3', u'5', u'9', u'0', u'1'};
         env.RfcSetTime(h.structure, QStringLiteral("HOUR"), hour);
         RFC_TIME hourRead{};
         env.RfcGetTime(h.structure, QStringLiteral("HOUR"), hourRead);
         EXPECT_EQ(Str(hourRead, 6), QStringLiteral("235901"));
         const QString s = H(h.structure);
         return QStringList{"RfcSetDate(dataHandle=" + s + ", name='DAY', date=20240229)", R("0"),
                            "RfcGetDate(dataHandle=" + s + ", name='DAY')", R("20240229"),
                            "RfcSetTime(dataHandle=" + s + ", name='HOUR', time=235901)", R("0"),
                            "RfcGetTime(dataHandle=" + s + ", name='HOUR')", R("235901")};
     }},
    {"num: the result shows exactly the buffer's characters",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         env.RfcSetNum(h.structure, QStringLiteral("DIGITS"), QStringLiteral("42"));
         SAP_UC buffer[6];
         // The 6-unit buffer leaves no room for a terminator; the result line shows exactly its 6
         // characters, 42 right-aligned with zeros as 000042.
         env.RfcGetNum(h.structure, QStringLiteral("DIGITS"), buffer, 6);
         const QString s = H(h.structure);
         return QStringList{"RfcSetNum(dataHandle=" + s + ", name='DIGITS', charValue='42')", R("0"),
                            "RfcGetNum(dataHandle=" + s + ", name='DIGITS', bufferLength=6)", R("000042")};
     }},
    {"string: a quote in the value is not doubled; chars set show the pointer, chars read the padded buffer",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         // The apostrophe appears single in the call line, unlike the connection parameter dumps,
         // which double it.
         env.RfcSetString(h.structure, QStringLiteral("NOTE"), QStringLiteral("it's"));
         EXPECT_EQ(env.RfcGetStringLength(h.structure, QStringLiteral("NOTE")), 4u);
         static const SAP_UC chars[] = u"ABC";
         // RfcSetChars takes a raw pointer and length, so its call line shows the pointer as P
         // formats it; RfcGetChars' result shows the whole 10-unit buffer, ABC and seven blanks.
         env.RfcSetChars(h.structure, QStringLiteral("TEXT"), chars, 3);
         SAP_UC text[10];
         env.RfcGetChars(h.structure, QStringLiteral("TEXT"), text, 10);
         const QString s = H(h.structure);
         return QStringList{"RfcSetString(dataHandle=" + s + ", name='NOTE', stringValue='it's')", R("0"),
                            "RfcGetStringLength(dataHandle=" + s + ", name='NOTE')", R("4"),
                            "RfcSetChars(dataHandle=" + s + ", name='TEXT', charValue=" + P(chars) + ", valueLength=3)",
                            R("0"), "RfcGetChars(dataHandle=" + s + ", name='TEXT', bufferLength=10)", R("ABC       ")};
     }},
    {"bytes: values to set in hexadecimal, the getter's buffer by address",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         // Byte values are traced as upper-case hex pairs: the two bytes 0A and FF give '0AFF'.
         env.RfcSetXString(h.structure, QStringLiteral("BLOB"), QByteArray("\x0A\xFF", 2));
         SAP_RAW blob[8] = {};
         unsigned blobLength = 0;
         // RfcGetXString's result line shows the bytes written and their count, 2, while
         // RfcGetBytes' result line is only the code.
         env.RfcGetXString(h.structure, QStringLiteral("BLOB"), blob, 8, blobLength);
         EXPECT_EQ(blobLength, 2u);
         env.RfcSetBytes(h.structure, QStringLiteral("RAW"), QByteArray("\x01\x02", 2));
         // Filled with 9s so the check below proves the field's two unused bytes are written as
         // zeros.
         SAP_RAW raw[4] = {9, 9, 9, 9};
         env.RfcGetBytes(h.structure, QStringLiteral("RAW"), raw, 4);
         EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raw), 4), QByteArray("\x01\x02\x00\x00", 4));
         const QString s = H(h.structure);
         return QStringList{"RfcSetXString(dataHandle=" + s + ", name='BLOB', byteValue='0AFF')", R("0"),
                            "RfcGetXString(dataHandle=" + s + ", name='BLOB', bufferLength=8)",
                            R("byteBuffer='0AFF', xstringLength=2"),
                            "RfcSetBytes(dataHandle=" + s + ", name='RAW', byteValue='0102')", R("0"),
                            "RfcGetBytes(dataHandle=" + s + ", name='RAW', byteBuffer=" + P(raw) + ", bufferLength=4)",
                            R("0")};
     }},
    {"empty values reach the library as empty texts, not null",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         // Null QString and QByteArray values are traced as '' and leave NOTE with length 0.
         env.RfcSetString(h.structure, QStringLiteral("NOTE"), QString());
         env.RfcSetNum(h.structure, QStringLiteral("DIGITS"), QString());
         env.RfcSetXString(h.structure, QStringLiteral("BLOB"), QByteArray());
         EXPECT_EQ(env.RfcGetStringLength(h.structure, QStringLiteral("NOTE")), 0u);
         const QString s = H(h.structure);
         return QStringList{"RfcSetString(dataHandle=" + s + ", name='NOTE', stringValue='')", R("0"),
                            "RfcSetNum(dataHandle=" + s + ", name='DIGITS', charValue='')", R("0"),
                            "RfcSetXString(dataHandle=" + s + ", name='BLOB', byteValue='')", R("0"),
                            "RfcGetStringLength(dataHandle=" + s + ", name='NOTE')", R("0")};
     }},
    {"type description: name, lengths by isUnicodeSystem, field count, describing a structure",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         EXPECT_EQ(env.RfcGetTypeName(h.type), QStringLiteral("ZWRAP"));
         // isUnicodeSystem true is traced as -1 and false as 0; the answers are the kUcLength and
         // kNucLength set in MakeHandles.
         EXPECT_EQ(env.RfcGetTypeLength(h.type, true), kUcLength);
         EXPECT_EQ(env.RfcGetTypeLength(h.type, false), kNucLength);
         EXPECT_EQ(env.RfcGetFieldCount(h.type), kFieldCount);
         // Describing the structure answers the type it was created from, whose text then forms
         // the result line.
         EXPECT_EQ(env.RfcDescribeType(h.structure), h.type);
         const QString t = H(h.type);
         return QStringList{"RfcGetTypeName(typeHandle=" + t + ")", R("ZWRAP"),
                            "RfcGetTypeLength(typeHandle=" + t + ", isUnicodeSystem=-1)", R(QString::number(kUcLength)),
                            "RfcGetTypeLength(typeHandle=" + t + ", isUnicodeSystem=0)", R(QString::number(kNucLength)),
                            "RfcGetFieldCount(typeHandle=" + t + ")", R(QString::number(kFieldCount)),
                            "RfcDescribeType(dataHandle=" + H(h.structure) + ")", R(t)};
     }},
    {"type repository: an empty repository id is shown empty, names bare",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         // An empty repository id leaves nothing after "repositoryID=", and the type name appears
         // without quotes.
         env.RfcAddTypeDesc(QString(), h.type);
         env.RfcRemoveTypeDesc(QString(), QStringLiteral("ZWRAP"));
         return QStringList{"RfcAddTypeDesc(repositoryID=, typeHandle=" + H(h.type) + ")", R("0"),
                            "RfcRemoveTypeDesc(repositoryID=, typeName=ZWRAP)", R("0")};
     }},
    {"table: rows as %p, count, cursor",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         // Row-returning calls show their result as bare hex, so the p lambda strips the "$" from
         // P's text.
         const RFC_STRUCTURE_HANDLE first = env.RfcAppendNewRow(h.table);
         const RFC_STRUCTURE_HANDLE inserted = env.RfcInsertNewRow(h.table);
         EXPECT_EQ(env.RfcGetRowCount(h.table), 2u);
         // Index 1 is expected to hold the appended row, which puts the inserted row at index 0.
         env.RfcMoveTo(h.table, 1);
         const RFC_STRUCTURE_HANDLE current = env.RfcGetCurrentRow(h.table);
         EXPECT_EQ(current, first);
         env.RfcDeleteCurrentRow(h.table);
         env.RfcDeleteAllRows(h.table);
         const auto p = [](const void* row) { return R(P(row).mid(1)); };
         const QString t = H(h.table);
         return QStringList{"RfcAppendNewRow(tableHandle=" + t + ")", p(first),
                            "RfcInsertNewRow(tableHandle=" + t + ")", p(inserted),
                            "RfcGetRowCount(tableHandle=" + t + ")", R("2"),
                            "RfcMoveTo(tableHandle=" + t + ", index=1)", R("0"),
                            "RfcGetCurrentRow(tableHandle=" + t + ")", p(current),
                            "RfcDeleteCurrentRow(tableHandle=" + t + ")", R("0"),
                            "RfcDeleteAllRows(tableHandle=" + t + ")", R("0")};
     }},
    {"function: table by name, parameter count, description of the container",
     [](TDruvEnvironmentZQ& env, const Handles& h) {
         RFC_TABLE_HANDLE table = nullptr;
         // Fetching ROWS again must answer the same table handle MakeHandles got.
         env.RfcGetTable(h.function, QStringLiteral("ROWS"), table);
         EXPECT_EQ(table, h.table);
         EXPECT_EQ(env.RfcGetParameterCount(h.funcDesc), 1u);
         EXPECT_EQ(env.RfcDescribeFunction(h.function), h.funcDesc);
         // A call on the description alone; its result line is the code.
         env.RfcEnableBASXML(h.funcDesc);
         const QString fd = H(h.funcDesc);
         return QStringList{"RfcGetTable(dataHandle=" + H(h.function) + ", name='ROWS')", R(H(h.table)),
                            "RfcGetParameterCount(funcDesc=" + fd + ")", R("1"),
                            "RfcDescribeFunction(funcHandle=" + H(h.function) + ")", R(fd),
                            "RfcEnableBASXML(funcDesc=" + fd + ")", R("0")};
     }},
    {"library: init, code texts, trace level",
     [](TDruvEnvironmentZQ& env, const Handles&) {
         env.RfcInit();
         EXPECT_EQ(env.RfcGetRcAsString(RFC_INVALID_HANDLE), QStringLiteral("RFC_INVALID_HANDLE"));
         env.RfcSetTraceLevel(nullptr, nullptr, 0);
         // RfcInit's call line has no parentheses; RfcGetRcAsString's call line shows the code as
         // a number and its result line the code's name.
         return QStringList{"RfcInit", R("0"), "RfcGetRcAsString(rc=13)", R("RFC_INVALID_HANDLE"),
                            "RfcSetTraceLevel(connection=nil, destination='', traceLevel=0)", R("0")};
     }},
    {"ids: the 24 and 32 characters the library wrote",
     [](TDruvEnvironmentZQ& env, const Handles&) {
         RFC_TID tid{};
         env.RfcGetTransactionID(nullptr, tid);
         RFC_UNITID uid{};
         env.RfcGetUnitID(nullptr, uid);
         // Measured to the first zero character, so the library must have written exactly 24 and
         // 32 characters; the result lines show those characters alone.
         EXPECT_EQ(Str(tid, -1).size(), 24);
         EXPECT_EQ(Str(uid, -1).size(), 32);
         return QStringList{"RfcGetTransactionID(rfcHandle=nil)", R(Str(tid, 24)), "RfcGetUnitID(rfcHandle=nil)",
                            R(Str(uid, 32))};
     }},
};

TEST_F(WrapperTest, EachCallTracesItsCallLineAndResultLine)
{
    // Each case gets its own trace; an exception fails the case but the trace is still read, and
    // the then empty expected list makes the comparison print what was traced.
    for (const CallCase& callCase : callCases) {
        SCOPED_TRACE(callCase.what);
        StartTrace();
        QStringList expected;
        try {
            expected = callCase.run(*env, h);
        } catch (const EDruvExceptionZQ& e) {
            ADD_FAILURE() << e.what();
        }
        const QStringList actual = StopTrace();
        EXPECT_EQ(actual, expected) << Join(actual).toStdString();
    }
}

// ---- Special cases -------------------------------------------------------------------------------

TEST_F(WrapperTest, GetStringCutsALongValueToTheCallersBuffer)
{
    // The 10-character value is read twice: into 5 units, too few, and into 11, just enough for
    // the text and its terminator.
    env->RfcSetString(h.structure, QStringLiteral("NOTE"), QStringLiteral("0123456789"));
    const QString call = "RfcGetString(dataHandle=" + H(h.structure) + ", name='NOTE', bufferLength=%1)";

    StartTrace();
    // Prefilled with x so the check shows the fifth unit becomes the terminator: 4 characters fit
    // and the reported length is 4.
    SAP_UC small[5] = {u'x', u'x', u'x', u'x', u'x'};
    unsigned length = 99;
    env->RfcGetString(h.structure, QStringLiteral("NOTE"), small, 5, length);
    EXPECT_EQ(Str(small, 5), QString::fromUtf16(u"0123\0", 5));
    EXPECT_EQ(length, 4u);

    SAP_UC fits[11];
    env->RfcGetString(h.structure, QStringLiteral("NOTE"), fits, 11, length);
    EXPECT_EQ(Str(fits, 10), QStringLiteral("0123456789"));
    EXPECT_EQ(length, 10u);

    // The short read writes an extra result line naming the value's length and the buffer's before
    // the usual one.
    const QStringList expected{call.arg(5), R("truncating stringBuffer from 10 to 5"),
                               R("stringBuffer='0123', stringLength=4"), call.arg(11),
                               R("stringBuffer='0123456789', stringLength=10")};
    EXPECT_EQ(StopTrace(), expected);
}

TEST_F(WrapperTest, NamesReachTheLibraryTerminatedHoweverTheirTextIsHeld)
{
    // A literal, raw data running on past the name, and allocated texts cut down after the fact:
    // each must arrive as exactly "COUNT".
    static const char16_t longer[] = u"COUNTER";
    // detach gives the text its own block, so after chop the character following the name is the
    // X, not a zero.
    QString chopped = QStringLiteral("COUNTX");
    chopped.detach();
    chopped.chop(1);
    // truncate, remove and mid likewise give five-character names whose storage may hold more
    // after them.
    QString truncated = QString::fromUtf16(u"COUNT_AND_MORE");
    truncated.truncate(5);
    QString frontRemoved = QString::fromUtf16(u"XCOUNT");
    frontRemoved.remove(0, 1);
    const struct
    {
        const char* what;
        QString name;
    } cases[] = {
        {"literal", QStringLiteral("COUNT")},
        {"raw data", QString::fromRawData(reinterpret_cast<const QChar*>(longer), 5)},
        {"chopped", chopped},
        {"truncated", truncated},
        {"front removed", frontRemoved},
        {"middle", QString::fromUtf16(u"[COUNT]").mid(1, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the case itself: the name must equal COUNT before the wrapper is tried with it.
        ASSERT_EQ(c.name, u"COUNT");
        env->RfcSetInt(h.structure, c.name, 7);
        RFC_INT value = 0;
        env->RfcGetInt(h.structure, c.name, value);
        EXPECT_EQ(value, 7);
        // Resets COUNT so the next case's read of 7 can only come from its own set.
        env->RfcSetInt(h.structure, QStringLiteral("COUNT"), 0);
    }
    // Raw data longer than a copy on the stack arrives whole, and ends where its text does.
    std::vector<char16_t> buffer(101, u'N');
    // Position 100 holds an X right after the name, so an error naming exactly 100 N's shows the
    // name was passed whole and ended at its length.
    buffer[100] = u'X';
    try {
        env->RfcSetInt(h.structure, QString::fromRawData(reinterpret_cast<const QChar*>(buffer.data()), 100), 1);
        ADD_FAILURE() << "no exception";
    } catch (const EDruvNativeExceptionZQ& e) {
        EXPECT_TRUE(e.message().contains("field '" + QString(100, u'N') + "' not found")) << e.message().toStdString();
    }
}

TEST_F(WrapperTest, GetDateOfBlanksGivesZeros)
{
    // Blank values are stored through the setters before tracing starts, then read back with
    // tracing on.
    const RFC_DATE blanks = {u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' '};
    env->RfcSetDate(h.structure, QStringLiteral("DAY"), blanks);
    const RFC_TIME blankTime = {u' ', u' ', u' ', u' ', u' ', u' '};
    env->RfcSetTime(h.structure, QStringLiteral("HOUR"), blankTime);

    StartTrace();
    RFC_DATE date{};
    env->RfcGetDate(h.structure, QStringLiteral("DAY"), date);
    RFC_TIME time{};
    env->RfcGetTime(h.structure, QStringLiteral("HOUR"), time);
    // Reading turns an all-blank value into zeros, both in the caller's buffer and in the result
    // lines.
    EXPECT_EQ(Str(date, 8), QStringLiteral("00000000"));
    EXPECT_EQ(Str(time, 6), QStringLiteral("000000"));
    const QString s = H(h.structure);
    EXPECT_EQ(StopTrace(), (QStringList{"RfcGetDate(dataHandle=" + s + ", name='DAY')", R("00000000"),
                                        "RfcGetTime(dataHandle=" + s + ", name='HOUR')", R("000000")}));
}

TEST(DateTimeHelper, MakeValidReplacesOnlyAnAllBlankValue)
{
    const struct
    {
        const char16_t* date;
        const char16_t* expected;
    } dates[] = {{u"        ", u"00000000"}, {u"2024 229", u"2024 229"}, {u"20240229", u"20240229"}};
    // MakeValid changes a value only when every character is a blank; a value with a single blank,
    // as in the second rows, is kept as it is.
    for (const auto& row : dates) {
        RFC_DATE date;
        std::copy_n(row.date, 8, date);
        TDruvRfcDateTimeHelperZQ::MakeValid(date);
        EXPECT_EQ(TDruvRfcDateTimeHelperZQ::ToString(date), QString::fromUtf16(row.expected));
    }
    const struct
    {
        const char16_t* time;
        const char16_t* expected;
    } times[] = {{u"      ", u"000000"}, {u"12 000", u"12 000"}};
    for (const auto& row : times) {
        RFC_TIME time;
        std::copy_n(row.time, 6, time);
        TDruvRfcDateTimeHelperZQ::MakeValid(time);
        EXPECT_EQ(TDruvRfcDateTimeHelperZQ::ToString(time), QString::fromUtf16(row.expected));
    }
    // ToString copies a zero character as it is.
    const RFC_DATE withZero = {u'2', u'0', 0, u'4', u'0', u'2', u'2', u'9'};
    // The expected text is built with an explicit length of 8 so the zero inside it counts.
    EXPECT_EQ(TDruvRfcDateTimeHelperZQ::ToString(withZero), QString::fromUtf16(u"20\0" "40229", 8));
}

TEST_F(WrapperTest, ConnectionParametersAreDumpedWithEverySecretHidden)
{
    const RFC_CONNECTION_PARAMETER params[] = {{u"ASHOST", u"host"},          {u"USER", u"o'neil"},
                                               {u"passwd", u"s3cret"},         {u"", u"nameless"},
                                               {u"PassWd", u"s3cret"},         {u"MYSAPSSO2", u"ticket-s3cret"},
                                               {u"x509cert", u"cert-s3cret"},  {u"ExtIdData", u"id-s3cret"},
                                               {u"PASSWORD_CHANGE_ENFORCED", u"s3cret"}, {u"CLIENT", u"001"}};
    // Names are matched case-insensitively for hiding (passwd and PassWd), each hidden value shows
    // as eight asterisks, a quote in a shown value is doubled, and the entry with an empty name is
    // left out.
    const QStringList dump{"  Connection Parameters:",
                           "    ASHOST = 'host'",
                           "    USER = 'o''neil'",
                           "    passwd = '********'",
                           "    PassWd = '********'",
                           "    MYSAPSSO2 = '********'",
                           "    x509cert = '********'",
                           "    ExtIdData = '********'",
                           "    PASSWORD_CHANGE_ENFORCED = '********'",
                           "    CLIENT = '001'"};
    struct
    {
        const char* what;
        std::function<void()> call;
        QStringList head;
    } cases[] = {
        {"open", [&] { env->RfcOpenConnection(params); }, QStringList{"RfcOpenConnection"} + dump},
        {"register", [&] { env->RfcRegisterServer(params); }, QStringList{"RfcRegisterServer"} + dump},
        {"start, empty list",
         [&] { env->RfcStartServer(0, nullptr, {}); },
         {"RfcStartServer(argc=0, argv=nil)", "  Connection Parameters:", "    none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartTrace();
        // The stand-in has no systems to connect to yet: every call fails after its dump.
        EXPECT_THROW(c.call(), EDruvNativeExceptionZQ);
        const QStringList lines = StopTrace();
        // More lines than the head are required, so the line after it, which must be the first
        // error line, exists.
        ASSERT_GT(lines.size(), c.head.size()) << Join(lines).toStdString();
        EXPECT_EQ(lines.mid(0, c.head.size()), c.head);
        EXPECT_TRUE(lines[c.head.size()].startsWith(QStringLiteral("*** Error info ***"))) << Join(lines).toStdString();
        // The raw file is searched rather than the parsed texts, so a secret on any line, header
        // or continuation included, fails the check.
        EXPECT_FALSE(Join(ReadTraceFile(traceFile).lines).contains(QStringLiteral("s3cret")));
    }
}

TEST_F(WrapperTest, DescriptionsAreDumpedAroundTheirCalls)
{
    const RFC_FUNCTION_DESC_HANDLE funcDesc = env->RfcCreateFunctionDesc(QStringLiteral("Z_DUMP"));
    // Every text member is set, including a quote in parameterText, so the dump's quoting and each
    // member can be checked.
    RFC_PARAMETER_DESC added{};
    CopyText(added.name, u"IV_TEXT");
    added.type = RFCTYPE_CHAR;
    added.direction = RFC_IMPORT;
    added.nucLength = 10;
    added.ucLength = 20;
    CopyText(added.defaultValue, u"ABC");
    CopyText(added.parameterText, u"Bob's text");
    added.optional = 1;

    StartTrace();
    env->RfcAddParameter(funcDesc, added);
    RFC_PARAMETER_DESC read{};
    env->RfcGetParameterDescByIndex(funcDesc, 0, read);
    RFC_FIELD_DESC field{};
    env->RfcGetFieldDescByIndex(h.type, 0, field);
    RFC_FIELD_DESC byName{};
    env->RfcGetFieldDescByName(h.type, QStringLiteral("COUNT"), byName);
    const QStringList lines = StopTrace();
    const QString fd = H(funcDesc); // before the handle dies
    env->RfcDestroyFunctionDesc(funcDesc);

    // RfcAddParameter and RfcGetParameterDescByIndex both dump this description between their call
    // line and result line; the quote is doubled and a null typeDescHandle shows as nil.
    const QStringList parameterDump{"  Parameter Description:", "    name = 'IV_TEXT'", "    direction = 'IMPORT'",
                                    "    dataType = 'CHAR'",     "    nucLength = '10'",  "    ucLength = '20'",
                                    "    decimals = '0'",        "    typeDescHandle = 'nil'",
                                    "    defaultValue = 'ABC'",  "    parameterText = 'Bob''s text'",
                                    "    optional = '1'",        "    extendedDescription = 'nil'"};
    const QString t = H(h.type);
    // RfcAddParameter's call line shows the description's address, P(&added), not its contents.
    QStringList expected{"RfcAddParameter(funcDesc=" + fd + ", paramDescr=" + P(&added) + ")"};
    expected << parameterDump << R("0") << "RfcGetParameterDescByIndex(funcDesc=" + fd + ", index=0)"
             << parameterDump << R("0");
    // The field-description calls show only the type handle on their call line; which field was
    // asked for shows only as the dumped name.
    expected << "RfcGetFieldDescByIndex(typeHandle=" + t + ")"
             << QStringList{"  Field Description:", "    name = 'TEXT'",     "    dataType = 'CHAR'",
                            "    nucLength = '10'",  "    nucOffset = '0'",   "    ucLength = '20'",
                            "    ucOffset = '0'",    "    decimals = '0'",    "    typeDescHandle = 'nil'",
                            "    extendedDescription = 'nil'"}
             << R("0");
    expected << "RfcGetFieldDescByName(typeHandle=" + t + ")"
             << QStringList{"  Field Description:", "    name = 'COUNT'",    "    dataType = 'INT'",
                            "    nucLength = '4'",   "    nucOffset = '24'",  "    ucLength = '4'",
                            "    ucOffset = '48'",   "    decimals = '0'",    "    typeDescHandle = 'nil'",
                            "    extendedDescription = 'nil'"}
             << R("0");
    EXPECT_EQ(lines, expected) << Join(lines).toStdString();
}

TEST_F(WrapperTest, CreatedStructureShowsThePointerWhereHandlesShowTheirText)
{
    StartTrace();
    const RFC_STRUCTURE_HANDLE structure = env->RfcCreateStructure(h.type);
    RFC_TYPE_DESC_HANDLE described = env->RfcDescribeType(structure);
    const QStringList lines = StopTrace();
    // A created structure's result line is bare hex without "$", while the same handle in
    // RfcDescribeType's call line, and the described type in its result line, carry it.
    const QStringList expected{"RfcCreateStructure(typeDescHandle=" + H(h.type) + ")",
                               R(QString::number(quintptr(structure), 16).toUpper().rightJustified(8, u'0')),
                               "RfcDescribeType(dataHandle=" + H(structure) + ")", R(H(described))};
    env->RfcDestroyStructure(structure);
    EXPECT_EQ(lines, expected);
}

TEST_F(WrapperTest, CallOnAStaleHandleIsTracedWithoutReadingTheFreedObject)
{
    // The trace shows a handle by its own address: the record behind a destroyed handle is freed
    // memory, and reading it for the call line was a use after free.
    const RFC_STRUCTURE_HANDLE stale = env->RfcCreateStructure(h.type);
    env->RfcDestroyStructure(stale);
    StartTrace();
    RFC_INT value = 0;
    // Both calls on the destroyed handle must raise, the second destroy included.
    EXPECT_THROW(env->RfcGetInt(stale, QStringLiteral("COUNT"), value), EDruvNativeExceptionZQ);
    EXPECT_THROW(env->RfcDestroyStructure(stale), EDruvNativeExceptionZQ);
    const QStringList lines = StopTrace();
    const QString text = H(stale);
    // The environment's PointerToText must format a handle exactly as H does, since the call lines
    // checked below are built with H.
    EXPECT_EQ(text, PointerToText(stale));
    EXPECT_TRUE(lines.contains("RfcGetInt(dataHandle=" + text + ", name='COUNT')")) << Join(lines).toStdString();
    EXPECT_TRUE(lines.contains("RfcDestroyStructure(structHandle=" + text + ")")) << Join(lines).toStdString();
}

TEST_F(WrapperTest, HandleValidityIsAnsweredWithoutRaising)
{
    const RFC_CONNECTION_PARAMETER logon[] = {{u"ASHOST", u"pelkdemo"}, {u"SYSNR", u"00"}, {u"CLIENT", u"100"},
                                              {u"USER", u"DEMO"},       {u"PASSWD", u"demo"}, {u"LANG", u"EN"}};
    // The connection is opened before tracing starts, so only the validity checks are traced.
    const RFC_CONNECTION_HANDLE connection = env->RfcOpenConnection(logon);
    StartTrace();
    // Validity is answered as a bool and traced as 1 or 0, without raising for the invalid handle.
    EXPECT_TRUE(env->RfcIsConnectionHandleValid(connection));
    EXPECT_FALSE(env->RfcIsConnectionHandleValid(nullptr)); // the library's RFC_INVALID_HANDLE is the answer
    const QStringList lines = StopTrace();
    env->RfcCloseConnection(connection);
    EXPECT_EQ(lines, (QStringList{"RfcIsConnectionHandleValid(rfcHandle=" + H(connection) + ")", R("1"),
                                  "RfcIsConnectionHandleValid(rfcHandle=nil)", R("0")}))
        << Join(lines).toStdString();
}

// ---- Errors --------------------------------------------------------------------------------------

/// The lines a raised call adds after its call line.
QStringList ErrorLines(const QString& description, const QString& recordText)
{
    // For description D and record text "Group=G, key='K', Message='M'" the lines are "*** Error
    // info ***, Description='D', Group=G, key='K', Message='M'" and "Native error: D. Group=G,
    // key='K', Message='M'", the second being the exception message with CRLF as a space.
    return {"*** Error info ***, Description='" + description + "', " + recordText,
            "Native error: " + QString(description + ".\r\n" + recordText).replace(QStringLiteral("\r\n"), QStringLiteral(" "))};
}

TEST_F(WrapperTest, FailedCallRaisesWithTheRecordAndWritesNoResultLine)
{
    const struct
    {
        const char* what;
        std::function<void(TDruvEnvironmentZQ&, const Handles&)> call;
        QString callLine;
        RFC_RC code;
        QString recordText;
    } cases[] = {
        {"invalid handle", [](TDruvEnvironmentZQ& environment, const Handles&) { RFC_INT v; environment.RfcGetInt(nullptr, QStringLiteral("COUNT"), v); },
         "RfcGetInt(dataHandle=nil, name='COUNT')", RFC_INVALID_HANDLE,
         "Group=EXTERNAL_RUNTIME_FAILURE, key='RFC_INVALID_HANDLE', Message='An invalid handle 'DATA_CONTAINER_HANDLE' "
         "was passed to the API call'"},
        {"unknown field", [](TDruvEnvironmentZQ& environment, const Handles& handles) { environment.RfcSetInt(handles.structure, QStringLiteral("NOPE"), 1); },
         "RfcSetInt(dataHandle=" + H(h.structure) + ", name='NOPE', value=1)", RFC_INVALID_PARAMETER,
         "Group=EXTERNAL_RUNTIME_FAILURE, key='RFC_INVALID_PARAMETER', Message='field 'NOPE' not found'"},
        {"handle-returning call", [](TDruvEnvironmentZQ& environment, const Handles&) { environment.RfcCreateStructure(nullptr); },
         "RfcCreateStructure(typeDescHandle=nil)", RFC_INVALID_HANDLE,
         "Group=EXTERNAL_RUNTIME_FAILURE, key='RFC_INVALID_HANDLE', Message='An invalid handle 'RFC_TYPE_DESC_HANDLE' "
         "was passed to the API call'"},
    };
    // Each raising call leaves its call line and the two error lines only; the message is the
    // code's description, a period, CRLF and the record text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartTrace();
        try {
            c.call(*env, h);
            ADD_FAILURE() << "no exception";
        } catch (const EDruvNativeExceptionZQ& e) {
            EXPECT_EQ(e.RFCCode(), c.code);
            EXPECT_EQ(e.message(), RfcRcText(c.code) + ".\r\n" + c.recordText);
        }
        const QStringList lines = StopTrace();
        EXPECT_EQ(lines, QStringList{c.callLine} + ErrorLines(RfcRcText(c.code), c.recordText))
            << Join(lines).toStdString();
    }
}

TEST_F(WrapperTest, TryGetTypeDescAnswersTheCodeWhereGetTypeDescRaises)
{
    StartTrace();
    RFC_TYPE_DESC_HANDLE type = nullptr;
    // The Try variant answers the failure code and leaves type null; the plain variant raises with
    // the same code.
    const RFC_RC code = env->RfcTryGetTypeDesc(nullptr, QStringLiteral("ZNOPE"), type);
    RFC_RC raised = RFC_OK;
    try {
        env->RfcGetTypeDesc(nullptr, QStringLiteral("ZNOPE"));
    } catch (const EDruvNativeExceptionZQ& e) {
        raised = e.RFCCode();
    }
    const QStringList lines = StopTrace();

    EXPECT_NE(code, RFC_OK);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(raised, code);
    // Both variants trace under the name RfcGetTypeDesc with a result line giving the code; only
    // the raising one adds error lines, from index 4 on.
    const QStringList lookup{"RfcGetTypeDesc(rfcHandle=nil, typeName='ZNOPE')", R("Error Code = " + QString::number(code))};
    ASSERT_GE(lines.size(), 5) << Join(lines).toStdString();
    EXPECT_EQ(lines.mid(0, 2), lookup);
    EXPECT_EQ(lines.mid(2, 2), lookup);
    EXPECT_TRUE(lines[4].startsWith("*** Error info ***, Description='" + RfcRcText(code) + "', "));
}

/// A record as the library fills it.
RFC_ERROR_INFO Record(RFC_RC code, RFC_ERROR_GROUP group, const char16_t* key, const char16_t* message)
{
    // Zero-initialised, then key and message copied in terminated, as the library leaves them.
    RFC_ERROR_INFO record{};
    record.code = code;
    record.group = group;
    CopyText(record.key, key);
    CopyText(record.message, message);
    return record;
}

TEST_F(WrapperTest, CheckRfcResultRaisesForEveryCodeButOkAndRetry)
{
    // Nothing is raised when record and returned code are both RFC_OK or RFC_RETRY in any mix;
    // otherwise the record's code is raised unless it is one of those two, in which case the
    // returned code is: record RFC_RETRY with returned RFC_CLOSED raises RFC_CLOSED.
    const struct
    {
        RFC_RC recordCode;
        RFC_RC failureCode;
        RFC_RC raised; // RFC_OK: nothing raised
    } cases[] = {
        {RFC_OK, RFC_OK, RFC_OK},
        {RFC_RETRY, RFC_RETRY, RFC_OK},
        {RFC_RETRY, RFC_OK, RFC_OK},
        {RFC_OK, RFC_RETRY, RFC_OK},
        {RFC_ABAP_MESSAGE, RFC_ABAP_MESSAGE, RFC_ABAP_MESSAGE},
        {RFC_ABAP_MESSAGE, RFC_OK, RFC_ABAP_MESSAGE}, // handle-returning calls check the record alone
        {RFC_NOT_FOUND, RFC_INVALID_HANDLE, RFC_NOT_FOUND}, // the record's code wins
        {RFC_OK, RFC_INVALID_HANDLE, RFC_INVALID_HANDLE},
        {RFC_RETRY, RFC_CLOSED, RFC_CLOSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << c.recordCode << ", returned " << c.failureCode);
        // Group OK with empty key and message, so only the two codes vary between cases.
        const RFC_ERROR_INFO record = Record(c.recordCode, OK, u"", u"");
        RFC_RC raised = RFC_OK;
        try {
            env->CheckRfcResult(record, c.failureCode);
        } catch (const EDruvNativeExceptionZQ& e) {
            raised = e.RFCCode();
        }
        EXPECT_EQ(raised, c.raised);
    }
}

TEST_F(WrapperTest, OkRecordWithFailureCodeStillRaisesWithTheReturnedCode)
{
    StartTrace();
    try {
        // A success record with a failure code: the exception takes the returned code and its
        // description, followed by the empty record's text.
        env->CheckRfcResult(Record(RFC_OK, OK, u"", u""), RFC_INVALID_HANDLE);
        ADD_FAILURE() << "a failure passed for a success";
    } catch (const EDruvNativeExceptionZQ& e) {
        EXPECT_EQ(e.RFCCode(), RFC_INVALID_HANDLE);
        EXPECT_EQ(e.message(), QStringLiteral("RFC_INVALID_HANDLE: An invalid handle was passed to an API call.\r\n"
                                              "Group=OK, key='', Message=''"));
    }
    // Called directly rather than through a wrapper, so the trace holds only the two error lines
    // and no call line.
    EXPECT_EQ(StopTrace(), ErrorLines(QStringLiteral("RFC_INVALID_HANDLE: An invalid handle was passed to an API call"),
                                      QStringLiteral("Group=OK, key='', Message=''")));
}

TEST_F(WrapperTest, AbapMessageRecordBecomesTheNativeExceptionsMessage)
{
    const RFC_ERROR_INFO record = Record(RFC_ABAP_MESSAGE, ABAP_APPLICATION_FAILURE, u"NO_DATA", u"No data for 'X'");
    const QString description = QStringLiteral("RFC_ABAP_MESSAGE: The called function module raised an E-, A- or X-Message");
    const QString recordText = QStringLiteral("Group=ABAP_APPLICATION_FAILURE, key='NO_DATA', Message='No data for 'X''");
    // ErrorInfo2Str gives "Group=<name>, key='<key>', Message='<message>'" and leaves quotes
    // inside the message undoubled, hence 'No data for 'X''.
    EXPECT_EQ(TDruvEnvironmentZQ::ErrorInfo2Str(record), recordText);

    StartTrace();
    try {
        env->CheckRfcResult(record, RFC_ABAP_MESSAGE);
        ADD_FAILURE() << "no exception";
    } catch (const EDruvNativeExceptionZQ& e) {
        EXPECT_EQ(e.RFCCode(), RFC_ABAP_MESSAGE);
        EXPECT_EQ(e.message(), description + ".\r\n" + recordText);
    }
    EXPECT_EQ(StopTrace(), ErrorLines(description, recordText));
}

#ifdef PELK_TEST_VECTOR_STATE
/// Whether the upper halves of the AVX registers can be dirtied and XGETBV(1) tells they are in use.
bool CanObserveUpperVectorState()
{
    // CPUID leaf 0xD, sub-leaf 1, EAX bit 2 reports that XGETBV accepts ECX=1, which
    // UpperVectorStateInUse needs; without AVX nothing can dirty the upper halves.
    __builtin_cpu_init();
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & (1u << 2)) != 0;
}

bool UpperVectorStateInUse()
{
    unsigned low = 0, high = 0;
    // XGETBV with ECX=1 answers which state components are in use, not merely enabled.
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0; // the upper halves of YMM0-15
}

/// What Qt's hash of a long key leaves behind: YMM0 with its upper half set, no VZEROUPPER.
void DirtyUpperVectorState()
{
    // Writes all of YMM0, upper half included; the clobber tells the compiler that xmm0 changes.
    __asm__ volatile("vcmpps $15, %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
}

TEST_F(WrapperTest, CallsIntoTheLibraryLeaveTheUpperVectorStateClear)
{
    if (!CanObserveUpperVectorState())
        GTEST_SKIP() << "no AVX or no XGETBV in-use report";
    // Dirtied and checked up front, so a pass below means the calls cleared the state rather than
    // it never being set.
    DirtyUpperVectorState();
    ASSERT_TRUE(UpperVectorStateInUse());

    const std::pair<const char*, std::function<void()>> calls[] = {
        {"a call answering a code", [&] {
             RFC_INT value = 0;
             env->RfcGetInt(h.structure, QStringLiteral("COUNT"), value);
         }},
        {"a call answering a handle", [&] { (void)env->RfcAppendNewRow(h.table); }},
        {"RfcGetString", [&] {
             SAP_UC text[11];
             unsigned length = 0;
             env->RfcGetString(h.structure, QStringLiteral("TEXT"), text, 11, length);
         }},
    };
    for (const auto& [what, call] : calls) {
        // Each call starts from dirty upper halves and must return with them clear: one wrapper
        // answering a code, one answering a handle, and RfcGetString.
        DirtyUpperVectorState();
        call();
        EXPECT_FALSE(UpperVectorStateInUse()) << what;
    }
}
#endif

TEST(ErrorInfo2Str, TextsEndAtTheirFirstZeroOrTheirArray)
{
    RFC_ERROR_INFO record{};
    // 99 names no group, so the group's name comes out empty.
    record.group = RFC_ERROR_GROUP(99);
    // The key array is filled to its end with no terminator; its text stops at the array's end,
    // 128 K's.
    std::fill(std::begin(record.key), std::end(record.key), u'K');
    CopyText(record.message, u"cut");
    record.message[4] = u'X'; // after the terminator: not part of the text
    EXPECT_EQ(TDruvEnvironmentZQ::ErrorInfo2Str(record),
              "Group=, key='" + QString(128, u'K') + "', Message='cut'");
}

} // namespace
