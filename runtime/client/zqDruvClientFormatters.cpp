// Text value formatters: values as fixed-length UTF-16 text, placed one after another or by a list
// of field descriptions.
#include "zqDruvClientFormatters.h"
#include "zqDruvClientFormattersInternal.h"
#include "zqDruvCoreUtils.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const QString& NumberTooLong()
{
    static const QString text = QStringLiteral("Number is too long. Value length = %1. Maximum allowed = %2.");
    return text;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\0';
}

/// A slot's characters, copied to the stack (the slot need not be aligned), so reading a number
/// or a date allocates nothing; the view lives as long as the object.
class TSlotChars
{
public:
    TSlotChars(const void* buffer, std::uint32_t available, std::uint32_t size)
        : FChars(qsizetype(std::min(available, size) / 2))
    {
        if (!FChars.isEmpty())
            std::memcpy(FChars.data(), buffer, std::size_t(FChars.size()) * 2);
    }
    TSlotChars(const TSlotChars&) = delete;
    TSlotChars& operator=(const TSlotChars&) = delete;

    [[nodiscard]] QStringView View() const { return QStringView(FChars.constData(), FChars.size()); }

private:
    QVarLengthArray<char16_t, 64> FChars;
};

/// The characters without trailing blanks (and leading ones when asked). Blanks are spaces and
/// zero characters, as for character fields: an unset value is written as zeros.
[[gnu::always_inline]] inline QStringView Trimmed(QStringView chars, bool trimLeading)
{
    // CHAR padding: runs of blanks, skipped four characters at a time.
    const auto fourBlanksAt = [units = chars.utf16()](qsizetype at) {
        constexpr std::uint64_t kFourBlanks = 0x0020002000200020ull;
        std::uint64_t four = 0;
        std::memcpy(&four, units + at, sizeof four);
        return four == kFourBlanks;
    };
    qsizetype end = chars.size();
    while (end >= 4 && fourBlanksAt(end - 4))
        end -= 4;
    while (end > 0 && IsBlank(chars[end - 1]))
        --end;
    qsizetype begin = 0;
    if (trimLeading) {
        while (end - begin >= 4 && fourBlanksAt(begin))
            begin += 4;
        while (begin < end && IsBlank(chars[begin]))
            ++begin;
    }
    return chars.sliced(begin, end - begin);
}

/// The value of a text of decimal digits alone, at most 18 of them so that nothing overflows;
/// false for any other text (which the callers leave to Qt's stricter reading).
bool ReadDigits(QStringView text, std::uint64_t& value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    std::uint64_t result = 0;
    for (const QChar c : text) {
        const char16_t digit = c.unicode();
        if (digit < u'0' || digit > u'9')
            return false;
        result = result * 10 + (digit - u'0');
    }
    value = result;
    return true;
}

/// The digits of a date (YYYYMMDD) or a time (HHMMSS) as its three parts; false for another text.
bool ReadDateTimeDigits(QStringView text, bool date, int& first, int& second, int& third)
{
    const qsizetype firstLength = date ? 4 : 2;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    if (text.size() != firstLength + 4 || !ReadDigits(text.first(firstLength), a) ||
        !ReadDigits(text.sliced(firstLength, 2), b) || !ReadDigits(text.sliced(firstLength + 2, 2), c))
        return false;
    first = int(a);
    second = int(b);
    third = int(c);
    return true;
}

/// A float text as QString::toDouble reads it. Plain decimal texts (digits, point, exponent,
/// minus) are read without a conversion to Latin-1; anything else, a leading plus and every text
/// the quick reading refuses, finds out of range or reads as a subnormal value go to Qt, so both
/// agree on every text.
bool ReadDouble(QStringView text, double& value)
{
    std::array<char, 64> ascii{};
    if (text.isEmpty() || text.size() > qsizetype(ascii.size()))
        return false;
    bool plain = true;
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
        const char16_t c = text[i].unicode();
        plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'-' || (c == u'+' && i > 0);
        ascii[std::size_t(i)] = char(c);
    }
    if (plain) {
        const char* end = ascii.data() + text.size();
        const auto [rest, error] = std::from_chars(ascii.data(), end, value);
        if (error == std::errc() && rest == end && (value == 0 || std::isnormal(value)))
            return true;
    }
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

/// The value of a hex digit; -1 for any other character.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

