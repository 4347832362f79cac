#include "zqFileReplace.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace zq::platform {

namespace {

constexpr int kMaxLinks = 40;        // as the kernel follows in one path
constexpr int kTemporarySlots = 8;   // saves of one file that may run at once
constexpr char kTemporaryMark[] = ".pelk-save-";

// Follows the symbolic links in `path`'s last component, chains included; a relative link text is
// read from the link's folder (kept as written: ".." then goes where the kernel takes it). Stops
// at the first name that is no link, exists or not. False with errno ELOOP for a loop.
bool followLinks(QByteArray &path)
{
    std::array<char, PATH_MAX> text{};
    for (int hops = 0;; ++hops) {
        const ssize_t length = ::readlink(path.constData(), text.data(), text.size());
        if (length < 0)
            return true; // no link (or nothing) there: the name is the file
        if (std::size_t(length) == text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (hops == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        QByteArray next(text.data(), length);
        if (!next.startsWith('/'))
            next.prepend(path.left(path.lastIndexOf('/') + 1));
        path = std::move(next);
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool sameFile(int fd, const QByteArray &name)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

// Removes the temporary file `name` when it is one that a writer left behind: a regular file that
// no living writer holds locked, owned by this user or by `givenOwner`, the owner this process
// gives its copies. Answers whether the name is free now.
bool removeIfAbandoned(const QByteArray &name, uid_t givenOwner)
{
    const auto ours = [givenOwner](const struct stat &info) {
        return S_ISREG(info.st_mode) && (info.st_uid == ::geteuid() || info.st_uid == givenOwner);
    };
    // Looked at before it is opened: opening a device or a pipe may act on it.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    if (!ours(info))
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool abandoned = ::fstat(fd, &info) == 0 && ours(info) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && sameFile(fd, name) && ::unlink(name.constData()) == 0;
    ::close(fd);
    return abandoned;
}

// The temporary names of one target, ".<name>.pelk-save-<n>" beside it. claim() gives the file the
// first name that is free or whose copy nobody holds; create(name) answers true when the name is
// its own, false with errno EEXIST when it is taken (any other errno fails the claim). Every other
// name of the target whose copy nobody holds is removed on the way. `givenOwner` is the owner the
// copies of this target are given (removeIfAbandoned).
class TemporaryNames
{
public:
    TemporaryNames(const QByteArray &target, uid_t givenOwner) : m_givenOwner(givenOwner)
    {
        const qsizetype slash = target.lastIndexOf('/');
        m_stem = target.left(slash + 1) + '.' + target.mid(slash + 1) + kTemporaryMark;
    }

    template <class Create>
    bool claim(Create create, QByteArray &claimed) const
    {
        claimed.clear();
        for (int slot = 0; slot < kTemporarySlots; ++slot) {
            const QByteArray name = m_stem + QByteArray::number(slot);
            if (!claimed.isEmpty()) {
                (void)removeIfAbandoned(name, m_givenOwner);
                continue;
            }
            // A name freed by a removal is tried again, a few times in case others race for it.
            for (int attempt = 0; attempt < 4; ++attempt) {
                if (create(name)) {
                    claimed = name;
                    break;
                }
                if (errno != EEXIST)
                    return false;
                if (!removeIfAbandoned(name, m_givenOwner))
                    break; // a living writer's
            }
        }
        if (!claimed.isEmpty())
            return true;
        errno = EEXIST;
        return false;
    }

private:
    QByteArray m_stem;
    uid_t m_givenOwner;
};

// Gives the unnamed file `fd` the name; answers false with errno EEXIST when the name is taken.
bool linkUnnamed(int fd, const QByteArray &name)
{
    // Through /proc as any process may; AT_EMPTY_PATH where /proc is missing needs privileges or a
    // recent kernel.
    std::array<char, 32> procName{};
    std::snprintf(procName.data(), procName.size(), "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procName.data(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    return ::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0;
}

bool mayNotChown(int error)
{
    // Not allowed to give the file away, or the owner is unknown here (not mapped into this user
    // namespace): the file stays the process's own.
    return error == EPERM || error == EINVAL;
}

} // namespace

SyncBatch::~SyncBatch()
{
    for (const FileSystem &fileSystem : m_fileSystems)
        ::close(fileSystem.fd);
}

bool SyncBatch::join(int fd, unsigned long long device)
{
    for (const FileSystem &fileSystem : m_fileSystems) {
        if (fileSystem.device == device)
            return true;
    }
    // syncfs reports the write-back errors met since its descriptor was opened: the first file's
    // own descriptor was opened before anything of the batch was written there.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    m_fileSystems.push_back({device, copy});
    return true;
}

bool SyncBatch::sync()
{
    m_errorString.clear();
    for (const FileSystem &fileSystem : m_fileSystems) {
        if (::syncfs(fileSystem.fd) != 0 && m_errorString.isEmpty())
            m_errorString = QString::fromLocal8Bit(std::strerror(errno));
    }
    return m_errorString.isEmpty();
}

FileReplacement::FileReplacement(QString fileName, NewFileMode newFileMode, SyncBatch *batch, LinkHandling links)
    : m_fileName(std::move(fileName)), m_newFileMode(newFileMode), m_batch(batch), m_links(links)
{
}

FileReplacement::~FileReplacement()
{
    discard();
}

QString FileReplacement::targetFileName() const
{
    return QFile::decodeName(m_target);
}

void FileReplacement::discard() noexcept
{
    // The name goes before the lock, so no other save finds an unlocked copy meanwhile.
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool FileReplacement::fail(int error)
{
    discard();
    m_errorString = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool FileReplacement::write(const QByteArray &bytes)
{
    discard();
    m_errorString.clear();
    m_target = QFile::encodeName(m_fileName);
    if (m_links == LinkHandling::WriteThrough && !followLinks(m_target))
        return fail(errno);
    std::optional<struct stat> existing;
    if (struct stat info {}; ::stat(m_target.constData(), &info) == 0)
        existing = info;
    else if (errno != ENOENT)
        return fail(errno);
    // A kept mode is set once the content is written; until then only the owner may read it.
    const mode_t createMode = existing || m_newFileMode == NewFileMode::OwnerOnly ? 0600 : 0666;

    // Content, owner, group and mode of the open file `fd`, and its flush unless a batch flushes it.
    const auto fill = [&](int fd) {
        struct stat created {};
        if (::fstat(fd, &created) != 0 || (m_batch && !m_batch->join(fd, created.st_dev)) || !writeAll(fd, bytes))
            return false;
        if (existing && (created.st_uid != existing->st_uid || created.st_gid != existing->st_gid)
            && ::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            if (!mayNotChown(errno))
                return false;
            // The owner may not be given, the group perhaps (one the user belongs to).
            if (created.st_gid != existing->st_gid && ::fchown(fd, uid_t(-1), existing->st_gid) != 0
                && !mayNotChown(errno))
                return false;
        }
        // After the owner: a change of owner clears the set-user and set-group bits. The umask does
        // not apply to fchmod: a kept mode is the old file's exactly.
        return (!existing || ::fchmod(fd, existing->st_mode & 07777) == 0) && (m_batch || ::fsync(fd) == 0);
    };

    // Root gives its copies the file's owner, so a copy that a killed save of root's left behind
    // belongs to that owner.
    const TemporaryNames names(m_target, existing && ::geteuid() == 0 ? existing->st_uid : ::geteuid());
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : m_target.left(slash);
    // An unnamed file first: a process killed while writing it leaves nothing behind.
    m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (m_fd >= 0) {
        // The lock comes with the name linkat gives: other saves leave that copy alone.
        (void)::flock(m_fd, LOCK_EX);
        if (!fill(m_fd))
            return fail(errno);
        if (names.claim([this](const QByteArray &name) { return linkUnnamed(m_fd, name); }, m_temporary))
            return true;
        if (errno == EEXIST)
            return fail(errno);
        ::close(m_fd); // it cannot be linked here: a named file takes its place
        m_fd = -1;
    }
    // Where the file system has no unnamed files (or they cannot be linked): a named one, locked at
    // once. A save that removed it as abandoned before the lock was taken leaves the name to
    // another file or none, which the check after the lock sees.
    const auto createNamed = [&](const QByteArray &name) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd < 0)
            return false;
        (void)::flock(fd, LOCK_EX);
        if (!sameFile(fd, name)) {
            ::close(fd);
            errno = EEXIST;
            return false;
        }
        m_fd = fd;
        return true;
    };
    if (!names.claim(createNamed, m_temporary))
        return fail(errno);
    return fill(m_fd) ? true : fail(errno);
}

bool FileReplacement::commit()
{
    if (m_temporary.isEmpty())
        return fail(ENOENT);
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_temporary.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool replaceFile(const QString &fileName, const QByteArray &bytes, NewFileMode newFileMode, QString &errorString)
{
    FileReplacement replacement(fileName, newFileMode);
    if (replacement.write(bytes) && replacement.commit())
        return true;
    errorString = replacement.errorString();
    return false;
}

} // namespace zq::platform
