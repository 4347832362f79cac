#pragma once
// Replacing a file safely: the new content goes into a temporary file beside the target, is
// flushed to disk, and is renamed over the target in one step. A failure leaves the target as it
// was and no temporary file behind. The name given is replaced: a link in its place is replaced
// rather than written through.
//
// Permissions: a target that exists keeps its mode. A new file gets the default mode (0666 less
// the umask), or owner-only (0600) for content that may hold secrets (NewFileMode::OwnerOnly).
//
// Failures answer false; errorString() holds the reason (the operating system's text), so each
// caller words its own message.
//
// Thread rule: a FileReplacement object belongs to one thread at a time.

#include <QByteArray>
#include <QString>

namespace zq::platform {

enum class NewFileMode { Default, OwnerOnly };

// One replacement in two steps, for callers that write several files before replacing any.
class FileReplacement final
{
public:
    explicit FileReplacement(QString fileName, NewFileMode newFileMode = NewFileMode::Default);
    ~FileReplacement(); // removes the temporary file unless it was committed
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Writes the whole content to the temporary file with the mode the target ends up with.
    [[nodiscard]] bool write(const QByteArray &bytes);
    // Renames the written file over the target.
    [[nodiscard]] bool commit();

    [[nodiscard]] const QString &fileName() const noexcept { return m_fileName; }
    [[nodiscard]] const QString &errorString() const noexcept { return m_errorString; }

private:
    bool fail(int error);
    void discard() noexcept;

    QString m_fileName;
    NewFileMode m_newFileMode;
    QByteArray m_temporary; // encoded name of the written file, until it is committed or removed
    QString m_errorString;
};

// Both steps at once: false with the reason in `errorString` when the file could not be replaced.
[[nodiscard]] bool replaceFile(const QString &fileName, const QByteArray &bytes, NewFileMode newFileMode,
                               QString &errorString);

} // namespace zq::platform
