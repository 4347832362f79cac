// RFC date and time texts and the value parser.
#include "zqDruvCoreDigits.h"
#include "zqDruvCoreUtils.h"

#include <algorithm>

namespace {
/// A number below 10^width as that many digits, zero-padded on the left (a negative one as 0).
void WriteDigits(char16_t* out, int number, int width)
{
    // Only the low width digits are kept: 7 with width 2 gives "07", and 123 with width 2 gives
    // "23". A negative number gives all zeros.
    unsigned value = unsigned(number < 0 ? 0 : number);
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
}

/// Characters from..from+count-1 (1-based, as the texts are described) as a decimal integer.
bool ReadNumber(const QString& text, qsizetype from, qsizetype count, int& value)
{
    bool ok = false;
    // from is 1-based, so ReadNumber(text, 5, 2, month) reads the view mid(4, 2). A text too short
    // for the field gives an empty view, on which toInt fails.
    value = QStringView(text).mid(from - 1, count).toInt(&ok);
    return ok;
}

TDateTime DateOf(int year, int month, int day)
{
    // All zeros is the unassigned value, so "00000000" and DateToStr round-trip.
    if (year == 0 && month == 0 && day == 0)
        return TDruvDateTimeUtilsZQ::Unassigned();
    return TDruvDateTimeZQ::EncodeDate(year, month, day);
}

TDateTime TimeOf(int hour, int minute, int second)
{
    if (hour == 0 && minute == 0 && second == 0)
        return TDruvDateTimeUtilsZQ::Unassigned();
    TDateTime result = 0;
    // The special case below is reached only when encoding fails. 24:00:00 is the one such time
    // that is accepted.
    if (TDruvDateTimeZQ::TryEncodeTime(hour, minute, second, 0, result))
        return result;
    if (hour == 24 && minute == 0 && second == 0)
        return 0.0; // midnight at the end of the day
    // Example: "256000" raises "Time can not be encoded [Hours: 25; Minutes: 60; Seconds: 0]."
    throw EDruvExceptionZQ(QStringLiteral("Time can not be encoded [Hours: %1; Minutes: %2; Seconds: %3].")
                               .arg(hour)
                               .arg(minute)
                               .arg(second));
}
} // namespace

[[gnu::hot]] void TDruvDateTimeUtilsZQ::DateToChars(TDateTime value, char16_t (&date)[8])
{
    if (IsUnassigned(value)) {
        std::fill_n(date, 8, u'0');
        return;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    TDruvDateTimeZQ::DecodeDate(value, year, month, day);
    // Eight digits hold the years 1 to 9999 only; another year would be cut into another date.
    if (year < 1 || year > 9999)
        throw zq::EConvertError(QStringLiteral("Invalid argument to date encode"));
    // Example: 5 March 2024 is written as "20240305".
    WriteDigits(date, year, 4);
    WriteDigits(date + 4, month, 2);
    WriteDigits(date + 6, day, 2);
}

[[gnu::hot]] void TDruvDateTimeUtilsZQ::TimeToChars(TDateTime value, char16_t (&time)[6])
{
    if (IsUnassigned(value)) {
        std::fill_n(time, 6, u'0');
        return;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    // Milliseconds are decoded but never written, so 12:30:45.999 becomes "123045": they are
    // dropped, not rounded.
    TDruvDateTimeZQ::DecodeTime(value, hour, minute, second, msec);
    WriteDigits(time, hour, 2);
    WriteDigits(time + 2, minute, 2);
    WriteDigits(time + 4, second, 2);
}

QString TDruvDateTimeUtilsZQ::DateToStr(TDateTime value)
{
    char16_t date[8];
    DateToChars(value, date);
    return QString(reinterpret_cast<const QChar*>(date), 8);
}

QString TDruvDateTimeUtilsZQ::TimeToStr(TDateTime value)
{
    char16_t time[6];
    TimeToChars(value, time);
    return QString(reinterpret_cast<const QChar*>(time), 6);
}

TDateTime TDruvDateTimeUtilsZQ::ParseDate(const QString& text)
{
    int year = 0;
    int month = 0;
    int day = 0;
    // The reads stop at the first field that fails. "2024AB05" fails on the month and raises
    // "2024AB05 is not valid Date".
    if (!ReadNumber(text, 1, 4, year) || !ReadNumber(text, 5, 2, month) || !ReadNumber(text, 7, 2, day))
        throw EDruvExceptionZQ(QStringLiteral("%1 is not valid Date").arg(text));
    return DateOf(year, month, day);
}

TDateTime TDruvDateTimeUtilsZQ::ParseTime(const QString& text)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!ReadNumber(text, 1, 2, hour) || !ReadNumber(text, 3, 2, minute) || !ReadNumber(text, 5, 2, second))
        throw EDruvExceptionZQ(QStringLiteral("%1 is not valid Time").arg(text));
    return TimeOf(hour, minute, second);
}

