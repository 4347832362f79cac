#pragma once
// Part of the core unit (include zqDruvCore.h): the host's value types as this library uses them.
// TDateTime is a double counting days since 1899-12-30 (the time is the fraction); Currency is a
// 64-bit count of ten-thousandths; TBcd is an exact decimal number for SAP's packed numbers (31
// digits, up to 38 here), never passed through a binary double; TDruvVariantZQ is the one
// conversion table between the kinds of value a QVariant holds in this library.

#include "host/zqHostExceptions.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>
#include <QVariant>

#include <array>
#include <compare>
#include <cstdint>

#pragma GCC visibility push(default)

namespace zq {

/// A variant that cannot be converted to the requested type (the host's variant errors).
class EVariantError : public Exception
{
public:
    using Exception::Exception;
};

/// "Could not convert variant of type (%s) into type (%s)".
class EVariantTypeCastError : public EVariantError
{
public:
    using EVariantError::EVariantError;
};

/// "Variant overflow": a number outside the range of the requested type.
class EVariantOverflowError : public EVariantError
{
public:
    using EVariantError::EVariantError;
};

/// An object of another class than the one a type-tested conversion asks for.
class EInvalidCast : public Exception
{
public:
    using Exception::Exception;
};

} // namespace zq

// ---- Date and time -------------------------------------------------------------------------------

/// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

/// The host's date and time routines over TDateTime. Encoding raises zq::EConvertError for an
/// impossible date or time, as the host does.
struct TDruvDateTimeZQ
{
    [[nodiscard]] static bool TryEncodeDate(int year, int month, int day, TDateTime& result);
    /// Raises "Invalid argument to date encode".
    [[nodiscard]] static TDateTime EncodeDate(int year, int month, int day);
    [[nodiscard]] static bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
    /// Raises "Invalid argument to time encode".
    [[nodiscard]] static TDateTime EncodeTime(int hour, int minute, int second, int msec);
    /// The date part (the whole days, truncated towards zero). Decoding raises zq::EConvertError
    /// for a value whose milliseconds do not fit 64 bits (and for infinities and NaN).
    static void DecodeDate(TDateTime value, int& year, int& month, int& day);
    /// The time part (the fraction's absolute value), milliseconds rounded.
    static void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
    [[nodiscard]] static QDateTime ToQDateTime(TDateTime value);
    [[nodiscard]] static TDateTime FromQDateTime(const QDateTime& value);
    [[nodiscard]] static TDateTime FromQDate(QDate date);
};

/// A date-time value inside a QVariant (a plain double would read as a number).
struct TDruvVarDateZQ
{
    TDateTime Value = 0;
    friend bool operator==(const TDruvVarDateZQ&, const TDruvVarDateZQ&) = default;
};

// ---- Currency ------------------------------------------------------------------------------------

/// The host's currency: a 64-bit count of ten-thousandths.
struct Currency
{
    std::int64_t Value = 0;

    [[nodiscard]] static constexpr Currency FromRaw(std::int64_t tenThousandths) { return Currency{tenThousandths}; }
    /// Rounded half away from zero to four decimals; raises zq::EConvertError outside the range.
    [[nodiscard]] static Currency FromDouble(double value);
    [[nodiscard]] double ToDouble() const { return double(Value) / 10000.0; }
    friend auto operator<=>(const Currency&, const Currency&) = default;
};

// ---- Exact decimal numbers -----------------------------------------------------------------------

/// An exact decimal number: a signed integer of at most 38 digits and a scale (digits after the
/// point, 0 to 38). SAP's packed numbers have at most 31 digits. Texts use "." whatever the
/// locale. Values that do not fit raise zq::EConvertError ("BCD overflow"); nothing here goes
/// through binary floating point except the explicit double conversions.
class TBcd
{
public:
    static constexpr int MaxDigits = 38;

