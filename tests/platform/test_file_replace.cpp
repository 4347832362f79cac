/*
 * Tests replaceFile and FileReplacement, which write new content beside a file and then put it in
 * place, against a real temporary folder. The fixture gives each test its own QTemporaryDir. Its
 * helpers write a file with an exact mode, read it back, read a mode or link text without
 * following links, and list every entry so that a leftover temporary copy shows. UmaskGuard pins
 * the umask wherever a new file's mode is checked. The later tests fork children that are killed
 * in the middle of a save, or run saves under pelk::test syscall faults. They then check that the
 * file is whole, that its mode, owner and links are kept, and that nothing but the expected
 * entries remains.
 */
#include "fileio/zqFileReplace.h"

#include "support/ScopedFileSizeLimit.h"
#include "support/SyscallFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

using zq::platform::FileReplacement;
using zq::platform::LinkHandling;
using zq::platform::NewFileMode;
using zq::platform::replaceFile;
using zq::platform::SyncBatch;

namespace {

// The fixture owns one temporary folder per test. The helpers are static where they need no
// folder, and every path the tests use is built through path(), so all work stays inside that
// folder.
class FileReplaceTest : public testing::Test
{
protected:
    // Stops the test before any helper runs if the temporary folder could not be created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Defaults to file.txt, which is the name most tests save and the only entry entries() is
    // expected to show afterwards.
    QString path(const QString &name = QStringLiteral("file.txt")) const { return m_dir.filePath(name); }

    // QFile creates the file under the process umask, so chmod then sets the exact mode, keeping
    // the test's mode independent of the umask. An ASSERT inside a void helper only returns from
    // the helper, so the caller's later checks still run after a failure here.
    static void writeFile(const QString &fileName, const QByteArray &bytes, mode_t mode)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(fileName).constData(), mode), 0);
    }

    // A missing or unreadable file reads as an empty array, so a lost file shows up as a content
    // mismatch rather than an error.
    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // lstat reports a symbolic link's own mode rather than its target's. The 07777 mask keeps the
    // permission, setuid, setgid and sticky bits and drops the file type. If lstat fails, the
    // failure is recorded and the zeroed struct gives mode 0.
    static mode_t modeOf(const QString &fileName)
    {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(fileName).constData(), &info), 0);
        return info.st_mode & 07777;
    }

    // readlink adds no terminating zero, so the length it returns bounds the copy. A path that is
    // not a link, or that is missing, gives the marker text, which no expected link text equals.
    static QByteArray linkTextOf(const QString &fileName)
    {
        std::array<char, 4096> text{};
        const ssize_t length = ::readlink(QFile::encodeName(fileName).constData(), text.data(), text.size());
        return length < 0 ? QByteArray("<no link>") : QByteArray(text.data(), length);
    }

    // Everything in the folder, hidden files included: a temporary file left behind shows here.
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    }

    // Removed together with its contents when the fixture is destroyed, so each test starts from
    // an empty folder.
    QTemporaryDir m_dir;
};

// Sets the umask for one test and puts the old one back.
class UmaskGuard
{
public:
    // umask returns the previous mask, which is kept here for the destructor to restore.
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }
    // Not copyable, because each copy's destructor would restore the old mask again.
    UmaskGuard(const UmaskGuard &) = delete;
    UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
    mode_t m_old;
};

// Each round rewrites file.txt with "old" and one of the modes, then replaces it. The mode must
// come back exactly for both NewFileMode values, and no temporary entry may remain.
TEST_F(FileReplaceTest, ReplacedFileKeepsItsModeWhateverTheNewFileMode)
{
    // Under umask 022 a new file would get 0644. Modes such as 0640, 0604 or 0755 can therefore
    // only come from keeping the old file's mode, and the 0600 case shows that OwnerOnly does not
    // change an existing file either.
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

// With no existing file, Default applies the umask to 0666 (022 gives 0644, 027 gives 0640).
// OwnerOnly gives 0600 whatever the umask, even under umask 0.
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
        // Each case must create a new file, so the previous case's file is removed. QFile::remove
        // returning false for a missing file is ignored.
        QFile::remove(path());
        QString reason;
        ASSERT_TRUE(replaceFile(path(), "text", c.newFileMode, reason)) << qPrintable(reason);
        EXPECT_EQ(readFile(path()), "text");
        EXPECT_EQ(modeOf(path()), c.expected);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});
    }
}

