#include "zqFormConvert.h"
#include "zqFormSink_p.h"
#include "zqFormText.h"
#include "zqFormWriteError_p.h"
#include "textfile/zqCp1252_p.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zq::platform {

using formdetail::FormName;
using formdetail::FormScalar;

namespace {

constexpr int floatDigits = 18;    // significant digits and decimals of a float's text
constexpr qsizetype stringPieceUnits = 64; // UTF-16 units per line of a long string
constexpr qsizetype binaryLineBytes = 32;  // bytes per line of binary data

bool isDigit(char16_t c) noexcept
{
    return c >= '0' && c <= '9';
}

// The value of a hex digit of either case; -1 for another character.
int hexDigit(char16_t c) noexcept
{
    if (isDigit(c))
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Whether each ASCII character may continue an identifier: letters, digits, '_' and '.'.
constexpr auto identifierChars = [] {
    std::array<bool, 128> chars{};
    for (int c = 0; c < 128; ++c)
        chars[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '_' || c == '.';
    return chars;
}();

bool isIdentifierStart(char16_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool isIdentifierChar(char16_t c) noexcept
{
    return c >= 0x80 || identifierChars[c];
}

// Printable ASCII: what the text form quotes.
bool isPrintable(char16_t c) noexcept
{
    return c >= 32 && c <= 126;
}

// Blank, tab, the line breaks, form feed and vertical tab.
bool isBlank(char16_t c) noexcept
{
    constexpr std::uint64_t blanks = 1ull << ' ' | 1ull << '\t' | 1ull << '\r' | 1ull << '\n' | 1ull << '\f' | 1ull << '\v';
    return c <= ' ' && (blanks >> c & 1) != 0;
}

bool isIdentifier(QStringView text) noexcept
{
    return !text.isEmpty() && isIdentifierStart(text.front().unicode())
        && std::all_of(text.begin() + 1, text.end(), [](QChar c) { return isIdentifierChar(c.unicode()); });
}

// Keywords are ASCII letters: an ASCII word compares without Qt's case folding, which only words
// with other characters need (Unicode folds a few of them to ASCII letters).
bool sameKeyword(QStringView word, QLatin1StringView keyword) noexcept
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        if (c >= 0x80)
            return word.compare(keyword, Qt::CaseInsensitive) == 0;
        if ((c | 0x20) != (static_cast<unsigned char>(keyword[i].toLatin1()) | 0x20))
            return false;
    }
    return true;
}

// The length decides most words at once.
inline bool isKeyword(QStringView word, QLatin1StringView keyword) noexcept
{
    return word.size() == keyword.size() && sameKeyword(word, keyword);
}

bool isObjectKeyword(QStringView word) noexcept
{
    return isKeyword(word, QLatin1StringView("object")) || isKeyword(word, QLatin1StringView("inherited"))
        || isKeyword(word, QLatin1StringView("inline"));
}

// The text being written: appends without Qt's per-call checks, the form's writer makes many
// small ones.
class TextBuffer final
{
public:
    explicit TextBuffer(qsizetype expectedSize) { grow(std::max<qsizetype>(expectedSize, 256)); }

    TextBuffer &operator+=(char16_t c)
    {
        *room(1) = c;
        ++m_size;
        return *this;
    }
    TextBuffer &operator+=(QChar c) { return *this += c.unicode(); }
    TextBuffer &operator+=(QLatin1Char c) { return *this += char16_t(c.unicode()); }

    Q_ALWAYS_INLINE TextBuffer &operator+=(QLatin1StringView text)
    {
        char16_t *out = room(text.size());
        for (const char c : text)
            *out++ = static_cast<unsigned char>(c);
        m_size += text.size();
        return *this;
    }

    Q_ALWAYS_INLINE TextBuffer &operator+=(QStringView text)
    {
        putUnits(room(text.size()), reinterpret_cast<const char16_t *>(text.utf16()), text.size());
        m_size += text.size();
        return *this;
    }

    // Write into room taken with room() and return where they stop.
    Q_ALWAYS_INLINE static char16_t *putUnits(char16_t *out, const char16_t *from, qsizetype count) noexcept
    {
        // Names, the usual text, take two overlapping copies of a fixed size instead of a call.
        if (count >= 8 && count <= 16) {
            std::memcpy(out, from, 16);
            std::memcpy(out + count - 8, from + count - 8, 16);
        } else if (count >= 4 && count < 8) {
            std::memcpy(out, from, 8);
            std::memcpy(out + count - 4, from + count - 4, 8);
        } else if (count < 4) {
            for (qsizetype i = 0; i < count; ++i)
                out[i] = from[i];
        } else {
            std::memcpy(out, from, size_t(count) * sizeof(char16_t));
        }
        return out + count;
    }

    // Needs room for count + 8 units: blanks are stored eight at a time.
    Q_ALWAYS_INLINE static char16_t *putBlanks(char16_t *out, qsizetype count) noexcept
    {
#if defined(__SSE2__)
        const __m128i spaces = _mm_set1_epi16(short(u' '));
        for (qsizetype i = 0; i < count; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), spaces);
#else
        std::fill(out, out + count, u' ');
#endif
        return out + count;
    }

    // One or two units (a line break); the second is written in any case, into room.
    void appendPair(const char16_t (&units)[2], qsizetype count)
    {
        char16_t *out = room(2);
        out[0] = units[0];
        out[1] = units[1];
        m_size += count;
    }

    // The ASCII characters buffer[0, count), count at most 32; the buffer holds 32 bytes.
    void appendAscii32(const char (&buffer)[32], qsizetype count)
    {
        char16_t *out = room(32);
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (int block = 0; block < 32; block += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buffer + block));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + block), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + block + 8), _mm_unpackhi_epi8(bytes, zero));
            if (count <= block + 16)
                break;
        }
#else
        for (qsizetype i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(buffer[i]);
#endif
        m_size += count;
    }

    void blanks(qsizetype count)
    {
        putBlanks(room(count + 8), count);
        m_size += count;
    }

    // Room for count more units at the end, which advance() then counts in.
    Q_ALWAYS_INLINE char16_t *room(qsizetype count)
    {
        if (Q_UNLIKELY(m_text.size() - m_size < count))
            grow(std::max(m_text.size() * 2, m_size + count));
        return m_data + m_size;
    }
    void advance(qsizetype count) { m_size += count; }

    QString take()
    {
        m_text.truncate(m_size);
        return std::move(m_text);
    }

private:
    // Reserved first: resizing alone would round a large text up to the next power of two.
    Q_NEVER_INLINE void grow(qsizetype capacity)
    {
        m_text.reserve(capacity);
        m_text.resize(capacity);
        m_data = reinterpret_cast<char16_t *>(m_text.data());
        formdetail::adviseLargePages(m_data + m_size, (capacity - m_size) * qsizetype(sizeof(char16_t)));
    }

    QString m_text;
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
};

// --- numbers ------------------------------------------------------------------------------------

// A decimal number: digits d1 d2 ... (no leading zero; empty for zero) standing for
// d1.d2... * 10^exponent.
struct Decimal
{
    // The digits in place: a float has at most 21 shortest digits, a currency amount 19.
    class Digits
    {
    public:
        void push_back(char digit) noexcept
        {
            if (m_size < int(sizeof m_data))
                m_data[m_size++] = digit;
        }
        void assign(const char *digits, int count) noexcept
        {
            m_size = std::min(count, int(sizeof m_data));
            std::memcpy(m_data, digits, size_t(m_size));
        }
        [[nodiscard]] std::string_view view() const noexcept { return {m_data, size_t(m_size)}; }
        [[nodiscard]] int size() const noexcept { return m_size; }
        [[nodiscard]] bool empty() const noexcept { return m_size == 0; }
        [[nodiscard]] char operator[](int index) const noexcept { return m_data[index]; }

