// Form files: the tree, the text and binary forms and the conversions between them.
#include "forms/zqFormConvert.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using zq::platform::FormCollectionItem;
using zq::platform::FormError;
using zq::platform::FormExtended;
using zq::platform::FormObject;
using zq::platform::FormObjectKind;
using zq::platform::FormProperty;
using zq::platform::FormResourceHeader;
using zq::platform::FormValue;
using zq::platform::FormValueKind;
using zq::platform::LineBreak;

// gtest calls a PrintTo overload when it prints a value in a failure message. A QString prints as
// quoted text.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A QByteArray prints as hex bytes separated by spaces, so a single differing byte is easy to
// find.
static void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << bytes.toHex(' ').toStdString();
}

namespace zq::platform {

// Declared in zq::platform so that argument-dependent lookup finds it for FormObject. A
// mismatching tree prints as its LF text form; writeTextForm throws for trees the text form cannot
// hold.
static void PrintTo(const FormObject &object, std::ostream *os)
{
    *os << writeTextForm(object, LineBreak::Lf).toStdString();
}

} // namespace zq::platform

// A fixture file of tests/platform/fixtures/forms as text (test_forms_damaged.cpp uses it too).
QString formFixture(const char *name)
{
    // The folder comes from the PELK_FORMS_FIXTURES macro, joined to the name with a slash by
    // string-literal concatenation.
    QFile file(QStringLiteral(PELK_FORMS_FIXTURES "/") + QLatin1StringView(name));
    // A missing fixture throws rather than returning empty text, so the test fails naming the file
    // instead of comparing against nothing.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open fixture " + file.fileName().toStdString());
    return QString::fromUtf8(file.readAll());
}