[[noreturn]] void RaiseInvalidBcd(const QString& text, int decimals, int maxLength)
{
    throw EDruvExceptionZQ(QStringLiteral("%1 is not a valid BCD value. Decimals = %2.\r\nMaximal allowed length is %3 "
                                          "characters (including Sign and Decimal separator).")
                               .arg(zq::MessageValue(text), QString::number(decimals), QString::number(maxLength)));
}

/// Where a reader puts what it reads: the adapter's setters (TAdapterSink) or, unchanged, the
/// value the setter would take (TValueSink). Erase means no value.
class TAdapterSink
{
public:
    explicit TAdapterSink(IDruvValueAdapterZQ* adapter) : FAdapter(adapter) {}
    [[nodiscard]] TDruvDataTypeZQ GetDataType() const { return FAdapter->GetDataType(); }
    [[nodiscard]] int GetDecimals() const { return FAdapter->GetDecimals(); }
    [[nodiscard]] std::uint32_t GetDataSize() const { return FAdapter->GetDataSize(); }
    void Erase() { FAdapter->Erase(); }
    void SetAsString(QStringView value) { FAdapter->SetAsString(value.toString()); }
    void SetAsVarString(QStringView value) { FAdapter->SetAsVarString(value.toString()); }
    void SetAsInteger(std::int32_t value) { FAdapter->SetAsInteger(value); }
    void SetAsByte(std::uint8_t value) { FAdapter->SetAsByte(value); }
    void SetAsWord(std::int16_t value) { FAdapter->SetAsWord(value); }
    void SetAsNumber(std::uint64_t value) { FAdapter->SetAsNumber(value); }
    void SetAsDouble(double value) { FAdapter->SetAsDouble(value); }
    void SetAsDate(TDateTime value) { FAdapter->SetAsDate(value); }
    void SetAsTime(TDateTime value) { FAdapter->SetAsTime(value); }
    void SetAsBCD(const TBcd& value) { FAdapter->SetAsBCD(value); }

private:
    IDruvValueAdapterZQ* FAdapter;
};

/// Keeps the value the reader hands to a setter (zqDruvClientInternal::TFieldValue). A value the
/// setter would change first (CHAR text cut to the field, a packed number rounded or refused) is
/// left to the setter.
class TValueSink
{
public:
    using TResult = zqDruvClientInternal::TFieldRead;
    using TKind = zqDruvClientInternal::TFieldValue::TKind;

    TValueSink(IDruvValueAdapterZQ* adapter, zqDruvClientInternal::TFieldValue& value)
        : FAdapter(adapter), FValue(value)
    {
    }
    [[nodiscard]] TResult Result() const { return FResult; }
    [[nodiscard]] TDruvDataTypeZQ GetDataType() const { return FAdapter->GetDataType(); }
    [[nodiscard]] int GetDecimals() const { return FAdapter->GetDecimals(); }
    [[nodiscard]] std::uint32_t GetDataSize() const { return FAdapter->GetDataSize(); }
    void Erase()
    {
        FValue.Kind = TKind::None;
        FResult = TResult::NoValue;
    }
    void SetAsString(QStringView value)
    {
        const std::uint32_t length = FAdapter->GetDataType() == dtCharZQ ? FAdapter->GetCharacterSize() : 0;
        if (length > 0 && std::uint32_t(value.size()) > length) {
            FResult = TResult::ViaSetter;
            return;
        }
        FValue.Text = value.toString();
        Set(TKind::String);
    }
    void SetAsVarString(QStringView value)
    {
        FValue.Text = value.toString();
        Set(TKind::VarString);
    }
    void SetAsInteger(std::int32_t value) { SetInteger(value, TKind::Integer); }
    void SetAsByte(std::uint8_t value) { SetInteger(value, TKind::Byte); }
    void SetAsWord(std::int16_t value) { SetInteger(value, TKind::Word); }
    void SetAsNumber(std::uint64_t value)
    {
        FValue.Number = value;
        Set(TKind::Number);
    }
    void SetAsDouble(double value) { SetDouble(value, TKind::Double); }
    void SetAsDate(TDateTime value) { SetDouble(value, TKind::Date); }
    void SetAsTime(TDateTime value) { SetDouble(value, TKind::Time); }
    void SetAsBCD(const TBcd& value)
    {
        // The setter rounds to the adapter's decimals and checks a packed field's length; a value
        // it would round or refuse goes to it.
        const int decimals = FAdapter->GetDecimals();
        if (value.Scale() > std::max(decimals, 0)) {
            FResult = TResult::ViaSetter;
            return;
        }
        if (FAdapter->GetDataType() == dtBCDZQ) {
            if (const std::uint32_t size = FAdapter->GetDataSize(); size > 0) {
                TBcd checked = value;
                try {
                    TDruvBdcTypeHelperZQ::AdjustBcdAndCheckMaxLength(checked, size, decimals);
                } catch (...) {
                    FResult = TResult::ViaSetter;
                    return;
                }
            }
        }
        FValue.Bcd = value;
        Set(TKind::BCD);
    }

private:
    void Set(TKind kind)
    {
        FValue.Kind = kind;
        FResult = TResult::Value;
    }
    void SetInteger(std::int32_t value, TKind kind)
    {
        FValue.Integer = value;
        Set(kind);
    }
    void SetDouble(double value, TKind kind)
    {
        FValue.Double = value;
        Set(kind);
    }

