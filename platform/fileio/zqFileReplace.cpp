#include "zqFileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace zq::platform {

namespace {

// Opens a new file of a name no other file has, "<folder>/.<name>.<random>", with `mode` (less the
// umask); answers -1 with errno set when that fails.
int createBeside(const QString &target, mode_t mode, QByteArray &created)
{
    const QFileInfo info(target);
    const QByteArray stem = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + '.';
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        created = stem + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(created.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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

} // namespace

FileReplacement::FileReplacement(QString fileName, NewFileMode newFileMode)
    : m_fileName(std::move(fileName)), m_newFileMode(newFileMode)
{
}

FileReplacement::~FileReplacement()
{
    discard();
}

void FileReplacement::discard() noexcept
{
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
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
    struct stat existing {};
    std::optional<mode_t> keep;
    if (::stat(QFile::encodeName(m_fileName).constData(), &existing) == 0)
        keep = existing.st_mode & 07777;
    else if (errno != ENOENT)
        return fail(errno);
    const mode_t mode = keep || m_newFileMode == NewFileMode::OwnerOnly ? 0600 : 0666;
    const int fd = createBeside(m_fileName, mode, m_temporary);
    if (fd < 0) {
        const int error = errno;
        m_temporary.clear(); // not created
        return fail(error);
    }
    // The umask does not apply to fchmod: a kept mode is the old file's exactly.
    const bool written = (!keep || ::fchmod(fd, *keep) == 0) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 && written)
        return fail(errno);
    return written ? true : fail(error);
}

bool FileReplacement::commit()
{
    if (m_temporary.isEmpty())
        return fail(ENOENT);
    if (::rename(m_temporary.constData(), QFile::encodeName(m_fileName).constData()) != 0)
        return fail(errno);
    m_temporary.clear();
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
