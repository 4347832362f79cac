#pragma once
// Property values of form objects.
//
// A value has one kind for each value tag of the binary form (the enumerators carry the tag
// numbers), so a value read from a binary form knows its width or encoding and is written back
// byte for byte: an Int32 that would fit in 8 bits stays an Int32, a LongString of 10 characters
// stays a LongString. Values made by the plain factories (integer(v), string(s)) get the kind the
// format's writers choose:
//   integers  the smallest of Int8, Int16, Int32 that holds the value, Int64 beyond 32 bits
//   strings   String when every character is in the ANSI code page (Windows-1252) and there are
//             at most 255; LongString when they are all ANSI but more; otherwise Utf8String, or
//             WideString when the text holds a lone surrogate (UTF-8 cannot carry that).
// The factories taking a kind refuse (FormError) a kind that cannot hold the value.
//
// What each kind holds:
//   Null                  nothing; only a property value (a list cannot hold it)
//   List                  std::vector<FormValue>
//   Int8 Int16 Int32 Int64  std::int64_t, within the width
//   Extended              FormExtended, the 10 bytes of an x87 80-bit float as stored
//   Double, Date          double (Date: days since 1899-12-30, the fraction the time of day)
//   Single                float
//   Currency              std::int64_t, the amount in ten-thousandths
//   String LongString WideString Utf8String   QString; String and LongString only characters
//                         of Windows-1252 (its five unassigned bytes read as the C1 controls of
//                         the same value), so they encode back to the bytes they came from
//   Identifier            QString (an enumeration value, a method or component reference)
//   False True Nil        nothing
//   Binary                QByteArray
//   Set                   QStringList of element names
//   Collection            std::vector<FormCollectionItem>
//
// The accessors (toInteger() ...) raise FormError when the value is of another kind.
// Equality compares kind and content exactly: floats by their bits.
//
// Thread rule: values are plain data; const access from several threads is safe.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "forms/zqFormError.h"

namespace zq::platform {

enum class FormValueKind : std::uint8_t {
    Null = 0,
    List = 1,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    Extended = 5,
    String = 6,
    Identifier = 7,
    False = 8,
    True = 9,
    Binary = 10,
    Set = 11,
    LongString = 12,
    Nil = 13,
    Collection = 14,
    Single = 15,
    Currency = 16,
    Date = 17,
    WideString = 18,
    Int64 = 19,
    Utf8String = 20,
    Double = 21,
};

// The enumerator's name ("Int8", "Utf8String", ...), for messages.
[[nodiscard]] QString formValueKindName(FormValueKind kind);

[[nodiscard]] constexpr bool isFormIntegerKind(FormValueKind kind) noexcept
{
    return kind == FormValueKind::Int8 || kind == FormValueKind::Int16
        || kind == FormValueKind::Int32 || kind == FormValueKind::Int64;
}

[[nodiscard]] constexpr bool isFormStringKind(FormValueKind kind) noexcept
{
    return kind == FormValueKind::String || kind == FormValueKind::LongString
        || kind == FormValueKind::WideString || kind == FormValueKind::Utf8String;
}

// Extended, Double, Single, Currency and Date.
[[nodiscard]] constexpr bool isFormFloatKind(FormValueKind kind) noexcept
{
    return kind == FormValueKind::Extended || kind == FormValueKind::Double
        || kind == FormValueKind::Single || kind == FormValueKind::Currency
        || kind == FormValueKind::Date;
}

// An x87 80-bit float as stored: 64-bit mantissa (explicit integer bit) in bytes 0-7, then the
// 15-bit exponent biased by 16383 and the sign in bytes 8-9, little-endian. Kept as bytes so
// that any pattern (NaN payloads, denormals) survives a read and write unchanged.
struct FormExtended
{
    std::array<std::uint8_t, 10> bytes{};

    // The nearest 80-bit float (exact where long double is the x87 format or wider).
    [[nodiscard]] static FormExtended fromLongDouble(long double value) noexcept;
    [[nodiscard]] long double toLongDouble() const noexcept;

    bool operator==(const FormExtended &) const = default;
};

struct FormCollectionItem;

class FormValue final
{
public:
    // A Null value.
    FormValue() noexcept;
    FormValue(const FormValue &other);
    FormValue(FormValue &&other) noexcept;
    FormValue &operator=(const FormValue &other);
    FormValue &operator=(FormValue &&other) noexcept;
    ~FormValue();

