// The value formatter and the fixed memory stream; RFC date and time texts and the value parser.
#include "CoreModelSupport.h"

#include <QLocale>

#include <cstring>
#include <typeinfo>

using namespace pelk::test::core;

namespace {

// Write calls this hook before touching the buffer, so returning false makes every write fail with
// a message naming this class.
class TReadOnlyFormatter final : public TTestFormatter
{
protected:
    bool InternalCanWrite(IDruvValueAdapterZQ*) override { return false; }
};

/// An adapter whose value lives in its cache.
std::shared_ptr<TDruvImportExportValueAdapterZQ> Value(TDruvDataTypeZQ type, std::uint32_t size)
{
    // Every adapter is named "V", the name the tests pass to Write and Read. With an empty handle
    // provider, the value has only the cache to live in.
    auto adapter = std::make_shared<TDruvImportExportValueAdapterZQ>(QStringLiteral("V"), TDruvHandleProviderRefZQ(),
                                                                     NoFormat(), ErrorHandler());
    adapter->SetDataType(type);
    adapter->SetDataSize(size);
    return adapter;
}

// Copies the char16_t units as raw bytes, two per character, in host order. The expectations below
// compare whole buffers against this.
QByteArray Utf16(const char16_t* text, int chars)
{
    return QByteArray(reinterpret_cast<const char*>(text), chars * 2);
}

// A 10-byte slot holds five UTF-16 characters. The 0x7f fill shows which bytes a write leaves
// alone.
TEST(FormatterTest, TextsArePaddedInTheirSlotAndReadBackTrimmed)
{
    TTestFormatter formatter;
    QByteArray buffer(10, '\x7f');
    formatter.SetBuffer(buffer.data(), 10);

    auto text = Value(dtCharZQ, 10);
    text->SetAsString(QStringLiteral("abc"));
    formatter.Write(QStringLiteral("V"), text.get(), nullptr);
    // CHAR pads "abc" with blanks to the full five characters. Reading the slot back drops those
    // blanks again.
    EXPECT_EQ(buffer, Utf16(u"abc  ", 5));
    auto back = Value(dtCharZQ, 10);
    formatter.Read(QStringLiteral("V"), back.get(), nullptr);
    EXPECT_EQ(back->GetAsString(), u"abc");

    auto string = Value(dtStringZQ, 10);
    string->SetAsVarString(QStringLiteral("abc"));
    formatter.Write(QStringLiteral("V"), string.get(), nullptr);
    // STRING pads with zero characters instead of blanks. The same slot then holds "abc" and two
    // zeros.
    EXPECT_EQ(buffer, Utf16(u"abc\0\0", 5));

    string->SetAsVarString(QStringLiteral("abcdef"));
    // Both lengths in the message are in bytes: six characters are 12 bytes, against the slot's
    // 10.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { formatter.Write(QStringLiteral("V"), string.get(), nullptr); }),
              u"Character string is too long. Value length = 12. Maximum allowed = 10.");
}

// An adapter that was never set writes zeros over the whole slot. Reading a slot of zeros, or of
// blanks only, yields an empty string, even into an adapter that held "old".
TEST(FormatterTest, UninitializedValuesWriteZerosAndBlankSlotsErase)
{
    TTestFormatter formatter;
    QByteArray buffer(8, '\x7f');
    formatter.SetBuffer(buffer.data(), 8);
    // A fresh adapter from Value has no value yet. The 0x7f bytes all become zero.
    formatter.Write(QStringLiteral("V"), Value(dtCharZQ, 8).get(), nullptr);
    EXPECT_EQ(buffer, QByteArray(8, '\0'));
    auto text = Value(dtCharZQ, 8);
    text->SetAsString(QStringLiteral("old"));
    formatter.Read(QStringLiteral("V"), text.get(), nullptr);
    EXPECT_EQ(text->GetAsString(), QString());
    // Four UTF-16 blanks fill the 8-byte slot exactly.
    std::memcpy(buffer.data(), Utf16(u"    ", 4).constData(), 8);
    text->SetAsString(QStringLiteral("old"));
    formatter.Read(QStringLiteral("V"), text.get(), nullptr);
    EXPECT_EQ(text->GetAsString(), QString());
}