    IDruvValueAdapterZQ* FAdapter;
    zqDruvClientInternal::TFieldValue& FValue;
    TResult FResult = TResult::NoValue;
};

/// The date or time in the field; no value for blanks, zeros or an unreadable text.
template <class TSink>
void ReadDateTimeChars(QStringView chars, TSink& sink, bool date)
{
    const QStringView view = Trimmed(chars, false);
    if (std::all_of(view.cbegin(), view.cend(), [](QChar c) { return c == u'0'; })) {
        sink.Erase();
        return;
    }
    // Plain digits that make a real date or time need no text; the rest is read by the parser,
    // which also knows the special cases (24:00:00, unassigned).
    int first = 0;
    int second = 0;
    int third = 0;
    TDateTime value = 0;
    const bool encoded = ReadDateTimeDigits(view, date, first, second, third) &&
                         (date ? TDruvDateTimeZQ::TryEncodeDate(first, second, third, value)
                               : TDruvDateTimeZQ::TryEncodeTime(first, second, third, 0, value));
    if (!encoded) {
        const QString text = view.toString();
        try {
            value = date ? TDruvDateTimeUtilsZQ::ParseDate(text) : TDruvDateTimeUtilsZQ::ParseTime(text);
        } catch (const EDruvExceptionZQ&) {
            sink.Erase();
            return;
        } catch (const zq::EConvertError&) { // an impossible date
            sink.Erase();
            return;
        }
    }
    if (date)
        sink.SetAsDate(value);
    else
        sink.SetAsTime(value);
}

template <class TSink>
void ReadDateChars(QStringView chars, TSink& sink)
{
    ReadDateTimeChars(chars, sink, true);
}

template <class TSink>
void ReadTimeChars(QStringView chars, TSink& sink)
{
    ReadDateTimeChars(chars, sink, false);
}

/// Character and string fields: the text without trailing blanks; no value when nothing is left.
template <class TSink>
void ReadTextChars(QStringView chars, TSink& sink)
{
    const QStringView text = Trimmed(chars, false);
    if (text.isEmpty())
        sink.Erase();
    else if (sink.GetDataType() == dtCharZQ)
        sink.SetAsString(text);
    else
        sink.SetAsVarString(text);
}

template <class TSink>
void ReadBcdChars(QStringView chars, TSink& sink)
{
    const QStringView text = Trimmed(chars, true);
    if (text.isEmpty()) {
        sink.Erase();
        return;
    }
    // The limit counts sign and decimal point; a longer text raises instead of being cut.
    // Size 0 (not known yet): no limit, as in the adapter.
    const int decimals = sink.GetDecimals();
    const std::uint32_t dataSize = sink.GetDataSize();
    const bool negative = text.startsWith(u'-') || text.endsWith(u'-');
    const int maxLength = TDruvBdcTypeHelperZQ::MaxCharacterSize(int(dataSize), decimals, negative);
    if (dataSize > 0 && text.size() > maxLength)
        RaiseInvalidBcd(text.toString(), decimals, maxLength);
    // SAP's trailing sign goes to the front and an implied decimal point is set, on the stack.
    QVarLengthArray<char16_t, 64> rearranged;
    QStringView number = text;
    if (text.size() > 1) {
        const bool trailingSign = text.endsWith(u'-');
        const bool impliedPoint = decimals > 0 && decimals < text.size() && !text.contains(u'.');
        if (trailingSign || impliedPoint) {
            const QStringView body = trailingSign ? text.chopped(1) : text;
            if (trailingSign)
                rearranged.append(u'-');
            rearranged.append(body.utf16(), body.size());
            if (impliedPoint)
                rearranged.insert(rearranged.cend() - decimals, u'.');
            number = QStringView(rearranged.constData(), rearranged.size());
        }
    }
    TBcd value;
    if (!TBcd::TryParse(number, value))
        RaiseInvalidBcd(number.toString(), decimals, maxLength);
    sink.SetAsBCD(value);
}

