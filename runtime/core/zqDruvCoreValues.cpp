// The host's value types: date-time routines, currency, the exact decimal number and the variant
// conversion table.
#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

// ---- Date and time -------------------------------------------------------------------------------

namespace {
// Milliseconds in one day; every day fraction of a TDateTime is scaled by it, so 0.25 of a day is
// 21600000 ms, 06:00.
constexpr qint64 kMSecsPerDay = 86400000;

// The Julian day number of the host's day zero, computed once on the first call. Adding a day
// count to it gives the QDate for days outside the years 1 to 9999, which the arithmetic in
// DecodeDate does not cover.
qint64 DayZeroJulian()
{
    static const qint64 julian = QDate(1899, 12, 30).toJulianDay();
    return julian;
}

/// The host's split of a date-time value: rounded to milliseconds first, then whole days
/// (truncated towards zero) and the milliseconds of the day (of the absolute value).
void SplitDateTime(TDateTime value, qint64& days, qint64& msecOfDay)
{
    // Beyond about 290 million years the milliseconds no longer fit: raise, never wrap around.
    const double milliseconds = std::round(value * double(kMSecsPerDay));
    // Written as a negated less-than so that a NaN, which fails every comparison, also raises here
    // instead of reaching the integer cast.
    if (!(std::abs(milliseconds) < 9.2e18))
        throw zq::EConvertError(QStringLiteral("Invalid date-time value %1").arg(value));
    const qint64 total = qint64(milliseconds);
    // Division truncates towards zero, and the remainder is taken from the absolute value. So
    // -1.25 days (-108000000 ms) gives days -1 and msecOfDay 21600000 (06:00): a negative value's
    // time still counts forward from midnight.
    days = total / kMSecsPerDay;
    msecOfDay = (total < 0 ? -total : total) % kMSecsPerDay;
}
/// A date of the proleptic Gregorian calendar, as QDate's, as days from 0000-03-01 (of the year
/// before the year 1), for the years 1 to 9999.
constexpr int DaysFromMarchZero(int year, int month, int day)
{
    // January and February count in the previous "March year", so the leap day falls at the end of
    // a year and the leap rule only needs marchYear.
    const int marchYear = year - (month <= 2);
    // (153 × m + 2) / 5 is the offset of month m counted from March (m = 0). For December m = 9
    // gives 275, so 1899-12-30 is day 304 of its March year.
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // The days of all earlier March years with the Gregorian leap rule. For 1899: 693135 + 474 −
    // 18 + 4 = 693595; adding day 304 gives the 693899 checked below.
    return marchYear * 365 + marchYear / 4 - marchYear / 100 + marchYear / 400 + dayOfYear;
}
constexpr int kDayZero = DaysFromMarchZero(1899, 12, 30);
static_assert(kDayZero == 693899);
// The day counts that DecodeDate inverts by arithmetic; counts outside them are decoded by QDate.
constexpr int kFirstDay = DaysFromMarchZero(1, 1, 1);
constexpr int kLastDay = DaysFromMarchZero(9999, 12, 31);
} // namespace

[[gnu::hot]] bool TDruvDateTimeZQ::TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    // Only the years 1 to 9999 are accepted, the range DaysFromMarchZero is written for. The upper
    // bound of day is checked below against the month.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static constexpr std::array<int, 12> kMonthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gains one day in a leap year: 2000-02-29 passes (divisible by 400), 1900-02-29
    // fails (divisible by 100 but not by 400).
    if (day > kMonthDays[std::size_t(month - 1)] + (month == 2 && leap))
        return false;
    // Whole days from 1899-12-30. For example 1900-01-01 gives 2 and 2000-01-01 gives 36526; dates
    // before day zero are negative.
    result = double(DaysFromMarchZero(year, month, day) - kDayZero);
    return true;
}

[[gnu::hot]] TDateTime TDruvDateTimeZQ::EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw zq::EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

bool TDruvDateTimeZQ::TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result)
{
    // Each part must lie inside its unit, so 24:00:00 and a 60th second are refused, and the
    // result always stays in [0, 1).
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 || msec >= 1000)
        return false;
    // Summed in 64-bit milliseconds and divided once, so 12:00:00.000 is 43200000 / 86400000 = 0.5
    // exactly.
    result = double(((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay);
    return true;
}

TDateTime TDruvDateTimeZQ::EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw zq::EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

[[gnu::hot]] void TDruvDateTimeZQ::DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    qint64 days = 0;
    qint64 msec = 0;
    // Only the day part is used. The split rounds to milliseconds first, so 0.9999999999, within
    // half a millisecond of the next midnight, decodes as day 1.
    SplitDateTime(value, days, msec);
    // The years 1 to 9999 by arithmetic, the inverse of DaysFromMarchZero; the others as QDate
    // has them (it has no year 0).
    const qint64 count = days + kDayZero;
    // Trace for value 0: count 693899, era 4, dayOfEra 109511, yearOfEra 299, dayOfYear 304,
    // marchMonth 9, which gives day 30, month 12 and year 1899.
    if (count < kFirstDay || count > kLastDay) {
        // Out of range, the day count is added to the Julian day of day zero. QDate counts the
        // proleptic Gregorian calendar, which has no year 0.
        QDate::fromJulianDay(DayZeroJulian() + days).getDate(&year, &month, &day);
        return;
    }
    // One 400-year Gregorian era is 146097 days. Here count is at least kFirstDay, so plain
    // division gives the era.
    const qint64 era = count / 146097;
    const qint64 dayOfEra = count - era * 146097;
    // The three corrections take out the leap days inside the era: one per 4 years, less one per
    // 100, plus the era's last day. Dividing what is left by 365 then gives the year of the era, 0
    // to 399.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The inverse of the (153m + 2) / 5 month offset: dayOfYear 304 gives marchMonth 9, which is
    // December.
    const qint64 marchMonth = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * marchMonth + 2) / 5 + 1);
    month = int(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
    // January and February were counted in the previous March year, so they add one back to the
    // calendar year.
    year = int(yearOfEra + era * 400 + (month <= 2));
}