namespace {

QString withCrLf(QString text)
{
    // Fixtures are stored with LF. Replacing each LF gives the CR LF text that writeTextForm
    // produces by default. Text that already held CR LF would come out with CR CR LF.
    return text.replace(u"\n"_s, u"\r\n"_s);
}

// The text form of an object with one property.
QString oneProperty(const QString &value)
{
    // Uses the same two-space indent that writeTextForm produces, so writer output can be compared
    // with it directly.
    return u"object A: TA\n  P = "_s + value + u"\nend\n"_s;
}

// The tree that oneProperty describes. Reading oneProperty(text) is expected to equal
// objectWith(value).
FormObject objectWith(FormValue value)
{
    FormObject object;
    object.name = u"A"_s;
    object.className = u"TA"_s;
    object.properties.push_back({u"P"_s, std::move(value)});
    return object;
}

// Recurses into list items and, for collection items, into the optional order value and each
// property, so kinds nested at any depth are counted.
void collectKinds(const FormValue &value, std::set<FormValueKind> &kinds)
{
    kinds.insert(value.kind());
    if (value.kind() == FormValueKind::List)
        for (const FormValue &item : value.toList())
            collectKinds(item, kinds);
    if (value.kind() == FormValueKind::Collection)
        for (const FormCollectionItem &item : value.toCollection()) {
            if (item.order)
                collectKinds(*item.order, kinds);
            for (const FormProperty &property : item.properties)
                collectKinds(property.value, kinds);
        }
}

// Also records each object's kind and its child position value, then descends into the children.
void collectKinds(const FormObject &object, std::set<FormValueKind> &kinds, std::set<FormObjectKind> &objectKinds)
{
    objectKinds.insert(object.kind);
    if (object.childPosition)
        collectKinds(*object.childPosition, kinds);
    for (const FormProperty &property : object.properties)
        collectKinds(property.value, kinds);
    for (const FormObject &child : object.children)
        collectKinds(child, kinds, objectKinds);
}

// --- round trips ----------------------------------------------------------------------------

TEST(FormsRoundTrip, FixtureHoldsEveryValueKindTheTextFormCanExpress)
{
    std::set<FormValueKind> kinds;
    std::set<FormObjectKind> objectKinds;
    collectKinds(zq::platform::readTextForm(formFixture("every_kind.txt")), kinds, objectKinds);
    // Covers every kind whose numeric value lies from 0 up to Double's.
    for (int tag = 0; tag <= int(FormValueKind::Double); ++tag) {
        const auto kind = FormValueKind(tag);
        if (kind != FormValueKind::Double) { // only a binary form holds a Double
            EXPECT_TRUE(kinds.count(kind)) << zq::platform::formValueKindName(kind).toStdString();
        }
    }
    // All three object kinds the text headers show (object, inherited, inline) must appear.
    EXPECT_EQ(objectKinds.size(), 3u);
}

TEST(FormsRoundTrip, TextToTreeToTextIsByteExact)
{
    const QString text = formFixture("every_kind.txt");
    const FormObject tree = zq::platform::readTextForm(text);
    // LF output must equal the fixture byte for byte, default output must equal its CR LF form,
    // and reading the CR LF text must give the same tree.
    EXPECT_EQ(zq::platform::writeTextForm(tree, LineBreak::Lf), text);
    EXPECT_EQ(zq::platform::writeTextForm(tree), withCrLf(text));
    EXPECT_EQ(zq::platform::readTextForm(withCrLf(text)), tree);
}

TEST(FormsRoundTrip, TextToBinaryToTextIsByteExact)
{
    const QString text = withCrLf(formFixture("every_kind.txt"));
    const FormObject tree = zq::platform::readTextForm(text);
    for (const FormResourceHeader header : {FormResourceHeader::Omit, FormResourceHeader::Include}) {
        const QByteArray binary = zq::platform::textFormToBinary(text, header);
        // With Omit the data starts right at the TPF0 signature. With Include, other bytes come
        // before it.
        EXPECT_EQ(binary.startsWith("TPF0"), header == FormResourceHeader::Omit);
        // Overwritten by readBinaryForm with the header it found, which must match the one
        // written.
        FormResourceHeader found{};
        EXPECT_EQ(zq::platform::readBinaryForm(binary, &found), tree);
        EXPECT_EQ(found, header);
        EXPECT_EQ(zq::platform::binaryFormToText(binary), text);
        // Reading and writing back with the same header must reproduce the original bytes.
        EXPECT_EQ(zq::platform::writeBinaryForm(zq::platform::readBinaryForm(binary), header), binary);
    }
}

// --- binary ---------------------------------------------------------------------------------

// A binary form file written by hand: every tag, an Int32 and a LongString that the writer would
// have stored smaller, the three object kinds with a child position and an unnamed object.
const QByteArray handWrittenForm = QByteArray::fromHex(
    "FF 0A 00 "                                                                     // resource type RCDATA
    "54 46 4F 52 4D 31 00 "                                                         // resource name
    "30 10 "                                                                        // memory flags
    "6E 01 00 00 "                                                                  // data size 366
    "54 50 46 30 "                                                                  // signature
    "06 54 46 6F 72 6D 31 05 46 6F 72 6D 31 "                                       // class TForm1, name Form1
    "04 4C 65 66 74 02 F6 "                                                         // Left = -10 (Int8)
    "03 54 61 67 04 05 00 00 00 "                                                   // Tag = 5, stored as Int32
    "03 42 69 67 13 00 00 00 00 01 00 00 00 "                                       // Big = 4294967296 (Int64)
    "05 52 61 74 69 6F 05 00 00 00 00 00 00 00 80 FE 3F "                           // Ratio = 0.5 (Extended)
    "04 48 61 6C 66 15 00 00 00 00 00 00 D0 3F "                                    // Half = 0.25 (Double)
    "07 4F 70 61 63 69 74 79 0F 00 00 C0 3F "                                       // Opacity = 1.5 (Single)
    "05 50 72 69 63 65 10 40 E2 01 00 00 00 00 00 "                                 // Price = 12.3456 (Currency)
    "07 43 72 65 61 74 65 64 11 00 00 00 00 10 F9 E5 40 "                           // Created = 45000.5 (Date)
    "07 43 61 70 74 69 6F 6E 06 05 49 74 27 73 0D "                                 // Caption = String "It's" CR
    "04 41 6E 73 69 06 02 80 E9 "                                                   // Ansi = String 80 E9 (Windows-1252)
    "04 4C 6F 6E 67 0C 03 00 00 00 61 62 63 "                                       // Long = LongString "abc"
    "04 57 69 64 65 12 02 00 00 00 1F 04 40 04 "                                    // Wide = WideString, 2 units
    "04 55 74 66 38 14 04 00 00 00 D0 9F D1 80 "                                    // Utf8 = Utf8String, 4 bytes
    "05 41 6C 69 67 6E 07 08 61 6C 43 6C 69 65 6E 74 "                              // Align = alClient
    "07 45 6E 61 62 6C 65 64 08 07 56 69 73 69 62 6C 65 09 "                        // Enabled = False, Visible = True
    "04 4D 65 6E 75 0D 05 56 61 6C 75 65 00 "                                       // Menu = nil, Value = Null
    "07 41 6E 63 68 6F 72 73 0B 06 61 6B 4C 65 66 74 05 61 6B 54 6F 70 00 "         // Anchors = [akLeft, akTop]
    "05 49 74 65 6D 73 01 06 03 6F 6E 65 02 05 00 "                                 // Items = ('one' 5)
    "04 44 61 74 61 0A 03 00 00 00 01 AB FF "                                       // Data = {01ABFF}
    "07 43 6F 6C 75 6D 6E 73 0E "                                                   // Columns = <
    "01 05 57 69 64 74 68 02 40 00 "                                                //   item: Width = 64
    "02 03 01 05 57 69 64 74 68 02 0A 00 "                                          //   item [3]: Width = 10
    "00 "                                                                           // >
    "00 "                                                                           // end of Form1's properties
    "F3 02 02 06 54 50 61 6E 65 6C 06 50 61 6E 65 6C 31 00 00 "                     // inherited Panel1: TPanel [2]
    "F4 07 54 46 72 61 6D 65 31 06 46 72 61 6D 65 31 00 00 "                        // inline Frame1: TFrame1
    "06 54 4C 61 62 65 6C 00 00 00 "                                                // object TLabel (no name)
    "00");                                                                          // end of Form1's children

// What binaryFormToText must produce from handWrittenForm with LF breaks. Tag prints like any
// small integer and Long like any string, so the larger kinds the file chose survive only in the
// tree, as the next test checks.
const QString handWrittenText = uR"(object Form1: TForm1
  Left = -10
  Tag = 5
  Big = 4294967296
  Ratio = 0.500000000000000000
  Half = 0.250000000000000000
  Opacity = 1.500000000000000000s
  Price = 12.345600000000000000c
  Created = 45000.500000000000000000d
  Caption = 'It''s'#13
  Ansi = #8364#233
  Long = 'abc'
  Wide = #1055#1088
  Utf8 = #1055#1088
  Align = alClient
  Enabled = False
  Visible = True
  Menu = nil
  Value = Null
  Anchors = [akLeft, akTop]
  Items = (
    'one'
    5)
  Data = {
    01ABFF}
  Columns = <
    item
      Width = 64
    end
    item [3]
      Width = 10
    end>
  inherited Panel1: TPanel [2]
  end
  inline Frame1: TFrame1
  end
  object TLabel
  end
end
)"_s;

