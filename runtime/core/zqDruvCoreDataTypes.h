#pragma once
// Part of the core unit (include zqDruvCore.h): the fifteen data types of item values with their
// RFC codes, ABAP type letters (ExID), default sizes and source-generator words; the packed-decimal
// length rule; the RFC library's trace levels.

#include <QString>

#include <cstdint>
#include <initializer_list>

#pragma GCC visibility push(default)

class TBcd;
class TDruvCustomConnectionZQ;
class EDruvConvertEnumExceptionZQ;

enum TDruvDataTypeZQ {
    dtNullZQ,
    dtCharZQ,
    dtDateZQ,
    dtBCDZQ,
    dtTimeZQ,
    dtByteZQ,
    dtNumZQ,
    dtFloatZQ,
    dtIntZQ,
    dtInt2ZQ,
    dtInt1ZQ,
    dtStructureZQ,
    dtStringZQ,
    dtXStringZQ,
    dtLineTypeZQ
};

/// A set of data types.
class TDruvDataTypesZQ
{
public:
    constexpr TDruvDataTypesZQ() = default;
    constexpr TDruvDataTypesZQ(std::initializer_list<TDruvDataTypeZQ> types)
    {
        for (TDruvDataTypeZQ type : types)
            FBits |= Bit(type);
    }
    [[nodiscard]] constexpr bool Contains(TDruvDataTypeZQ type) const { return (FBits & Bit(type)) != 0; }
    constexpr void Include(TDruvDataTypeZQ type) { FBits |= Bit(type); }
    constexpr void Exclude(TDruvDataTypeZQ type) { FBits &= std::uint16_t(~Bit(type)); }
    [[nodiscard]] constexpr bool IsEmpty() const { return FBits == 0; }
    friend constexpr bool operator==(TDruvDataTypesZQ, TDruvDataTypesZQ) = default;

private:
    static constexpr std::uint16_t Bit(TDruvDataTypeZQ type) { return std::uint16_t(1u << unsigned(type)); }
    std::uint16_t FBits = 0;
};

/// The type table's operations. The connection (may be null) decides the letter of structures:
/// an old partner system, or none, uses a blank.
struct TDruvDataTypeHelperZQ
{
    /// The enumeration name ("dtNullZQ" ... "dtLineTypeZQ"); raises EDruvConvertEnumExceptionZQ
    /// for a value outside the enumeration.
    [[nodiscard]] static QString ToString(TDruvDataTypeZQ type);
    [[nodiscard]] static bool IsVariableSize(TDruvDataTypeZQ type);
    [[nodiscard]] static bool IsFixedSize(TDruvDataTypeZQ type);
    [[nodiscard]] static bool IsPrimitive(TDruvDataTypeZQ type)
    {
        return type != dtNullZQ && type != dtStructureZQ && type != dtLineTypeZQ;
    }
    /// True for the types stored as characters (two bytes each). XSTRING holds bytes, so its size
    /// never depends on the character width.
    [[nodiscard]] static bool IsCharSizeDependent(TDruvDataTypeZQ type);
    static bool TryGetDefaultSize(TDruvDataTypeZQ type, bool characterSize, std::uint32_t& size);
    static bool TryDataSizeToCharacterSize(TDruvDataTypeZQ type, std::uint32_t dataSize, std::uint32_t& characterSize);
    static bool TryCharacterSizeToDataSize(TDruvDataTypeZQ type, std::uint32_t characterSize, std::uint32_t& dataSize);
    [[nodiscard]] static std::uint32_t NonUnicodeDataSize(TDruvDataTypeZQ type, std::uint32_t dataSize);
    [[nodiscard]] static QString ToExID(TDruvDataTypeZQ type, const TDruvCustomConnectionZQ* connection);
    [[nodiscard]] static TDruvDataTypeZQ FromExID(const QString& exID, const TDruvCustomConnectionZQ* connection,
                                                  bool raiseError);
    [[nodiscard]] static int ToRfcType(TDruvDataTypeZQ type);
    [[nodiscard]] static TDruvDataTypeZQ FromRfcType(int rfcType, bool raiseError);
    [[nodiscard]] static QString RfcTypeName(int rfcType);
    [[nodiscard]] static QString ExIDtoDelphiName(const QString& exID, const TDruvCustomConnectionZQ* connection);
    [[nodiscard]] static QString ExIDtoDelphiTypeName(const QString& exID, const TDruvCustomConnectionZQ* connection);
    /// The C++ type of a letter's values for generated wrappers ("QString", "std::int32_t" ...) and
    /// the item accessor that reads and writes it ("String" for AsString/SetAsString). Raise as
    /// the two above for a letter with no row.
    [[nodiscard]] static QString ExIDtoCppTypeName(const QString& exID, const TDruvCustomConnectionZQ* connection);
    [[nodiscard]] static QString ExIDtoCppAccessorName(const QString& exID, const TDruvCustomConnectionZQ* connection);
    /// Raises EDruvNotSupportedDataTypeExceptionZQ "The data type %s is not supported." for the
    /// letter (when given: a null text means none) or else the RFC code.
    [[noreturn]] static void NonSupportedDataTypeError(const QString& exID, int rfcType);
};

/// Packed-decimal values.
struct TDruvBdcTypeHelperZQ
{
    [[nodiscard]] static int MaxCharacterSize(int byteLength, int decimals, bool negative);
    /// Rounds the value to the decimals and raises "BCD is too long. Maximal allowed length is %d
    /// characters (including Sign and Decimal separator)." when its text is longer than fits in
    /// dataSize bytes. The texts are the invariant ones ("." and a leading "-").
    static void AdjustBcdAndCheckMaxLength(TBcd& value, std::uint32_t dataSize, int decimals);
};

/// The RFC library's trace levels.
enum TDruvSapTraceZQ { stNoTraceZQ, stBriefZQ, stVerboseZQ, stFullTraceZQ };

struct TDruvSapTraceHelperZQ
{
    /// "No Trace", "Brief", "Verbose", "Full".
    [[nodiscard]] static QString ToString(TDruvSapTraceZQ value);
    /// "0" to "3", the value of the connection parameter TRACE.
    [[nodiscard]] static QString ToSapCode(TDruvSapTraceZQ value);
    /// The level of a number 0 to 3; any other text or number gives stNoTraceZQ.
    [[nodiscard]] static TDruvSapTraceZQ FromSapCode(const QString& code);
};

/// The enumeration-conversion error "Unhandled type mapping for enum type = %s" for the named
/// enumeration type; the caller raises it.
[[nodiscard]] EDruvConvertEnumExceptionZQ DruvConvertEnumError(const QString& enumTypeName);

#pragma GCC visibility pop