// Covers three ways a save can fail. Each must return false and fill in the reason.
TEST_F(FileReplaceTest, FailureLeavesTheOldFileAndNoTemporaryFile)
{
    writeFile(path(), "old", 0640);
    QString reason;

    // The write fails half-way: a file size limit below the content's size.
    {
        // A 4-byte limit lets the 64-byte write begin and then fail, so a partly written temporary
        // file exists when the save gives up. The limit ends with this block, so later saves are
        // not limited.
        const pelk::test::ScopedFileSizeLimit limit(4);
        EXPECT_FALSE(replaceFile(path(), QByteArray(64, 'x'), NewFileMode::Default, reason));
    }
    EXPECT_FALSE(reason.isEmpty());
    // The old content and the 0640 mode must survive, and the half-written copy must be gone.
    EXPECT_EQ(readFile(path()), "old");
    EXPECT_EQ(modeOf(path()), mode_t(0640));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});

    // The rename fails: a folder holds the name.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    reason.clear();
    // A regular file cannot be renamed over a directory, so this save fails at the rename.
    // Afterwards only file.txt and the folder may remain, with no temporary copy.
    EXPECT_FALSE(replaceFile(path(QStringLiteral("folder")), "text", NewFileMode::Default, reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(entries(), QStringList({QStringLiteral("file.txt"), QStringLiteral("folder")}));

    // No folder to write into.
    reason.clear();
    // The parent folder does not exist, so there is nowhere to put a temporary file. Only the
    // reason is checked, since there is no folder to list.
    EXPECT_FALSE(replaceFile(path(QStringLiteral("missing/file.txt")), "text", NewFileMode::Default, reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(FileReplaceTest, UncommittedReplacementLeavesNothingAndCommitReplacesInOneStep)
{
    writeFile(path(), "old", 0644);
    {
        // While uncommitted, the new content sits in a second entry of the folder and file.txt
        // still reads "old". When the replacement goes out of scope without commit(), that second
        // entry must disappear.
        FileReplacement replacement(path());
        ASSERT_TRUE(replacement.write("new"));
        EXPECT_EQ(readFile(path()), "old");
        EXPECT_EQ(entries().size(), 2);
    }
    EXPECT_EQ(readFile(path()), "old");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});

    // A second replacement that does commit swaps the content in and leaves one entry.
    FileReplacement replacement(path());
    ASSERT_TRUE(replacement.write("new"));
    ASSERT_TRUE(replacement.commit()) << qPrintable(replacement.errorString());
    EXPECT_EQ(readFile(path()), "new");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});
}

