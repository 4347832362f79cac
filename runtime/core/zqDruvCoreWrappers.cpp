// The traced wrappers of the RFC library's entry points, the error conversion and the dumps of the
// descriptions that pass through them.
//
// Every wrapper writes a call line, hands the library a zeroed error record, raises
// EDruvNativeExceptionZQ on failure and writes a result line. The line texts are built only while
// the trace is on, so an untraced call costs the library call and the emptied error record (and
// a copy of a name that is not zero-terminated).
#include "zqDruvCore.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

/// A text handed to the library as zero-terminated UTF-16. A text of its own allocation is passed
/// as it is: QString keeps that zero-terminated (QString::utf16() hands it out unchanged). A literal
/// or raw data is copied (on the stack for short texts), because utf16() would reallocate it in
/// place: an allocation per call, and a data race when threads share the string.
class TRfcTextZQ final
{
public:
    // FLength is set in the initializer list before the body runs, so Copy can size its buffer
    // from it. The pointer kept may point into text itself, so the object must not outlive text,
    // and text must not change while the library reads the pointer.
    explicit TRfcTextZQ(const QString& text) : FLength(unsigned(text.size()))
    {
        // isMutable() is true when the string's data lives in an allocation, shared or not. A
        // literal or data wrapped from raw memory has no such allocation and goes through Copy.
        if (text.data_ptr().isMutable()) [[likely]]
            FChars = reinterpret_cast<const SAP_UC*>(text.constData());
        else
            FChars = Copy(text);
    }
    // Copying is deleted because FChars may point into this object's own FBuffer: a copy's pointer
    // would still refer to the original's buffer.
    TRfcTextZQ(const TRfcTextZQ&) = delete;
    TRfcTextZQ& operator=(const TRfcTextZQ&) = delete;
    /// Names and ids: an empty text is passed as a null pointer.
    [[nodiscard]] const SAP_UC* OrNull() const { return FLength ? FChars : nullptr; }
    // This is the length in UTF-16 units without the terminating zero, taken from the QString and
    // cut to unsigned.
    [[nodiscard]] unsigned Length() const { return FLength; }

private:
    // Copy is kept out of line so the constructor's usual path, which only takes the pointer,
    // stays small where it is inlined.
    [[gnu::noinline]] const SAP_UC* Copy(const QString& text)
    {
        // FBuffer holds 64 units, so a text of up to 63 units and its terminator stays on the
        // stack. For example, a 63-unit name uses FBuffer, while a 64-unit name allocates 65 units
        // in FLong.
        SAP_UC* chars = FLength < std::size(FBuffer) ? FBuffer : (FLong = std::make_unique<SAP_UC[]>(FLength + 1)).get();
        std::copy_n(reinterpret_cast<const SAP_UC*>(text.constData()), FLength, chars);
        // The terminator is written by hand because the copied range ends at FLength and the
        // source's units beyond it are not read.
        chars[FLength] = 0;
        return chars;
    }

    // FChars points into the QString's own data, into FBuffer or into FLong, and it is never left
    // unset once the constructor ends.
    const SAP_UC* FChars;
    // A zero length makes OrNull answer a null pointer whatever FChars holds.
    unsigned FLength;
    SAP_UC FBuffer[64]; // written only for a copy
    // FLong is empty unless the copied text was too long for FBuffer, and it frees that allocation
    // with the object.
    std::unique_ptr<SAP_UC[]> FLong;
};

/// A value text as the RFC library takes it, with its length: the characters themselves, no copy
/// (no terminating zero is needed), and an empty text as a pointer to an empty text.
const SAP_UC* ValueChars(const QString& text)
{
    return text.isEmpty() ? u"" : reinterpret_cast<const SAP_UC*>(text.constData());
}

// TraceBuilt is kept out of line and marked cold, so the string-building code of every lambda
// stays out of the wrappers' fast path; only the tracing test is inlined.
template <class Build>
[[gnu::noinline, gnu::cold]] void TraceBuilt(Build& build)
{
    TDruvEnvironmentZQ::TraceEnv(build());
}

/// Writes the line only while the trace is on; the text is not built otherwise.
template <class Build>
[[gnu::always_inline]] inline void TraceLazy(Build&& build)
{
    // The lambda runs only inside this branch, so captured references are read while the wrapper's
    // locals are still alive, and an untraced call pays for the test alone.
    if (TDruvEnvironmentZQ::IsTracing()) [[unlikely]]
        TraceBuilt(build);
}

// A result line is the text indented under the call line it answers. For example, Result("0")
// gives "         -> 0".
QString Result(const QString& text)
{
    return QStringLiteral("         -> ") + text;
}

// The code is written as its plain number, not as its name.
void TraceCode(RFC_RC rc)
{
    TraceLazy([rc] { return Result(QString::number(rc)); });
}

// TraceHandle takes any handle type that RfcHandleToString accepts, and the text is built by that
// function only while tracing.
template <class THandle>
void TraceHandle(THandle handle)
{
    TraceLazy([handle] { return Result(RfcHandleToString(handle)); });
}

/// "%p": the pointer itself as at least 8 upper-case hexadecimal digits, without "$".
void TracePointer(const void* pointer)
{
    // A null pointer prints as eight zeros instead of going through PointerToText.
    TraceLazy([pointer] { return Result(pointer ? PointerToText(pointer).mid(1) : QStringLiteral("00000000")); });
}

/// A text the library holds or was given, up to its first zero character (at most count units).
QString TextUpToZero(const SAP_UC* chars, std::size_t count)
{
    // TextUpToZero stops at the first zero or at count units, whichever comes first. For example,
    // count 5 over "AB\0CD" gives "AB", and five units with no zero are all taken, so a full fixed
    // field without a terminator is read whole and nothing past count is read.
    return QString::fromUtf16(chars, std::find(chars, chars + count, SAP_UC(0)) - chars);
}

// N comes from the array's type, so a fixed field of the library's structures is read no further
// than its own size.
template <std::size_t N>
QString FixedText(const SAP_UC (&chars)[N])
{
    return TextUpToZero(chars, N);
}

// A null pointer gives an empty QString; otherwise the text is read up to its terminating zero.
QString CText(const SAP_UC* chars)
{
    return chars ? QString::fromUtf16(chars) : QString();
}

/// The value in single quotes, a single quote inside doubled.
QString Quoted(QString value)
{
    // value is taken by copy because replace() changes it in place. For example, O'Neil becomes
    // 'O''Neil'.
    return u'\'' + value.replace(u'\'', QStringLiteral("''")) + u'\'';
}

/// Floating-point values: 15 significant digits and "." whatever the locale, as the library reads
/// and writes numbers.
QString FloatText(double value)
{
    // For example, 0.1 gives "0.1", 1e20 gives "1e+20" and 1.0/3 gives "0.333333333333333".
    // QString::number does not use the locale, so the separator is always ".".
    return QString::number(value, 'g', 15);
}

