#include "zqStandinConversion.h"

#include "zqStandinDecimal.h"
#include "zqStandinErrors.h"
#include "zqStandinLifetime.h"
#include "zqStandinText.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace zq::standin {

namespace {

// ---- Accepted field types, per entry point (SAP's 7.50 lists) -----------------------------------

using TypeSet = std::uint64_t;

// One bit per RFCTYPE value, so a whole list of accepted types is one 64-bit mask and a check is a
// single AND. This needs every type passed here to be below 64.
constexpr TypeSet bit(RFCTYPE type) noexcept
{
    return TypeSet(1) << unsigned(type);
}

constexpr TypeSet kIntegers = bit(RFCTYPE_INT) | bit(RFCTYPE_INT1) | bit(RFCTYPE_INT2) | bit(RFCTYPE_INT8);
constexpr TypeSet kDecfloats = bit(RFCTYPE_DECF16) | bit(RFCTYPE_DECF34);
constexpr TypeSet kCharacterLike = bit(RFCTYPE_CHAR) | bit(RFCTYPE_NUM) | bit(RFCTYPE_DATE) | bit(RFCTYPE_TIME);

// RfcGetChars, RfcSetChars, RfcGetString, RfcSetString.
constexpr TypeSet kTextTypes = kCharacterLike | bit(RFCTYPE_STRING) | kIntegers | bit(RFCTYPE_FLOAT)
                               | bit(RFCTYPE_BCD) | kDecfloats | bit(RFCTYPE_BYTE)
                               | bit(RFCTYPE_XSTRING) | bit(RFCTYPE_UTCLONG);
// Each mask from here on is the set of field types that one getter or setter accepts. accept tests
// a field against it before any conversion starts.
constexpr TypeSet kGetNumTypes = kCharacterLike | bit(RFCTYPE_STRING) | kIntegers;
constexpr TypeSet kSetNumTypes = bit(RFCTYPE_CHAR) | bit(RFCTYPE_STRING) | bit(RFCTYPE_NUM) | kIntegers
                                 | bit(RFCTYPE_UTCLONG) | bit(RFCTYPE_FLOAT) | kDecfloats;
constexpr TypeSet kGetBytesTypes = bit(RFCTYPE_BYTE) | bit(RFCTYPE_XSTRING) | kCharacterLike | kIntegers
                                   | bit(RFCTYPE_FLOAT) | bit(RFCTYPE_BCD) | kDecfloats;
constexpr TypeSet kSetBytesTypes = bit(RFCTYPE_BYTE) | bit(RFCTYPE_XSTRING) | bit(RFCTYPE_CHAR)
                                   | bit(RFCTYPE_STRING) | kIntegers | bit(RFCTYPE_FLOAT)
                                   | bit(RFCTYPE_BCD) | kDecfloats;
constexpr TypeSet kGetIntTypes = kIntegers | bit(RFCTYPE_BYTE) | bit(RFCTYPE_XSTRING) | bit(RFCTYPE_FLOAT)
                                 | bit(RFCTYPE_CHAR) | bit(RFCTYPE_NUM) | bit(RFCTYPE_STRING)
                                 | bit(RFCTYPE_BCD);
// RfcGetInt1 and RfcGetInt2 accept no character-like or STRING fields, unlike RfcGetInt.
constexpr TypeSet kGetSmallIntTypes = kIntegers | bit(RFCTYPE_BYTE) | bit(RFCTYPE_XSTRING)
                                      | bit(RFCTYPE_FLOAT) | bit(RFCTYPE_BCD);
constexpr TypeSet kSetIntTypes = bit(RFCTYPE_CHAR) | bit(RFCTYPE_STRING) | kIntegers | kDecfloats;
constexpr TypeSet kGetFloatTypes = bit(RFCTYPE_FLOAT) | bit(RFCTYPE_BCD) | kDecfloats;
constexpr TypeSet kSetFloatTypes = bit(RFCTYPE_FLOAT) | bit(RFCTYPE_BCD) | bit(RFCTYPE_CHAR)
                                   | bit(RFCTYPE_STRING) | bit(RFCTYPE_NUM) | kDecfloats;

// The field types that no getter or setter converts.
#define PELK_STANDIN_UNCONVERTIBLE_TYPES                                                           \
    case RFCTYPE_STRUCTURE:                                                                        \
    case RFCTYPE_TABLE:                                                                            \
    case RFCTYPE_NULL:                                                                             \
    case RFCTYPE_ABAPOBJECT:                                                                       \
    case RFCTYPE_XMLDATA:                                                                          \
    case RFCTYPE_UTCSECOND:                                                                        \
    case RFCTYPE_UTCMINUTE:                                                                        \
    case RFCTYPE_DTDAY:                                                                            \
    case RFCTYPE_DTWEEK:                                                                           \
    case RFCTYPE_DTMONTH:                                                                          \
    case RFCTYPE_TSECOND:                                                                          \
    case RFCTYPE_TMINUTE:                                                                          \
    case RFCTYPE_CDAY:                                                                             \
    case RFCTYPE_BOX:                                                                              \
    case RFCTYPE_GENERIC_BOX:                                                                      \
    case _RFCTYPE_max_value

// ---- Messages -----------------------------------------------------------------------------------

QString typeText(RFCTYPE type)
{
    return QString::fromUtf16(typeName(type));
}

// Values are cut short in messages: the record's message holds 511 characters.
QString shown(std::u16string_view value)
{
    // 80 characters and an ellipsis keep the value short enough for the rest of the message to
    // fit.
    constexpr std::size_t kShown = 80;
    return value.size() <= kShown ? toQString(value) : toQString(value.substr(0, kShown)) + QStringLiteral("...");
}

RFC_RC failNotAccepted(RFC_ERROR_INFO* errorInfo, QStringView function, FieldRef field)
{
    // The message names the entry point, the field and the field's own type, not the type that was
    // asked for.
    return fail(errorInfo, RFC_CONVERSION_FAILURE,
                QStringLiteral("%1 cannot be used for the field %2 of type %3")
                    .arg(function, toQString(field.def().name), typeText(field.def().type)));
}

RFC_RC failCharacter(RFC_ERROR_INFO* errorInfo, std::u16string_view value, std::size_t position,
                     FieldRef field, RFCTYPE target)
{
    return fail(errorInfo, RFC_CONVERSION_FAILURE,
                QStringLiteral("Cannot convert string value %1 at position %2 for the field %3 to type %4")
                    .arg(shown(value))
                    .arg(position)
                    .arg(toQString(field.def().name), typeText(target)));
}

RFC_RC failValue(RFC_ERROR_INFO* errorInfo, const QString& value, FieldRef field, RFCTYPE target,
                 const QString& reason)
{
    return fail(errorInfo, RFC_CONVERSION_FAILURE,
                QStringLiteral("Cannot convert value %1 for the field %2 to type %3: %4")
                    .arg(value, toQString(field.def().name), typeText(target), reason));
}

RFC_RC failOutOfRange(RFC_ERROR_INFO* errorInfo, const QString& value, FieldRef field, RFCTYPE target)
{
    return failValue(errorInfo, value, field, target, QStringLiteral("out of range"));
}

RFC_RC failTooLong(RFC_ERROR_INFO* errorInfo, std::u16string_view value, std::size_t length,
                   FieldRef field, QStringView unit, std::size_t capacity)
{
    // The value shown is the caller's whole text, but `length` may count only part of it, such as
    // the text without trailing blanks or without leading zeros.
    return failValue(errorInfo, shown(value), field, field.def().type,
                     QStringLiteral("%1 %2 do not fit into %3").arg(length).arg(unit).arg(capacity));
}

RFC_RC failBufferTooSmall(RFC_ERROR_INFO* errorInfo, FieldRef field, std::size_t needed,
                          unsigned given, QStringView unit)
{
    // `needed` and `given` are both counted in `unit`, so the caller can tell characters from
    // bytes.
    return fail(errorInfo, RFC_BUFFER_TOO_SMALL,
                QStringLiteral("The buffer for the field %1 is too small: %2 %3 needed, %4 given")
                    .arg(toQString(field.def().name))
                    .arg(needed)
                    .arg(unit)
                    .arg(given));
}

RFC_RC failInvalidPacked(RFC_ERROR_INFO* errorInfo, FieldRef field);

RFC_RC accept(FieldRef field, TypeSet accepted, QStringView function, RFC_ERROR_INFO* errorInfo)
{
    // Returns RFC_OK, or fills the error record and returns the failure code, which callers pass
    // on unchanged.
    return (bit(field.def().type) & accepted) ? RFC_OK : failNotAccepted(errorInfo, function, field);
}

// ---- Storage access -----------------------------------------------------------------------------

template <class T>
T loadFlat(FieldRef field) noexcept
{
    T value;
    // memcpy instead of a pointer cast, so the read assumes nothing about how the field's offset
    // in the flat buffer is aligned.
    std::memcpy(&value, field.container().flat(field.def()), sizeof value);
    return value;
}

template <class T>
void storeFlat(FieldRef field, T value) noexcept
{
    std::memcpy(field.container().flat(field.def()), &value, sizeof value);
}

char16_t* charsOf(FieldRef field) noexcept
{
    // Character fields are stored in the flat buffer as UTF-16 units.
    return reinterpret_cast<char16_t*>(field.container().flat(field.def()));
}

std::u16string_view charView(FieldRef field) noexcept
{
    // The length is the field's character count, not its size in bytes.
    return {charsOf(field), field.def().charCount()};
}

// The value of an INT, INT1, INT2 or INT8 field.
long long loadFlatInteger(FieldRef field) noexcept
{
    // Any type other than the first three is read as INT8, so callers pass integer types only.
    const RFCTYPE type = field.def().type;
    if (type == RFCTYPE_INT)
        return loadFlat<RFC_INT>(field);
    if (type == RFCTYPE_INT1)
        return loadFlat<RFC_INT1>(field);
    if (type == RFCTYPE_INT2)
        return loadFlat<RFC_INT2>(field);
    return loadFlat<RFC_INT8>(field);
}

// Writes text into a CHAR or NUM field; the caller has checked that it fits.
void writeChars(FieldRef field, std::u16string_view text, char16_t pad, bool rightAligned) noexcept
{
    // Padding is count - text.size(), so the text must not be longer than the field. Example, a
    // field of 5: "42" right-aligned with '0' gives "00042"; left-aligned with a blank it gives
    // "42   ".
    char16_t* target = charsOf(field);
    const std::size_t count = field.def().charCount();
    const std::size_t padding = count - text.size();
    if (rightAligned) {
        std::fill_n(target, padding, pad);
        std::copy(text.begin(), text.end(), target + padding);
    } else {
        std::copy(text.begin(), text.end(), target);
        std::fill_n(target + text.size(), padding, pad);
    }
}

std::u16string_view trimTrailingBlanks(std::u16string_view text) noexcept
{
    // A block of blanks at a time first (the compiler turns the block into a few vector
    // operations): a long CHAR field, such as a 512-character line, is mostly its tail.
    constexpr std::size_t kBlock = 32;
    std::size_t end = text.size();
    while (end >= kBlock) {
        const char16_t* block = text.data() + end - kBlock;
        // XOR with a blank is zero only for a blank, so the OR over the block is zero exactly when
        // all 32 units are blanks.
        char16_t differs = 0;
        for (std::size_t i = 0; i < kBlock; ++i)
            differs |= char16_t(block[i] ^ u' ');
        if (differs != 0)
            break;
        end -= kBlock;
    }
    // A blank is 0x0020 in every unit, so four blanks read as this word whatever the byte order.
    constexpr std::uint64_t kFourBlanks = 0x0020'0020'0020'0020ull;
    while (end >= 4) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + end - 4, sizeof word);
        if (word != kFourBlanks)
            break;
        end -= 4;
    }
    // At most three blanks are left to remove one unit at a time.
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.substr(0, end);
}