[[gnu::hot]] TDateTime TDruvDateTimeUtilsZQ::ParseDate(const char16_t (&date)[8])
{
    std::uint64_t year = 0;
    std::uint64_t month = 0;
    std::uint64_t day = 0;
    // When all eight characters are digits, the date is read without building a QString.
    if (DruvDigitsValue(date, 4, year) && DruvDigitsValue(date + 4, 2, month) && DruvDigitsValue(date + 6, 2, day))
        return DateOf(int(year), int(month), int(day));
    return ParseDate(QString(reinterpret_cast<const QChar*>(date), 8)); // blanks, signs: the text's rules
}

[[gnu::hot]] TDateTime TDruvDateTimeUtilsZQ::ParseTime(const char16_t (&time)[6])
{
    std::uint64_t hour = 0;
    std::uint64_t minute = 0;
    std::uint64_t second = 0;
    // The same fast path for the six characters of a time.
    if (DruvDigitsValue(time, 2, hour) && DruvDigitsValue(time + 2, 2, minute) && DruvDigitsValue(time + 4, 2, second))
        return TimeOf(int(hour), int(minute), int(second));
    return ParseTime(QString(reinterpret_cast<const QChar*>(time), 6));
}

// ---- Value parser --------------------------------------------------------------------------------

void TDruvValueParserZQ::RegisterMapping(const QString& token, const QVariant& replacement, TDruvDataTypesZQ dataTypes)
{
    // The table is created on the first registration only. UnregisterMapping and Parse both allow
    // it to be absent.
    if (!FMapping)
        FMapping = std::make_unique<QHash<QString, TMappingEntry>>();
    // QHash::insert replaces the entry of a token that is already registered.
    FMapping->insert(token, TMappingEntry{replacement, dataTypes});
}

void TDruvValueParserZQ::UnregisterMapping(const QString& token)
{
    if (FMapping)
        FMapping->remove(token);
}

QVariant TDruvValueParserZQ::Parse(const QString& text, TDruvDataTypeZQ dataType)
{
    if (FMapping) {
        const auto entry = FMapping->constFind(text);
        // A token registered for other types falls through to InternalParse. For example, a token
        // registered only for dates is parsed as plain text for a char type.
        if (entry != FMapping->constEnd() && entry->DataTypes.Contains(dataType))
            return entry->Replacement;
    }
    return InternalParse(text, dataType);
}

QVariant TDruvValueParserZQ::InternalParse(const QString& text, TDruvDataTypeZQ dataType)
{
    if (text.isEmpty())
        return {};
    QString value = text;
    // Example: the text 'it''s' becomes it's. A lone "'" is shorter than two characters and is
    // kept as it is. Dates and times are not in the default dequoted types, so quoted date text
    // keeps its quotes.
    if (FDequotedTypes.Contains(dataType) && value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'')
        value = value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    bool ok = false;
    switch (dataType) {
    case dtDateZQ:
        return TDruvVariantZQ::FromDateTime(TDruvDateTimeUtilsZQ::ParseDate(value));
    case dtTimeZQ:
        return TDruvVariantZQ::FromDateTime(TDruvDateTimeUtilsZQ::ParseTime(value));
    case dtBCDZQ: {
        // Packed numbers stay exact.
        TBcd number;
        // An unreadable packed number gives an invalid QVariant, not an exception.
        return TBcd::TryParse(value, number) ? TDruvVariantZQ::FromBcd(number) : QVariant();
    }
    case dtFloatZQ: {
        const double number = value.toDouble(&ok); // "." whatever the user's locale
        return ok ? QVariant(number) : QVariant();
    }
    case dtNumZQ: {
        const qulonglong number = value.toULongLong(&ok);
        return ok ? TDruvVariantZQ::FromUInt64(number) : QVariant();
    }
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ: {
        // A value outside the int range fails and gives no value. The narrower ranges of Int2 and
        // Int1 are not checked here.
        const int number = value.toInt(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    case dtNullZQ:
    case dtCharZQ:
    case dtByteZQ:
    case dtStructureZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        break;
    }
    // The remaining types return the text, dequoted when their type is in FDequotedTypes.
    return QVariant(value);
}
