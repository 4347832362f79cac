// The data types and their helpers, the packed-decimal length rule and the RFC trace levels.
#include "zqDruvCore.h"

#include <array>

namespace {
/// One row of the type table.
struct TTypeRow
{
    // Text that TDruvDataTypeHelperZQ::ToString returns.
    const char* Name;
    // Matched by ToRfcType and FromRfcType; code 14 appears in two rows and FromRfcType skips it.
    int RfcCode;
    // The one-letter code of ToExID and FromExID; dtStructureZQ's letter is replaced by a blank on
    // an old system or without connection.
    char16_t ExID;
    // When false, TryGetDefaultSize still writes the row's sizes, which are zero in every such
    // row, and returns false.
    bool HasDefaultSize;
    // TryGetDefaultSize picks this when asked for characters and DefaultBytes otherwise; e.g.
    // dtDateZQ has 8 characters against 16 bytes.
    std::uint32_t DefaultChars;
    std::uint32_t DefaultBytes;
    // Only variable-size types are accepted by the two size conversions.
    bool VariableSize;
    bool FixedSize;
    // Marks the types whose byte size NonUnicodeDataSize halves: CHAR, DATE, TIME, NUM and STRING.
    bool CharSizeDependent;
};

// XSTRING is bytes: its size does not depend on the character width (a mended fault of the table
// this port follows, which halved it like a character string).
constexpr std::array<TTypeRow, 15> kTypes{{
    {"dtNullZQ", 14, u' ', false, 0, 0, false, false, false},
    {"dtCharZQ", 0, u'C', true, 0, 0, true, false, true},
    {"dtDateZQ", 1, u'D', true, 8, 16, false, true, true},
    {"dtBCDZQ", 2, u'P', true, 0, 0, true, false, false},
    {"dtTimeZQ", 3, u'T', true, 6, 12, false, true, true},
    {"dtByteZQ", 4, u'X', true, 0, 0, true, false, false},
    {"dtNumZQ", 6, u'N', true, 0, 0, true, false, true},
    {"dtFloatZQ", 7, u'F', true, 24, 8, false, true, false},
    {"dtIntZQ", 8, u'I', true, 11, 4, false, true, false},
    {"dtInt2ZQ", 9, u's', true, 6, 2, false, true, false},
    {"dtInt1ZQ", 10, u'b', true, 4, 1, false, true, false},
    {"dtStructureZQ", 17, u'u', false, 0, 0, false, false, false},
    {"dtStringZQ", 29, u'g', true, 4096, 8192, true, false, true},
    {"dtXStringZQ", 30, u'y', true, 8192, 8192, true, false, false},
    {"dtLineTypeZQ", 14, u'h', false, 0, 0, false, false, false},
}};

// Rows are indexed by the enum's numeric value, and FromExID and FromRfcType cast a row index back
// to the enum, so the table must keep the enum's order; an index past the 15 rows raises
// DruvConvertEnumError.
const TTypeRow& Row(TDruvDataTypeZQ type)
{
    if (unsigned(type) >= kTypes.size())
        throw DruvConvertEnumError(QStringLiteral("TDruvDataTypeZQ"));
    return kTypes[std::size_t(type)];
}

bool IsOldSystem(const TDruvCustomConnectionZQ* connection)
{
    // A null connection counts as an old system, so without a connection structure maps to a blank
    // ExID and a blank letter maps back to structure.
    return !connection || connection->IsOldSystem();
}

QChar FirstLetter(const QString& exID)
{
    // An empty ExID reads as a blank, so it follows the blank-letter rules of FromExID and
    // GeneratorWords.
    return exID.isEmpty() ? QChar(u' ') : exID.front();
}

/// The source-generator words of a letter: the Delphi accessor and type names, the C++ type of
/// the value and the item accessor (As/SetAs + name) that takes that type.
struct TGeneratorWords
{
    const char* DelphiName;
    const char* DelphiTypeName;
    const char* CppTypeName;
    const char* CppAccessorName;
};

// Structure ('u') takes the byte-string words, and a blank does too but only on an old system or
// without connection; any other letter, the line type's 'h' included, raises through
// NonSupportedDataTypeError, which always throws, so no return follows.
const TGeneratorWords& GeneratorWords(QChar letter, const TDruvCustomConnectionZQ* connection)
{
    static constexpr TGeneratorWords C{"String", "string", "QString", "String"};
    static constexpr TGeneratorWords D{"Date", "TDateTime", "TDateTime", "Date"};
    static constexpr TGeneratorWords F{"Double", "Double", "double", "Double"};
    static constexpr TGeneratorWords I{"Integer", "Integer", "std::int32_t", "Integer"};
    static constexpr TGeneratorWords N{"Number", "UInt64", "std::uint64_t", "Number"};
    static constexpr TGeneratorWords P{"BCD", "TBcd", "TBcd", "BCD"};
    static constexpr TGeneratorWords T{"Time", "TDateTime", "TDateTime", "Time"};
    static constexpr TGeneratorWords X{"Bytes", "RawByteString", "QByteArray", "Bytes"};
    static constexpr TGeneratorWords b{"Integer", "Byte", "std::uint8_t", "Byte"};
    static constexpr TGeneratorWords g{"VarString", "string", "QString", "VarString"};
    static constexpr TGeneratorWords s{"Integer", "Smallint", "std::int16_t", "Word"};
    static constexpr TGeneratorWords y{"VarBytes", "RawByteString", "QByteArray", "VarBytes"};
    switch (letter.unicode()) {
    case u'C': return C;
    case u'D': return D;
    case u'F': return F;
    case u'I': return I;
    case u'N': return N;
    case u'P': return P;
    case u'T': return T;
    case u'X': return X;
    case u'b': return b;
    case u'g': return g;
    case u's': return s;
    case u'u': return X;
    case u'y': return y;
    case u' ':
        if (IsOldSystem(connection))
            return X;
        break;
    default:
        break;
    }
    // The letter lookups that raise pass code 43, which names no type.
    TDruvDataTypeHelperZQ::NonSupportedDataTypeError(QString(letter), 43);
}
} // namespace

