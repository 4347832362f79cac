/*
 * Implements form property values: the names of value kinds, conversion between long double and
 * the stored 80-bit float bytes, factories that pick or check a kind, accessors that check the
 * kind, and exact equality. Every FormValue pairs a kind with a variant payload, and both are set
 * only through the private constructor the factories call. Several kinds share one payload type:
 * all integer kinds and Currency use std::int64_t, Double and Date use double, and the string
 * kinds and Identifier use QString. Each accessor therefore checks the kind before calling
 * std::get, and raises FormError through wrongKind when the kind does not match.
 */
#include "zqFormValue.h"

#include "zqFormAnsi_p.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace zq::platform {

namespace {

// The exponent bias of the 80-bit format: 1.0 is stored with biased exponent 16383.
constexpr int extendedBias = 16383;
// The 15 exponent bits; all of them set marks an infinity or a NaN.
constexpr std::uint16_t extendedExponentMask = 0x7FFF;
// The explicit integer bit of the 80-bit mantissa, set in every normal value.
constexpr std::uint64_t extendedIntegerBit = std::uint64_t(1) << 63;

} // namespace

QString formValueKindName(FormValueKind kind)
{
    switch (kind) {
    case FormValueKind::Null: return QStringLiteral("Null");
    case FormValueKind::List: return QStringLiteral("List");
    case FormValueKind::Int8: return QStringLiteral("Int8");
    case FormValueKind::Int16: return QStringLiteral("Int16");
    case FormValueKind::Int32: return QStringLiteral("Int32");
    case FormValueKind::Extended: return QStringLiteral("Extended");
    case FormValueKind::String: return QStringLiteral("String");
    case FormValueKind::Identifier: return QStringLiteral("Identifier");
    case FormValueKind::False: return QStringLiteral("False");
    case FormValueKind::True: return QStringLiteral("True");
    case FormValueKind::Binary: return QStringLiteral("Binary");
    case FormValueKind::Set: return QStringLiteral("Set");
    case FormValueKind::LongString: return QStringLiteral("LongString");
    case FormValueKind::Nil: return QStringLiteral("Nil");
    case FormValueKind::Collection: return QStringLiteral("Collection");
    case FormValueKind::Single: return QStringLiteral("Single");
    case FormValueKind::Currency: return QStringLiteral("Currency");
    case FormValueKind::Date: return QStringLiteral("Date");
    case FormValueKind::WideString: return QStringLiteral("WideString");
    case FormValueKind::Int64: return QStringLiteral("Int64");
    case FormValueKind::Utf8String: return QStringLiteral("Utf8String");
    case FormValueKind::Double: return QStringLiteral("Double");
    }
    // A value cast from a number that names no enumerator ends up here as "kind n".
    return QStringLiteral("kind %1").arg(int(kind));
}

// --- FormExtended ---------------------------------------------------------------------------