    constexpr TBcd() = default;
    [[nodiscard]] static TBcd FromInt64(std::int64_t value) { return TBcd(value, 0); }
    [[nodiscard]] static TBcd FromUInt64(std::uint64_t value) { return TBcd(value, 0); }
    [[nodiscard]] static TBcd FromCurrency(Currency value) { return TBcd(value.Value, 4); }
    /// The shortest decimal text that reads back as the same double; raises for infinities, NaN
    /// and values beyond 38 digits.
    [[nodiscard]] static TBcd FromDouble(double value);
    /// Optional blanks, an optional sign, digits with at most one "."; at least one digit.
    [[nodiscard]] static bool TryParse(QStringView text, TBcd& result);
    /// Raises zq::EConvertError "'%s' is not a valid BCD value".
    [[nodiscard]] static TBcd Parse(QStringView text);
    /// digits / 10^scale; raises zq::EConvertError ("BCD overflow") beyond 38 digits or a scale
    /// outside 0 to 38.
    [[nodiscard]] static TBcd FromUnscaled(__int128 digits, int scale);
    /// The value as digits at exactly the given scale (not below Scale()); raises
    /// zq::EConvertError ("BCD overflow") when that takes more than 38 digits.
    [[nodiscard]] __int128 UnscaledAt(int scale) const;

    /// The digits with exactly Scale() decimals, "-" before a negative value.
    [[nodiscard]] QString ToString() const;
    /// Room for the longest text of ToString.
    using TTextBuffer = std::array<char16_t, MaxDigits + 3>;
    /// ToString's text written to the end of the buffer, without a string made; answers its start.
    [[gnu::visibility("hidden")]] const char16_t* WriteText(TTextBuffer& buffer) const;
    [[nodiscard]] double ToDouble() const;
    /// Rounded half away from zero; raises zq::EConvertError outside the 64-bit range.
    [[nodiscard]] std::int64_t ToInt64() const;
    /// Rounded to four decimals; raises zq::EConvertError ("BCD overflow") outside the range.
    [[nodiscard]] Currency ToCurrency() const;
    /// At most the given decimals, rounded half away from zero (SAP's rule); fewer stay.
    [[nodiscard]] TBcd Round(int decimals) const;

    [[nodiscard]] int Scale() const { return FScale; }
    /// The number of digits before the point (0 for a value below 1 in magnitude).
    [[nodiscard]] int IntegerDigits() const;
    [[nodiscard]] bool IsNegative() const { return FDigits < 0; }
    [[nodiscard]] bool IsZero() const { return FDigits == 0; }

    /// Compares values, not texts: 1.5 equals 1.50.
    friend std::strong_ordering operator<=>(const TBcd& a, const TBcd& b);
    friend bool operator==(const TBcd& a, const TBcd& b) { return (a <=> b) == 0; }

private:
    constexpr TBcd(__int128 digits, int scale) : FDigits(digits), FScale(scale) {}

    __int128 FDigits = 0;
    int FScale = 0;
};
// Declared here too: a friend declaration alone does not take the header's export visibility.
std::strong_ordering operator<=>(const TBcd& a, const TBcd& b);

Q_DECLARE_METATYPE(TDruvVarDateZQ)
Q_DECLARE_METATYPE(Currency)
Q_DECLARE_METATYPE(TBcd)

// ---- Variants ------------------------------------------------------------------------------------

/// The kinds of value a variant holds in this library, named as the host names them in messages.
enum TDruvVarKindZQ {
    vkEmptyZQ,    // no value (the host's Unassigned): an invalid QVariant
    vkNullZQ,     // the host's Null: a QVariant holding nullptr
    vkStringZQ,   // QString
    vkBytesZQ,    // QByteArray (a byte string)
    vkBooleanZQ,  // bool
    vkByteZQ,     // unsigned char (0..255)
    vkSmallintZQ, // short
    vkIntegerZQ,  // int
    vkInt64ZQ,    // qlonglong
    vkUInt64ZQ,   // qulonglong
    vkDoubleZQ,   // double
    vkCurrencyZQ, // Currency
    vkDateZQ,     // TDruvVarDateZQ
    vkBcdZQ,      // TBcd
    vkOtherZQ     // anything else: converts to nothing
};

