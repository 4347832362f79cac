/*
 * Tests TextFile, which reads a text file while detecting its encoding and line-break style, and
 * writes text back in a chosen encoding and style. A file's encoding is taken from a byte-order
 * mark, or else from whether its bytes are valid UTF-8, with Windows-1252 as the fallback. A
 * TextFile keeps the encoding and line break found by read(), so a later write() with the same
 * object reproduces the original bytes. The fixture gives each test a temporary folder, plus
 * helpers that write and read raw bytes and list the folder.
 */
#include "textfile/zqTextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using zq::platform::LineBreak;
using zq::platform::TextEncoding;
using zq::platform::TextFile;
using zq::platform::TextFileError;

// Readable failure messages; static so the other test file can have its own.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Bytes are printed in hex, so a mismatch in NULs or high bytes is visible.
static void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << bytes.toHex(' ').toStdString();
}

namespace zq::platform {

static void PrintTo(TextEncoding encoding, std::ostream *os)
{
    // The table is indexed by the enumerator's number, so its order must follow the order of
    // TextEncoding.
    constexpr const char *names[] = {"Utf8", "Utf8Bom", "Utf16LE", "Utf16BE", "Windows1252", "Latin1"};
    *os << names[int(encoding)];
}

static void PrintTo(LineBreak lineBreak, std::ostream *os)
{
    *os << (lineBreak == LineBreak::CrLf ? "CrLf" : "Lf");
}

} // namespace zq::platform

namespace {

// QByteArray from a literal that may hold NUL bytes.
template <std::size_t N>
QByteArray bytesOf(const char (&literal)[N])
{
    // N counts the literal's closing NUL, so N - 1 drops only that one. Embedded NULs are kept,
    // which a plain const char* constructor would cut at.
    return QByteArray(literal, N - 1);
}

class TextFileTest : public testing::Test
{
protected:
    QString path(const QString &name = QStringLiteral("file.txt")) const
    {
        return m_dir.filePath(name);
    }

    void writeBytes(const QString &fileName, const QByteArray &bytes) const
    {
        QFile file(fileName);
        // The file is closed, and so flushed, when it goes out of scope at the end of the
        // function.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
        file.write(bytes);
    }

    QByteArray readBytes(const QString &fileName) const
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList entries() const
    {
        // Hidden entries are listed too, so a leftover temporary file cannot slip past the check.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

TEST_F(TextFileTest, DetectsEncodingFromBomOrContent)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        TextEncoding encoding;
        QString text;
    } cases[] = {
        {"UTF-8 BOM", bytesOf("\xEF\xBB\xBFK\xC3\xA4se"), TextEncoding::Utf8Bom, u"Käse"_s},
        {"UTF-16LE BOM with a surrogate pair", bytesOf("\xFF\xFEK\0\xE4\0\x3D\xD8\x00\xDE"),
         TextEncoding::Utf16LE, u"Kä😀"_s},
        {"UTF-16BE BOM", bytesOf("\xFE\xFF\0K\0\xE4\x20\xAC"), TextEncoding::Utf16BE, u"Kä€"_s},
        {"valid UTF-8 without BOM", bytesOf("K\xC3\xA4se \xE2\x82\xAC"), TextEncoding::Utf8,
         u"Käse €"_s},
        {"plain ASCII", bytesOf("abc"), TextEncoding::Utf8, u"abc"_s},
        {"empty file", QByteArray(), TextEncoding::Utf8, QString()},
        {"invalid UTF-8 falls back to Windows-1252", bytesOf("\x80 5 \xE4 \x9F \x81"),
         TextEncoding::Windows1252, u"€ 5 ä Ÿ \u0081"_s},
        {"UTF-8 cut off at the end is not UTF-8", bytesOf("abc\xE2\x82"), TextEncoding::Windows1252,
         u"abcâ‚"_s},
        {"UTF-8 BOM then invalid bytes keeps UTF-8", bytesOf("\xEF\xBB\xBF" "a\x80"),
         TextEncoding::Utf8Bom, u"a\uFFFD"_s},
        {"a second BOM after the first is text", bytesOf("\xEF\xBB\xBF\xEF\xBB\xBF" "a"),
         TextEncoding::Utf8Bom, u"\uFEFFa"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path(), c.bytes);
        TextFile file(path());
        EXPECT_EQ(file.read(), c.text);
        EXPECT_EQ(file.encoding(), c.encoding);
    }
}

TEST_F(TextFileTest, RecordsTheStyleOfTheFirstLineBreak)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        LineBreak before;
        LineBreak after;
    } cases[] = {
        {"CR LF first", "a\r\nb\nc", LineBreak::Lf, LineBreak::CrLf},
        {"LF first", "a\nb\r\nc", LineBreak::CrLf, LineBreak::Lf},
        {"no break keeps the setting", "abc", LineBreak::CrLf, LineBreak::CrLf},
        {"lone CR keeps the setting", "a\rb\r\n", LineBreak::Lf, LineBreak::Lf},
        {"UTF-16 CR LF", bytesOf("\xFF\xFE" "a\0\r\0\n\0"), LineBreak::Lf, LineBreak::CrLf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path(), c.bytes);
        TextFile file(path(), TextEncoding::Utf8, c.before);
        (void)file.read();
        EXPECT_EQ(file.lineBreak(), c.after);
    }
}