    private:
        char m_data[40];
        int m_size = 0;
    };

    bool negative = false;
    Digits digits;
    int exponent = 0;
};

// The digits and exponent of to_chars' scientific output.
Decimal scientificDecimal(const char *first, const char *last)
{
    Decimal decimal;
    const char *p = first;
    for (; p < last && *p != 'e'; ++p)
        if (isDigit(char16_t(*p)))
            decimal.digits.push_back(*p);
    if (p < last)
        std::from_chars(p + 1 + (p[1] == '+'), last, decimal.exponent);
    return decimal;
}

// The digits of magnitude correctly rounded to `significant` digits (at least 1). An Extended that
// holds a Double is rounded as that Double: the same digits, without printf's long double path.
template <class F>
Decimal roundedDecimal(F magnitude, int significant)
{
    char buffer[64];
    const auto round = [&buffer, significant](auto number) {
        return std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific, significant - 1);
    };
    std::to_chars_result result;
    if constexpr (std::is_same_v<F, long double>) {
        const double narrow = double(magnitude);
        result = static_cast<long double>(narrow) == magnitude ? round(narrow) : round(magnitude);
    } else {
        result = round(magnitude);
    }
    return scientificDecimal(buffer, result.ptr);
}

// The shortest digits of an Extended from 2^-57 up to below 2^62 in exact 128-bit integer
// arithmetic: the integer part's digits at once, then the fraction's digit by digit, stopping as
// soon as the digits so far lie within half a unit in the last place. exact tells whether the
// digits are the value itself. False where this does not decide, for the general path to answer.
bool shortestExtended(long double magnitude, Decimal &decimal, bool &exact)
{
    using u128 = unsigned __int128;
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &magnitude, sizeof bytes);
    std::uint64_t mantissa = 0;
    std::uint16_t biased = 0;
    std::memcpy(&mantissa, bytes, 8);
    std::memcpy(&biased, bytes + 8, 2);
    const int shift = 16383 + 63 - int(biased & 0x7FFF); // magnitude = mantissa / 2^shift
    if (!(mantissa >> 63) || shift < 2 || shift > 120)
        return false;
    // The value is its integer part and r / one; half the gap to the next value above is
    // mPlus / one, below mMinus / one (a power of two has a narrower gap below it).
    const int scale = shift + 2;
    const u128 one = u128(1) << scale;
    const std::uint64_t integer = shift < 64 ? mantissa >> shift : 0;
    u128 r = (u128(mantissa) << 2) & (one - 1);
    u128 mPlus = 2;
    u128 mMinus = mantissa == std::uint64_t(1) << 63 ? 1 : 2;
    const bool even = (mantissa & 1) == 0;
    char digits[32]; // at most 21 digits for a 64-bit mantissa
    int count = 0;
    int exponent = -1;
    const auto finish = [&] {
        while (digits[count - 1] == '0')
            --count;
        decimal.digits.assign(digits, count);
        decimal.exponent = exponent;
        return true;
    };
    if (integer != 0) {
        count = int(std::to_chars(digits, digits + sizeof digits, integer).ptr - digits);
        exponent = count - 1;
        if (r == 0) {
            exact = true;
            return finish();
        }
        // The gap is below a quarter: the digits could stop inside the integer part only for a
        // value within it of an integer, which is left to the general path.
        if (r <= mMinus || r + mPlus >= one)
            return false;
    }
    for (;;) {
        r *= 10;
        mPlus *= 10;
        mMinus *= 10;
        int digit = int(r >> scale);
        r &= one - 1;
        if (count == 0 && digit == 0) { // a leading zero of a value below 1
            --exponent;
            continue;
        }
        const bool low = even ? r <= mMinus : r < mMinus;
        const bool high = even ? r + mPlus >= one : r + mPlus > one;
        if (low || high) {
            bool up = high;
            if (low && high) {
                if (2 * r == one)
                    return false;
                up = 2 * r > one;
            }
            digit += up;
            if (digit == 10)
                return false;
            digits[count++] = char('0' + digit);
            exact = r == 0 && !up;
            return finish();
        }
        if (count == int(sizeof digits) - 1)
            return false;
        digits[count++] = char('0' + digit);
    }
}

// The fewest digits that read back to magnitude as an F; exact tells when they are the value
// itself (false where that is not known).
template <class F>
Decimal shortestDecimal(F magnitude, bool &exact)
{
    Decimal decimal;
    exact = false;
    if constexpr (std::is_same_v<F, long double> && std::numeric_limits<long double>::digits == 64) {
        if (shortestExtended(magnitude, decimal, exact))
            return decimal;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    return scientificDecimal(buffer, result.ptr);
}

// A plain decimal ([-]digits[.digits]) of at most 19 significant digits and 27 decimals, the
// usual text of a float: its digits make an integer below 2^64 and the divisor a power of ten that
// an x87 long double holds exactly, so one division, rounded to nearest, gives what strtold gives.
// False for any other text.
bool parsePlainExtended(const char *first, const char *last, long double &value) noexcept
{
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        return false;
    } else {
        static constexpr auto powers = [] {
            std::array<long double, 28> result{};
            long double power = 1;
            for (long double &entry : result) {
                entry = power;
                power *= 10;
            }
            return result;
        }();
        const bool negative = first < last && *first == '-';
        std::uint64_t digits = 0;
        int significant = 0;
        int decimals = 0;
        bool point = false;
        for (const char *p = first + negative; p < last; ++p) {
            if (*p == '.' && !point) {
                point = true;
                continue;
            }
            if (*p < '0' || *p > '9')
                return false;
            if ((significant > 0 || *p != '0') && ++significant > 19)
                return false;
            digits = digits * 10 + unsigned(*p - '0');
            decimals += point;
        }
        if (decimals >= int(powers.size()))
            return false;
        value = static_cast<long double>(digits) / powers[size_t(decimals)];
        if (negative)
            value = -value;
        return true;
    }
}

// strtold in the C locale, for a text of the reader's number syntax ending at last (a NUL):
// from_chars refuses the denormals, which are values of the format. A value below the smallest
// denormal reads as the nearest one, or zero; beyond the largest it is out of range.
bool parseExtended(const char *first, const char *last, long double &value)
{
    if (parsePlainExtended(first, last, value))
        return true;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    errno = 0;
    char *end = nullptr;
    value = strtold_l(first, &end, cLocale);
    return end == last && !(errno == ERANGE && std::isinf(value));
}

template <class F>
bool parseFloat(const char *first, const char *last, F &value)
{
    if constexpr (std::is_same_v<F, long double>) {
        return parseExtended(first, last, value);
    } else {
        const auto result = std::from_chars(first, last, value);
        return result.ec == std::errc() && result.ptr == last;
    }
}

// Whether the digits of decimal read back to magnitude as an F.
template <class F>
bool readsBackTo(const Decimal &decimal, F magnitude)
{
    char buffer[64];
    const std::string_view digits = decimal.digits.view();
    char *p = std::copy(digits.begin(), digits.end(), buffer);
    *p++ = 'e';
    p = std::to_chars(p, buffer + sizeof buffer - 1, decimal.exponent - int(decimal.digits.size()) + 1).ptr;
    *p = '\0';
    F value = 0;
    return parseFloat(buffer, p, value) && value == magnitude;
}

// Whether the digits of rounded, trailing zeros aside, are those of shortest.
bool sameDigits(const Decimal &rounded, const Decimal &shortest)
{
    const std::string_view digits = rounded.digits.view();
    return rounded.exponent == shortest.exponent
        && digits.substr(0, digits.find_last_not_of('0') + 1) == shortest.digits.view();
}