TEST(FormsBinary, HandWrittenFileConvertsToTheExpectedText)
{
    EXPECT_EQ(zq::platform::binaryFormToText(handWrittenForm, LineBreak::Lf), handWrittenText);
    // The default output is the CR LF form. The mid() call then cuts the data at TPF0, so the same
    // text must come from data without the resource header.
    EXPECT_EQ(zq::platform::binaryFormToText(handWrittenForm), withCrLf(handWrittenText));
    // Without the header: the same text.
    EXPECT_EQ(zq::platform::binaryFormToText(handWrittenForm.mid(handWrittenForm.indexOf("TPF0")), LineBreak::Lf),
              handWrittenText);
}

TEST(FormsBinary, WritingBackKeepsEveryByteOfWhatWasRead)
{
    FormResourceHeader header{};
    const FormObject tree = zq::platform::readBinaryForm(handWrittenForm, &header);
    EXPECT_EQ(header, FormResourceHeader::Include);
    // Tag, at index 1, would be Int8 if read from text, but the tree keeps Int32 as stored, so
    // writing back reproduces every byte.
    EXPECT_EQ(tree.properties[1].value.kind(), FormValueKind::Int32);
    EXPECT_EQ(zq::platform::writeBinaryForm(tree, header), handWrittenForm);
}

TEST(FormsBinary, ObjectPrefixFlagsGiveTheObjectKind)
{
    const struct
    {
        const char *prefix;
        const char *header;
    } cases[] = {
        {"", "object A: TA"},
        {"F0", "object A: TA"},
        {"F1", "inherited A: TA"},
        {"F4", "inline A: TA"},
        {"F5", "inherited A: TA"}, // the text form has one word: inherited wins
        {"F6 03 00 01", "inline A: TA [256]"},
    };
    for (const auto &c : cases) {
        // The prefix bytes of each case go between the signature and a minimal object whose
        // remaining bytes are the same in every case.
        const QByteArray data = "TPF0" + QByteArray::fromHex(c.prefix) + QByteArray::fromHex("02 54 41 01 41 00 00");
        EXPECT_EQ(zq::platform::binaryFormToText(data, LineBreak::Lf), QLatin1StringView(c.header) + u"\nend\n"_s)
            << c.prefix;
    }
}

// A length byte from F0 up reads as an object prefix: a class name that long gets the prefix F0.
TEST(FormsBinary, ClassNamesOfEveryLengthReadBack)
{
    // 239 and 240 sit on either side of F0 (240). 255 is the largest a length byte can hold, so
    // 240 and 255 are the lengths that need the F0 prefix.
    for (const qsizetype length : {1, 239, 240, 255}) {
        FormObject root = objectWith(FormValue::integer(1));
        // A long child class name is also tested, because the child's length byte is read where an
        // object prefix may appear.
        root.children.push_back(objectWith(FormValue::integer(2)));
        root.className = QString(length, u'R');
        root.children.front().className = QString(length, u'C');
        const QByteArray binary = zq::platform::writeBinaryForm(root, FormResourceHeader::Include);
        EXPECT_EQ(zq::platform::readBinaryForm(binary), root) << length;
    }
}

// Short names are copied many characters at a time: every length, ASCII or not anywhere.
TEST(FormsBinary, NamesOfEveryShortLengthAreStoredAsUtf8)
{
    for (int length = 1; length <= 20; ++length) {
        // special places the single ü: -1 for nowhere, then first, middle and last position.
        for (const int special : {-1, 0, length / 2, length - 1}) {
            QString name;
            for (int i = 0; i < length; ++i)
                name += i == special ? QChar(u'\u00FC') : QChar(char16_t(u'a' + i));
            FormObject object = objectWith(FormValue::integer(1));
            object.properties.front().name = name;
            const QByteArray binary = zq::platform::writeBinaryForm(object);
            const QByteArray utf8 = name.toUtf8();
            // ü takes two UTF-8 bytes, so the length byte counts bytes, not characters.
            EXPECT_TRUE(binary.contains(char(utf8.size()) + utf8)) << name.toStdString();
            EXPECT_EQ(zq::platform::readBinaryForm(binary), object) << name.toStdString();
            // Going through the text form must give the same bytes as writing the tree directly.
            EXPECT_EQ(zq::platform::textFormToBinary(zq::platform::writeTextForm(object)), binary) << name.toStdString();
        }
    }
}