template <class TSink>
void ReadNumberChars(QStringView chars, TSink& sink)
{
    const QStringView text = Trimmed(chars, true);
    std::uint64_t value = 0;
    bool ok = ReadDigits(text, value);
    if (!ok)
        value = text.toULongLong(&ok, 10);
    if (ok)
        sink.SetAsNumber(value);
    else
        sink.Erase();
}

template <class TSink>
void ReadFloatChars(QStringView chars, TSink& sink)
{
    double value = 0;
    if (ReadDouble(Trimmed(chars, true), value)) // "." only: "1,5" is no number here
        sink.SetAsDouble(value);
    else
        sink.Erase();
}

/// The field's text as a signed 32-bit integer (blanks around it ignored); false for an empty or
/// unreadable text.
bool TryReadIntChars(QStringView chars, std::int32_t& value)
{
    const QStringView view = Trimmed(chars, true);
    const bool negative = view.startsWith(u'-');
    std::uint64_t magnitude = 0;
    if (ReadDigits(negative ? view.sliced(1) : view, magnitude) &&
        magnitude <= (negative ? std::uint64_t(INT32_MAX) + 1 : std::uint64_t(INT32_MAX))) {
        value = negative ? std::int32_t(-std::int64_t(magnitude)) : std::int32_t(magnitude);
        return true;
    }
    bool ok = false;
    const int parsed = view.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

template <class TSink>
void ReadIntChars(QStringView chars, TSink& sink)
{
    std::int32_t value = 0;
    if (TryReadIntChars(chars, value))
        sink.SetAsInteger(value);
    else
        sink.Erase();
}

template <class TSink>
void ReadInt1Chars(QStringView chars, TSink& sink)
{
    std::int32_t value = 0;
    if (TryReadIntChars(chars, value))
        sink.SetAsByte(static_cast<std::uint8_t>(value)); // low 8 bits: -56 is 200
    else
        sink.Erase();
}

template <class TSink>
void ReadInt2Chars(QStringView chars, TSink& sink)
{
    std::int32_t value = 0;
    if (TryReadIntChars(chars, value))
        sink.SetAsWord(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    else
        sink.Erase();
}

/// A reader for the adapter's setters.
template <void (*Read)(QStringView, TAdapterSink&)>
void ReadIntoAdapter(QStringView chars, IDruvValueAdapterZQ* adapter)
{
    TAdapterSink sink(adapter);
    Read(chars, sink);
}

/// A reader into a value.
template <void (*Read)(QStringView, TValueSink&)>
zqDruvClientInternal::TFieldRead ReadIntoValue(QStringView chars, IDruvValueAdapterZQ* adapter,
                                               zqDruvClientInternal::TFieldValue& value)
{
    TValueSink sink(adapter, value);
    Read(chars, sink);
    return sink.Result();
}

} // namespace

// ---- Text value formatter ------------------------------------------------------------------------

std::unique_ptr<TDruvValueFormatterZQ> TDruvTextValueFormatterZQ::Clone() const
{
    return std::make_unique<TDruvTextValueFormatterZQ>();
}

std::uint32_t TDruvTextValueFormatterZQ::GetDataSize(IDruvValueAdapterZQ* adapter)
{
    switch (adapter->GetDataType()) {
    case dtBCDZQ:
    case dtFloatZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
        return adapter->GetCharacterSize() * 2;
    case dtStructureZQ: {
        std::uint32_t size = 0;
        for (TDruvFieldZQ* field : *adapter->GetAsStruct()->Fields())
            size += GetDataSize(field->ValueAdapter().get());
        return size;
    }
    case dtNullZQ:
    case dtCharZQ:
    case dtDateZQ:
    case dtTimeZQ:
    case dtByteZQ:
    case dtNumZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        break;
    }
    return TDruvValueFormatterZQ::GetDataSize(adapter);
}

int TDruvTextValueFormatterZQ::GetBcdMaxCharacterSize(int byteLength, bool negative)
{
    return TDruvBdcTypeHelperZQ::MaxCharacterSize(byteLength, 0, negative);
}

void TDruvTextValueFormatterZQ::ReadHexBytes(const void* buffer, std::uint32_t available, std::uint32_t size,
                                             IDruvValueAdapterZQ* adapter)
{
    const TSlotChars field(buffer, available, size);
    const QStringView text = Trimmed(field.View(), false);
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i].unicode());
        const int low = i + 1 < text.size() ? HexDigit(text[i + 1].unicode()) : 0;
        if (high < 0 || low < 0) {
            adapter->Erase();
            return;
        }
        if (i + 1 < text.size())
            bytes.append(char(high << 4 | low));
    }
    if (bytes.isEmpty())
        adapter->Erase();
    else
        adapter->SetAsBytes(bytes);
}