// The digits of a finite value of type F (Extended, Double or Single): rounded to 18 significant
// digits and at most 18 decimals when those read back to the value; otherwise the fewest digits
// that do, so that every value of the binary form has a text that reads back to it exactly.
//
// The rounded digits are the nearest to the value among those of their count, so they read back
// exactly when the shortest digits that do are no more in number: the rounding interval of the
// value is symmetric. Only a power of two, whose interval is narrower below it, is read back to
// make sure.
template <class F>
Decimal floatDecimal(F value)
{
    const F magnitude = std::fabs(value);
    Decimal decimal;
    if (magnitude != 0) {
        bool exact = false;
        Decimal shortest = shortestDecimal(magnitude, exact);
        const int shortestCount = int(shortest.digits.size());
        // Digits that are the value print as any rounding of it to more digits would.
        if (shortestCount > floatDigits || exact) {
            decimal = std::move(shortest);
        } else {
            decimal = roundedDecimal(magnitude, floatDigits);
            // No more than 18 decimals: fewer significant digits for small values.
            const int significant = decimal.exponent + 1 + floatDigits;
            if (significant > 0 && significant < floatDigits)
                decimal = roundedDecimal(magnitude, significant);
            int exponent = 0;
            const bool powerOfTwo = std::frexp(magnitude, &exponent) == F(0.5);
            if (significant <= 0 || shortestCount > significant
                || (powerOfTwo && !sameDigits(decimal, shortest) && !readsBackTo(decimal, magnitude)))
                decimal = std::move(shortest);
        }
    }
    decimal.negative = std::signbit(value);
    return decimal;
}

// Every digit of the amount: 19 of them read back exactly where 18 would not.
Decimal currencyDecimal(std::int64_t tenThousandths)
{
    Decimal decimal;
    if (tenThousandths == 0)
        return decimal;
    decimal.negative = tenThousandths < 0;
    const std::uint64_t magnitude = decimal.negative ? 0 - std::uint64_t(tenThousandths)
                                                     : std::uint64_t(tenThousandths);
    char digits[24];
    const int count = int(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    decimal.digits.assign(digits, count);
    decimal.exponent = count - 1 - 4;
    return decimal;
}

// 18 decimals, or more when the digits need them; from 10^18 up and below 10^-18 in scientific
// notation with the mantissa's trailing zeros dropped.
// Written into a buffer first and appended at once: at most a sign, 18 digits before the point
// and 58 after it (40 digits from 10^-18 on), or a mantissa of 40 digits and an exponent.
void appendDecimal(TextBuffer &out, const Decimal &decimal)
{
    char text[128];
    char *p = text;
    if (decimal.negative)
        *p++ = '-';
    const int count = int(decimal.digits.size());
    if (count == 0) {
        constexpr std::string_view zero = "0.000000000000000000";
        p = std::copy(zero.begin(), zero.end(), p);
    } else if (decimal.exponent >= floatDigits || decimal.exponent < -floatDigits) {
        const std::string_view digits = decimal.digits.view();
        const std::string_view fraction = digits.substr(1, digits.find_last_not_of('0'));
        *p++ = digits[0];
        if (!fraction.empty()) {
            *p++ = '.';
            p = std::copy(fraction.begin(), fraction.end(), p);
        }
        *p++ = 'E';
        *p++ = decimal.exponent < 0 ? '-' : '+';
        p = std::to_chars(p, text + sizeof text, std::abs(decimal.exponent)).ptr;
    } else {
        const auto digitAt = [&decimal, count](int index) {
            return index >= 0 && index < count ? decimal.digits[index] : '0';
        };
        if (decimal.exponent < 0)
            *p++ = '0';
        for (int i = 0; i <= decimal.exponent; ++i)
            *p++ = digitAt(i);
        *p++ = '.';
        const int decimals = std::max(floatDigits, count - 1 - decimal.exponent);
        for (int k = 1; k <= decimals; ++k)
            *p++ = digitAt(decimal.exponent + k);
    }
    out += QLatin1StringView(text, p - text);
}

// The exact amount of a currency text in ten-thousandths, rounded half away from zero.
std::optional<std::int64_t> parseCurrency(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::string digits;
    int exponent = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        digits += text[i];
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits += text[i];
            --exponent;
        }
    if (i + 1 < text.size()) { // the exponent
        int power = 0;
        const char *from = text.data() + i + 1 + (text[i + 1] == '+');
        const auto result = std::from_chars(from, text.data() + text.size(), power);
        if (result.ec != std::errc() || power > 100 || power < -100000)
            return std::nullopt;
        exponent += power;
    }
    // value * 10^4 = digits * 10^(exponent + 4): the first `keep` digits (zeros past the end)
    // make its integer part, the next one decides the rounding.
    const qsizetype keep = qsizetype(digits.size()) + exponent + 4;
    std::uint64_t magnitude = 0;
    for (qsizetype k = 0; k < keep; ++k) {
        const unsigned digit = k < qsizetype(digits.size()) ? unsigned(digits[size_t(k)] - '0') : 0;
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude) || __builtin_add_overflow(magnitude, digit, &magnitude))
            return std::nullopt;
    }
    const bool roundUp = keep >= 0 && keep < qsizetype(digits.size()) && digits[size_t(keep)] >= '5';
    if (roundUp && __builtin_add_overflow(magnitude, 1u, &magnitude))
        return std::nullopt;
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

// --- reader ---------------------------------------------------------------------------------

// Recursive descent over the text, one token ahead at most; failures raise FormTextError with
// the line and column of the token, counted only when one is raised.
class TextReader final
{
public:
    TextReader(QStringView text, formdetail::FormSink &sink)
        : m_begin(text.data()), m_pos(m_begin), m_end(m_begin + text.size()), m_sink(sink)
    {
    }

    // Makes read() note where the object of that file-order number (0 the root) starts, or with
    // property >= 0 where that property of the object starts; locatedLine() tells its line.
    void locate(int object, int property)
    {
        m_wantedObject = object;
        m_wantedProperty = property;
    }

    [[nodiscard]] int locatedLine() const
    {
        return m_located ? int(std::min<qsizetype>(lineAndColumn(m_located).first, std::numeric_limits<int>::max()))
                         : 0;
    }

    void read()
    {
        skipBlanks();
        if (atEnd())
            fail(m_pos, QStringLiteral("the text holds no object"));
        object(1);
        skipBlanks();
        if (!atEnd())
            fail(m_pos, QStringLiteral("text after the end of the root object"));
    }

private:
    // Counted from 1, the column in UTF-16 units. A line ends at LF, at CR LF or at a CR alone:
    // each LF counts, and each CR that no LF follows. Qt's character search goes through the text
    // many units at a time: a damaged form runs this once per failure over the text before it.
    std::pair<qsizetype, qsizetype> lineAndColumn(const QChar *at) const
    {
        const QStringView before(m_begin, at);
        qsizetype breaks = 0;
        for (qsizetype i = before.indexOf(u'\n'); i >= 0; i = before.indexOf(u'\n', i + 1))
            ++breaks;
        for (qsizetype i = before.indexOf(u'\r'); i >= 0; i = before.indexOf(u'\r', i + 1)) {
            if (i + 1 == before.size() || before[i + 1] != u'\n')
                ++breaks;
        }
        qsizetype lineStart = before.size();
        while (lineStart > 0 && before[lineStart - 1] != u'\n' && before[lineStart - 1] != u'\r')
            --lineStart;
        return {breaks + 1, before.size() - lineStart + 1};
    }

    [[noreturn]] void fail(const QChar *at, const QString &reason) const
    {
        const auto [line, column] = lineAndColumn(at);
        throw FormTextError(int(std::min<qsizetype>(line, std::numeric_limits<int>::max())),
                            int(std::min<qsizetype>(column, std::numeric_limits<int>::max())), reason);
    }