TEST(FormsBinary, WriterStoresTextValuesInTheSmallestTag)
{
    // Each case pairs a value's text with the only bytes the writer may produce for it. 127, -128,
    // 128, -32769 and 2^31 sit on the edges between integer sizes. Strings take the smallest
    // string kind that holds their characters. The suffixes s, c and d choose Single, Currency and
    // Date, and a plain decimal becomes Extended.
    const struct
    {
        QString text;
        QByteArray valueBytes;
    } cases[] = {
        {u"127"_s, QByteArray::fromHex("02 7F")},
        {u"-128"_s, QByteArray::fromHex("02 80")},
        {u"128"_s, QByteArray::fromHex("03 80 00")},
        {u"-32769"_s, QByteArray::fromHex("04 FF 7F FF FF")},
        {u"2147483648"_s, QByteArray::fromHex("13 00 00 00 80 00 00 00 00")},
        {u"'abc'"_s, QByteArray::fromHex("06 03 61 62 63")},
        {u"'Caf'#233#8364"_s, QByteArray::fromHex("06 05 43 61 66 E9 80")}, // Windows-1252
        {u"#1055#1088"_s, QByteArray::fromHex("14 04 00 00 00 D0 9F D1 80")},
        {u"#55357#56832"_s, QByteArray::fromHex("14 04 00 00 00 F0 9F 98 80")},
        {u"'a'#55296"_s, QByteArray::fromHex("12 02 00 00 00 61 00 00 D8")},
        {u"1.5s"_s, QByteArray::fromHex("0F 00 00 C0 3F")},
        {u"-0.00005c"_s, QByteArray::fromHex("10 FF FF FF FF FF FF FF FF")},
        {u"1d"_s, QByteArray::fromHex("11 00 00 00 00 00 00 F0 3F")},
        {u"1.0"_s, QByteArray::fromHex("05 00 00 00 00 00 00 00 80 FF 3F")},
    };
    // Each expected result is this fixed prefix, the value's bytes and two closing bytes, so only
    // the value part differs between cases.
    const QByteArray prefix = QByteArray::fromHex("54 50 46 30 02 54 41 01 41 01 50");
    for (const auto &c : cases) {
        const QByteArray expected = prefix + c.valueBytes + QByteArray::fromHex("00 00");
        EXPECT_EQ(zq::platform::textFormToBinary(oneProperty(c.text)), expected) << c.text.toStdString();
    }
    // Past 255 characters an ANSI string is a LongString.
    const QByteArray longString = zq::platform::textFormToBinary(oneProperty(u"'"_s + QString(256, u'x') + u"'"_s));
    // 256 characters is one past the 255 a String may hold. Only the bytes right after the prefix
    // are compared, not the characters that follow.
    EXPECT_EQ(longString.mid(prefix.size(), 5), QByteArray::fromHex("0C 00 01 00 00"));
}

// --- text -----------------------------------------------------------------------------------

TEST(FormsText, FloatsShowEighteenDigitsOrAsManyAsReadBackExactlyAndTheirSuffix)
{
    // Currency is stored scaled by 10000: currency(1) prints as 0.0001 and currency(-123456) as
    // -12.3456, each padded to 18 decimals. The minus sign of -0.0 is kept.
    const struct
    {
        FormValue value;
        QString text;
    } cases[] = {
        {FormValue::extended(0.5L), u"0.500000000000000000"_s},
        {FormValue::extended(-2.5L), u"-2.500000000000000000"_s},
        {FormValue::extended(123456789.123456789L), u"123456789.123456789000000000"_s},
        {FormValue::extended(1e18L), u"1E+18"_s},
        {FormValue::extended(-1.5e300L), u"-1.5E+300"_s},
        {FormValue::extended(1e-18L), u"0.000000000000000001"_s},
        {FormValue::doubleFloat(0.1), u"0.100000000000000006"_s},
        {FormValue::single(0.1f), u"0.100000001490116119s"_s},
        {FormValue::date(45000.75), u"45000.750000000000000000d"_s},
        // Where 18 digits would not read back to the value: the shortest digits that do, with
        // more decimals, or in scientific notation below 10^-18.
        {FormValue::extended(1.0L / 3), u"0.33333333333333333334"_s},
        {FormValue::extended(999999999999999999.4L), u"999999999999999999.400000000000000000"_s},
        {FormValue::extended(6e-19L), u"6E-19"_s},
        {FormValue::extended(-1e-30L), u"-1E-30"_s},
        {FormValue::extended(std::numeric_limits<long double>::max()), u"1.189731495357231765E+4932"_s},
        {FormValue::extended(std::numeric_limits<long double>::denorm_min()), u"4E-4951"_s},
        {FormValue::extended(-0.0L), u"-0.000000000000000000"_s},
        {FormValue::single(std::numeric_limits<float>::denorm_min()), u"1E-45s"_s},
        // Extended values on either side of the exact shortest-digit path (2^-57 up to below
        // 2^62), powers of two (a narrower interval below them) and an Extended holding a Double.
        {FormValue::extended(4.0L / 3), u"1.3333333333333333334"_s},
        {FormValue::extended(std::nextafter(1.0L, 0.0L)), u"0.99999999999999999995"_s},
        {FormValue::extended(1024.0L), u"1024.000000000000000000"_s},
        {FormValue::extended(std::ldexp(1.0L, -30)), u"0.0000000009313225746154785156"_s},
        {FormValue::extended(std::ldexp(1.0L, -50)), u"0.00000000000000088817841970012523234"_s},
        {FormValue::extended(std::ldexp(1.0L, -57)), u"0.000000000000000006938893903907228378"_s},
        {FormValue::extended(std::ldexp(1.0L, 62)), u"4.611686018427387904E+18"_s},
        {FormValue::extended(std::nextafter(1e18L, 0.0L)), u"999999999999999999.940000000000000000"_s},
        {FormValue::extended(9.5e17L), u"950000000000000000.000000000000000000"_s},
        {FormValue::extended(1e-5L), u"0.000010000000000000"_s},
        {FormValue::extended(std::nextafter(1e-5L, 1.0L)), u"0.000010000000000000000001"_s},
        {FormValue::extended(0.1), u"0.10000000000000000555"_s},
        // An integer part with a fraction that ends, one that does not, and values a step above
        // and below an integer (the digits could stop inside the integer part).
        {FormValue::extended(1000000.5L), u"1000000.500000000000000000"_s},
        {FormValue::extended(std::ldexp(1.0L, 61) + 0.5L), u"2.3058430092136939525E+18"_s},
        {FormValue::extended(1e17L / 3), u"33333333333333333.334000000000000000"_s},
        {FormValue::extended(std::nextafter(1024.0L, 2048.0L)), u"1024.000000000000000100"_s},
        {FormValue::extended(std::nextafter(1024.0L, 0.0L)), u"1023.999999999999999940"_s},
        // Currency keeps every digit.
        {FormValue::currency(1), u"0.000100000000000000c"_s},
        {FormValue::currency(-123456), u"-12.345600000000000000c"_s},
        {FormValue::currency(std::numeric_limits<std::int64_t>::max()), u"922337203685477.580700000000000000c"_s},
        {FormValue::currency(std::numeric_limits<std::int64_t>::min()), u"-922337203685477.580800000000000000c"_s},
        {FormValue::currency(0), u"0.000000000000000000c"_s},
    };
    // Each value is written as the only property of object A, and the whole text is compared.
    for (const auto &c : cases)
        EXPECT_EQ(zq::platform::writeTextForm(objectWith(c.value), LineBreak::Lf), oneProperty(c.text));
}