void TDruvTextValueFormatterZQ::InternalWriteDate(zq::TStream& stream, IDruvValueAdapterZQ* adapter)
{
    const QString text = TDruvDateTimeUtilsZQ::DateToStr(adapter->GetAsDate());
    SetRawData(stream, text.utf16(), std::int64_t(text.size()) * 2);
}

void TDruvTextValueFormatterZQ::InternalWriteTime(zq::TStream& stream, IDruvValueAdapterZQ* adapter)
{
    const QString text = TDruvDateTimeUtilsZQ::TimeToStr(adapter->GetAsTime());
    SetRawData(stream, text.utf16(), std::int64_t(text.size()) * 2);
}

void TDruvTextValueFormatterZQ::InternalWriteNumber(zq::TStream& stream, std::uint32_t size,
                                                    IDruvValueAdapterZQ* adapter)
{
    SetFixedLengthString(stream, size, NumberTooLong(), false, QChar(u' '), QString::number(adapter->GetAsNumber()));
}

void TDruvTextValueFormatterZQ::InternalWriteFloat(zq::TStream& stream, std::uint32_t size,
                                                   IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    // QString's number texts are the C locale's, without group separators.
    const QString text = QString::number(adapter->GetAsDouble(), 'g', QLocale::FloatingPointShortest);
    SetFixedLengthString(stream, size, NumberTooLong(), false, QChar(u' '), text);
}

void TDruvTextValueFormatterZQ::InternalWriteInt(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                                                 TDruvDataFormatZQ* /*dataFormat*/)
{
    SetFixedLengthString(stream, size, NumberTooLong(), false, QChar(u' '), QString::number(adapter->GetAsInteger()));
}

void TDruvTextValueFormatterZQ::InternalWriteInt1(zq::TStream& stream, std::uint32_t size,
                                                  IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    // The record holds INT1 as a signed byte: 200 is written as -56 and reads back as 200.
    const auto value = static_cast<std::int8_t>(adapter->GetAsByte());
    SetFixedLengthString(stream, size, NumberTooLong(), false, QChar(u' '), QString::number(value));
}

void TDruvTextValueFormatterZQ::InternalWriteInt2(zq::TStream& stream, std::uint32_t size,
                                                  IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    SetFixedLengthString(stream, size, NumberTooLong(), false, QChar(u' '), QString::number(adapter->GetAsWord()));
}

void TDruvTextValueFormatterZQ::InternalWriteBCD(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter)
{
    // The digits with the adapter's decimals implied: 12.5 with two decimals is "1250". Rounding
    // first keeps a value with more decimals from shifting its digits.
    const int decimals = std::max(adapter->GetDecimals(), 0);
    const TBcd value = adapter->GetAsBCD().Round(decimals);
    QString text = value.ToString();
    if (decimals > 0) {
        const qsizetype point = text.indexOf(u'.');
        const qsizetype fraction = point < 0 ? 0 : text.size() - point - 1;
        text.append(QString(decimals - fraction, u'0'));
        if (point >= 0)
            text.remove(point, 1);
    }
    // A lone zero before the point (0.5 is "050") is no digit of the packed number; the reader
    // needs it to place the point. A text that does not fit raises rather than losing digits;
    // a size of 0 (not known yet) leaves the check to the field, as the adapter does.
    const std::uint32_t dataSize = adapter->GetDataSize();
    const bool loneZero = decimals > 0 && value.IntegerDigits() == 0;
    const qsizetype length = text.size() - (loneZero ? 1 : 0);
    const int maxLength = GetBcdMaxCharacterSize(int(dataSize), value.IsNegative());
    if (dataSize > 0 && length > maxLength)
        throw EDruvExceptionZQ(NumberTooLong().arg(std::int64_t(length) * 2).arg(std::int64_t(maxLength) * 2));
    SetFixedLengthString(stream, size, NumberTooLong(), true, QChar(u' '), text);
}