// BYTE trims trailing 0x20 and 0x00 bytes on read, so "01 02 20 00" becomes "01 02". XSTRING keeps
// all four bytes.
TEST(FormatterTest, ByteStringsTrimOrKeepTrailingBlanksAndZeros)
{
    TTestFormatter formatter;
    QByteArray buffer("\x01\x02\x20\x00", 4);
    formatter.SetBuffer(buffer.data(), 4);
    auto bytes = Value(dtByteZQ, 4);
    formatter.Read(QStringLiteral("V"), bytes.get(), nullptr);
    EXPECT_EQ(bytes->GetAsBytes(), QByteArray("\x01\x02", 2));
    auto xstring = Value(dtXStringZQ, 4);
    formatter.Read(QStringLiteral("V"), xstring.get(), nullptr);
    EXPECT_EQ(xstring->GetAsVarBytes(), QByteArray("\x01\x02\x20\x00", 4));

    bytes->SetAsBytes(QByteArray("\x05", 1));
    formatter.Write(QStringLiteral("V"), bytes.get(), nullptr);
    // A one-byte value written into a four-byte BYTE slot is padded with zero bytes, not blanks.
    EXPECT_EQ(buffer, QByteArray("\x05\x00\x00\x00", 4));
}

// With Placed set, a name the formatter has no offset for has no slot. Write leaves the buffer as
// it was. Read erases the adapter, so the 7 set before reads back as 0.
TEST(FormatterTest, ItemsWithoutAPlaceAreErasedOnReadAndSkippedOnWrite)
{
    TTestFormatter formatter;
    formatter.Placed = true;
    QByteArray buffer(4, '\x7f');
    formatter.SetBuffer(buffer.data(), 4);
    auto number = Value(dtIntZQ, 4);
    number->SetAsInteger(7);
    formatter.Write(QStringLiteral("NOWHERE"), number.get(), nullptr);
    EXPECT_EQ(buffer, QByteArray(4, '\x7f'));
    formatter.Read(QStringLiteral("NOWHERE"), number.get(), nullptr);
    EXPECT_EQ(number->GetAsInteger(), 0);
}

// A four-byte integer fits an eight-byte buffer only at offsets 0 to 4.
TEST(FormatterTest, SlotsMustLieInsideTheBuffer)
{
    TTestFormatter formatter;
    QByteArray buffer(8, '\0');
    formatter.SetBuffer(buffer.data(), 8);
    auto number = Value(dtIntZQ, 4);
    number->SetAsInteger(0x01020304);
    const QString itemSize = QStringLiteral("Value formatting error. Item size must not exceed buffer size.");
    // 6 + 4 = 10 passes the end of the buffer and 9 starts past it. 0xFFFFFFFE + 4 in 32 bits is
    // 2, which a plain end check would accept.
    for (std::uint32_t offset : {6u, 9u, 0xFFFFFFFEu}) { // the last would wrap around unsigned
        SCOPED_TRACE(offset);
        formatter.Offsets[QStringLiteral("V")] = offset;
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { formatter.Write(QStringLiteral("V"), number.get(), nullptr); }),
                  itemSize);
        EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { formatter.Read(QStringLiteral("V"), number.get(), nullptr); }),
                  itemSize);
    }
    // 4 + 4 = 8 ends exactly at the buffer's end. The bytes of 0x01020304 land least significant
    // first.
    formatter.Offsets[QStringLiteral("V")] = 4;
    formatter.Write(QStringLiteral("V"), number.get(), nullptr);
    EXPECT_EQ(buffer, QByteArray("\0\0\0\0\x04\x03\x02\x01", 8));

    // A formatter that never got SetBuffer refuses to write before looking at offsets or the
    // value.
    TTestFormatter unassigned;
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { unassigned.Write(QStringLiteral("V"), number.get(), nullptr); }),
              u"Value formatting error. Buffer is not assigned.");
    TReadOnlyFormatter readOnly;
    readOnly.SetBuffer(buffer.data(), 8);
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { readOnly.Write(QStringLiteral("V"), number.get(), nullptr); }),
              u"Writing of value is not supported in 'TReadOnlyFormatter' formatter.");
    // Read, TransferTo and WriteFields each check their pointer arguments first. The message names
    // the method and the argument.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { formatter.Read(QStringLiteral("V"), nullptr, nullptr); }),
              u"TDruvValueFormatterZQ.Read: Argument 'Value Adapter' is not assigned.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { formatter.TransferTo(nullptr, nullptr); }),
              u"TDruvValueFormatterZQ.TransferTo: Argument 'Destination' is not assigned.");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([&] { formatter.WriteFields(nullptr); }),
              u"TDruvValueFormatterZQ.WriteFields: Argument 'Fields' is not assigned.");
}