FormExtended FormExtended::fromLongDouble(long double value) noexcept
{
    // Taken from signbit so that -0 and a negative NaN keep their sign.
    std::uint16_t signExponent = std::signbit(value) ? 0x8000 : 0;
    std::uint64_t mantissa = 0;
    if (std::isnan(value)) {
        signExponent |= extendedExponentMask;
        // Every NaN becomes this one pattern, the integer bit plus the top fraction bit; the
        // input's payload is not kept.
        mantissa = extendedIntegerBit | (extendedIntegerBit >> 1); // the quiet NaN
    } else if (std::isinf(value)) {
        signExponent |= extendedExponentMask;
        mantissa = extendedIntegerBit;
    } else if (value != 0) {
        const long double magnitude = std::fabs(value);
        int exponent2 = 0;
        (void)std::frexp(magnitude, &exponent2); // magnitude = m * 2^exponent2, m in [0.5, 1)
        int biased = exponent2 - 1 + extendedBias;
        long double scaled = 0;
        if (biased >= 1) {
            // The mantissa with its integer bit at bit 63; rounding matters only where long
            // double is wider than 64 bits.
            scaled = std::nearbyint(std::ldexp(magnitude, 64 - exponent2));
            // Scaling by 2^(64 - exponent2) puts the mantissa in [2^63, 2^64); 1.0 gives exactly
            // 2^63. If rounding carries to 2^64, the mantissa becomes 2^63 and the exponent goes
            // up one.
            if (scaled >= std::ldexp(1.0L, 64)) {
                scaled = std::ldexp(1.0L, 63);
                ++biased;
            }
        } else {
            // Denormal: the value is mantissa * 2^(1 - bias - 63).
            scaled = std::nearbyint(std::ldexp(magnitude, extendedBias + 62));
            // If rounding carries a denormal up to 2^63, it becomes the smallest normal: biased
            // exponent 1 with the same mantissa bits.
            biased = scaled >= std::ldexp(1.0L, 63) ? 1 : 0;
        }
        mantissa = static_cast<std::uint64_t>(scaled);
        // An exponent past 32766, from a long double wider than 80 bits or from a rounding carry,
        // becomes infinity with the sign kept.
        if (biased >= extendedExponentMask) {
            biased = extendedExponentMask;
            mantissa = extendedIntegerBit;
        }
        signExponent |= static_cast<std::uint16_t>(biased);
    }
    FormExtended result;
    // The mantissa goes in bytes 0-7 and the sign and exponent in bytes 8-9, little-endian
    // whatever the host's byte order.
    qToLittleEndian(mantissa, result.bytes.data());
    qToLittleEndian(signExponent, result.bytes.data() + 8);
    return result;
}

// Exponent 0x7FFF reads as infinity when every mantissa bit below the integer bit is zero (the
// shift drops that bit), and otherwise as a NaN without its payload. Any other value is mantissa *
// 2^(e - 16383 - 63), with exponent 0 treated as 1 for denormals. For example, mantissa 2^63 with
// e = 16383 gives 1.0.
long double FormExtended::toLongDouble() const noexcept
{
    const auto mantissa = qFromLittleEndian<std::uint64_t>(bytes.data());
    const auto signExponent = qFromLittleEndian<std::uint16_t>(bytes.data() + 8);
    const int exponent = signExponent & extendedExponentMask;
    long double magnitude = 0;
    if (exponent == extendedExponentMask)
        magnitude = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                         : std::numeric_limits<long double>::quiet_NaN();
    else
        magnitude = std::ldexp(static_cast<long double>(mantissa),
                               std::max(exponent, 1) - extendedBias - 63);
    return (signExponent & 0x8000) ? -magnitude : magnitude;
}

// --- FormValue ------------------------------------------------------------------------------

FormValue::FormValue() noexcept = default;
FormValue::FormValue(const FormValue &other) = default;
FormValue::FormValue(FormValue &&other) noexcept = default;
FormValue &FormValue::operator=(const FormValue &other) = default;
FormValue &FormValue::operator=(FormValue &&other) noexcept = default;
FormValue::~FormValue() = default;

// The only constructor that sets a kind; each factory passes the payload that its kind's accessor
// expects.
FormValue::FormValue(FormValueKind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload))
{
}

FormValue FormValue::nil()
{
    return {FormValueKind::Nil, {}};
}

FormValue FormValue::boolean(bool value)
{
    return {value ? FormValueKind::True : FormValueKind::False, {}};
}

FormValueKind FormValue::integerKindFor(std::int64_t value) noexcept
{
    // The checks run from narrowest to widest: 100 gives Int8, 200 gives Int16, 70000 gives Int32,
    // and 2^31 gives Int64.
    if (value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max())
        return FormValueKind::Int8;
    if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max())
        return FormValueKind::Int16;
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
        return FormValueKind::Int32;
    return FormValueKind::Int64;
}

FormValue FormValue::integer(std::int64_t value)
{
    return {integerKindFor(value), value};
}