EDruvConvertEnumExceptionZQ DruvConvertEnumError(const QString& enumTypeName)
{
    return EDruvConvertEnumExceptionZQ(QStringLiteral("Unhandled type mapping for enum type = ") + enumTypeName);
}

QString TDruvDataTypeHelperZQ::ToString(TDruvDataTypeZQ type)
{
    return QString::fromLatin1(Row(type).Name);
}

bool TDruvDataTypeHelperZQ::IsVariableSize(TDruvDataTypeZQ type)
{
    return Row(type).VariableSize;
}

bool TDruvDataTypeHelperZQ::IsFixedSize(TDruvDataTypeZQ type)
{
    return Row(type).FixedSize;
}

bool TDruvDataTypeHelperZQ::IsCharSizeDependent(TDruvDataTypeZQ type)
{
    return Row(type).CharSizeDependent;
}

bool TDruvDataTypeHelperZQ::TryGetDefaultSize(TDruvDataTypeZQ type, bool characterSize, std::uint32_t& size)
{
    const TTypeRow& row = Row(type);
    // size is written even when the result is false: dtFloatZQ gives 24 characters or 8 bytes with
    // true, dtStructureZQ gives 0 with false.
    size = characterSize ? row.DefaultChars : row.DefaultBytes;
    return row.HasDefaultSize;
}

bool TDruvDataTypeHelperZQ::TryDataSizeToCharacterSize(TDruvDataTypeZQ type, std::uint32_t dataSize,
                                                       std::uint32_t& characterSize)
{
    // Fixed-size and sizeless types return false and leave characterSize unchanged.
    if (!IsVariableSize(type))
        return false;
    // Examples: dtBCDZQ 4 bytes gives 8 digits, dtByteZQ 4 gives 4, dtCharZQ 10 gives 5, and 7
    // would give 3 because the division truncates.
    if (type == dtBCDZQ)
        characterSize = dataSize * 2; // two digits a byte
    else if (type == dtByteZQ || type == dtXStringZQ)
        characterSize = dataSize;
    else
        characterSize = dataSize / 2;
    return true;
}

bool TDruvDataTypeHelperZQ::TryCharacterSizeToDataSize(TDruvDataTypeZQ type, std::uint32_t characterSize,
                                                       std::uint32_t& dataSize)
{
    if (!IsVariableSize(type))
        return false;
    // The inverse rule: dtBCDZQ 9 digits gives 4 bytes (truncated), dtXStringZQ 9 gives 9,
    // dtStringZQ 9 gives 18.
    if (type == dtBCDZQ)
        dataSize = characterSize / 2;
    else if (type == dtByteZQ || type == dtXStringZQ)
        dataSize = characterSize;
    else
        dataSize = characterSize * 2;
    return true;
}

