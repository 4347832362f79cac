// Text value formatters: each data type as fixed-length text and back, packed numbers with sign and
// decimals, the too-long errors, and the field-layout formatter's placement by descriptions.
#include "CoreModelSupport.h"
#include "zqDruvClientFormatters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace pelk::test::core;

namespace {

/// Sets the default locale to German (decimal comma) for its lifetime.
class TGermanLocale
{
public:
    // FSaved is already initialised when this body runs, because members are built before the
    // body. A default-built QLocale copies the current default, so the locale in force before the
    // switch to German is kept.
    TGermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Restores the captured default so tests that run later see the original locale again, even
    // when an expectation in the scope fails.
    ~TGermanLocale() { QLocale::setDefault(FSaved); }
    // Copying is blocked because each copy would restore FSaved on its own destruction, so the
    // default could be reset more than once or in the wrong order.
    TGermanLocale(const TGermanLocale&) = delete;
    TGermanLocale& operator=(const TGermanLocale&) = delete;

private:
    QLocale FSaved;
};

/// An adapter whose value lives in its cache; a size of 0 keeps the type's default size.
std::shared_ptr<TDruvImportExportValueAdapterZQ> Value(TDruvDataTypeZQ type, std::uint32_t size = 0, int decimals = 0)
{
    // The adapter has no handle provider, so the value is held in its cache. Value(dtIntZQ) leaves
    // the size alone, yet the formatter still gives it a 22-byte text slot (see
    // SlotsOneAfterAnotherTakeTheTextSizes).
    auto adapter = std::make_shared<TDruvImportExportValueAdapterZQ>(QStringLiteral("V"), TDruvHandleProviderRefZQ(),
                                                                     NoFormat(), ErrorHandler());
    adapter->SetDataType(type);
    // A size of 0 means "not given": SetDataSize is skipped, so a zero size is never set on the
    // adapter.
    if (size > 0)
        adapter->SetDataSize(size);
    // Decimals are set even when 0, so every adapter built here starts with a known decimal count
    // for packed values.
    adapter->SetDecimals(decimals);
    return adapter;
}

/// Sets the adapter's value from a text in the record's notation.
void Set(IDruvValueAdapterZQ* adapter, const QString& text)
{
    // Each number type is parsed with the matching Qt conversion, which yields 0 on unreadable
    // text. Date and time texts go through the date parser, and all text-like types store the text
    // as it is.
    switch (adapter->GetDataType()) {
    case dtBCDZQ:
        adapter->SetAsBCD(TBcd::Parse(text));
        break;
    case dtNumZQ:
        adapter->SetAsNumber(text.toULongLong());
        break;
    case dtFloatZQ:
        adapter->SetAsDouble(text.toDouble());
        break;
    case dtIntZQ:
        adapter->SetAsInteger(text.toInt());
        break;
    case dtInt1ZQ:
        // The parsed value is cut to 8 bits, so "200" is stored as byte 200. The text formatter
        // later writes it as the signed " -56" (200 - 256).
        adapter->SetAsByte(std::uint8_t(text.toUInt()));
        break;
    case dtInt2ZQ:
        adapter->SetAsWord(text.toShort());
        break;
    case dtDateZQ:
        adapter->SetAsDate(TDruvDateTimeUtilsZQ::ParseDate(text));
        break;
    case dtTimeZQ:
        adapter->SetAsTime(TDruvDateTimeUtilsZQ::ParseTime(text));
        break;
    case dtNullZQ:
    case dtCharZQ:
    case dtByteZQ:
    case dtStructureZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        adapter->SetAsString(text);
        break;
    }
}

/// The adapter's value as a text (an erased value shows as 0 or zeros).
QString Show(IDruvValueAdapterZQ* adapter)
{
    // Show mirrors Set, so a test can compare a value with the same notation it was set from.
    switch (adapter->GetDataType()) {
    case dtBCDZQ:
        return adapter->GetAsBCD().ToString();
    case dtNumZQ:
        return QString::number(adapter->GetAsNumber());
    case dtFloatZQ:
        // QString::number with its defaults gives at most six significant digits, so "-2.25e-10"
        // shows unchanged but longer floats would be rounded.
        return QString::number(adapter->GetAsDouble());
    case dtIntZQ:
        return QString::number(adapter->GetAsInteger());
    case dtInt1ZQ:
        return QString::number(adapter->GetAsByte());
    case dtInt2ZQ:
        return QString::number(adapter->GetAsWord());
    case dtDateZQ:
        return TDruvDateTimeUtilsZQ::DateToStr(adapter->GetAsDate());
    case dtTimeZQ:
        return TDruvDateTimeUtilsZQ::TimeToStr(adapter->GetAsTime());
    case dtNullZQ:
    case dtCharZQ:
    case dtByteZQ:
    case dtStructureZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        break;
    }
    // Only the text-like types get here; every other case returns inside the switch.
    return adapter->GetAsString();
}

/// A value that a reader must replace (by what it reads, or by erasing).
void Preset(IDruvValueAdapterZQ* adapter)
{
    // The preset differs from every erased form (0, 0.00, 00000000, 000000, empty). A read that
    // wrongly leaves the value alone therefore fails its expectation instead of passing by chance.
    const TDruvDataTypeZQ type = adapter->GetDataType();
    // 0.1 fits every packed size with decimals.
    const char* text = type == dtDateZQ ? "19991231" : type == dtTimeZQ ? "235959" : type == dtBCDZQ ? "0.1" : "7";
    Set(adapter, QString::fromLatin1(text));
}

QByteArray Utf16(const QString& text)
{
    // Copies the QChars as raw two-byte units in host order, so n characters give 2n bytes, the
    // unit the formatter's sizes count in.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QString TextOf(const QByteArray& bytes)
{
    // Inverse of Utf16; the integer division drops an odd trailing byte.
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

/// One field "V" of the given bytes at offset 0 of a record of that size.
struct TOneField
{
    // Builds a record of one described field "V" spanning the whole buffer. The 0x7f fill makes
    // any byte the writer leaves untouched show up as a stray character in TextOf.
    explicit TOneField(std::int32_t bytes)
        : Descriptions{TDruvFieldDescriptionZQ(QStringLiteral("V"), 0, bytes)}, Buffer(bytes, '\x7f'),
          Formatter(&Descriptions)
    {
        // The formatter keeps only a raw pointer and length. Code that replaces Buffer afterwards
        // must call SetBuffer again, because the new array owns different storage.
        Formatter.SetBuffer(Buffer.data(), std::uint32_t(Buffer.size()));
    }
    // The field is addressed by the description's name "V", not by the adapter's name; no extra
    // context is passed.
    void Write(IDruvValueAdapterZQ* adapter) { Formatter.Write(QStringLiteral("V"), adapter, nullptr); }
    void Read(IDruvValueAdapterZQ* adapter) { Formatter.Read(QStringLiteral("V"), adapter, nullptr); }

    // Declared before Formatter so that, by member order, the list exists when Formatter is built
    // from its address; the formatter reads it on every lookup.
    TDruvFieldDescriptionListZQ Descriptions;
    QByteArray Buffer;
    TDruvFieldLayoutTextFormatterZQ Formatter;
};

/// Fields whose values live in their adapters' caches.
class TCacheFactory final : public IDruvValueAdapterFactoryZQ
{
public:
    // Gives each field an import/export adapter named after the item, using the item's own format
    // provider, so field values live in adapter caches as in Value.
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override
    {
        return std::make_shared<TDruvImportExportValueAdapterZQ>(item->Name(), TDruvHandleProviderRefZQ(),
                                                                 item->DataFormatProvider(), ErrorHandler());
    }
};

// Same size rule as Value: 0 keeps the type's default data size.
TDruvFieldZQ* AddField(TDruvFieldCollectionZQ& fields, const char* name, TDruvDataTypeZQ type, std::uint32_t size = 0)
{
    TDruvFieldZQ* field = fields.Add();
    field->SetName(QString::fromLatin1(name));
    field->SetDataType(type);
    if (size > 0)
        field->SetDataSize(size);
    return field;
}

// ---- Text value formatter ------------------------------------------------------------------------

struct TWriteCase
{
    const char* What;
    TDruvDataTypeZQ Type;
    std::uint32_t DataSize;
    int Decimals;
    // In bytes, two per character: 10 bytes hold a five-character text such as "   42".
    std::int32_t FieldBytes;
    const char16_t* Value;
    // The whole field as characters after the write; every case fills the full FieldBytes, which
    // the 0x7f fill checks.
    const char16_t* Written;
    const char16_t* ReadBack;
};

TEST(TextFormatterTest, EachTypeIsWrittenAsTextAndReadBack)
{
    const TGermanLocale german; // numbers keep "." whatever the locale
    // Packed size 3 with 2 decimals: "12.5" is scaled to the digits 1250, written left-aligned
    // without a point, padded to five characters as "1250 ", and read back as 12.50. Int1 200 is
    // written signed as " -56" and read back as 200.
    const TWriteCase cases[] = {
        {"int right-aligned", dtIntZQ, 0, 0, 10, u"42", u"   42", u"42"},
        {"negative int", dtIntZQ, 0, 0, 22, u"-2147483648", u"-2147483648", u"-2147483648"},
        {"int2", dtInt2ZQ, 0, 0, 12, u"-1234", u" -1234", u"-1234"},
        {"int1 as signed byte", dtInt1ZQ, 0, 0, 8, u"200", u" -56", u"200"},
        {"int1 below 128", dtInt1ZQ, 0, 0, 8, u"100", u" 100", u"100"},
        {"num", dtNumZQ, 10, 0, 10, u"123", u"  123", u"123"},
        {"float with point", dtFloatZQ, 0, 0, 12, u"1.5", u"   1.5", u"1.5"},
        {"float with exponent", dtFloatZQ, 0, 0, 48, u"-2.25e-10", u"               -2.25e-10", u"-2.25e-10"},
        {"date", dtDateZQ, 0, 0, 16, u"20240229", u"20240229", u"20240229"},
        {"time", dtTimeZQ, 0, 0, 12, u"130102", u"130102", u"130102"},
        {"packed with decimals left-aligned", dtBCDZQ, 3, 2, 10, u"12.5", u"1250 ", u"12.50"},
        {"packed integer gets its decimals", dtBCDZQ, 3, 2, 10, u"12", u"1200 ", u"12.00"},
        {"packed negative full length", dtBCDZQ, 3, 2, 12, u"-123.45", u"-12345", u"-123.45"},
        {"packed below one keeps its zero", dtBCDZQ, 2, 2, 8, u"0.05", u"005 ", u"0.05"},
        {"packed fraction only", dtBCDZQ, 3, 5, 12, u"0.12345", u"012345", u"0.12345"},
        {"packed negative fraction only", dtBCDZQ, 3, 4, 12, u"-0.1234", u"-01234", u"-0.1234"},
        {"packed without decimals", dtBCDZQ, 3, 0, 12, u"-99999", u"-99999", u"-99999"},
        {"packed zero", dtBCDZQ, 3, 2, 12, u"0", u"000   ", u"0.00"},
    };
    // Each case writes, then reads into a fresh, preset adapter of the same shape, so the round
    // trip checks the written text and the parse of that same text.
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.What);
        TOneField record(c.FieldBytes);
        auto written = Value(c.Type, c.DataSize, c.Decimals);
        // The case texts are UTF-16 literals, turned into QString before Set parses them per type.
        Set(written.get(), QString::fromUtf16(c.Value));
        record.Write(written.get());
        EXPECT_EQ(TextOf(record.Buffer), QString::fromUtf16(c.Written));

        auto back = Value(c.Type, c.DataSize, c.Decimals);
        // Without the preset, a read that did nothing would still show the zero that a new adapter
        // holds.
        Preset(back.get());
        record.Read(back.get());
        EXPECT_EQ(Show(back.get()), QString::fromUtf16(c.ReadBack));
    }
}

struct TReadCase
{
    const char* What;
    TDruvDataTypeZQ Type;
    std::uint32_t DataSize;
    int Decimals;
    // The whole field text; the record is sized from it at two bytes per character.
    QString Field;
    const char16_t* Read;
};

TEST(TextFormatterTest, FieldTextsReadIntoValuesOrErase)
{
    const TGermanLocale german;
    // Eight NUL characters, 16 bytes, the binary-zero form that the reader treats as empty.
    const QString zeros(8, QChar(u'\0'));
    // Low-bit cases worked through: " 300" for int1 keeps 300 - 256 = 44, and " 65535" for int2 is
    // 0xFFFF, shown as -1. "1250 " with 2 decimals reads as 12.50, because the point is implied.
    const TReadCase cases[] = {
        // Full-length packed texts keep every digit (mended: the limit counts point and sign).
        {"packed right-aligned with point", dtBCDZQ, 3, 2, QStringLiteral("    999.99"), u"999.99"},
        {"packed with leading sign", dtBCDZQ, 3, 2, QStringLiteral("-999.99"), u"-999.99"},
        {"packed with trailing sign", dtBCDZQ, 3, 2, QStringLiteral(" 999.99-"), u"-999.99"},
        {"packed trailing sign, no decimals", dtBCDZQ, 3, 0, QStringLiteral("123-"), u"-123"},
        {"packed implied decimals", dtBCDZQ, 3, 2, QStringLiteral("1250 "), u"12.50"},
        {"packed blanks erase", dtBCDZQ, 3, 2, QStringLiteral("      "), u"0"},
        {"packed binary zeros erase", dtBCDZQ, 3, 2, zeros, u"0"},
        {"date of binary zeros erases", dtDateZQ, 0, 0, zeros, u"00000000"},
        {"date of blanks erases", dtDateZQ, 0, 0, QStringLiteral("        "), u"00000000"},
        {"date of zero digits erases", dtDateZQ, 0, 0, QStringLiteral("00000000"), u"00000000"},
        {"unreadable date erases", dtDateZQ, 0, 0, QStringLiteral("2024AB01"), u"00000000"},
        {"impossible date erases", dtDateZQ, 0, 0, QStringLiteral("20230230"), u"00000000"},
        {"time of blanks erases", dtTimeZQ, 0, 0, QStringLiteral("      "), u"000000"},
        {"time", dtTimeZQ, 0, 0, QStringLiteral("235900"), u"235900"},
        {"int1 from its signed text", dtInt1ZQ, 0, 0, QStringLiteral(" -56"), u"200"},
        {"int1 keeps the low 8 bits", dtInt1ZQ, 0, 0, QStringLiteral(" 300"), u"44"},
        {"int2 keeps the low 16 bits", dtInt2ZQ, 0, 0, QStringLiteral(" 65535"), u"-1"},
        {"int with blanks on both sides", dtIntZQ, 0, 0, QStringLiteral("  -17   "), u"-17"},
        {"unreadable int erases", dtIntZQ, 0, 0, QStringLiteral("  4x2"), u"0"},
        {"num up to 64 bits", dtNumZQ, 40, 0, QStringLiteral("18446744073709551615"), u"18446744073709551615"},
        {"negative num erases", dtNumZQ, 10, 0, QStringLiteral("   -5"), u"0"},
        {"empty num erases", dtNumZQ, 10, 0, QStringLiteral("     "), u"0"},
        {"float with point", dtFloatZQ, 0, 0, QStringLiteral("  0.25"), u"0.25"},
        {"float with comma erases", dtFloatZQ, 0, 0, QStringLiteral("   1,5"), u"0"},
        // Padding of any length, blanks and zeros mixed, around runs of four; inner blanks stay.
        {"char padding", dtCharZQ, 0, 0, QStringLiteral("A    B   ") + QChar(u'\0') + QString(8, u' ') + zeros.first(2),
         u"A    B"},
        {"char of blanks erases", dtCharZQ, 0, 0, QString(13, u' '), u""},
        {"int padded on both sides", dtIntZQ, 0, 0, QString(9, u' ') + QStringLiteral("-42") + QString(5, u' '), u"-42"},
        {"packed padded on both sides", dtBCDZQ, 8, 2, QString(8, u' ') + QStringLiteral("12.50    "), u"12.50"},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The record is made at the field's byte size, then its buffer is swapped for the UTF-16
        // bytes of the text, so the pointer must be set again.
        TOneField record(std::int32_t(c.Field.size() * 2));
        record.Buffer = Utf16(c.Field);
        record.Formatter.SetBuffer(record.Buffer.data(), std::uint32_t(record.Buffer.size()));
        auto value = Value(c.Type, c.DataSize, c.Decimals);
        Preset(value.get());
        record.Read(value.get());
        EXPECT_EQ(Show(value.get()), QString::fromUtf16(c.Read));
    }
}

/// The value read from a field holding the text, shown as Show does; erased values show as 0.
QString ReadText(TDruvDataTypeZQ type, const QString& text, std::uint32_t dataSize = 0)
{
    // Same steps as the read loop above, for one text: record sized from the text, buffer
    // re-pointed, value preset, then read and shown.
    TOneField record(std::int32_t(text.size() * 2));
    record.Buffer = Utf16(text);
    record.Formatter.SetBuffer(record.Buffer.data(), std::uint32_t(record.Buffer.size()));
    // No decimals are passed, so this suits the integer, date and time cases it serves.
    auto value = Value(type, dataSize);
    Preset(value.get());
    record.Read(value.get());
    return Show(value.get());
}

TEST(TextFormatterTest, NumberDateAndTimeTextsReadAsQtAndTheDateParserReadThem)
{
    // Signs, bounds, overflow and texts that are almost numbers: each reads as Qt reads it.
    for (const char* text : {"0", "7", "-0", "+7", "-", "+", "0012", "2147483647", "-2147483648", "2147483648",
                             "-2147483649", "99999999999999999999", "1 2", "--1", "0x1A"}) {
        SCOPED_TRACE(text);
        bool ok = false;
        // The reader's result is checked against Qt's own base-10 parse. For example, "2147483648"
        // overflows int, ok is false, and an erased 0 is expected; "0x1A" also fails in base 10.
        const int expected = QString::fromLatin1(text).toInt(&ok);
        EXPECT_EQ(ReadText(dtIntZQ, QString::fromLatin1(text)), QString::number(ok ? expected : 0));
    }
    for (const char* text : {"0", "123456789012345678", "1234567890123456789", "18446744073709551615",
                             "18446744073709551616", "+5", "-5", "5x"}) {
        SCOPED_TRACE(text);
        bool ok = false;
        const qulonglong expected = QString::fromLatin1(text).toULongLong(&ok);
        // Size 40 gives the text enough room for all 20 digits of the largest 64-bit value;
        // "18446744073709551616" is one past it, so 0 is expected.
        EXPECT_EQ(ReadText(dtNumZQ, QString::fromLatin1(text), 40), QString::number(ok ? expected : 0));
    }
    for (const char* text : {"0.25", "-1.5E+03", "1e5", "+2", ".5", "5.", "-.5", "1e", "e5", "1e999", "-1e999",
                             "1e-320", "1e-400", "1.5.2", "1-", "1e+-2", "inf", "-inf", "0x10", "1,5",
                             "12345678901234567890.5"}) {
        SCOPED_TRACE(text);
        // Built inline rather than through ReadText so the double is compared exactly. Show would
        // round to six digits and hide differences in cases such as "12345678901234567890.5".
        TOneField record(std::int32_t(std::strlen(text) * 2));
        record.Buffer = Utf16(QString::fromLatin1(text));
        record.Formatter.SetBuffer(record.Buffer.data(), std::uint32_t(record.Buffer.size()));
        auto value = Value(dtFloatZQ);
        Preset(value.get());
        record.Read(value.get());
        bool ok = false;
        const double expected = QString::fromLatin1(text).toDouble(&ok);
        EXPECT_EQ(value->GetAsDouble(), ok ? expected : 0.0);
    }
    // Dates and times: what the date parser makes of the text, or no value where it refuses it.
    for (const char* text : {"20240229", "20230229", "00010101", "99991231", "20241301", "20240100", "2024013", " 2024010",
                             "2024-1-1"}) {
        SCOPED_TRACE(text);
        QString expected = QStringLiteral("00000000");
        // A parser that throws leaves the expectation at the erased "00000000", so the reader must
        // erase exactly where ParseDate refuses the text.
        try {
            expected = TDruvDateTimeUtilsZQ::DateToStr(TDruvDateTimeUtilsZQ::ParseDate(QString::fromLatin1(text)));
        } catch (const std::exception&) {
        }
        EXPECT_EQ(ReadText(dtDateZQ, QString::fromLatin1(text)), expected);
    }
    for (const char* text : {"000001", "235959", "240000", "235960", "246000", "12 000", "1200"}) {
        SCOPED_TRACE(text);
        QString expected = QStringLiteral("000000");
        // Same rule for times: a refused text such as "246000" must read as the erased "000000".
        try {
            expected = TDruvDateTimeUtilsZQ::TimeToStr(TDruvDateTimeUtilsZQ::ParseTime(QString::fromLatin1(text)));
        } catch (const std::exception&) {
        }
        EXPECT_EQ(ReadText(dtTimeZQ, QString::fromLatin1(text)), expected);
    }
}

TEST(TextFormatterTest, NumbersTooLongForTheirFieldRaise)
{
    // Both lengths in the message are in bytes, two per character.
    const QString tooLong = QStringLiteral("Number is too long. Value length = %1. Maximum allowed = %2.");
    TOneField record(10);
    auto number = Value(dtIntZQ);
    number->SetAsInteger(123456);
    // 123456 as text is 6 characters, 12 bytes, against the 10-byte field, so the write throws
    // before anything is placed.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { record.Write(number.get()); }), tooLong.arg(12).arg(10));

    auto packed = Value(dtBCDZQ, 3);
    packed->SetAsBCD(TBcd::FromInt64(-12345));
    // "-12345" is 6 characters with its sign, again 12 bytes against 10, even though five digits
    // fit packed size 3.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { record.Write(packed.get()); }), tooLong.arg(12).arg(10));
}

TEST(TextFormatterTest, PackedNumberLongerThanItsSizeRaisesInsteadOfLosingDigits)
{
    // A value set while the packed field was larger: keeping only the last digits would write 567.
    auto packed = Value(dtBCDZQ, 8);
    // The value is set while size 8 allows seven digits; shrinking to 2 afterwards leaves the
    // cached value whole, as the ASSERT confirms.
    packed->SetAsBCD(TBcd::FromInt64(1234567));
    packed->SetDataSize(2);
    ASSERT_EQ(Show(packed.get()), u"1234567");
    TOneField record(40);
    // The 40-byte field has room, yet the packed size limits the text: 7 digits are 14 bytes
    // against the 6 allowed for size 2.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { record.Write(packed.get()); }),
              u"Number is too long. Value length = 14. Maximum allowed = 6.");
}

