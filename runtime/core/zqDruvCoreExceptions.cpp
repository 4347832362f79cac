// Exceptions, argument checks, RFC code texts and display helpers.
#include "zqDruvCore.h"

#include <QFileInfo>

#include <cstdlib>

// ---- Exceptions ----------------------------------------------------------------------------------

namespace {
// Writes one trace line per raised exception, and only while tracing is on. Each "\r\n" pair
// becomes a space so that multi-line texts stay on one line; a lone "\n" is kept. The prefix is
// the kind taken from the class name that zq::ClassNameOf gives, e.g. "ConvertEnum error: ..." for
// EDruvConvertEnumExceptionZQ.
void TraceExceptionLine(const std::type_info& actualClass, const QString& message)
{
    // Returning early keeps the cost of building the text off the raise path when nothing is
    // traced.
    if (!TDruvEnvironmentZQ::IsTracing())
        return;
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    TDruvEnvironmentZQ::Trace(QString(), EDruvExceptionZQ::KindOf(zq::ClassNameOf(actualClass)) +
                                             QStringLiteral(" error: ") + text);
}
} // namespace

// QString::remove drops every case-sensitive occurrence of each part. "EDruvNativeExceptionZQ"
// becomes "Native", and "EDruvNotSupportedDataTypeExceptionZQ" becomes "NotSupportedDataType". The
// base name "EDruvExceptionZQ" leaves an empty string, which is reported as "General".
QString EDruvExceptionZQ::KindOf(const QString& className)
{
    QString kind = className;
    kind.remove(QStringLiteral("EDruv"));
    kind.remove(QStringLiteral("ExceptionZQ"));
    return kind.isEmpty() ? QStringLiteral("General") : kind;
}

// Passes its own typeid, so a plain EDruvExceptionZQ is traced as "General".
EDruvExceptionZQ::EDruvExceptionZQ(const QString& message) : EDruvExceptionZQ(message, typeid(EDruvExceptionZQ))
{
}

// The TNoTraceZQ overload builds the exception without writing a trace line.
EDruvExceptionZQ::EDruvExceptionZQ(const QString& message, TNoTraceZQ) : zq::Exception(message)
{
}

// Subclasses pass their own typeid here. Inside a base constructor the object's dynamic type is
// still the base, so the most-derived class could not be found from this.
EDruvExceptionZQ::EDruvExceptionZQ(const QString& message, const std::type_info& actualClass) : zq::Exception(message)
{
    TraceExceptionLine(actualClass, message);
}

// Traced as "Native"; the RFC return code is kept in FRFCCode next to the message.
EDruvNativeExceptionZQ::EDruvNativeExceptionZQ(const QString& message, RFC_RC code)
    : EDruvNativeExceptionZQ(message, code, typeid(EDruvNativeExceptionZQ))
{
}

// The actual class is forwarded to the base, so a further subclass is traced under its own kind.
EDruvNativeExceptionZQ::EDruvNativeExceptionZQ(const QString& message, RFC_RC code, const std::type_info& actualClass)
    : EDruvExceptionZQ(message, actualClass), FRFCCode(code)
{
}

// Each subclass constructor passes its own typeid, which gives the "ConvertEnum" kind in the
// trace.
EDruvConvertEnumExceptionZQ::EDruvConvertEnumExceptionZQ(const QString& message)
    : EDruvExceptionZQ(message, typeid(EDruvConvertEnumExceptionZQ))
{
}

EDruvNotSupportedDataTypeExceptionZQ::EDruvNotSupportedDataTypeExceptionZQ(const QString& message)
    : EDruvExceptionZQ(message, typeid(EDruvNotSupportedDataTypeExceptionZQ))
{
}

// Never returns; the exception is traced while it is constructed, before it is thrown.
void DruvRaiseException(const QString& message)
{
    throw EDruvExceptionZQ(message);
}

void DruvRaiseNativeException(const QString& message, RFC_RC code)
{
    throw EDruvNativeExceptionZQ(message, code);
}

// The first argument of arg() fills %1 and the second fills %2. Routine "X.Read" with argument
// "Item" gives "X.Read: Argument 'Item' is not assigned.".
void RaiseArgumentNotAssigned(const QString& argumentName, const QString& routineName)
{
    throw EDruvExceptionZQ(QStringLiteral("%1: Argument '%2' is not assigned.").arg(routineName, argumentName));
}

// ---- Texts ---------------------------------------------------------------------------------------