QString BoolText(bool value)
{
    // True is written as -1, not as 1.
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

/// Hands the library an empty record: the code, the group and every text empty. Terminating the
/// texts reads exactly as zeroing all 1752 bytes for everyone who reads them as the zero-terminated
/// texts they are, at a fraction of the cost (which would otherwise exceed a value getter's own).
void ClearErrorInfo(RFC_ERROR_INFO& errorInfo)
{
    errorInfo.code = RFC_OK;
    errorInfo.group = OK;
    errorInfo.key[0] = 0;
    errorInfo.message[0] = 0;
    errorInfo.abapMsgClass[0] = 0;
    errorInfo.abapMsgType[0] = 0;
    errorInfo.abapMsgNumber[0] = 0;
    errorInfo.abapMsgV1[0] = 0;
    errorInfo.abapMsgV2[0] = 0;
    errorInfo.abapMsgV3[0] = 0;
    errorInfo.abapMsgV4[0] = 0;
}

/// An error record that starts out empty.
struct TEmptyErrorInfoZQ : RFC_ERROR_INFO
{
    // Because the record derives from RFC_ERROR_INFO, its address can be passed wherever the
    // library expects an error record, and each call gets a fresh, emptied one.
    TEmptyErrorInfoZQ() { ClearErrorInfo(*this); }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/// Whether the processor and the system use AVX registers, asked once at load.
bool DetectAvx()
{
    // GCC requires __builtin_cpu_init before __builtin_cpu_supports when the test runs during
    // static initialization, as it does here through kHasAvx.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
// kHasAvx is computed once, while this translation unit's statics are initialized, so
// ClearUpperVectorState only reads a bool.
const bool kHasAvx = DetectAvx();
#endif

/// Marks the upper halves of the AVX registers unused before a call into the library. Code that
/// leaves them in use without VZEROUPPER (Qt's hash of a long key does) makes every later switch
/// between SSE code (ours, Qt's) and VEX code (glibc's string functions, whose EVEX variants never
/// clear the state) stall, for the rest of the process. It comes right before a call, which may
/// change every vector register anyway: the clobbers cost nothing.
inline void ClearUpperVectorState()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Without AVX the instruction would be illegal, so it runs only when the processor reports
    // support. On other targets the function is empty.
    if (kHasAvx)
        __asm__ volatile("vzeroupper" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                         "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

/// Calls an entry point that answers a return code; a failure raises (RFC_RETRY does not).
template <class Fn, class... Args>
RFC_RC CallRc(TDruvEnvironmentZQ& environment, Fn function, Args... args)
{
    // CallRc hands the library a freshly emptied record and clears the upper vector state just
    // before the call, so nothing runs in between. A failing code reaches CheckRfcResult together
    // with the record.
    TEmptyErrorInfoZQ errorInfo;
    ClearUpperVectorState();
    // The arguments are taken by value, so an array argument such as a date, a time, an id or a
    // name buffer decays to a pointer, and the library writes into the caller's array. The error
    // record is always appended as the last argument.
    const RFC_RC rc = function(args..., &errorInfo);
    // On RFC_OK the record is not inspected at all, which keeps the common path to one comparison.
    if (rc != RFC_OK)
        environment.CheckRfcResult(errorInfo, rc);
    return rc;
}

/// Calls an entry point that answers a handle or pointer; only its record reports a failure.
template <class Fn, class... Args>
auto CallRec(TDruvEnvironmentZQ& environment, Fn function, Args... args)
{
    // The answer may be a handle or a pointer, and its type is deduced from the entry point. The
    // record is checked after every call, because no return code exists to test first.
    TEmptyErrorInfoZQ errorInfo;
    ClearUpperVectorState();
    const auto result = function(args..., &errorInfo);
    // CheckRfcResult is called with the record alone, so only the record's code can raise here.
    environment.CheckRfcResult(errorInfo);
    return result;
}

/// Calls an entry point whose return code is part of its answer: nothing is raised.
template <class Fn, class... Args>
RFC_RC CallNone(Fn function, Args... args)
{
    // The record is emptied and passed but never read, so its contents are discarded and the
    // caller judges the code alone.
    TEmptyErrorInfoZQ errorInfo;
    ClearUpperVectorState();
    return function(args..., &errorInfo);
}

// These are the indents of dump rows: two spaces for a row under a call line, and four for a row
// under a heading such as "  Connection Parameters:".
const QString kIndent2 = QStringLiteral("  ");
const QString kIndent4 = QStringLiteral("    ");

} // namespace

// ---- Date and time helper ------------------------------------------------------------------------

void TDruvRfcDateTimeHelperZQ::MakeValid(RFC_DATE& date)
{
    // Only a value made entirely of blanks is replaced, so a partly blank date is left as the
    // library wrote it.
    if (std::all_of(std::begin(date), std::end(date), [](SAP_UC c) { return c == u' '; }))
        std::fill(std::begin(date), std::end(date), u'0');
}

// The same rule applies to a time: all blanks become all '0', and any other content stays.
void TDruvRfcDateTimeHelperZQ::MakeValid(RFC_TIME& time)
{
    if (std::all_of(std::begin(time), std::end(time), [](SAP_UC c) { return c == u' '; }))
        std::fill(std::begin(time), std::end(time), u'0');
}

// The whole fixed array is converted by its size, not up to a zero, since a date has no
// terminator.
QString TDruvRfcDateTimeHelperZQ::ToString(const RFC_DATE& date)
{
    return CharsToString(date, std::size(date));
}

// The whole fixed array is converted by its size, as for a date.
QString TDruvRfcDateTimeHelperZQ::ToString(const RFC_TIME& time)
{
    return CharsToString(time, std::size(time));
}

// ---- Error conversion ----------------------------------------------------------------------------

void TDruvEnvironmentZQ::CheckRfcResult(const RFC_ERROR_INFO& errorInfo, RFC_RC failureCode)
{
    // The record's own code is checked first: if it fails, its code and text are raised. Only when
    // the record reads OK or RFC_RETRY does failureCode decide. For example, a record at RFC_OK
    // with a failing failureCode raises with failureCode's text, while RFC_RETRY in either place
    // raises nothing.
    if (errorInfo.code != RFC_OK && errorInfo.code != RFC_RETRY)
        RaiseErrorInfo(errorInfo, RfcRcText(errorInfo.code), errorInfo.code);
    // A library that returns a failure but leaves its record at OK must not pass for a success.
    if (failureCode != RFC_OK && failureCode != RFC_RETRY)
        RaiseErrorInfo(errorInfo, RfcRcText(failureCode), failureCode);
}

// RaiseErrorInfo never returns normally. The error line is traced before the throw, so it is
// written even if a caller catches the exception silently.
void TDruvEnvironmentZQ::RaiseErrorInfo(const RFC_ERROR_INFO& errorInfo, const QString& description, RFC_RC code)
{
    // The record text is built once and used for both the trace line and the exception message.
    const QString recordText = ErrorInfo2Str(errorInfo);
    TraceLazy([&] { return QStringLiteral("*** Error info ***, Description='%1', %2").arg(description, recordText); });
    // The message is the description, ".\r\n" and the record text, for example
    // "<description>.\r\nGroup=..., key='...', Message='...'". The code travels separately in the
    // exception.
    throw EDruvNativeExceptionZQ(description + QStringLiteral(".\r\n") + recordText, code);
}

QString TDruvEnvironmentZQ::ErrorInfo2Str(const RFC_ERROR_INFO& errorInfo)
{
    // The group is read as the plain number the library stored: a value beyond the enumeration
    // (a newer library's group) must not be loaded as the enumeration type.
    int group = 0;
    // memcpy copies sizeof(int) bytes of the stored enumeration into the int without ever forming
    // a value of the enumeration type.
    std::memcpy(&group, &errorInfo.group, sizeof group);
    // key and message are fixed arrays read up to their first zero, so a full field without a
    // terminator is still read within its bounds.
    return QStringLiteral("Group=%1, key='%2', Message='%3'")
        .arg(ErrorGroupName(group), FixedText(errorInfo.key), FixedText(errorInfo.message));
}

// ---- Dumps ---------------------------------------------------------------------------------------

void TDruvEnvironmentZQ::DumpNameValue(const QString& name, const QString& value, const QString& indent)
{
    // A row with an empty name is skipped. A parameter whose name pointer is null becomes an empty
    // text through CText and leaves no row.
    if (!name.isEmpty())
        TraceEnv(indent + name + QStringLiteral(" = ") + value);
}

void TDruvEnvironmentZQ::DumpConnectionParams(std::span<const RFC_CONNECTION_PARAMETER> params)
{
    // The guard saves building every row. DumpNameValue does not test tracing itself.
    if (!IsTracing())
        return;
    TraceEnv(QStringLiteral("  Connection Parameters:"));
    // An empty list writes "none" instead of leaving the heading without rows.
    if (params.empty())
        TraceEnv(QStringLiteral("    none"));
    for (const RFC_CONNECTION_PARAMETER& param : params) {
        // Every credential is hidden, not PASSWD alone: the trace file outlives the logon.
        const QString name = CText(param.name);
        // The check is made on the name as read from the entry. A hidden value still shows as
        // '********', so the row records that the parameter was given.
        DumpNameValue(name, Quoted(DruvIsSecretParameter(name) ? QStringLiteral("********") : CText(param.value)),
                      kIndent4);
    }
}

// Each row shows a fixed field of the attributes, read up to its first zero, in single quotes.
void TDruvEnvironmentZQ::DumpConnectionAttributes(const RFC_ATTRIBUTES& attributes)
{
    // The guard saves building every row. DumpNameValue does not test tracing itself.
    if (!IsTracing())
        return;
    TraceEnv(QStringLiteral("  Connection Attributes:"));
    // The lambda fixes the quoting and the four-space indent for every row below. Labels are never
    // empty, so every row is written.
    const auto row = [this](const char16_t* label, const QString& value) {
        DumpNameValue(QString::fromUtf16(label), Quoted(value), kIndent4);
    };
    row(u"dest", FixedText(attributes.dest));
    row(u"host", FixedText(attributes.host));
    row(u"partnerHost", FixedText(attributes.partnerHost));
    row(u"sysNumber", FixedText(attributes.sysNumber));
    row(u"sysId", FixedText(attributes.sysId));
    row(u"client", FixedText(attributes.client));
    row(u"user", FixedText(attributes.user));
    row(u"language", FixedText(attributes.language));
    row(u"trace", FixedText(attributes.trace));
    row(u"isoLanguage", FixedText(attributes.isoLanguage));
    row(u"codepage", FixedText(attributes.codepage));
    row(u"partnerCodepage", FixedText(attributes.partnerCodepage));
    row(u"rfcRole", FixedText(attributes.rfcRole));
    // The label differs from the field it shows: "ownType" prints attributes.type.
    row(u"ownType", FixedText(attributes.type));
    row(u"partnerType", FixedText(attributes.partnerType));
    row(u"rel", FixedText(attributes.rel));
    row(u"partnerRel", FixedText(attributes.partnerRel));
    row(u"kernelRel", FixedText(attributes.kernelRel));
    row(u"cpicConvId", FixedText(attributes.cpicConvId));
    row(u"progName", FixedText(attributes.progName));
    row(u"partnerBytesPerChar", FixedText(attributes.partnerBytesPerChar));
    row(u"partnerSystemCodepage", FixedText(attributes.partnerSystemCodepage));
    row(u"reserved", FixedText(attributes.reserved));
}

// DumpField writes every member of a field description, numbers in decimal and handles and
// pointers as their texts, each in single quotes.
void TDruvEnvironmentZQ::DumpField(const RFC_FIELD_DESC& field)
{
    // The guard saves building every row. DumpNameValue does not test tracing itself.
    if (!IsTracing())
        return;
    TraceEnv(QStringLiteral("  Field Description:"));
    const auto row = [this](const char16_t* label, const QString& value) {
        DumpNameValue(QString::fromUtf16(label), Quoted(value), kIndent4);
    };
    row(u"name", FixedText(field.name));
    // The type is shown by its short name, not as a number.
    row(u"dataType", RfcTypeShortName(field.type));
    row(u"nucLength", QString::number(field.nucLength));
    row(u"nucOffset", QString::number(field.nucOffset));
    row(u"ucLength", QString::number(field.ucLength));
    row(u"ucOffset", QString::number(field.ucOffset));
    row(u"decimals", QString::number(field.decimals));
    row(u"typeDescHandle", RfcHandleToString(field.typeDescHandle));
    row(u"extendedDescription", PointerToText(field.extendedDescription));
}

// DumpParameter writes a parameter description the same way as DumpField, adding direction,
// default value, text and the optional flag.
void TDruvEnvironmentZQ::DumpParameter(const RFC_PARAMETER_DESC& parameter)
{
    // The guard saves building every row. DumpNameValue does not test tracing itself.
    if (!IsTracing())
        return;
    TraceEnv(QStringLiteral("  Parameter Description:"));
    const auto row = [this](const char16_t* label, const QString& value) {
        DumpNameValue(QString::fromUtf16(label), Quoted(value), kIndent4);
    };
    row(u"name", FixedText(parameter.name));
    // The direction is shown by its name, not as a number.
    row(u"direction", ParameterDirectionName(parameter.direction));
    row(u"dataType", RfcTypeShortName(parameter.type));
    row(u"nucLength", QString::number(parameter.nucLength));
    row(u"ucLength", QString::number(parameter.ucLength));
    row(u"decimals", QString::number(parameter.decimals));
    row(u"typeDescHandle", RfcHandleToString(parameter.typeDescHandle));
    row(u"defaultValue", FixedText(parameter.defaultValue));
    row(u"parameterText", FixedText(parameter.parameterText));
    // The optional flag is shown as its plain number.
    row(u"optional", QString::number(parameter.optional));
    row(u"extendedDescription", PointerToText(parameter.extendedDescription));
}

// ---- Library, trace and connection ---------------------------------------------------------------

void TDruvEnvironmentZQ::RfcInit()
{
    // RfcInit writes its call line unconditionally. The entry point takes no error record, so the
    // code alone decides.
    TraceEnv(QStringLiteral("RfcInit"));
    const RFC_RC rc = F.RfcInit();
    // With no record to describe the failure, the exception carries only the code's text.
    if (rc != RFC_OK)
        throw EDruvNativeExceptionZQ(RfcRcText(rc), rc);
    // RFC_OK is traced as a constant because any other code has already thrown.
    TraceCode(RFC_OK);
}

QString TDruvEnvironmentZQ::RfcGetVersion(unsigned& majorVersion, unsigned& minorVersion, unsigned& patchLevel)
{
    TraceEnv(QStringLiteral("RfcGetVersion"));
    // The version text is copied into a QString at once. The three numbers are written by the
    // library into the caller's variables and traced from there.
    const QString version = CText(F.RfcGetVersion(&majorVersion, &minorVersion, &patchLevel));
    TraceLazy([&] {
        return Result(QStringLiteral("%1 (majorVersion=%2, minorVersion=%3, patchLevel=%4)")
                          .arg(version, QString::number(majorVersion), QString::number(minorVersion),
                               QString::number(patchLevel)));
    });
    return version;
}

void TDruvEnvironmentZQ::RfcSetTraceDir(SAP_UC* traceDir)
{
    TraceLazy([&] { return QStringLiteral("RfcSetTraceDir(traceDir='%1')").arg(CText(traceDir)); });
    // The directory pointer is handed over as given; it is not copied or converted.
    TraceCode(CallRc(*this, F.RfcSetTraceDir, traceDir));
}

void TDruvEnvironmentZQ::RfcSetTraceLevel(RFC_CONNECTION_HANDLE connection, SAP_UC* destination, unsigned traceLevel)
{
    TraceLazy([&] {
        return QStringLiteral("RfcSetTraceLevel(connection=%1, destination='%2', traceLevel=%3)")
            .arg(RfcHandleToString(connection), CText(destination), QString::number(traceLevel));
    });
    // The connection and destination go to the library unchanged. Only the trace converts the
    // destination to text.
    TraceCode(CallRc(*this, F.RfcSetTraceLevel, connection, destination, traceLevel));
}

QString TDruvEnvironmentZQ::RfcGetRcAsString(RFC_RC rc)
{
    TraceLazy([&] { return QStringLiteral("RfcGetRcAsString(rc=%1)").arg(QString::number(rc)); });
    // A null answer from the library becomes an empty text instead of failing.
    const QString text = CText(F.RfcGetRcAsString(rc));
    TraceLazy([&] { return Result(text); });
    return text;
}

void TDruvEnvironmentZQ::RfcEnableBASXML(RFC_FUNCTION_DESC_HANDLE funcDesc)
{
    TraceLazy([&] { return QStringLiteral("RfcEnableBASXML(funcDesc=%1)").arg(RfcHandleToString(funcDesc)); });
    // On failure CallRc raises before TraceCode runs, so a result line is written only for a
    // successful call.
    TraceCode(CallRc(*this, F.RfcEnableBASXML, funcDesc));
}

RFC_CONNECTION_HANDLE TDruvEnvironmentZQ::RfcOpenConnection(std::span<const RFC_CONNECTION_PARAMETER> connectionParams)
{
    // The call line is written before the parameter dump, so the parameters appear under it.
    TraceLazy([] { return QStringLiteral("RfcOpenConnection"); });
    // The parameters are dumped before the call, so they are in the trace even when the open
    // raises.
    DumpConnectionParams(connectionParams);
    // The span's size is cut to unsigned for the library's count argument.
    const RFC_CONNECTION_HANDLE handle =
        CallRec(*this, F.RfcOpenConnection, connectionParams.data(), unsigned(connectionParams.size()));
    // TraceHandle writes its result line only after CallRec has returned without raising.
    TraceHandle(handle);
    return handle;
}

void TDruvEnvironmentZQ::RfcCloseConnection(RFC_CONNECTION_HANDLE rfcHandle)
{
    // Whatever was read over the connection is no longer its value.
    ContainersChanged();
    // ContainersChanged runs before the call, so it takes effect even when the close raises.
    TraceLazy([&] { return QStringLiteral("RfcCloseConnection(rfcHandle=%1)").arg(RfcHandleToString(rfcHandle)); });
    TraceCode(CallRc(*this, F.RfcCloseConnection, rfcHandle));
}

RFC_RC TDruvEnvironmentZQ::RfcPing(RFC_CONNECTION_HANDLE rfcHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcPing(rfcHandle=%1)").arg(RfcHandleToString(rfcHandle)); });
    // Every code, a failure included, is handed back to the caller, and nothing is raised.
    const RFC_RC rc = CallNone(F.RfcPing, rfcHandle);
    TraceCode(rc);
    return rc;
}

bool TDruvEnvironmentZQ::RfcIsConnectionHandleValid(RFC_CONNECTION_HANDLE rfcHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcIsConnectionHandleValid(rfcHandle=%1)").arg(RfcHandleToString(rfcHandle)); });
    // isValid starts at zero, so a call that fails without writing it still reads as not valid.
    int isValid = 0;
    // The library answers RFC_INVALID_HANDLE for a closed handle: that is the answer, not an error.
    const RFC_RC rc = CallNone(F.RfcIsConnectionHandleValid, rfcHandle, &isValid);
    // Any code other than RFC_OK gives false, whatever isValid holds.
    const bool valid = rc == RFC_OK && isValid != 0;
    TraceLazy([valid] { return Result(QString::number(valid ? 1 : 0)); });
    return valid;
}

void TDruvEnvironmentZQ::RfcGetConnectionAttributes(RFC_CONNECTION_HANDLE rfcHandle, RFC_ATTRIBUTES& attributes)
{
    TraceLazy([&] {
        return QStringLiteral("RfcGetConnectionAttributes(rfcHandle=%1)").arg(RfcHandleToString(rfcHandle));
    });
    // A failure raises inside CallRc, so the attributes are dumped only after a successful call.
    const RFC_RC rc = CallRc(*this, F.RfcGetConnectionAttributes, rfcHandle, &attributes);
    DumpConnectionAttributes(attributes);
    TraceCode(rc);
}

RFC_CONNECTION_HANDLE TDruvEnvironmentZQ::RfcRegisterServer(std::span<const RFC_CONNECTION_PARAMETER> connectionParams)
{
    TraceLazy([] { return QStringLiteral("RfcRegisterServer"); });
    // The parameters are dumped before registration, so they are in the trace even when it raises.
    DumpConnectionParams(connectionParams);
    const RFC_CONNECTION_HANDLE handle =
        CallRec(*this, F.RfcRegisterServer, connectionParams.data(), unsigned(connectionParams.size()));
    TraceHandle(handle);
    return handle;
}

RFC_CONNECTION_HANDLE TDruvEnvironmentZQ::RfcStartServer(int argc, SAP_UC** argv,
                                                         std::span<const RFC_CONNECTION_PARAMETER> connectionParams)
{
    TraceLazy([&] {
        return QStringLiteral("RfcStartServer(argc=%1, argv=%2)").arg(QString::number(argc), PointerToText(argv));
    });
    DumpConnectionParams(connectionParams);
    // An empty span is passed explicitly as a null list with count 0, not as whatever pointer the
    // empty span holds.
    const RFC_CONNECTION_PARAMETER* list = connectionParams.empty() ? nullptr : connectionParams.data();
    const RFC_CONNECTION_HANDLE handle =
        CallRec(*this, F.RfcStartServer, argc, argv, list, unsigned(connectionParams.size()));
    TraceHandle(handle);
    return handle;
}

RFC_RC TDruvEnvironmentZQ::RfcListenAndDispatch(RFC_CONNECTION_HANDLE rfcHandle, int timeout)
{
    TraceLazy([&] {
        return QStringLiteral("RfcListenAndDispatch(rfcHandle=%1, timeout=%2)")
            .arg(RfcHandleToString(rfcHandle), QString::number(timeout));
    });
    // Every code, a failure included, is handed back to the caller, and nothing is raised.
    const RFC_RC rc = CallNone(F.RfcListenAndDispatch, rfcHandle, timeout);
    TraceCode(rc);
    return rc;
}

void TDruvEnvironmentZQ::RfcInstallServerFunction(const QString& sysId, RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                                  RFC_SERVER_FUNCTION serverFunction)
{
    TraceLazy([&] {
        return QStringLiteral("RfcInstallServerFunction(sysId='%1', funcDescHandle=%2, serverFunction=%3)")
            .arg(sysId, RfcHandleToString(funcDescHandle), PointerToText(reinterpret_cast<const void*>(serverFunction)));
    });
    // An empty sysId reaches the library as a null pointer through OrNull.
    const TRfcTextZQ id(sysId);
    // id lives until the end of the method, so its pointer stays valid for the whole call.
    TraceCode(CallRc(*this, F.RfcInstallServerFunction, id.OrNull(), funcDescHandle, serverFunction));
}

void TDruvEnvironmentZQ::RfcInstallTransactionHandlers(const SAP_UC* sysId, RFC_ON_CHECK_TRANSACTION onCheckFunction,
                                                       RFC_ON_COMMIT_TRANSACTION onCommitFunction,
                                                       RFC_ON_ROLLBACK_TRANSACTION onRollbackFunction,
                                                       RFC_ON_CONFIRM_TRANSACTION onConfirmFunction)
{
    TraceLazy([&] {
        return QStringLiteral("RfcInstallTransactionHandlers(sysId=%1, onCheckFunction=%2, onCommitFunction=%3, "
                              "onRollbackFunction=%4, onConfirmFunction=%5)")
            .arg(CText(sysId), PointerToText(reinterpret_cast<const void*>(onCheckFunction)),
                 PointerToText(reinterpret_cast<const void*>(onCommitFunction)),
                 PointerToText(reinterpret_cast<const void*>(onRollbackFunction)),
                 PointerToText(reinterpret_cast<const void*>(onConfirmFunction)));
    });
    // sysId and the four callbacks go to the library unchanged. Only the trace line turns them
    // into text.
    TraceCode(CallRc(*this, F.RfcInstallTransactionHandlers, sysId, onCheckFunction, onCommitFunction,
                     onRollbackFunction, onConfirmFunction));
}

// ---- Field values --------------------------------------------------------------------------------

namespace {
/// The call line of a container access: "<function>(dataHandle=%s, name='%s'" and the rest.
QString FieldCall(const char16_t* function, DATA_CONTAINER_HANDLE dataHandle, const QString& name,
                  const QString& rest = QString())
{
    // For example, FieldCall(u"RfcGetInt", h, "COUNT") gives "RfcGetInt(dataHandle=<h>,
    // name='COUNT')". rest is inserted before the closing parenthesis.
    return QString::fromUtf16(function) + QStringLiteral("(dataHandle=") + RfcHandleToString(dataHandle) +
           QStringLiteral(", name='") + name + u'\'' + rest + u')';
}

/// A getter that fills a caller's buffer of fixed characters (RfcGetNum, RfcGetChars): traced
/// with the buffer's length, its result shows the whole buffer.
template <class Fn>
void GetFixedChars(TDruvEnvironmentZQ& environment, const char16_t* function, Fn getter,
                   DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_UC* charBuffer, unsigned bufferLength)
{
    // The call line shows the buffer's length but not its address.
    TraceLazy([&] {
        return FieldCall(function, dataHandle, name, QStringLiteral(", bufferLength=") + QString::number(bufferLength));
    });
    // The temporary TRfcTextZQ lives until the end of this full expression, so its pointer stays
    // valid for the whole library call.
    CallRc(environment, getter, dataHandle, TRfcTextZQ(name).OrNull(), charBuffer, bufferLength);
    // The result shows all bufferLength units, not a text up to a zero, since these getters fill
    // the buffer as fixed characters.
    TraceLazy([&] { return Result(CharsToString(charBuffer, bufferLength)); });
}
} // namespace

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetFloat(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_FLOAT& value)
{
    TraceLazy([&] { return FieldCall(u"RfcGetFloat", dataHandle, name); });
    // The temporary name text lives to the end of the statement, which covers the call. On failure
    // CallRc raises and the result line is skipped.
    CallRc(*this, F.RfcGetFloat, dataHandle, TRfcTextZQ(name).OrNull(), &value);
    // value is read after the library has written it, through the reference the caller passed.
    TraceLazy([&] { return Result(FloatText(value)); });
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetFloat(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_FLOAT value)
{
    TraceLazy([&] { return FieldCall(u"RfcSetFloat", dataHandle, name, QStringLiteral(", value=") + FloatText(value)); });
    // The set code is traced only after CallRc has returned without raising.
    TraceCode(CallRc(*this, F.RfcSetFloat, dataHandle, TRfcTextZQ(name).OrNull(), value));
}

void TDruvEnvironmentZQ::RfcSetStructure(DATA_CONTAINER_HANDLE dataHandle, const QString& name,
                                         RFC_STRUCTURE_HANDLE value)
{
    // ContainersChanged runs before the call, so it takes effect even when the call raises.
    ContainersChanged();
    TraceLazy([&] {
        return FieldCall(u"RfcSetStructure", dataHandle, name, QStringLiteral(", value=") + RfcHandleToString(value));
    });
    TraceCode(CallRc(*this, F.RfcSetStructure, dataHandle, TRfcTextZQ(name).OrNull(), value));
}

void TDruvEnvironmentZQ::RfcGetStructure(DATA_CONTAINER_HANDLE dataHandle, const QString& name,
                                         RFC_STRUCTURE_HANDLE& structHandle)
{
    TraceLazy([&] { return FieldCall(u"RfcGetStructure", dataHandle, name); });
    // The library writes the handle through the caller's reference, which is traced only after a
    // successful call.
    CallRc(*this, F.RfcGetStructure, dataHandle, TRfcTextZQ(name).OrNull(), &structHandle);
    TraceHandle(structHandle);
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetDate(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_DATE& date)
{
    TraceLazy([&] { return FieldCall(u"RfcGetDate", dataHandle, name); });
    // date decays to a pointer, so the library writes into the caller's array.
    CallRc(*this, F.RfcGetDate, dataHandle, TRfcTextZQ(name).OrNull(), date);
    // MakeValid runs before the trace, so an all-blank date is both returned and traced as all
    // zeros.
    TDruvRfcDateTimeHelperZQ::MakeValid(date);
    TraceLazy([&] { return Result(TDruvRfcDateTimeHelperZQ::ToString(date)); });
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetDate(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const RFC_DATE& date)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetDate", dataHandle, name,
                         QStringLiteral(", date=") + TDruvRfcDateTimeHelperZQ::ToString(date));
    });
    // The date array goes to the library as a pointer, unchanged; it is neither validated nor
    // copied here.
    TraceCode(CallRc(*this, F.RfcSetDate, dataHandle, TRfcTextZQ(name).OrNull(), date));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetChars(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const SAP_UC* charValue,
                                     unsigned valueLength)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetChars", dataHandle, name,
                         QStringLiteral(", charValue=%1, valueLength=%2")
                             .arg(PointerToText(charValue), QString::number(valueLength)));
    });
    // charValue goes to the library with its length as given, and the trace shows only its
    // address, not its characters.
    TraceCode(CallRc(*this, F.RfcSetChars, dataHandle, TRfcTextZQ(name).OrNull(), charValue, valueLength));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetNum(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_UC* charBuffer,
                                   unsigned bufferLength)
{
    // RfcGetNum shares its tracing and call with RfcGetChars through GetFixedChars.
    GetFixedChars(*this, u"RfcGetNum", F.RfcGetNum, dataHandle, name, charBuffer, bufferLength);
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetChars(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_UC* charBuffer,
                                     unsigned bufferLength)
{
    GetFixedChars(*this, u"RfcGetChars", F.RfcGetChars, dataHandle, name, charBuffer, bufferLength);
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetNum(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QString& charValue)
{
    TraceLazy([&] { return FieldCall(u"RfcSetNum", dataHandle, name, QStringLiteral(", charValue='%1'").arg(charValue)); });
    // The value goes with its own length, so it needs no terminator and no copy. An empty value
    // goes as an empty text with length 0.
    TraceCode(CallRc(*this, F.RfcSetNum, dataHandle, TRfcTextZQ(name).OrNull(), ValueChars(charValue),
                     unsigned(charValue.size())));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_UC* stringBuffer,
                                      unsigned bufferLength, unsigned& stringLength, unsigned* requiredLength)
{
    TraceLazy([&] {
        return FieldCall(u"RfcGetString", dataHandle, name,
                         QStringLiteral(", bufferLength=") + QString::number(bufferLength));
    });
    // The name is held in a named object because it is passed to both library calls below.
    const TRfcTextZQ fieldName(name);
    TEmptyErrorInfoZQ errorInfo;
    ClearUpperVectorState();
    // This call is made directly rather than through CallRc, because RFC_BUFFER_TOO_SMALL must be
    // handled here instead of raised.
    RFC_RC rc = F.RfcGetString(dataHandle, fieldName.OrNull(), stringBuffer, bufferLength, &stringLength, &errorInfo);
    // The code takes stringLength from this first call as the full length of the value in units.
    if (rc == RFC_BUFFER_TOO_SMALL) {
        // The value is cut to the caller's buffer: read it whole, then keep what fits.
        std::vector<SAP_UC> whole(std::size_t(stringLength) + 1);
        // The record is emptied again so that nothing from the first call's RFC_BUFFER_TOO_SMALL
        // is left in it.
        ClearErrorInfo(errorInfo);
        // The vector's size is cut to unsigned for the library's buffer length.
        rc = F.RfcGetString(dataHandle, fieldName.OrNull(), whole.data(), unsigned(whole.size()), &stringLength,
                            &errorInfo);
        // A failure of the second read raises with its own code and record.
        if (rc != RFC_OK)
            CheckRfcResult(errorInfo, rc);
        // requiredLength gets the full length, while stringLength is replaced below by the number
        // of units kept.
        if (requiredLength)
            *requiredLength = stringLength;
        // The line shows the value's full length first and then the caller's buffer length.
        TraceLazy([&] {
            return Result(QStringLiteral("truncating stringBuffer from %1 to %2")
                              .arg(QString::number(stringLength), QString::number(bufferLength)));
        });
        // A zero-length buffer gets nothing written and reports length 0.
        if (bufferLength > 0) {
            // At most bufferLength units are copied. For example, with bufferLength 5 and an
            // 8-unit value, whole has 9 units and 5 of them are copied.
            std::copy_n(whole.begin(), std::min<std::size_t>(bufferLength, whole.size()), stringBuffer);
            // One unit is kept free for the terminator. In the example kept is 4; if units 3 and 4
            // form a surrogate pair, kept drops to 3.
            unsigned kept = bufferLength - 1;
            // The cut never splits a surrogate pair.
            if (kept > 0 && QChar::isHighSurrogate(whole[kept - 1]) && QChar::isLowSurrogate(whole[kept]))
                --kept;
            // The terminator overwrites the unit after the last one kept, so the buffer is always
            // zero-terminated within bufferLength.
            stringBuffer[kept] = 0;
            stringLength = kept;
        } else {
            // A zero-length buffer reports length 0 here, since nothing was written to it.
            stringLength = 0;
        }
    } else if (rc != RFC_OK) {
        // Any other failure of the first call raises with that call's record and code.
        CheckRfcResult(errorInfo, rc);
    } else if (requiredLength) {
        *requiredLength = stringLength;
    }
    // The trace reads the buffer only up to its first zero within bufferLength, so it shows what
    // the caller received.
    TraceLazy([&] {
        return Result(QStringLiteral("stringBuffer='%1', stringLength=%2")
                          .arg(TextUpToZero(stringBuffer, bufferLength), QString::number(stringLength)));
    });
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QString& stringValue)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetString", dataHandle, name, QStringLiteral(", stringValue='%1'").arg(stringValue));
    });
    // The value goes with its own length, with no terminator and no copy. An empty value goes as
    // an empty text with length 0.
    TraceCode(CallRc(*this, F.RfcSetString, dataHandle, TRfcTextZQ(name).OrNull(), ValueChars(stringValue),
                     unsigned(stringValue.size())));
}