std::uint32_t TDruvDataTypeHelperZQ::NonUnicodeDataSize(TDruvDataTypeZQ type, std::uint32_t dataSize)
{
    // Example: dtDateZQ 16 bytes gives 8, dtIntZQ 4 stays 4.
    return IsCharSizeDependent(type) ? dataSize / 2 : dataSize;
}

QString TDruvDataTypeHelperZQ::ToExID(TDruvDataTypeZQ type, const TDruvCustomConnectionZQ* connection)
{
    // Only dtStructureZQ depends on the connection; dtNullZQ's table letter is a blank as well.
    if (type == dtStructureZQ && IsOldSystem(connection))
        return QStringLiteral(" ");
    return QString(QChar(Row(type).ExID));
}

TDruvDataTypeZQ TDruvDataTypeHelperZQ::FromExID(const QString& exID, const TDruvCustomConnectionZQ* connection,
                                                bool raiseError)
{
    const QChar letter = FirstLetter(exID);
    TDruvDataTypeZQ result = dtNullZQ;
    // 'u' always means structure; a blank means structure only on an old system or without
    // connection, and on a newer system leaves dtNullZQ. Other letters take the first row with
    // that ExID, so 'h' gives dtLineTypeZQ.
    if (letter == u'u' || (letter == u' ' && IsOldSystem(connection))) {
        result = dtStructureZQ;
    } else if (letter != u' ') {
        for (std::size_t i = 0; i < kTypes.size(); ++i) {
            if (kTypes[i].ExID == letter.unicode()) {
                result = TDruvDataTypeZQ(i);
                break;
            }
        }
    }
    // An unknown or blank letter leaves dtNullZQ, which is returned when raiseError is false;
    // otherwise the error shows the letter, or "<empty>" for a blank.
    if (result == dtNullZQ && raiseError)
        NonSupportedDataTypeError(QString(letter), 43);
    return result;
}

int TDruvDataTypeHelperZQ::ToRfcType(TDruvDataTypeZQ type)
{
    return Row(type).RfcCode;
}

TDruvDataTypeZQ TDruvDataTypeHelperZQ::FromRfcType(int rfcType, bool raiseError)
{
    // 14 (null and line type) is not mapped back.
    if (rfcType != 14) {
        // Codes other than 14 are unique in the table, so the first match is the only one; e.g. 29
        // gives dtStringZQ and 5 matches no row.
        for (std::size_t i = 0; i < kTypes.size(); ++i) {
            if (kTypes[i].RfcCode == rfcType)
                return TDruvDataTypeZQ(i);
        }
    }
    if (raiseError)
        NonSupportedDataTypeError(QString(), rfcType);
    return dtNullZQ;
}

QString TDruvDataTypeHelperZQ::RfcTypeName(int rfcType)
{
    if (rfcType == RFCTYPE_XMLDATA)
        return QStringLiteral("RFCTYPE_XMLDATA");
    const QString name = RfcTypeShortName(rfcType);
    // A short name of "Unknown" becomes RFCTYPE_UNKNOWN rather than RFCTYPE_Unknown; any other
    // short name is prefixed.
    return name == u"Unknown" ? QStringLiteral("RFCTYPE_UNKNOWN") : QStringLiteral("RFCTYPE_") + name;
}

QString TDruvDataTypeHelperZQ::ExIDtoDelphiName(const QString& exID, const TDruvCustomConnectionZQ* connection)
{
    // Each of the four name lookups reads one column of GeneratorWords for the first letter; e.g.
    // "P" gives BCD, TBcd, TBcd and BCD.
    return QString::fromLatin1(GeneratorWords(FirstLetter(exID), connection).DelphiName);
}

QString TDruvDataTypeHelperZQ::ExIDtoDelphiTypeName(const QString& exID, const TDruvCustomConnectionZQ* connection)
{
    return QString::fromLatin1(GeneratorWords(FirstLetter(exID), connection).DelphiTypeName);
}

QString TDruvDataTypeHelperZQ::ExIDtoCppTypeName(const QString& exID, const TDruvCustomConnectionZQ* connection)
{
    return QString::fromLatin1(GeneratorWords(FirstLetter(exID), connection).CppTypeName);
}

