// The host's value types: the exact decimal number, currency, date-time routines and the variant
// conversion table.
#include "CoreModelSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using pelk::test::core::MessageOf;

namespace {

TBcd Bcd(const char* text)
{
    return TBcd::Parse(QString::fromLatin1(text));
}

// Each case is parsed and printed again. Surrounding spaces and a plus sign are dropped, a missing
// leading zero is added ("0.25"), and leading zeros of the integer part go. Trailing zeros of the
// fraction stay, so "000123.4500" comes back as "123.4500", and "-0" prints as "0". The longest
// cases show that up to 38 digits in all survive unchanged.
TEST(DecimalTest, TextRoundTripKeepsEveryDigitAndTheScale)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"12.50", "12.50"},
        {"  -1.5 ", "-1.5"},
        {"+7", "7"},
        {".25", "0.25"},
        {"000123.4500", "123.4500"},
        {"1234567890123456789012345678901", "1234567890123456789012345678901"},   // 31 digits
        {"-12345678901234567.12345678901234", "-12345678901234567.12345678901234"}, // 31 digits, 14 decimals
        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"}, // 38 nines
        // Around 18 significant digits, where reading goes from 64 to 128 bits.
        {"999999999999999999", "999999999999999999"},
        {"-1000000000000000000", "-1000000000000000000"},
        {"98765432109876543.21", "98765432109876543.21"},
        {"123456789012345678.9", "123456789012345678.9"},
        {"0.00000000000000000001234567890123456789", "0.00000000000000000001234567890123456789"}, // 38 decimals
        {"-000000000000000000000012.3000000000000000000", "-12.3000000000000000000"},
    };
    // The input text is streamed into the failure message, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(Bcd(c.text).ToString(), QString::fromLatin1(c.expected)) << c.text;
}

TEST(DecimalTest, TextsThatAreNoDecimalNumberAreRefused)
{
    // The refused texts are: blank text, two points, an exponent, letters, a doubled sign, a comma
    // as the point, a sign apart from its digits, and 39 digits, one more than the 38 the
    // round-trip test accepts. TryParse reports each one by returning false.
    for (const char* text : {"", " ", "1.2.3", "1e5", "abc", "--1", "1,5", "- 1", "123456789012345678901234567890123456789"}) {
        TBcd value;
        EXPECT_FALSE(TBcd::TryParse(QString::fromLatin1(text), value)) << text;
    }
    // Parse raises instead of returning false, and the message quotes the text it was given.
    EXPECT_EQ(MessageOf<zq::EConvertError>([] { (void)Bcd("x1"); }), u"'x1' is not a valid BCD value");
    // A long text is quoted by its start only.
    EXPECT_EQ(MessageOf<zq::EConvertError>([] { (void)TBcd::Parse(QString(40, u'1') + QString(100000, u'x')); }),
              QStringLiteral("'") + QString(40, u'1') + QStringLiteral("... (100040 characters)' is not a valid BCD value"));
}