void TDruvEnvironmentZQ::RfcGetXString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_RAW* byteBuffer,
                                       unsigned bufferLength, unsigned& xstringLength)
{
    TraceLazy([&] {
        return FieldCall(u"RfcGetXString", dataHandle, name,
                         QStringLiteral(", bufferLength=") + QString::number(bufferLength));
    });
    // The library writes the value's length into xstringLength through the caller's reference.
    CallRc(*this, F.RfcGetXString, dataHandle, TRfcTextZQ(name).OrNull(), byteBuffer, bufferLength, &xstringLength);
    // The hex dump is cut to bufferLength bytes, so the trace never reads past the caller's buffer
    // even when xstringLength is larger.
    TraceLazy([&] {
        return Result(QStringLiteral("byteBuffer='%1', xstringLength=%2")
                          .arg(BytesToHex(byteBuffer, std::min(xstringLength, bufferLength)),
                               QString::number(xstringLength)));
    });
}

void TDruvEnvironmentZQ::RfcSetXString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QByteArray& byteValue)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetXString", dataHandle, name, QStringLiteral(", byteValue='%1'").arg(AnsiToHex(byteValue)));
    });
    // constData() is never null, so an empty value goes as a valid pointer with count 0.
    TraceCode(CallRc(*this, F.RfcSetXString, dataHandle, TRfcTextZQ(name).OrNull(),
                     reinterpret_cast<const SAP_RAW*>(byteValue.constData()), unsigned(byteValue.size())));
}

