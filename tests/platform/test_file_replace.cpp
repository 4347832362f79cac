#include "fileio/zqFileReplace.h"

#include "support/ScopedFileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using zq::platform::FileReplacement;
using zq::platform::NewFileMode;
using zq::platform::replaceFile;

namespace {

class FileReplaceTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name = QStringLiteral("file.txt")) const { return m_dir.filePath(name); }

    static void writeFile(const QString &fileName, const QByteArray &bytes, mode_t mode)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(fileName).constData(), mode), 0);
    }

    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static mode_t modeOf(const QString &fileName)
    {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(fileName).constData(), &info), 0);
        return info.st_mode & 07777;
    }

    // Everything in the folder, hidden files included: a temporary file left behind shows here.
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    }

    QTemporaryDir m_dir;
};

// Sets the umask for one test and puts the old one back.
class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }
    UmaskGuard(const UmaskGuard &) = delete;
    UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
    mode_t m_old;
};

TEST_F(FileReplaceTest, ReplacedFileKeepsItsModeWhateverTheNewFileMode)
{
    const UmaskGuard umask(022);
    for (const mode_t mode : {mode_t(0644), mode_t(0640), mode_t(0755), mode_t(0604), mode_t(0600)}) {
        for (const NewFileMode newFileMode : {NewFileMode::Default, NewFileMode::OwnerOnly}) {
            SCOPED_TRACE(testing::Message() << std::oct << mode << " owner-only " << (newFileMode == NewFileMode::OwnerOnly));
            writeFile(path(), "old", mode);
            QString reason;
            ASSERT_TRUE(replaceFile(path(), "new content", newFileMode, reason)) << qPrintable(reason);
            EXPECT_EQ(readFile(path()), "new content");
            EXPECT_EQ(modeOf(path()), mode);
            EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});
        }
    }
}

TEST_F(FileReplaceTest, NewFileGetsTheUmaskModeOrOwnerOnly)
{
    struct Case
    {
        mode_t umask;
        NewFileMode newFileMode;
        mode_t expected;
    };
    const Case cases[] = {
        {022, NewFileMode::Default, 0644},
        {027, NewFileMode::Default, 0640},
        {022, NewFileMode::OwnerOnly, 0600},
        {0, NewFileMode::OwnerOnly, 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        const UmaskGuard umask(c.umask);
        QFile::remove(path());
        QString reason;
        ASSERT_TRUE(replaceFile(path(), "text", c.newFileMode, reason)) << qPrintable(reason);
        EXPECT_EQ(readFile(path()), "text");
        EXPECT_EQ(modeOf(path()), c.expected);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});
    }
}

TEST_F(FileReplaceTest, FailureLeavesTheOldFileAndNoTemporaryFile)
{
    writeFile(path(), "old", 0640);
    QString reason;

    // The write fails half-way: a file size limit below the content's size.
    {
        const pelk::test::ScopedFileSizeLimit limit(4);
        EXPECT_FALSE(replaceFile(path(), QByteArray(64, 'x'), NewFileMode::Default, reason));
    }
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(readFile(path()), "old");
    EXPECT_EQ(modeOf(path()), mode_t(0640));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});

    // The rename fails: a folder holds the name.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    reason.clear();
    EXPECT_FALSE(replaceFile(path(QStringLiteral("folder")), "text", NewFileMode::Default, reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(entries(), QStringList({QStringLiteral("file.txt"), QStringLiteral("folder")}));

    // No folder to write into.
    reason.clear();
    EXPECT_FALSE(replaceFile(path(QStringLiteral("missing/file.txt")), "text", NewFileMode::Default, reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(FileReplaceTest, UncommittedReplacementLeavesNothingAndCommitReplacesInOneStep)
{
    writeFile(path(), "old", 0644);
    {
        FileReplacement replacement(path());
        ASSERT_TRUE(replacement.write("new"));
        EXPECT_EQ(readFile(path()), "old");
        EXPECT_EQ(entries().size(), 2);
    }
    EXPECT_EQ(readFile(path()), "old");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});

    FileReplacement replacement(path());
    ASSERT_TRUE(replacement.write("new"));
    ASSERT_TRUE(replacement.commit()) << qPrintable(replacement.errorString());
    EXPECT_EQ(readFile(path()), "new");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});
}

TEST_F(FileReplaceTest, LinkInTheFilesPlaceIsReplacedNotWrittenThrough)
{
    writeFile(path(QStringLiteral("target.txt")), "target", 0600);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("target.txt")), path()));
    QString reason;
    ASSERT_TRUE(replaceFile(path(), "new", NewFileMode::Default, reason)) << qPrintable(reason);
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(readFile(path()), "new");
    EXPECT_EQ(modeOf(path()), mode_t(0600)); // the mode of the file the link named
    EXPECT_EQ(readFile(path(QStringLiteral("target.txt"))), "target");
}

} // namespace
