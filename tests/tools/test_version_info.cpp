/*
 * Tests the file version reader. It loads a version record from a module, exposes its texts and
 * fixed fields as strings, compares version strings against it, and builds quoted rows for an
 * about box. The fixture copies the test module, finds the single record by its marker, and
 * patches little-endian fields at the offsets below, so many flag, OS and type values go through
 * the same reading path. A read replaces whatever an earlier read left; a failed read falls back
 * to default texts and sets an error message. The application-language hook is set through a
 * static member, so TearDown resets it after every test.
 */
#include "zqApplLight.h"
#include "zqError.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prints each entry on its own indented line, so mismatched about-box rows are easy to compare.
static void PrintTo(const QStringList& list, std::ostream* os)
{
    for (const QString& line : list)
        *os << "\n    " << line.toStdString();
}

namespace {

// Offsets in a version record (platform/version/zqVersionRecord.h).
constexpr int kFormatAt = 8;
// Fields at these offsets are 32-bit little-endian values written through Put32; the file version
// holds a 16-bit build number at offset 6 within it.
constexpr int kFileVersionAt = 16;
constexpr int kFlagsMaskAt = 32;
constexpr int kFlagsAt = 36;
constexpr int kFileOSAt = 40;
constexpr int kFileTypeAt = 44;
constexpr int kFileSubtypeAt = 48;

class VersionInfoTest : public testing::Test
{
protected:
    void TearDown() override { TApplFileVersionInfoZQ::SetApplicationLanguageHook({}); }

    // A copy of the test module whose record was changed by patch (given the record's bytes).
    QString PatchedModule(const std::function<void(uchar* record)>& patch)
    {
        QFile source(QStringLiteral(PELK_TEST_VERSION_MODULE));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // The marker must occur exactly once, so the patch lands on the one record, which begins
        // at the marker.
        const qsizetype at = bytes.indexOf("PELKVREC");
        EXPECT_GE(at, 0);
        EXPECT_EQ(bytes.indexOf("PELKVREC", at + 1), -1);
        patch(reinterpret_cast<uchar*>(bytes.data() + at));
        // The counter gives each copy a new name in the temporary directory, so several copies in
        // one test never overwrite each other.
        const QString name = m_dir.filePath(QStringLiteral("module%1.so").arg(++m_copies));
        QFile copy(name);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        // The QFile closes when it goes out of scope at return, so the copy is complete before the
        // caller reads it.
        copy.write(bytes);
        return name;
    }

    static void Put32(uchar* record, int at, quint32 value) { qToLittleEndian(value, record + at); }