// The stream wraps four bytes of the caller's six. Its size is fixed at 4, so a fifth byte raises
// EStreamError rather than reallocating.
TEST(FormatterTest, FixedMemoryStreamNeverGrows)
{
    char memory[6] = {'a', 'b', 'c', 'd', 'X', 'Y'};
    {
        TDruvMemoryStreamZQ stream(memory, 4);
        EXPECT_EQ(stream.Size(), 4);
        stream.WriteBuffer("1234", 4);
        EXPECT_EQ(MessageOf<zq::EStreamError>([&] { stream.WriteBuffer("5", 1); }), u"Buffer extension is not supported");
        // Reading from position 1 returns the second and third bytes written, "23".
        stream.SetPosition(1);
        char read[2] = {};
        stream.ReadBuffer(read, 2);
        EXPECT_EQ(std::string(read, 2), "23");
    }
    // Freeing the stream left the caller's memory in place, past its end untouched.
    EXPECT_EQ(std::string(memory, 6), "1234XY");
}

// The stream already holds "HEAD" and stands at position 4 when it is handed over. Slot offsets
// count from there, so A at 0 lands at bytes 4 to 7 and B at 4 lands at bytes 8 to 11.
TEST(FormatterTest, StreamSlotsCountFromTheStreamsStartPosition)
{
    zq::TMemoryStream stream;
    stream.WriteBuffer("HEAD", 4);
    TTestFormatter formatter;
    formatter.SetBuffer(&stream);
    formatter.Offsets = {{QStringLiteral("A"), 0}, {QStringLiteral("B"), 4}};
    auto a = Value(dtIntZQ, 4);
    a->SetAsInteger(1);
    auto b = Value(dtCharZQ, 4);
    b->SetAsString(QStringLiteral("xy"));
    // B is written first, which grows the stream to 12 bytes. Writing A afterwards fills the gap
    // before it.
    formatter.Write(QStringLiteral("B"), b.get(), nullptr);
    formatter.Write(QStringLiteral("A"), a.get(), nullptr);
    // 4 header bytes + 4 for A + 4 for the two UTF-16 characters of "xy" = 12.
    EXPECT_EQ(stream.Size(), 12);
    EXPECT_EQ(QByteArray(static_cast<const char*>(stream.Memory()), 12),
              QByteArray("HEAD\x01\0\0\0", 8) + Utf16(u"xy", 2));
    auto backA = Value(dtIntZQ, 4);
    auto backB = Value(dtCharZQ, 4);
    // Reads run in the reverse order too, to show that a slot's place does not depend on the order
    // of calls.
    formatter.Read(QStringLiteral("B"), backB.get(), nullptr);
    formatter.Read(QStringLiteral("A"), backA.get(), nullptr);
    EXPECT_EQ(backA->GetAsInteger(), 1);
    EXPECT_EQ(backB->GetAsString(), u"xy");
    // 4 + 6 + 4 = 14 passes the stream's 12 bytes, so the read must throw instead of reading
    // short.
    formatter.Offsets[QStringLiteral("B")] = 6; // the slot would end past the stream
    EXPECT_THROW(formatter.Read(QStringLiteral("B"), backB.get(), nullptr), EDruvExceptionZQ);
}