TEST(FormsText, ReadsNumbersIntoTheirKinds)
{
    // Integers read into the smallest kind that holds them. 7 and $1F fit Int8, while $FFFFFFFF is
    // 4294967295, which is past Int32, so it becomes Int64. -0.00005c is exactly half a unit and
    // rounds away from zero to -1, while 0.000049999c rounds to 0.
    const struct
    {
        QString text;
        FormValue value;
    } cases[] = {
        {u"7"_s, FormValue::integer(7, FormValueKind::Int8)},
        {u"-9223372036854775808"_s, FormValue::integer(std::numeric_limits<std::int64_t>::min())},
        {u"-999999999999999999"_s, FormValue::integer(-999999999999999999)},
        {u"1000000000000000000"_s, FormValue::integer(1000000000000000000)},
        {u"-0"_s, FormValue::integer(0)},
        {u"0042"_s, FormValue::integer(42)},
        {u"1e2"_s, FormValue::extended(100.0L)},
        {u"2.5S"_s, FormValue::single(2.5f)},
        {u"3d"_s, FormValue::date(3.0)},
        // Currency is read exactly and rounded half away from zero to four decimals.
        {u"0.1c"_s, FormValue::currency(1000)},
        {u"1e3c"_s, FormValue::currency(10000000)},
        {u"-0.00005c"_s, FormValue::currency(-1)},
        {u"0.000049999c"_s, FormValue::currency(0)},
        {u"922337203685477.5807c"_s, FormValue::currency(std::numeric_limits<std::int64_t>::max())},
        {u"-922337203685477.5808c"_s, FormValue::currency(std::numeric_limits<std::int64_t>::min())},
        // Hex integers, as other writers produce them.
        {u"$1F"_s, FormValue::integer(31, FormValueKind::Int8)},
        {u"-$1f"_s, FormValue::integer(-31, FormValueKind::Int8)},
        {u"$FFFFFFFF"_s, FormValue::integer(0xFFFFFFFF, FormValueKind::Int64)},
        {u"$7FFFFFFFFFFFFFFF"_s, FormValue::integer(std::numeric_limits<std::int64_t>::max())},
        // Denormal Extended values.
        {u"3.64519953188247460253E-4951"_s, FormValue::extended(std::numeric_limits<long double>::denorm_min())},
        {u"-1.681051571556046753e-4932"_s, FormValue::extended(-std::numeric_limits<long double>::min() / 2)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zq::platform::readTextForm(oneProperty(c.text)), objectWith(c.value)) << c.text.toStdString();
}

TEST(FormsText, EveryFloatOfTheBinaryFormReadsBackFromItsTextExactly)
{
    using ld = std::numeric_limits<long double>;
    std::vector<FormValue> values;
    // Extremes, denormals, negative zero, values just beside 1 and 1e18, and 1e4000, which lies
    // far beyond double's range.
    for (const long double extended : {ld::max(), -ld::max(), ld::min(), -ld::min(), ld::denorm_min(),
                                       -ld::denorm_min() * 12345, ld::min() - ld::denorm_min(), 1.0L / 3, 0.1L,
                                       -0.0L, 6e-19L, 5e-19L, 1e-30L, 1e18L + 1, std::nextafter(1.0L, 2.0L),
                                       std::nextafter(1.0L, 0.0L), 1e4000L})
        values.push_back(FormValue::extended(extended));
    for (const std::int64_t currency : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                        std::int64_t(1234567890123456789), std::int64_t(-999999999999999999),
                                        std::int64_t(-1)})
        values.push_back(FormValue::currency(currency));
    using dbl = std::numeric_limits<double>;
    for (const double number : {dbl::max(), dbl::denorm_min(), -dbl::min(), 0.1})
        values.push_back(FormValue::date(number));
    using flt = std::numeric_limits<float>;
    for (const float number : {flt::max(), flt::denorm_min(), -flt::min(), 0.1f})
        values.push_back(FormValue::single(number));
    for (const FormValue &value : values) {
        const QByteArray binary = zq::platform::writeBinaryForm(objectWith(value));
        const QString text = zq::platform::binaryFormToText(binary);
        // Binary to text to binary must give the same bytes, so the text must carry enough digits
        // for every stored float.
        EXPECT_EQ(zq::platform::textFormToBinary(text), binary) << text.toStdString();
    }
    // A Double reads back as the Extended of the same value.
    for (const double number : {dbl::max(), dbl::denorm_min(), -dbl::min(), 0.1, 1.0 / 3}) {
        const QString text = zq::platform::writeTextForm(objectWith(FormValue::doubleFloat(number)));
        EXPECT_EQ(double(zq::platform::readTextForm(text).properties.front().value.toFloat()), number)
            << text.toStdString();
    }
}

