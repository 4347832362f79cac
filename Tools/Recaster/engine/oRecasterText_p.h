#pragma once
// Internal text helpers of the converter engine: delimiter scanning, quoting, the file codecs and
// binary forms read as text.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

namespace oRecaster {

/// A delimiter set with a constant-time test for ASCII characters.
class DelimTable
{
public:
    explicit DelimTable(const QString& delims);
    void remove(QChar c);
    [[nodiscard]] bool contains(QChar c) const
    {
        return c.unicode() < 128 ? ascii[c.unicode()] : others.contains(c);
    }
    /// The set as characters, for the string helpers that take a delimiter string.
    [[nodiscard]] QString chars() const
    {
        QString s = others;
        for (int i = 0; i < 128; ++i)
            if (ascii[size_t(i)])
                s += QChar(i);
        return s;
    }

private:
    std::array<bool, 128> ascii{};
    QString others;
};

/// Calls fn(start, length) for each non-empty run of non-delimiters, in order, until fn answers false.
template <typename Fn>
void ForEachToken(QStringView text, const DelimTable& delims, Fn&& fn)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && delims.contains(text[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !delims.contains(text[i]))
            ++i;
        if (!fn(start, i - start))
            return;
    }
}

/// Zero-based start of the first token of the text equal to the name (ignoring case), over the short
/// set plus the dot (without the dot when the name holds one); -1 when none.
[[nodiscard]] qsizetype IndexOfNameToken(QStringView text, const QString& name);

/// Text in single quotes, quotes inside doubled.
[[nodiscard]] QString QuotedStr(const QString& text);
/// Whether the upper-cased line holds the already upper-cased value.
[[nodiscard]] bool ContainsUpper(const QString& line, const QString& upperValue);
/// Whether the line, upper-cased, holds the value upper-cased.
[[nodiscard]] bool ContainsIgnoringCase(const QString& line, const QString& value);
/// The text with each control character written as "#" and its code, for error texts that quote a
/// file's content.
[[nodiscard]] QString EscapeControls(const QString& text);
/// Whether "$n" stands in the text as a whole marker (no further digit behind it).
[[nodiscard]] bool ContainsMarker(const QString& text, int n);

/// The encodings a converted file can be read and written in.
enum class FileEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

/// The encoding by the byte-order mark; ANSI without one.
[[nodiscard]] FileEncoding ProbeEncoding(const QByteArray& bytes);
/// The text of the bytes in the encoding, without the byte-order mark.
[[nodiscard]] QString DecodeText(const QByteArray& bytes, FileEncoding encoding);
/// The bytes of the text in the encoding, with a byte-order mark for UTF-8 and UTF-16. ANSI is
/// Windows-1252 with its five unassigned bytes kept as the C1 controls of the same value; a
/// character the code page cannot hold raises EOrmvaleError naming the character.
[[nodiscard]] QByteArray EncodeText(const QString& text, FileEncoding encoding);
/// A whole file read by its byte-order mark (ANSI without one).
[[nodiscard]] QString ReadTextWithBom(const QString& fileName);
/// When the lines read from a form file do not look like a text form, replaces them by the text
/// form of the file's bytes and answers true; bytes that are no binary form either leave the lines
/// as they are (the parser then reports the damage). A binary form that cannot be read raises
/// EOrmvaleError naming the file and the reason.
bool BinaryFormAsText(const QByteArray& bytes, QStringList& lines, const QString& fileName);

} // namespace oRecaster