// Text without surrounding blanks; `offset` is where it starts in the original.
std::u16string_view trimBlanks(std::u16string_view text, std::size_t& offset) noexcept
{
    // Trailing blanks are trimmed first so that `offset` still counts from the start of the
    // original text.
    text = trimTrailingBlanks(text);
    offset = 0;
    while (offset < text.size() && text[offset] == u' ')
        ++offset;
    return text.substr(offset);
}

bool isDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

std::u16string_view stripLeadingZeros(std::u16string_view digits) noexcept
{
    // Text made only of zeros gives an empty view; callers pad the zeros back as needed.
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    return digits.substr(first);
}

// ---- Text forms ---------------------------------------------------------------------------------

void appendAscii(std::u16string& text, const char* begin, const char* end)
{
    text.append(begin, end);
}

void appendInteger(std::u16string& text, long long value)
{
    // 24 characters hold any long long, including its minimum with the sign (20 characters).
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    appendAscii(text, buffer, result.ptr);
}

void appendHex(std::u16string& text, const unsigned char* bytes, std::size_t count)
{
    // Upper-case digits, high nibble first: the byte 0x3A gives "3A".
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    text.reserve(text.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
}

QString hexText(const unsigned char* bytes, std::size_t count)
{
    std::u16string text;
    // At most 64 bytes, that is 128 digits, followed by "..." when the value is longer.
    appendHex(text, bytes, std::min<std::size_t>(count, 64));
    return toQString(text) + (count > 64 ? QStringLiteral("...") : QString());
}

// ABAP's form of a float in text: 17 significant digits, so the text reads back exactly.
std::u16string scientificText(double value)
{
    char buffer[40];
    // Precision 16 after the point gives 17 significant digits. 1.5 becomes
    // "1.5000000000000000e+00", and the next line turns the exponent mark into 'E'.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, 16);
    std::u16string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), u'e', u'E');
    return text;
}

QString floatText(double value)
{
    return toQString(scientificText(value));
}

// Hexadecimal text, two digits a byte, blanks around ignored.
bool parseHex(std::u16string_view text, std::vector<unsigned char>& bytes, std::size_t& badPosition)
{
    // Positions are reported in the original text. Example: "  0A1" trims to "0A1" at offset 2;
    // the lone '1' leaves the text too short, so the bad position is 2 + 3 = 5. Blank text gives
    // no bytes and succeeds.
    std::size_t offset = 0;
    const std::u16string_view digits = trimBlanks(text, offset);
    auto valueOf = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        return -1;
    };
    bytes.clear();
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = valueOf(digits[i]);
        if (high < 0) {
            badPosition = offset + i;
            return false;
        }
        if (i + 1 == digits.size()) { // an odd number of digits: the text ends early
            badPosition = offset + digits.size();
            return false;
        }
        const int low = valueOf(digits[i + 1]);
        if (low < 0) {
            badPosition = offset + i + 1;
            return false;
        }
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

enum class IntegerParse { Ok, BadCharacter, Overflow };