QString RfcRcText(int code)
{
    // The position of each text is the RFC return code it describes, starting with 0 for "OK". An
    // entry cannot be inserted or removed without shifting every code after it. Some texts hold
    // "\r\n", which the exception trace turns into spaces.
    static const char* const texts[] = {
        "OK",
        "RFC_COMMUNICATION_FAILURE: Error in Network & Communication layer",
        "RFC_LOGON_FAILURE: Unable to logon to SAP system. Invalid password, user locked, etc",
        "RFC_ABAP_RUNTIME_FAILURE: SAP system runtime error (SYSTEM_FAILURE): Shortdump on the backend side",
        "RFC_ABAP_MESSAGE: The called function module raised an E-, A- or X-Message",
        "RFC_ABAP_EXCEPTION: The called function module raised an Exception (RAISE or MESSAGE ... RAISING)",
        "RFC_CLOSED: Connection was closed by the other side",
        "RFC_CANCELED: An rfc call has been canceled by user",
        "RFC_TIMEOUT: A general timeout occurred",
        "RFC_MEMORY_INSUFFICIENT: Memory insufficient",
        "RFC_VERSION_MISMATCH: Version mismatch",
        "RFC_INVALID_PROTOCOL: The received data has an unsupported format.\r\ne.g.: non unicode application "
        "receives data sended in unicode format",
        "RFC_SERIALIZATION_FAILURE: A problem while serializing or deserializing RFM parameters",
        "RFC_INVALID_HANDLE: An invalid handle was passed to an API call",
        "RfcListenAndDispatch did not receive an RFC request during the timeout period",
        "RFC_EXTERNAL_FAILURE: Error in external custom code. (E.g in the function handlers or tRFC handlers.) "
        "Results in SYSTEM_FAILURE",
        "RFC_EXECUTED: Function already executed",
        "RFC_NOT_FOUND: Function not found",
        "RFC_NOT_SUPPORTED: The operation is not supported on that handle",
        "RFC_ILLEGAL_STATE: The operation is not supported on that handle at the current point of time (e.g "
        "trying a callback on a server handle, while not in a call)",
        "RFC_INVALID_PARAMETER: An invalid parameter was passed to an API call or\r\nparameter length mismatch "
        "(expected and received) has been detected",
        "RFC_CODEPAGE_CONVERSION_FAILURE: Codepage conversion error",
        "RFC_CONVERSION_FAILURE: Error while converting a parameter to the correct data type",
        "RFC_BUFFER_TOO_SMALL: The given buffer was to small to hold the entire parameter. Data has been truncated",
        "RFC_TABLE_MOVE_BOF: Trying to move the current position before the first row of the table",
        "RFC_TABLE_MOVE_EOF: Trying to move the current position after the last row of the table",
        "RFC_START_SAPGUI_FAILURE: Failed to start and attach SAPGUI to the RFC connection",
        "RFC_ABAP_CLASS_EXCEPTION: The called function module raised a class based exception",
        "RFC_UNKNOWN_ERROR",
        "RFC_AUTHORIZATION_FAILURE: Authorization check error",
    };
    // Negative codes are caught here as well as codes past the table, e.g. -1 gives "RFC return
    // code -1".
    if (code >= 0 && code < int(std::size(texts)))
        return QString::fromUtf8(texts[code]);
    // Newer libraries know more codes than this table; the text still names the number.
    return QStringLiteral("RFC return code %1").arg(code);
}

// The group number is the index into the names. A number outside 0..7 gives an empty string rather
// than a placeholder.
QString ErrorGroupName(int group)
{
    static const char* const names[] = {"OK",
                                        "ABAP_APPLICATION_FAILURE",
                                        "ABAP_RUNTIME_FAILURE",
                                        "LOGON_FAILURE",
                                        "COMMUNICATION_FAILURE",
                                        "EXTERNAL_RUNTIME_FAILURE",
                                        "EXTERNAL_APPLICATION_FAILURE",
                                        "EXTERNAL_AUTHORIZATION_FAILURE"};
    return group >= 0 && group < int(std::size(names)) ? QString::fromLatin1(names[group]) : QString();
}

// Only 1, 2, 3 and 7 have names; every other value, 4 to 6 included, gives an empty string.
QString ParameterDirectionName(int direction)
{
    switch (direction) {
    case 1:
        return QStringLiteral("IMPORT");
    case 2:
        return QStringLiteral("EXPORT");
    case 3:
        return QStringLiteral("CHANGING");
    case 7:
        return QStringLiteral("TABLES");
    default:
        return {};
    }
}

// The state is the index into the five names; any other value gives an empty string.
QString UnitStateName(int state)
{
    static const char* const names[] = {"UNIT_NOT_FOUND", "UNIT_IN_PROCESS", "UNIT_COMMITTED", "UNIT_ROLLED_BACK",
                                        "UNIT_CONFIRMED"};
    return state >= 0 && state < int(std::size(names)) ? QString::fromLatin1(names[state]) : QString();
}

