#pragma once
// Whole-file text reading with encoding detection, and atomic writing in a chosen encoding.
//
// Detection on read, in this order:
//   EF BB BF            -> Utf8Bom  (bytes that are not UTF-8 after the mark become U+FFFD: the
//                                    mark states the encoding, so no code page is guessed)
//   FF FE               -> Utf16LE
//   FE FF               -> Utf16BE  (an odd byte count is an error)
//   valid UTF-8         -> Utf8     (an empty or pure ASCII file is Utf8)
//   anything else       -> Windows1252, the single-byte fallback; its five unassigned bytes
//                          (81 8D 8F 90 9D) read as the C1 controls of the same value, as
//                          Windows does, so every byte reads and writes back unchanged.
// Latin1 is never detected; it is there for writing.
//
// Line breaks: read() returns the text with its line breaks as they stand and records the style
// of the first one (CR LF -> CrLf, LF -> Lf; a lone CR or no break leaves lineBreak() as it
// was). write() turns every CR LF, LF and lone CR into lineBreak(). splitLines() accepts all three.
//
// The encoding chooses the byte order mark: Utf8Bom and both UTF-16 encodings always write one
// (UTF-16 without a mark would not be recognised on the next read), Utf8 and the single-byte
// code pages never do.
//
// Failures raise TextFileError: a file that cannot be read or written, and a character that the
// chosen single-byte code page cannot hold (nothing is written then). A write replaces the file
// through fileio/zqFileReplace.h: the old file stays intact until the new one is complete.
//
// Thread rule: a TextFile object belongs to one thread at a time; splitLines() is reentrant.

#include <QString>
#include <QStringList>

#include <optional>

#include "fileio/zqFileReplace.h"
#include "host/zqHostExceptions.h"

namespace zq::platform {

enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252, Latin1 };

enum class LineBreak { CrLf, Lf };

// A file that could not be read or written; message() names the file and the reason.
class TextFileError : public zq::EFileError
{
public:
    TextFileError(const QString &fileName, const QString &message)
        : zq::EFileError(message), m_fileName(fileName)
    {
    }

    [[nodiscard]] const QString &fileName() const noexcept { return m_fileName; }

private:
    QString m_fileName;
};

// One text file on disk with the encoding and line-break style it is read or written in.
class TextFile final
{
public:
    explicit TextFile(QString fileName, TextEncoding encoding = TextEncoding::Utf8,
                      LineBreak lineBreak = LineBreak::Lf);

    [[nodiscard]] const QString &fileName() const noexcept { return m_fileName; }

    // Reads the whole file; sets encoding() to the detected one and lineBreak() as described above.
    [[nodiscard]] QString read();

    // Replaces the file with text in encoding() and lineBreak(), atomically.
    void write(const QString &text) const;

    [[nodiscard]] TextEncoding encoding() const noexcept { return m_encoding; }
    void setEncoding(TextEncoding encoding) noexcept { m_encoding = encoding; }
    [[nodiscard]] LineBreak lineBreak() const noexcept { return m_lineBreak; }
    void setLineBreak(LineBreak lineBreak) noexcept { m_lineBreak = lineBreak; }

    // The steps of read() and write(), for callers that handle the bytes themselves: decode()
    // detects the encoding as read() does; encode() includes the byte order mark; writeBytes()
    // is atomic (a new file gets newFileMode). They raise as read() and write() do.
    [[nodiscard]] static QByteArray readBytes(const QString &fileName);
    static void writeBytes(const QString &fileName, const QByteArray &bytes,
                           NewFileMode newFileMode = NewFileMode::Default);
    [[nodiscard]] static QString decode(const QByteArray &bytes, TextEncoding &detected,
                                        const QString &fileName);
    [[nodiscard]] static QByteArray encode(const QString &text, TextEncoding encoding,
                                           const QString &fileName);

    // Lines of text split at CR LF, LF and lone CR. A break at the very end does not start
    // another line: "a\nb\n" and "a\nb" both give {"a", "b"}; "" gives {}.
    [[nodiscard]] static QStringList splitLines(const QString &text);
    // The style of the first line break, as read() takes it; a lone CR or no break gives none.
    [[nodiscard]] static std::optional<LineBreak> firstLineBreak(const QString &text);

private:
    QString m_fileName;
    TextEncoding m_encoding;
    LineBreak m_lineBreak;
};

} // namespace zq::platform