// A structure value is its fields laid end to end: A takes 4 bytes and B takes 6, so the slot is
// 10 bytes.
TEST(FormatterTest, StructuresAreTheirFieldsSideBySide)
{
    TDruvEnvironmentZQ* environment = Env();
    RFC_TYPE_DESC_HANDLE inner =
        MakeType(environment, QStringLiteral("ZFMTIN"), {{u"A", RFCTYPE_CHAR, 4}, {u"B", RFCTYPE_CHAR, 6}});
    // The outer type has one field S, which has the inner type.
    RFC_TYPE_DESC_HANDLE outer = MakeType(environment, QStringLiteral("ZFMT"), {{u"S", RFCTYPE_STRUCTURE, 10, 0, inner}});
    RFC_STRUCTURE_HANDLE source = environment->RfcCreateStructure(outer);
    RFC_STRUCTURE_HANDLE target = environment->RfcCreateStructure(outer);
    {
        TDruvImportExportValueAdapterZQ written(QStringLiteral("S"), source, NoFormat(), ErrorHandler());
        written.SetDataType(dtStructureZQ);
        TDruvFieldCollectionZQ* fields = written.GetAsStruct()->Fields();
        fields->ItemByName(QStringLiteral("A"))->SetAsString(QStringLiteral("ab"));
        fields->ItemByName(QStringLiteral("B"))->SetAsString(QStringLiteral("cde"));
        ASSERT_EQ(written.GetDataSize(), 10u);

        TTestFormatter formatter;
        QByteArray buffer(12, '\x7f');
        formatter.SetBuffer(buffer.data(), 12);
        formatter.Write(QStringLiteral("S"), &written, nullptr);
        // "ab" and "cde" fill A and B exactly, so no padding appears. The two bytes past the
        // structure keep their 0x7f.
        EXPECT_EQ(buffer, Utf16(u"abcde", 5) + QByteArray(2, '\x7f'));

        // Read fills a second structure handle, so the values must come from the buffer and not
        // from the source structure.
        TDruvImportExportValueAdapterZQ read(QStringLiteral("S"), target, NoFormat(), ErrorHandler());
        read.SetDataType(dtStructureZQ);
        formatter.Read(QStringLiteral("S"), &read, nullptr);
        EXPECT_EQ(read.GetAsStruct()->Fields()->ItemByName(QStringLiteral("A"))->AsString(), u"ab");
        EXPECT_EQ(read.GetAsStruct()->Fields()->ItemByName(QStringLiteral("B"))->AsString(), u"cde");
    }
    environment->RfcDestroyStructure(target);
    environment->RfcDestroyStructure(source);
    environment->RfcDestroyTypeDesc(outer);
    environment->RfcDestroyTypeDesc(inner);
}

// ---- RFC dates and times -------------------------------------------------------------------------

TEST(DateTimeTextTest, DatesParseAndPrint)
{
    // "00000000" stands for no date: it parses to the Unassigned value and prints back as zeros.
    const TDateTime unassigned = TDruvDateTimeUtilsZQ::Unassigned();
    EXPECT_EQ(TDruvDateTimeUtilsZQ::ParseDate(QStringLiteral("00000000")), unassigned);
    // Dates count days from 1899-12-30, as the QDate test below checks: 2024-02-29 is day 45351
    // and year 1 lies far below zero.
    EXPECT_EQ(TDruvDateTimeUtilsZQ::ParseDate(QStringLiteral("20240229")), 45351.0);
    EXPECT_EQ(TDruvDateTimeUtilsZQ::ParseDate(QStringLiteral("00010101")), -693593.0);
    // A text that is not eight characters long, or is blank, fails with a message that repeats the
    // text as given.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([] { (void)TDruvDateTimeUtilsZQ::ParseDate(QStringLiteral("2024")); }),
              u"2024 is not valid Date");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([] { (void)TDruvDateTimeUtilsZQ::ParseDate(QStringLiteral("        ")); }),
              u"         is not valid Date");
    // Eight digits that name no real day, such as February 30, fail with a conversion error of
    // another class.
    EXPECT_THROW((void)TDruvDateTimeUtilsZQ::ParseDate(QStringLiteral("20230230")), zq::EConvertError);
    EXPECT_EQ(TDruvDateTimeUtilsZQ::DateToStr(unassigned), u"00000000");
    // DateToStr ignores the fraction: 45351.75 is still 2024-02-29.
    EXPECT_EQ(TDruvDateTimeUtilsZQ::DateToStr(45351.75), u"20240229");
    EXPECT_EQ(TDruvDateTimeUtilsZQ::DateToStr(-693593.0), u"00010101");
}

namespace {
/// What a parse gives: the value's digits, or the exception's class and message.
template <class F>
QString Outcome(F&& parse)
{
    // Seventeen significant digits print two doubles alike only when they are equal, so comparing
    // the texts compares the values.
    try {
        return QString::number(parse(), 'g', 17);
    } catch (const zq::Exception& error) {
        // A failure becomes the exception's type name plus its message, so both parse paths must
        // fail with the same class and text.
        return QString::fromLatin1(typeid(error).name()) + QStringLiteral(": ") + error.message();
    }
}
} // namespace