// Values without a case, such as 11 to 13, give "Unknown" rather than the empty string the other
// name helpers return.
QString RfcTypeShortName(int type)
{
    switch (type) {
    case 0: return QStringLiteral("CHAR");
    case 1: return QStringLiteral("DATE");
    case 2: return QStringLiteral("BCD");
    case 3: return QStringLiteral("TIME");
    case 4: return QStringLiteral("BYTE");
    case 5: return QStringLiteral("TABLE");
    case 6: return QStringLiteral("NUM");
    case 7: return QStringLiteral("FLOAT");
    case 8: return QStringLiteral("INT");
    case 9: return QStringLiteral("INT2");
    case 10: return QStringLiteral("INT1");
    case 14: return QStringLiteral("NULL");
    case 16: return QStringLiteral("ABAPOBJECT");
    case 17: return QStringLiteral("STRUCTURE");
    case 23: return QStringLiteral("DECF16");
    case 24: return QStringLiteral("DECF34");
    case 29: return QStringLiteral("STRING");
    case 30: return QStringLiteral("XSTRING");
    case 31: return QStringLiteral("INT8");
    case 32: return QStringLiteral("UTCLONG");
    case 33: return QStringLiteral("UTCSECOND");
    case 34: return QStringLiteral("UTCMINUTE");
    case 35: return QStringLiteral("DTDAY");
    case 36: return QStringLiteral("DTWEEK");
    case 37: return QStringLiteral("DTMONTH");
    case 38: return QStringLiteral("TSECOND");
    case 39: return QStringLiteral("TMINUTE");
    case 40: return QStringLiteral("CDAY");
    case 41: return QStringLiteral("BOX");
    case 42: return QStringLiteral("GENERIC_BOX");
    default: return QStringLiteral("Unknown");
    }
}

// A pointer with value 0x1A2B gives "$00001A2B"; a null pointer gives "nil".
QString PointerToText(const void* pointer)
{
    if (!pointer)
        return QStringLiteral("nil");
    // At least eight digits; a 64-bit address shows all of its digits.
    return u'$' + QString::number(quintptr(pointer), 16).toUpper().rightJustified(8, u'0');
}

// fromRawData does not copy the bytes and toHex writes two upper-case digits per byte, so bytes
// 0x0A 0xFF give "0AFF". A count of 0 gives an empty string.
QString BytesToHex(const void* buffer, std::size_t count)
{
    return QString::fromLatin1(QByteArray::fromRawData(static_cast<const char*>(buffer), qsizetype(count)).toHex().toUpper());
}

QString AnsiToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// The count is in SAP_UC units, each taken as one QChar, not in bytes. Embedded zero units are
// kept.
QString CharsToString(const SAP_UC* source, std::size_t count)
{
    // Copied as it stands: QString::fromUtf16 would also look for a byte-order mark (and drop a
    // leading U+FEFF of the value), at several times the cost.
    return QString(reinterpret_cast<const QChar*>(source), qsizetype(count));
}

// keepStart keeps the first newLength bytes, otherwise the last ones. "ABCDEF" trimmed to 4 gives
// "ABCD" or "CDEF"; a shorter array is left as it is.
void TrimAnsiToLength(QByteArray& bytes, int newLength, bool keepStart)
{
    if (bytes.size() > newLength)
        bytes = keepStart ? bytes.left(newLength) : bytes.right(newLength);
}

// Only trailing bytes in the set are dropped; leading ones stay. With the set {0x00, 0x20}, "AB "
// followed by a zero byte becomes "AB" and the result is true. A buffer made only of such bytes
// leaves an empty result and gives false.
bool BytesToAnsiTrimmed(const void* buffer, std::size_t count, const TDruvCharSetZQ& trimSet, QByteArray& result)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0 && trimSet[bytes[count - 1]])
        --count;
    result = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(count));
    return count > 0;
}

void DruvSetTracing(bool active, const QString& fileName)
{
    TDruvEnvironmentZQ::SetTracing(active, fileName);
}

void DruvGetTracing(bool& active, QString& fileName)
{
    // The name is cleared first, so a name already in the caller's variable cannot survive when
    // the environment leaves it untouched.
    fileName.clear();
    TDruvEnvironmentZQ::GetTracing(active, fileName);
}

QString DruvGetSAPRFCINIFileName()
{
    // The value must fit the original 260-unit buffer with its terminator; a longer one reads empty.
    QString value = qEnvironmentVariable("RFC_INI");
    // 259 units plus the terminator fill the 260-unit buffer exactly.
    if (value.size() > 259)
        value.clear();
    // A relative name is checked against the current working directory, as is "sapnwrfc.ini"
    // below.
    if (!value.isEmpty() && QFileInfo(value).isFile())
        return value;
    // The name the RFC library reads on Linux; no upper-case fallback, since file names differ by
    // case here and the library would not read a file of that name.
    if (QFileInfo(QStringLiteral("sapnwrfc.ini")).isFile())
        return QStringLiteral("sapnwrfc.ini");
    // When neither file exists, the RFC_INI value is returned even though it names no file. It is
    // empty when unset or too long.
    return value;
}

// True only when the type handle found for the ID is dtStructureZQ.
bool DruvIsStructType(const QString& exID, const TDruvCustomConnectionZQ* connection)
{
    return TDruvEnvironmentZQ::ExID2TypeHandle(exID, connection, false) == dtStructureZQ;
}
