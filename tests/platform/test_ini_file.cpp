/*
 * Tests IniFile, a reader and writer of INI text with profile-style lookup: names match without
 * regard to case or surrounding blanks, the first duplicate wins, and values are trimmed and lose
 * one pair of quotes. Each test gets IniFileTest's fresh temporary folder, along with helpers that
 * write raw bytes there, read them back and list the folder's entries. Most tests write bytes,
 * open an IniFile on them, read or change it, call updateFile and then compare the exact bytes on
 * disk, so layout, encoding and line breaks are checked byte for byte. The write modes are
 * covered: OnUpdate saves on updateFile, WriteThrough saves on each change, and an empty name
 * keeps everything in memory. Bad names or values raise IniFileError, and files that cannot be
 * read or written raise TextFileError.
 */
#include "inifile/zqIniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using zq::platform::IniFile;
using zq::platform::IniFileError;
using zq::platform::IniWriteMode;
using zq::platform::TextFileError;

// Readable failure messages; static so the other test file can have its own.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Bytes are streamed raw, not escaped, so a mismatch in readBytes shows the file text itself.
static void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace {

// Keeps N - 1 bytes, the literal without its terminating zero, including embedded zeros. A
// QByteArray built from a plain char pointer stops at the first zero, which would cut the UTF-16
// samples. bytesOf("a\0b") gives 3 bytes.
template <std::size_t N>
QByteArray bytesOf(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// Each test gets a new QTemporaryDir, which is removed with the fixture. Most tests use the
// default name test.ini inside it.
class IniFileTest : public testing::Test
{
protected:
    // A name may include a subfolder, as in later1/test.ini, and that subfolder need not exist.
    QString path(const QString &name = u"test.ini"_s) const { return m_dir.filePath(name); }

    // WriteOnly replaces any earlier content. A fatal assertion here returns from this helper
    // only.
    void writeBytes(const QByteArray &bytes, const QString &name = u"test.ini"_s) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
        file.write(bytes);
    }

    // A missing file and an empty file both give an empty array. Tests that must tell them apart
    // use QFile::exists.
    QByteArray readBytes(const QString &name = u"test.ini"_s) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList entries() const
    {
        // Hidden entries are listed too, so a temporary file left behind by a save would show up.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

// A file with most of what the reader has to get right; the rows below read it.
constexpr char readingSample[] = "; logon aliases\n"
                                 "Stray=before any section\n"
                                 "[Alias1]\n"
                                 "  User = Smith  \n"
                                 "Pass=\"a b\"\n"
                                 "Lone=\"x\n"
                                 "Inner=a \"b\" c\n"
                                 "Empty=\n"
                                 "Padded = \" p \" \n"
                                 "Eq=a=b\n"
                                 "\tTab\t=\tv\t\n"
                                 "Inline=v ; not a comment\n"
                                 "no equals sign here\n"
                                 "= no key\n"
                                 ";User=commented\n"
                                 "[ Other ] trailing text\n"
                                 "#Key=hashed\n"
                                 "KEY=1\n";

TEST_F(IniFileTest, ReadsWithProfileSemantics)
{
    writeBytes(readingSample);
    // readingSample covers blanks, quotes, comments, malformed lines, a key before any section and
    // a repeated section spelled with other case.
    const IniFile ini(path());
    const struct
    {
        const char *what;
        QString section;
        QString key;
        QString expected;
    } cases[] = {
        {"key and value trimmed", u"Alias1"_s, u"User"_s, u"Smith"_s},
        {"section and key case-insensitive", u"ALIAS1"_s, u"user"_s, u"Smith"_s},
        {"names passed in are trimmed", u" alias1 "_s, u" USER\t"_s, u"Smith"_s},
        {"one pair of quotes stripped", u"alias1"_s, u"Pass"_s, u"a b"_s},
        {"a lone quote stays", u"alias1"_s, u"Lone"_s, u"\"x"_s},
        {"inner quotes stay", u"alias1"_s, u"Inner"_s, u"a \"b\" c"_s},
        {"empty value is not the default", u"alias1"_s, u"Empty"_s, QString()},
        {"blanks inside quotes kept", u"alias1"_s, u"Padded"_s, u" p "_s},
        {"split at the first =", u"alias1"_s, u"Eq"_s, u"a=b"_s},
        {"tabs trimmed", u"alias1"_s, u"Tab"_s, u"v"_s},
        {"no inline comments", u"alias1"_s, u"Inline"_s, u"v ; not a comment"_s},
        {"section name trimmed inside brackets", u"other"_s, u"key"_s, u"1"_s},
        {"# comment is no key", u"Other"_s, u"#Key"_s, u"<default>"_s},
        {"; comment is no key", u"Alias1"_s, u";User"_s, u"<default>"_s},
        {"key before any section is unreachable", QString(), u"Stray"_s, u"<default>"_s},
        {"missing key", u"Alias1"_s, u"Nope"_s, u"<default>"_s},
        {"missing section", u"Nope"_s, u"User"_s, u"<default>"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row reads with "<default>" as the fallback. valueExists must be true exactly when
        // that fallback did not come back, so the Empty row counts as present.
        EXPECT_EQ(ini.readString(c.section, c.key, u"<default>"_s), c.expected);
        EXPECT_EQ(ini.valueExists(c.section, c.key), c.expected != u"<default>"_s);
    }

    // Sections come in file order with their stored case. Stray, placed before any section,
    // belongs to none.
    EXPECT_EQ(ini.readSections(), (QStringList{u"Alias1"_s, u"Other"_s}));
    EXPECT_TRUE(ini.sectionExists(u"other"_s));
    EXPECT_FALSE(ini.sectionExists(u"Stray"_s));
    // Only lines with a key before '=' count, so ";User", "no equals sign here" and "= no key" are
    // absent, and keys keep their stored case.
    EXPECT_EQ(ini.readSection(u"alias1"_s),
              (QStringList{u"User"_s, u"Pass"_s, u"Lone"_s, u"Inner"_s, u"Empty"_s, u"Padded"_s,
                           u"Eq"_s, u"Tab"_s, u"Inline"_s}));
    // Values come out as readString gives them, trimmed and unquoted, so Pass="a b" becomes
    // "Pass=a b".
    EXPECT_EQ(ini.readSectionValues(u"Other"_s), QStringList{u"KEY=1"_s});
    EXPECT_EQ(ini.readSectionValues(u"alias1"_s).mid(0, 3),
              (QStringList{u"User=Smith"_s, u"Pass=a b"_s, u"Lone=\"x"_s}));
}

TEST_F(IniFileTest, FirstDuplicateWinsAndWritesChangeIt)
{
    writeBytes("[S]\n"
               "k=first\n"
               "K=second\n"
               "[s]\n"
               "k=hidden\n"
               "other=hidden\n");
    IniFile ini(path());
    // "K=second" matches k without regard to case, and [s] matches [S], yet the first line in the
    // first section wins.
    EXPECT_EQ(ini.readString(u"s"_s, u"k"_s), u"first"_s);
    EXPECT_EQ(ini.readSection(u"s"_s), QStringList{u"k"_s});
    EXPECT_EQ(ini.readSections(), QStringList{u"S"_s});
    // Keys under the repeated [s] are not visible: the second section is not merged into the
    // first.
    EXPECT_FALSE(ini.valueExists(u"s"_s, u"other"_s));

    // The write changes the line that won and keeps its stored "k" although "K" was passed. The
    // shadowed lines keep their bytes.
    ini.writeString(u"S"_s, u"K"_s, u"changed"_s);
    ini.updateFile();
    EXPECT_EQ(readBytes(), "[S]\nk=changed\nK=second\n[s]\nk=hidden\nother=hidden\n");

    ini.deleteKey(u"s"_s, u"k"_s);
    // After deleteKey no k is found, although "K=second" followed it. Erasing S then leaves an
    // empty file, so the duplicate key and the repeated [s] with its lines are all removed.
    EXPECT_FALSE(ini.valueExists(u"S"_s, u"k"_s));
    ini.eraseSection(u"S"_s);
    EXPECT_FALSE(ini.sectionExists(u"S"_s));
    ini.updateFile();
    EXPECT_EQ(readBytes(), "");
}

// Rows accept an optional sign, decimal or 0x hex, surrounding blanks and one pair of quotes. Hex
// up to 0xFFFFFFFF wraps into int, so 0xFFFFFFFF gives -1. Decimal outside int, trailing text,
// fractions, a blank after the sign and non-ASCII digits give the default.
TEST_F(IniFileTest, ReadsIntegersLikeWindows)
{
    const struct
    {
        const char *value;
        int expected;
    } cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {" 7 ", 7},
        {"\"8\"", 8},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0xFFFFFFFF", -1},
        {"0x80000000", -2147483647 - 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -99},
        {"0x100000000", -99},
        {"99999999999999999999", -99},
        {"12abc", -99},
        {"abc", -99},
        {"", -99},
        {"0x", -99},
        {"0x1G", -99},
        {"1.5", -99},
        {"- 1", -99},
        {"--1", -99},
        {"\xD9\xA3", -99}, // Arabic-Indic digit three
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // test.ini is rewritten for each row and a new IniFile is opened, so every value is read
        // fresh from disk.
        writeBytes(QByteArray("[n]\nv=") + c.value + '\n');
        EXPECT_EQ(IniFile(path()).readInteger(u"n"_s, u"v"_s, -99), c.expected);
    }

    IniFile ini;
    EXPECT_EQ(ini.readInteger(u"n"_s, u"missing"_s, 12), 12);
    // INT_MIN has to survive the round trip through its decimal text, "-2147483648", and back.
    ini.writeInteger(u"n"_s, u"v"_s, -2147483647 - 1);
    EXPECT_EQ(ini.readString(u"n"_s, u"v"_s), u"-2147483648"_s);
    EXPECT_EQ(ini.readInteger(u"n"_s, u"v"_s, 0), -2147483647 - 1);
}

// Each file holds the same section; reading must give the same values whatever the encoding and
// line breaks, and a rewrite keeps the file's encoding, mark and line breaks.
TEST_F(IniFileTest, ReadsEachEncodingAndRewritesInItsOwn)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        QByteArray rewritten;
    } cases[] = {
        {"UTF-8, LF", "[K\xC3\xA4se]\nName=Gr\xC3\xBC\xC3\x9F" "e\n",
         "[K\xC3\xA4se]\nName=Gr\xC3\xBC\xC3\x9F" "e\nNew=1\n"},
        {"UTF-8, CR LF", "[K\xC3\xA4se]\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\n",
         "[K\xC3\xA4se]\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\nNew=1\r\n"},
        {"UTF-8 with BOM, CR LF", "\xEF\xBB\xBF[K\xC3\xA4se]\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\n",
         "\xEF\xBB\xBF[K\xC3\xA4se]\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\nNew=1\r\n"},
        {"UTF-16LE with BOM, CR LF",
         bytesOf("\xFF\xFE[\0K\0\xE4\0s\0e\0]\0\r\0\n\0N\0a\0m\0e\0=\0G\0r\0\xFC\0\xDF\0e\0\r\0\n\0"),
         bytesOf("\xFF\xFE[\0K\0\xE4\0s\0e\0]\0\r\0\n\0N\0a\0m\0e\0=\0G\0r\0\xFC\0\xDF\0e\0\r\0\n\0"
                 "N\0e\0w\0=\0" "1\0\r\0\n\0")},
        {"UTF-16BE with BOM, LF",
         bytesOf("\xFE\xFF\0[\0K\0\xE4\0s\0e\0]\0\n\0N\0a\0m\0e\0=\0G\0r\0\xFC\0\xDF\0e\0\n"),
         bytesOf("\xFE\xFF\0[\0K\0\xE4\0s\0e\0]\0\n\0N\0a\0m\0e\0=\0G\0r\0\xFC\0\xDF\0e\0\n"
                 "\0N\0e\0w\0=\0" "1\0\n")},
        {"Windows-1252, LF", "[K\xE4se]\nName=Gr\xFC\xDF" "e\n", "[K\xE4se]\nName=Gr\xFC\xDF" "e\nNew=1\n"},
        {"no final line break", "[K\xC3\xA4se]\r\nName=Gr\xC3\xBC\xC3\x9F" "e",
         "[K\xC3\xA4se]\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\nNew=1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(c.bytes);
        IniFile ini(path());
        // The lookup name "käse" matches the section "Käse" without regard to case beyond ASCII.
        EXPECT_EQ(ini.readString(u"käse"_s, u"name"_s), u"Grüße"_s);

        ini.updateFile();
        // A save without changes must reproduce the input exactly, byte-order mark and line breaks
        // included.
        EXPECT_EQ(readBytes(), c.bytes) << "saved without a change";

        // The new key goes at the end of its section, in the file's encoding and break style. In
        // the "no final line break" row, CR LF is added after the last line before New is written.
        ini.writeInteger(u"Käse"_s, u"New"_s, 1);
        ini.updateFile();
        EXPECT_EQ(readBytes(), c.rewritten);
    }
}

// Bytes that do not decode, and line breaks of another style, stay as they were in every line
// that no change touched.
TEST_F(IniFileTest, RewriteKeepsTheBytesOfUntouchedLines)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        QByteArray rewritten;
        // The value written to New for each row unless the row gives its own.
        QString value = u"€"_s; // written to New
    } cases[] = {
        {"invalid UTF-8 after a BOM", "\xEF\xBB\xBF[s]\n; caf\xE9\nOld=\xFF\xFE\n",
         "\xEF\xBB\xBF[s]\n; caf\xE9\nOld=\xFF\xFE\nNew=\xE2\x82\xAC\n"},
        {"lone UTF-16 surrogate",
         bytesOf("\xFF\xFE[\0s\0]\0\n\0;\0\x00\xD8\n\0O\0=\0\x00\xDC\n\0"),
         bytesOf("\xFF\xFE[\0s\0]\0\n\0;\0\x00\xD8\n\0O\0=\0\x00\xDC\n\0N\0e\0w\0=\0\xAC\x20\n\0")},
        {"mixed line breaks, no final break", "[s]\r\n;a\rOld=1\nLast=2",
         "[s]\r\n;a\rOld=1\nLast=2\r\nNew=\xE2\x82\xAC\r\n"},
        {"Windows-1252 file, new text that fits", "[s]\n; caf\xE9\n", "[s]\n; caf\xE9\nNew=\x80\n"},
        {"Windows-1252 file, new text that does not fit: that line in UTF-8",
         "[s]\n; caf\xE9\nEuro=\x80\n", "[s]\n; caf\xE9\nEuro=\x80\nNew=\xCE\xB1\n", u"α"_s},
        {"UTF-8 file with one damaged line", "[s]\nName=M\xC3\xBCller\nBad=\xFF\n",
         "[s]\nName=M\xC3\xBCller\nBad=\xFF\nNew=Gr\xC3\xBC\xC3\x9F" "e\n", u"Grüße"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(c.bytes);
        IniFile ini(path());
        // In a Windows-1252 file, a value the code page can hold is written in it (€ as 0x80). One
        // it cannot hold, like α, is written as UTF-8 for that line alone. In the other files the
        // value follows the file's encoding.
        ini.writeString(u"s"_s, u"New"_s, c.value);
        ini.updateFile();
        EXPECT_EQ(readBytes(), c.rewritten);
        // A fresh reader must get the value back, so a file mixing encodings line by line still
        // decodes per line.
        EXPECT_EQ(IniFile(path()).readString(u"s"_s, u"New"_s), c.value);
    }

    // Each line reads back as it read before the rewrite.
    writeBytes("[s]\nName=M\xC3\xBCller\nCafe=caf\xE9\n");
    // The file holds one UTF-8 line and one Windows-1252 line. The second pass reads what the
    // first saved, so each line must decode the same way after a rewrite.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        IniFile ini(path());
        EXPECT_EQ(ini.readString(u"s"_s, u"Name"_s), u"Müller"_s);
        EXPECT_EQ(ini.readString(u"s"_s, u"Cafe"_s), u"café"_s);
        ini.writeString(u"s"_s, u"New"_s, u"α"_s);
        ini.updateFile();
    }

    // A changed line is written from its text; its neighbours keep their bytes.
    writeBytes("\xEF\xBB\xBF[s]\nA=\xFF\nB=\xFE\n");
    IniFile ini(path());
    ini.writeString(u"s"_s, u"A"_s, u"ok"_s);
    ini.updateFile();
    // A is rewritten as UTF-8, as the byte-order mark asks, while B keeps its \xFE byte unchanged.
    EXPECT_EQ(readBytes(), "\xEF\xBB\xBF[s]\nA=ok\nB=\xFE\n");
}