    QTemporaryDir m_dir;
    int m_copies = 0;
};

TEST_F(VersionInfoTest, ReadsTheTextsOfAModule)
{
    TApplFileVersionInfoZQ info;
    ASSERT_TRUE(info.ReadFileVersionInfo(QStringLiteral(PELK_TEST_VERSION_MODULE)))
        << info.GetLastErrorMsg().toStdString();
    EXPECT_EQ(info.FileName(), QStringLiteral(PELK_TEST_VERSION_MODULE));
    EXPECT_EQ(info.FileVersion(), u"4.0.21");
    // The long form adds two spaces and "(Build 7)" from the build number; the short forms keep
    // only major.minor.
    EXPECT_EQ(info.LongFileVersion(), u"4.0.21  (Build 7)");
    EXPECT_EQ(info.ShortFileVersion(), u"4.0");
    EXPECT_EQ(info.ProductVersion(), u"5.1.2");
    EXPECT_EQ(info.ShortProductVersion(), u"5.1");
    EXPECT_EQ(info.LongProductVersion(), u"5.1.2 beta");
    EXPECT_EQ(info.CompanyName(), u"Test Company");
    EXPECT_EQ(info.FileDescription(), u"Version reader test module");
    EXPECT_EQ(info.InternalName(), u"test_tools_version_module");
    EXPECT_EQ(info.LegalCopyright(), u"Test Copyright");
    EXPECT_EQ(info.Copyright(), u"© Test Copyright");
    EXPECT_EQ(info.LegalTrademarks(), u"");
    EXPECT_EQ(info.ProductName(), u"Reader Module");
    EXPECT_EQ(info.Comments(), u"Module comments");
    // The key lookup ignores case, so "comments" finds Comments; an unknown key gives an empty
    // text.
    EXPECT_EQ(info.GetUserDefinedSetting(QStringLiteral("comments")), u"Module comments");
    EXPECT_EQ(info.GetUserDefinedSetting(QStringLiteral("NoSuchKey")), u"");
    EXPECT_EQ(info.FileType(), u"DLL");
    EXPECT_EQ(info.FileOS(), u"Unknown");
    EXPECT_EQ(info.FileFlags(), u"");
}

TEST_F(VersionInfoTest, NothingReadGivesTheDefaultTexts)
{
    TApplFileVersionInfoZQ info;
    // With nothing read, versions are zeros and text fields return their own field names, except
    // LongProductVersion, which returns "ProductVersion".
    EXPECT_EQ(info.FileVersion(), u"0.0.0");
    EXPECT_EQ(info.LongFileVersion(), u"0.0.0");
    EXPECT_EQ(info.ShortFileVersion(), u"0.0");
    EXPECT_EQ(info.ProductVersion(), u"0.0.0");
    EXPECT_EQ(info.ShortProductVersion(), u"0.0");
    EXPECT_EQ(info.FileOS(), u"Unknown");
    EXPECT_EQ(info.FileType(), u"Unknown");
    EXPECT_EQ(info.FileFlags(), u"");
    EXPECT_EQ(info.CompanyName(), u"CompanyName");
    EXPECT_EQ(info.LongProductVersion(), u"ProductVersion");
    EXPECT_EQ(info.Copyright(), u"© LegalCopyright");
    EXPECT_EQ(info.GetLastErrorMsg(), u"");

    const struct
    {
        std::function<int()> compare;
        const char* message;
    } calls[] = {
        {[&] { return info.CompareFileVersion(QStringLiteral("1.0.0")); },
         "Error in TApplFileVersionInfoZQ.CompareFileVersion: Could not read FileVersionInfo!"},
        {[&] { return info.CompareLongFileVersion(QStringLiteral("1.0.0")); },
         "Error in TApplFileVersionInfoZQ.CompareLongFileVersion: Could not read FileVersionInfo!"},
    };
    // Comparing with nothing read raises, with the calling method's name in the message.
    for (const auto& call : calls) {
        try {
            call.compare();
            ADD_FAILURE() << "no exception for " << call.message;
        } catch (const EOrmvaleError& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(call.message));
        }
    }
}

TEST_F(VersionInfoTest, ReadFailuresAreAnsweredAndForgetTheEarlierModule)
{
    const QString textFile = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile text(textFile);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a module\n");
    text.close();
    // A format value of 2 makes the record unreadable, which gives "Error reading" rather than "No
    // File Version Info".
    const QString corrupt = PatchedModule([](uchar* record) { Put32(record, kFormatAt, 2); });

    const struct
    {
        QString file;
        const char* message;
    } rows[] = {
        {textFile, "No File Version Info available"},
        {QStringLiteral(PELK_TEST_PLAIN_MODULE), "No File Version Info available"},
        {corrupt, "Error reading File Version Info"},
    };
    for (const auto& row : rows) {
        TApplFileVersionInfoZQ info;
        // A good read comes first, so each row checks that a failed read forgets the data read
        // before it.
        ASSERT_TRUE(info.ReadFileVersionInfo(QStringLiteral(PELK_TEST_VERSION_MODULE)));
        EXPECT_FALSE(info.ReadFileVersionInfo(row.file)) << row.message;
        EXPECT_EQ(info.GetLastErrorMsg(), QString::fromLatin1(row.message));
        // FileName reports the requested file even when reading it failed.
        EXPECT_EQ(info.FileName(), row.file);
        EXPECT_EQ(info.FileVersion(), u"0.0.0") << row.message;
        EXPECT_EQ(info.ProductName(), u"ProductName") << row.message;
        EXPECT_THROW((void)info.CompareFileVersion(QStringLiteral("4.0.21")), EOrmvaleError);
    }
}

// As on Windows, a file that is not there has no version information to read, rather than one
// that could not be read.
TEST_F(VersionInfoTest, MissingFileAnswersNoFileVersionInfo)
{
    TApplFileVersionInfoZQ info;
    EXPECT_FALSE(info.ReadFileVersionInfo(m_dir.filePath(QStringLiteral("missing.so"))));
    EXPECT_EQ(info.GetLastErrorMsg(), u"No File Version Info available");
    EXPECT_EQ(info.FileVersion(), u"0.0.0");
}