// For example, 300 with Int8 fails because integerKindFor(300) is Int16, whose value 3 is above
// Int8's 2. Int64 (19) is exempt, since it holds any std::int64_t.
FormValue FormValue::integer(std::int64_t value, FormValueKind kind)
{
    if (!isFormIntegerKind(kind))
        throw FormError(QStringLiteral("%1 is not an integer kind").arg(formValueKindName(kind)));
    // The kinds are ordered by width, so a kind holds the value when it is at least as wide as
    // the smallest one that does (Int64 is the widest and the last).
    if (kind < integerKindFor(value) && kind != FormValueKind::Int64)
        throw FormError(QStringLiteral("%1 cannot hold the integer %2").arg(formValueKindName(kind)).arg(value));
    return {kind, value};
}

FormValue FormValue::extended(long double value)
{
    // Rounds to the nearest 80-bit pattern; the FormExtended overload below stores the given bytes
    // unchanged.
    return {FormValueKind::Extended, FormExtended::fromLongDouble(value)};
}

FormValue FormValue::extended(FormExtended bits)
{
    return {FormValueKind::Extended, bits};
}

FormValue FormValue::doubleFloat(double value)
{
    return {FormValueKind::Double, value};
}

FormValue FormValue::single(float value)
{
    return {FormValueKind::Single, value};
}

FormValue FormValue::currency(std::int64_t tenThousandths)
{
    // The amount times 10 000, so 1.5 is passed as 15000.
    return {FormValueKind::Currency, tenThousandths};
}

FormValue FormValue::date(double days)
{
    return {FormValueKind::Date, days};
}

// A string of 300 ANSI characters gives LongString. Text with characters outside Windows-1252
// gives Utf8String, or WideString when it holds a lone surrogate.
FormValueKind FormValue::stringKindFor(QStringView value)
{
    if (formdetail::fitsAnsi(value))
        return value.size() <= 255 ? FormValueKind::String : FormValueKind::LongString;
    return value.isValidUtf16() ? FormValueKind::Utf8String : FormValueKind::WideString;
}

FormValue FormValue::string(QString value)
{
    const FormValueKind kind = stringKindFor(value);
    return {kind, std::move(value)};
}

// The checks depend on the kind: a 256-character ASCII text fails as String but passes as
// LongString, and WideString accepts any text.
FormValue FormValue::string(QString value, FormValueKind kind)
{
    if (!isFormStringKind(kind))
        throw FormError(QStringLiteral("%1 is not a string kind").arg(formValueKindName(kind)));
    if (kind == FormValueKind::String && value.size() > 255)
        throw FormError(QStringLiteral("A String value holds at most 255 characters, not %1").arg(value.size()));
    if ((kind == FormValueKind::String || kind == FormValueKind::LongString) && !formdetail::fitsAnsi(value))
        throw FormError(QStringLiteral("%1 holds only Windows-1252 characters").arg(formValueKindName(kind)));
    if (kind == FormValueKind::Utf8String && !value.isValidUtf16())
        throw FormError(QStringLiteral("A Utf8String value cannot hold a lone surrogate"));
    return {kind, std::move(value)};
}

FormValue FormValue::identifier(QString name)
{
    // The name is not checked here; the writers decide whether a name is acceptable.
    return {FormValueKind::Identifier, std::move(name)};
}

FormValue FormValue::set(QStringList elements)
{
    return {FormValueKind::Set, std::move(elements)};
}

FormValue FormValue::binary(QByteArray data)
{
    return {FormValueKind::Binary, std::move(data)};
}

FormValue FormValue::list(std::vector<FormValue> items)
{
    return {FormValueKind::List, std::move(items)};
}

FormValue FormValue::collection(std::vector<FormCollectionItem> items)
{
    return {FormValueKind::Collection, std::move(items)};
}

// Raises an error such as "The form value is Int8, not a string"; it never returns, which lets the
// accessors end without a return.
void FormValue::wrongKind(const char *wanted) const
{
    throw FormError(QStringLiteral("The form value is %1, not %2")
                        .arg(formValueKindName(m_kind), QLatin1StringView(wanted)));
}