// Plain decimals of up to 42 digits, 30 of them decimals, the text of most floats, read
// as the C library reads them: to the nearest Extended.
TEST(FormsText, PlainDecimalsReadToTheNearestExtended)
{
    // The fixed seed makes the 20000 decimals the same on every run, so a failure can be
    // reproduced.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        // 1 to 12 integer digits and 1 to 30 decimals give at most 42 digits.
        const int whole = 1 + int(random() % 12);
        const int decimals = 1 + int(random() % 30);
        for (int d = 0; d < whole + decimals; ++d) {
            if (d == whole)
                text += '.';
            // Runs of zeros and nines as well as any digit: leading zeros, round-offs.
            const auto kind = random() % 8;
            // Kinds 0 and 1 (one in eight each) force a 0 or a 9; any other kind gives a random
            // digit.
            text += char(kind == 0 ? '0' : kind == 1 ? '9' : '0' + random() % 10);
        }
        // strtold is the reference: its nearest long double, converted with fromLongDouble, must
        // equal what the reader stored.
        const long double expected = std::strtold(text.c_str(), nullptr);
        const FormObject read = zq::platform::readTextForm(oneProperty(QString::fromLatin1(text)));
        EXPECT_EQ(read.properties.front().value.toExtended(), FormExtended::fromLongDouble(expected)) << text;
    }
}

TEST(FormsText, StringsAreQuotedEscapedAndWrapped)
{
    // sixtyFour is exactly one piece, so alone it stays on the property's line. With one quote
    // added (doubled in the text but counted as one unit) a second piece is needed. In the last
    // case, 63 y's and #13 fill the first piece, so #10 starts the second.
    const QString sixtyFour(64, u'x');
    const struct
    {
        QString value;
        QString text;
    } cases[] = {
        {u""_s, u"''"_s},
        {u"Don't"_s, u"'Don''t'"_s},
        {u"'"_s, u"''''"_s},
        {u"\r\n"_s, u"#13#10"_s},
        {u"a\tb~ \x7F"_s, u"'a'#9'b~ '#127"_s},
        {u"\u00E9t\u00E9"_s, u"#233't'#233"_s},
        // Windows-1252 beyond Latin-1 (the euro sign is byte 80) and an unassigned byte (81),
        // inside runs long enough to be copied many at a time.
        {u"0123456789abcdef\u20AC0123456789abcdef\u0081x"_s,
         u"'0123456789abcdef'#8364'0123456789abcdef'#129'x'"_s},
        // Quotes and controls in the middle of longer plain runs.
        {u"a longer plain run, then 'quoted' text\x01 and more plain text"_s,
         u"'a longer plain run, then ''quoted'' text'#1' and more plain text'"_s},
        {sixtyFour, u"'"_s + sixtyFour + u"'"_s},
        // More than 64 units: pieces of 64 on lines of their own, a quote counting once.
        {sixtyFour + u"'"_s, u"\n    '"_s + sixtyFour + u"' +\n    ''''"_s},
        {QString(63, u'y') + u"\r\n"_s,
         u"\n    '"_s + QString(63, u'y') + u"'#13 +\n    #10"_s},
    };
    for (const auto &c : cases) {
        const FormObject object = objectWith(FormValue::string(c.value));
        const QString text = zq::platform::writeTextForm(object, LineBreak::Lf);
        EXPECT_EQ(text, oneProperty(c.text));
        EXPECT_EQ(zq::platform::readTextForm(text), object);
        // The conversion writes a binary form's string from its bytes: the same text.
        EXPECT_EQ(zq::platform::binaryFormToText(zq::platform::writeBinaryForm(object), LineBreak::Lf), text);
    }
}

TEST(FormsText, ReaderAcceptsAnyLayoutBetweenTokens)
{
    const QString canonical = uR"(object Form1: TForm1
  Caption = 'a'#13#10'b'
  Enabled = False
  Menu = nil
  Value = Null
  Anchors = [akLeft, akTop]
  Data = {
    01ABFF}
  Items = (
    'x'
    1)
  Columns = <
    item [2]
      Width = 1
    end>
  inherited Panel1: TPanel [2]
  end
end
)"_s;
    // The same form with keywords in any case, blanks and breaks anywhere or nowhere, string
    // pieces joined by +, and hex digits split by blanks. It must read to the same tree as
    // canonical and write back as canonical.
    const QString loose = u"\r\n\t OBJECT  Form1 :TForm1\r"
                          "Caption='a' +\n #13 + #10'b' Enabled = false Menu=NIL Value=null\n"
                          "Anchors = [ akLeft ,akTop ] Data = { 0 1 ab\r\n fF }\n"
                          "Items=('x'1)Columns=<ITEM[ 2 ]Width=1 END>\n"
                          "Inherited Panel1:TPanel[2]End END\n\n\n"_s;
    EXPECT_EQ(zq::platform::readTextForm(loose), zq::platform::readTextForm(canonical));
    EXPECT_EQ(zq::platform::writeTextForm(zq::platform::readTextForm(loose), LineBreak::Lf), canonical);
    // Runs of every blank character longer than the reader takes at once, and a name of more
    // characters than that ending right at a token.
    const QString blanks = u" \t\f\v\r\n  \t \r\n"_s;
    // Every space in loose becomes a long run of mixed blank characters, including form feed and
    // vertical tab.
    EXPECT_EQ(zq::platform::readTextForm(QString(loose).replace(u" "_s, blanks)), zq::platform::readTextForm(canonical));
    FormObject named = objectWith(FormValue::integer(1));
    // Underscores, a dot, a digit and a non-ASCII letter are all accepted inside a property name.
    named.properties.front().name = u"Long_name.Of9_\u00FCnits"_s;
    EXPECT_EQ(zq::platform::readTextForm(u"object A: TA\n Long_name.Of9_\u00FCnits=1 end"_s), named);
}