TEST_F(VersionInfoTest, TextsOfTheFixedFields)
{
    struct Row
    {
        const char* what;
        int at;
        quint32 value;
        QString (TApplFileVersionInfoZQ::*property)() const;
        QString expected;
    } const rows[] = {
        {"debug and private build", kFlagsAt, 0x09, &TApplFileVersionInfoZQ::FileFlags, "Debug;\"Private build\""},
        {"all flags", kFlagsAt, 0x3F, &TApplFileVersionInfoZQ::FileFlags,
         "Debug;Pre-release;Patched;\"Private build\";\"Info inferred\";\"Special build\""},
        {"flags outside the mask", kFlagsMaskAt, 0x01, &TApplFileVersionInfoZQ::FileFlags, ""},
        {"Windows NT", kFileOSAt, 0x40004, &TApplFileVersionInfoZQ::FileOS,
         "Designed for Win32 API, running on Windows/NT"},
        {"16-bit PM on OS/2", kFileOSAt, 0x20002, &TApplFileVersionInfoZQ::FileOS,
         "Designed for 16-bit PM, running on 16-bit OS/2"},
        {"unknown OS", kFileOSAt, 0x50000, &TApplFileVersionInfoZQ::FileOS, "Unknown"},
        {"application", kFileTypeAt, 1, &TApplFileVersionInfoZQ::FileType, "Application"},
        {"static library", kFileTypeAt, 7, &TApplFileVersionInfoZQ::FileType, "Static-link Library"},
        {"unknown type", kFileTypeAt, 6, &TApplFileVersionInfoZQ::FileType, "Unknown"},
    };
    for (const Row& row : rows) {
        const QString module = PatchedModule([&](uchar* record) {
            Put32(record, kFlagsMaskAt, 0x3F);
            Put32(record, row.at, row.value);
        });
        TApplFileVersionInfoZQ info;
        ASSERT_TRUE(info.ReadFileVersionInfo(module)) << row.what;
        EXPECT_EQ((info.*row.property)(), row.expected) << row.what;
    }

    // Subtype texts depend on the type: types 3 and 4 map to driver and font names, with "Unknown"
    // for other subtypes, while type 5 prints the subtype as eight hex digits.
    struct SubtypeRow
    {
        quint32 type;
        quint32 subtype;
        QString expected;
    } const subtypes[] = {
        {3, 0, "Unknown Driver"},     {3, 10, "Communications Driver"}, {3, 11, "Unknown"},
        {4, 3, "Truetype Font"},      {4, 4, "Unknown"},
        {5, 0x1A2B, "Virtual Device Identifier = 00001A2B"},
    };
    for (const SubtypeRow& row : subtypes) {
        const QString module = PatchedModule([&](uchar* record) {
            Put32(record, kFileTypeAt, row.type);
            Put32(record, kFileSubtypeAt, row.subtype);
        });
        TApplFileVersionInfoZQ info;
        ASSERT_TRUE(info.ReadFileVersionInfo(module));
        EXPECT_EQ(info.FileType(), row.expected) << row.type << "/" << row.subtype;
    }

    const QString buildZero =
        PatchedModule([](uchar* record) { qToLittleEndian<quint16>(0, record + kFileVersionAt + 6); });
    TApplFileVersionInfoZQ info;
    ASSERT_TRUE(info.ReadFileVersionInfo(buildZero));
    EXPECT_EQ(info.LongFileVersion(), u"4.0.21");
}

TEST_F(VersionInfoTest, ComparesVersionStrings)
{
    TApplFileVersionInfoZQ info;
    ASSERT_TRUE(info.ReadFileVersionInfo(QStringLiteral(PELK_TEST_VERSION_MODULE))); // 4.0.21.7
    struct Row
    {
        QString text;
        int expected;
    } const shortRows[] = {
        {"4.0.21", 0}, {"4.0.20", 1}, {"4.1", -1}, {"4.0.22", -1}, {"3.9.99", 1}, {"5", -1},
        {"", 1},       {"x.0.21", 1}, {"4.0.21.7", 1},
    };
    for (const Row& row : shortRows)
        EXPECT_EQ(info.CompareFileVersion(row.text), row.expected) << row.text.toStdString();

    // Long comparisons also weigh the build: 2 means the version parts are equal but the text's
    // build is lower or unreadable; a text without a build matches 0.
    const Row longRows[] = {
        {"4.0.21  (Build 5)", 2}, {"4.0.21  (Build 7)", 0}, {"4.0.21  (Build 9)", -1}, {"4.0.21", 0},
        {"4.0.20  (Build 9)", 1}, {"4.0.22  (Build 1)", -1}, {"4.0.21 (Build x)", 2},
    };
    for (const Row& row : longRows)
        EXPECT_EQ(info.CompareLongFileVersion(row.text), row.expected) << row.text.toStdString();

    // The static forms take two words: 0x0004'0000 carries major 4 and minor 0, and 0x0015'0007
    // carries release 21 and build 7.
    EXPECT_EQ(
        TApplFileVersionInfoZQ::CompareToBuildVersionString(0x0004'0000, 0x0015'0007, QStringLiteral("4.0.21")), 0);
    // Build 0 against "(Build 1)" in the text gives -1.
    EXPECT_EQ(TApplFileVersionInfoZQ::CompareToBuildLongVersionString(0x0004'0000, 0x0015'0000,
                                                                      QStringLiteral("4.0.21  (Build 1)")),
              -1);
}