    // " but the text ends" or ", found 'x'", for messages about m_pos.
    QString found() const
    {
        if (atEnd())
            return QStringLiteral(" but the text ends");
        return QStringLiteral(", found '%1'").arg(*m_pos);
    }

    [[nodiscard]] bool atEnd() const noexcept { return m_pos == m_end; }
    [[nodiscard]] char16_t peek() const noexcept { return m_pos < m_end ? m_pos->unicode() : 0; }

    // Most calls find no blank or one: that costs a check or two here.
    Q_ALWAYS_INLINE void skipBlanks() noexcept
    {
        if (m_pos < m_end && isBlank(m_pos->unicode())) {
            ++m_pos;
            if (m_pos < m_end && isBlank(m_pos->unicode()))
                skipBlankRun();
        }
    }

    Q_NEVER_INLINE void skipBlankRun() noexcept
    {
#if defined(__SSE2__)
        // A line break and the next line's indentation, the usual blanks, eight at a time: a
        // blank is ' ' or one of 9 to 13.
        const __m128i space = _mm_set1_epi16(short(u' '));
        const __m128i bias = _mm_set1_epi16(short(0x8000 - 9));
        const __m128i controlsBelow = _mm_set1_epi16(short(-0x8000 + 5));
        while (m_end - m_pos >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_pos));
            const __m128i blank = _mm_or_si128(_mm_cmpeq_epi16(units, space),
                                               _mm_cmplt_epi16(_mm_add_epi16(units, bias), controlsBelow));
            const unsigned mask = unsigned(_mm_movemask_epi8(blank));
            if (mask != 0xFFFF) {
                m_pos += __builtin_ctz(~mask) / 2;
                return;
            }
            m_pos += 8;
        }
#endif
        while (m_pos < m_end && isBlank(m_pos->unicode()))
            ++m_pos;
    }

    void expect(char16_t c)
    {
        skipBlanks();
        if (peek() != c || atEnd())
            fail(m_pos, QStringLiteral("'%1' expected%2").arg(QChar(c)).arg(found()));
        ++m_pos;
    }

    QStringView identifier(const char *expected)
    {
        skipBlanks();
        if (atEnd() || !isIdentifierStart(peek()))
            fail(m_pos, QStringLiteral("%1 expected%2").arg(QLatin1StringView(expected), found()));
        const QChar *start = m_pos++;
        m_pos = identifierEnd(m_pos, m_end);
        return {start, m_pos};
    }

    // Where the identifier characters from p on end.
    static const QChar *identifierEnd(const QChar *p, const QChar *end) noexcept
    {
#if defined(__SSE2__)
        // Eight at a time: a letter of either case, a digit, '.' (2E), '_', or 0x80 and above.
        const auto below = [](__m128i units, short first, short count) { // first <= unit < first + count
            return _mm_cmplt_epi16(_mm_add_epi16(units, _mm_set1_epi16(short(0x8000 - first))),
                                   _mm_set1_epi16(short(-0x8000 + count)));
        };
        const __m128i slash = _mm_set1_epi16(short(u'/'));
        const __m128i underscore = _mm_set1_epi16(short(u'_'));
        const __m128i lowerBit = _mm_set1_epi16(short(0x20));
        const __m128i flip = _mm_set1_epi16(short(0x8000));
        const __m128i asciiLast = _mm_set1_epi16(short(0x7F ^ 0x8000));
        for (; end - p >= 8; p += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i letter = below(_mm_or_si128(units, lowerBit), short(u'a'), 26);
            const __m128i digitOrDot = _mm_andnot_si128(_mm_cmpeq_epi16(units, slash), below(units, short(u'.'), 12));
            const __m128i other = _mm_or_si128(_mm_cmpeq_epi16(units, underscore),
                                               _mm_cmpgt_epi16(_mm_xor_si128(units, flip), asciiLast));
            const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digitOrDot), other)));
            if (mask != 0xFFFF)
                return p + __builtin_ctz(~mask) / 2;
        }