TEST_F(FileReplaceTest, SaveThroughALinkReplacesTheFileItNamesAndKeepsTheLinks)
{
    const UmaskGuard umask(022);
    struct Case
    {
        const char *what;
        std::vector<std::pair<const char *, const char *>> links; // name, text; "@" stands for the folder
        const char *file;                                         // the file the links end at
        bool exists;
    };
    // The first link of each case is the name that gets saved. The dangling case has no file at
    // the end of its link, so the save creates it and it gets 0644 from umask 022, while existing
    // targets were written with 0640 and must keep that mode.
    const Case cases[] = {
        {"absolute link", {{"file.txt", "@/real.txt"}}, "real.txt", true},
        {"relative link", {{"file.txt", "real.txt"}}, "real.txt", true},
        {"chain of links", {{"file.txt", "hop.txt"}, {"hop.txt", "@/other/real.txt"}}, "other/real.txt", true},
        {"link into another folder", {{"sub/file.txt", "../other/real.txt"}}, "other/real.txt", true},
        {"link to a linked folder", {{"file.txt", "dirlink/real.txt"}, {"dirlink", "other"}}, "other/real.txt", true},
        {"dangling link: its file is created", {{"file.txt", "other/missing.txt"}}, "other/missing.txt", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so links and files from one case cannot be followed by
        // another.
        QTemporaryDir dir;
        const QString root = dir.path();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub")) && QDir(root).mkpath(QStringLiteral("other")));
        if (c.exists)
            writeFile(root + u'/' + QString::fromUtf8(c.file), "old", 0640);
        for (const auto &[name, text] : c.links) {
            // The same @ replacement is applied again when checking, so the expected link text is
            // exactly the text symlink was given.
            const QByteArray linkText = QByteArray(text).replace("@", QFile::encodeName(root));
            ASSERT_EQ(::symlink(linkText.constData(), QFile::encodeName(root + u'/' + QString::fromUtf8(name)).constData()), 0);
        }
        // Saving goes through the first link only; any further links are hops the save has to
        // follow.
        const QString saved = root + u'/' + QString::fromUtf8(c.links.front().first);
        QString reason;
        ASSERT_TRUE(replaceFile(saved, "new", NewFileMode::Default, reason)) << qPrintable(reason);

        const QString file = root + u'/' + QString::fromUtf8(c.file);
        EXPECT_EQ(readFile(file), "new");
        EXPECT_EQ(modeOf(file), c.exists ? mode_t(0640) : mode_t(0644));
        for (const auto &[name, text] : c.links) {
            const QByteArray linkText = QByteArray(text).replace("@", QFile::encodeName(root));
            // Every link must still hold its original text, which shows the link was written
            // through and not replaced by a regular file.
            EXPECT_EQ(linkTextOf(root + u'/' + QString::fromUtf8(name)), linkText) << name;
        }
        // Nothing beside the file, nor beside the links.
        for (const QString &folder : {root, root + QStringLiteral("/sub"), root + QStringLiteral("/other")}) {
            // Copies are named with a leading dot, like the .file.txt.pelk-save-N names used
            // below. A dot entry in the folder of the file or of any link therefore means a copy
            // was left behind.
            for (const QString &entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                EXPECT_FALSE(entry.startsWith(u'.')) << qPrintable(folder + u'/' + entry);
        }
    }
}

TEST_F(FileReplaceTest, LinkLoopFailsAndChangesNothing)
{
    // file.txt and loop.txt name each other, so following the links never reaches a file. The save
    // must give up with a reason, leave both links unchanged and add no entry.
    ASSERT_EQ(::symlink("loop.txt", QFile::encodeName(path()).constData()), 0);
    ASSERT_EQ(::symlink("file.txt", QFile::encodeName(path(QStringLiteral("loop.txt"))).constData()), 0);
    QString reason;
    EXPECT_FALSE(replaceFile(path(), "new", NewFileMode::Default, reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(linkTextOf(path()), "loop.txt");
    EXPECT_EQ(linkTextOf(path(QStringLiteral("loop.txt"))), "file.txt");
    EXPECT_EQ(entries(), QStringList({QStringLiteral("file.txt"), QStringLiteral("loop.txt")}));
}

TEST_F(FileReplaceTest, ReplaceLinkReplacesTheLinkItselfAndLeavesItsFile)
{
    writeFile(path(QStringLiteral("target.txt")), "target", 0600);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("target.txt")), path()));
    // ReplaceLink makes the save put a regular file at the link's own name instead of writing
    // through the link. The nullptr takes the SyncBatch slot, so this save is not batched.
    FileReplacement replacement(path(), NewFileMode::Default, nullptr, LinkHandling::ReplaceLink);
    ASSERT_TRUE(replacement.write("new") && replacement.commit()) << qPrintable(replacement.errorString());
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(readFile(path()), "new");
    EXPECT_EQ(modeOf(path()), mode_t(0600)); // the mode of the file the link named
    // The file the link named keeps its content.
    EXPECT_EQ(readFile(path(QStringLiteral("target.txt"))), "target");
}

TEST_F(FileReplaceTest, ReplacedFileKeepsItsOwnerAndGroupWhereTheProcessMay)
{
    const uid_t me = ::geteuid();
    // getgroups(0, nullptr) returns only the count, which sizes the vector. The second call may
    // return fewer entries if the list changed, so the vector is resized to what it returned, and
    // a -1 result is clamped to an empty list.
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(std::size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
    // Removing the effective group leaves only groups a new file would not get by default. Saving
    // a file that belongs to one of them therefore shows the group was carried over.
    std::erase(groups, ::getegid());
    struct Case
    {
        const char *what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool mayChown;       // false: fchown fails as for a process without the right
        uid_t expectedOwner; // the group is kept wherever the process may set it
        gid_t expectedGroup;
    };
    std::vector<Case> cases;
    // Root may set any owner and group. In the first case fchown works, so the foreign owner,
    // group and setgid mode 02750 must all survive. In the second case fchown fails with EPERM, so
    // the file ends up owned by uid 0 and root's effective group, while its 0640 mode is still
    // kept.
    if (me == 0) {
        cases.push_back({"another user's file", 12345, 23456, 02750, true, 12345, 23456});
        cases.push_back({"no right to set owner or group", 12345, 23456, 0640, false, 0, ::getegid()});
    } else if (!groups.empty()) {
        cases.push_back({"a group of the user's", me, groups.front(), 0640, true, me, groups.front()});
    }
    if (cases.empty())
        GTEST_SKIP() << "neither root nor in a second group";
    // The EPERM case needs syscall faults; without them it is dropped, leaving only the cases
    // where fchown works.
    if (!pelk::test::SyscallFaultsAvailable())
        std::erase_if(cases, [](const Case &c) { return !c.mayChown; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(), "old", 0600);
        ASSERT_EQ(::chown(QFile::encodeName(path()).constData(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), c.mode), 0);
        // Returns "saved" or the failure reason as a std::string, so a failed save shows its
        // reason in the ASSERT message, including when the save runs inside RunWithSyscallFaults.
        const auto save = [this] {
            QString reason;
            return replaceFile(path(), "new", NewFileMode::Default, reason) ? std::string("saved")
                                                                            : reason.toStdString();
        };
        const std::vector<pelk::test::SyscallFault> faults{{SYS_fchown, EPERM}};
        ASSERT_EQ(c.mayChown ? save() : pelk::test::RunWithSyscallFaults(faults, save), "saved");
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, c.expectedOwner);
        EXPECT_EQ(info.st_gid, c.expectedGroup);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(readFile(path()), "new");
    }
}

// A child process saves the file in a loop and is killed at a random point, many times: the file
// is always whole, and once the file is saved again no copy of the killed saves is left. The child
// reports its first save through a pipe, so that every kill falls into its loop of saves however
// slowly a loaded machine starts it; without unnamed files a killed save leaves a copy, which the
// loop goes on until it has seen.
TEST_F(FileReplaceTest, SavesKilledHalfWayLeaveNoCopyBehind)
{
    // A 1 MiB file takes long enough to write that a random kill often lands inside a save.
    constexpr qsizetype kSize = 1 << 20;
    constexpr int kKills = 16;
    // Refusing unnamed temporary files needs syscall faults; without them only the unnamed-file
    // run takes place.
    const bool named = pelk::test::SyscallFaultsAvailable();
    for (const bool unnamedFiles : named ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
        SCOPED_TRACE(unnamedFiles ? "unnamed temporary files" : "file system without unnamed files");
        writeFile(path(), QByteArray(kSize, 'a'), 0600);
        int copiesSeen = 0;
        // At least kKills rounds run. Without unnamed files, the loop keeps going while no
        // leftover copy has been seen, stopping at 8 × 16 = 128 rounds at most.
        for (int kill = 0; kill < kKills || (!unnamedFiles && copiesSeen == 0 && kill < 8 * kKills); ++kill) {
            int started[2];
            ASSERT_EQ(::pipe(started), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child's loop never ends. It stops only on the parent's SIGKILL or on _exit(1)
            // after a setup failure, and WIFSIGNALED below tells the two apart.
            if (child == 0) {
                ::close(started[0]);
                if (!unnamedFiles && !pelk::test::InstallSyscallFaults(pelk::test::NoUnnamedFiles()))
                    ::_exit(1);
                for (int i = 0;; ++i) {
                    QString reason;
                    (void)replaceFile(path(), QByteArray(kSize, char('b' + i % 20)), NewFileMode::OwnerOnly, reason);
                    // After the first complete save, one byte tells the parent the loop is
                    // running. Closing the write end at that point lets the parent's read finish.
                    if (i == 0 && (::write(started[1], "s", 1) != 1 || ::close(started[1]) != 0))
                        ::_exit(1);
                }
            }
            ::close(started[1]);
            char mark = 0;
            // Returns 1 once the child has saved, or 0 if the child dies first. The parent closed
            // its own write end, so the pipe reads as ended once the child's end is gone.
            const ssize_t got = ::read(started[0], &mark, 1);
            ::close(started[0]);
            // Waits a random time of up to 30 ms, so kills fall at different points of a save.
            if (got == 1)
                ::usleep(useconds_t(QRandomGenerator::global()->bounded(30000)));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The signal is checked before got, so a child that exited on its own is reported as
            // such rather than as "did not save".
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
            ASSERT_EQ(got, 1) << "the child did not save";
            const QByteArray content = readFile(path());
            ASSERT_EQ(content.size(), kSize);
            // Every byte must equal the first one, so the file is one whole save: either the
            // earlier content or one of the child's.
            EXPECT_EQ(content.count(content.front()), kSize) << "a torn file";
            // Every entry besides file.txt is a copy a killed save left behind.
            copiesSeen += int(entries().size() - 1);
        }
        QString reason;
        // One more save, made in the parent, must remove every copy the killed children left.
        ASSERT_TRUE(replaceFile(path(), "last", NewFileMode::OwnerOnly, reason)) << qPrintable(reason);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("file.txt")});
        EXPECT_EQ(readFile(path()), "last");
        if (!unnamedFiles) {
            EXPECT_GT(copiesSeen, 0) << "no kill fell inside a save: the test shows nothing";
        }
    }
}