TEST_F(IniFileTest, RewriteKeepsCommentsUnknownLinesOrderAndLayout)
{
    writeBytes("; header comment\n"
               "stray line\n"
               "\n"
               "[Second]\n"
               "  Host =  old.example  \n"
               "Quoted = \"old value\"\n"
               "# note inside\n"
               "Client=100\n"
               "\n"
               "; about the next section\n"
               "[First]\n"
               "no equals sign\n"
               "A=1\n"
               "[Empty]\n"
               "; template: Key=value\n"
               "\n");
    IniFile ini(path());
    // Host keeps its indent and the blanks around '=' and after the value. Only the value text
    // changes.
    ini.writeString(u"second"_s, u"HOST"_s, u"new.example"_s);
    // Quoted keeps its quotes around the new value.
    ini.writeString(u"Second"_s, u"quoted"_s, u"new value"_s);
    // Lang lands after Client=100, ahead of the blank line and the comment that lead into [First].
    // Key=v in [Empty] likewise lands after that section's comment and ahead of its final blank
    // line.
    ini.writeString(u"Second"_s, u"Lang"_s, u"EN"_s);
    ini.writeString(u"First"_s, u"B"_s, u"2"_s);
    ini.writeString(u"empty"_s, u"Key"_s, u"v"_s);
    // A missing section is appended at the end, spelled as passed.
    ini.writeString(u"Third"_s, u"X"_s, u"y"_s);
    ini.updateFile();

    EXPECT_EQ(readBytes(), "; header comment\n"
                           "stray line\n"
                           "\n"
                           "[Second]\n"
                           "  Host =  new.example  \n"
                           "Quoted = \"new value\"\n"
                           "# note inside\n"
                           "Client=100\n"
                           "Lang=EN\n"
                           "\n"
                           "; about the next section\n"
                           "[First]\n"
                           "no equals sign\n"
                           "A=1\n"
                           "B=2\n"
                           "[Empty]\n"
                           "; template: Key=value\n"
                           "Key=v\n"
                           "\n"
                           "[Third]\n"
                           "X=y\n");
    EXPECT_EQ(IniFile(path()).readSections(),
              (QStringList{u"Second"_s, u"First"_s, u"Empty"_s, u"Third"_s}));
}