QString TDruvDataTypeHelperZQ::ExIDtoCppAccessorName(const QString& exID, const TDruvCustomConnectionZQ* connection)
{
    return QString::fromLatin1(GeneratorWords(FirstLetter(exID), connection).CppAccessorName);
}

void TDruvDataTypeHelperZQ::NonSupportedDataTypeError(const QString& exID, int rfcType)
{
    QString what;
    bool hint = false;
    // A blank letter, an empty ExID included, reads "<empty>" and never gets the hint; a null
    // exID, as FromRfcType passes, names the RFC code instead, and a letter is shown in angle
    // brackets.
    if (exID == u" ") {
        what = QStringLiteral("<empty>");
    } else {
        what = exID.isNull() ? RfcTypeName(rfcType) : u'<' + exID + u'>';
        // The TABLES hint is added for the line type's letter 'h' or for the table RFC code.
        hint = exID == u"h" || rfcType == RFCTYPE_TABLE;
    }
    QString message = QStringLiteral("The data type %1 is not supported.").arg(what);
    if (hint)
        message += QStringLiteral("\r\nPlease, consider to wrap your RFC using TABLES instead of this parameter type.");
    throw EDruvNotSupportedDataTypeExceptionZQ(message);
}

// ---- Packed decimals -----------------------------------------------------------------------------

int TDruvBdcTypeHelperZQ::MaxCharacterSize(int byteLength, int decimals, bool negative)
{
    // The sign nibble holds no digit; a negative value needs a minus sign.
    return 2 * byteLength + (decimals > 0 ? 1 : 0) - (negative ? 0 : 1);
}

[[gnu::hot]] void TDruvBdcTypeHelperZQ::AdjustBcdAndCheckMaxLength(TBcd& value, std::uint32_t dataSize, int decimals)
{
    // Extra decimals are rounded away first, so the check sees the value as the field will store
    // it.
    if (value.Scale() > decimals)
        value = value.Round(decimals);
    // The text is measured as the field holds it, with all its decimals (1234.5 needs 1234.50
    // in a field with two), and a lone zero before the point ("0.5") is no digit of the packed
    // number. Measuring the bare text would let values pass that do not fit and refuse ones that do.
    const int integerDigits = value.IntegerDigits();
    const int fraction = decimals > 0 ? 1 + decimals : 0;
    // Example: 4 integer digits with decimals 2 count 4 + 3 = 7; zero integer digits with no
    // decimals still count one; a negative value adds one for the minus.
    const int length = (value.IsNegative() ? 1 : 0) + (integerDigits > 0 || fraction == 0 ? std::max(integerDigits, 1) : 0) + fraction;
    // The limit is 2 * dataSize nibbles less the sign nibble, plus one for a point when there are
    // decimals, plus one for a minus: 3 bytes with 2 decimals allow 6, so 4 integer digits (7)
    // raise and 3 (6) fit.
    const int maxLength = MaxCharacterSize(int(dataSize), decimals, value.IsNegative());
    if (length > maxLength)
        throw EDruvExceptionZQ(QStringLiteral("BCD is too long. Maximal allowed length is %1 characters (including "
                                              "Sign and Decimal separator).")
                                   .arg(maxLength));
}

// ---- RFC trace levels ----------------------------------------------------------------------------

QString TDruvSapTraceHelperZQ::ToString(TDruvSapTraceZQ value)
{
    switch (value) {
    case stNoTraceZQ:
        return QStringLiteral("No Trace");
    case stBriefZQ:
        return QStringLiteral("Brief");
    case stVerboseZQ:
        return QStringLiteral("Verbose");
    case stFullTraceZQ:
        return QStringLiteral("Full");
    }
    // A value outside the four named levels gives an empty string.
    return {};
}

QString TDruvSapTraceHelperZQ::ToSapCode(TDruvSapTraceZQ value)
{
    // The code is the enum's numeric value, so FromSapCode turns each of the four levels back into
    // itself.
    return QString::number(int(value));
}

TDruvSapTraceZQ TDruvSapTraceHelperZQ::FromSapCode(const QString& code)
{
    bool ok = false;
    // Text that is no whole number leaves ok false and so maps to stNoTraceZQ.
    const int level = code.toInt(&ok);
    // A number outside the table is no level either.
    return ok && level >= stNoTraceZQ && level <= stFullTraceZQ ? TDruvSapTraceZQ(level) : stNoTraceZQ;
}