// Integer text: blanks around, an optional sign, digits. Blank text is zero.
IntegerParse parseInteger(std::u16string_view text, long long& value, std::size_t& badPosition)
{
    std::size_t offset = 0;
    const std::u16string_view digits = trimBlanks(text, offset);
    value = 0;
    if (digits.empty())
        return IntegerParse::Ok;
    std::size_t i = 0;
    bool negative = false;
    if (digits[0] == u'-' || digits[0] == u'+') {
        negative = digits[0] == u'-';
        ++i;
    }
    // A sign with no digits after it fails at the position just past the sign.
    if (i == digits.size()) {
        badPosition = offset + i;
        return IntegerParse::BadCharacter;
    }
    unsigned long long magnitude = 0;
    bool overflow = false;
    // The negative limit is 2^63, so "-9223372036854775808" still parses.
    const unsigned long long limit = negative ? 1ull << 63 : (1ull << 63) - 1;
    for (; i < digits.size(); ++i) {
        if (!isDigit(digits[i])) {
            badPosition = offset + i;
            return IntegerParse::BadCharacter;
        }
        const unsigned digit = digits[i] - u'0';
        // magnitude*10 + digit would exceed the limit exactly when magnitude > (limit - digit) /
        // 10. On overflow the loop keeps scanning, so a bad character later in the text is still
        // reported as BadCharacter rather than Overflow.
        if (magnitude > (limit - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (overflow)
        return IntegerParse::Overflow;
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes the minimum long
    // long without overflowing a signed value.
    value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return IntegerParse::Ok;
}

// Integer text (parseInteger) converted for the field to `target`.
RFC_RC integerFromText(std::u16string_view text, FieldRef field, RFCTYPE target, long long& value,
                       RFC_ERROR_INFO* errorInfo)
{
    std::size_t badPosition = 0;
    switch (parseInteger(text, value, badPosition)) {
    case IntegerParse::Ok:
        break;
    case IntegerParse::BadCharacter:
        return failCharacter(errorInfo, text, badPosition, field, target);
    case IntegerParse::Overflow:
        return failOutOfRange(errorInfo, shown(text), field, target);
    }
    return RFC_OK;
}

// Text without surrounding blanks that must be digits only (NUM, DATE, TIME); a failure names the
// position in `text`.
RFC_RC trimmedDigits(std::u16string_view text, FieldRef field, RFCTYPE target, std::u16string_view& digits,
                     RFC_ERROR_INFO* errorInfo)
{
    std::size_t offset = 0;
    // Blank text passes as empty digits; each caller decides what an empty value means.
    digits = trimBlanks(text, offset);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!isDigit(digits[i]))
            return failCharacter(errorInfo, text, offset + i, field, target);
    }
    return RFC_OK;
}

struct Range
{
    long long min;
    long long max;
};

Range rangeOf(RFCTYPE type) noexcept
{
    // INT1 is unsigned, 0 to 255. Every other type, in practice INT8, gets the full long long
    // range.
    if (type == RFCTYPE_INT1)
        return {0, 255};
    if (type == RFCTYPE_INT2)
        return {std::numeric_limits<RFC_INT2>::min(), std::numeric_limits<RFC_INT2>::max()};
    if (type == RFCTYPE_INT)
        return {std::numeric_limits<RFC_INT>::min(), std::numeric_limits<RFC_INT>::max()};
    return {std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()};
}

// ---- UTCLONG ------------------------------------------------------------------------------------

constexpr long long kTicksPerSecond = 10'000'000;
// One tick is 100 ns, so the seven fraction digits of a UTCLONG text are whole ticks.
constexpr long long kTicksPerDay = 86'400 * kTicksPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long daysFromCivil(long long year, unsigned month, unsigned day) noexcept
{
    // The year is shifted so that it starts in March and a leap day falls at its end. For example,
    // daysFromCivil(1970, 1, 1) is 0.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) noexcept
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
}

// The day number of 0001-01-01, which is negative. Stored UTCLONG values count their days from it.
constexpr long long kFirstDay = daysFromCivil(1, 1, 1);
constexpr char16_t kInitialUtclong[] = u"0000-00-00T00:00:00.0000000";

unsigned daysInMonth(long long year, unsigned month) noexcept
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY-MM-DDThh:mm:ss" with an optional fraction of 1 to 7 digits; blank or the initial text
// give the initial value 0.
bool parseUtclong(std::u16string_view text, long long& stored)
{
    std::size_t offset = 0;
    text = trimBlanks(text, offset);
    // A stored value of 0 is the initial value. Any real instant is stored as its ticks since
    // 0001-01-01T00:00:00 plus one, so even the first instant (stored as 1) stays distinct from
    // the initial value.
    stored = 0;
    if (text.empty() || text == kInitialUtclong)
        return true;
    // Accepted lengths are 19 (no fraction) and 21 to 27 (a '.' at position 19). 20, a bare point,
    // and anything above 27 are rejected.
    if (text.size() < 19 || (text.size() > 19 && (text[19] != u'.' || text.size() > 27 || text.size() == 20)))
        return false;
    static constexpr char16_t kPattern[] = u"dddd-dd-ddTdd:dd:dd";
    for (std::size_t i = 0; i < 19; ++i) {
        if (kPattern[i] == u'd' ? !isDigit(text[i]) : text[i] != kPattern[i])
            return false;
    }
    auto number = [&](std::size_t from, std::size_t count) {
        long long value = 0;
        for (std::size_t i = from; i < from + count; ++i)
            value = value * 10 + (text[i] - u'0');
        return value;
    };
    long long fraction = 0;
    // The fraction is padded on the right to 7 digits: ".5" gives 5,000,000 ticks. So
    // "0001-01-01T00:00:01.5" is stored as 10,000,000 + 5,000,000 + 1 = 15,000,001.
    for (std::size_t i = 20; i < 27; ++i) {
        if (i < text.size() && !isDigit(text[i]))
            return false;
        fraction = fraction * 10 + (i < text.size() ? text[i] - u'0' : 0);
    }
    const long long year = number(0, 4);
    const auto month = static_cast<unsigned>(number(5, 2));
    const auto day = static_cast<unsigned>(number(8, 2));
    const long long hour = number(11, 2);
    const long long minute = number(14, 2);
    const long long second = number(17, 2);
    // The day is checked against the real month length, so February 29 of a year that is not a
    // leap year is rejected.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23
        || minute > 59 || second > 59)
        return false;
    const long long days = daysFromCivil(year, month, day) - kFirstDay;
    stored = days * kTicksPerDay + ((hour * 60 + minute) * 60 + second) * kTicksPerSecond + fraction + 1;
    return true;
}

std::u16string utclongText(long long stored)
{
    // Any value at or below 0 prints as the initial text. Otherwise the +1 added by parseUtclong
    // is removed before the ticks are split into day and time of day.
    if (stored <= 0)
        return kInitialUtclong;
    const long long ticks = stored - 1;
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(ticks / kTicksPerDay + kFirstDay, year, month, day);
    const long long timeOfDay = ticks % kTicksPerDay;
    const long long seconds = timeOfDay / kTicksPerSecond;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%07lld", year, month,
                  day, seconds / 3600, seconds / 60 % 60, seconds % 60, timeOfDay % kTicksPerSecond);
    return std::u16string(buffer, buffer + std::strlen(buffer));
}

RFC_RC failUtclong(RFC_ERROR_INFO* errorInfo, std::u16string_view text)
{
    return fail(errorInfo, RFC_CONVERSION_FAILURE,
                QStringLiteral("Cannot convert %1 to RFCTYPE_UTCLONG : illegal format").arg(shown(text)));
}

// ---- Reading a field ----------------------------------------------------------------------------