void TDruvEnvironmentZQ::RfcGetBytes(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_RAW* byteBuffer,
                                     unsigned bufferLength)
{
    TraceLazy([&] {
        return FieldCall(u"RfcGetBytes", dataHandle, name,
                         QStringLiteral(", byteBuffer=%1, bufferLength=%2")
                             .arg(PointerToText(byteBuffer), QString::number(bufferLength)));
    });
    // Only the buffer's address and length are traced. The bytes the library writes are not shown.
    TraceCode(CallRc(*this, F.RfcGetBytes, dataHandle, TRfcTextZQ(name).OrNull(), byteBuffer, bufferLength));
}

void TDruvEnvironmentZQ::RfcSetBytes(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QByteArray& byteValue)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetBytes", dataHandle, name, QStringLiteral(", byteValue='%1'").arg(AnsiToHex(byteValue)));
    });
    // An empty QByteArray goes as a valid pointer with count 0, as in RfcSetXString.
    TraceCode(CallRc(*this, F.RfcSetBytes, dataHandle, TRfcTextZQ(name).OrNull(),
                     reinterpret_cast<const SAP_RAW*>(byteValue.constData()), unsigned(byteValue.size())));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetInt(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT& value)
{
    TraceLazy([&] { return FieldCall(u"RfcGetInt", dataHandle, name); });
    // value is read after the library has written it, through the caller's reference.
    CallRc(*this, F.RfcGetInt, dataHandle, TRfcTextZQ(name).OrNull(), &value);
    TraceLazy([&] { return Result(QString::number(value)); });
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetInt(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT value)
{
    TraceLazy([&] { return FieldCall(u"RfcSetInt", dataHandle, name, QStringLiteral(", value=") + QString::number(value)); });
    TraceCode(CallRc(*this, F.RfcSetInt, dataHandle, TRfcTextZQ(name).OrNull(), value));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetInt1(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT1& value)
{
    TraceLazy([&] { return FieldCall(u"RfcGetInt1", dataHandle, name); });
    CallRc(*this, F.RfcGetInt1, dataHandle, TRfcTextZQ(name).OrNull(), &value);
    // The byte is widened to unsigned so that QString::number prints it as a decimal number.
    TraceLazy([&] { return Result(QString::number(unsigned(value))); });
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetInt1(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT1 value)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetInt1", dataHandle, name, QStringLiteral(", value=") + QString::number(unsigned(value)));
    });
    TraceCode(CallRc(*this, F.RfcSetInt1, dataHandle, TRfcTextZQ(name).OrNull(), value));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetInt2(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT2& value)
{
    TraceLazy([&] { return FieldCall(u"RfcGetInt2", dataHandle, name); });
    CallRc(*this, F.RfcGetInt2, dataHandle, TRfcTextZQ(name).OrNull(), &value);
    // The value is widened to int so that QString::number prints it with its sign.
    TraceLazy([&] { return Result(QString::number(int(value))); });
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetInt2(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT2 value)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetInt2", dataHandle, name, QStringLiteral(", value=") + QString::number(int(value)));
    });
    TraceCode(CallRc(*this, F.RfcSetInt2, dataHandle, TRfcTextZQ(name).OrNull(), value));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcGetTime(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_TIME& time)
{
    TraceLazy([&] { return FieldCall(u"RfcGetTime", dataHandle, name); });
    // time decays to a pointer, so the library writes into the caller's array.
    CallRc(*this, F.RfcGetTime, dataHandle, TRfcTextZQ(name).OrNull(), time);
    // MakeValid runs before the trace, so an all-blank time is both returned and traced as all
    // zeros.
    TDruvRfcDateTimeHelperZQ::MakeValid(time);
    TraceLazy([&] { return Result(TDruvRfcDateTimeHelperZQ::ToString(time)); });
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcSetTime(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const RFC_TIME& time)
{
    TraceLazy([&] {
        return FieldCall(u"RfcSetTime", dataHandle, name,
                         QStringLiteral(", time=") + TDruvRfcDateTimeHelperZQ::ToString(time));
    });
    TraceCode(CallRc(*this, F.RfcSetTime, dataHandle, TRfcTextZQ(name).OrNull(), time));
}

void TDruvEnvironmentZQ::RfcGetTable(DATA_CONTAINER_HANDLE dataHandle, const QString& name,
                                     RFC_TABLE_HANDLE& tableHandle)
{
    TraceLazy([&] { return FieldCall(u"RfcGetTable", dataHandle, name); });
    // The library writes the handle through the caller's reference, which is traced only after a
    // successful call.
    CallRc(*this, F.RfcGetTable, dataHandle, TRfcTextZQ(name).OrNull(), &tableHandle);
    TraceHandle(tableHandle);
}

[[gnu::hot]] unsigned TDruvEnvironmentZQ::RfcGetStringLength(DATA_CONTAINER_HANDLE dataHandle, const QString& name)
{
    TraceLazy([&] { return FieldCall(u"RfcGetStringLength", dataHandle, name); });
    unsigned length = 0;
    // length starts at zero. A failing call raises in CallRc, so zero is never returned for a
    // failure.
    CallRc(*this, F.RfcGetStringLength, dataHandle, TRfcTextZQ(name).OrNull(), &length);
    TraceLazy([&] { return Result(QString::number(length)); });
    return length;
}

// ---- Type descriptions ---------------------------------------------------------------------------

RFC_RC TDruvEnvironmentZQ::RfcTryGetTypeDescEx(RFC_CONNECTION_HANDLE rfcHandle, const QString& typeName,
                                               RFC_ERROR_INFO& errorInfo, RFC_TYPE_DESC_HANDLE& typeHandle)
{
    TraceLazy([&] {
        return QStringLiteral("RfcGetTypeDesc(rfcHandle=%1, typeName='%2')").arg(RfcHandleToString(rfcHandle), typeName);
    });
    // The caller's record is emptied first because this path skips CallRc. The code is then read
    // from the record, since the entry point answers a handle.
    ClearErrorInfo(errorInfo);
    // The temporary name text lives until the end of the statement, which covers the call.
    typeHandle = F.RfcGetTypeDesc(rfcHandle, TRfcTextZQ(typeName).OrNull(), &errorInfo);
    // The answer is the record's code. Nothing is raised, so a caller can test the result and
    // decide for itself.
    const RFC_RC rc = errorInfo.code;
    TraceLazy([&] {
        // A failure traces its code as a number; a success traces the handle.
        return rc != RFC_OK ? Result(QStringLiteral("Error Code = ") + QString::number(rc))
                            : Result(RfcHandleToString(typeHandle));
    });
    return rc;
}

RFC_RC TDruvEnvironmentZQ::RfcTryGetTypeDesc(RFC_CONNECTION_HANDLE rfcHandle, const QString& typeName,
                                             RFC_TYPE_DESC_HANDLE& typeHandle)
{
    // The local record needs no initialization here because RfcTryGetTypeDescEx empties it first.
    RFC_ERROR_INFO errorInfo;
    return RfcTryGetTypeDescEx(rfcHandle, typeName, errorInfo, typeHandle);
}

RFC_TYPE_DESC_HANDLE TDruvEnvironmentZQ::RfcGetTypeDesc(RFC_CONNECTION_HANDLE rfcHandle, const QString& typeName)
{
    RFC_ERROR_INFO errorInfo;
    RFC_TYPE_DESC_HANDLE typeHandle = nullptr;
    // The failure is raised from the record alone, whose code is the rc just tested.
    if (RfcTryGetTypeDescEx(rfcHandle, typeName, errorInfo, typeHandle) != RFC_OK)
        CheckRfcResult(errorInfo);
    return typeHandle;
}

RFC_TYPE_DESC_HANDLE TDruvEnvironmentZQ::RfcDescribeType(DATA_CONTAINER_HANDLE dataHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcDescribeType(dataHandle=%1)").arg(RfcHandleToString(dataHandle)); });
    // Only the record can report a failure here, so CallRec checks it after the call.
    const RFC_TYPE_DESC_HANDLE typeHandle = CallRec(*this, F.RfcDescribeType, dataHandle);
    TraceHandle(typeHandle);
    return typeHandle;
}

QString TDruvEnvironmentZQ::RfcGetTypeName(RFC_TYPE_DESC_HANDLE typeHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcGetTypeName(typeHandle=%1)").arg(RfcHandleToString(typeHandle)); });
    // The buffer starts zeroed, so FixedText stops at the end of a name shorter than the buffer.
    RFC_ABAP_NAME buffer{};
    CallRc(*this, F.RfcGetTypeName, typeHandle, buffer);
    const QString name = FixedText(buffer);
    TraceLazy([&] { return Result(name); });
    return name;
}

unsigned TDruvEnvironmentZQ::RfcGetTypeLength(RFC_TYPE_DESC_HANDLE typeHandle, bool isUnicodeSystem)
{
    TraceLazy([&] {
        return QStringLiteral("RfcGetTypeLength(typeHandle=%1, isUnicodeSystem=%2)")
            .arg(RfcHandleToString(typeHandle), BoolText(isUnicodeSystem));
    });
    unsigned nucByteLength = 0;
    unsigned ucByteLength = 0;
    // The library writes both lengths, and the flag below chooses between them.
    CallRc(*this, F.RfcGetTypeLength, typeHandle, &nucByteLength, &ucByteLength);
    // The Unicode byte length is used for a Unicode system and the non-Unicode length otherwise.
    const unsigned length = isUnicodeSystem ? ucByteLength : nucByteLength;
    TraceLazy([&] { return Result(QString::number(length)); });
    return length;
}

RFC_TYPE_DESC_HANDLE TDruvEnvironmentZQ::RfcCreateTypeDesc(const QString& name)
{
    TraceLazy([&] { return QStringLiteral("RfcCreateTypeDesc(name=%1)").arg(name); });
    // An empty name reaches the library as a null pointer through OrNull.
    const RFC_TYPE_DESC_HANDLE typeHandle = CallRec(*this, F.RfcCreateTypeDesc, TRfcTextZQ(name).OrNull());
    TraceHandle(typeHandle);
    return typeHandle;
}

void TDruvEnvironmentZQ::RfcAddTypeField(RFC_TYPE_DESC_HANDLE typeHandle, const RFC_FIELD_DESC& fieldDescr)
{
    TraceLazy([&] {
        return QStringLiteral("RfcAddTypeField(typeHandle=%1, fieldDescr=%2)")
            .arg(RfcHandleToString(typeHandle), PointerToText(&fieldDescr));
    });
    // The description goes by address. The trace shows that address, not the fields; DumpField is
    // not called here.
    TraceCode(CallRc(*this, F.RfcAddTypeField, typeHandle, &fieldDescr));
}

void TDruvEnvironmentZQ::RfcSetTypeLength(RFC_TYPE_DESC_HANDLE typeHandle, unsigned nucByteLength, unsigned ucByteLength)
{
    TraceLazy([&] {
        return QStringLiteral("RfcSetTypeLength(typeHandle=%1, nucByteLength=%2, ucByteLength=%3)")
            .arg(RfcHandleToString(typeHandle), QString::number(nucByteLength), QString::number(ucByteLength));
    });
    // Both lengths go to the library unchanged, and neither is checked here.
    TraceCode(CallRc(*this, F.RfcSetTypeLength, typeHandle, nucByteLength, ucByteLength));
}

void TDruvEnvironmentZQ::RfcDestroyTypeDesc(RFC_TYPE_DESC_HANDLE typeHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcDestroyTypeDesc(typeHandle=%1)").arg(RfcHandleToString(typeHandle)); });
    // The handle is handed over unchanged; what the library does with it is not tracked here.
    TraceCode(CallRc(*this, F.RfcDestroyTypeDesc, typeHandle));
}

void TDruvEnvironmentZQ::RfcAddTypeDesc(const QString& repositoryID, RFC_TYPE_DESC_HANDLE typeHandle)
{
    TraceLazy([&] {
        return QStringLiteral("RfcAddTypeDesc(repositoryID=%1, typeHandle=%2)")
            .arg(repositoryID, RfcHandleToString(typeHandle));
    });
    // An empty repository id reaches the library as a null pointer through OrNull.
    TraceCode(CallRc(*this, F.RfcAddTypeDesc, TRfcTextZQ(repositoryID).OrNull(), typeHandle));
}

void TDruvEnvironmentZQ::RfcRemoveTypeDesc(const QString& repositoryID, const QString& typeName)
{
    TraceLazy([&] {
        return QStringLiteral("RfcRemoveTypeDesc(repositoryID=%1, typeName=%2)").arg(repositoryID, typeName);
    });
    // Both temporaries live until the end of the statement, so both pointers stay valid for the
    // call, and either one is null when its text is empty.
    TraceCode(CallRc(*this, F.RfcRemoveTypeDesc, TRfcTextZQ(repositoryID).OrNull(), TRfcTextZQ(typeName).OrNull()));
}

unsigned TDruvEnvironmentZQ::RfcGetFieldCount(RFC_TYPE_DESC_HANDLE typeHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcGetFieldCount(typeHandle=%1)").arg(RfcHandleToString(typeHandle)); });
    unsigned count = 0;
    // count starts at zero. A failing call raises in CallRc, so zero is never returned for a
    // failure.
    CallRc(*this, F.RfcGetFieldCount, typeHandle, &count);
    TraceLazy([&] { return Result(QString::number(count)); });
    return count;
}

void TDruvEnvironmentZQ::RfcGetFieldDescByIndex(RFC_TYPE_DESC_HANDLE typeHandle, unsigned index,
                                                RFC_FIELD_DESC& fieldDescr)
{
    TraceLazy([&] { return QStringLiteral("RfcGetFieldDescByIndex(typeHandle=%1)").arg(RfcHandleToString(typeHandle)); });
    // The index goes to the library unchanged; a bad index is reported by the library and raised
    // by CallRc.
    const RFC_RC rc = CallRc(*this, F.RfcGetFieldDescByIndex, typeHandle, index, &fieldDescr);
    // The description is dumped only after a successful call, since a failure has already raised.
    DumpField(fieldDescr);
    TraceCode(rc);
}

void TDruvEnvironmentZQ::RfcGetFieldDescByName(RFC_TYPE_DESC_HANDLE typeHandle, const QString& name,
                                               RFC_FIELD_DESC& fieldDescr)
{
    TraceLazy([&] { return QStringLiteral("RfcGetFieldDescByName(typeHandle=%1)").arg(RfcHandleToString(typeHandle)); });
    // The temporary name text lives until the end of the statement, which covers the call.
    const RFC_RC rc = CallRc(*this, F.RfcGetFieldDescByName, typeHandle, TRfcTextZQ(name).OrNull(), &fieldDescr);
    DumpField(fieldDescr);
    TraceCode(rc);
}

// ---- Structures and tables -----------------------------------------------------------------------

RFC_STRUCTURE_HANDLE TDruvEnvironmentZQ::RfcCreateStructure(RFC_TYPE_DESC_HANDLE typeDescHandle)
{
    // ContainersChanged runs before the call, so it takes effect even when creation raises.
    ContainersChanged();
    TraceLazy([&] {
        return QStringLiteral("RfcCreateStructure(typeDescHandle=%1)").arg(RfcHandleToString(typeDescHandle));
    });
    const RFC_STRUCTURE_HANDLE structHandle = CallRec(*this, F.RfcCreateStructure, typeDescHandle);
    // A new structure is traced as a pointer, with eight zeros when it is null, not through
    // RfcHandleToString.
    TracePointer(structHandle);
    return structHandle;
}

void TDruvEnvironmentZQ::RfcDestroyStructure(RFC_STRUCTURE_HANDLE structHandle)
{
    // ContainersChanged runs before the destroy call, so it takes effect even when that call
    // raises.
    ContainersChanged();
    TraceLazy([&] { return QStringLiteral("RfcDestroyStructure(structHandle=%1)").arg(RfcHandleToString(structHandle)); });
    TraceCode(CallRc(*this, F.RfcDestroyStructure, structHandle));
}

[[gnu::hot]] void TDruvEnvironmentZQ::RfcMoveTo(RFC_TABLE_HANDLE tableHandle, unsigned index)
{
    // Moving the cursor affects only this table, so only its containers are reported as changed.
    ContainerChanged(tableHandle);
    TraceLazy([&] {
        return QStringLiteral("RfcMoveTo(tableHandle=%1, index=%2)").arg(RfcHandleToString(tableHandle), QString::number(index));
    });
    TraceCode(CallRc(*this, F.RfcMoveTo, tableHandle, index));
}

RFC_STRUCTURE_HANDLE TDruvEnvironmentZQ::RfcGetCurrentRow(RFC_TABLE_HANDLE tableHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcGetCurrentRow(tableHandle=%1)").arg(RfcHandleToString(tableHandle)); });
    // The current row is traced as a pointer, with eight zeros when it is null.
    const RFC_STRUCTURE_HANDLE row = CallRec(*this, F.RfcGetCurrentRow, tableHandle);
    TracePointer(row);
    return row;
}

[[gnu::hot]] RFC_STRUCTURE_HANDLE TDruvEnvironmentZQ::RfcAppendNewRow(RFC_TABLE_HANDLE tableHandle)
{
    // Only this table is reported as changed before a row is appended.
    ContainerChanged(tableHandle);
    TraceLazy([&] { return QStringLiteral("RfcAppendNewRow(tableHandle=%1)").arg(RfcHandleToString(tableHandle)); });
    const RFC_STRUCTURE_HANDLE row = CallRec(*this, F.RfcAppendNewRow, tableHandle);
    TracePointer(row);
    return row;
}

RFC_STRUCTURE_HANDLE TDruvEnvironmentZQ::RfcInsertNewRow(RFC_TABLE_HANDLE tableHandle)
{
    ContainerChanged(tableHandle);
    TraceLazy([&] { return QStringLiteral("RfcInsertNewRow(tableHandle=%1)").arg(RfcHandleToString(tableHandle)); });
    // The new row is inserted by the library, and its handle is traced as a pointer.
    const RFC_STRUCTURE_HANDLE row = CallRec(*this, F.RfcInsertNewRow, tableHandle);
    TracePointer(row);
    return row;
}

unsigned TDruvEnvironmentZQ::RfcGetRowCount(RFC_TABLE_HANDLE tableHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcGetRowCount(tableHandle=%1)").arg(RfcHandleToString(tableHandle)); });
    // count starts at zero. A failing call raises in CallRc, so zero is never returned for a
    // failure.
    unsigned count = 0;
    CallRc(*this, F.RfcGetRowCount, tableHandle, &count);
    TraceLazy([&] { return Result(QString::number(count)); });
    return count;
}

void TDruvEnvironmentZQ::RfcDeleteCurrentRow(RFC_TABLE_HANDLE tableHandle)
{
    // Also frees row containers.
    ContainerChanged(tableHandle);
    // Both notices are sent before the call, so they take effect even when the delete raises.
    ContainersChanged();
    TraceLazy([&] { return QStringLiteral("RfcDeleteCurrentRow(tableHandle=%1)").arg(RfcHandleToString(tableHandle)); });
    TraceCode(CallRc(*this, F.RfcDeleteCurrentRow, tableHandle));
}

void TDruvEnvironmentZQ::RfcDeleteAllRows(RFC_TABLE_HANDLE tableHandle)
{
    // Also frees row containers.
    ContainerChanged(tableHandle);
    // Both notices are sent before the call, so they take effect even when the delete raises.
    ContainersChanged();
    TraceLazy([&] { return QStringLiteral("RfcDeleteAllRows(tableHandle=%1)").arg(RfcHandleToString(tableHandle)); });
    TraceCode(CallRc(*this, F.RfcDeleteAllRows, tableHandle));
}

// ---- Functions -----------------------------------------------------------------------------------

RFC_FUNCTION_DESC_HANDLE TDruvEnvironmentZQ::RfcCreateFunctionDesc(const QString& name)
{
    TraceLazy([&] { return QStringLiteral("RfcCreateFunctionDesc(name='%1')").arg(name); });
    // The temporary name text lives until the end of the statement, which covers the call. An
    // empty name goes as a null pointer.
    const RFC_FUNCTION_DESC_HANDLE funcDesc = CallRec(*this, F.RfcCreateFunctionDesc, TRfcTextZQ(name).OrNull());
    TraceHandle(funcDesc);
    return funcDesc;
}

void TDruvEnvironmentZQ::RfcDestroyFunctionDesc(RFC_FUNCTION_DESC_HANDLE funcDesc)
{
    TraceLazy([&] { return QStringLiteral("RfcDestroyFunctionDesc(funcDesc=%1)").arg(RfcHandleToString(funcDesc)); });
    TraceCode(CallRc(*this, F.RfcDestroyFunctionDesc, funcDesc));
}

void TDruvEnvironmentZQ::RfcAddParameter(RFC_FUNCTION_DESC_HANDLE funcDesc, const RFC_PARAMETER_DESC& paramDescr)
{
    TraceLazy([&] {
        return QStringLiteral("RfcAddParameter(funcDesc=%1, paramDescr=%2)")
            .arg(RfcHandleToString(funcDesc), PointerToText(&paramDescr));
    });
    // The description is dumped before the call, so it is in the trace even when adding it raises.
    DumpParameter(paramDescr);
    TraceCode(CallRc(*this, F.RfcAddParameter, funcDesc, &paramDescr));
}

RFC_FUNCTION_HANDLE TDruvEnvironmentZQ::RfcCreateFunction(RFC_FUNCTION_DESC_HANDLE funcDescHandle)
{
    // ContainersChanged runs before the call, so it takes effect even when creation raises.
    ContainersChanged();
    TraceLazy([&] {
        return QStringLiteral("RfcCreateFunction(funcDescHandle=%1)").arg(RfcHandleToString(funcDescHandle));
    });
    const RFC_FUNCTION_HANDLE funcHandle = CallRec(*this, F.RfcCreateFunction, funcDescHandle);
    TraceHandle(funcHandle);
    return funcHandle;
}

void TDruvEnvironmentZQ::RfcDestroyFunction(RFC_FUNCTION_HANDLE funcHandle)
{
    // ContainersChanged runs before the destroy call, so it takes effect even when that call
    // raises.
    ContainersChanged();
    TraceLazy([&] { return QStringLiteral("RfcDestroyFunction(funcHandle=%1)").arg(RfcHandleToString(funcHandle)); });
    TraceCode(CallRc(*this, F.RfcDestroyFunction, funcHandle));
}

void TDruvEnvironmentZQ::RfcInvoke(RFC_CONNECTION_HANDLE rfcHandle, RFC_FUNCTION_HANDLE funcHandle)
{
    // ContainersChanged runs before the invoke, so it takes effect even when the invoke raises.
    ContainersChanged();
    TraceLazy([&] {
        return QStringLiteral("RfcInvoke(rfcHandle=%1, funcHandle=%2)")
            .arg(RfcHandleToString(rfcHandle), RfcHandleToString(funcHandle));
    });
    TraceCode(CallRc(*this, F.RfcInvoke, rfcHandle, funcHandle));
}

unsigned TDruvEnvironmentZQ::RfcGetParameterCount(RFC_FUNCTION_DESC_HANDLE funcDesc)
{
    TraceLazy([&] { return QStringLiteral("RfcGetParameterCount(funcDesc=%1)").arg(RfcHandleToString(funcDesc)); });
    unsigned count = 0;
    // count starts at zero. A failing call raises in CallRc, so zero is never returned for a
    // failure.
    CallRc(*this, F.RfcGetParameterCount, funcDesc, &count);
    TraceLazy([&] { return Result(QString::number(count)); });
    return count;
}

void TDruvEnvironmentZQ::RfcGetParameterDescByIndex(RFC_FUNCTION_DESC_HANDLE funcDesc, unsigned index,
                                                    RFC_PARAMETER_DESC& paramDesc)
{
    TraceLazy([&] {
        return QStringLiteral("RfcGetParameterDescByIndex(funcDesc=%1, index=%2)")
            .arg(RfcHandleToString(funcDesc), QString::number(index));
    });
    // The index goes to the library unchanged; a bad index is reported by the library and raised
    // by CallRc.
    const RFC_RC rc = CallRc(*this, F.RfcGetParameterDescByIndex, funcDesc, index, &paramDesc);
    // The description is dumped only after a successful call, since a failure has already raised.
    DumpParameter(paramDesc);
    TraceCode(rc);
}

RFC_FUNCTION_DESC_HANDLE TDruvEnvironmentZQ::RfcGetFunctionDesc(RFC_CONNECTION_HANDLE rfcHandle, const QString& funcName)
{
    TraceLazy([&] {
        return QStringLiteral("RfcGetFunctionDesc(rfcHandle=%1, funcName='%2')").arg(RfcHandleToString(rfcHandle), funcName);
    });
    // The temporary name text lives until the end of the statement, which covers the call. An
    // empty name goes as a null pointer.
    const RFC_FUNCTION_DESC_HANDLE funcDesc =
        CallRec(*this, F.RfcGetFunctionDesc, rfcHandle, TRfcTextZQ(funcName).OrNull());
    TraceHandle(funcDesc);
    return funcDesc;
}

RFC_FUNCTION_DESC_HANDLE TDruvEnvironmentZQ::RfcDescribeFunction(RFC_FUNCTION_HANDLE funcHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcDescribeFunction(funcHandle=%1)").arg(RfcHandleToString(funcHandle)); });
    // Only the record can report a failure here, so CallRec checks it after the call.
    const RFC_FUNCTION_DESC_HANDLE funcDesc = CallRec(*this, F.RfcDescribeFunction, funcHandle);
    TraceHandle(funcDesc);
    return funcDesc;
}

// ---- Transactions and units ----------------------------------------------------------------------

void TDruvEnvironmentZQ::RfcGetTransactionID(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID& tid)
{
    TraceLazy([&] { return QStringLiteral("RfcGetTransactionID(rfcHandle=%1)").arg(RfcHandleToString(rfcHandle)); });
    // tid decays to a pointer, so the library writes the id into the caller's array.
    CallRc(*this, F.RfcGetTransactionID, rfcHandle, tid);
    // The id is read up to its first zero, at most RFC_TID_LN units.
    TraceLazy([&] { return Result(TextUpToZero(tid, RFC_TID_LN)); });
}

RFC_TRANSACTION_HANDLE TDruvEnvironmentZQ::RfcCreateTransaction(RFC_CONNECTION_HANDLE rfcHandle, const RFC_TID& tid,
                                                                const SAP_UC* queueName)
{
    TraceLazy([&] {
        return QStringLiteral("RfcCreateTransaction(rfcHandle=%1, tid=%2, queueName='%3')")
            .arg(RfcHandleToString(rfcHandle), TextUpToZero(tid, RFC_TID_LN), CText(queueName));
    });
    // The library receives a pointer to this local copy, so the caller's const array is never
    // handed over for writing.
    RFC_TID copy;
    std::copy(std::begin(tid), std::end(tid), std::begin(copy));
    const RFC_TRANSACTION_HANDLE tHandle = CallRec(*this, F.RfcCreateTransaction, rfcHandle, copy, queueName);
    TraceHandle(tHandle);
    return tHandle;
}

void TDruvEnvironmentZQ::RfcInvokeInTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_FUNCTION_HANDLE funcHandle)
{
    // ContainersChanged runs before the invoke, so it takes effect even when the invoke raises.
    ContainersChanged();
    TraceLazy([&] {
        return QStringLiteral("RfcInvokeInTransaction(tHandle=%1, funcHandle=%2)")
            .arg(RfcHandleToString(tHandle), RfcHandleToString(funcHandle));
    });
    TraceCode(CallRc(*this, F.RfcInvokeInTransaction, tHandle, funcHandle));
}