TEST(TextFormatterTest, PackedTextLongerThanItsSizeRaisesInsteadOfBeingCut)
{
    // %3 counts characters including sign and point. With size 3 the tests expect 5 when there are
    // no decimals and 7 with 2 decimals.
    const QString invalid = QStringLiteral("%1 is not a valid BCD value. Decimals = %2.\r\nMaximal allowed length is %3 "
                                           "characters (including Sign and Decimal separator).");
    struct TCase
    {
        const char* What;
        int Decimals;
        QString Field;
        QString Message;
    } const cases[] = {
        {"one digit too many", 0, QStringLiteral("  123456"), invalid.arg(QStringLiteral("123456")).arg(0).arg(5)},
        {"negative, one digit too many", 2, QStringLiteral("-12345.67"),
         invalid.arg(QStringLiteral("-12345.67")).arg(2).arg(7)},
        {"no number", 0, QStringLiteral("  12a4"), invalid.arg(QStringLiteral("12a4")).arg(0).arg(5)},
        {"a long text, quoted by its start", 0, QString(70, u'9') + u'a',
         invalid.arg(QString(40, u'9') + QStringLiteral("... (71 characters)")).arg(0).arg(5)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TOneField record(std::int32_t(c.Field.size() * 2));
        record.Buffer = Utf16(c.Field);
        record.Formatter.SetBuffer(record.Buffer.data(), std::uint32_t(record.Buffer.size()));
        // Not preset: each case must throw, so no value is read and none is compared.
        auto packed = Value(dtBCDZQ, 3, c.Decimals);
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { record.Read(packed.get()); }), c.Message);
    }
}