RFC_RC failInvalidPacked(RFC_ERROR_INFO* errorInfo, FieldRef field)
{
    return fail(errorInfo, RFC_CONVERSION_FAILURE,
                QStringLiteral("The field %1 holds no valid packed number: %2")
                    .arg(toQString(field.def().name),
                         hexText(field.container().flat(field.def()), field.def().size)));
}

// The field's text form: a view of the field itself or of `scratch`.
RFC_RC loadText(FieldRef field, std::u16string& scratch, std::u16string_view& text,
                RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    const unsigned char* flat = field.container().flat(def);
    // CHAR, NUM, DATE, TIME and STRING give views of the field itself; the other types are
    // formatted into `scratch`. The view stays valid only while both the field and `scratch` are
    // unchanged.
    scratch.clear();
    switch (def.type) {
    case RFCTYPE_CHAR:
        // Only CHAR loses its trailing blanks. NUM, DATE and TIME come back whole, leading zeros
        // included.
        text = trimTrailingBlanks(charView(field));
        return RFC_OK;
    case RFCTYPE_NUM:
    case RFCTYPE_DATE:
    case RFCTYPE_TIME:
        text = charView(field);
        return RFC_OK;
    case RFCTYPE_STRING:
        text = field.container().string(def);
        return RFC_OK;
    case RFCTYPE_INT:
    case RFCTYPE_INT1:
    case RFCTYPE_INT2:
    case RFCTYPE_INT8:
        appendInteger(scratch, loadFlatInteger(field));
        break;
    case RFCTYPE_FLOAT:
        scratch = scientificText(loadFlat<RFC_FLOAT>(field));
        break;
    case RFCTYPE_BCD: {
        Decimal value;
        if (!fromPacked(flat, def.size, def.decimals, value))
            return failInvalidPacked(errorInfo, field);
        scratch = fixedText(value, def.decimals);
        break;
    }
    case RFCTYPE_DECF16:
    case RFCTYPE_DECF34:
        scratch = decfloatText(flat, def.size);
        break;
    case RFCTYPE_BYTE:
        appendHex(scratch, flat, def.size);
        break;
    case RFCTYPE_XSTRING: {
        const auto& bytes = field.container().xstring(def);
        appendHex(scratch, bytes.data(), bytes.size());
        break;
    }
    case RFCTYPE_UTCLONG:
        scratch = utclongText(loadFlat<RFC_INT8>(field));
        break;
    PELK_STANDIN_UNCONVERTIBLE_TYPES:
        return failNotAccepted(errorInfo, u"RfcGetString", field);
    }
    text = scratch;
    return RFC_OK;
}

// The raw image of a field (RfcGetBytes, RfcGetXString).
void loadBytes(FieldRef field, const unsigned char*& bytes, std::size_t& count)
{
    if (field.def().type == RFCTYPE_XSTRING) {
        const auto& value = field.container().xstring(field.def());
        bytes = value.data();
        count = value.size();
    } else {
        bytes = field.container().flat(field.def());
        count = field.def().size;
    }
}

// The field as an integer for RfcGetInt, RfcGetInt1 and RfcGetInt2 (`target`).
RFC_RC loadInteger(FieldRef field, RFCTYPE target, long long& value, RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    switch (def.type) {
    case RFCTYPE_INT:
    case RFCTYPE_INT1:
    case RFCTYPE_INT2:
    case RFCTYPE_INT8:
        value = loadFlatInteger(field);
        break;
    case RFCTYPE_BYTE:
    case RFCTYPE_XSTRING: {
        // Big-endian; as many bytes as the target has make its two's complement image.
        const unsigned char* bytes = nullptr;
        std::size_t count = 0;
        loadBytes(field, bytes, count);
        // INT1 takes exactly 1 byte, INT2 1 or 2, and INT 0 to 4 bytes, where zero bytes give 0.
        const std::size_t maxBytes = target == RFCTYPE_INT1 ? 1 : target == RFCTYPE_INT2 ? 2 : 4;
        const std::size_t minBytes = target == RFCTYPE_INT ? 0 : 1;
        if (count < minBytes || count > maxBytes)
            return failValue(errorInfo, hexText(bytes, count), field, target,
                             QStringLiteral("%1 bytes given, %2 to %3 wanted").arg(count).arg(minBytes).arg(maxBytes));
        unsigned long long bits = 0;
        for (std::size_t i = 0; i < count; ++i)
            bits = bits << 8 | bytes[i];
        // Only a full-width image is read as signed. FF FF gives -1 for RfcGetInt2 but 65535 for
        // RfcGetInt. The range check after the switch then rejects what the target cannot hold.
        if (count == 4)
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        else if (count == 2 && target == RFCTYPE_INT2)
            value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
        else
            value = static_cast<long long>(bits);
        break;
    }
    case RFCTYPE_FLOAT: {
        const double number = loadFlat<RFC_FLOAT>(field);
        const double rounded = std::round(number); // half away from zero
        // Staying within ±9.2e18 keeps the cast to long long defined (its maximum is about
        // 9.22e18).
        if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
            return failOutOfRange(errorInfo, floatText(number), field, target);
        value = static_cast<long long>(rounded);
        break;
    }
    case RFCTYPE_BCD: {
        Decimal number;
        if (!fromPacked(field.container().flat(def), def.size, def.decimals, number))
            return failInvalidPacked(errorInfo, field);
        if (!toInteger(number, value))
            return failOutOfRange(errorInfo, toQString(fixedText(number, def.decimals)), field, target);
        break;
    }
    case RFCTYPE_CHAR:
    case RFCTYPE_NUM:
    case RFCTYPE_STRING: {
        std::u16string scratch;
        std::u16string_view text;
        if (const RFC_RC rc = loadText(field, scratch, text, errorInfo); rc != RFC_OK)
            return rc;
        if (const RFC_RC rc = integerFromText(text, field, target, value, errorInfo); rc != RFC_OK)
            return rc;
        break;
    }
    case RFCTYPE_DATE:
    case RFCTYPE_TIME:
    case RFCTYPE_DECF16:
    case RFCTYPE_DECF34:
    case RFCTYPE_UTCLONG:
    PELK_STANDIN_UNCONVERTIBLE_TYPES:
        return failNotAccepted(errorInfo, u"RfcGetInt", field);
    }
    // The check is against the target's range, not the field's: an INT8 holding 300 fails for
    // RfcGetInt1.
    const Range range = rangeOf(target);
    if (value < range.min || value > range.max)
        return failOutOfRange(errorInfo, QString::number(value), field, target);
    return RFC_OK;
}

RFC_RC loadFloat(FieldRef field, double& value, RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    const unsigned char* flat = field.container().flat(def);
    Decimal number;
    // Callers pass FLOAT, BCD, DECF16 and DECF34 only. A decimal float's NaN or infinity becomes
    // the matching double instead of failing.
    if (def.type == RFCTYPE_FLOAT) {
        value = loadFlat<RFC_FLOAT>(field);
        return RFC_OK;
    }
    if (def.type == RFCTYPE_BCD) {
        if (!fromPacked(flat, def.size, def.decimals, number))
            return failInvalidPacked(errorInfo, field);
    } else {
        switch (fromDecfloat(flat, def.size, number)) {
        case DecfloatKind::NaN:
            value = std::numeric_limits<double>::quiet_NaN();
            return RFC_OK;
        case DecfloatKind::Infinity:
            value = number.negative ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
            return RFC_OK;
        case DecfloatKind::Finite:
            break;
        }
    }
    if (!toDouble(number, value))
        return failOutOfRange(errorInfo, toQString(decfloatText(flat, def.size)), field, RFCTYPE_FLOAT);
    return RFC_OK;
}

