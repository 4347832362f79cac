#pragma once
// The conversions of a benchmark's raw side, as a C caller writes them: digits to numbers by
// arithmetic, none of the library's text-based helpers, so the library's own conversion costs
// show in the ratio against it.

#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"

#include <algorithm>
#include <cmath>

namespace pelk::test::core::raw {

/// Days from 1899-12-30 (TDateTime's day 0) to a date of the proleptic Gregorian calendar.
inline long DaysFromCivil(int year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + long(dayOfEra) - 719468 + 25569; // 1970-01-01 is day 25569
}

/// The date of a day count from 1899-12-30.
inline void CivilFromDays(long days, int& year, unsigned& month, unsigned& day)
{
    const long z = days - 25569 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned dayOfEra = unsigned(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int(long(yearOfEra) + era * 400 + (month <= 2));
}

inline unsigned long long Digits(const SAP_UC* chars, unsigned count)
{
    unsigned long long value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = value * 10 + unsigned(chars[i] - u'0');
    return value;
}

inline void WriteDigits(SAP_UC* out, unsigned long long value, unsigned count)
{
    for (unsigned i = count; i-- > 0; value /= 10)
        out[i] = SAP_UC(u'0' + value % 10);
}

/// The digits of a number without leading zeros; answers their count.
inline unsigned NumberDigits(SAP_UC (&out)[24], unsigned long long value)
{
    SAP_UC reversed[24];
    unsigned count = 0;
    do {
        reversed[count++] = SAP_UC(u'0' + value % 10);
        value /= 10;
    } while (value);
    for (unsigned i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

/// "00000000" is the initial date, read as the unassigned date-time.
inline TDateTime DateFromChars(const RFC_DATE& date)
{
    const auto year = int(Digits(date, 4));
    const auto month = unsigned(Digits(date + 4, 2));
    const auto day = unsigned(Digits(date + 6, 2));
    if (year == 0 && month == 0 && day == 0)
        return TDruvDateTimeUtilsZQ::Unassigned();
    return double(DaysFromCivil(year, month, day));
}

inline TDateTime TimeFromChars(const RFC_TIME& time)
{
    const unsigned long long seconds = Digits(time, 2) * 3600 + Digits(time + 2, 2) * 60 + Digits(time + 4, 2);
    return seconds == 0 ? TDruvDateTimeUtilsZQ::Unassigned() : double(seconds) / 86400.0;
}

inline void DateToChars(TDateTime value, RFC_DATE& date)
{
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(long(value), year, month, day);
    WriteDigits(date, unsigned(year), 4);
    WriteDigits(date + 4, month, 2);
    WriteDigits(date + 6, day, 2);
}

inline void TimeToChars(TDateTime value, RFC_TIME& time)
{
    const auto seconds = static_cast<unsigned long long>(std::llround(value * 86400.0));
    WriteDigits(time, seconds / 3600, 2);
    WriteDigits(time + 2, seconds / 60 % 60, 2);
    WriteDigits(time + 4, seconds % 60, 2);
}

/// A decimal text ("-12.34") as a TBcd of its digits and scale.
inline TBcd DecimalFromChars(const SAP_UC* text, unsigned length)
{
    bool negative = false;
    __int128 digits = 0;
    int scale = -1;
    for (unsigned i = 0; i < length; ++i) {
        const SAP_UC c = text[i];
        if (c == u'-')
            negative = true;
        else if (c == u'.')
            scale = 0;
        else if (c >= u'0' && c <= u'9') {
            digits = digits * 10 + (c - u'0');
            if (scale >= 0)
                ++scale;
        }
    }
    return TBcd::FromUnscaled(negative ? -digits : digits, scale < 0 ? 0 : scale);
}

/// A TBcd of two decimals as its text; answers the text's length.
inline unsigned DecimalToChars(const TBcd& value, SAP_UC (&out)[48])
{
    const __int128 unscaled = value.UnscaledAt(2);
    unsigned length = 0;
    if (unscaled < 0)
        out[length++] = u'-';
    const auto magnitude = static_cast<unsigned long long>(unscaled < 0 ? -unscaled : unscaled);
    SAP_UC digits[24];
    const unsigned whole = NumberDigits(digits, magnitude / 100);
    std::copy_n(digits, whole, out + length);
    length += whole;
    out[length++] = u'.';
    WriteDigits(out + length, magnitude % 100, 2);
    return length + 2;
}

/// A CHAR field's characters without the blanks that fill it.
inline QString TrimmedChars(const SAP_UC* chars, unsigned count)
{
    while (count > 0 && chars[count - 1] == u' ')
        --count;
    return QString(reinterpret_cast<const QChar*>(chars), qsizetype(count));
}

} // namespace pelk::test::core::raw
