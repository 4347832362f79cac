#pragma once
// Replacing a file safely: the new content goes into a temporary file in the target's folder and
// is renamed over the target in one step. A failure leaves the target as it was, never a torn file.
//
// Links: a symbolic link in the file's place (or a chain of them) is followed, and the file it
// finally names is replaced: the links stay and name the new content, as editors save. A link
// that names no file creates that file, in the folder the link names (which must exist). A link
// loop fails with the system's error. LinkHandling::ReplaceLink replaces the link itself instead,
// for a writer that must not change files outside its own folders.
//
// Owner, group and permissions: a file that exists keeps its mode, and its owner and group as far
// as the process may set them (one that may not leaves the file its own: no failure). A new file
// gets the default mode (0666 less the umask), or owner-only (0600) for content that may hold
// secrets (NewFileMode::OwnerOnly).
//
// Durability: without a SyncBatch each new file is flushed to disk before its rename, as small
// settings files (aliases, settings, hives) need. A batch writer hands every replacement the same
// SyncBatch: its files are replaced whole but not flushed one by one, and SyncBatch::sync(), once
// at the end of the job, flushes them all. A killed process leaves whole files either way; until
// sync() a power failure may lose the batch's new content.
//
// Temporary files: where the file system has unnamed files (O_TMPFILE), the content is written to
// one that gets a name only for the rename; elsewhere it is written to a named one. Either name is
// ".<name>.pelk-save-<n>" beside the target (n below 8: at most eight saves of one file at once),
// locked while its writer lives. Each save removes those of its file that no living writer holds
// and that are the process user's own or, for root, the file owner's (root gives its copies the
// file's owner): a copy left by a process killed half-way lasts until the file is saved again.
//
// Failures answer false; errorString() holds the reason (the operating system's text), so each
// caller words its own message.
//
// Thread rule: a FileReplacement or SyncBatch object belongs to one thread at a time; a SyncBatch
// outlives the replacements made with it.

#include <QByteArray>
#include <QString>

#include <vector>

namespace zq::platform {

enum class NewFileMode { Default, OwnerOnly };

enum class LinkHandling { WriteThrough, ReplaceLink };

// The file systems a batch job wrote to; sync() flushes them, each once, with every file written
// since its first replacement there.
class SyncBatch final
{
public:
    SyncBatch() = default;
    ~SyncBatch(); // closes its descriptors; does not sync
    SyncBatch(const SyncBatch &) = delete;
    SyncBatch &operator=(const SyncBatch &) = delete;

    // Flushes every file system a replacement of the batch wrote to (syncfs): the files' data and
    // the folder entries that name them. False, with the first failure in errorString(), when one
    // of them reports an error writing back (also one that the system met meanwhile, in the
    // background).
    [[nodiscard]] bool sync();
    [[nodiscard]] const QString &errorString() const noexcept { return m_errorString; }

private:
    friend class FileReplacement;
    // Joins the file system of `fd`, a file opened before anything of it was written, so that
    // sync() hears of every write-back error from then on. False with errno set when that fails.
    bool join(int fd, unsigned long long device);

    struct FileSystem
    {
        unsigned long long device;
        int fd;
    };
    std::vector<FileSystem> m_fileSystems;
    QString m_errorString;
};

// One replacement in two steps, for callers that write several files before replacing any.
class FileReplacement final
{
public:
    explicit FileReplacement(QString fileName, NewFileMode newFileMode = NewFileMode::Default,
                             SyncBatch *batch = nullptr, LinkHandling links = LinkHandling::WriteThrough);
    ~FileReplacement(); // removes the temporary file unless it was committed
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Writes the whole content to the temporary file with the owner, group and mode the target
    // ends up with.
    [[nodiscard]] bool write(const QByteArray &bytes);
    // Renames the written file over the target.
    [[nodiscard]] bool commit();

    [[nodiscard]] const QString &fileName() const noexcept { return m_fileName; }
    // The file that commit() replaces: fileName() with its links followed, once write() ran.
    [[nodiscard]] QString targetFileName() const;
    [[nodiscard]] const QString &errorString() const noexcept { return m_errorString; }

private:
    bool fail(int error);
    void discard() noexcept;

    QString m_fileName;
    NewFileMode m_newFileMode;
    SyncBatch *m_batch;
    LinkHandling m_links;
    QByteArray m_target;    // encoded name of the file replaced, links followed
    QByteArray m_temporary; // encoded name of the written file, until it is committed or removed
    int m_fd = -1;          // the written file, open (and locked) until then
    QString m_errorString;
};

// Both steps at once: false with the reason in `errorString` when the file could not be replaced.
[[nodiscard]] bool replaceFile(const QString &fileName, const QByteArray &bytes, NewFileMode newFileMode,
                               QString &errorString);

} // namespace zq::platform