// ---- Writing a field ----------------------------------------------------------------------------

RFC_RC storeDecimal(FieldRef field, const Decimal& value, const QString& shownValue,
                    RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    // Sixteen bytes is the size of DECF34; def.size must not exceed it.
    unsigned char image[16];
    if (def.type == RFCTYPE_BCD) {
        if (!toPacked(value, def.decimals, image, def.size))
            return failValue(errorInfo, shownValue, field, def.type,
                             QStringLiteral("more than %1 digits before the decimal point")
                                 .arg(2 * def.size - 1 - def.decimals));
    } else if (!toDecfloat(value, image, def.size)) {
        return failOutOfRange(errorInfo, shownValue, field, def.type);
    }
    std::memcpy(field.container().flat(def), image, def.size);
    return RFC_OK;
}

// Declared here because storeText needs it before its definition.
RFC_RC storeInteger(FieldRef field, long long value, RFC_ERROR_INFO* errorInfo);

// Text into the field by the field's type: RfcSetChars and RfcSetString.
RFC_RC storeText(FieldRef field, std::u16string_view text, RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    std::size_t badPosition = 0;
    switch (def.type) {
    case RFCTYPE_CHAR: {
        // Only blanks may be cut off: ABAP's MOVE would lose characters silently.
        const std::u16string_view content = trimTrailingBlanks(text);
        if (content.size() > def.charCount())
            return failTooLong(errorInfo, text, content.size(), field, u"characters", def.charCount());
        writeChars(field, content, u' ', false);
        return RFC_OK;
    }
    case RFCTYPE_NUM: {
        std::u16string_view trimmed;
        if (const RFC_RC rc = trimmedDigits(text, field, def.type, trimmed, errorInfo); rc != RFC_OK)
            return rc;
        // Example: "  007" trims to "007" and strips to "7", which a NUM field of 3 stores as
        // "007". "0000" strips to empty and fills the field with zeros.
        const std::u16string_view digits = stripLeadingZeros(trimmed);
        if (digits.size() > def.charCount())
            return failTooLong(errorInfo, text, digits.size(), field, u"digits", def.charCount());
        writeChars(field, digits, u'0', true);
        return RFC_OK;
    }
    case RFCTYPE_DATE:
    case RFCTYPE_TIME: {
        std::u16string_view trimmed;
        if (const RFC_RC rc = trimmedDigits(text, field, def.type, trimmed, errorInfo); rc != RFC_OK)
            return rc;
        // Blank text gives all zeros. Any other text must have exactly the field's number of
        // digits.
        if (trimmed.empty()) {
            std::fill_n(charsOf(field), def.charCount(), u'0');
            return RFC_OK;
        }
        if (trimmed.size() != def.charCount())
            return failValue(errorInfo, shown(text), field, def.type,
                             QStringLiteral("%1 digits wanted").arg(def.charCount()));
        std::copy(trimmed.begin(), trimmed.end(), charsOf(field));
        return RFC_OK;
    }
    case RFCTYPE_STRING:
        field.container().string(def).assign(text);
        return RFC_OK;
    case RFCTYPE_INT:
    case RFCTYPE_INT1:
    case RFCTYPE_INT2:
    case RFCTYPE_INT8: {
        long long value = 0;
        if (const RFC_RC rc = integerFromText(text, field, def.type, value, errorInfo); rc != RFC_OK)
            return rc;
        return storeInteger(field, value, errorInfo);
    }
    case RFCTYPE_FLOAT:
    case RFCTYPE_BCD:
    case RFCTYPE_DECF16:
    case RFCTYPE_DECF34: {
        // A decimal float takes back the texts of its special values as the getters write them.
        DecfloatKind special = DecfloatKind::Finite;
        bool negative = false;
        // Special values are tried first, only for decimal floats. A BCD or FLOAT field sends such
        // text on to parseDecimal, which fails on it.
        if ((bit(def.type) & kDecfloats) && parseDecfloatSpecial(text, special, negative)) {
            storeDecfloatSpecial(special, negative, field.container().flat(def), def.size);
            return RFC_OK;
        }
        Decimal value;
        if (!parseDecimal(text, value, badPosition))
            return failCharacter(errorInfo, text, badPosition, field, def.type);
        if (def.type != RFCTYPE_FLOAT)
            return storeDecimal(field, value, shown(text), errorInfo);
        double number = 0.0;
        if (!toDouble(value, number))
            return failOutOfRange(errorInfo, shown(text), field, def.type);
        storeFlat(field, number);
        return RFC_OK;
    }
    case RFCTYPE_BYTE:
    case RFCTYPE_XSTRING: {
        std::vector<unsigned char> bytes;
        if (!parseHex(text, bytes, badPosition))
            return failCharacter(errorInfo, text, badPosition, field, def.type);
        if (def.type == RFCTYPE_XSTRING) {
            field.container().xstring(def) = std::move(bytes);
            return RFC_OK;
        }
        // Shorter values are filled with zero bytes on the right; longer ones fail and the field
        // is left as it was.
        if (bytes.size() > def.size)
            return failTooLong(errorInfo, text, bytes.size(), field, u"bytes", def.size);
        unsigned char* target = field.container().flat(def);
        std::copy(bytes.begin(), bytes.end(), target);
        std::fill(target + bytes.size(), target + def.size, 0);
        return RFC_OK;
    }
    case RFCTYPE_UTCLONG: {
        long long stored = 0;
        if (!parseUtclong(text, stored))
            return failUtclong(errorInfo, text);
        storeFlat(field, static_cast<RFC_INT8>(stored));
        return RFC_OK;
    }
    PELK_STANDIN_UNCONVERTIBLE_TYPES:
        break;
    }
    return failNotAccepted(errorInfo, u"RfcSetString", field);
}

// Text produced from a number into a CHAR or STRING field: left-aligned, never cut.
RFC_RC storeNumberText(FieldRef field, std::u16string_view text, RFC_ERROR_INFO* errorInfo)
{
    // STRING takes the text whole. CHAR fails rather than cut the text, since a cut number would
    // read back as another value.
    if (field.def().type == RFCTYPE_STRING) {
        field.container().string(field.def()).assign(text);
        return RFC_OK;
    }
    if (text.size() > field.def().charCount())
        return failTooLong(errorInfo, text, text.size(), field, u"characters", field.def().charCount());
    writeChars(field, text, u' ', false);
    return RFC_OK;
}

// RfcSetInt, RfcSetInt1, RfcSetInt2.
RFC_RC storeInteger(FieldRef field, long long value, RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    // Integer fields are range-checked and stored at their own width, decimal floats get the exact
    // value, and CHAR or STRING get the decimal text: -42 in a CHAR of 5 is "-42  ".
    if (bit(def.type) & kIntegers) {
        const Range range = rangeOf(def.type);
        if (value < range.min || value > range.max)
            return failOutOfRange(errorInfo, QString::number(value), field, def.type);
        if (def.type == RFCTYPE_INT)
            storeFlat(field, static_cast<RFC_INT>(value));
        else if (def.type == RFCTYPE_INT1)
            storeFlat(field, static_cast<RFC_INT1>(value));
        else if (def.type == RFCTYPE_INT2)
            storeFlat(field, static_cast<RFC_INT2>(value));
        else
            storeFlat(field, static_cast<RFC_INT8>(value));
        return RFC_OK;
    }
    if (bit(def.type) & kDecfloats)
        return storeDecimal(field, fromInteger(value), QString::number(value), errorInfo);
    std::u16string text;
    appendInteger(text, value);
    return storeNumberText(field, text, errorInfo);
}

