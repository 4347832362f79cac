// Damaged form input: every failure is the layer's own error and says where; nothing crashes,
// hangs or allocates what a length field claims.
#include "forms/zqFormConvert.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;
using zq::platform::FormBinaryError;
using zq::platform::FormError;
using zq::platform::FormResourceHeader;
using zq::platform::FormTextError;

// The tests below take the text of the fixture form every_kind.txt through this function and use
// it both as text input and, once converted, as binary input.
QString formFixture(const char *name);

namespace {

// The error reading data raises, or nothing when it reads.
std::optional<FormBinaryError> binaryError(QByteArrayView data)
{
    // Only FormBinaryError is caught. Any other exception escapes into gtest and fails the test,
    // which is how these tests check that damage surfaces as the layer's own error.
    try {
        (void)zq::platform::readBinaryForm(data);
    } catch (const FormBinaryError &error) {
        return error;
    }
    return std::nullopt;
}

// The text counterpart of binaryError: returns the FormTextError with its line and column, or
// nullopt when the text parses. Other exception types propagate and fail the test.
std::optional<FormTextError> textError(QStringView text)
{
    try {
        (void)zq::platform::readTextForm(text);
    } catch (const FormTextError &error) {
        return error;
    }
    return std::nullopt;
}

// Feeds every proper prefix of data, from length from up to data.size() - 1, to the binary reader.
// Each prefix must fail with 0 <= offset <= size. The full length is left out because the whole
// data must read. For 10 bytes and from 0, prefixes of 0 to 9 bytes are tried.
void expectTruncationsFail(const QByteArray &data, qsizetype from, const char *what)
{
    for (qsizetype size = from; size < data.size(); ++size) {
        const std::optional<FormBinaryError> error = binaryError(QByteArrayView(data).first(size));
        // A fatal assertion here returns from this helper only, so the remaining sizes are skipped
        // after the first prefix that reads; the calling test is still marked as failed.
        ASSERT_TRUE(error) << what << " cut to " << size << " bytes";
        EXPECT_GE(error->offset(), 0) << what << " cut to " << size << " bytes";
        // An offset equal to size is allowed because a reader that runs out of bytes can report
        // the position where the next byte was needed.
        EXPECT_LE(error->offset(), size) << what << " cut to " << size << " bytes";
    }
}

TEST(FormsDamaged, BinaryCutAtEveryByteFailsWithAnOffsetInside)
{
    const QString text = formFixture("every_kind.txt");
    // The same text written twice: without a resource header (stream) and with one (file). The
    // header is the only difference, so its length is file.size() - stream.size().
    const QByteArray stream = zq::platform::textFormToBinary(text);
    const QByteArray file = zq::platform::textFormToBinary(text, FormResourceHeader::Include);
    expectTruncationsFail(stream, 0, "stream");
    expectTruncationsFail(file, 0, "file");

    // A file whose header states the shortened size: the object itself is cut.
    const qsizetype headerSize = file.size() - stream.size();
    // Starting at headerSize keeps the header whole, so each cut holds the full header plus 0 to
    // stream.size() - 1 bytes of the object.
    for (qsizetype size = headerSize; size < file.size(); ++size) {
        QByteArray cut = file.left(size);
        // Overwrites the last four header bytes with the shortened object length as a
        // little-endian uint32, so the header's size agrees with the cut and the failure must come
        // from inside the object rather than from a size check.
        qToLittleEndian(std::uint32_t(size - headerSize), cut.data() + headerSize - 4);
        const std::optional<FormBinaryError> error = binaryError(cut);
        ASSERT_TRUE(error) << "file with its size cut to " << size << " bytes";
        // The offset must lie at or past headerSize, because with a consistent header the error
        // belongs to the object.
        EXPECT_GE(error->offset(), headerSize);
        EXPECT_LE(error->offset(), size);
    }
}

TEST(FormsDamaged, BinaryWithAnyByteChangedReadsOrFailsCleanly)
{
    const QByteArray file = zq::platform::textFormToBinary(formFixture("every_kind.txt"), FormResourceHeader::Include);
    // Every byte of the file form is replaced in turn by six values, giving file.size() * 6
    // conversions, each of which must either succeed or throw a FormError; a crash or a foreign
    // exception fails the test.
    for (qsizetype i = 0; i < file.size(); ++i) {
        const auto original = static_cast<unsigned char>(file[i]);
        // original ^ 0x80 always differs from the original byte. The fixed values may equal it,
        // and such a row is simply undamaged input.
        for (const unsigned char replacement : {0x00, 0x01, 0x7F, 0xF7, 0xFF, original ^ 0x80}) {
            QByteArray damaged = file;
            damaged[i] = char(replacement);
            // What still reads must also convert, or refuse with the layer's error.
            try {
                (void)zq::platform::binaryFormToText(damaged);
            } catch (const FormError &) {
            }
        }
    }
}

TEST(FormsDamaged, BinaryErrorsNameTheOffendingField)
{
    // TPF0, class "TA", name "A", property "P"; the value's tag is at offset 11.
    const QByteArray head = QByteArray::fromHex("54 50 46 30 02 54 41 01 41 01 50");
    // Appended after the value under test. The last case shows that head plus one value plus ends
    // is a whole root, so in these rows only the value is at fault.
    const QByteArray ends = QByteArray::fromHex("00 00");
    const struct
    {
        const char *what;
        QByteArray data;
        // Where the error must point. head is 11 bytes long, so 11 is the value's tag and 12 the
        // first byte after it.
        qint64 offset;
        // Matched with contains, so the wording around this fragment may change without breaking
        // the test.
        const char *message;
    } cases[] = {
        {"empty", {}, 0, "4 bytes needed, 0 left"},
        {"wrong signature", QByteArray::fromHex("54 50 46 31 02 54 41 00 00 00"), 0, "signature"},
        {"resource of another type", QByteArray::fromHex("FF 03 00 41 00 30 10 04 00 00 00") + head, 1, "RCDATA"},
        {"resource name without its zero", QByteArray::fromHex("FF 0A 00 41 42"), 3, "terminating zero"},
        {"resource size past the end", QByteArray::fromHex("FF 0A 00 41 00 30 10 FF 00 00 00") + head, 7, "resource size 255"},
        {"unknown tag", head + QByteArray::fromHex("16") + ends, 11, "unknown value tag 22"},
        {"long string past the end", head + QByteArray::fromHex("0C 10 00 00 00 61") + ends, 12, "length 16 runs past"},
        {"negative length", head + QByteArray::fromHex("0A FF FF FF FF") + ends, 12, "negative length -1"},
        {"wide string of 2^31 units", head + QByteArray::fromHex("12 FF FF FF 7F 41 00") + ends, 12, "runs past"},
        {"string past the end", head + QByteArray::fromHex("06 05 41 42"), 13, "5 bytes needed, 2 left"},
        {"name that is not UTF-8", QByteArray::fromHex("54 50 46 30 02 54 41 01 41 01 FF 08 00 00"), 9, "not UTF-8"},
        {"UTF-8 string with a surrogate", head + QByteArray::fromHex("14 03 00 00 00 ED A0 80") + ends, 12, "UTF-8"},
        {"unknown object flags", QByteArray::fromHex("54 50 46 30 F8 02 54 41 00 00 00"), 4, "unknown object flags 8"},
        {"child position not an integer", QByteArray::fromHex("54 50 46 30 F2 06 01 32 02 54 41 00 00 00"), 5, "not an integer"},
        {"collection item without tag 1", head + QByteArray::fromHex("0E 05") + ends, 12, "must start with tag 1"},
        {"list without its end", head + QByteArray::fromHex("01 02 05"), 14, "1 bytes needed, 0 left"},
        {"data after the root object", head + QByteArray::fromHex("08") + ends + QByteArray(1, '\0'), 14, "after the end of the root"},
    };
    for (const auto &c : cases) {
        const std::optional<FormBinaryError> error = binaryError(c.data);
        ASSERT_TRUE(error) << c.what;
        // error->what() is streamed so a failing row shows the full message next to the wrong
        // offset.
        EXPECT_EQ(error->offset(), c.offset) << c.what << ": " << error->what();
        EXPECT_TRUE(error->message().contains(QLatin1StringView(c.message))) << c.what << ": " << error->what();
    }
}

TEST(FormsDamaged, NestingIsBoundedInBothForms)
{
    const int limit = zq::platform::formMaxNesting;
    // chain(n) opens n objects, each inside the previous and indented two spaces per level, then
    // closes them in reverse. chain(2) is "object TA\n  object TA\n  end\nend\n".
    const auto chain = [](int depth) {
        QString text;
        for (int i = 0; i < depth; ++i)
            text += QString(i * 2, u' ') + u"object TA\n"_s;
        for (int i = depth - 1; i >= 0; --i)
            text += QString(i * 2, u' ') + u"end\n"_s;
        return text;
    };
    // The deepest chain of objects reads and writes in both forms.
    const QString deepest = chain(limit);
    // text to binary and back with LF breaks must reproduce the chain character for character, so
    // the text writer's indent and breaks match the chain's.
    EXPECT_EQ(zq::platform::binaryFormToText(zq::platform::textFormToBinary(deepest), zq::platform::LineBreak::Lf),
              deepest);

    const QString tooDeep = chain(limit + 1);
    std::optional<FormTextError> textFailure = textError(tooDeep);
    ASSERT_TRUE(textFailure);
    // There is one object per line, so the first object past the limit is the one on line limit +
    // 1.
    EXPECT_EQ(textFailure->line(), limit + 1);
    // After the 4-byte TPF0 come limit + 1 copies of a five-byte object opening and then limit + 1
    // zero bytes. The copy past the limit starts at 4 + 5 * limit.
    QByteArray binary("TPF0");
    for (int i = 0; i <= limit; ++i)
        binary += QByteArray::fromHex("02 54 41 00 00");
    binary += QByteArray(limit + 1, '\0');
    std::optional<FormBinaryError> binaryFailure = binaryError(binary);
    ASSERT_TRUE(binaryFailure);
    EXPECT_EQ(binaryFailure->offset(), 4 + 5 * limit);
    EXPECT_TRUE(binaryFailure->message().contains(u"nesting"_s));

    // A hundred thousand opening brackets: refused long before the stack runs out.
    textFailure = textError(u"object A: TA\n  P = "_s + QString(100000, u'(') + u"\nend\n"_s);
    ASSERT_TRUE(textFailure);
    EXPECT_TRUE(textFailure->message().contains(u"nesting"_s));
    binaryFailure = binaryError(QByteArray::fromHex("54 50 46 30 02 54 41 01 41 01 50") + QByteArray(100000, '\x01'));
    ASSERT_TRUE(binaryFailure);
    EXPECT_TRUE(binaryFailure->message().contains(u"nesting"_s));
}

TEST(FormsDamaged, ListsAndCollectionsNestDeepWithinTheirLimitButAHostileNestingIsRefused)
{
    const int limit = zq::platform::formMaxValueNesting;
    // A property of lists nested to the limit, and collections whose items hold collections, in an
    // object nested far down: every form reads and writes it.
    const auto lists = [](int depth) { return QString(depth, u'(') + u"1"_s + QString(depth, u')'); };
    // collections(1) is "<item P = 1 end>", and collections(2) wraps that as "<item C = <item P =
    // 1 end> end>", so depth counts collection levels.
    const auto collections = [](int depth) {
        QString text = u"<item P = 1 end>"_s;
        for (int i = 1; i < depth; ++i)
            text = u"<item C = "_s + text + u" end>"_s;
        return text;
    };
    const auto form = [](int objects, const QString &value) {
        QString text;
        for (int i = 0; i < objects; ++i)
            text += u"object TA\n"_s;
        text += u"V = "_s + value + u"\n"_s;
        for (int i = 0; i < objects; ++i)
            text += u"end\n"_s;
        return text;
    };
    for (const QString &value : {lists(limit), collections(limit)}) {
        // 100 enclosing objects sit above the value, so the value limit is reached inside a deep
        // object chain.
        const QString text = form(100, value);
        const QByteArray binary = zq::platform::textFormToBinary(text);
        // The binary must survive binary to text to binary byte for byte, and writing the parsed
        // text tree must give the same text as converting the binary.
        EXPECT_EQ(zq::platform::textFormToBinary(zq::platform::binaryFormToText(binary)), binary);
        EXPECT_EQ(zq::platform::writeTextForm(zq::platform::readTextForm(text)),
                  zq::platform::binaryFormToText(binary));
    }

    // One level deeper is refused by both readers and both writers, naming the limit.
    const QString limitText = u"%1 levels"_s.arg(limit);
    for (const QString &value : {lists(limit + 1), collections(limit + 1)}) {
        const std::optional<FormTextError> failure = textError(form(1, value));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->line(), 2);
        EXPECT_TRUE(failure->message().contains(limitText)) << failure->what();
        // Built directly, not parsed, so the writers' own depth check is tested. list({}) is one
        // level and the loop adds limit more, giving limit + 1.
        zq::platform::FormObject tree;
        tree.className = u"TA"_s;
        tree.properties.push_back({u"V"_s, zq::platform::FormValue::list({})});
        for (int i = 0; i < limit; ++i)
            tree.properties[0].value = zq::platform::FormValue::list({tree.properties[0].value});
        // Both writers run in turn. Each must throw a FormError naming the limit, and a normal
        // return is recorded by ADD_FAILURE.
        for (const auto &write : std::initializer_list<std::function<void()>>{
                 [&] { (void)zq::platform::writeTextForm(tree); }, [&] { (void)zq::platform::writeBinaryForm(tree); }}) {
            try {
                write();
                ADD_FAILURE() << "a tree nested too deep was written";
            } catch (const FormError &error) {
                EXPECT_TRUE(error.message().contains(limitText)) << error.what();
            }
        }
    }