TEST(TextFormatterTest, SlotsOneAfterAnotherTakeTheTextSizes)
{
    TDruvTextValueFormatterZQ formatter;
    struct TCase
    {
        TDruvDataTypeZQ Type;
        std::uint32_t DataSize;
        std::uint32_t Slot;
    } const cases[] = {
        {dtIntZQ, 0, 22}, {dtInt2ZQ, 0, 12}, {dtInt1ZQ, 0, 8},  {dtFloatZQ, 0, 48}, {dtBCDZQ, 3, 12},
        {dtDateZQ, 0, 16}, {dtTimeZQ, 0, 12}, {dtNumZQ, 10, 10}, {dtCharZQ, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TDruvDataTypeHelperZQ::ToString(c.Type).toStdString());
        EXPECT_EQ(formatter.GetDataSize(Value(c.Type, c.DataSize).get()), c.Slot);
    }

    // A structure is its fields' text slots side by side, and reads back from them.
    auto structure = Value(dtStructureZQ);
    TDruvFieldCollectionZQ* fields = structure->GetAsStruct()->FieldList();
    AddField(*fields, "I", dtIntZQ)->SetAsInteger(-5);
    AddField(*fields, "C", dtCharZQ, 4)->SetAsString(QStringLiteral("ab"));
    TDruvFieldZQ* packed = AddField(*fields, "P", dtBCDZQ, 2);
    packed->SetDecimals(1);
    packed->SetAsBCD(TBcd::Parse(u"-1.5"));
    ASSERT_EQ(formatter.GetDataSize(structure.get()), 22u + 4u + 8u);

    QByteArray buffer(34, '\x7f');
    formatter.SetBuffer(buffer.data(), 34);
    formatter.Write(QStringLiteral("S"), structure.get(), nullptr);
    // Eleven characters " ... -5" for I, "ab" for C, then "-15 " for P: -1.5 with one decimal
    // scaled to 15, signed and left-aligned in four characters.
    EXPECT_EQ(TextOf(buffer), QStringLiteral("         -5ab-15 "));
    // Erasing the fields first means the expectations below can only pass if Read fills them back
    // from the buffer.
    fields->Erase();
    formatter.Read(QStringLiteral("S"), structure.get(), nullptr);
    EXPECT_EQ(fields->ItemByName(QStringLiteral("I"))->AsInteger(), -5);
    EXPECT_EQ(fields->ItemByName(QStringLiteral("C"))->AsString(), u"ab");
    EXPECT_EQ(packed->AsBCD(), TBcd::Parse(u"-1.5"));
}