TEST_F(VersionInfoTest, AboutBoxRowsOfTheRunningProgram)
{
    TApplFileVersionInfoZQ info;
    ASSERT_TRUE(info.ReadApplicationVersionInfo()) << info.GetLastErrorMsg().toStdString();
    // The OperatingSystem row uses Qt's pretty product name.
    const QString os = QSysInfo::prettyProductName();
    // Sorted by text; no Comments and no LegalTradeMarks row, since the record has neither.
    const QStringList expected{
        R"("Pelk Tests";"CompanyName";"Test Company")",
        R"("Pelk Tests";"FileDescription";"Recaster utility tests")",
        R"("Pelk Tests";"FileFlags";"Pre-release")",
        R"("Pelk Tests";"FileType";"Application")",
        R"("Pelk Tests";"FileVersion";"4.0.21")",
        R"("Pelk Tests";"InternalName";"test_recaster_utils")",
        R"("Pelk Tests";"LegalCopyRight";"© Test Copyright")",
        QStringLiteral(R"("Pelk Tests";"OperatingSystem";"%1")").arg(os),
        R"("Pelk Tests";"OriginalFileName";"test_recaster_utils")",
        R"("Pelk Tests";"ProductName";"Pelk Tests")",
        R"("Pelk Tests";"ProductVersion";"4.0.21")",
    };
    EXPECT_EQ(info.VersionInfoForAboutBox(), expected);

    const struct
    {
        std::optional<TLanguageZQ> language;
        const char* row;
    } languages[] = {
        {language_fr, R"("Pelk Tests";"UILanguage";"Français")"},
        {language_default, R"("Pelk Tests";"UILanguage";"default")"},
    };
    for (const auto& language : languages) {
        TApplFileVersionInfoZQ::SetApplicationLanguageHook([&] { return language.language; });
        ASSERT_TRUE(info.ReadApplicationVersionInfo());
        EXPECT_EQ(info.VersionInfoForAboutBox().size(), expected.size() + 1);
        // "UILanguage" sorts after every other row name, so the extra row comes last.
        EXPECT_EQ(info.VersionInfoForAboutBox().last(), QString::fromUtf8(language.row));
    }
    // A hook that returns nothing removes the UILanguage row again on the next read.
    TApplFileVersionInfoZQ::SetApplicationLanguageHook([] { return std::nullopt; });
    ASSERT_TRUE(info.ReadApplicationVersionInfo());
    EXPECT_EQ(info.VersionInfoForAboutBox(), expected);
}

TEST_F(VersionInfoTest, RegisteredRowsAreQuotedSortedAndUnique)
{
    TApplFileVersionInfoZQ info;
    // Each field is quoted, inner quotes are doubled, and fields are joined by ';'. "group"/"B"
    // matches "Group"/"b" regardless of case, so only the first registration is kept. The leading
    // space makes " Framework" sort first, and a null value becomes "".
    info.RegisterVersionInfoForAboutBox(QStringLiteral("Group"), QStringLiteral("b"), QStringLiteral("say \"hi\";x"));
    info.RegisterVersionInfoForAboutBox(QStringLiteral(" Framework"), QStringLiteral("Ormvale version"),
                                        QStringLiteral("20.00.00"));
    info.RegisterVersionInfoForAboutBox(QStringLiteral("group"), QStringLiteral("B"), QStringLiteral("SAY \"HI\";X"));
    info.RegisterVersionInfoForAboutBox(QStringLiteral("Group"), QStringLiteral("a"), QString());
    const QStringList expected{
        R"(" Framework";"Ormvale version";"20.00.00")",
        R"("Group";"a";"")",
        R"("Group";"b";"say ""hi"";x")",
    };
    EXPECT_EQ(info.VersionInfoForAboutBox(), expected);
}

} // namespace