// Root gives its copies the file's owner: copies that root's interrupted saves of another user's
// file left behind are root's to remove, or after eight of them every save of the file would fail.
// Each child is killed between write and commit, the copy named. A living writer's copy and a
// third user's stay.
TEST_F(FileReplaceTest, RootsSavesOfAnotherUsersFileRemoveTheCopiesOfItsInterruptedSaves)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the process cannot give its copies another owner";
    // An owner and group different from root's, so the test can tell whether copies were given the
    // file's owner rather than the saving process's.
    constexpr uid_t kOwner = 65534;
    constexpr gid_t kGroup = 65534;
    const bool named = pelk::test::SyscallFaultsAvailable();
    for (const bool unnamedFiles : named ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
        SCOPED_TRACE(unnamedFiles ? "unnamed temporary files" : "file system without unnamed files");
        writeFile(path(), "old", 0640);
        ASSERT_EQ(::chown(QFile::encodeName(path()).constData(), kOwner, kGroup), 0);
        // Twelve interrupted saves, enough to go past the number after which saving would stop
        // working if the copies were never removed.
        for (int save = 0; save < 12; ++save) {
            SCOPED_TRACE(testing::Message() << "interrupted save " << save);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (!unnamedFiles && !pelk::test::InstallSyscallFaults(pelk::test::NoUnnamedFiles()))
                    ::_exit(1);
                // The child writes but never commits, then kills itself. No destructor runs, so
                // whatever the replacement created stays as the kill left it. _exit(2) marks a
                // failed write, separate from the fault setup's 1.
                FileReplacement replacement(path());
                if (!replacement.write("interrupted"))
                    ::_exit(2);
                ::raise(SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the child's save failed before its kill: " << status;
            // The copy of this save, given the file's owner; the earlier ones are gone.
            QStringList copies = entries();
            copies.removeOne(QStringLiteral("file.txt"));
            // At most one copy may remain; none is also accepted.
            EXPECT_LE(copies.size(), 1) << qPrintable(copies.join(u' '));
            for (const QString &copy : copies) {
                struct stat info {};
                // lstat inspects the copy itself, so its owner is read even if the entry is a
                // link.
                ASSERT_EQ(::lstat(QFile::encodeName(path(copy)).constData(), &info), 0);
                EXPECT_EQ(info.st_uid, kOwner) << qPrintable(copy);
            }
        }
        // Beside the last one: a copy of a save of the owner's going on, and a third user's copy.
        const QString live = path(QStringLiteral(".file.txt.pelk-save-5"));
        const QString thirdUsers = path(QStringLiteral(".file.txt.pelk-save-6"));
        writeFile(live, "live", 0600);
        writeFile(thirdUsers, "third", 0600);
        ASSERT_EQ(::chown(QFile::encodeName(live).constData(), kOwner, kGroup), 0);
        ASSERT_EQ(::chown(QFile::encodeName(thirdUsers).constData(), 12345, 12345), 0);
        // An exclusive flock marks the copy as belonging to a save that is still running. The
        // descriptor is closed only after replaceFile returns.
        const int lock = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        QString reason;
        const bool saved = replaceFile(path(), "new", NewFileMode::Default, reason);
        ::close(lock);
        ASSERT_TRUE(saved) << qPrintable(reason);
        EXPECT_EQ(readFile(path()), "new");
        // Entries are compared in name order, which puts the dot names before file.txt.
        EXPECT_EQ(entries(), QStringList({QStringLiteral(".file.txt.pelk-save-5"), QStringLiteral(".file.txt.pelk-save-6"),
                                          QStringLiteral("file.txt")}));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
        // Root wrote the file, yet the file must keep kOwner and kGroup.
        EXPECT_EQ(info.st_uid, kOwner);
        EXPECT_EQ(info.st_gid, kGroup);
        // The next run, with named files, starts again from file.txt alone.
        ASSERT_TRUE(QFile::remove(live) && QFile::remove(thirdUsers));
    }
}