TEST(TextFormatterTest, HexTextReadsAsTheBytesItSpells)
{
    struct TCase
    {
        const char* What;
        QString Text; // the field's characters
        QByteArray Expected; // empty: the value is erased
    };
    const TCase cases[] = {
        {"upper and lower case", QStringLiteral("0A1bC2fF"), QByteArray::fromHex("0a1bc2ff")},
        {"zero bytes are a value", QStringLiteral("0000    "), QByteArray(2, '\0')},
        {"an odd last digit is half a byte and is dropped", QStringLiteral("C0FFE   "), QByteArray::fromHex("c0ff")},
        {"the slot ends the text", QStringLiteral("0102030405"), QByteArray::fromHex("01020304")},
        {"blanks", QStringLiteral("        "), {}},
        {"zero characters", QString(8, QChar(u'\0')), {}},
        {"one digit alone", QStringLiteral("A       "), {}},
        {"no hex digit", QStringLiteral("0G      "), {}},
        {"a blank inside", QStringLiteral("01 2    "), {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray field = Utf16(c.Text);
        auto bytes = Value(dtByteZQ, 8);
        bytes->SetAsBytes(QByteArray("\x77", 1)); // replaced by what is read, or erased
        // The third argument bounds how many field bytes are read: 16 bytes are 8 characters, so
        // "0102030405" yields only four bytes. Any bad digit, inner blank or lone digit erases the
        // value instead of keeping a partial result.
        TDruvTextValueFormatterZQ::ReadHexBytes(field.constData(), std::uint32_t(field.size()), 16, bytes.get());
        EXPECT_EQ(bytes->GetAsBytes().toHex(), c.Expected.toHex());
    }
}

// ---- Field-layout formatter ----------------------------------------------------------------------

TDruvFieldDescriptionListZQ Layout()
{
    // Three back-to-back fields covering 30 bytes: A at 0 (8), B at 8 (12), C at 20 (10).
    return {TDruvFieldDescriptionZQ(QStringLiteral("A"), 0, 8), TDruvFieldDescriptionZQ(QStringLiteral("B"), 8, 12),
            TDruvFieldDescriptionZQ(QStringLiteral("C"), 20, 10)};
}

TEST(FieldLayoutFormatterTest, FindFieldSearchesFromTheHintAndWrapsAround)
{
    TDruvFieldDescriptionListZQ list = Layout();
    // The duplicate shows which of two equal names the search prefers from each hint.
    list.append(TDruvFieldDescriptionZQ(QStringLiteral("A"), 30, 2)); // a second A at 3
    struct TCase
    {
        const char* Name;
        int Hint;
        int Found;
    } const cases[] = {
        {"A", 0, 0},  {"B", 1, 1},  {"A", 3, 3},   {"C", 3, 2}, // from the last entry, wrapping around
        {"A", 2, 3},  {"B", -1, 1}, {"A", 99, 0},  {"a", 0, -1}, // names are case-sensitive
        {"X", 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << " from " << c.Hint);
        EXPECT_EQ(TDruvFieldLayoutTextFormatterZQ::FindField(QString::fromLatin1(c.Name), list, c.Hint), c.Found);
    }
    // Without the duplicate, a search from 2 finds no A before the end and wraps to index 0; an
    // empty list gives -1.
    EXPECT_EQ(TDruvFieldLayoutTextFormatterZQ::FindField(QStringLiteral("A"), Layout(), 2), 0);
    EXPECT_EQ(TDruvFieldLayoutTextFormatterZQ::FindField(QStringLiteral("A"), {}, 0), -1);
}

TEST(FieldLayoutFormatterTest, ItemsArePlacedByTheirDescription)
{
    TDruvFieldDescriptionListZQ list = Layout();
    list.append(TDruvFieldDescriptionZQ(QStringLiteral("A"), 30, 2));
    TDruvFieldLayoutTextFormatterZQ formatter(&list);
    auto number = Value(dtIntZQ);
    std::uint32_t offset = 99;
    std::uint32_t size = 99;
    EXPECT_TRUE(formatter.GetItemOffset(QStringLiteral("B"), number.get(), offset, size));
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(size, 12u);
    EXPECT_TRUE(formatter.GetItemOffset(QStringLiteral("A"), number.get(), offset, size)); // the first A
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 8u);
    // A name with no description still succeeds: it gets offset 0 and the value's own text slot,
    // 22 bytes for an int.
    EXPECT_TRUE(formatter.GetItemOffset(QStringLiteral("Z"), number.get(), offset, size)); // undescribed
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 22u);

    TDruvFieldDescriptionZQ found(QStringLiteral("junk"), 5, 5);
    // A failed lookup resets the output to an empty name and zero offset and size instead of
    // leaving the old contents.
    EXPECT_FALSE(formatter.TryFindFieldDescription(QStringLiteral("b"), found));
    EXPECT_EQ(found.Name, QString());
    EXPECT_EQ(found.Offset, 0);
    EXPECT_EQ(found.Size, 0);

    // The list belongs to the caller, who may change it between calls; clones share it.
    list[1].Offset = 40;
    ASSERT_TRUE(formatter.TryFindFieldDescription(QStringLiteral("B"), found));
    EXPECT_EQ(found.Offset, 40);
    list.append(TDruvFieldDescriptionZQ(QStringLiteral("D"), 50, 4));
    // D was added before cloning, and the clone finds it at 50, so the clone reads the same list.
    // Clearing the list then makes the original's lookup fail.
    const std::unique_ptr<TDruvValueFormatterZQ> clone = formatter.Clone();
    ASSERT_NE(dynamic_cast<TDruvFieldLayoutTextFormatterZQ*>(clone.get()), nullptr);
    EXPECT_TRUE(clone->GetItemOffset(QStringLiteral("D"), number.get(), offset, size));
    EXPECT_EQ(offset, 50u);
    EXPECT_EQ(size, 4u);
    list.clear();
    EXPECT_FALSE(formatter.TryFindFieldDescription(QStringLiteral("B"), found));

    // Building without a list throws at construction instead of failing later at a lookup.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([] { TDruvFieldLayoutTextFormatterZQ none(nullptr); }),
              u"TDruvFieldLayoutTextFormatterZQ.Create: Argument 'Fields Descriptions' is not assigned.");
}