// The reader passes a plain string on as a view of the text: the tree must still own its copy.
TEST(FormsText, ATreeHoldsNothingOfTheTextItWasReadFrom)
{
    QString text = oneProperty(u"'plain'"_s);
    const FormObject tree = zq::platform::readTextForm(text);
    // If the tree still pointed into the text's characters, it would now read x's.
    text.fill(u'x');
    EXPECT_EQ(tree.properties.front().value.toString(), u"plain"_s);
}

// Properties of collection items are not the object's; CR, LF and CR LF each end a line.
TEST(FormsText, LinesOfObjectsAndPropertiesCountInFileOrder)
{
    const QString text = u"\r\n\t OBJECT  Form1 :TForm1\r"
                         "Caption='a' +\n #13 Enabled = false\n"
                         "Columns=<ITEM\r\nWidth=1 END> Data = { 0 1\r\n fF }\n"
                         "Inherited Panel1:TPanel[2]\nTag = 1 End END\n"_s;
    const struct
    {
        int object;
        int property;
        int line;
    } cases[] = {
        {0, -1, 2}, {0, 0, 3}, {0, 1, 4}, {0, 2, 5}, {0, 3, 6}, {0, 4, 0},
        {1, -1, 8}, {1, 0, 9}, {1, 1, 0}, {2, -1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zq::platform::textFormLine(text, c.object, c.property), c.line) << c.object << ' ' << c.property;
    EXPECT_EQ(zq::platform::textFormLine(u"object A: TA\n  P = 1\n"_s, 0, 0), 0); // no "end": not a form
}

// --- values and writers ---------------------------------------------------------------------

TEST(FormsValue, KindsRefuseValuesTheyCannotHold)
{
    // An explicit integer kind is checked against its range: 128 is past Int8, -32769 past Int16
    // and 2^31 past Int32. An integer cannot be given a string kind.
    EXPECT_THROW((void)FormValue::integer(128, FormValueKind::Int8), FormError);
    EXPECT_THROW((void)FormValue::integer(-32769, FormValueKind::Int16), FormError);
    EXPECT_THROW((void)FormValue::integer(std::int64_t(1) << 31, FormValueKind::Int32), FormError);
    EXPECT_THROW((void)FormValue::integer(1, FormValueKind::String), FormError);
    // String holds at most 255 characters, and LongString refuses a Cyrillic letter that
    // Windows-1252 cannot hold. Utf8String refuses a lone surrogate, which WideString keeps. An
    // Identifier cannot be made through string().
    EXPECT_THROW((void)FormValue::string(QString(256, u'a'), FormValueKind::String), FormError);
    EXPECT_THROW((void)FormValue::string(u"\u041F"_s, FormValueKind::LongString), FormError);
    EXPECT_THROW((void)FormValue::string(u"a\xD800"_s, FormValueKind::Utf8String), FormError);
    EXPECT_THROW((void)FormValue::string(u"a"_s, FormValueKind::Identifier), FormError);
    EXPECT_EQ(FormValue::string(u"a\xD800"_s, FormValueKind::WideString).toString(), u"a\xD800"_s);

    // Accessors refuse the wrong kind, but toFloat accepts Currency: 25000 divided by the scale of
    // 10000 is 2.5.
    const FormValue number = FormValue::integer(5);
    EXPECT_THROW((void)number.toString(), FormError);
    EXPECT_THROW((void)number.toFloat(), FormError);
    EXPECT_THROW((void)FormValue::string(u"5"_s).toInteger(), FormError);
    EXPECT_EQ(FormValue::currency(25000).toFloat(), 2.5L);
}

TEST(FormsValue, ExtendedKeepsItsBytes)
{
    // Copies the bytes in the order written, which is the order a binary form stores them in.
    const auto bits = [](const char *hex) {
        FormExtended extended;
        const QByteArray bytes = QByteArray::fromHex(hex);
        std::copy(bytes.begin(), bytes.end(), extended.bytes.begin());
        return extended;
    };
    EXPECT_EQ(FormExtended::fromLongDouble(1.0L), bits("00 00 00 00 00 00 00 80 FF 3F"));
    EXPECT_EQ(FormExtended::fromLongDouble(-0.5L), bits("00 00 00 00 00 00 00 80 FE BF"));
    EXPECT_EQ(FormExtended::fromLongDouble(0.0L), bits("00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(FormExtended::fromLongDouble(std::numeric_limits<long double>::denorm_min()),
              bits("01 00 00 00 00 00 00 00 00 00"));
    // These values must survive the trip from long double to bytes and back unchanged.
    for (const long double value : {std::numeric_limits<long double>::max(), std::numeric_limits<long double>::min(),
                                    -std::numeric_limits<long double>::denorm_min() * 12345, 1.0L / 3})
        EXPECT_EQ(FormExtended::fromLongDouble(value).toLongDouble(), value);

    // A NaN with a payload and a pseudo-denormal come back as they were; text cannot hold a NaN.
    for (const char *hex : {"01 02 03 04 05 06 07 C0 FF 7F", "00 00 00 00 00 00 00 80 00 00"}) {
        const FormObject object = objectWith(FormValue::extended(bits(hex)));
        EXPECT_EQ(zq::platform::readBinaryForm(zq::platform::writeBinaryForm(object)), object);
    }
    // Text cannot express a NaN or an infinite Double, so writing either as text throws FormError.
    EXPECT_THROW((void)zq::platform::writeTextForm(objectWith(FormValue::extended(bits("01 02 03 04 05 06 07 C0 FF 7F")))),
                 FormError);
    EXPECT_THROW((void)zq::platform::writeTextForm(objectWith(FormValue::doubleFloat(HUGE_VAL))), FormError);
}

// A reference relative to the owner (".Owner") that a binary form holds converts to text and back.
TEST(FormsText, AReferenceStartingWithADotReadsBackAsItsIdentifier)
{
    const FormObject tree = objectWith(FormValue::identifier(u".Owner"_s));
    const QByteArray binary = zq::platform::writeBinaryForm(tree);
    const QString text = zq::platform::binaryFormToText(binary);
    EXPECT_TRUE(text.contains(u" = .Owner"_s)) << text.toStdString();
    EXPECT_EQ(zq::platform::textFormToBinary(text), binary);
    // After the dot an identifier must not start with a digit, so .1st is refused.
    EXPECT_THROW((void)zq::platform::writeTextForm(objectWith(FormValue::identifier(u".1st"_s))), FormError);
}

TEST(FormsWriters, RefuseTreesTheirFormCannotHold)
{
    const auto withProperty = [](QString name, FormValue value) {
        FormObject object = objectWith(std::move(value));
        object.properties.front().name = std::move(name);
        return object;
    };
    FormObject stringPosition = objectWith(FormValue::integer(1));
    stringPosition.childPosition = FormValue::string(u"2"_s);
    FormObject spacedName = objectWith(FormValue::integer(1));
    spacedName.name = u"My Form"_s;
    FormCollectionItem badOrder;
    badOrder.order = FormValue::boolean(true);
    FormObject classlessChild = objectWith(FormValue::integer(1));
    // emplace_back leaves the child's class name empty.
    classlessChild.children.emplace_back().name = u"B"_s;

    // text and binary say whether each writer must throw. False means it must write without
    // throwing. For the 256-byte name, 128 é's take 256 UTF-8 bytes: too many for a binary name's
    // length byte, but fine as text.
    const struct
    {
        const char *what;
        FormObject tree;
        bool text;
        bool binary;
    } cases[] = {
        {"property without a name", withProperty({}, FormValue::integer(1)), true, true},
        {"property named like a keyword", withProperty(u"End"_s, FormValue::integer(1)), true, false},
        {"Null in a list", objectWith(FormValue::list({FormValue::null()})), true, true},
        {"child position not an integer", stringPosition, true, true},
        {"collection order not an integer", objectWith(FormValue::collection({badOrder})), true, true},
        {"object name with a blank", spacedName, true, false},
        {"identifier starting with a digit", objectWith(FormValue::identifier(u"1st"_s)), true, false},
        // These would read back as another kind.
        {"identifier True", objectWith(FormValue::identifier(u"True"_s)), true, false},
        {"identifier false", objectWith(FormValue::identifier(u"false"_s)), true, false},
        {"identifier nil", objectWith(FormValue::identifier(u"nil"_s)), true, false},
        {"identifier NULL", objectWith(FormValue::identifier(u"NULL"_s)), true, false},
        {"identifier in a list", objectWith(FormValue::list({FormValue::identifier(u"Nil"_s)})), true, false},
        {"empty set element", objectWith(FormValue::set({u""_s})), true, true},
        {"name of 256 bytes", withProperty(QString(128, u'\u00E9'), FormValue::integer(1)), false, true},
        // Its length byte 00 would end the children: the binary form read back would differ.
        {"child without a class name", classlessChild, true, true},
    };
    for (const auto &c : cases) {
        if (c.text)
            EXPECT_THROW((void)zq::platform::writeTextForm(c.tree), FormError) << c.what;
        else
            EXPECT_NO_THROW((void)zq::platform::writeTextForm(c.tree)) << c.what;
        if (c.binary)
            EXPECT_THROW((void)zq::platform::writeBinaryForm(c.tree), FormError) << c.what;
        else
            EXPECT_NO_THROW((void)zq::platform::writeBinaryForm(c.tree)) << c.what;
    }
}

// The conversion checks each name the binary reader keeps once per role: a name that passes as a
// property name or set element must still be refused where it cannot be an identifier.
TEST(FormsWriters, ConversionChecksARepeatedNameInEachRole)
{
    // True appears as a set element, a property name and an identifier value. The first two roles
    // allow it, but as an identifier the text would read it as a boolean, so the conversion must
    // throw.
    FormObject object = objectWith(FormValue::set({u"True"_s}));
    object.properties.push_back({u"True"_s, FormValue::integer(1)});
    object.properties.push_back({u"Q"_s, FormValue::identifier(u"True"_s)});
    const QByteArray binary = zq::platform::writeBinaryForm(object);
    EXPECT_THROW((void)zq::platform::binaryFormToText(binary), FormError);
    // Without the identifier, the same name passes in the other two roles, and the conversion
    // matches writing the tree as text.
    object.properties.pop_back();
    EXPECT_EQ(zq::platform::binaryFormToText(zq::platform::writeBinaryForm(object)),
              zq::platform::writeTextForm(object));
}

} // namespace