    [[nodiscard]] static FormValue null() { return {}; }
    [[nodiscard]] static FormValue nil();
    // False or True.
    [[nodiscard]] static FormValue boolean(bool value);
    [[nodiscard]] static FormValue integer(std::int64_t value);
    // kind is Int8, Int16, Int32 or Int64 and must hold value.
    [[nodiscard]] static FormValue integer(std::int64_t value, FormValueKind kind);
    [[nodiscard]] static FormValue extended(long double value);
    [[nodiscard]] static FormValue extended(FormExtended bits);
    [[nodiscard]] static FormValue doubleFloat(double value);
    [[nodiscard]] static FormValue single(float value);
    [[nodiscard]] static FormValue currency(std::int64_t tenThousandths);
    [[nodiscard]] static FormValue date(double days);
    [[nodiscard]] static FormValue string(QString value);
    // kind is one of the four string kinds and must hold value: String at most 255 characters,
    // String and LongString only Windows-1252 characters, Utf8String no lone surrogate.
    [[nodiscard]] static FormValue string(QString value, FormValueKind kind);
    [[nodiscard]] static FormValue identifier(QString name);
    [[nodiscard]] static FormValue set(QStringList elements);
    [[nodiscard]] static FormValue binary(QByteArray data);
    [[nodiscard]] static FormValue list(std::vector<FormValue> items);
    [[nodiscard]] static FormValue collection(std::vector<FormCollectionItem> items);

    [[nodiscard]] FormValueKind kind() const noexcept { return m_kind; }
    [[nodiscard]] bool isInteger() const noexcept { return isFormIntegerKind(m_kind); }
    [[nodiscard]] bool isString() const noexcept { return isFormStringKind(m_kind); }
    [[nodiscard]] bool isFloat() const noexcept { return isFormFloatKind(m_kind); }
    [[nodiscard]] bool isBoolean() const noexcept
    {
        return m_kind == FormValueKind::False || m_kind == FormValueKind::True;
    }

    // Integer kinds.
    [[nodiscard]] std::int64_t toInteger() const;
    // False and True.
    [[nodiscard]] bool toBoolean() const;
    // Every float kind: Currency as the amount (ten-thousandths / 10 000), Date as days.
    [[nodiscard]] long double toFloat() const;
    // Extended: the stored bytes.
    [[nodiscard]] FormExtended toExtended() const;
    // Single, and Double or Date, exact.
    [[nodiscard]] float toSingle() const;
    [[nodiscard]] double toDouble() const;
    // Currency: ten-thousandths, exact.
    [[nodiscard]] std::int64_t toCurrency() const;
    // The four string kinds.
    [[nodiscard]] const QString &toString() const;
    [[nodiscard]] const QString &toIdentifier() const;
    [[nodiscard]] const QStringList &toSet() const;
    [[nodiscard]] const QByteArray &toBinary() const;
    [[nodiscard]] const std::vector<FormValue> &toList() const;
    [[nodiscard]] const std::vector<FormCollectionItem> &toCollection() const;

    bool operator==(const FormValue &other) const;

    // The kind the plain factories choose.
    [[nodiscard]] static FormValueKind integerKindFor(std::int64_t value) noexcept;
    [[nodiscard]] static FormValueKind stringKindFor(QStringView value);

private:
    using Payload = std::variant<std::monostate, std::int64_t, double, float, FormExtended,
                                 QString, QByteArray, QStringList, std::vector<FormValue>,
                                 std::vector<FormCollectionItem>>;

    FormValue(FormValueKind kind, Payload payload);
    [[noreturn]] void wrongKind(const char *wanted) const;

    FormValueKind m_kind = FormValueKind::Null;
    Payload m_payload;
};

// One property: a name (dotted for nested values, "Font.Name") and its value.
struct FormProperty
{
    QString name;
    FormValue value;

    bool operator==(const FormProperty &) const = default;
};

// An item of a collection value: its properties and, when the form gives one, its order (an
// integer-kind value, "item [n]" in the text form).
struct FormCollectionItem
{
    std::optional<FormValue> order;
    std::vector<FormProperty> properties;

    bool operator==(const FormCollectionItem &) const = default;
};

} // namespace zq::platform
