// RFC date and time texts and the value parser.
#include "zqDruvCoreUtils.h"

namespace {
/// Digits of a non-negative number, zero-padded on the left to the width.
void AppendDigits(QString& text, int value, int width)
{
    char16_t digits[12];
    int count = 0;
    unsigned rest = unsigned(value < 0 ? 0 : value);
    do {
        digits[count++] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && count < 12);
    for (int i = count; i < width; ++i)
        text += u'0';
    while (count > 0)
        text += QChar(digits[--count]);
}

/// Characters from..from+count-1 (1-based, as the texts are described) as a decimal integer.
bool ReadNumber(const QString& text, qsizetype from, qsizetype count, int& value)
{
    bool ok = false;
    value = QStringView(text).mid(from - 1, count).toInt(&ok);
    return ok;
}
} // namespace

QString TDruvDateTimeUtilsZQ::DateToStr(TDateTime value)
{
    if (IsUnassigned(value))
        return QStringLiteral("00000000");
    int year = 0;
    int month = 0;
    int day = 0;
    TDruvDateTimeZQ::DecodeDate(value, year, month, day);
    // Eight digits hold the years 1 to 9999 only; another year would be cut into another date.
    if (year < 1 || year > 9999)
        throw zq::EConvertError(QStringLiteral("Invalid argument to date encode"));
    QString text;
    text.reserve(8);
    AppendDigits(text, year, 4);
    AppendDigits(text, month, 2);
    AppendDigits(text, day, 2);
    return text;
}

QString TDruvDateTimeUtilsZQ::TimeToStr(TDateTime value)
{
    if (IsUnassigned(value))
        return QStringLiteral("000000");
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    TDruvDateTimeZQ::DecodeTime(value, hour, minute, second, msec);
    QString text;
    text.reserve(6);
    AppendDigits(text, hour, 2);
    AppendDigits(text, minute, 2);
    AppendDigits(text, second, 2);
    return text;
}

TDateTime TDruvDateTimeUtilsZQ::ParseDate(const QString& text)
{
    int year = 0;
    int month = 0;
    int day = 0;
    if (!ReadNumber(text, 1, 4, year) || !ReadNumber(text, 5, 2, month) || !ReadNumber(text, 7, 2, day))
        throw EDruvExceptionZQ(QStringLiteral("%1 is not valid Date").arg(text));
    if (year == 0 && month == 0 && day == 0)
        return Unassigned();
    return TDruvDateTimeZQ::EncodeDate(year, month, day);
}

TDateTime TDruvDateTimeUtilsZQ::ParseTime(const QString& text)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!ReadNumber(text, 1, 2, hour) || !ReadNumber(text, 3, 2, minute) || !ReadNumber(text, 5, 2, second))
        throw EDruvExceptionZQ(QStringLiteral("%1 is not valid Time").arg(text));
    if (hour == 0 && minute == 0 && second == 0)
        return Unassigned();
    TDateTime result = 0;
    if (TDruvDateTimeZQ::TryEncodeTime(hour, minute, second, 0, result))
        return result;
    if (hour == 24 && minute == 0 && second == 0)
        return 0.0; // midnight at the end of the day
    throw EDruvExceptionZQ(QStringLiteral("Time can not be encoded [Hours: %1; Minutes: %2; Seconds: %3].")
                               .arg(hour)
                               .arg(minute)
                               .arg(second));
}

// ---- Value parser --------------------------------------------------------------------------------

void TDruvValueParserZQ::RegisterMapping(const QString& token, const QVariant& replacement, TDruvDataTypesZQ dataTypes)
{
    if (!FMapping)
        FMapping = std::make_unique<QHash<QString, TMappingEntry>>();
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
    return QVariant(value);
}