#endif
        while (p < end && isIdentifierChar(p->unicode()))
            ++p;
        return p;
    }

    void object(int depth)
    {
        skipBlanks();
        const QChar *start = m_pos;
        if (depth > formMaxNesting)
            fail(start, formdetail::objectNestingMessage());
        const int ordinal = m_objectCount++;
        if (ordinal == m_wantedObject && m_wantedProperty < 0)
            m_located = start;
        const QStringView keyword = identifier("object, inherited or inline");
        FormObjectKind kind = FormObjectKind::Object;
        if (isKeyword(keyword, QLatin1StringView("object")))
            kind = FormObjectKind::Object;
        else if (isKeyword(keyword, QLatin1StringView("inherited")))
            kind = FormObjectKind::Inherited;
        else if (isKeyword(keyword, QLatin1StringView("inline")))
            kind = FormObjectKind::Inline;
        else
            fail(start, QStringLiteral("object, inherited or inline expected, found \"%1\"").arg(keyword));

        const QStringView first = identifier("a name or class name");
        QStringView name;
        QStringView className = first;
        skipBlanks();
        if (peek() == u':') {
            ++m_pos;
            name = first;
            className = identifier("a class name");
            skipBlanks();
        }
        std::optional<FormScalar> childPosition;
        if (peek() == u'[') {
            ++m_pos;
            childPosition = integer("a child position");
            expect(u']');
        }
        m_sink.beginObject(kind, className, name, childPosition ? &*childPosition : nullptr);

        qsizetype properties = 0;
        bool children = false;
        for (;;) {
            skipBlanks();
            const QChar *at = m_pos;
            if (atEnd())
                fail(at, QStringLiteral("\"end\" of %1 \"%2\" expected but the text ends")
                             .arg(keyword, name.isEmpty() ? className : name));
            const QStringView word = identifier("a property, an object or \"end\"");
            if (isKeyword(word, QLatin1StringView("end")))
                break;
            if (isObjectKeyword(word)) {
                m_pos = at;
                children = true;
                object(depth + 1);
                continue;
            }
            if (children)
                fail(at, QStringLiteral("property \"%1\" after the child objects").arg(word));
            if (ordinal == m_wantedObject && properties == m_wantedProperty)
                m_located = at;
            ++properties;
            property(word, depth, 0);
        }
        m_sink.endObject();
    }

    // depth counts objects, lists and collections; valueDepth the lists and collections inside
    // the property.
    void property(QStringView name, int depth, int valueDepth)
    {
        m_sink.property(name);
        expect(u'=');
        value(depth, valueDepth, false);
    }

    void value(int depth, int valueDepth, bool inList)
    {
        skipBlanks();
        const QChar *at = m_pos;
        const char16_t c = peek();
        if (atEnd())
            fail(at, QStringLiteral("a value expected but the text ends"));
        if (c == u'\'' || c == u'#') {
            if (c == u'\'' && plainString())
                return;
            string();
            m_sink.string(FormValue::stringKindFor(m_text), m_text);
            return;
        }
        FormScalar scalar;
        if (c == u'-' || c == u'$' || isDigit(c)) {
            scalar = number();
        } else if (c == u'.' && m_pos + 1 < m_end && isIdentifierStart(m_pos[1].unicode())) {
            const QChar *start = m_pos++;
            (void)identifier("a value");
            m_sink.identifier(QStringView(start, m_pos));
            return;
        } else if (isIdentifierStart(c)) {
            const QStringView word = identifier("a value");
            if (isKeyword(word, QLatin1StringView("False"))) {
                scalar = FormScalar::of(FormValueKind::False);
            } else if (isKeyword(word, QLatin1StringView("True"))) {
                scalar = FormScalar::of(FormValueKind::True);
            } else if (isKeyword(word, QLatin1StringView("nil"))) {
                scalar = FormScalar::of(FormValueKind::Nil);
            } else if (!isKeyword(word, QLatin1StringView("Null"))) {
                m_sink.identifier(word);
                return;
            } else if (inList) {
                fail(at, QStringLiteral("a list cannot hold Null"));
            }
        } else {
            switch (c) {
            case u'(': list(depth, valueDepth); return;
            case u'<': collection(depth, valueDepth); return;
            case u'{': binary(); return;
            case u'[': set(); return;
            default: fail(at, QStringLiteral("a value expected%1").arg(found()));
            }
        }
        m_sink.scalar(scalar);
    }

    void checkNesting(int depth, int valueDepth) const
    {
        if (depth >= formMaxNesting)
            fail(m_pos, formdetail::objectNestingMessage());
        if (valueDepth >= formMaxValueNesting)
            fail(m_pos, formdetail::valueNestingMessage());
    }

    void list(int depth, int valueDepth)
    {
        checkNesting(depth, valueDepth);
        ++m_pos;
        m_sink.beginList();
        for (;;) {
            skipBlanks();
            if (peek() == u')' && !atEnd()) {
                ++m_pos;
                break;
            }
            if (atEnd())
                fail(m_pos, QStringLiteral("')' expected but the text ends"));
            value(depth + 1, valueDepth + 1, true);
        }
        m_sink.endList();
    }

    void collection(int depth, int valueDepth)
    {
        checkNesting(depth, valueDepth);
        ++m_pos;
        m_sink.beginCollection();
        for (;;) {
            skipBlanks();
            if (peek() == u'>' && !atEnd()) {
                ++m_pos;
                break;
            }
            const QChar *at = m_pos;
            if (!isKeyword(identifier("\"item\" or '>'"), QLatin1StringView("item")))
                fail(at, QStringLiteral("\"item\" or '>' expected"));
            skipBlanks();
            std::optional<FormScalar> order;
            if (peek() == u'[') {
                ++m_pos;
                order = integer("an item order");
                expect(u']');
            }
            m_sink.beginItem(order ? &*order : nullptr);
            for (;;) {
                const QStringView word = identifier("a property or \"end\"");
                if (isKeyword(word, QLatin1StringView("end")))
                    break;
                property(word, depth + 1, valueDepth + 1);
            }
            m_sink.endItem();
        }
        m_sink.endCollection();
    }

    void binary()
    {
        ++m_pos;
        // The digits up to the first '}' make at most half as many bytes: written into room sized
        // once (up to the end of the text when no '}' follows, which fails below).
        const qsizetype close = QStringView(m_pos, m_end).indexOf(u'}');
        m_data.resize((close < 0 ? m_end - m_pos : close) / 2);
        char *const first = m_data.data();
        char *out = first;
        int high = -1;
        for (;; ++m_pos) {
            if (atEnd())
                fail(m_pos, QStringLiteral("'}' expected but the text ends"));
            const char16_t c = m_pos->unicode();
            if (c == u'}')
                break;
            if (isBlank(c))
                continue;
            const int nibble = hexDigit(c);
            if (nibble < 0)
                fail(m_pos, QStringLiteral("a hex digit or '}' expected, found '%1'").arg(QChar(c)));
            if (high < 0) {
                high = nibble;
            } else {
                *out++ = char(high << 4 | nibble);
                high = -1;
            }
        }
        if (high >= 0)
            fail(m_pos, QStringLiteral("binary data with an odd number of hex digits"));
        ++m_pos;
        m_sink.binary(QByteArrayView(first, out - first));
    }

    void set()
    {
        ++m_pos;
        m_sink.beginSet();
        skipBlanks();
        if (peek() == u']' && !atEnd()) {
            ++m_pos;
            m_sink.endSet();
            return;
        }
        for (;;) {
            m_sink.setElement(identifier("a set element"));
            skipBlanks();
            if (atEnd() || (peek() != u',' && peek() != u']'))
                fail(m_pos, QStringLiteral("',' or ']' expected%1").arg(found()));
            if (m_pos++->unicode() == u']')
                break;
        }
        m_sink.endSet();
    }

    // A string of one quoted run without a doubled quote, the usual one, goes to the sink as a
    // string over the text itself, not copied (a sink that keeps it copies it: it has no capacity
    // of its own). False, having read nothing, for any other string.
    bool plainString()
    {
        const QChar *const run = m_pos + 1;
        const QChar *const runEnd = quotedRunEnd(run, m_end);
        if (runEnd == run || runEnd == m_end || *runEnd != u'\'')
            return false;
        const QChar *const start = m_pos;
        m_pos = runEnd + 1;
        if (!atEnd() && (peek() == u'\'' || peek() == u'#')) {
            m_pos = start;
            return false;
        }
        skipBlanks();
        if (!atEnd() && peek() == u'+') {
            m_pos = start;
            return false;
        }
        QString text = QString::fromRawData(run, runEnd - run);
        m_sink.string(FormValue::stringKindFor(text), text);
        return true;
    }

    // The string's text in m_text, which is kept for its capacity.
    void string()
    {
        QString &text = m_text;
        text.resize(0);
        for (;;) {
            while (!atEnd() && (peek() == u'\'' || peek() == u'#')) {
                if (peek() == u'\'')
                    quoted(text);
                else
                    characterCode(text);
            }
            skipBlanks();
            if (atEnd() || peek() != u'+')
                return;
            ++m_pos;
            skipBlanks();
            if (atEnd() || (peek() != u'\'' && peek() != u'#'))
                fail(m_pos, QStringLiteral("a string expected after '+'%1").arg(found()));
        }
    }

    // Where the run of a quoted string from p ends: at a quote, a line break or the end.
    static const QChar *quotedRunEnd(const QChar *p, const QChar *end) noexcept
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi16(short(u'\''));
        const __m128i cr = _mm_set1_epi16(short(u'\r'));
        const __m128i lf = _mm_set1_epi16(short(u'\n'));
        for (; end - p >= 8; p += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i stop = _mm_or_si128(_mm_cmpeq_epi16(units, quote),
                                              _mm_or_si128(_mm_cmpeq_epi16(units, cr), _mm_cmpeq_epi16(units, lf)));
            if (const int mask = _mm_movemask_epi8(stop))
                return p + __builtin_ctz(unsigned(mask)) / 2;
        }