RFC_RC TDruvEnvironmentZQ::RfcSubmitTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo)
{
    TraceLazy([&] { return QStringLiteral("RfcSubmitTransaction(tHandle=%1)").arg(RfcHandleToString(tHandle)); });
    // The record is emptied first, so a caller that passes errorInfo gets a clean record on
    // success.
    TEmptyErrorInfoZQ record;
    // No error is raised here: the code goes back to the caller.
    const RFC_RC rc = F.RfcSubmitTransaction(tHandle, &record);
    TraceCode(rc);
    // The record is copied out only when the caller asks for it; otherwise it is discarded.
    if (errorInfo)
        *errorInfo = record;
    return rc;
}

void TDruvEnvironmentZQ::RfcConfirmTransaction(RFC_TRANSACTION_HANDLE tHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcConfirmTransaction(tHandle=%1)").arg(RfcHandleToString(tHandle)); });
    // On failure CallRc raises before TraceCode runs, so a result line is written only for a
    // successful call.
    TraceCode(CallRc(*this, F.RfcConfirmTransaction, tHandle));
}

void TDruvEnvironmentZQ::RfcDestroyTransaction(RFC_TRANSACTION_HANDLE tHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcDestroyTransaction(tHandle=%1)").arg(RfcHandleToString(tHandle)); });
    TraceCode(CallRc(*this, F.RfcDestroyTransaction, tHandle));
}