TEST_F(FileReplaceTest, ASaveRemovesAbandonedCopiesOfItsFileAndNothingElse)
{
    enum Kind { Copy, LiveCopy, Link, Folder, OtherUsersCopy };
    struct Case
    {
        const char *name;
        Kind kind;
        bool removed;
    };
    std::vector<Case> cases = {
        {".file.txt.pelk-save-0", Copy, true},       // left by a killed save
        {".file.txt.pelk-save-2", Copy, true},
        {".file.txt.pelk-save-7", Copy, true},
        {".file.txt.pelk-save-3", LiveCopy, false},  // a save going on in another process
        {".file.txt.pelk-save-4", Link, false},      // not a file of ours: neither it nor its file
        {".file.txt.pelk-save-5", Folder, false},
        {".file.txt.bak", Copy, false},              // the user's own
        {".file.txt.4kgfh2x1q", Copy, false},
        {".other.txt.pelk-save-0", Copy, false},     // another file's
    };
    // Only root can give a copy another owner, so the foreign-owner case exists only when running
    // as root.
    if (::geteuid() == 0)
        cases.push_back({".file.txt.pelk-save-6", OtherUsersCopy, false});
    writeFile(path(), "old", 0644);
    // The target of the Link case. The save must leave its content alone.
    writeFile(path(QStringLiteral("elsewhere.txt")), "elsewhere", 0600);
    std::vector<int> locks;
    for (const Case &c : cases) {
        const QString name = path(QString::fromUtf8(c.name));
        switch (c.kind) {
        case Copy:
        case LiveCopy:
        case OtherUsersCopy:
            writeFile(name, "copy", 0600);
            break;
        case Link:
            ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere.txt")), name));
            break;
        case Folder:
            ASSERT_TRUE(QDir().mkdir(name));
            break;
        }
        if (c.kind == OtherUsersCopy) {
            ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 12345, 12345), 0);
        }
        // Each live copy stays locked until after the save; the descriptors are kept in locks so
        // they can be closed afterwards.
        if (c.kind == LiveCopy) {
            locks.push_back(::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
        }
    }
    QString reason;
    ASSERT_TRUE(replaceFile(path(), "new", NewFileMode::Default, reason)) << qPrintable(reason);
    for (const int fd : locks)
        ::close(fd);
    EXPECT_EQ(readFile(path()), "new");
    EXPECT_EQ(readFile(path(QStringLiteral("elsewhere.txt"))), "elsewhere");
    // exists() follows links, so isSymLink also counts a link whose target has gone. An entry must
    // still be present exactly when it was not meant to be removed.
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo(path(QString::fromUtf8(c.name))).exists() || QFileInfo(path(QString::fromUtf8(c.name))).isSymLink(),
                  !c.removed)
            << c.name;
}