TEST(DecimalTest, RoundingIsHalfAwayFromZeroAndNeverAddsDecimals)
{
    const struct
    {
        const char* value;
        int decimals;
        const char* expected;
    } cases[] = {
        {"2.675", 2, "2.68"}, {"-2.675", 2, "-2.68"}, {"1.25", 1, "1.3"},  {"-1.25", 1, "-1.3"},
        {"0.5", 0, "1"},      {"9.99", 1, "10.0"},    {"1.5", 3, "1.5"},   {"1.44", -1, "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bcd(c.value).Round(c.decimals).ToString(), QString::fromLatin1(c.expected)) << c.value;
}

TEST(DecimalTest, IntegerDigitsAtEveryPowerOfTenAndAcross64Bits)
{
    // Each power of ten and the number before it, up to 38 digits, with and without decimals and
    // sign: below 2^64 the count comes from the bit length, above it from the powers.
    for (int digits = 1; digits <= 38; ++digits) {
        // For digits = 5, power is "10000" and nines is "99999", and both must count five integer
        // digits, with or without a minus sign.
        const QString power = u'1' + QString(digits - 1, u'0');
        const QString nines(digits, u'9');
        for (const QString& sign : {QString(), QStringLiteral("-")}) {
            EXPECT_EQ(TBcd::Parse(sign + power).IntegerDigits(), digits) << power.toStdString();
            EXPECT_EQ(TBcd::Parse(sign + nines).IntegerDigits(), digits) << nines.toStdString();
            if (digits > 2) {
                // For digits = 5 this builds "100" + "." + "00" = "100.00", whose integer part has
                // three digits. With fewer than three digits no integer digit would be left, so
                // those are skipped.
                EXPECT_EQ(TBcd::Parse(sign + power.left(digits - 2) + u'.' + power.right(2)).IntegerDigits(), digits - 2)
                    << power.toStdString();
            }
        }
    }
    // Zero and any value below one count no integer digits, whatever the scale. Both sides of 2^64
    // count 20. "1844674407370955161.5" has 20 digits in all but only 19 before the point.
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {
        {"0", 0},
        {"0.00", 0},
        {"0.5", 0},
        {"-0.001", 0},
        {"18446744073709551615", 20},   // 2^64 - 1
        {"18446744073709551616", 20},   // 2^64
        {"1844674407370955161.5", 19},  // digits beyond 2^64, point inside
        {"9223372036854775808", 19},    // 2^63
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bcd(c.text).IntegerDigits(), c.expected) << c.text;
}

TEST(DecimalTest, ComparesValuesNotTexts)
{
    // Equality is by value, not by text or scale, so 1.5 equals 1.50.
    EXPECT_EQ(Bcd("1.5"), Bcd("1.50"));
    EXPECT_LT(Bcd("-0.5"), Bcd("0.3"));
    // These two 31-digit values differ only in a fraction of 0.5, and the order must still come
    // out right.
    EXPECT_LT(Bcd("1234567890123456789012345678900"), Bcd("1234567890123456789012345678900.5"));
    EXPECT_GT(Bcd("0.000000000000000000000000000001"), Bcd("0"));
    // "-0" and "0.00" both equal the default-constructed TBcd, so zero carries no sign or scale
    // for comparison.
    EXPECT_EQ(Bcd("-0"), TBcd());
    // Different signs and scales, and zeros of any scale.
    EXPECT_LT(Bcd("-0.5"), Bcd("3"));
    EXPECT_GT(Bcd("2"), Bcd("-7.25"));
    EXPECT_LT(Bcd("0"), Bcd("0.01"));
    EXPECT_EQ(Bcd("0.00"), TBcd());
    // Among negatives the larger magnitude is the smaller value: -1.25 is below -1.2.
    EXPECT_LT(Bcd("-1.25"), Bcd("-1.2"));
}

TEST(DecimalTest, DoublesComeInByTheirShortestTextAndConversionsRound)
{
    // FromDouble reads the double's shortest text, so 0.1 becomes exactly "0.1" and not the long
    // expansion of its binary value.
    EXPECT_EQ(TBcd::FromDouble(0.1).ToString(), u"0.1");
    EXPECT_EQ(TBcd::FromDouble(-2.675).ToString(), u"-2.675");
    // 1e300 needs more than 38 digits, and NaN has no digits at all; both raise.
    EXPECT_THROW((void)TBcd::FromDouble(1e300), zq::EConvertError);
    EXPECT_THROW((void)TBcd::FromDouble(std::nan("")), zq::EConvertError);
    // ToInt64 rounds half away from zero, 2.5 to 3 and -2.5 to -3, and raises when the result does
    // not fit in 64 bits.
    EXPECT_EQ(Bcd("2.5").ToInt64(), 3);
    EXPECT_EQ(Bcd("-2.5").ToInt64(), -3);
    // A Currency raw value counts ten-thousandths. 12.34565 rounds half away from zero to 12.3457,
    // which is raw 123457. Raw -15 is -0.0015.
    EXPECT_EQ(Bcd("12.34565").ToCurrency(), Currency::FromRaw(123457));
    EXPECT_EQ(TBcd::FromCurrency(Currency::FromRaw(-15)).ToString(), u"-0.0015");
    EXPECT_THROW((void)Bcd("99999999999999999999").ToInt64(), zq::EConvertError);
    EXPECT_EQ(Currency::FromDouble(0.1), Currency::FromRaw(1000));
}

TEST(DecimalTest, ToCurrencyOfLargeNumbersRaisesOverflowInsteadOfAWrongAmount)
{
    // The raw value is an int64 of ten-thousandths, so the range ends at INT64_MAX / 10^4 =
    // 922337203685477.5807 on top and ...5808 below zero. One ten-thousandth past either edge, and
    // every larger value, must raise.
    const struct
    {
        const char* value;
        std::int64_t raw; // 0: raises "BCD overflow"
    } cases[] = {
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
        {"922337203685477.5808", 0},
        {"-922337203685477.5809", 0},
        {"34028236692093846346337460743176822", 0}, // 35 digits: wrapped around to 0.8544 before
        {"-34028236692093846346337460743176822", 0},
        {"99999999999999999999999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A raw of 0 in the table marks a case that must raise; every other case must convert
        // exactly.
        if (c.raw != 0)
            EXPECT_EQ(Bcd(c.value).ToCurrency(), Currency::FromRaw(c.raw));
        else
            EXPECT_EQ(MessageOf<zq::EConvertError>([&] { (void)Bcd(c.value).ToCurrency(); }), u"BCD overflow");
    }
}


// FromUnscaled(digits, scale) places the point scale digits from the right: 12345 at scale 2 is
// 123.45, and -5 at scale 3 is -0.005. UnscaledAt(scale) goes the other way: 1.5 at scale 3 is
// 1500.
TEST(DecimalTest, UnscaledDigitsConvertExactlyAndRaiseOverflowBeyond38Digits)
{
    // 10^38 is the first magnitude that is refused. It is derived from 38 nines plus one.
    const __int128 limit = Bcd("99999999999999999999999999999999999999").UnscaledAt(0) + 1; // 10^38
    EXPECT_EQ(TBcd::FromUnscaled(12345, 2).ToString(), u"123.45");
    EXPECT_EQ(TBcd::FromUnscaled(-5, 3).ToString(), u"-0.005");
    EXPECT_EQ(TBcd::FromUnscaled(limit - 1, 38).ToString(), u"0.99999999999999999999999999999999999999");
    EXPECT_EQ(TBcd::FromUnscaled(1 - limit, 0).ToString(), u"-99999999999999999999999999999999999999");
    // Around 64 bits, where the digits are taken 19 at a time: zeros inside a chunk stay.
    const __int128 twoTo64 = __int128(1) << 64;
    EXPECT_EQ(TBcd::FromUnscaled(twoTo64, 0).ToString(), u"18446744073709551616");
    EXPECT_EQ(TBcd::FromUnscaled(twoTo64 - 1, 0).ToString(), u"18446744073709551615");
    EXPECT_EQ(TBcd::FromUnscaled(-(twoTo64 - 1), 19).ToString(), u"-1.8446744073709551615");
    EXPECT_EQ(TBcd::FromUnscaled(-(twoTo64 - 1), 20).ToString(), u"-0.18446744073709551615");
    EXPECT_EQ(TBcd::FromUnscaled(5, 38).ToString(), u"0.00000000000000000000000000000000000005");
    // limit / 10^18 is 10^20. Adding 7 and placing the result at scale 20 gives "1.", then 19
    // zeros and a 7. The zeros between the 1 and the 7 lie inside one 19-digit chunk and must not
    // be lost.
    EXPECT_EQ(TBcd::FromUnscaled(-(limit / 1000000000000000000 + 7), 20).ToString(), u"-1.00000000000000000007");
    EXPECT_TRUE(Bcd("1.5").UnscaledAt(3) == 1500);
    EXPECT_TRUE(Bcd("-1.5").UnscaledAt(1) == -15);
    // 37 nines at scale 1 is 37 nines followed by a zero, which is 10^38 - 10 and still fits.
    EXPECT_TRUE(Bcd("9999999999999999999999999999999999999").UnscaledAt(1) == limit - 10); // 37 nines: fits

    // Each call must raise "BCD overflow". Two reach the 10^38 magnitude, two give a scale outside
    // 0 to 38, and one asks for a scale below the value's own (1.25 at scale 1 would drop a
    // digit). The last two raise a value's scale until it needs 39 digits: 38 nines at scale 1,
    // and -10^37 at scale 1, which is -10^38.
    const std::pair<const char*, std::function<void()>> overflows[] = {
        {"10^38 digits", [&] { (void)TBcd::FromUnscaled(limit, 0); }},
        {"-10^38 digits", [&] { (void)TBcd::FromUnscaled(-limit, 0); }},
        {"a negative scale", [] { (void)TBcd::FromUnscaled(1, -1); }},
        {"a scale above 38", [] { (void)TBcd::FromUnscaled(1, 39); }},
        {"a scale below the value's own", [] { (void)Bcd("1.25").UnscaledAt(1); }},
        {"a scale above 38 for the digits", [] { (void)Bcd("1").UnscaledAt(39); }},
        {"38 nines one place further", [] { (void)Bcd("99999999999999999999999999999999999999").UnscaledAt(1); }},
        {"-10^37 one place further", [] { (void)Bcd("-10000000000000000000000000000000000000").UnscaledAt(1); }},
    };
    for (const auto& [why, call] : overflows)
        EXPECT_EQ(MessageOf<zq::EConvertError>(call), u"BCD overflow") << why;
}
TEST(DateTimeTest, EncodesAndDecodesTheHostsDayCount)
{
    // Day 0 is 1899-12-30, and the time of day is the fraction of a day. So 2024-02-29 is day
    // 45351 and 0001-01-01 is day -693593.
    EXPECT_EQ(TDruvDateTimeZQ::EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(TDruvDateTimeZQ::EncodeDate(2024, 2, 29), 45351.0);
    EXPECT_EQ(TDruvDateTimeZQ::EncodeDate(1, 1, 1), -693593.0);
    // February 30 does not exist, so encoding it raises instead of rolling over into March.
    EXPECT_EQ(MessageOf<zq::EConvertError>([] { (void)TDruvDateTimeZQ::EncodeDate(2023, 2, 30); }),
              u"Invalid argument to date encode");
    int hour = 0, minute = 0, second = 0, msec = 0;
    // 45351.75 is 18:00 on that day, and adding 1/86400 adds one second, giving 18:00:01.000.
    TDruvDateTimeZQ::DecodeTime(45351.75 + 1.0 / 86400.0, hour, minute, second, msec);
    EXPECT_EQ(std::tuple(hour, minute, second, msec), std::tuple(18, 0, 1, 0));
    // Before 1899-12-30 the fraction still counts forwards from the day's start.
    TDruvDateTimeZQ::DecodeTime(-1.25, hour, minute, second, msec);
    EXPECT_EQ(hour, 6);
}

TEST(DateTimeTest, DecodeDateAgreesWithQDateOnEveryDayAndBeyondTheYears1To9999)
{
    // Every day of the years 1 to 9999 (decoded by arithmetic), a week on either side (by QDate,
    // which has no year 0), each at midnight and with a time of day on either side of zero.
    const qint64 dayZero = QDate(1899, 12, 30).toJulianDay();
    // first and last are day counts relative to day zero: a week before 0001-01-01 and a week
    // after 9999-12-31, taken from QDate's Julian day numbers.
    const qint64 first = QDate(1, 1, 1).toJulianDay() - 7 - dayZero;
    const qint64 last = QDate(9999, 12, 31).toJulianDay() + 7 - dayZero;
    int mismatches = 0;
    // The loop covers about 3.65 million days, each at two times, and stops after five mismatches
    // to keep the output short.
    for (qint64 days = first; days <= last && mismatches < 5; ++days) {
        const QDate expected = QDate::fromJulianDay(dayZero + days);
        for (const double time : {0.0, 0.75}) {
            // For negative days the time is subtracted, so the integer part stays on that day
            // while the fraction counts forward from its start. Day -1 at 18:00 is -1.75.
            const double value = days < 0 ? double(days) - time : double(days) + time;
            int year = 0, month = 0, day = 0;
            TDruvDateTimeZQ::DecodeDate(value, year, month, day);
            // QDate has no year 0 and numbers the year before 1 as -1. The decoded year must equal
            // QDate's year, not only form an equal date.
            if (QDate(year, month, day) != expected || year != expected.year()) {
                ADD_FAILURE() << days << ": " << year << '-' << month << '-' << day << " instead of "
                              << expected.toString(Qt::ISODate).toStdString();
                ++mismatches;
            }
        }
    }
}

TEST(DateTimeTest, RfcDateTextsOutsideYears1To9999AndFarOutValuesRaise)
{
    const TDateTime last = TDruvDateTimeZQ::EncodeDate(9999, 12, 31);
    // DateToStr writes eight digits, YYYYMMDD, so only the years 1 to 9999 fit.
    EXPECT_EQ(TDruvDateTimeUtilsZQ::DateToStr(last), u"99991231");
    EXPECT_EQ(TDruvDateTimeUtilsZQ::DateToStr(-693593.0), u"00010101");
    // A day later was written as "10000010" (the year's five digits cut to eight characters).
    EXPECT_EQ(MessageOf<zq::EConvertError>([&] { (void)TDruvDateTimeUtilsZQ::DateToStr(last + 1); }),
              u"Invalid argument to date encode");
    // -693595 is two days before 0001-01-01, which falls outside year 1 and must raise.
    EXPECT_THROW((void)TDruvDateTimeUtilsZQ::DateToStr(-693595.0), zq::EConvertError);
    // Values whose milliseconds overflow 64 bits were decoded from a wrapped-around count.
    for (const double farOut : {1e20, -1e20, std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(farOut);
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
        EXPECT_THROW(TDruvDateTimeZQ::DecodeDate(farOut, year, month, day), zq::EConvertError);
        EXPECT_THROW(TDruvDateTimeZQ::DecodeTime(farOut, hour, minute, second, msec), zq::EConvertError);
        EXPECT_THROW((void)TDruvDateTimeUtilsZQ::TimeToStr(farOut), zq::EConvertError);
        EXPECT_THROW((void)TDruvVariantZQ::ToString(TDruvVariantZQ::FromDateTime(farOut)), zq::EConvertError);
    }
}

TEST(DateTimeTest, UnassignedDateOrTimeShowsAsEmptyText)
{
    // The Unassigned value prints as empty text.
    const QVariant none = TDruvVariantZQ::FromDateTime(TDruvDateTimeUtilsZQ::Unassigned());
    EXPECT_EQ(TDruvVariantZQ::ToString(none), QString()); // was "-0001-12-31"
    // Empty text converts back to Unassigned, so the pair round-trips. A real date at the low
    // edge, day -693593, still prints as 0001-01-01.
    EXPECT_EQ(TDruvVariantZQ::ToDateTime(QString()), TDruvDateTimeUtilsZQ::Unassigned());
    EXPECT_EQ(TDruvVariantZQ::ToString(TDruvVariantZQ::FromDateTime(-693593.0)), u"0001-01-01");
}

// ---- Variant conversion table --------------------------------------------------------------------

TEST(VariantTest, IntegerTargetsRoundCheckTheRangeAndRefuseText)
{
    // ToInteger trims text and rounds half away from zero: " 42 " gives 42, "4.5" gives 5, -1.5
    // gives -2 and 2.5 gives 3. An empty variant gives 0 and true gives 1. Letters and Null raise
    // a cast error. 2147483648, one past the 32-bit range, raises an overflow error. error is null
    // for cases that convert, and expected is used only then.
    const struct
    {
        const char* what;
        QVariant value;
        std::int64_t expected; // when no error
        const char* error;     // "cast", "overflow" or null
    } cases[] = {
        {"text", QVariant(QStringLiteral(" 42 ")), 42, nullptr},
        {"decimal text", QVariant(QStringLiteral("4.5")), 5, nullptr},
        {"empty", QVariant(), 0, nullptr},
        {"bcd", TDruvVariantZQ::FromBcd(Bcd("-1.5")), -2, nullptr},
        {"double", QVariant(2.5), 3, nullptr},
        {"bool", QVariant(true), 1, nullptr},
        {"letters", QVariant(QStringLiteral("abc")), 0, "cast"},
        {"null", TDruvVariantZQ::Null(), 0, "cast"},
        {"too big", QVariant(2147483648.0), 0, "overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.error) {
            EXPECT_EQ(TDruvVariantZQ::ToInteger(c.value), c.expected);
        } else if (std::string(c.error) == "cast") {
            EXPECT_THROW((void)TDruvVariantZQ::ToInteger(c.value), zq::EVariantTypeCastError);
        } else {
            EXPECT_THROW((void)TDruvVariantZQ::ToInteger(c.value), zq::EVariantOverflowError);
        }
    }
    // The cast messages name the source and target types as (UnicodeString), (Integer) and (Null).
    EXPECT_EQ(MessageOf<zq::EVariantTypeCastError>([] { (void)TDruvVariantZQ::ToInteger(QStringLiteral("abc")); }),
              u"Could not convert variant of type (UnicodeString) into type (Integer)");
    EXPECT_EQ(MessageOf<zq::EVariantTypeCastError>([] { (void)TDruvVariantZQ::ToString(TDruvVariantZQ::Null()); }),
              u"Could not convert variant of type (Null) into type (UnicodeString)");
}

TEST(VariantTest, SmallTargetsKeepTheirRanges)
{
    // The ranges checked are: ToByte accepts 0 to 255, ToSmallint accepts -32768 to 32767, and
    // ToUInt64 accepts text up to 2^64 - 1 but refuses negatives.
    EXPECT_EQ(TDruvVariantZQ::ToByte(QVariant(200)), 200);
    EXPECT_THROW((void)TDruvVariantZQ::ToByte(QVariant(256)), zq::EVariantOverflowError);
    EXPECT_THROW((void)TDruvVariantZQ::ToByte(QVariant(-1)), zq::EVariantOverflowError);
    EXPECT_EQ(TDruvVariantZQ::ToSmallint(QVariant(-32768)), -32768);
    EXPECT_THROW((void)TDruvVariantZQ::ToSmallint(QVariant(32768)), zq::EVariantOverflowError);
    EXPECT_EQ(TDruvVariantZQ::ToUInt64(QStringLiteral("18446744073709551615")), std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW((void)TDruvVariantZQ::ToUInt64(QVariant(-1)), zq::EVariantOverflowError);
}

TEST(VariantTest, TextsAreInvariantAndExact)
{
    // A double prints by its shortest text, while a Bcd keeps its scale, so "12.50" keeps its
    // trailing zero.
    EXPECT_EQ(TDruvVariantZQ::ToString(QVariant(0.1)), u"0.1");
    EXPECT_EQ(TDruvVariantZQ::ToString(TDruvVariantZQ::FromBcd(Bcd("12.50"))), u"12.50");
    // A currency drops trailing zeros: raw 15000 is 1.5000 and prints as 1.5.
    EXPECT_EQ(TDruvVariantZQ::ToString(TDruvVariantZQ::FromCurrency(Currency::FromRaw(15000))), u"1.5");
    // A date-time whose fraction is zero prints the date only. Day 45351.5 adds the time,
    // 12:00:00.
    EXPECT_EQ(TDruvVariantZQ::ToString(TDruvVariantZQ::FromDateTime(45351.0)), u"2024-02-29");
    EXPECT_EQ(TDruvVariantZQ::ToString(TDruvVariantZQ::FromDateTime(45351.5)), u"2024-02-29 12:00:00");
    EXPECT_EQ(TDruvVariantZQ::ToString(TDruvVariantZQ::FromByte(200)), u"200");
    EXPECT_EQ(TDruvVariantZQ::ToBcd(QStringLiteral("12.345")), Bcd("12.345"));
    EXPECT_EQ(TDruvVariantZQ::ToBcd(QVariant(0.1)), Bcd("0.1"));
    EXPECT_EQ(TDruvVariantZQ::ToDateTime(QStringLiteral("2024-02-29")), 45351.0);
    // ToDateTime reads only the year-month-day form that ToString writes; a dotted day-first date
    // raises a cast error.
    EXPECT_THROW((void)TDruvVariantZQ::ToDateTime(QStringLiteral("29.02.2024")), zq::EVariantTypeCastError);
    // The characters A and U+00FF become the single bytes 0x41 and 0xFF.
    EXPECT_EQ(TDruvVariantZQ::ToBytes(QStringLiteral("A\u00ff")), QByteArray("A\xff"));
}

TEST(VariantTest, SameValueComparesKindAndValueWithoutConverting)
{
    // SameValue is false whenever the kinds differ, even where a conversion would match, as with
    // "1" against 1 or a date-time 1.0 against a double 1.0.
    EXPECT_FALSE(TDruvVariantZQ::SameValue(QVariant(QStringLiteral("1")), QVariant(1)));
    EXPECT_FALSE(TDruvVariantZQ::SameValue(QVariant(QStringLiteral("abc")), QVariant(5)));
    // Two Bcd values equal in value at different scales are the same value, and so are two empty
    // variants.
    EXPECT_TRUE(TDruvVariantZQ::SameValue(TDruvVariantZQ::FromBcd(Bcd("1.5")), TDruvVariantZQ::FromBcd(Bcd("1.50"))));
    EXPECT_FALSE(TDruvVariantZQ::SameValue(TDruvVariantZQ::FromDateTime(1.0), QVariant(1.0)));
    EXPECT_TRUE(TDruvVariantZQ::SameValue(QVariant(), QVariant()));
}

} // namespace