void TDruvEnvironmentZQ::RfcGetUnitID(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNITID& uid)
{
    TraceLazy([&] { return QStringLiteral("RfcGetUnitID(rfcHandle=%1)").arg(RfcHandleToString(rfcHandle)); });
    // uid decays to a pointer, so the library writes the id into the caller's array.
    CallRc(*this, F.RfcGetUnitID, rfcHandle, uid);
    TraceLazy([&] { return Result(TextUpToZero(uid, RFC_UNITID_LN)); });
}

RFC_UNIT_HANDLE TDruvEnvironmentZQ::RfcCreateUnit(RFC_CONNECTION_HANDLE rfcHandle, const RFC_UNITID& uid,
                                                  const SAP_UC** queueNames, unsigned queueNameCount,
                                                  const RFC_UNIT_ATTRIBUTES* unitAttr, RFC_UNIT_IDENTIFIER* identifier)
{
    TraceLazy([&] {
        return QStringLiteral(
                   "RfcCreateUnit(rfcHandle=%1, uid=%2, queueNames=%3, queueNameCount=%4, unitAttr=%5, identifier=%6)")
            .arg(RfcHandleToString(rfcHandle), TextUpToZero(uid, RFC_UNITID_LN), PointerToText(queueNames),
                 QString::number(queueNameCount), PointerToText(unitAttr), PointerToText(identifier));
    });
    // The library receives a pointer to this local copy of the unit id, so the caller's const
    // array is never handed over for writing.
    RFC_UNITID copy;
    std::copy(std::begin(uid), std::end(uid), std::begin(copy));
    // The queue names, the attributes and the identifier go to the library unchanged; the trace
    // shows only their addresses.
    const RFC_UNIT_HANDLE unitHandle =
        CallRec(*this, F.RfcCreateUnit, rfcHandle, copy, queueNames, queueNameCount, unitAttr, identifier);
    TraceHandle(unitHandle);
    return unitHandle;
}

