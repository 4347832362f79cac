#pragma once
// Exact decimal numbers for the conversions that must not pass through binary floating point:
// packed numbers (BCD) and IEEE 754 decimal floating point (DECF16, DECF34), and their text.
//
// Rounding, wherever digits are dropped, is half away from zero (ABAP's rule).

#include <cstddef>
#include <string>
#include <string_view>

namespace zq::standin {

// digits × 10^exponent; digits are ASCII without leading zeros, empty for zero. Trailing zeros
// are kept ("1.50" is 150 × 10^-2), as decimal floating point keeps them.
struct Decimal
{
    bool negative = false;
    std::string digits;
    int exponent = 0;

    [[nodiscard]] bool isZero() const noexcept { return digits.empty(); }
    // Digits before the decimal point (zero or less for values below one).
    [[nodiscard]] long long integerDigits() const noexcept
    {
        return (long long)digits.size() + exponent;
    }
};

// Number text: blanks around, an optional sign, digits with an optional ".", an optional
// exponent ("E" or "e", optional sign, digits). Blank text is zero. On failure badPosition is the
// index of the first character that does not fit (the text's length when the text ends early).
[[nodiscard]] bool parseDecimal(std::u16string_view text, Decimal& value, std::size_t& badPosition);

// Drops the `count` lowest digits, rounding.
[[nodiscard]] Decimal dropDigits(const Decimal& value, std::size_t count);
// The value with exactly `scale` decimals (exponent -scale), rounding or padding with zeros.
// The caller bounds value.integerDigits() first: padding is not limited.
[[nodiscard]] Decimal withScale(const Decimal& value, int scale);

// Plain text with exactly `decimals` digits after "." (none without decimals) and a "-" for a
// negative non-zero value; the value must have exponent -decimals (or be zero).
[[nodiscard]] std::u16string fixedText(const Decimal& value, unsigned decimals);

// Packed decimal of `length` bytes: 2 * length - 1 digit nibbles and a sign nibble (C, or D for
// negative). False when the value, rounded to `decimals`, has too many digits.
[[nodiscard]] bool toPacked(const Decimal& value, unsigned decimals, unsigned char* target,
                            unsigned length);
// False when a digit nibble is above 9 or the sign nibble is not A to F.
[[nodiscard]] bool fromPacked(const unsigned char* source, unsigned length, unsigned decimals,
                              Decimal& value);

// Decimal floating point, 8 (decimal64) or 16 (decimal128) bytes, BID encoding, host order.
enum class DecfloatKind { Finite, Infinity, NaN };
// False when the value is too large.
[[nodiscard]] bool toDecfloat(const Decimal& value, unsigned char* target, unsigned bytes);
DecfloatKind fromDecfloat(const unsigned char* source, unsigned bytes, Decimal& value);
// IEEE "to-scientific-string": "123.45", "0.00", "1E+3", "-1.5E-8", "Infinity", "NaN".
[[nodiscard]] std::u16string decfloatText(const unsigned char* source, unsigned bytes);
// The special values' text as decfloatText writes it, any case, blanks around, a sign allowed:
// "NaN", "Infinity" or "Inf". False (kind Finite) for any other text.
[[nodiscard]] bool parseDecfloatSpecial(std::u16string_view text, DecfloatKind& kind, bool& negative);
// Stores Infinity (with its sign) or a quiet NaN; `kind` must not be Finite.
void storeDecfloatSpecial(DecfloatKind kind, bool negative, unsigned char* target, unsigned bytes);

// Binary numbers. fromDouble takes a finite value and keeps its shortest round-trip digits.
[[nodiscard]] Decimal fromDouble(double value);
// False when the value is beyond double's range; values too small for it become zero.
[[nodiscard]] bool toDouble(const Decimal& value, double& result);
[[nodiscard]] Decimal fromInteger(long long value);
// Rounds to an integer; false when it does not fit into long long.
[[nodiscard]] bool toInteger(const Decimal& value, long long& result);

} // namespace zq::standin