[[gnu::hot]] void TDruvDateTimeZQ::DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    qint64 days = 0;
    qint64 msecOfDay = 0;
    SplitDateTime(value, days, msecOfDay);
    // msecOfDay is non-negative and below one day, so hour is 0 to 23. A negative value decodes
    // its time forward from midnight: -1.25 gives 06:00:00.000.
    hour = int(msecOfDay / 3600000);
    minute = int(msecOfDay / 60000 % 60);
    second = int(msecOfDay / 1000 % 60);
    msec = int(msecOfDay % 1000);
}

QDateTime TDruvDateTimeZQ::ToQDateTime(TDateTime value)
{
    qint64 days = 0;
    qint64 msecOfDay = 0;
    SplitDateTime(value, days, msecOfDay);
    // A TDateTime has no zone; UTC keeps every value (no daylight-saving gaps).
    return QDateTime(QDate::fromJulianDay(DayZeroJulian() + days), QTime::fromMSecsSinceStartOfDay(int(msecOfDay)),
                     Qt::UTC);
}

TDateTime TDruvDateTimeZQ::FromQDate(QDate date)
{
    // The difference of Julian day numbers, so QDate(2000, 1, 1) gives 36526, as EncodeDate does,
    // and dates before year 1 work too.
    return double(date.toJulianDay() - DayZeroJulian());
}

TDateTime TDruvDateTimeZQ::FromQDateTime(const QDateTime& value)
{
    // For 1899-12-29 06:00, days is -1 and time is 0.25. The result is -1.25, which SplitDateTime
    // splits back into day -1 and 06:00.
    const double days = FromQDate(value.date());
    const double time = double(value.time().msecsSinceStartOfDay()) / double(kMSecsPerDay);
    // The host's encoding of a day before 1899-12-30: the time still counts forwards.
    return days < 0 ? days - time : days + time;
}

// ---- Exact decimal numbers -----------------------------------------------------------------------