    // The hostile form: 200 KB of one-byte items inside lists nested 240 deep would make a text of
    // about 100 MB. The binary reader refuses it at the list one level past the limit.
    QByteArray hostile = QByteArray::fromHex("54 50 46 30 02 54 41 01 41 01 50");
    // The 11-byte head, then 240 bytes of 0x01, 200000 bytes of 0x08, and 242 zero bytes.
    hostile += QByteArray(240, '\x01') + QByteArray(200000, '\x08') + QByteArray(240, '\0') + QByteArray(2, '\0');
    try {
        (void)zq::platform::binaryFormToText(hostile);
        ADD_FAILURE() << "the hostile form was converted";
    } catch (const FormBinaryError &error) {
        // 11 + limit is the (limit + 1)-th of the 240 repeated bytes, counting from 0 after the
        // head. That offset lies inside the run only while the limit is below 240.
        EXPECT_EQ(error.offset(), 11 + limit);
        EXPECT_TRUE(error.message().contains(limitText)) << error.what();
    }
}

TEST(FormsDamaged, TextErrorsNameLineAndColumn)
{
    const struct
    {
        QString text;
        int line;
        int column;
        const char *message;
    } cases[] = {
        {u""_s, 1, 1, "holds no object"},
        {u"  \n  "_s, 2, 3, "holds no object"},
        {u"thing A: TA\nend\n"_s, 1, 1, "object, inherited or inline expected"},
        {u"object A: TA [x]\nend\n"_s, 1, 15, "a child position expected"},
        {u"object A: TA\n  Caption = 'abc\nend\n"_s, 2, 13, "unterminated string"},
        {u"object A: TA\n  Left = 1\n"_s, 3, 1, "\"end\" of object \"A\" expected"},
        {u"object A: TA\n  Items = (\n    1\nend\n"_s, 5, 1, "')' expected"},
        {u"object A: TA\n  Left = @\nend\n"_s, 2, 10, "a value expected"},
        {u"object A: TA\n  Left 0\nend\n"_s, 2, 8, "'=' expected"},
        {u"object A: TA\n  Tag = 99999999999999999999\nend\n"_s, 2, 9, "out of range"},
        {u"object A: TA\n  Tag = 1e99999\nend\n"_s, 2, 9, "out of range"},
        {u"object A: TA\n  Tag = 1e300c\nend\n"_s, 2, 9, "currency out of range"},
        {u"object A: TA\n  F = 1.5x\nend\n"_s, 2, 7, "invalid number"},
        {u"object A: TA\n  Tag = $\nend\n"_s, 2, 9, "a hex digit expected"},
        {u"object A: TA\n  Tag = -$x\nend\n"_s, 2, 9, "a hex digit expected"},
        {u"object A: TA\n  Tag = $1FG\nend\n"_s, 2, 9, "invalid number"},
        {u"object A: TA\n  Tag = $8000000000000000\nend\n"_s, 2, 9, "out of range"},
        {u"object A: TA\n  Tag = $1.5\nend\n"_s, 2, 9, "invalid number"},
        {u"object A: TA\n  C = #70000\nend\n"_s, 2, 7, "above 65535"},
        {u"object A: TA\n  D = {ABC}\nend\n"_s, 2, 11, "odd number of hex digits"},
        {u"object A: TA\n  D = {AG}\nend\n"_s, 2, 9, "a hex digit or '}' expected"},
        {u"object A: TA\n  D = {AB\n"_s, 3, 1, "'}' expected but the text ends"},
        {u"object A: TA\n  object B: TB\n  end\n  Left = 1\nend\n"_s, 4, 3, "after the child objects"},
        {u"object A: TA\nend\nx"_s, 3, 1, "after the end of the root"},
        {u"object A: TA\n  L = (Null)\nend\n"_s, 2, 8, "cannot hold Null"},
        {u"object A: TA\n  C = <\n    Width = 1\n  >\nend\n"_s, 3, 5, "\"item\" or '>' expected"},
        {u"object A: TA\n  C = <\n    item\n  >\nend\n"_s, 4, 3, "a property or \"end\" expected"},
        {u"object A: TA\n  S = [a b]\nend\n"_s, 2, 10, "',' or ']' expected"},
        {u"object A: TA\r  S = 'a' +\r  Left = 1\rend\r"_s, 3, 3, "a string expected after '+'"},
        {u"object A: TA\r\n  X = 1\r\n  Y\r\nend"_s, 4, 1, "'=' expected"},
    };
    for (const auto &c : cases) {
        const std::optional<FormTextError> error = textError(c.text);
        // The text is printed so a failing row can be found among the cases.
        ASSERT_TRUE(error) << c.text.toStdString();
        EXPECT_EQ(error->line(), c.line) << error->what();
        EXPECT_EQ(error->column(), c.column) << error->what();
        EXPECT_TRUE(error->message().contains(QLatin1StringView(c.message))) << error->what();
    }
}

TEST(FormsDamaged, TextCutAtEveryCharacterBeforeTheLastEndFails)
{
    const QString text = formFixture("every_kind.txt");
    const qsizetype lastEnd = text.lastIndexOf(u"end"_s);
    // lastIndexOf gives -1 when "end" is missing. The assertion stops the test before first() is
    // given a size it cannot take.
    ASSERT_GT(lastEnd, 0);
    // Every prefix that ends before the final "end" is complete must fail. The prefix that ends
    // right after it must read, so no line break is needed after that word.
    for (qsizetype size = 0; size < lastEnd + 3; ++size)
        EXPECT_TRUE(textError(QStringView(text).first(size))) << "cut to " << size << " characters";
    EXPECT_FALSE(textError(QStringView(text).first(lastEnd + 3)));
}

} // namespace