#endif
        while (p < end && *p != u'\'' && *p != u'\r' && *p != u'\n')
            ++p;
        return p;
    }

    void quoted(QString &text)
    {
        const QChar *start = m_pos++;
        for (;;) {
            const QChar *run = m_pos;
            m_pos = quotedRunEnd(m_pos, m_end);
            text.append(QStringView(run, m_pos));
            if (atEnd() || *m_pos != u'\'')
                fail(start, QStringLiteral("unterminated string"));
            ++m_pos;
            if (atEnd() || *m_pos != u'\'')
                return;
            text.append(u'\'');
            ++m_pos;
        }
    }

    void characterCode(QString &text)
    {
        const QChar *start = m_pos++;
        if (atEnd() || !isDigit(peek()))
            fail(m_pos, QStringLiteral("a character code expected after '#'%1").arg(found()));
        std::uint32_t code = 0;
        while (!atEnd() && isDigit(peek())) {
            code = code * 10 + (peek() - u'0');
            if (code > 0xFFFF)
                fail(start, QStringLiteral("character code above 65535"));
            ++m_pos;
        }
        text.append(QChar(char16_t(code)));
    }

    FormScalar integer(const char *what)
    {
        skipBlanks();
        const QChar *at = m_pos;
        if (atEnd() || (peek() != u'-' && peek() != u'$' && !isDigit(peek())))
            fail(at, QStringLiteral("%1 expected%2").arg(QLatin1StringView(what), found()));
        const FormScalar result = number();
        if (!result.isInteger())
            fail(at, QStringLiteral("%1 must be an integer").arg(QLatin1StringView(what)));
        return result;
    }

    FormScalar number()
    {
        const QChar *start = m_pos;
        const auto skipDigits = [this] {
            const QChar *from = m_pos;
            while (!atEnd() && isDigit(peek()))
                ++m_pos;
            return m_pos != from;
        };
        if (peek() == u'-')
            ++m_pos;
        if (peek() == u'$')
            return hexInteger(start);
        const QChar *const digits = m_pos;
        if (!skipDigits())
            fail(start, QStringLiteral("a digit expected after '-'"));
        const QChar *const digitsEnd = m_pos;
        bool isFloat = false;
        if (peek() == u'.' && m_pos + 1 < m_end && isDigit(m_pos[1].unicode())) {
            ++m_pos;
            skipDigits();
            isFloat = true;
        }
        if (peek() == u'e' || peek() == u'E') {
            const QChar *mark = m_pos++;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            if (!skipDigits())
                m_pos = mark; // no exponent: the next check reports the letter
            else
                isFloat = true;
        }
        const QChar *numberEnd = m_pos;
        char16_t suffix = 0;
        if (!atEnd()) {
            const char16_t c = peek() | 0x20;
            if (c == u's' || c == u'c' || c == u'd') {
                suffix = c;
                ++m_pos;
            }
        }
        if (!atEnd() && isIdentifierChar(peek()))
            fail(start, QStringLiteral("invalid number \"%1\"").arg(QStringView(start, m_pos + 1)));
        // An integer of up to 18 digits, the usual number, cannot overflow: added up here.
        if (!isFloat && suffix == 0 && digitsEnd - digits <= 18) {
            std::int64_t value = 0;
            for (const QChar *p = digits; p < digitsEnd; ++p)
                value = value * 10 + (p->unicode() - u'0');
            return FormScalar::ofInteger(digits == start ? value : -value);
        }

        // ASCII by construction (digits, '-', '+', '.', 'e'), NUL-terminated; long texts are rare.
        const qsizetype length = numberEnd - start;
        char local[64];
        std::string heap;
        char *first = local;
        if (length >= qsizetype(sizeof local)) {
            heap.resize(size_t(length));
            first = heap.data();
        }
        std::transform(start, numberEnd, first, [](QChar c) { return char(c.unicode()); });
        first[length] = '\0';
        const char *last = first + length;
        const auto check = [&](std::from_chars_result result) {
            if (result.ec != std::errc() || result.ptr != last)
                fail(start, QStringLiteral("number out of range: %1").arg(QStringView(start, m_pos)));
        };
        switch (suffix) {
        case u's': {
            FormScalar scalar = FormScalar::of(FormValueKind::Single);
            scalar.single = 0;
            check(std::from_chars(first, last, scalar.single));
            return scalar;
        }
        case u'd': {
            FormScalar scalar = FormScalar::of(FormValueKind::Date);
            scalar.real = 0;
            check(std::from_chars(first, last, scalar.real));
            return scalar;
        }
        case u'c': {
            const std::optional<std::int64_t> value = parseCurrency(std::string_view(first, size_t(length)));
            if (!value)
                fail(start, QStringLiteral("currency out of range: %1").arg(QStringView(start, m_pos)));
            FormScalar scalar = FormScalar::of(FormValueKind::Currency);
            scalar.integer = *value;
            return scalar;
        }
        default:
            break;
        }
        if (isFloat) {
            long double value = 0;
            if (!parseExtended(first, last, value))
                fail(start, QStringLiteral("number out of range: %1").arg(QStringView(start, m_pos)));
            FormScalar scalar = FormScalar::of(FormValueKind::Extended);
            scalar.extended = FormExtended::fromLongDouble(value);
            return scalar;
        }
        std::int64_t value = 0;
        check(std::from_chars(first, last, value));
        return FormScalar::ofInteger(value);
    }

    // "$" and hex digits of either case, after an optional "-" at start, as other writers give
    // integers: a value of the 64-bit signed range, without suffix.
    FormScalar hexInteger(const QChar *start)
    {
        const bool negative = *start == u'-';
        const QChar *digits = ++m_pos;
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (int nibble = 0; !atEnd() && (nibble = hexDigit(peek())) >= 0; ++m_pos) {
            overflow = overflow || magnitude >> 60 != 0;
            magnitude = magnitude << 4 | std::uint64_t(nibble);
        }
        if (m_pos == digits)
            fail(start, QStringLiteral("a hex digit expected after '$'%1").arg(found()));
        if (!atEnd() && isIdentifierChar(peek()))
            fail(start, QStringLiteral("invalid number \"%1\"").arg(QStringView(start, m_pos + 1)));
        const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
        if (overflow || magnitude > limit)
            fail(start, QStringLiteral("number out of range: %1").arg(QStringView(start, m_pos)));
        return FormScalar::ofInteger(negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude));
    }

    const QChar *m_begin;
    const QChar *m_pos;
    const QChar *m_end;
    formdetail::FormSink &m_sink;
    QString m_text;
    QByteArray m_data;
    int m_objectCount = 0;
    int m_wantedObject = -1;
    int m_wantedProperty = -1;
    const QChar *m_located = nullptr;
};

// --- writer ---------------------------------------------------------------------------------

// Writes the events in the canonical layout as they come; what the text form cannot hold raises
// FormError naming the object and property.
class TextWriter final : public formdetail::FormSink
{
public:
    TextWriter(LineBreak lineBreak, qsizetype expectedSize)
        : m_lineBreak{u'\r', u'\n'},
          m_lineBreakSize(2),
          m_out(expectedSize)
    {
        if (lineBreak == LineBreak::Lf) {
            m_lineBreak[0] = u'\n';
            m_lineBreakSize = 1;
        }
    }

    QString take() { return m_out.take(); }

    void beginObject(FormObjectKind kind, FormName classNameOf, QStringView objectName,
                     const FormScalar *childPosition) override
    {
        const QStringView className = classNameOf.text;
        m_place.enter(objectName, className);
        const int level = m_objects;
        if (level >= formMaxNesting)
            fail(formdetail::objectNestingMessage());
        indent(level);
        switch (kind) {
        case FormObjectKind::Object: m_out += QLatin1StringView("object "); break;
        case FormObjectKind::Inherited: m_out += QLatin1StringView("inherited "); break;
        case FormObjectKind::Inline: m_out += QLatin1StringView("inline "); break;
        }
        if (!objectName.isEmpty()) {
            name(objectName, "object name");
            m_out += QLatin1StringView(": ");
        }
        knownName(classNameOf, m_knownClasses, [this](QStringView text) { checkEventName(text, false); });
        m_out += classNameOf.text;
        if (childPosition) {
            m_out += QLatin1StringView(" [");
            integer(*childPosition, "child position");
            m_out += u']';
        }
        breakLine();
        ++m_objects;
    }

    void endObject() override
    {
        indent(--m_objects);
        m_out += QLatin1StringView("end");
        breakLine();
        m_place.leave();
    }

    void property(FormName propertyNameOf) override
    {
        const QStringView propertyName = propertyNameOf.text;
        m_place.property(propertyName);
        knownName(propertyNameOf, m_knownProperties, [this](QStringView text) { checkEventName(text, true); });
        // An object's property starts its line, an item's follows the line before. The line
        // break, indentation, name and " = " go into room taken once.
        const bool inItem = !m_frames.empty();
        m_valueLevel = inItem ? m_frames.back().level + 1 : m_objects;
        const qsizetype blanks = qsizetype(m_valueLevel) * 2;
        char16_t *const start = m_out.room(2 + blanks + 8 + propertyName.size() + 3);
        char16_t *out = start;
        if (inItem) {
            out[0] = m_lineBreak[0];
            out[1] = m_lineBreak[1];
            out += m_lineBreakSize;
        }
        out = TextBuffer::putBlanks(out, blanks);
        out = TextBuffer::putUnits(out, reinterpret_cast<const char16_t *>(propertyName.utf16()), propertyName.size());
        *out++ = u' ';
        *out++ = u'=';
        *out++ = u' ';
        m_out.advance(out - start);
    }