namespace {
using int128 = __int128;

// The powers 10^0 to 10^MaxDigits, built at compile time. The largest power fits, because the
// signed 128-bit maximum is about 1.7 × 10^38.
constexpr std::array<int128, TBcd::MaxDigits + 1> MakePowers()
{
    std::array<int128, TBcd::MaxDigits + 1> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}
constexpr auto kPow10 = MakePowers();
constexpr int128 kLimit = kPow10[TBcd::MaxDigits]; // 10^38: digits stay below it

[[noreturn]] void RaiseBcdOverflow()
{
    throw zq::EConvertError(QStringLiteral("BCD overflow"));
}

/// Reads the digits of a decimal text; with roundExcess, fraction digits beyond the capacity are
/// rounded off (half away from zero) instead of failing.
/// ParseDecimal of the text the RFC library writes: an optional sign, then at most 18 digits with
/// at most one "." and nothing else. False, with nothing set, for any other text.
bool ParseShortDecimal(QStringView text, int128& digits, int& scale)
{
    const qsizetype n = text.size();
    qsizetype i = n > 0 && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    // At most 19 characters may follow the sign: 18 digits and one point. Longer text is left to
    // ParseDecimal.
    if (n - i > 19)
        return false;
    // At most 18 decimal digits reach this value, below 10^18, so the unsigned 64-bit accumulation
    // cannot overflow.
    std::uint64_t value = 0;
    int count = 0;
    qsizetype point = -1;
    for (qsizetype j = i; j < n; ++j) {
        const char16_t c = text[j].unicode();
        // The unsigned subtraction turns every character below '0' into a large number, so the
        // single test d <= 9 checks both ends of the digit range.
        const unsigned d = unsigned(c) - u'0';
        if (d <= 9) {
            value = value * 10 + d;
            ++count;
        } else if (c == u'.' && point < 0) {
            point = j;
        } else {
            return false;
        }
    }
    // Text with no digit ("", "-", ".") is refused. So is more than 18 digits, which leaves
    // ParseDecimal to hold them in 128 bits.
    if (count == 0 || count > 18)
        return false;
    digits = i == 1 && text[0] == u'-' ? -int128(value) : int128(value);
    // The scale is the number of characters after the point. "-12.50" gives digits -1250 at scale
    // 2; "12." gives scale 0.
    scale = point < 0 ? 0 : int(n - point - 1);
    return true;
}

[[gnu::hot]] bool ParseDecimal(QStringView text, bool roundExcess, int128& digits, int& scale)
{
    // Text with spaces around it, or with more than 18 digits, fails the short path and is read
    // below.
    if (ParseShortDecimal(text, digits, scale))
        return true;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // The digits in 64 bits while there are at most 18 of them, in 128 bits from the 19th on.
    std::uint64_t narrow = 0;
    int128 wide = 0;
    int significant = 0;
    int fraction = 0;
    int digitCount = 0;
    bool inFraction = false;
    bool roundUp = false;
    bool cut = false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            break;
        ++digitCount;
        const unsigned d = unsigned(c - u'0');
        if (cut) {
            continue;
        }
        // Leading zeros of the whole part are skipped, so "007" holds one significant digit. Zeros
        // right after the point are not skipped: they raise fraction while narrow stays 0, so
        // "0.05" gives 5 at scale 2.
        if (significant == 0 && d == 0 && !inFraction)
            continue; // leading zero
        // A digit is kept only while fewer than MaxDigits significant digits, and fewer than
        // MaxDigits fraction digits, are held.
        const bool fits = significant < TBcd::MaxDigits && (!inFraction || fraction < TBcd::MaxDigits);
        if (!fits) {
            // A whole-part digit beyond capacity would change the magnitude if dropped, so such
            // text is refused in both modes.
            if (!inFraction)
                return false;
            if (d != 0 && !roundExcess) {
                // Only zeros may be dropped from the end of an exact fraction; look further.
                return false;
            }
            // With roundExcess the first excess fraction digit decides the rounding (5 or more
            // rounds up), and each later digit is only counted. Without it, excess zeros are
            // skipped one by one until a nonzero digit refuses the text.
            if (roundExcess) {
                roundUp = d >= 5;
                cut = true;
            }
            continue;
        }
        // The first 18 significant digits build narrow. The 19th carries narrow into wide, and
        // from then on only wide grows.
        if (significant < 18)
            narrow = narrow * 10 + d;
        else
            wide = (significant == 18 ? int128(narrow) : wide) * 10 + d;
        // significant counts from the first nonzero digit, so zeros after the point and before
        // that digit only raise fraction.
        if (significant > 0 || d != 0)
            ++significant;
        if (inFraction)
            ++fraction;
    }
    // Only trailing spaces may follow. Anything else left over, such as an exponent 'e' or a
    // second '.', makes i stop short of n and refuses the text.
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n || digitCount == 0)
        return false;
    int128 value = significant > 18 ? wide : int128(narrow);
    // The magnitude is rounded before the sign is applied, so rounding is half away from zero for
    // negative text too.
    if (roundUp) {
        ++value;
        if (value >= kLimit) {
            // 99...9 rounded up: one decimal less.
            value /= 10;
            --fraction;
        }
    }
    digits = negative ? -value : value;
    scale = fraction;
    return true;
}

} // namespace

TBcd TBcd::FromDouble(double value)
{
    // Infinity and NaN have no decimal form and raise "BCD overflow".
    if (!std::isfinite(value))
        RaiseBcdOverflow();
    // The shortest text that reads back as this double, in plain notation.
    std::array<char, 400> buffer{};
    // std::chars_format::fixed without a precision writes the shortest digits that read back as
    // the same double, so 0.1 becomes "0.1". 400 characters hold the fixed form of any finite
    // double, sign included.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc())
        RaiseBcdOverflow();
    const QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    int128 digits = 0;
    int scale = 0;
    // Rounding mode: fraction digits beyond 38 are rounded off, so 6e-39 becomes 1 at scale 38 and
    // 4e-39 becomes 0 at scale 38. A whole part of 39 or more digits, such as 1e39, is refused and
    // raises overflow.
    if (!ParseDecimal(text, true, digits, scale))
        RaiseBcdOverflow();
    return TBcd(digits, scale);
}

bool TBcd::TryParse(QStringView text, TBcd& result)
{
    int128 digits = 0;
    int scale = 0;
    // Exact mode: only zeros may be cut from the end of the fraction, so any nonzero digit past
    // the 38th decimal refuses the text.
    if (!ParseDecimal(text, false, digits, scale))
        return false;
    result = TBcd(digits, scale);
    return true;
}

[[gnu::hot]] TBcd TBcd::Parse(QStringView text)
{
    TBcd result;
    if (!TryParse(text, result))
        throw zq::EConvertError(QStringLiteral("'%1' is not a valid BCD value").arg(zq::MessageValue(text.toString())));
    return result;
}

TBcd TBcd::FromUnscaled(__int128 digits, int scale)
{
    // The checks a valid value must pass: scale from 0 to MaxDigits, and a magnitude below 10^38.
    if (scale < 0 || scale > MaxDigits || digits >= kLimit || digits <= -kLimit)
        RaiseBcdOverflow();
    return TBcd(digits, scale);
}