// ParseDate and ParseTime take either a fixed char16_t array or a QString. For every text, valid,
// invalid, blank or with non-ASCII digits, both overloads must give the same outcome.
TEST(DateTimeTextTest, RfcCharactersParseAsTheirText)
{
    // Digits are read by arithmetic; every text, digits or not, answers as the text parser does.
    const char16_t* const dates[] = {
        u"00000000", u"20240229", u"20230229", u"19000229", u"20000229", u"99991231", u"00010101", u"00001231",
        u"00000001", u"20241301", u"20240001", u"20240100", u"20240132", u"20240431", u"18991230", u"        ",
        u"2024 101", u" 2024010", u"+2024010", u"2024-1-1", u"2024010a", u"\uFF12\uFF10\uFF12\uFF14\uFF10\uFF11\uFF10\uFF11",
        u"0000000 ", u"9999\u0660101"};
    for (const char16_t* text : dates) {
        // copy_n fills an array of exactly eight units with no terminator, so the raw overload
        // sees exactly the characters of a date field.
        char16_t date[8];
        std::copy_n(text, 8, date);
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(Outcome([&] { return TDruvDateTimeUtilsZQ::ParseDate(date); }),
                  Outcome([&] { return TDruvDateTimeUtilsZQ::ParseDate(QString::fromUtf16(text, 8)); }));
    }
    // Covers the midnight forms, minute and second values of 60, signs, blanks and fullwidth
    // digits.
    const char16_t* const times[] = {u"000000", u"000001", u"235959", u"240000", u"240001", u"246000", u"126000",
                                     u"125960", u"990000", u"      ", u"12 000", u"+10000", u"-10000", u"1a0000",
                                     u"00000 ", u"\uFF11\uFF12\uFF10\uFF10\uFF10\uFF10"};
    for (const char16_t* text : times) {
        char16_t time[6];
        std::copy_n(text, 6, time);
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(Outcome([&] { return TDruvDateTimeUtilsZQ::ParseTime(time); }),
                  Outcome([&] { return TDruvDateTimeUtilsZQ::ParseTime(QString::fromUtf16(text, 6)); }));
    }
}

// Dates encode as the QDate day count minus the count of 1899-12-30.
TEST(DateTimeTextTest, DatesEncodeAsQDateCountsThem)
{
    // Every day of the years 1 to 9999 and the impossible ones next to them, against QDate.
    const qint64 dayZero = QDate(1899, 12, 30).toJulianDay();
    int checked = 0;
    // Years outside 1 to 9999 are refused even when month and day are valid.
    for (int year : {-1, 0, 10000}) {
        TDateTime value = 0;
        EXPECT_FALSE(TDruvDateTimeZQ::TryEncodeDate(year, 1, 1, value));
    }
    for (int year = 1; year <= 9999; ++year) {
        // Months 0 to 13 and days 0 to 32 reach one past each end, so the impossible dates are
        // checked next to the real ones.
        for (int month = 0; month <= 13; ++month) {
            for (int day = 0; day <= 32; ++day) {
                const QDate date(year, month, day);
                TDateTime value = 0;
                const bool encoded = TDruvDateTimeZQ::TryEncodeDate(year, month, day, value);
                if (encoded != date.isValid() || (encoded && value != double(date.toJulianDay() - dayZero))) {
                    ADD_FAILURE() << year << "-" << month << "-" << day;
                    // Stops at the first mismatch rather than reporting millions of failures.
                    return;
                }
                // A true adds one, so checked counts the dates that encoded.
                checked += encoded;
            }
        }
    }
    EXPECT_EQ(checked, 3652059); // the days from 0001-01-01 to 9999-12-31
}