void TDruvEnvironmentZQ::RfcInvokeInUnit(RFC_UNIT_HANDLE unitHandle, RFC_FUNCTION_HANDLE funcHandle)
{
    // ContainersChanged runs before the invoke, so it takes effect even when the invoke raises.
    ContainersChanged();
    TraceLazy([&] {
        return QStringLiteral("RfcInvokeInUnit(unitHandle=%1, funcHandle=%2)")
            .arg(RfcHandleToString(unitHandle), RfcHandleToString(funcHandle));
    });
    TraceCode(CallRc(*this, F.RfcInvokeInUnit, unitHandle, funcHandle));
}

void TDruvEnvironmentZQ::RfcSubmitUnit(RFC_UNIT_HANDLE unitHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcSubmitUnit(unitHandle=%1)").arg(RfcHandleToString(unitHandle)); });
    // On failure CallRc raises before TraceCode runs, so a result line is written only for a
    // successful call.
    TraceCode(CallRc(*this, F.RfcSubmitUnit, unitHandle));
}

void TDruvEnvironmentZQ::RfcConfirmUnit(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier)
{
    TraceLazy([&] {
        return QStringLiteral("RfcConfirmUnit(rfcHandle=%1, identifier=%2)")
            .arg(RfcHandleToString(rfcHandle), PointerToText(identifier));
    });
    // The identifier goes to the library by address, and the trace shows that address only.
    TraceCode(CallRc(*this, F.RfcConfirmUnit, rfcHandle, identifier));
}

void TDruvEnvironmentZQ::RfcDestroyUnit(RFC_UNIT_HANDLE unitHandle)
{
    TraceLazy([&] { return QStringLiteral("RfcDestroyUnit(unitHandle=%1)").arg(RfcHandleToString(unitHandle)); });
    TraceCode(CallRc(*this, F.RfcDestroyUnit, unitHandle));
}

void TDruvEnvironmentZQ::RfcGetUnitState(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier,
                                         RFC_UNIT_STATE& state)
{
    TraceLazy([&] {
        return QStringLiteral("RfcGetUnitState(rfcHandle=%1, identifier=%2)")
            .arg(RfcHandleToString(rfcHandle), PointerToText(identifier));
    });
    // The library writes the state through the caller's reference. A failure raises before the
    // state is dumped.
    const RFC_RC rc = CallRc(*this, F.RfcGetUnitState, rfcHandle, identifier, &state);
    // The test is needed because DumpNameValue does not check tracing itself, and the state row is
    // indented two spaces under the call line.
    if (IsTracing())
        DumpNameValue(QStringLiteral("state"), UnitStateName(state), kIndent2);
    TraceCode(rc);
}