__int128 TBcd::UnscaledAt(int scale) const
{
    // Only a rescale upwards is allowed, so no digit is lost. 1.5, held as 15 at scale 1, gives
    // 15000 at scale 4.
    if (scale < FScale || scale > MaxDigits)
        RaiseBcdOverflow();
    const int128 factor = kPow10[std::size_t(scale - FScale)];
    // Checked against kLimit / factor before multiplying, so the product neither overflows 128
    // bits nor reaches 10^38.
    if (FDigits >= kLimit / factor || FDigits <= -kLimit / factor)
        RaiseBcdOverflow();
    return FDigits * factor;
}

QString TBcd::ToString() const
{
    TTextBuffer buffer;
    // WriteText fills the buffer from its end and answers where the text starts; the text runs to
    // the buffer's end.
    const char16_t* start = WriteText(buffer);
    return QString(reinterpret_cast<const QChar*>(start), qsizetype(buffer.data() + buffer.size() - start));
}

[[gnu::hot]] const char16_t* TBcd::WriteText(TTextBuffer& buffer) const
{
    // One pass from the last digit backwards: the digits, the point after at least one digit
    // before it, then the sign.
    std::size_t pos = buffer.size();
    unsigned __int128 magnitude = FDigits < 0 ? (unsigned __int128)(-FDigits) : (unsigned __int128)FDigits;
    if (magnitude <= std::numeric_limits<std::uint64_t>::max()) {
        // Below 2^64: the decimals, the point, then the integer digits, all in 64 bits.
        std::uint64_t rest = std::uint64_t(magnitude);
        // Example -5 at scale 2: this loop writes '5' and then '0', a '.' follows, the do-while
        // writes the '0' before the point, and the sign gives "-0.05". The do-while guarantees one
        // digit before the point.
        for (int i = 0; i < FScale; ++i, rest /= 10)
            buffer[--pos] = char16_t(u'0' + rest % 10);
        if (FScale > 0)
            buffer[--pos] = u'.';
        do {
            buffer[--pos] = char16_t(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (FDigits < 0)
            buffer[--pos] = u'-';
        return buffer.data() + pos;
    }
    int written = 0;
    // put inserts the point as soon as FScale digits have been written, whether they came from a
    // 128-bit chunk or from the 64-bit rest.
    const auto put = [&](std::uint64_t digit) {
        buffer[--pos] = char16_t(u'0' + int(digit));
        if (++written == FScale)
            buffer[--pos] = u'.';
    };
    // A 128-bit division only for each 19 digits above 64 bits; the rest divides in 64 bits.
    constexpr std::uint64_t kChunk = 10000000000000000000ULL; // 10^19
    while (magnitude > std::numeric_limits<std::uint64_t>::max()) {
        // Each chunk yields exactly 19 digits, zeros included, because a chunk in the middle of
        // the number must keep its leading zeros.
        std::uint64_t low = std::uint64_t(magnitude % kChunk);
        magnitude /= kChunk;
        for (int i = 0; i < 19; ++i, low /= 10)
            put(low % 10);
    }
    std::uint64_t rest = std::uint64_t(magnitude);
    do {
        put(rest % 10);
        rest /= 10;
    } while (rest != 0 || written <= FScale);
    if (FDigits < 0)
        buffer[--pos] = u'-';
    return buffer.data() + pos;
}

double TBcd::ToDouble() const
{
    return ToString().toDouble();
}

std::int64_t TBcd::ToInt64() const
{
    // Rounds to a whole number first, half away from zero: 2.5 gives 3 and -2.5 gives -3. The
    // 64-bit range is checked after that.
    const TBcd whole = Round(0);
    if (whole.FDigits > std::numeric_limits<std::int64_t>::max() || whole.FDigits < std::numeric_limits<std::int64_t>::min())
        RaiseBcdOverflow();
    return std::int64_t(whole.FDigits);
}

Currency TBcd::ToCurrency() const
{
    // Rounded to four decimals, half away from zero, and counted in ten-thousandths: 1.23456 gives
    // 12346, the raw form of 1.2346.
    const int128 tenThousandths = Round(4).UnscaledAt(4);
    if (tenThousandths > std::numeric_limits<std::int64_t>::max() ||
        tenThousandths < std::numeric_limits<std::int64_t>::min())
        RaiseBcdOverflow();
    return Currency::FromRaw(std::int64_t(tenThousandths));
}

[[gnu::hot]] int TBcd::IntegerDigits() const
{
    const int128 magnitude = FDigits < 0 ? -FDigits : FDigits;
    if (magnitude <= int128(std::numeric_limits<std::uint64_t>::max())) {
        // Below 2^64 from the bit length: log10(2) is about 1233 / 4096, one comparison corrects it.
        const auto narrow = std::uint64_t(magnitude);
        if (narrow == 0)
            return 0;
        // The bit length times 1233 / 4096 gives the estimate. For 1000 (10 bits) the estimate is
        // 3, and 1000 is not below 10^3, so digits is 4. For 999 the estimate is also 3, but 999 <
        // 1000, so digits is 3.
        const int estimate = ((64 - __builtin_clzll(narrow)) * 1233) >> 12;
        const int digits = estimate + 1 - (narrow < std::uint64_t(kPow10[std::size_t(estimate)]) ? 1 : 0);
        // Only the digits before the point count: 1234 at scale 2 (12.34) gives 2, and 5 at scale
        // 2 (0.05) gives 0.
        return std::max(digits - FScale, 0);
    }
    // By comparison with the powers of ten: no 128-bit division per digit.
    int digits = 0;
    // Counts the powers of ten from 10^1 up that are not above the magnitude; the increment below
    // adds the first digit.
    while (digits < MaxDigits && magnitude >= kPow10[std::size_t(digits + 1)])
        ++digits;
    if (magnitude != 0)
        ++digits;
    return std::max(digits - FScale, 0);
}

[[gnu::hot]] TBcd TBcd::Round(int decimals) const
{
    // A negative number of decimals is treated as 0. A value whose scale is already at or below
    // the requested one is answered unchanged, never padded.
    decimals = std::max(decimals, 0);
    if (FScale <= decimals)
        return *this;
    const int128 divisor = kPow10[std::size_t(FScale - decimals)];
    int128 quotient = FDigits / divisor;
    const int128 remainder = FDigits % divisor;
    // C++ division truncates, so the remainder has the sign of FDigits and its magnitude decides.
    // For 1.25 to 1 decimal: divisor 10, quotient 12, remainder 5, and 10 >= 10 gives 13, which is
    // 1.3. -1.25 gives -1.3.
    if ((remainder < 0 ? -remainder : remainder) * 2 >= divisor)
        quotient += FDigits < 0 ? -1 : 1;
    return TBcd(quotient, decimals);
}

std::strong_ordering operator<=>(const TBcd& a, const TBcd& b)
{
    // Only equal scales compare their digits directly. 1.5 and 1.50 differ in scale, take the long
    // path and compare equal.
    if (a.FScale == b.FScale)
        return a.FDigits <=> b.FDigits;
    // Values of different signs, or a zero, compare by their signs alone (no division).
    const int signA = (a.FDigits > 0) - (a.FDigits < 0);
    const int signB = (b.FDigits > 0) - (b.FDigits < 0);
    if (signA != signB || signA == 0)
        return signA <=> signB;
    // Whole parts first, then the fractions at the larger scale (which cannot overflow).
    const int128 wholeA = a.FDigits / kPow10[std::size_t(a.FScale)];
    const int128 wholeB = b.FDigits / kPow10[std::size_t(b.FScale)];
    if (wholeA != wholeB)
        return wholeA <=> wholeB;
    // Truncating % keeps the sign on the fractions. For -1.5 and -1.25 both whole parts are -1 and
    // the fractions are -50 and -25, so -1.5 orders first. Each fraction stays below 10^scale, so
    // the product stays below 10^38.
    const int scale = std::max(a.FScale, b.FScale);
    const int128 fractionA = (a.FDigits % kPow10[std::size_t(a.FScale)]) * kPow10[std::size_t(scale - a.FScale)];
    const int128 fractionB = (b.FDigits % kPow10[std::size_t(b.FScale)]) * kPow10[std::size_t(scale - b.FScale)];
    return fractionA <=> fractionB;
}

Currency Currency::FromDouble(double value)
{
    // Goes through the shortest decimal text of the double, then rounds that to four decimals.
    // 1.23455, whose shortest text is "1.23455", gives 1.2346 even if its binary value lies just
    // below.
    return TBcd::FromDouble(value).ToCurrency();
}

// ---- Variants ------------------------------------------------------------------------------------

namespace {
/// Qt's other scalar kinds in the nearest kind of the table.
QVariant Normalized(const QVariant& value)
{
    // UInt goes to qlonglong, because a 32-bit unsigned can exceed int. Unsigned short fits int,
    // the char kinds become short, float widens to double, and QDate and QDateTime become the
    // host's day-count date kind.
    switch (value.typeId()) {
    case QMetaType::UInt:
        return QVariant::fromValue<qlonglong>(value.toUInt());
    case QMetaType::UShort:
        return QVariant::fromValue<int>(value.value<ushort>());
    case QMetaType::SChar:
        return QVariant::fromValue<short>(value.value<signed char>());
    case QMetaType::Char:
        return QVariant::fromValue<short>(value.value<char>());
    case QMetaType::Long:
        return QVariant::fromValue<qlonglong>(value.value<long>());
    case QMetaType::ULong:
        return QVariant::fromValue<qulonglong>(value.value<unsigned long>());
    case QMetaType::Float:
        return QVariant::fromValue<double>(value.toFloat());
    case QMetaType::QDate:
        return TDruvVariantZQ::FromDateTime(TDruvDateTimeZQ::FromQDate(value.toDate()));
    case QMetaType::QDateTime:
        return TDruvVariantZQ::FromDateTime(TDruvDateTimeZQ::FromQDateTime(value.toDateTime()));
    default:
        return value;
    }
}

/// The value itself when it is of a kind of the table (no copy), else its normalized copy.
class Normalize
{
public:
    // These are the kinds Normalized changes; any other value is referenced in place. The object
    // must outlive every reference taken from it, as the callers' locals do.
    explicit Normalize(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::Char:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Float:
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            FCopy = Normalized(value);
            FValue = &FCopy;
            break;
        default:
            FValue = &value;
        }
    }
    operator const QVariant&() const { return *FValue; }

private:
    QVariant FCopy;
    const QVariant* FValue;
};

[[noreturn]] void RaiseCast(const QVariant& value, const char* target)
{
    throw zq::EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                        .arg(TDruvVariantZQ::KindName(value), QLatin1String(target)));
}

[[noreturn]] void RaiseOverflow()
{
    throw zq::EVariantOverflowError(QStringLiteral("Variant overflow"));
}

/// A number of any kind as an exact decimal; raises for kinds that are not numbers. Text is read
/// as a decimal number, or else as a floating-point number (exponent forms).
TBcd NumberOf(const QVariant& value, const char* target)
{
    // Any EConvertError from parsing, or from TBcd::FromDouble (a double beyond 38 digits), is
    // answered as "Variant overflow".
    try {
        switch (TDruvVariantZQ::KindOf(value)) {
        case vkEmptyZQ:
            return TBcd();
        case vkStringZQ:
        case vkBytesZQ: {
            // Byte arrays are read as Latin-1 text, and surrounding whitespace is trimmed in both
            // cases.
            const QString text = value.typeId() == QMetaType::QString ? value.toString().trimmed()
                                                                      : QString::fromLatin1(value.toByteArray()).trimmed();
            TBcd result;
            // The decimal reading comes first and keeps the text exact ("0.1" is exactly 0.1).
            // Only text it refuses, such as "1e3", is read as a double.
            if (TBcd::TryParse(text, result))
                return result;
            bool ok = false;
            const double number = text.toDouble(&ok);
            if (!ok)
                RaiseCast(value, target);
            return TBcd::FromDouble(number);
        }
        case vkBooleanZQ:
            return TBcd::FromInt64(value.toBool() ? 1 : 0);
        case vkByteZQ:
        case vkSmallintZQ:
        case vkIntegerZQ:
        case vkInt64ZQ:
            return TBcd::FromInt64(value.toLongLong());
        case vkUInt64ZQ:
            return TBcd::FromUInt64(value.toULongLong());
        case vkDoubleZQ:
            return TBcd::FromDouble(value.toDouble());
        case vkCurrencyZQ:
            return TBcd::FromCurrency(value.value<Currency>());
        case vkDateZQ:
            // A date becomes its day number, fraction included: noon on 1899-12-30 is 0.5.
            return TBcd::FromDouble(value.value<TDruvVarDateZQ>().Value);
        case vkBcdZQ:
            return value.value<TBcd>();
        // Null and unknown kinds leave the switch and reach the type-cast error below.
        case vkNullZQ:
        case vkOtherZQ:
            break;
        }
    } catch (const zq::EConvertError&) {
        RaiseOverflow(); // a double beyond 38 digits
    }
    RaiseCast(value, target);
}

std::int64_t WholeNumberOf(const QVariant& value, const char* target, std::int64_t low, std::int64_t high)
{
    const Normalize normalized(value);
    const QVariant& v = normalized;
    std::int64_t result = 0;
    const TDruvVarKindZQ kind = TDruvVariantZQ::KindOf(v);
    // Integer kinds are taken directly. Every other kind goes through NumberOf and ToInt64, which
    // round half away from zero, so 2.5 gives 3 and "-2.5" gives -3.
    if (kind == vkByteZQ || kind == vkSmallintZQ || kind == vkIntegerZQ || kind == vkInt64ZQ) {
        result = v.toLongLong();
    } else {
        try {
            result = NumberOf(v, target).ToInt64();
        } catch (const zq::EConvertError&) {
            RaiseOverflow();
        }
    }
    // The target's range: 300 as a Byte or 40000 as a Smallint raises "Variant overflow" and is
    // never wrapped.
    if (result < low || result > high)
        RaiseOverflow();
    return result;
}

QString DoubleText(double value)
{
    // The C locale and the shortest round-trip digits keep the text independent of the system
    // locale: 0.1 gives "0.1".
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

QString DateText(TDateTime value)
{
    // The unassigned date or time is no value, not the day before 0001-01-01.
    if (TDruvDateTimeUtilsZQ::IsUnassigned(value))
        return {};
    const QDateTime dateTime = TDruvDateTimeZQ::ToQDateTime(value);
    // Midnight counts as no time: 36526 gives "2000-01-01" and 36526.5 gives "2000-01-01
    // 12:00:00". Milliseconds are not written.
    const bool hasTime = dateTime.time().msecsSinceStartOfDay() != 0;
    const QString format = hasTime ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("yyyy-MM-dd");
    return dateTime.toString(format);
}
} // namespace

TDruvVarKindZQ TDruvVariantZQ::KindOf(const QVariant& value)
{
    // Qt's built-in ids are known at compile time and go through the switch. The registered host
    // types (date, decimal, currency) get their ids at run time, so they are compared after it.
    const int type = value.typeId();
    switch (type) {
    case QMetaType::UnknownType:
        return vkEmptyZQ;
    case QMetaType::Nullptr:
        return vkNullZQ;
    case QMetaType::QString:
        return vkStringZQ;
    case QMetaType::QByteArray:
        return vkBytesZQ;
    case QMetaType::Bool:
        return vkBooleanZQ;
    case QMetaType::UChar:
        return vkByteZQ;
    case QMetaType::Short:
        return vkSmallintZQ;
    case QMetaType::Int:
        return vkIntegerZQ;
    case QMetaType::LongLong:
        return vkInt64ZQ;
    case QMetaType::ULongLong:
        return vkUInt64ZQ;
    case QMetaType::Double:
        return vkDoubleZQ;
    default:
        break;
    }
    if (type == qMetaTypeId<TDruvVarDateZQ>())
        return vkDateZQ;
    if (type == qMetaTypeId<TBcd>())
        return vkBcdZQ;
    if (type == qMetaTypeId<Currency>())
        return vkCurrencyZQ;
    return vkOtherZQ;
}

QString TDruvVariantZQ::KindName(const QVariant& value)
{
    static const char* const names[] = {"Empty",    "Null",   "UnicodeString", "String", "Boolean",
                                        "Byte",     "Smallint", "Integer",     "Int64",  "UInt64",
                                        "Double",   "Currency", "Date",        "FMTBcd"};
    const TDruvVarKindZQ kind = KindOf(value);
    // names is indexed by the kind's value. A vkOtherZQ value answers Qt's own type name instead.
    if (kind == vkOtherZQ)
        return QString::fromLatin1(value.typeName());
    return QString::fromLatin1(names[kind]);
}

QVariant TDruvVariantZQ::Null()
{
    // A variant that holds a nullptr is the Null kind, apart from an invalid QVariant, which is
    // Empty.
    return QVariant::fromValue(nullptr);
}

namespace {
/// The stored value when the variant holds exactly this type (no conversion, no copy), told by
/// the type description in place, without a call into Qt.
template <class T>
const T* Exactly(const QVariant& value)
{
    return TDruvVariantZQ::Holds<T>(value) ? static_cast<const T*>(value.constData()) : nullptr;
}
} // namespace

[[gnu::hot]] QString TDruvVariantZQ::ToString(const QVariant& value)
{
    if (const auto* text = Exactly<QString>(value))
        return *text;
    const Normalize normalized(value);
    const QVariant& v = normalized;
    switch (KindOf(v)) {
    case vkEmptyZQ:
        return {};
    case vkStringZQ:
        return v.toString();
    case vkBytesZQ:
        return QString::fromLatin1(v.toByteArray());
    case vkBooleanZQ:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case vkByteZQ:
    case vkSmallintZQ:
    case vkIntegerZQ:
    case vkInt64ZQ:
        return QString::number(v.toLongLong());
    case vkUInt64ZQ:
        return QString::number(v.toULongLong());
    case vkDoubleZQ:
        return DoubleText(v.toDouble());
    case vkCurrencyZQ: {
        // Like the host's currency text: no trailing zeros after the point.
        QString text = TBcd::FromCurrency(v.value<Currency>()).ToString();
        // Currency always has four decimals in its decimal text, so 12.5000 becomes "12.5" and
        // 3.0000 becomes "3".
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        return text;
    }
    case vkDateZQ:
        return DateText(v.value<TDruvVarDateZQ>().Value);
    case vkBcdZQ:
        return v.value<TBcd>().ToString();
    case vkNullZQ:
    case vkOtherZQ:
        break;
    }
    // The error names the caller's original variant type, not its normalized copy.
    RaiseCast(value, "UnicodeString");
}

QByteArray TDruvVariantZQ::ToBytes(const QVariant& value)
{
    if (const auto* bytes = Exactly<QByteArray>(value))
        return *bytes;
    // Null and unknown kinds are refused. Every other kind takes its text from ToString, sent as
    // Latin-1 bytes.
    if (IsNull(value) || KindOf(Normalized(value)) == vkOtherZQ)
        RaiseCast(value, "String");
    return ToString(value).toLatin1();
}

[[gnu::hot]] std::int32_t TDruvVariantZQ::ToInteger(const QVariant& value)
{
    if (const auto* number = Exactly<int>(value))
        return *number;
    return std::int32_t(WholeNumberOf(value, "Integer", std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()));
}

[[gnu::hot]] std::int16_t TDruvVariantZQ::ToSmallint(const QVariant& value)
{
    if (const auto* number = Exactly<short>(value))
        return *number;
    return std::int16_t(WholeNumberOf(value, "Smallint", std::numeric_limits<std::int16_t>::min(),
                                      std::numeric_limits<std::int16_t>::max()));
}

[[gnu::hot]] std::uint8_t TDruvVariantZQ::ToByte(const QVariant& value)
{
    if (const auto* number = Exactly<uchar>(value))
        return *number;
    // Range 0 to 255 for a Byte; values are rounded first, so 255.4 passes and 255.5 raises
    // overflow.
    return std::uint8_t(WholeNumberOf(value, "Byte", 0, 255));
}

std::int64_t TDruvVariantZQ::ToInt64(const QVariant& value)
{
    return WholeNumberOf(value, "Int64", std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max());
}

[[gnu::hot]] std::uint64_t TDruvVariantZQ::ToUInt64(const QVariant& value)
{
    if (const auto* number = Exactly<qulonglong>(value))
        return *number;
    const Normalize normalized(value);
    const QVariant& v = normalized;
    // Unsigned 64-bit values are answered directly. Every other kind is rounded as a decimal,
    // checked against 2^64 − 1, and converted through its text.
    if (KindOf(v) == vkUInt64ZQ)
        return v.toULongLong();
    TBcd number = NumberOf(v, "UInt64").Round(0);
    if (number.IsNegative() || number > TBcd::FromUInt64(std::numeric_limits<std::uint64_t>::max()))
        RaiseOverflow();
    bool ok = false;
    const std::uint64_t result = number.ToString().toULongLong(&ok);
    if (!ok)
        RaiseOverflow();
    return result;
}

[[gnu::hot]] double TDruvVariantZQ::ToDouble(const QVariant& value)
{
    if (const auto* number = Exactly<double>(value))
        return *number;
    const Normalize normalized(value);
    const QVariant& v = normalized;
    const TDruvVarKindZQ kind = KindOf(v);
    if (kind == vkDoubleZQ)
        return v.toDouble();
    if (kind == vkDateZQ)
        return v.value<TDruvVarDateZQ>().Value;
    if (kind == vkStringZQ || kind == vkBytesZQ) {
        bool ok = false;
        const double result = ToString(v).trimmed().toDouble(&ok);
        if (!ok)
            RaiseCast(value, "Double");
        return result;
    }
    // Booleans, integers, currency and decimals go through the decimal and its text.
    return NumberOf(v, "Double").ToDouble();
}

Currency TDruvVariantZQ::ToCurrency(const QVariant& value)
{
    const Normalize normalized(value);
    const QVariant& v = normalized;
    if (KindOf(v) == vkCurrencyZQ)
        return v.value<Currency>();
    try {
        // Rounded to four decimals half away from zero. A value beyond the 64-bit raw range raises
        // "Variant overflow".
        return NumberOf(v, "Currency").ToCurrency();
    } catch (const zq::EConvertError&) {
        RaiseOverflow();
    }
}

[[gnu::hot]] TBcd TDruvVariantZQ::ToBcd(const QVariant& value)
{
    if (const auto* number = Exactly<TBcd>(value))
        return *number;
    const Normalize normalized(value);
    return NumberOf(normalized, "FMTBcd");
}

[[gnu::hot]] TDateTime TDruvVariantZQ::ToDateTime(const QVariant& value)
{
    if (const auto* date = Exactly<TDruvVarDateZQ>(value))
        return date->Value;
    const Normalize normalized(value);
    const QVariant& v = normalized;
    const TDruvVarKindZQ kind = KindOf(v);
    if (kind == vkDateZQ)
        return v.value<TDruvVarDateZQ>().Value;
    if (kind != vkStringZQ && kind != vkBytesZQ)
        return ToDouble(v);
    const QString text = ToString(v).trimmed();
    // Empty text reads back as the unassigned value, matching the empty text that DateText writes
    // for it.
    if (text.isEmpty())
        return TDruvDateTimeUtilsZQ::Unassigned(); // the text of "no value" reads back as it
    // ISO forms are tried in turn: date with time, date alone, then time alone. A time alone
    // becomes a day fraction, so "06:00" gives 0.25.
    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    if (dateTime.isValid())
        return TDruvDateTimeZQ::FromQDateTime(dateTime);
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return TDruvDateTimeZQ::FromQDate(date);
    const QTime time = QTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        RaiseCast(value, "Date");
    return double(time.msecsSinceStartOfDay()) / double(kMSecsPerDay);
}

namespace {
/// Whether two variants known to hold a T hold equal values.
template <class T>
bool Same(const QVariant& a, const QVariant& b)
{
    // Both values are compared with T's own operator==, straight from the stored data.
    return *static_cast<const T*>(a.constData()) == *static_cast<const T*>(b.constData());
}
} // namespace

bool TDruvVariantZQ::SameTypeId(QMetaType a, QMetaType b)
{
    // A QMetaType with no interface (an invalid type) never matches, not even another invalid one.
    return a.iface() && b.iface() && a.id() == b.id();
}

bool TDruvVariantZQ::SameValue(const QVariant& a, const QVariant& b)
{
    // Each type is asked once; the same description needs no id.
    if (!SameType(a, b))
        return false;
    // The type is read from a alone; SameType has already found b to be of the same type.
    const QMetaType metaType(a.data_ptr().typeInterface());
    const int type = metaType.id();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        // Two empty variants, or two nulls, are equal.
        return true;
    case QMetaType::QString:
        return Same<QString>(a, b);
    case QMetaType::QByteArray:
        return Same<QByteArray>(a, b);
    case QMetaType::Int:
        return Same<int>(a, b);
    case QMetaType::Short:
        return Same<short>(a, b);
    case QMetaType::UChar:
        return Same<uchar>(a, b);
    case QMetaType::LongLong:
        return Same<qlonglong>(a, b);
    case QMetaType::ULongLong:
        return Same<qulonglong>(a, b);
    case QMetaType::Double:
        return Same<double>(a, b);
    default:
        break;
    }
    // The registered host types are compared by their own operator==.
    if (Holds<TDruvVarDateZQ>(a))
        return Same<TDruvVarDateZQ>(a, b);
    if (Holds<TBcd>(a))
        return Same<TBcd>(a, b);
    if (Holds<Currency>(a))
        return Same<Currency>(a, b);
    // Any other type falls back to QVariant's own comparison.
    return a == b;
}