// Values the reader would otherwise trim or unquote are written in quotes, so they read back.
TEST_F(IniFileTest, ValuesReadBackAsWritten)
{
    const QString values[] = {u"plain"_s,   u" leading"_s, u"trailing\t"_s, u"\"quoted\""_s,
                              u"\""_s,      QString(),     u"a=b;c#d"_s,    u"Grüße €"_s,
                              u"[x]"_s};
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        {
            IniFile ini(path());
            ini.writeString(u"S"_s, u"k"_s, value);
            EXPECT_EQ(ini.readString(u"S"_s, u"k"_s), value);
            ini.updateFile();
        }
        EXPECT_EQ(IniFile(path()).readString(u"S"_s, u"k"_s, u"<default>"_s), value);
    }
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile)
{
    const struct
    {
        const char *what;
        QString section;
        QString key;
        QString value;
    } cases[] = {
        {"empty section name", QString(), u"k"_s, u"v"_s},
        {"blank section name", u" \t"_s, u"k"_s, u"v"_s},
        {"[ in section name", u"a[b"_s, u"k"_s, u"v"_s},
        {"] in section name", u"a]b"_s, u"k"_s, u"v"_s},
        {"LF in section name", u"a\nb"_s, u"k"_s, u"v"_s},
        {"CR in section name", u"a\rb"_s, u"k"_s, u"v"_s},
        {"empty key", u"s"_s, QString(), u"v"_s},
        {"blank key", u"s"_s, u"  "_s, u"v"_s},
        {"= in key", u"s"_s, u"a=b"_s, u"v"_s},
        {"LF in key", u"s"_s, u"a\nb"_s, u"v"_s},
        {"CR in key", u"s"_s, u"a\rb"_s, u"v"_s},
        {"key read back as ; comment", u"s"_s, u";k"_s, u"v"_s},
        {"key read back as # comment", u"s"_s, u" #k"_s, u"v"_s},
        {"key read back as a section", u"s"_s, u"[k]"_s, u"v"_s},
        {"LF in value", u"s"_s, u"k"_s, u"a\nb"_s},
        {"CR in value", u"s"_s, u"k"_s, u"a\r"_s},
    };
    writeBytes("[s]\nk=old\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // WriteThrough means a write that got through would reach the disk at once. The checks
        // below show that memory and file both stay unchanged.
        IniFile ini(path(), IniWriteMode::WriteThrough);
        try {
            ini.writeString(c.section, c.key, c.value);
            ADD_FAILURE() << "no error";
        } catch (const IniFileError &e) {
            // The error message must name the file's path.
            EXPECT_TRUE(e.message().contains(path())) << e.what();
        }
        EXPECT_EQ(ini.readString(u"s"_s, u"k"_s), u"old"_s);
        EXPECT_EQ(ini.readSections(), QStringList{u"s"_s});
        EXPECT_EQ(readBytes(), "[s]\nk=old\n");
    }
}