// Each row writes in one encoding and line-break style; the bytes must be exactly these, and
// reading them back and writing again with what was detected must give the same bytes.
TEST_F(TextFileTest, WritesEachEncodingAndLineBreakAndReadsBackTheSameBytes)
{
    const QString mixedBreaks = u"ä\r\nb\rc\nd"_s;
    const struct
    {
        const char *what;
        TextEncoding encoding;
        LineBreak lineBreak;
        QString text;
        QByteArray bytes;
        TextEncoding detected;
    } cases[] = {
        {"UTF-8, LF", TextEncoding::Utf8, LineBreak::Lf, mixedBreaks,
         bytesOf("\xC3\xA4\nb\nc\nd"), TextEncoding::Utf8},
        {"UTF-8 with BOM, CR LF", TextEncoding::Utf8Bom, LineBreak::CrLf, mixedBreaks,
         bytesOf("\xEF\xBB\xBF\xC3\xA4\r\nb\r\nc\r\nd"), TextEncoding::Utf8Bom},
        {"UTF-16LE, CR LF", TextEncoding::Utf16LE, LineBreak::CrLf, mixedBreaks,
         bytesOf("\xFF\xFE\xE4\0\r\0\n\0b\0\r\0\n\0c\0\r\0\n\0d\0"), TextEncoding::Utf16LE},
        {"UTF-16BE, LF", TextEncoding::Utf16BE, LineBreak::Lf, mixedBreaks,
         bytesOf("\xFE\xFF\0\xE4\0\n\0b\0\n\0c\0\n\0d"), TextEncoding::Utf16BE},
        {"Windows-1252, CR LF, trailing break kept", TextEncoding::Windows1252, LineBreak::CrLf,
         u"€ä\nŸ\n"_s, bytesOf("\x80\xE4\r\n\x9F\r\n"), TextEncoding::Windows1252},
        {"Latin-1, LF", TextEncoding::Latin1, LineBreak::Lf, mixedBreaks,
         bytesOf("\xE4\nb\nc\nd"), TextEncoding::Windows1252},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TextFile(path(), c.encoding, c.lineBreak).write(c.text);
        // The first write must give exactly the expected bytes before the round trip is worth
        // checking.
        ASSERT_EQ(readBytes(path()), c.bytes);

        TextFile reread(path());
        const QString text = reread.read();
        EXPECT_EQ(reread.encoding(), c.detected);
        EXPECT_EQ(reread.lineBreak(), c.lineBreak);
        // Writing with the encoding and line break detected on the read must give the same bytes.
        reread.write(text);
        EXPECT_EQ(readBytes(path()), c.bytes);
    }
}

