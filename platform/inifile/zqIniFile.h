#pragma once
// An INI file with the semantics of the Windows profile API (GetPrivateProfileString and
// friends), kept in memory as the lines of the file so that a rewrite changes only what was
// written.
//
// Reading
//   - The file is read once, by the constructor, through TextFile: UTF-8 with or without BOM,
//     UTF-16 LE/BE with BOM (Windows-1252 when the bytes are not UTF-8); CR LF, LF and lone CR.
//     A file without a mark that is not UTF-8 as a whole is read line by line: a line that is
//     UTF-8 by itself reads as UTF-8, any other as Windows-1252, and one line of UTF-8 beyond
//     ASCII makes it a UTF-8 file (UTF-8 with a few damaged lines).
//     A missing file reads as empty; a file that exists but cannot be read raises TextFileError.
//   - "[name]" starts a section; text after the "]" is ignored. "key=value" inside a section is
//     a key (split at the first "="). Lines starting with ";" or "#" are comments; no inline
//     comments: "k=v ; x" has the value "v ; x".
//   - Section names, keys and values are trimmed of blanks and tabs; then one pair of enclosing
//     double quotes is stripped from a value ("k=\"a b\"" reads "a b"; a lone quote stays).
//   - Section and key look-up is case-insensitive; a name keeps the case it was first written in.
//   - Duplicates: the first section of a name and, within it, the first key of a name win; the
//     later ones stay in the file untouched and are not seen by reads.
//   - Names passed to any method are trimmed first. Reads never raise: a name that cannot exist
//     just finds nothing.
//
// Writing
//   - Changes happen in memory. IniWriteMode::OnUpdate (the default) saves on updateFile();
//     IniWriteMode::WriteThrough saves after every change, like the Windows profile API.
//     A file is rewritten only when something changed since it was read or last saved.
//   - Comments, blank lines and lines this class does not understand (no "=", a key before the
//     first section, "[" without "]") survive a rewrite in place, and so does the order of
//     sections and keys. A rewritten key keeps its place and its layout: indentation, spelling
//     of the key, blanks around "=", and the quotes around the value if it had them.
//   - A new key goes after the last key of its section (after the section's last non-blank line
//     when it has no key yet); a new section goes at the end of the file. New lines are written
//     as "[section]" and "key=value".
//   - A value that would not read back as written (leading or trailing blank or tab, or enclosed
//     in double quotes itself) is written inside double quotes.
//   - deleteKey removes every line of that key in the section; eraseSection removes every
//     section of that name with all its lines, so the name is gone afterwards.
//   - The file is saved in the encoding it was read in, byte order mark included; a new file is
//     UTF-8 without BOM. Lines that no change touched are written back byte for byte, their line
//     break included, so bytes that do not decode (invalid UTF-8 after a BOM, a lone UTF-16
//     surrogate) survive. Changed and new lines get the style of the file's first line break
//     (LF for a new file or one without any). A Windows-1252 file that must hold a character
//     the code page lacks is from then on a UTF-8 file: the changed lines are written in UTF-8,
//     the untouched ones keep their bytes (and read back as before, line by line).
//     A save replaces the file through fileio/zqFileReplace.h: the old file stays intact until
//     the new one is complete.
//   - Refused with IniFileError, before anything changes: an empty section name or key, "[" or
//     "]" in a section name, "=" in a key, a key starting with ";", "#" or "[" (it would read
//     back as a comment or a section), CR or LF in a section name, key or value.
//   - A failed save raises TextFileError naming the file and the reason; the in-memory state,
//     including the change that triggered a write-through save, is kept, and the next save
//     writes it all.
//
// Memory only: an IniFile constructed without a file name never reads or writes a file;
// updateFile() does nothing.
//
// Thread rule: an IniFile belongs to one thread at a time; nothing in it is locked.

#include "textfile/zqTextFile.h"

#include <QString>
#include <QStringList>

#include "host/zqHostExceptions.h"
#include <vector>

namespace zq::platform {

// A section name, key or value that an INI file cannot hold.
class IniFileError : public zq::Exception
{
public:
    using zq::Exception::Exception;
};

enum class IniWriteMode { OnUpdate, WriteThrough };

// The sections, keys and other lines of one INI file (or of none, in memory only).
class IniFile final
{
public:
    explicit IniFile(QString fileName = QString(), IniWriteMode mode = IniWriteMode::OnUpdate);

    [[nodiscard]] const QString &fileName() const noexcept { return m_fileName; }

    [[nodiscard]] QString readString(const QString &section, const QString &key,
                                     const QString &defaultValue = QString()) const;
    // Decimal or "0x" hexadecimal, with an optional sign; a hexadecimal value up to 0xFFFFFFFF
    // is taken as a 32-bit pattern ("0xFFFFFFFF" is -1). Anything else, or a decimal number
    // outside int, gives defaultValue.
    [[nodiscard]] int readInteger(const QString &section, const QString &key,
                                  int defaultValue) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);

    [[nodiscard]] QStringList readSections() const;
    // Key names of a section, in file order.
    [[nodiscard]] QStringList readSection(const QString &section) const;
    // "key=value" per key of a section, in file order, with the values as readString gives them.
    [[nodiscard]] QStringList readSectionValues(const QString &section) const;
    [[nodiscard]] bool sectionExists(const QString &section) const;
    [[nodiscard]] bool valueExists(const QString &section, const QString &key) const;

    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    // Saves unsaved changes; does nothing for a memory-only object or when nothing changed.
    void updateFile();
    // How a file that does not exist yet is created by the next save (Default unless set).
    void setNewFileMode(NewFileMode mode) noexcept { m_newFileMode = mode; }
    // The content as a save writes it; `encoding` receives its encoding (the file's, UTF-8 for a
    // new file, and UTF-8 where a Windows-1252 file must hold a character that code page lacks).
    [[nodiscard]] QByteArray fileBytes(TextEncoding &encoding) const;

private:
    struct Line
    {
        QString text;   // as it stands in the file
        bool isKey = false;
        QString key;    // trimmed, for key lines
        QString value;  // trimmed and unquoted, for key lines
        // The line as read, in the file's encoding, and its line break (empty for a last line
        // without one); valid while `read` is true, i.e. until the line is changed.
        QByteArray bytes;
        QByteArray lineBreak;
        bool read = false;
    };
    struct Section
    {
        QString name;   // trimmed; empty for "[]", which no look-up reaches
        Line header;    // the "[name]" line as it stands
        std::vector<Line> lines;
    };

    void parse(const QByteArray &bytes);
    void addLine(Line line);
    [[nodiscard]] QByteArray serialize(TextEncoding encoding) const;
    [[nodiscard]] const Section *findSection(const QString &name) const;
    [[nodiscard]] Section *findSection(const QString &name);
    [[nodiscard]] const Line *findKey(const QString &section, const QString &key) const;
    void changed();

    QString m_fileName;
    IniWriteMode m_mode;
    LineBreak m_lineBreak = LineBreak::Lf;
    TextEncoding m_encoding = TextEncoding::Utf8;
    std::vector<Line> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    bool m_modified = false;
    NewFileMode m_newFileMode = NewFileMode::Default;
};

} // namespace zq::platform