TEST_F(IniFileTest, NamesKeepTheCaseFirstWrittenAndAreTrimmedOnWrite)
{
    IniFile ini(path());
    ini.writeString(u"  MySection\t"_s, u" MyKey "_s, u"1"_s);
    // The first write fixes the stored case after trimming. The second write differs only in case,
    // so it changes just the value.
    ini.writeString(u"MYSECTION"_s, u"mykey"_s, u"2"_s);
    ini.updateFile();
    EXPECT_EQ(readBytes(), "[MySection]\nMyKey=2\n");
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    writeBytes("[A]\n"
               "x=1\n"
               "; kept\n"
               "y=2\n"
               "[B]\n"
               "; goes with B\n"
               "z=3\n"
               "[C]\n"
               "w=4\n");
    IniFile ini(path());
    ini.deleteKey(u"a"_s, u"X"_s);
    ini.eraseSection(u"b"_s);
    // Deleting a missing key, deleting from a missing section and erasing a missing section are
    // all no-ops, not errors.
    ini.deleteKey(u"C"_s, u"missing"_s);
    ini.deleteKey(u"missing"_s, u"w"_s);
    ini.eraseSection(u"missing"_s);
    EXPECT_FALSE(ini.valueExists(u"A"_s, u"x"_s));
    EXPECT_FALSE(ini.sectionExists(u"B"_s));
    EXPECT_EQ(ini.readSections(), (QStringList{u"A"_s, u"C"_s}));
    ini.updateFile();
    // deleteKey removes only the x line, so the comment in A stays. eraseSection removes B
    // together with the comment inside it.
    EXPECT_EQ(readBytes(), "[A]\n; kept\ny=2\n[C]\nw=4\n");
}