    void scalar(const FormScalar &value) override
    {
        if (value.kind == FormValueKind::Null && inList())
            fail(QStringLiteral("a list cannot hold Null"));
        valueStart();
        switch (value.kind) {
        case FormValueKind::Null: m_out += QLatin1StringView("Null"); break;
        case FormValueKind::Nil: m_out += QLatin1StringView("nil"); break;
        case FormValueKind::False: m_out += QLatin1StringView("False"); break;
        case FormValueKind::True: m_out += QLatin1StringView("True"); break;
        case FormValueKind::Int8:
        case FormValueKind::Int16:
        case FormValueKind::Int32:
        case FormValueKind::Int64: appendInteger(value.integer); break;
        case FormValueKind::Extended: floating(value.extended.toLongDouble(), {}); break;
        case FormValueKind::Double: floating(value.real, {}); break;
        case FormValueKind::Single: floating(value.single, QLatin1StringView("s")); break;
        case FormValueKind::Date: floating(value.real, QLatin1StringView("d")); break;
        case FormValueKind::Currency:
            appendDecimal(m_out, currencyDecimal(value.integer));
            m_out += u'c';
            break;
        case FormValueKind::Identifier:
        case FormValueKind::Set:
        case FormValueKind::String:
        case FormValueKind::LongString:
        case FormValueKind::WideString:
        case FormValueKind::Utf8String:
        case FormValueKind::Binary:
        case FormValueKind::List:
        case FormValueKind::Collection:
            fail(QStringLiteral("%1 is not a scalar value").arg(formValueKindName(value.kind)));
        }
        valueEnd();
    }

    void identifier(FormName text) override
    {
        valueStart();
        knownName(text, m_knownIdentifiers, [this](QStringView name) { checkIdentifier(name); });
        m_out += text.text;
        valueEnd();
    }

    void beginSet() override
    {
        valueStart();
        m_out += u'[';
        m_setStarted = false;
    }

    void setElement(FormName element) override
    {
        if (m_setStarted)
            m_out += QLatin1StringView(", ");
        m_setStarted = true;
        knownName(element, m_knownElements, [this](QStringView text) { checkName(text, "set element"); });
        m_out += element.text;
    }

    void endSet() override
    {
        m_out += u']';
        valueEnd();
    }

    void string(FormValueKind /*kind*/, QString &text) override
    {
        valueStart();
        string(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), m_valueLevel);
        valueEnd();
    }

    // Written from the bytes: a character of Windows-1252 is one unit of UTF-16, so the string
    // splits into the same pieces.
    void ansiString(FormValueKind /*kind*/, QByteArrayView bytes) override
    {
        valueStart();
        string(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), m_valueLevel);
        valueEnd();
    }

    void binary(QByteArrayView data) override
    {
        valueStart();
        binary(data, m_valueLevel);
        valueEnd();
    }

    void beginList() override
    {
        open();
        m_out += u'(';
        m_frames.push_back({Frame::List, m_valueLevel});
    }

    void endList() override
    {
        m_out += u')';
        m_frames.pop_back();
        closed();
    }

    void beginCollection() override
    {
        open();
        m_out += u'<';
        m_frames.push_back({Frame::Collection, m_valueLevel});
    }

    void beginItem(const FormScalar *order) override
    {
        const int level = m_frames.back().level + 1;
        newLine(level);
        m_out += QLatin1StringView("item");
        if (order) {
            m_out += QLatin1StringView(" [");
            integer(*order, "collection item order");
            m_out += u']';
        }
        m_frames.push_back({Frame::Item, level});
    }

    void endItem() override
    {
        newLine(m_frames.back().level);
        m_out += QLatin1StringView("end");
        m_frames.pop_back();
    }

    void endCollection() override
    {
        m_out += u'>';
        m_frames.pop_back();
        closed();
    }

private:
    // A name checked before, by its string's characters.
    struct KnownName
    {
        const QChar *data = nullptr;
        qsizetype size = 0;
    };

    // An open list, collection or collection item, and the level of its first line.
    struct Frame
    {
        enum Kind { List, Collection, Item } kind;
        int level;
    };

    [[noreturn]] void fail(const QString &reason) const { m_place.fail("text", reason); }

    bool inList() const { return !m_frames.empty() && m_frames.back().kind == Frame::List; }

    // A list item starts a line of its own one level deeper than its list.
    void valueStart()
    {
        if (inList()) {
            m_valueLevel = m_frames.back().level + 1;
            newLine(m_valueLevel);
        }
    }

    // The line of an object's property ends with its value.
    void valueEnd()
    {
        if (m_frames.empty())
            breakLine();
    }

    void open()
    {
        valueStart();
        if (m_objects + m_valueFrames >= formMaxNesting)
            fail(formdetail::objectNestingMessage());
        if (m_valueFrames >= formMaxValueNesting)
            fail(formdetail::valueNestingMessage());
        ++m_valueFrames;
    }

    void closed()
    {
        --m_valueFrames;
        if (!m_frames.empty())
            m_valueLevel = m_frames.back().level;
        valueEnd();
    }

    void indent(int level) { m_out.blanks(qsizetype(level) * 2); }

    void breakLine() { m_out.appendPair(m_lineBreak, m_lineBreakSize); }

    void newLine(int level)
    {
        breakLine();
        indent(level);
    }

    void name(QStringView text, const char *what)
    {
        checkName(text, what);
        m_out += text;
    }

    void checkName(QStringView text, const char *what) const
    {
        if (!isIdentifier(text))
            fail(QStringLiteral("the %1 \"%2\" is not an identifier").arg(QLatin1StringView(what), text));
    }

    // Checks a name (class, property, identifier, set element). The names a reader keeps in
    // strings of its own (the binary reader's, decoded once, or a tree's) come as the same strings
    // again and again and stay until the reader is done: each is checked once.
    template <std::size_t N, class Check>
    void knownName(FormName text, KnownName (&known)[N], Check check)
    {
        if (!text.shared) {
            check(text.text);
        } else {
            KnownName &entry = known[(quintptr(text.shared->constData()) >> 4) % N];
            if (entry.data != text.shared->constData() || entry.size != text.text.size()) {
                check(text.text);
                entry = {text.shared->constData(), text.text.size()};
            }
        }
    }

    void checkEventName(QStringView text, bool property) const
    {
        if (!isIdentifier(text))
            fail(QStringLiteral("the %1 \"%2\" is not an identifier")
                     .arg(QLatin1StringView(property ? "property name" : "class name"), text));
        if (property && (isKeyword(text, QLatin1StringView("end")) || isObjectKeyword(text)))
            fail(QStringLiteral("a property cannot be called \"%1\"").arg(text));
    }

    void appendInteger(std::int64_t value)
    {
        char buffer[32] = {};
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.appendAscii32(buffer, result.ptr - buffer);
    }

    void integer(const FormScalar &value, const char *what)
    {
        if (!value.isInteger())
            fail(QStringLiteral("the %1 is %2, not an integer")
                     .arg(QLatin1StringView(what), formValueKindName(value.kind)));
        appendInteger(value.integer);
    }

    template <class F>
    void floating(F value, QLatin1StringView suffix)
    {
        if (!std::isfinite(value))
            fail(QStringLiteral("a float that is not finite has no text form"));
        appendDecimal(m_out, floatDecimal(value));
        m_out += suffix;
    }

    // An identifier spelled like False, True, nil or Null would read back as that value. A
    // reference relative to the form's owner (".Owner") is written as it stands.
    void checkIdentifier(QStringView text) const
    {
        for (const QLatin1StringView keyword : {QLatin1StringView("False"), QLatin1StringView("True"),
                                                QLatin1StringView("nil"), QLatin1StringView("Null")}) {
            if (isKeyword(text, keyword))
                fail(QStringLiteral("the identifier \"%1\" would read back as %2").arg(text, keyword));
        }
        if (!(text.startsWith(u'.') && isIdentifier(text.sliced(1))))
            checkName(text, "identifier");
    }

    // The character of a unit of a string: UTF-16 as it stands, a byte in Windows-1252.
    static char16_t charOf(char16_t unit) noexcept { return unit; }
    static char16_t charOf(unsigned char byte) noexcept { return cp1252::charOf(byte); }

    // Runs of printable characters in quotes, each quote doubled, the others as #code: one pass
    // into room reserved once (a character takes at most 7 units, a closing quote, '#' and five
    // digits). Unit is char16_t (UTF-16) or unsigned char (Windows-1252).
    template <class Unit>
    void stringPiece(const Unit *p, qsizetype size)
    {
        const Unit *const end = p + size;
        char16_t *const start = m_out.room(7 * size + 1);
        char16_t *out = start;
        bool quoted = false;
        while (p < end) {
            const char16_t c = charOf(*p);
            if (!isPrintable(c)) {
                if (quoted)
                    *out++ = u'\'';
                quoted = false;
                *out++ = u'#';
                out = writeCode(out, c);
                ++p;
                continue;
            }
            if (!quoted)
                *out++ = u'\'';
            quoted = true;
            if (c == u'\'') {
                *out++ = c;
                *out++ = c;
                ++p;
                continue;
            }
            p = copyPlain(p, end, out);
        }
        if (quoted)
            *out++ = u'\'';
        m_out.advance(out - start);
    }

    // Copies the printable characters other than a quote from p on; returns where they end.
    static const char16_t *copyPlain(const char16_t *p, const char16_t *end, char16_t *&out)
    {
#if defined(__SSE2__)
        // Eight at a time; a block with another character is stored whole, the room allows it,
        // and counted up to that character.
        const __m128i bias = _mm_set1_epi16(short(0x8000 - 32));
        const __m128i printableBelow = _mm_set1_epi16(short(-0x8000 + 95));
        const __m128i quote = _mm_set1_epi16(short(u'\''));
        while (end - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i printable = _mm_cmplt_epi16(_mm_add_epi16(units, bias), printableBelow);
            const int plain = _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi16(units, quote), printable));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), units);
            if (plain != 0xFFFF) {
                const int count = __builtin_ctz(~unsigned(plain)) / 2;
                p += count;
                out += count;
                return p;
            }
            p += 8;
            out += 8;
        }