// Settings files are flushed one by one; a batch's files only by its sync at the end, which
// reports what the disk reports.
TEST_F(FileReplaceTest, EachSaveIsFlushedUnlessABatchFlushesItsFilesAtItsEnd)
{
    if (!pelk::test::SyscallFaultsAvailable())
        GTEST_SKIP() << "no seccomp filters here";
    // Each expected text records, in order: the plain save's result and content, the batch save's
    // content, and the result of the batch sync. When flushing a file fails, replaceFile fails and
    // leaves "old", but the batch save still succeeds because its flushing waits for sync(). When
    // syncfs fails, only sync() reports it.
    const pelk::test::SyscallFaultCase cases[] = {
        {"no fault", {}, "save: new; batch save: new; sync: ok"},
        {"flushing a file fails", pelk::test::FileFlushFails(),
         "save: Input/output error, old; batch save: new; sync: ok"},
        {"flushing the file system fails", {{SYS_syncfs, EIO}},
         "save: new; batch save: new; sync: Input/output error"},
    };
    for (const pelk::test::SyscallFaultCase &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(), "old", 0644);
        writeFile(path(QStringLiteral("batch.txt")), "old", 0644);
        // Builds one summary string from the plain save, the batch save and the sync, so a single
        // comparison covers the whole order of calls.
        const std::string answer = pelk::test::RunWithSyscallFaults(c.faults, [this] {
            QString reason;
            const bool saved = replaceFile(path(), "new", NewFileMode::Default, reason);
            std::string summary = "save: " + (saved ? std::string() : reason.toStdString() + ", ") + readFile(path()).toStdString();
            SyncBatch batch;
            FileReplacement replacement(path(QStringLiteral("batch.txt")), NewFileMode::Default, &batch);
            // If the batch save fails, the summary stops there with the replacement's error, which
            // shows where the run broke.
            if (!replacement.write("new") || !replacement.commit())
                return summary + "; batch save: " + replacement.errorString().toStdString();
            summary += "; batch save: " + readFile(path(QStringLiteral("batch.txt"))).toStdString();
            return summary + "; sync: " + (batch.sync() ? std::string("ok") : batch.errorString().toStdString());
        });
        EXPECT_EQ(answer, c.expected);
        // No temporary copy may be left in any fault case.
        EXPECT_EQ(entries(), QStringList({QStringLiteral("batch.txt"), QStringLiteral("file.txt")}));
    }
}

} // namespace
