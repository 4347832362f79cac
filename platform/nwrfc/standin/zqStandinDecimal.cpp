/*
 * Converts decimal numbers between text, packed BCD fields, IEEE 754 decimal64 and decimal128 in
 * the binary integer encoding, doubles and 64-bit integers, meeting in Decimal: a sign, a digit
 * string without leading zeros and a power-of-ten exponent, so the value is digits × 10^exponent.
 * parseDecimal and parseDecfloatSpecial turn text into a Decimal or a special kind, while
 * fixedText and decfloatText turn values back into text. dropDigits and withScale do the rounding,
 * half away from zero on the first dropped digit, that the packed, decfloat and integer writers
 * need before they check their limits. Decfloat bytes are copied to and from host-order integers.
 */
#include "zqStandinDecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zq::standin {

namespace {

using u128 = unsigned __int128;

// Beyond any length a container can hold; keeps exponent arithmetic far from int overflow.
constexpr long long kExponentLimit = 1'000'000'000;

// Only the ASCII digits count; other Unicode digits are rejected by the parsers.
bool isDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

// An all-zero string becomes empty, which is how every writer here holds zero: "007" -> "7", "000"
// -> "".
void stripLeadingZeros(std::string& digits)
{
    const auto first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() : first);
}

// Adds one to a digit string ("199" -> "200", "99" -> "100", "" -> "1").
void increment(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Precision is the number of coefficient digits. Bias is added to the exponent to give the
// unsigned stored field, so decimal64's smallest exponent -398 is stored as 0.
struct DecfloatFormat
{
    unsigned precision;
    int minExponent; // of the coefficient taken as an integer
    int maxExponent;
    int bias;
};

// Eight bytes select decimal64; any other size is read as decimal128.
DecfloatFormat formatOf(unsigned bytes) noexcept
{
    return bytes == 8 ? DecfloatFormat{16, -398, 369, 398} : DecfloatFormat{34, -6176, 6111, 6176};
}

// Digits come out least significant first and are reversed; a zero coefficient gives the empty
// string that stands for zero.
std::string toDigits(u128 coefficient)
{
    std::string digits;
    while (coefficient) {
        digits.push_back(char('0' + int(coefficient % 10)));
        coefficient /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// Narrows [begin, end) to the text without leading and trailing blanks; positions stay the text's.
void trimBlanks(std::u16string_view text, std::size_t& begin, std::size_t& end)
{
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
}

} // namespace

// Accepts blanks, an optional sign, digits with an optional point and fraction, then an optional
// exponent. Empty or blank-only text is zero and succeeds. At least one mantissa digit is needed,
// so ".5" and "5." parse but "." does not. On failure badPosition is the index in text of the
// first character refused. Example: " -12.50E1 " gives digits "1250", two fraction digits and
// exponent 1, so exponent -1: -125.0.
bool parseDecimal(std::u16string_view text, Decimal& value, std::size_t& badPosition)
{
    value = Decimal{};
    std::size_t i = 0;
    std::size_t end = text.size();
    trimBlanks(text, i, end);
    if (i == end)
        return true;

    if (text[i] == u'-' || text[i] == u'+')
        value.negative = text[i++] == u'-';
    std::string digits;
    long long fractionDigits = 0;
    bool anyDigit = false;
    while (i < end && isDigit(text[i])) {
        digits.push_back(char(text[i++]));
        anyDigit = true;
    }
    if (i < end && text[i] == u'.') {
        ++i;
        while (i < end && isDigit(text[i])) {
            digits.push_back(char(text[i++]));
            ++fractionDigits;
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        badPosition = i;
        return false;
    }
    long long exponent = 0;
    if (i < end && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < end && (text[i] == u'-' || text[i] == u'+'))
            negativeExponent = text[i++] == u'-';
        if (i == end || !isDigit(text[i])) {
            badPosition = i;
            return false;
        }
        while (i < end && isDigit(text[i])) {
            // The exponent saturates at kExponentLimit instead of overflowing, so
            // "1E99999999999999999999" still parses.
            exponent = std::min(exponent * 10 + (text[i++] - u'0'), kExponentLimit);
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != end) {
        badPosition = i;
        return false;
    }
    stripLeadingZeros(digits);
    value.digits = std::move(digits);
    // The clamp keeps the combined exponent inside int even when both parts sit near their limits.
    value.exponent = int(std::clamp(exponent - fractionDigits, -kExponentLimit, kExponentLimit));
    // "-0.00" reads as positive zero, so no writer sees a negative zero.
    if (value.isZero())
        value.negative = false;
    return true;
}

// Removes count trailing digits and raises the exponent by count, rounding half up on the
// magnitude. Example: 12355e-2 with count 2 keeps "123", sees '5' and gives 124e0. Dropping every
// digit checks the first one ("7" with count 1 becomes 1e1); dropping more digits than exist gives
// zero. A carry can lengthen the result ("99" -> "100").
Decimal dropDigits(const Decimal& value, std::size_t count)
{
    Decimal result;
    result.negative = value.negative;
    result.exponent = int(std::min<long long>(value.exponent + (long long)count, kExponentLimit));
    if (count == 0)
        return value;
    if (count <= value.digits.size()) {
        const std::size_t keep = value.digits.size() - count;
        result.digits = value.digits.substr(0, keep);
        if (value.digits[keep] >= '5')
            increment(result.digits);
    }
    if (result.isZero())
        result.negative = false;
    return result;
}

// Returns the value with exponent -scale: zeros are appended when the scale grows, digits rounded
// off when it shrinks. Example: 15e-1 at scale 3 becomes 1500e-3; at scale 0 it rounds to 2e0.
Decimal withScale(const Decimal& value, int scale)
{
    const long long shift = (long long)value.exponent + scale;
    if (shift < 0)
        return dropDigits(value, std::size_t(-shift));
    Decimal result = value;
    if (!result.isZero())
        result.digits.append(std::size_t(shift), '0');
    result.exponent = -scale;
    return result;
}

// The exponent is not read: the digits are taken as already scaled by 10^decimals, as
// withScale(value, decimals) leaves them. Short strings are zero-padded so at least one digit
// precedes the point: digits "5" with two decimals give "0.05", zero gives "0.00". With no
// decimals no point is written.
std::u16string fixedText(const Decimal& value, unsigned decimals)
{
    std::u16string text;
    text.reserve(value.digits.size() + decimals + 3);
    if (value.negative && !value.isZero())
        text.push_back(u'-');
    std::string digits = value.digits;
    if (digits.size() < decimals + 1)
        digits.insert(0, decimals + 1 - digits.size(), '0');
    const std::size_t point = digits.size() - decimals;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i == point)
            text.push_back(u'.');
        text.push_back(char16_t(digits[i]));
    }
    return text;
}

// Fails without writing when the digits rounded to decimals need more than 2 * length - 1 nibbles.
// Example: length 3, decimals 2 and -12.345 round to "1235" and give bytes 01 23 5D; sign C marks
// a positive value or zero, D a negative one.
bool toPacked(const Decimal& value, unsigned decimals, unsigned char* target, unsigned length)
{
    const unsigned capacity = 2 * length - 1;
    // Rounding adds at most one digit: anything longer cannot fit, and is not padded first.
    if (!value.isZero() && value.integerDigits() > (long long)(capacity - decimals) + 1)
        return false;
    const Decimal scaled = withScale(value, int(decimals));
    if (scaled.digits.size() > capacity)
        return false;
    std::memset(target, 0, length);
    // Nibble k of the 2 * length nibbles: the digits end at nibble capacity - 1, the sign follows.
    const std::size_t first = capacity - scaled.digits.size();
    for (std::size_t i = 0; i < scaled.digits.size(); ++i) {
        const std::size_t nibble = first + i;
        const auto digit = static_cast<unsigned char>(scaled.digits[i] - '0');
        target[nibble / 2] |= nibble % 2 ? digit : static_cast<unsigned char>(digit << 4);
    }
    target[length - 1] |= scaled.negative && !scaled.isZero() ? 0x0D : 0x0C;
    return true;
}

// Reads 2 * length - 1 digit nibbles, skipping leading zeros, then the sign nibble. Any digit
// nibble above 9 or a sign nibble below A fails. Signs B and D are negative, A, C, E and F
// positive, and zero is never negative. Bytes 01 23 5D with two decimals read as -12.35.
bool fromPacked(const unsigned char* source, unsigned length, unsigned decimals, Decimal& value)
{
    value = Decimal{};
    const unsigned capacity = 2 * length - 1;
    value.digits.reserve(capacity);
    for (unsigned nibble = 0; nibble < capacity; ++nibble) {
        const unsigned digit = nibble % 2 ? source[nibble / 2] & 0x0F : source[nibble / 2] >> 4;
        if (digit > 9)
            return false;
        if (digit || !value.digits.empty())
            value.digits.push_back(char('0' + digit));
    }
    const unsigned sign = source[length - 1] & 0x0F;
    if (sign < 0x0A)
        return false;
    value.negative = (sign == 0x0B || sign == 0x0D) && !value.isZero();
    value.exponent = -int(decimals);
    return true;
}

// Rounds to the format's precision, then rounds off digits below the smallest exponent, possibly
// down to zero. An exponent above the largest is met by padding the coefficient with zeros,
// failing only when that would exceed the precision. Example: 1.5 in decimal64 stores biased
// exponent 397 and coefficient 15.
bool toDecfloat(const Decimal& value, unsigned char* target, unsigned bytes)
{
    const DecfloatFormat format = formatOf(bytes);
    Decimal d = value;
    if (d.digits.size() > format.precision) {
        d = dropDigits(d, d.digits.size() - format.precision);
        if (d.digits.size() > format.precision) // carried into a new digit: the last is a zero
            d = dropDigits(d, 1);
    }
    if (d.exponent < format.minExponent)
        d = dropDigits(d, std::size_t((long long)format.minExponent - d.exponent));
    if (d.exponent > format.maxExponent) {
        const long long padding = (long long)d.exponent - format.maxExponent;
        if (!d.isZero() && (long long)d.digits.size() + padding > (long long)format.precision)
            return false;
        if (!d.isZero())
            d.digits.append(std::size_t(padding), '0');
        d.exponent = format.maxExponent;
    }

    u128 coefficient = 0;
    for (const char digit : d.digits)
        coefficient = coefficient * 10 + unsigned(digit - '0');
    // After the clamps the biased exponent lies in 0..767 for decimal64 and 0..12287 for
    // decimal128, within the 10 and 14 bits it is given.
    const u128 biased = u128(unsigned(d.exponent + format.bias));
    const u128 sign = d.negative && !d.isZero() ? 1 : 0;
    if (bytes == 8) {
        std::uint64_t bits;
        const std::uint64_t c = std::uint64_t(coefficient);
        if (c < (std::uint64_t(1) << 53)) {
            bits = std::uint64_t(sign) << 63 | std::uint64_t(biased) << 53 | c;
        } else {
            // Large coefficients carry the implicit leading bits 100 behind the marker 11.
            bits = std::uint64_t(sign) << 63 | std::uint64_t(3) << 61 | std::uint64_t(biased) << 51
                   | (c & ((std::uint64_t(1) << 51) - 1));
        }
        std::memcpy(target, &bits, 8);
    } else {
        // 10^34 - 1 < 2^113: every coefficient fits the small form.
        const u128 bits = sign << 127 | biased << 113 | coefficient;
        std::memcpy(target, &bits, 16);
    }
    return true;
}

// The sign bit is set on value before special kinds return, so a negative infinity keeps its sign.
// Combination bits 11110 mean infinity and 11111 NaN, with the next bit choosing NaN.
DecfloatKind fromDecfloat(const unsigned char* source, unsigned bytes, Decimal& value)
{
    value = Decimal{};
    const DecfloatFormat format = formatOf(bytes);
    u128 coefficient = 0;
    int biased = 0;
    if (bytes == 8) {
        std::uint64_t bits;
        std::memcpy(&bits, source, 8);
        value.negative = bits >> 63;
        if ((bits >> 61 & 3) == 3) {
            if ((bits >> 59 & 0xF) == 0xF)
                return (bits >> 58 & 1) ? DecfloatKind::NaN : DecfloatKind::Infinity;
            biased = int(bits >> 51 & 0x3FF);
            coefficient = (std::uint64_t(1) << 53) | (bits & ((std::uint64_t(1) << 51) - 1));
        } else {
            biased = int(bits >> 53 & 0x3FF);
            coefficient = bits & ((std::uint64_t(1) << 53) - 1);
        }
    } else {
        u128 bits;
        std::memcpy(&bits, source, 16);
        value.negative = bool(bits >> 127);
        if (unsigned(bits >> 125 & 3) == 3) {
            if (unsigned(bits >> 123 & 0xF) == 0xF)
                return unsigned(bits >> 122 & 1) ? DecfloatKind::NaN : DecfloatKind::Infinity;
            biased = int(bits >> 111 & 0x3FFF);
            coefficient = 0; // never canonical for decimal128
        } else {
            biased = int(bits >> 113 & 0x3FFF);
            coefficient = bits & ((u128(1) << 113) - 1);
        }
    }
    // The limit is 10^precision; 10^34 still fits in 128 bits.
    u128 limit = 1;
    for (unsigned i = 0; i < format.precision; ++i)
        limit *= 10;
    if (coefficient >= limit) // non-canonical coefficients read as zero
        coefficient = 0;
    value.digits = toDigits(coefficient);
    value.exponent = biased - format.bias;
    return DecfloatKind::Finite;
}

// After blanks and an optional sign, matches "nan", "infinity" or "inf" in any ASCII case. Returns
// false with kind Finite for anything else, though negative may already hold a sign it read. "
// -INF " gives Infinity, negative.
bool parseDecfloatSpecial(std::u16string_view text, DecfloatKind& kind, bool& negative)
{
    kind = DecfloatKind::Finite;
    negative = false;
    std::size_t i = 0;
    std::size_t end = text.size();
    trimBlanks(text, i, end);
    if (i < end && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const auto is = [&](std::u16string_view word) {
        if (end - i != word.size())
            return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            const char16_t c = text[i + k];
            if ((c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) != word[k])
                return false;
        }
        return true;
    };
    if (is(u"nan"))
        kind = DecfloatKind::NaN;
    else if (is(u"infinity") || is(u"inf"))
        kind = DecfloatKind::Infinity;
    return kind != DecfloatKind::Finite;
}

void storeDecfloatSpecial(DecfloatKind kind, bool negative, unsigned char* target, unsigned bytes)
{
    // The combination field's top bits: 11110 for infinity, 11111 (and a clear signalling bit)
    // for a quiet NaN, the sign bit in front (infinity's only).
    const bool isNaN = kind == DecfloatKind::NaN;
    // The top byte is 0x78 for infinity, 0xF8 for negative infinity and 0x7C for NaN; every other
    // bit is zero.
    const unsigned top = (negative && !isNaN ? 0x80u : 0u) | (isNaN ? 0x7Cu : 0x78u);
    if (bytes == 8) {
        const std::uint64_t bits = std::uint64_t(top) << 56;
        std::memcpy(target, &bits, 8);
    } else {
        const u128 bits = u128(top) << 120;
        std::memcpy(target, &bits, 16);
    }
}

// Plain notation is used when the exponent is at most 0 and the adjusted exponent (of the first
// digit) is at least -6, scientific otherwise. Examples: 1235e-2 -> "12.35", 5e-3 -> "0.005", 5e-8
// -> "5E-8", 12e2 -> "1.2E+3". Zero prints as "0" at exponent 0, and never with a minus sign.
std::u16string decfloatText(const unsigned char* source, unsigned bytes)
{
    Decimal value;
    switch (fromDecfloat(source, bytes, value)) {
    case DecfloatKind::NaN:
        return u"NaN";
    case DecfloatKind::Infinity:
        return value.negative ? u"-Infinity" : u"Infinity";
    case DecfloatKind::Finite:
        break;
    }
    const std::string c = value.isZero() ? std::string("0") : value.digits;
    const long long adjusted = value.exponent + (long long)c.size() - 1;
    std::string text;
    if (value.negative && !value.isZero())
        text.push_back('-');
    if (value.exponent <= 0 && adjusted >= -6) {
        if (value.exponent == 0) {
            text += c;
        } else {
            const long long point = (long long)c.size() + value.exponent;
            if (point > 0) {
                text += c.substr(0, std::size_t(point));
                text += '.';
                text += c.substr(std::size_t(point));
            } else {
                text += "0.";
                text.append(std::size_t(-point), '0');
                text += c;
            }
        }
    } else {
        text += c[0];
        if (c.size() > 1) {
            text += '.';
            text += c.substr(1);
        }
        text += adjusted >= 0 ? "E+" : "E-";
        text += std::to_string(adjusted >= 0 ? adjusted : -adjusted);
    }
    return std::u16string(text.begin(), text.end());
}

// to_chars gives the shortest text that reads back as the same double, so 0.1 becomes digits "1"
// with exponent -1 rather than its full binary expansion.
Decimal fromDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::u16string text(buffer, result.ptr);
    Decimal decimal;
    std::size_t unused = 0;
    (void)parseDecimal(text, decimal, unused); // to_chars writes valid number text
    return decimal;
}