// RfcSetFloat.
RFC_RC storeFloat(FieldRef field, double value, RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    if (def.type == RFCTYPE_FLOAT) {
        // A FLOAT field takes any double as it is, NaN and infinities included.
        storeFlat(field, value);
        return RFC_OK;
    }
    if (!std::isfinite(value)) {
        if (bit(def.type) & kDecfloats) {
            storeDecfloatSpecial(std::isnan(value) ? DecfloatKind::NaN : DecfloatKind::Infinity, value < 0,
                                 field.container().flat(def), def.size);
            return RFC_OK;
        }
        return failValue(errorInfo, floatText(value), field, def.type,
                         QStringLiteral("not a finite number"));
    }
    if (def.type == RFCTYPE_NUM) {
        // SAP: a NUM field takes the value truncated to an integer.
        const double whole = std::trunc(value);
        if (whole < 0)
            return failOutOfRange(errorInfo, floatText(value), field, def.type);
        char buffer[400];
        // Adding 0.0 turns -0.0, for example from trunc(-0.5), into +0.0, so the text has no minus
        // sign. whole < 0 is false for -0.0, so that case stores zero.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, whole + 0.0,
                                          std::chars_format::fixed, 0);
        const std::u16string digits(buffer, result.ptr);
        const std::u16string_view significant = stripLeadingZeros(digits);
        if (significant.size() > def.charCount())
            return failTooLong(errorInfo, digits, significant.size(), field, u"digits", def.charCount());
        writeChars(field, significant, u'0', true);
        return RFC_OK;
    }
    if (def.type == RFCTYPE_BCD || (bit(def.type) & kDecfloats))
        return storeDecimal(field, fromDouble(value), floatText(value), errorInfo);
    // CHAR and STRING get the 17-digit scientific text.
    return storeNumberText(field, scientificText(value), errorInfo);
}

// RfcSetBytes, RfcSetXString.
RFC_RC storeBytes(FieldRef field, const unsigned char* bytes, std::size_t count, RFC_ERROR_INFO* errorInfo)
{
    const FieldDef& def = field.def();
    switch (def.type) {
    case RFCTYPE_BYTE: {
        if (count > def.size)
            return failValue(errorInfo, hexText(bytes, count), field, def.type,
                             QStringLiteral("%1 bytes do not fit into %2").arg(count).arg(def.size));
        unsigned char* target = field.container().flat(def);
        std::copy_n(bytes, count, target);
        std::fill(target + count, target + def.size, 0);
        return RFC_OK;
    }
    case RFCTYPE_XSTRING:
        field.container().xstring(def).assign(bytes, bytes + count);
        return RFC_OK;
    case RFCTYPE_CHAR:
    case RFCTYPE_STRING: {
        std::u16string text;
        // CHAR and STRING get the hexadecimal text of the bytes, two characters a byte.
        appendHex(text, bytes, count);
        return storeNumberText(field, text, errorInfo);
    }
    case RFCTYPE_BCD:
    case RFCTYPE_INT:
    case RFCTYPE_INT1:
    case RFCTYPE_INT2:
    case RFCTYPE_INT8:
    case RFCTYPE_FLOAT:
    case RFCTYPE_DECF16:
    case RFCTYPE_DECF34: {
        // A number takes a raw image of exactly its own size.
        if (count != def.size)
            return failValue(errorInfo, hexText(bytes, count), field, def.type,
                             QStringLiteral("%1 bytes given, %2 wanted").arg(count).arg(def.size));
        Decimal unused;
        // Only the BCD image is checked, by decoding it; the decoded value is discarded.
        if (def.type == RFCTYPE_BCD && !fromPacked(bytes, def.size, def.decimals, unused))
            return failValue(errorInfo, hexText(bytes, count), field, def.type,
                             QStringLiteral("not a packed number"));
        std::memcpy(field.container().flat(def), bytes, count);
        return RFC_OK;
    }
    case RFCTYPE_NUM:
    case RFCTYPE_DATE:
    case RFCTYPE_TIME:
    case RFCTYPE_UTCLONG:
    PELK_STANDIN_UNCONVERTIBLE_TYPES:
        break;
    }
    return failNotAccepted(errorInfo, u"RfcSetBytes", field);
}

RFC_RC done(RFC_RC rc, RFC_ERROR_INFO* errorInfo)
{
    // An error code passes through unchanged, with the record already filled by the failing
    // routine. RFC_OK goes through succeed.
    return rc == RFC_OK ? succeed(errorInfo) : rc;
}

// The getters' scratch texts, one per thread. No thread_local object holds them: its destructor
// would keep the library loaded until the thread ends. A thread that ends frees its own through a
// thread-specific key; the unload deletes the key and frees the rest.
class ScratchTexts final
{
public:
    static ScratchTexts& instance()
    {
        // Created on first use; adoptGlobal takes the object over for the unload.
        static auto* texts = adoptGlobal(Global::ScratchTexts, new ScratchTexts);
        return *texts;
    }
    // If key creation fails, no thread frees its own text, and every text waits for the
    // destructor.
    ScratchTexts() { keyed_ = pthread_key_create(&key_, &threadEnded) == 0; }
    ~ScratchTexts()
    {
        if (keyed_)
            pthread_key_delete(key_);
        for (std::u16string* text : texts_)
            delete text;
    }
    ScratchTexts(const ScratchTexts&) = delete;
    ScratchTexts& operator=(const ScratchTexts&) = delete;

    std::u16string* make()
    {
        auto text = std::make_unique<std::u16string>();
        const std::lock_guard lock(mutex_);
        // The text is registered before ownership leaves the unique_ptr, so a failing insert frees
        // it.
        texts_.insert(text.get());
        if (keyed_)
            pthread_setspecific(key_, text.get());
        return text.release();
    }

private:
    static void threadEnded(void* text)
    {
        ScratchTexts& texts = instance();
        const std::lock_guard lock(texts.mutex_);
        // The text is deleted only when the set still held it, so it is never deleted twice.
        if (texts.texts_.erase(static_cast<std::u16string*>(text)))
            delete static_cast<std::u16string*>(text);
    }

    std::mutex mutex_;
    std::unordered_set<std::u16string*> texts_;
    pthread_key_t key_{};
    bool keyed_ = false;
};

// Scratch text of the getters: reused per thread so that reading allocates nothing.
std::u16string& scratchText()
{
    // The pointer is made on a thread's first read and kept until the thread ends.
    thread_local std::u16string* scratch = nullptr; // trivially destructible
    if (!scratch)
        scratch = ScratchTexts::instance().make();
    return *scratch;
}

} // namespace

// ---- Entry points' conversions ------------------------------------------------------------------

namespace {

// RfcSetChars and RfcSetString: text of `valueLength` characters, by the field's type.
RFC_RC setText(FieldRef field, const SAP_UC* value, unsigned valueLength, QStringView function,
               QStringView argument, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kTextTypes, function, errorInfo); rc != RFC_OK)
        return rc;
    // A null pointer with length 0 is taken as empty text; with any other length it is an error.
    if (!value && valueLength)
        return failNullArgument(errorInfo, argument);
    return done(storeText(field, std::u16string_view(value, value ? valueLength : 0), errorInfo), errorInfo);
}

// RfcSetBytes and RfcSetXString: a raw image of `valueLength` bytes.
RFC_RC setRawBytes(FieldRef field, const SAP_RAW* value, unsigned valueLength, QStringView function,
                   RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kSetBytesTypes, function, errorInfo); rc != RFC_OK)
        return rc;
    if (!value && valueLength)
        return failNullArgument(errorInfo, u"byteValue");
    return done(storeBytes(field, value, value ? valueLength : 0, errorInfo), errorInfo);
}

} // namespace