TEST(FieldLayoutFormatterTest, WriteFieldsPlacesEachFieldAtItsDescribedOffset)
{
    const TDruvFieldDescriptionListZQ list = Layout();
    TDruvFieldLayoutTextFormatterZQ formatter(&list);
    QByteArray buffer(30, '\0');
    formatter.SetBuffer(buffer.data(), 30);

    TCacheFactory factory;
    TDruvFieldCollectionZQ fields(&factory, nullptr, NoFormat(), ErrorHandler());
    AddField(fields, "C", dtNumZQ, 10)->SetAsNumber(7);
    AddField(fields, "A", dtCharZQ, 8)->SetAsString(QStringLiteral("xy"));
    AddField(fields, "B", dtIntZQ)->SetAsInteger(-3);
    // The fields are added in the order C, A, B but placed by description offsets. A gives "xy"
    // plus 2 blanks (8 bytes), B gives "    -3" (12 bytes), and C gives "    7" (10 bytes).
    formatter.WriteFields(&fields);
    EXPECT_EQ(TextOf(buffer), u"xy      -3    7");

    for (TDruvFieldZQ* field : fields)
        field->Erase();
    for (TDruvFieldZQ* field : fields)
        formatter.ReadValue(field);
    EXPECT_EQ(fields.ItemByName(QStringLiteral("C"))->AsNumber(), 7u);
    EXPECT_EQ(fields.ItemByName(QStringLiteral("A"))->AsString(), u"xy");
    EXPECT_EQ(fields.ItemByName(QStringLiteral("B"))->AsInteger(), -3);

    // A field without a description throws on write, unlike GetItemOffset, which falls back to
    // offset 0 for an undescribed name.
    AddField(fields, "EXTRA", dtIntZQ);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { formatter.WriteFields(&fields); }),
              u"Cannot find a description for the field 'EXTRA'.");
}

} // namespace