TEST_F(IniFileTest, MemoryOnlyObjectNeverWritesAFile)
{
    const QString previous = QDir::currentPath();
    // The current folder is switched to the temporary one, so a file written under an empty or
    // relative name would show up in entries().
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    for (const IniWriteMode mode : {IniWriteMode::OnUpdate, IniWriteMode::WriteThrough}) {
        IniFile ini(QString(), mode);
        ini.writeString(u"Generator"_s, u"Prefix"_s, u"T"_s);
        ini.writeInteger(u"Generator"_s, u"Indent"_s, 2);
        ini.updateFile();
        EXPECT_EQ(ini.readString(u"generator"_s, u"prefix"_s), u"T"_s);
        EXPECT_EQ(ini.readInteger(u"generator"_s, u"indent"_s, 0), 2);
    }
    QDir::setCurrent(previous);
    EXPECT_EQ(entries(), QStringList());
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsCreatedOnSave)
{
    IniFile ini(path());
    EXPECT_EQ(ini.readSections(), QStringList());
    EXPECT_EQ(ini.readString(u"s"_s, u"k"_s, u"d"_s), u"d"_s);
    ini.updateFile();
    // With nothing changed, updateFile does not create the file.
    EXPECT_FALSE(QFile::exists(path())) << "nothing to save yet";

    ini.writeString(u"s"_s, u"k"_s, u"v"_s);
    EXPECT_FALSE(QFile::exists(path())) << "OnUpdate saves only on updateFile()";
    ini.updateFile();
    EXPECT_EQ(readBytes(), "[s]\nk=v\n");
    EXPECT_EQ(entries(), QStringList{u"test.ini"_s}) << "no temporary file left";
}