TEST_F(TextFileTest, EveryWindows1252ByteSurvivesReadAndWrite)
{
    QByteArray bytes;
    // The high bytes 0x80 to 0xFF in order are not valid UTF-8, so the file is read as
    // Windows-1252. Bytes the code page leaves unassigned must also map back to themselves.
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(char(b));
    writeBytes(path(), bytes);

    TextFile file(path());
    const QString text = file.read();
    ASSERT_EQ(file.encoding(), TextEncoding::Windows1252);
    file.write(text);
    EXPECT_EQ(readBytes(path()), bytes);
}

TEST_F(TextFileTest, RefusesCharactersTheCodePageLacksAndLeavesTheFileAlone)
{
    const struct
    {
        const char *what;
        TextEncoding encoding;
        QString text;
        const char *codePoint;
    } cases[] = {
        {"Latin A with macron in 1252", TextEncoding::Windows1252, u"ok Ā"_s, "U+0100"},
        {"U+0080 in 1252 (its byte 0x80 is the euro sign)", TextEncoding::Windows1252,
         u"\u0080"_s, "U+0080"},
        {"character beyond the BMP in 1252", TextEncoding::Windows1252, u"a😀"_s, "U+1f600"},
        {"euro sign in Latin-1", TextEncoding::Latin1, u"€"_s, "U+20ac"},
    };
    writeBytes(path(), "old");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            TextFile(path(), c.encoding).write(c.text);
            ADD_FAILURE() << "no error";
        } catch (const TextFileError &e) {
            EXPECT_TRUE(e.message().contains(path())) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.codePoint))) << e.what();
        }
        // The failed write leaves the earlier content in place, checked after every case.
        EXPECT_EQ(readBytes(path()), "old");
    }
}

TEST_F(TextFileTest, UnreadableAndUnwritableFilesRaiseWithTheFileName)
{
    // A UTF-16LE BOM followed by three bytes, so the UTF-16 data cannot be whole units.
    writeBytes(path(u"odd.txt"_s), bytesOf("\xFF\xFE" "a\0b"));
    const QString missingFolderFile = path(u"missing/file.txt"_s);
    const struct
    {
        const char *what;
        QString fileName;
        bool write;
    } cases[] = {
        {"missing file", path(u"missing.txt"_s), false},
        {"a folder", m_dir.path(), false},
        {"UTF-16 with an odd byte count", path(u"odd.txt"_s), false},
        {"write into a missing folder", missingFolderFile, true},
        {"write over a folder", m_dir.path(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TextFile file(c.fileName);
        try {
            if (c.write)
                file.write(u"x"_s);
            else
                (void)file.read();
            ADD_FAILURE() << "no error";
        } catch (const TextFileError &e) {
            // The error carries the file name exactly as it was given, and its message includes
            // that name.
            EXPECT_EQ(e.fileName(), c.fileName);
            EXPECT_TRUE(e.message().contains(c.fileName)) << e.what();
        }
    }
}

TEST_F(TextFileTest, WriteReplacesTheFileAndLeavesNoTemporaryFile)
{
    writeBytes(path(), "old content that is longer");
    // The shorter new text must replace all of the old content, not just overwrite its start.
    TextFile(path()).write(u"new"_s);
    EXPECT_EQ(readBytes(path()), "new");
    EXPECT_EQ(entries(), QStringList{u"file.txt"_s});
}

TEST(TextFileSplitLines, AcceptsCrLfLfAndLoneCr)
{
    const struct
    {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString(), {}},
        {u"a"_s, {u"a"_s}},
        {u"a\r\nb\nc\rd"_s, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {u"a\n"_s, {u"a"_s}},
        {u"\n"_s, {QString()}},
        {u"a\n\nb"_s, {u"a"_s, QString(), u"b"_s}},
        {u"a\r\r\n"_s, {u"a"_s, QString()}},
        {u"\r\n\r\n"_s, {QString(), QString()}},
        {u"a\n\rb"_s, {u"a"_s, QString(), u"b"_s}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextFile::splitLines(c.text), c.lines) << qPrintable(c.text.toUtf8().toPercentEncoding());
}

} // namespace