RFC_RC getChars(FieldRef field, RFC_CHAR* buffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kTextTypes, u"RfcGetChars", errorInfo); rc != RFC_OK)
        return rc;
    if (!buffer && bufferLength)
        return failNullArgument(errorInfo, u"charBuffer");
    // A CHAR that fits is copied as stored, and the rest of the buffer is filled with blanks. A
    // longer CHAR falls through and is compared without its trailing blanks.
    if (field.def().type == RFCTYPE_CHAR) {
        // Its trailing blanks are the fill: a CHAR field that fits is copied whole.
        const std::u16string_view chars = charView(field);
        if (chars.size() <= bufferLength) {
            std::copy(chars.begin(), chars.end(), buffer);
            std::fill(buffer + chars.size(), buffer + bufferLength, u' ');
            return succeed(errorInfo);
        }
    }
    std::u16string_view text;
    if (const RFC_RC rc = loadText(field, scratchText(), text, errorInfo); rc != RFC_OK)
        return rc;
    // Too long: the buffer gets as much as fits and the call still fails. The output is always
    // blank-padded and never terminated, so INT 42 in a buffer of 5 gives "42   ".
    if (text.size() > bufferLength) {
        std::copy_n(text.begin(), bufferLength, buffer);
        return failBufferTooSmall(errorInfo, field, text.size(), bufferLength, u"characters");
    }
    std::copy(text.begin(), text.end(), buffer);
    std::fill(buffer + text.size(), buffer + bufferLength, u' ');
    return succeed(errorInfo);
}

RFC_RC setChars(FieldRef field, const RFC_CHAR* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    return setText(field, value, valueLength, u"RfcSetChars", u"charValue", errorInfo);
}

RFC_RC getNum(FieldRef field, RFC_NUM* buffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kGetNumTypes, u"RfcGetNum", errorInfo); rc != RFC_OK)
        return rc;
    if (!buffer && bufferLength)
        return failNullArgument(errorInfo, u"charBuffer");
    std::u16string& scratch = scratchText();
    std::u16string_view digits;
    // Integers are read at their own width and must not be negative. Other text must be digits
    // after trimming, so a CHAR "  12 " gives "12".
    if (bit(field.def().type) & kIntegers) {
        long long value = 0;
        if (const RFC_RC rc = loadInteger(field, field.def().type, value, errorInfo); rc != RFC_OK)
            return rc;
        if (value < 0)
            return failOutOfRange(errorInfo, QString::number(value), field, RFCTYPE_NUM);
        scratch.clear();
        appendInteger(scratch, value);
        digits = scratch;
    } else {
        std::u16string_view text;
        if (const RFC_RC rc = loadText(field, scratch, text, errorInfo); rc != RFC_OK)
            return rc;
        if (const RFC_RC rc = trimmedDigits(text, field, RFCTYPE_NUM, digits, errorInfo); rc != RFC_OK)
            return rc;
    }
    digits = stripLeadingZeros(digits);
    if (digits.size() > bufferLength) {
        std::copy_n(digits.begin(), bufferLength, buffer);
        return failBufferTooSmall(errorInfo, field, digits.size(), bufferLength, u"digits");
    }
    // Right-aligned with leading zeros: 42 in a buffer of 5 gives "00042".
    std::fill(buffer, buffer + (bufferLength - digits.size()), u'0');
    std::copy(digits.begin(), digits.end(), buffer + (bufferLength - digits.size()));
    return succeed(errorInfo);
}

RFC_RC setNum(FieldRef field, const RFC_NUM* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kSetNumTypes, u"RfcSetNum", errorInfo); rc != RFC_OK)
        return rc;
    if (!value && valueLength)
        return failNullArgument(errorInfo, u"charValue");
    const std::u16string_view digits(value, value ? valueLength : 0);
    // Only digits are taken, with no blanks or sign, and positions count from the start of the
    // value.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!isDigit(digits[i]))
            return failCharacter(errorInfo, digits, i, field, field.def().type);
    }
    if (field.def().type != RFCTYPE_UTCLONG)
        return done(storeText(field, digits, errorInfo), errorInfo);
    // YYYYMMDDhhmmss with an optional 7-digit fraction, checked as the text form.
    if (digits.size() != 14 && digits.size() != 21)
        return failUtclong(errorInfo, digits);
    std::u16string text;
    const std::size_t cuts[] = {4, 6, 8, 10, 12, 14};
    const char16_t separators[] = {u'-', u'-', u'T', u':', u':', u'.'};
    std::size_t from = 0;
    // "YYYYMMDDhhmmss" becomes "YYYY-MM-DDThh:mm:ss". A separator is added only when digits
    // follow, so the '.' appears only with 21 digits, before the last 7.
    for (std::size_t i = 0; i < 6 && cuts[i] <= digits.size(); ++i) {
        text.append(digits.substr(from, cuts[i] - from));
        if (cuts[i] < digits.size())
            text.push_back(separators[i]);
        from = cuts[i];
    }
    text.append(digits.substr(from));
    long long stored = 0;
    if (!parseUtclong(text, stored))
        return failUtclong(errorInfo, digits);
    storeFlat(field, static_cast<RFC_INT8>(stored));
    return succeed(errorInfo);
}

RFC_RC getString(FieldRef field, SAP_UC* buffer, unsigned bufferLength, unsigned* stringLength,
                 RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kTextTypes, u"RfcGetString", errorInfo); rc != RFC_OK)
        return rc;
    if (!buffer && bufferLength)
        return failNullArgument(errorInfo, u"stringBuffer");
    std::u16string_view text;
    if (field.def().type == RFCTYPE_CHAR)
        text = trimTrailingBlanks(charView(field)); // a view of the field: no scratch text
    else if (const RFC_RC rc = loadText(field, scratchText(), text, errorInfo); rc != RFC_OK)
        return rc;
    // The length is reported even when the buffer is too small, so a caller can size a second try.
    if (stringLength)
        *stringLength = unsigned(text.size());
    // The terminator needs one more unit, so a text as long as the buffer already fails. What fits
    // (bufferLength - 1 characters) is copied and terminated.
    if (text.size() >= bufferLength) {
        if (bufferLength) {
            std::copy_n(text.begin(), bufferLength - 1, buffer);
            buffer[bufferLength - 1] = 0;
        }
        return failBufferTooSmall(errorInfo, field, text.size() + 1, bufferLength,
                                  u"characters with the terminator");
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return succeed(errorInfo);
}

RFC_RC setString(FieldRef field, const SAP_UC* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    return setText(field, value, valueLength, u"RfcSetString", u"stringValue", errorInfo);
}

RFC_RC getStringLength(FieldRef field, unsigned* stringLength, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, bit(RFCTYPE_STRING) | bit(RFCTYPE_XSTRING),
                                 u"RfcGetStringLength", errorInfo);
        rc != RFC_OK)
        return rc;
    if (!stringLength)
        return failNullArgument(errorInfo, u"stringLength");
    *stringLength = unsigned(field.def().type == RFCTYPE_STRING
                                 ? field.container().string(field.def()).size()
                                 : field.container().xstring(field.def()).size());
    return succeed(errorInfo);
}