// The digits and exponent are rebuilt as "digits e exponent" text for from_chars to round.
bool toDouble(const Decimal& value, double& result)
{
    if (value.isZero()) {
        result = 0.0;
        return true;
    }
    std::string text = value.negative ? "-" : "";
    text += value.digits;
    text += 'e';
    text += std::to_string(value.exponent);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    (void)end;
    // Out of range with digits left of the point fails. Otherwise the value is too small and
    // becomes a zero keeping its sign.
    if (error == std::errc::result_out_of_range) {
        if (value.integerDigits() > 0)
            return false;
        parsed = value.negative ? -0.0 : 0.0;
    }
    result = parsed;
    return true;
}

// Digits are taken from the text form, so the most negative long long needs no negation; zero ends
// up as the empty digit string.
Decimal fromInteger(long long value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    Decimal decimal;
    decimal.negative = value < 0;
    decimal.digits.assign(buffer + (value < 0 ? 1 : 0), result.ptr);
    stripLeadingZeros(decimal.digits);
    return decimal;
}

// Rounds half away from zero to an integer, so -2.5 gives -3. The early check on integer digits
// stops withScale from appending a huge run of zeros. A magnitude of 2^63 is accepted only when
// negative, giving the minimum long long.
bool toInteger(const Decimal& value, long long& result)
{
    if (!value.isZero() && value.integerDigits() > 20)
        return false;
    const Decimal whole = withScale(value, 0);
    u128 magnitude = 0;
    for (const char digit : whole.digits) {
        magnitude = magnitude * 10 + unsigned(digit - '0');
        if (magnitude > u128(std::numeric_limits<long long>::max()) + 1)
            return false;
    }
    if (whole.negative) {
        result = magnitude == u128(std::numeric_limits<long long>::max()) + 1
                     ? std::numeric_limits<long long>::min()
                     : -(long long)magnitude;
        return true;
    }
    if (magnitude > u128(std::numeric_limits<long long>::max()))
        return false;
    result = (long long)magnitude;
    return true;
}

} // namespace zq::standin