std::int64_t FormValue::toInteger() const
{
    if (!isInteger())
        wrongKind("an integer");
    return std::get<std::int64_t>(m_payload);
}

bool FormValue::toBoolean() const
{
    if (!isBoolean())
        wrongKind("a boolean");
    return m_kind == FormValueKind::True;
}

// Currency is divided in long double, so 15000 gives 1.5; any kind other than a float kind reaches
// wrongKind.
long double FormValue::toFloat() const
{
    if (m_kind == FormValueKind::Extended)
        return std::get<FormExtended>(m_payload).toLongDouble();
    if (m_kind == FormValueKind::Double || m_kind == FormValueKind::Date)
        return std::get<double>(m_payload);
    if (m_kind == FormValueKind::Single)
        return std::get<float>(m_payload);
    if (m_kind == FormValueKind::Currency)
        return static_cast<long double>(std::get<std::int64_t>(m_payload)) / 10000;
    wrongKind("a float");
}

FormExtended FormValue::toExtended() const
{
    if (m_kind != FormValueKind::Extended)
        wrongKind("Extended");
    return std::get<FormExtended>(m_payload);
}

float FormValue::toSingle() const
{
    if (m_kind != FormValueKind::Single)
        wrongKind("Single");
    return std::get<float>(m_payload);
}

double FormValue::toDouble() const
{
    // Date shares the double payload with Double, so this accessor reads both.
    if (m_kind != FormValueKind::Double && m_kind != FormValueKind::Date)
        wrongKind("Double or Date");
    return std::get<double>(m_payload);
}

std::int64_t FormValue::toCurrency() const
{
    if (m_kind != FormValueKind::Currency)
        wrongKind("Currency");
    return std::get<std::int64_t>(m_payload);
}

// The reference points into the payload and stays valid only while this value is alive and not
// assigned to.
const QString &FormValue::toString() const
{
    if (!isString())
        wrongKind("a string");
    return std::get<QString>(m_payload);
}

const QString &FormValue::toIdentifier() const
{
    if (m_kind != FormValueKind::Identifier)
        wrongKind("an identifier");
    return std::get<QString>(m_payload);
}

const QStringList &FormValue::toSet() const
{
    if (m_kind != FormValueKind::Set)
        wrongKind("a set");
    return std::get<QStringList>(m_payload);
}

const QByteArray &FormValue::toBinary() const
{
    if (m_kind != FormValueKind::Binary)
        wrongKind("binary data");
    return std::get<QByteArray>(m_payload);
}

const std::vector<FormValue> &FormValue::toList() const
{
    if (m_kind != FormValueKind::List)
        wrongKind("a list");
    return std::get<std::vector<FormValue>>(m_payload);
}

const std::vector<FormCollectionItem> &FormValue::toCollection() const
{
    if (m_kind != FormValueKind::Collection)
        wrongKind("a collection");
    return std::get<std::vector<FormCollectionItem>>(m_payload);
}

bool FormValue::operator==(const FormValue &other) const
{
    // Comparing kinds first makes Int8 5 and Int32 5 unequal. Equal variant indexes guarantee that
    // std::get<T> on the other payload finds T.
    if (m_kind != other.m_kind || m_payload.index() != other.m_payload.index())
        return false;
    return std::visit(
        [&other](const auto &mine) {
            using T = std::decay_t<decltype(mine)>;
            const T &theirs = std::get<T>(other.m_payload);
            // Floats by their bits: NaN equals itself, 0 and -0 differ.
            if constexpr (std::is_same_v<T, double>)
                return std::bit_cast<std::uint64_t>(mine) == std::bit_cast<std::uint64_t>(theirs);
            else if constexpr (std::is_same_v<T, float>)
                return std::bit_cast<std::uint32_t>(mine) == std::bit_cast<std::uint32_t>(theirs);
            else
                return mine == theirs;
        },
        m_payload);
}

} // namespace zq::platform