RFC_RC getBytes(FieldRef field, SAP_RAW* buffer, unsigned bufferLength, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kGetBytesTypes, u"RfcGetBytes", errorInfo); rc != RFC_OK)
        return rc;
    if (!buffer && bufferLength)
        return failNullArgument(errorInfo, u"byteBuffer");
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    loadBytes(field, bytes, count);
    if (count > bufferLength) {
        std::copy_n(bytes, bufferLength, buffer);
        return failBufferTooSmall(errorInfo, field, count, bufferLength, u"bytes");
    }
    std::copy_n(bytes, count, buffer);
    // The rest of the buffer is zero-filled. RfcGetXString does not fill; it reports the length
    // instead.
    std::fill(buffer + count, buffer + bufferLength, 0);
    return succeed(errorInfo);
}

RFC_RC setBytes(FieldRef field, const SAP_RAW* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    return setRawBytes(field, value, valueLength, u"RfcSetBytes", errorInfo);
}

RFC_RC getXString(FieldRef field, SAP_RAW* buffer, unsigned bufferLength, unsigned* xstringLength,
                  RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kGetBytesTypes, u"RfcGetXString", errorInfo); rc != RFC_OK)
        return rc;
    if (!buffer && bufferLength)
        return failNullArgument(errorInfo, u"byteBuffer");
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    loadBytes(field, bytes, count);
    if (xstringLength)
        *xstringLength = unsigned(count);
    if (count > bufferLength) {
        std::copy_n(bytes, bufferLength, buffer);
        return failBufferTooSmall(errorInfo, field, count, bufferLength, u"bytes");
    }
    std::copy_n(bytes, count, buffer);
    return succeed(errorInfo);
}

RFC_RC setXString(FieldRef field, const SAP_RAW* value, unsigned valueLength, RFC_ERROR_INFO* errorInfo)
{
    return setRawBytes(field, value, valueLength, u"RfcSetXString", errorInfo);
}

namespace {

template <class T>
RFC_RC getInteger(FieldRef field, T* value, RFCTYPE target, TypeSet accepted, QStringView function,
                  RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, accepted, function, errorInfo); rc != RFC_OK)
        return rc;
    if (!value)
        return failNullArgument(errorInfo, u"value");
    long long number = 0;
    // loadInteger has already checked the value against the target's range, so the cast does not
    // change it.
    if (const RFC_RC rc = loadInteger(field, target, number, errorInfo); rc != RFC_OK)
        return rc;
    *value = static_cast<T>(number);
    return succeed(errorInfo);
}

RFC_RC setInteger(FieldRef field, long long value, QStringView function, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kSetIntTypes, function, errorInfo); rc != RFC_OK)
        return rc;
    // Every width arrives as a long long, and storeInteger checks it against the field's own
    // range.
    return done(storeInteger(field, value, errorInfo), errorInfo);
}

} // namespace

RFC_RC getInt(FieldRef field, RFC_INT* value, RFC_ERROR_INFO* errorInfo)
{
    return getInteger(field, value, RFCTYPE_INT, kGetIntTypes, u"RfcGetInt", errorInfo);
}

RFC_RC setInt(FieldRef field, RFC_INT value, RFC_ERROR_INFO* errorInfo)
{
    return setInteger(field, value, u"RfcSetInt", errorInfo);
}

RFC_RC getInt1(FieldRef field, RFC_INT1* value, RFC_ERROR_INFO* errorInfo)
{
    return getInteger(field, value, RFCTYPE_INT1, kGetSmallIntTypes, u"RfcGetInt1", errorInfo);
}

RFC_RC setInt1(FieldRef field, RFC_INT1 value, RFC_ERROR_INFO* errorInfo)
{
    return setInteger(field, value, u"RfcSetInt1", errorInfo);
}

RFC_RC getInt2(FieldRef field, RFC_INT2* value, RFC_ERROR_INFO* errorInfo)
{
    return getInteger(field, value, RFCTYPE_INT2, kGetSmallIntTypes, u"RfcGetInt2", errorInfo);
}

RFC_RC setInt2(FieldRef field, RFC_INT2 value, RFC_ERROR_INFO* errorInfo)
{
    return setInteger(field, value, u"RfcSetInt2", errorInfo);
}

RFC_RC getFloat(FieldRef field, RFC_FLOAT* value, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kGetFloatTypes, u"RfcGetFloat", errorInfo); rc != RFC_OK)
        return rc;
    if (!value)
        return failNullArgument(errorInfo, u"value");
    double number = 0.0;
    if (const RFC_RC rc = loadFloat(field, number, errorInfo); rc != RFC_OK)
        return rc;
    *value = number;
    return succeed(errorInfo);
}

RFC_RC setFloat(FieldRef field, RFC_FLOAT value, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kSetFloatTypes, u"RfcSetFloat", errorInfo); rc != RFC_OK)
        return rc;
    return done(storeFloat(field, value, errorInfo), errorInfo);
}

namespace {

// RfcGetDate and RfcGetTime (`type`): the field's characters copied as they are.
RFC_RC copyOut(FieldRef field, RFCTYPE type, RFC_CHAR* target, QStringView function, QStringView argument,
               RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, bit(type), function, errorInfo); rc != RFC_OK)
        return rc;
    if (!target)
        return failNullArgument(errorInfo, argument);
    // Exactly charCount characters are copied, with no terminator; the target must hold them.
    const std::u16string_view value = charView(field);
    std::copy(value.begin(), value.end(), target);
    return succeed(errorInfo);
}

// RfcSetDate and RfcSetTime (`type`): the characters copied unchecked, as SAP's library does.
RFC_RC copyIn(FieldRef field, RFCTYPE type, const RFC_CHAR* source, QStringView function, QStringView argument,
              RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, bit(type), function, errorInfo); rc != RFC_OK)
        return rc;
    if (!source)
        return failNullArgument(errorInfo, argument);
    // Reads exactly charCount characters from `source`.
    std::copy_n(source, field.def().charCount(), charsOf(field));
    return succeed(errorInfo);
}

} // namespace

RFC_RC getDate(FieldRef field, RFC_CHAR* date, RFC_ERROR_INFO* errorInfo)
{
    return copyOut(field, RFCTYPE_DATE, date, u"RfcGetDate", u"emptyDate", errorInfo);
}

RFC_RC setDate(FieldRef field, const RFC_CHAR* date, RFC_ERROR_INFO* errorInfo)
{
    return copyIn(field, RFCTYPE_DATE, date, u"RfcSetDate", u"date", errorInfo);
}

RFC_RC getTime(FieldRef field, RFC_CHAR* time, RFC_ERROR_INFO* errorInfo)
{
    return copyOut(field, RFCTYPE_TIME, time, u"RfcGetTime", u"emptyTime", errorInfo);
}

RFC_RC setTime(FieldRef field, const RFC_CHAR* time, RFC_ERROR_INFO* errorInfo)
{
    return copyIn(field, RFCTYPE_TIME, time, u"RfcSetTime", u"time", errorInfo);
}

RFC_RC readText(FieldRef field, std::u16string& text, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kTextTypes, u"RfcGetString", errorInfo); rc != RFC_OK)
        return rc;
    // Uses a local scratch string and copies the result into `text`, leaving the getters'
    // per-thread text untouched.
    std::u16string scratch;
    std::u16string_view view;
    if (const RFC_RC rc = loadText(field, scratch, view, errorInfo); rc != RFC_OK)
        return rc;
    text.assign(view);
    return succeed(errorInfo);
}

RFC_RC writeText(FieldRef field, std::u16string_view text, RFC_ERROR_INFO* errorInfo)
{
    if (const RFC_RC rc = accept(field, kTextTypes, u"RfcSetString", errorInfo); rc != RFC_OK)
        return rc;
    // The text goes through the same type rules as RfcSetString.
    return done(storeText(field, text, errorInfo), errorInfo);
}

} // namespace zq::standin