/// The conversion table. Each To* accepts every kind it can convert and raises where the host
/// raises: zq::EVariantTypeCastError "Could not convert variant of type (%s) into type (%s)" for
/// Null, unreadable text and kinds without a conversion, zq::EVariantOverflowError "Variant
/// overflow" for numbers outside the target's range. Empty converts to the target's zero.
/// Numbers are read and written with "." and no grouping; text is read after trimming blanks;
/// byte strings are Latin-1 text; dates as text are ISO 8601, the unassigned date-time (no value)
/// an empty text; fractions become integers rounded
/// half away from zero (SAP's rule, which the RFC library applies too).
struct TDruvVariantZQ
{
    [[nodiscard]] static TDruvVarKindZQ KindOf(const QVariant& value);
    /// "Empty", "Null", "UnicodeString", "String", "Boolean", "Byte", "Smallint", "Integer",
    /// "Int64", "UInt64", "Double", "Currency", "Date", "FMTBcd", or Qt's type name.
    [[nodiscard]] static QString KindName(const QVariant& value);
    [[nodiscard]] static bool IsEmpty(const QVariant& value) { return !value.data_ptr().typeInterface(); }
    [[nodiscard]] static bool IsNull(const QVariant& value) { return Holds<std::nullptr_t>(value); }
    /// Empty or Null: no value.
    [[nodiscard]] static bool IsEmptyOrNull(const QVariant& value) { return IsEmpty(value) || IsNull(value); }
    /// Whether the variant holds a T. The type is read in place: QVariant::metaType is a call
    /// into Qt, and the same type description answers without its id.
    template <class T>
    [[nodiscard, gnu::always_inline]] static bool Holds(const QVariant& value)
    {
        const QtPrivate::QMetaTypeInterface* type = value.data_ptr().typeInterface();
        constexpr QMetaType wanted = QMetaType::fromType<T>();
        if (type == wanted.iface())
            return true;
        // Every description of a type of Qt's own carries its id: compared without a call.
        if constexpr (QtPrivate::BuiltinMetaType<T>::value != 0)
            return type && type->typeId.loadRelaxed() == QtPrivate::BuiltinMetaType<T>::value;
        else
            return SameTypeId(QMetaType(type), wanted);
    }
    /// Whether both variants hold values of one type (or both none).
    [[nodiscard]] static bool SameType(const QVariant& a, const QVariant& b)
    {
        const QtPrivate::QMetaTypeInterface* typeA = a.data_ptr().typeInterface();
        const QtPrivate::QMetaTypeInterface* typeB = b.data_ptr().typeInterface();
        return typeA == typeB || SameTypeId(QMetaType(typeA), QMetaType(typeB));
    }
    /// Whether two different type descriptions, either possibly invalid, describe one type.
    [[nodiscard]] static bool SameTypeId(QMetaType a, QMetaType b);

    [[nodiscard]] static QVariant Null();
    [[nodiscard]] static QVariant FromDateTime(TDateTime value) { return QVariant::fromValue(TDruvVarDateZQ{value}); }
    [[nodiscard]] static QVariant FromBcd(const TBcd& value) { return QVariant::fromValue(value); }
    [[nodiscard]] static QVariant FromCurrency(Currency value) { return QVariant::fromValue(value); }
    [[nodiscard]] static QVariant FromByte(std::uint8_t value) { return QVariant::fromValue<uchar>(value); }
    [[nodiscard]] static QVariant FromSmallint(std::int16_t value) { return QVariant::fromValue<short>(value); }
    [[nodiscard]] static QVariant FromUInt64(std::uint64_t value) { return QVariant::fromValue<qulonglong>(value); }

    [[nodiscard]] static QString ToString(const QVariant& value);
    [[nodiscard]] static QByteArray ToBytes(const QVariant& value);
    [[nodiscard]] static std::int32_t ToInteger(const QVariant& value);
    [[nodiscard]] static std::int16_t ToSmallint(const QVariant& value);
    [[nodiscard]] static std::uint8_t ToByte(const QVariant& value);
    [[nodiscard]] static std::int64_t ToInt64(const QVariant& value);
    [[nodiscard]] static std::uint64_t ToUInt64(const QVariant& value);
    [[nodiscard]] static double ToDouble(const QVariant& value);
    [[nodiscard]] static Currency ToCurrency(const QVariant& value);
    [[nodiscard]] static TBcd ToBcd(const QVariant& value);
    [[nodiscard]] static TDateTime ToDateTime(const QVariant& value);

    /// The same kind and the same value. Values of different kinds are never the same, so a
    /// comparison never converts and never raises.
    [[nodiscard]] static bool SameValue(const QVariant& a, const QVariant& b);
};

#pragma GCC visibility pop