TEST_F(IniFileTest, WriteThroughSavesEveryChange)
{
    IniFile ini(path(), IniWriteMode::WriteThrough);
    ini.writeString(u"s"_s, u"k"_s, u"v"_s);
    EXPECT_EQ(readBytes(), "[s]\nk=v\n");
    ini.writeString(u"s"_s, u"j"_s, u"w"_s);
    EXPECT_EQ(readBytes(), "[s]\nk=v\nj=w\n");
    ini.deleteKey(u"s"_s, u"k"_s);
    EXPECT_EQ(readBytes(), "[s]\nj=w\n");
    ini.eraseSection(u"s"_s);
    // Erasing the last section leaves an empty file, not a deleted one.
    EXPECT_EQ(readBytes(), "");
    EXPECT_EQ(entries(), QStringList{u"test.ini"_s});
}

TEST_F(IniFileTest, FailedSaveRaisesAndKeepsEveryChange)
{
    const struct
    {
        const char *what;
        IniWriteMode mode;
        QString folder;
    } cases[] = {
        {"OnUpdate", IniWriteMode::OnUpdate, u"later1"_s},
        {"WriteThrough", IniWriteMode::WriteThrough, u"later2"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder does not exist yet, so saving into it fails.
        const QString fileName = path(c.folder + u"/test.ini"_s);
        IniFile ini(fileName, c.mode);
        // In OnUpdate the failure comes from updateFile, and in WriteThrough from the first
        // writeString. Either way the catch is reached.
        try {
            ini.writeString(u"s"_s, u"a"_s, u"1"_s);
            ini.writeString(u"s"_s, u"b"_s, u"2"_s);
            ini.updateFile();
            ADD_FAILURE() << "no error";
        } catch (const TextFileError &e) {
            EXPECT_EQ(e.fileName(), fileName);
            EXPECT_TRUE(e.message().contains(fileName)) << e.what();
        }
        // The change is kept in memory after the failed save.
        EXPECT_EQ(ini.readString(u"s"_s, u"a"_s), u"1"_s);

        // Once the folder exists, the next save writes everything, including what failed.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(c.folder));
        // In WriteThrough the write of b never ran because the first write threw, so it is
        // repeated here before the save.
        if (c.mode == IniWriteMode::WriteThrough)
            ini.writeString(u"s"_s, u"b"_s, u"2"_s);
        ini.updateFile();
        EXPECT_EQ(readBytes(c.folder + u"/test.ini"_s), "[s]\na=1\nb=2\n");
    }
}

TEST_F(IniFileTest, UnreadableFileRaisesOnConstruction)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.ini"_s));
    // A folder cannot be read as a file, so the constructor throws instead of treating the file as
    // empty.
    EXPECT_THROW(IniFile(path(u"folder.ini"_s)), TextFileError);
}

} // namespace