// "240000" parses to 0.0, midnight at the end of the day, while "000000" parses to the Unassigned
// value.
TEST(DateTimeTextTest, TimesParseAndPrint)
{
    const TDateTime unassigned = TDruvDateTimeUtilsZQ::Unassigned();
    EXPECT_EQ(TDruvDateTimeUtilsZQ::ParseTime(QStringLiteral("240000")), 0.0);
    EXPECT_EQ(TDruvDateTimeUtilsZQ::ParseTime(QStringLiteral("000000")), unassigned);
    // Twelve hours is half a day: 0.5.
    EXPECT_EQ(TDruvDateTimeUtilsZQ::ParseTime(QStringLiteral("120000")), 0.5);
    // A 25th hour fails in the encoder, and the message lists the parsed parts.
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([] { (void)TDruvDateTimeUtilsZQ::ParseTime(QStringLiteral("250000")); }),
              u"Time can not be encoded [Hours: 25; Minutes: 0; Seconds: 0].");
    EXPECT_EQ(MessageOf<EDruvExceptionZQ>([] { (void)TDruvDateTimeUtilsZQ::ParseTime(QStringLiteral("12")); }),
              u"12 is not valid Time");
    // Midnight prints as zeros, which read back as no value.
    EXPECT_EQ(TDruvDateTimeUtilsZQ::TimeToStr(0.0), u"000000");
    EXPECT_EQ(TDruvDateTimeUtilsZQ::ParseTime(TDruvDateTimeUtilsZQ::TimeToStr(0.0)), unassigned);
    EXPECT_EQ(TDruvDateTimeUtilsZQ::TimeToStr(unassigned), u"000000");
    // The added time is 13 h and 62.9 s, that is 13:01:02.9. The seconds print as 02, not rounded
    // up to 03.
    EXPECT_EQ(TDruvDateTimeUtilsZQ::TimeToStr(45351.0 + (3600.0 * 13 + 62.9) / 86400.0), u"130102"); // ms dropped
}

// ---- Value parser --------------------------------------------------------------------------------

TEST(ValueParserTest, DequotingNumbersAndTokens)
{
    // An empty text gives an invalid QVariant for any type.
    TDruvValueParserZQ parser;
    EXPECT_FALSE(parser.Parse(QString(), dtCharZQ).isValid());
    // A quoted string loses its outer quotes, and a doubled quote inside becomes one.
    EXPECT_EQ(parser.Parse(QStringLiteral("'it''s'"), dtStringZQ), QVariant(QStringLiteral("it's")));
    EXPECT_FALSE(parser.Parse(QStringLiteral("'12'"), dtIntZQ).isValid()); // quotes stay: no number
    EXPECT_EQ(parser.Parse(QStringLiteral("42"), dtInt1ZQ), QVariant(42));
    EXPECT_FALSE(parser.Parse(QStringLiteral("abc"), dtNumZQ).isValid());
    // The largest 64-bit unsigned value survives unchanged.
    EXPECT_EQ(TDruvVariantZQ::ToUInt64(parser.Parse(QStringLiteral("18446744073709551615"), dtNumZQ)),
              18446744073709551615u);
    // Packed numbers stay exact.
    const QVariant packed = parser.Parse(QStringLiteral("'12345678901234567890.123456789'"), dtBCDZQ);
    ASSERT_EQ(TDruvVariantZQ::KindOf(packed), vkBcdZQ);
    EXPECT_EQ(packed.value<TBcd>().ToString(), u"12345678901234567890.123456789");
    EXPECT_EQ(TDruvVariantZQ::ToDateTime(parser.Parse(QStringLiteral("20240229"), dtDateZQ)), 45351.0);

    // Under the German default locale the decimal separator is a comma, yet "1.5" still parses as
    // 1.5. The default locale is restored afterwards so later tests are not affected.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(parser.Parse(QStringLiteral("1.5"), dtFloatZQ), QVariant(1.5));
    QLocale::setDefault(saved);

    // A token maps to its value only for the listed types. For a string the token text is returned
    // as given.
    parser.RegisterMapping(QStringLiteral("TODAY"), TDruvVariantZQ::FromDateTime(45351.0), {dtDateZQ});
    EXPECT_EQ(TDruvVariantZQ::ToDateTime(parser.Parse(QStringLiteral("TODAY"), dtDateZQ)), 45351.0);
    EXPECT_EQ(parser.Parse(QStringLiteral("TODAY"), dtStringZQ), QVariant(QStringLiteral("TODAY")));
    // "today" differs from the token only in case, so it is parsed as a date text and fails.
    EXPECT_THROW((void)parser.Parse(QStringLiteral("today"), dtDateZQ), EDruvExceptionZQ); // tokens are exact
    parser.UnregisterMapping(QStringLiteral("TODAY"));
    // Once unregistered, "TODAY" is just an invalid date text.
    EXPECT_THROW((void)parser.Parse(QStringLiteral("TODAY"), dtDateZQ), EDruvExceptionZQ);
}

} // namespace