void TDruvTextValueFormatterZQ::InternalReadBCD(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                IDruvValueAdapterZQ* adapter)
{
    ReadIntoAdapter<&ReadBcdChars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

void TDruvTextValueFormatterZQ::InternalReadNumber(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                   IDruvValueAdapterZQ* adapter)
{
    ReadIntoAdapter<&ReadNumberChars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

void TDruvTextValueFormatterZQ::InternalReadFloat(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                  IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    ReadIntoAdapter<&ReadFloatChars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

bool TDruvTextValueFormatterZQ::TryReadInt(const void* buffer, std::uint32_t available, std::uint32_t size,
                                           std::int32_t& value)
{
    return TryReadIntChars(TSlotChars(buffer, available, size).View(), value);
}

void TDruvTextValueFormatterZQ::InternalReadInt(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    ReadIntoAdapter<&ReadIntChars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

void TDruvTextValueFormatterZQ::InternalReadInt1(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                 IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    ReadIntoAdapter<&ReadInt1Chars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

void TDruvTextValueFormatterZQ::InternalReadInt2(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                 IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    ReadIntoAdapter<&ReadInt2Chars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

void TDruvTextValueFormatterZQ::InternalReadDate(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                 IDruvValueAdapterZQ* adapter)
{
    ReadIntoAdapter<&ReadDateChars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

void TDruvTextValueFormatterZQ::InternalReadTime(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                 IDruvValueAdapterZQ* adapter)
{
    ReadIntoAdapter<&ReadTimeChars<TAdapterSink>>(TSlotChars(buffer, available, size).View(), adapter);
}

// ---- Readers by type ------------------------------------------------------------------------------

QVariant zqDruvClientInternal::TFieldValue::ToVariant() const
{
    // As TDruvValueAdapterBaseZQ's setters make it.
    switch (Kind) {
    case TKind::None: break;
    case TKind::String:
    case TKind::VarString: return QVariant(Text);
    case TKind::Integer: return QVariant(Integer);
    case TKind::Byte: return TDruvVariantZQ::FromByte(std::uint8_t(Integer));
    case TKind::Word: return TDruvVariantZQ::FromSmallint(std::int16_t(Integer));
    case TKind::Number: return TDruvVariantZQ::FromUInt64(Number);
    case TKind::Double: return QVariant(Double);
    case TKind::Date:
    case TKind::Time: return TDruvVariantZQ::FromDateTime(Double);
    case TKind::BCD: return TDruvVariantZQ::FromBcd(Bcd);
    }
    return {};
}

zqDruvClientInternal::TFieldReaders zqDruvClientInternal::FieldReaders(TDruvDataTypeZQ type)
{
    switch (type) {
    case dtCharZQ:
    case dtStringZQ:
        return {&ReadIntoAdapter<&ReadTextChars<TAdapterSink>>, &ReadIntoValue<&ReadTextChars<TValueSink>>};
    case dtDateZQ:
        return {&ReadIntoAdapter<&ReadDateChars<TAdapterSink>>, &ReadIntoValue<&ReadDateChars<TValueSink>>};
    case dtTimeZQ:
        return {&ReadIntoAdapter<&ReadTimeChars<TAdapterSink>>, &ReadIntoValue<&ReadTimeChars<TValueSink>>};
    case dtBCDZQ:
        return {&ReadIntoAdapter<&ReadBcdChars<TAdapterSink>>, &ReadIntoValue<&ReadBcdChars<TValueSink>>};
    case dtNumZQ:
        return {&ReadIntoAdapter<&ReadNumberChars<TAdapterSink>>, &ReadIntoValue<&ReadNumberChars<TValueSink>>};
    case dtFloatZQ:
        return {&ReadIntoAdapter<&ReadFloatChars<TAdapterSink>>, &ReadIntoValue<&ReadFloatChars<TValueSink>>};
    case dtIntZQ:
        return {&ReadIntoAdapter<&ReadIntChars<TAdapterSink>>, &ReadIntoValue<&ReadIntChars<TValueSink>>};
    case dtInt1ZQ:
        return {&ReadIntoAdapter<&ReadInt1Chars<TAdapterSink>>, &ReadIntoValue<&ReadInt1Chars<TValueSink>>};
    case dtInt2ZQ:
        return {&ReadIntoAdapter<&ReadInt2Chars<TAdapterSink>>, &ReadIntoValue<&ReadInt2Chars<TValueSink>>};
    case dtNullZQ:
    case dtByteZQ:
    case dtXStringZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        break;
    }
    return {};
}

// ---- Field-layout text formatter -----------------------------------------------------------------

TDruvFieldLayoutTextFormatterZQ::TDruvFieldLayoutTextFormatterZQ(const TDruvFieldDescriptionListZQ* fieldsDescriptions)
    : FFieldsDescriptions(fieldsDescriptions)
{
    if (!fieldsDescriptions)
        RaiseArgumentNotAssigned(QStringLiteral("Fields Descriptions"),
                                 QStringLiteral("TDruvFieldLayoutTextFormatterZQ.Create"));
}

std::unique_ptr<TDruvValueFormatterZQ> TDruvFieldLayoutTextFormatterZQ::Clone() const
{
    return std::make_unique<TDruvFieldLayoutTextFormatterZQ>(FFieldsDescriptions);
}

int TDruvFieldLayoutTextFormatterZQ::FindField(const QString& name, const TDruvFieldDescriptionListZQ& descriptions,
                                               int hint)
{
    const int count = int(descriptions.size());
    const int start = hint >= 0 && hint < count ? hint : 0;
    for (int i = start; i < count; ++i) {
        if (descriptions[i].Name == name)
            return i;
    }
    for (int i = 0; i < start; ++i) {
        if (descriptions[i].Name == name)
            return i;
    }
    return -1;
}

const QHash<QString, int>& TDruvFieldLayoutTextFormatterZQ::NameIndex() const
{
    // An empty index over an empty copy is right for an empty list, so no flag is needed.
    if (FIndexedList.constData() != FFieldsDescriptions->constData() ||
        FIndexedList.size() != FFieldsDescriptions->size()) {
        FIndexedList = *FFieldsDescriptions;
        FNameIndex.clear();
        FNameIndex.reserve(FIndexedList.size());
        // From the last entry back, so the first description of a name wins.
        for (int i = int(FIndexedList.size()) - 1; i >= 0; --i)
            FNameIndex.insert(FIndexedList.at(i).Name, i);
    }
    return FNameIndex;
}

bool TDruvFieldLayoutTextFormatterZQ::TryFindFieldDescription(const QString& name,
                                                              TDruvFieldDescriptionZQ& description) const
{
    const QHash<QString, int>& index = NameIndex();
    const auto found = index.constFind(name);
    if (found == index.constEnd()) {
        description = TDruvFieldDescriptionZQ();
        return false;
    }
    description = FIndexedList.at(found.value()); // const access: no detach
    return true;
}

bool TDruvFieldLayoutTextFormatterZQ::GetItemOffset(const QString& itemName, IDruvValueAdapterZQ* adapter,
                                                    std::uint32_t& offset, std::uint32_t& size)
{
    TDruvFieldDescriptionZQ description;
    if (!TryFindFieldDescription(itemName, description))
        return TDruvTextValueFormatterZQ::GetItemOffset(itemName, adapter, offset, size);
    offset = std::uint32_t(description.Offset);
    size = std::uint32_t(description.Size);
    return true;
}

void TDruvFieldLayoutTextFormatterZQ::WriteFields(TDruvFieldCollectionZQ* fields)
{
    if (!fields)
        RaiseArgumentNotAssigned(QStringLiteral("Fields"), QStringLiteral("TDruvFieldLayoutTextFormatterZQ.WriteFields"));
    const TDruvFieldDescriptionListZQ& descriptions = *FFieldsDescriptions;
    int position = 0;
    for (TDruvFieldZQ* field : *fields) {
        // The field's own position is the first guess: fields in description order are found at once.
        const int index = FindField(field->Name(), descriptions, position++);
        if (index < 0)
            throw EDruvExceptionZQ(QStringLiteral("Cannot find a description for the field '%1'.").arg(field->Name()));
        const TDruvFieldDescriptionZQ& description = descriptions[index];
        WriteToBuffer(std::uint32_t(description.Offset), std::uint32_t(description.Size), field->GetDataFormat(),
                      field->ValueAdapter().get());
    }
}