#endif
        for (; p < end && isPrintable(*p) && *p != u'\''; ++p)
            *out++ = *p;
        return p;
    }

    // The same for Windows-1252 bytes, whose printable characters are ASCII.
    static const unsigned char *copyPlain(const unsigned char *p, const unsigned char *end, char16_t *&out)
    {
#if defined(__SSE2__)
        // Sixteen at a time, widened; as above, a block is stored whole.
        const __m128i bias = _mm_set1_epi8(char(0x80 - 32));
        const __m128i printableBelow = _mm_set1_epi8(char(-0x80 + 95));
        const __m128i quote = _mm_set1_epi8('\'');
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i printable = _mm_cmplt_epi8(_mm_add_epi8(bytes, bias), printableBelow);
            const int plain = _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(bytes, quote), printable));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            if (plain != 0xFFFF) {
                const int count = __builtin_ctz(~unsigned(plain));
                p += count;
                out += count;
                return p;
            }
            p += 16;
            out += 16;
        }
#endif
        for (; p < end && isPrintable(*p) && *p != '\''; ++p)
            *out++ = *p;
        return p;
    }

    // The decimal digits of a character code.
    static char16_t *writeCode(char16_t *out, char16_t code)
    {
        char digits[8];
        const auto result = std::to_chars(digits, digits + sizeof digits, unsigned(code));
        for (const char *d = digits; d < result.ptr; ++d)
            *out++ = char16_t(*d);
        return out;
    }

    template <class Unit>
    void string(const Unit *text, qsizetype size, int level)
    {
        if (size == 0) {
            m_out += QLatin1StringView("''");
            return;
        }
        if (size <= stringPieceUnits) {
            stringPiece(text, size);
            return;
        }
        for (qsizetype start = 0; start < size; start += stringPieceUnits) {
            newLine(level + 1);
            stringPiece(text + start, std::min(stringPieceUnits, size - start));
            if (start + stringPieceUnits < size)
                m_out += QLatin1StringView(" +");
        }
    }

    void binary(QByteArrayView data, int level)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        m_out += u'{';
        char line[binaryLineBytes * 2];
        for (qsizetype start = 0; start < data.size(); start += binaryLineBytes) {
            const qsizetype count = std::min(binaryLineBytes, data.size() - start);
            for (qsizetype i = 0; i < count; ++i) {
                const auto byte = static_cast<unsigned char>(data[start + i]);
                line[2 * i] = hex[byte >> 4];
                line[2 * i + 1] = hex[byte & 0xF];
            }
            newLine(level + 1);
            m_out += QLatin1StringView(line, count * 2);
        }
        m_out += u'}';
    }

    char16_t m_lineBreak[2];
    qsizetype m_lineBreakSize;
    TextBuffer m_out;
    KnownName m_knownClasses[64];
    KnownName m_knownProperties[256];
    KnownName m_knownIdentifiers[64];
    KnownName m_knownElements[64];
    formdetail::WritePlace m_place;
    std::vector<Frame> m_frames;
    int m_objects = 0;     // objects being written
    int m_valueFrames = 0; // lists and collections being written
    int m_valueLevel = 0;  // the level of the value being written
    bool m_setStarted = false; // an element of the set being written came before
};

// Reads and sends nothing: for finding lines.
class NullSink final : public formdetail::FormSink
{
public:
    void beginObject(FormObjectKind, FormName, QStringView, const FormScalar *) override {}
    void endObject() override {}
    void property(FormName) override {}
    void scalar(const FormScalar &) override {}
    void identifier(FormName) override {}
    void beginSet() override {}
    void setElement(FormName) override {}
    void endSet() override {}
    void string(FormValueKind, QString &) override {}
    void ansiString(FormValueKind, QByteArrayView) override {}
    void binary(QByteArrayView) override {}
    void beginList() override {}
    void endList() override {}
    void beginCollection() override {}
    void beginItem(const FormScalar *) override {}
    void endItem() override {}
    void endCollection() override {}
};

} // namespace

void formdetail::readTextForm(QStringView text, FormSink &sink)
{
    TextReader(text, sink).read();
}

// The binary reader feeds the text writer directly: no tree is built.
QString binaryFormToText(QByteArrayView data, LineBreak lineBreak)
{
    // The text is a little less than twice as many characters as the binary form has bytes;
    // reserving that up front spares copies of a growing text (it still grows in place where a
    // form writes more).
    TextWriter writer(lineBreak, data.size() * 2);
    formdetail::readBinaryForm(data, writer, nullptr);
    return writer.take();
}

FormObject readTextForm(QStringView text)
{
    formdetail::FormTreeBuilder tree;
    TextReader(text, tree).read();
    return tree.take();
}

int textFormLine(QStringView text, int object, int property)
{
    NullSink sink;
    TextReader reader(text, sink);
    reader.locate(object, property);
    try {
        reader.read();
    } catch (const FormTextError &) {
        return 0;
    }
    return reader.locatedLine();
}

QString writeTextForm(const FormObject &root, LineBreak lineBreak)
{
    TextWriter writer(lineBreak, 0);
    formdetail::walkForm(root, writer);
    return writer.take();
}

} // namespace zq::platform
