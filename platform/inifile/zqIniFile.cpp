/*
 * Holds one INI file as its lines: a preamble, then sections that each own a header and their
 * lines, so reads search parsed key lines and writes touch only the lines they change. The
 * constructor reads the file once. parse splits both the decoded text and the raw bytes into lines
 * and hands each line to addLine, which classifies it. The writers check names first, then change
 * or insert a Line and call changed, which marks the object modified and saves at once in
 * write-through mode. serialize copies untouched lines from their stored bytes and re-encodes the
 * others, and fileBytes retries in UTF-8 when Windows-1252 cannot hold a line.
 */
#include "zqIniFile.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace zq::platform {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Blanks and tabs only, as the profile API trims; QString::trimmed would also take other spaces.
QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isQuoted(QStringView value)
{
    // The size check keeps a lone '"' from counting as both the opening and the closing quote.
    return value.size() >= 2 && value.startsWith(QLatin1Char('"'))
           && value.endsWith(QLatin1Char('"'));
}

QString unquote(QStringView value)
{
    // Only one pair is stripped, so the value ""a"" reads as "a" with its inner quotes kept.
    return (isQuoted(value) ? value.sliced(1, value.size() - 2) : value).toString();
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a "[name]" line, or nothing when the line is not a section header.
std::optional<QString> sectionHeaderName(QStringView trimmed)
{
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    // Text after the first "]" is dropped, so "[ Main ] ; x" names "Main"; a "[" without any "]"
    // leaves an ordinary line.
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimBlanks(trimmed.sliced(1, close - 1)).toString();
}

bool isComment(QStringView trimmed)
{
    // The line is already trimmed, so an indented ";" or "#" line is a comment too.
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Why a trimmed section name cannot be written, or an empty string when it can.
QString sectionNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("it is empty");
    if (name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']')))
        return QStringLiteral("it contains \"[\" or \"]\"");
    if (hasLineBreak(name))
        return QStringLiteral("it contains a line break");
    return {};
}

// Why a trimmed key cannot be written, or an empty string when it can.
QString keyProblem(const QString &key)
{
    if (key.isEmpty())
        return QStringLiteral("it is empty");
    if (key.contains(QLatin1Char('=')))
        return QStringLiteral("it contains \"=\"");
    // These would read back as a comment or a section header.
    if (key.startsWith(QLatin1Char('[')) || isComment(key))
        return QStringLiteral("it starts with \"%1\"").arg(key.front());
    if (hasLineBreak(key))
        return QStringLiteral("it contains a line break");
    return {};
}

QString formatValue(const QString &value, bool keepQuotes)
{
    // Quotes are added where reading would otherwise lose something: " a" is written as " a"
    // inside quotes so its blank survives trimming, and "x" with its own quotes is written as
    // ""x"", which unquote turns back into "x".
    const bool needsQuotes = !value.isEmpty()
                             && (isBlank(value.front()) || isBlank(value.back()) || isQuoted(value));
    // keepQuotes keeps the quotes a rewritten line already had, even when the new value would not
    // need them.
    if (keepQuotes || needsQuotes)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

// The same key line with another value: everything around the value stays as it was.
QString replaceValue(const QString &line, const QString &value)
{
    // Only key lines come here, so the '=' exists. The value span is the text after it minus its
    // surrounding blanks, and everything outside that span is copied: "  k = old  " with "new"
    // gives "  k = new  ".
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    qsizetype begin = equals + 1;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    const bool wasQuoted = isQuoted(QStringView(line).sliced(begin, end - begin));
    return line.left(begin) + formatValue(value, wasQuoted) + line.mid(end);
}

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Decimal or 0x-hexadecimal with an optional sign; nothing for anything else.
std::optional<int> parseInteger(QStringView text)
{
    bool negative = false;
    // The sign goes before the prefix: "-0x10" parses, but "0x-10" fails on the '-'.
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.sliced(1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text = text.sliced(2);
    }
    // A bare sign or a bare "0x" has no digits and fails.
    if (text.isEmpty())
        return std::nullopt;
    // The check runs after every digit and caps the value at 32 bits, so magnitude * 16 + 15 never
    // leaves quint64, however long the digit string is.
    constexpr quint64 maxBits = std::numeric_limits<quint32>::max();
    quint64 magnitude = 0;
    for (const QChar c : text) {
        const int digit = digitValue(c);
        // digit >= base rejects a to f in a decimal number.
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > maxBits)
            return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal is a bit pattern, as with the Windows and Delphi readers: 0xFFFFFFFF is -1.
        const auto bits = quint32(magnitude);
        // The negation is done on unsigned bits, so "-0x1" becomes 0xFFFFFFFF, read as -1.
        return int(negative ? 0u - bits : bits);
    }
    // The negative limit is one larger, so "-2147483648" fits while "2147483648" fails; negating
    // in qint64 avoids overflowing int.
    const quint64 limit = quint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    return int(negative ? -qint64(magnitude) : qint64(magnitude));
}

// One line of a text or of its bytes, in code units: [begin, end) holds the line, [end, next)
// its line break.
struct LineSpan
{
    qsizetype begin;
    qsizetype end;
    qsizetype next;
};

// Splits at CR LF, LF and lone CR as TextFile::splitLines does; unit(i) answers code unit i.
template <typename Unit>
std::vector<LineSpan> splitSpans(qsizetype count, Unit unit)
{
    std::vector<LineSpan> spans;
    qsizetype start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = unit(i);
        if (c != u'\r' && c != u'\n')
            continue;
        qsizetype next = i + 1;
        // A CR right before an LF is one break, and i jumps past it so that the LF does not close
        // an empty line.
        if (c == u'\r' && next < count && unit(next) == u'\n')
            ++next;
        spans.push_back({start, i, next});
        start = next;
        i = next - 1;
    }
    // A last line without a break gets the empty break [count, count). Text ending in a break adds
    // no empty line: "a\n" gives {0,1,2} only, while "a\nb" also gives {2,3,3}.
    if (start < count)
        spans.push_back({start, count, count});
    return spans;
}

// The line's text when its bytes are UTF-8, else nothing.
std::optional<QString> decodeUtf8Line(QByteArrayView bytes)
{
    // Being stateless, the decoder counts a sequence cut off at the end of the line as an error
    // instead of waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace


IniFile::IniFile(QString fileName, IniWriteMode mode) : m_fileName(std::move(fileName)), m_mode(mode)
{
    // A memory-only object and one whose file is missing both start empty, with the UTF-8 and LF
    // defaults used by later saves.
    if (m_fileName.isEmpty() || !QFileInfo::exists(m_fileName))
        return;
    parse(TextFile::readBytes(m_fileName));
}

// Each line keeps its bytes beside its text, so that a rewrite leaves the lines nobody changed
// exactly as they were, whatever the decoder made of them.
void IniFile::parse(const QByteArray &bytes)
{
    const QString text = TextFile::decode(bytes, m_encoding, m_fileName);
    // An empty string encodes to only what the encoding puts before any text, its mark, so body is
    // the bytes after it.
    const qsizetype markSize = TextFile::encode(QString(), m_encoding, m_fileName).size();
    const QByteArrayView body = QByteArrayView(bytes).sliced(markSize);
    const bool wide = m_encoding == TextEncoding::Utf16LE || m_encoding == TextEncoding::Utf16BE;
    const bool bigEndian = m_encoding == TextEncoding::Utf16BE;
    const qsizetype width = wide ? 2 : 1;
    // Byte lines are found in code units: single bytes, or UTF-16 units assembled in the file's
    // byte order (LE bytes 0A 00 give LF). Spans therefore count units and are multiplied by width
    // when bytes are sliced.
    const std::vector<LineSpan> byteSpans = splitSpans(body.size() / width, [&](qsizetype i) {
        if (!wide)
            return char16_t(uchar(body[i]));
        const auto first = uchar(body[2 * i]);
        const auto second = uchar(body[2 * i + 1]);
        return bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    });
    const std::vector<LineSpan> textSpans =
        splitSpans(text.size(), [&text](qsizetype i) { return text[i].unicode(); });
    // No decoder turns other bytes into CR or LF, so both agree; were they not to, every line
    // would just be written from its text.
    const bool withBytes = byteSpans.size() == textSpans.size();

    // Changed and new lines use the file's first line break; a file without any keeps the LF
    // default.
    if (const auto lineBreak = TextFile::firstLineBreak(text))
        m_lineBreak = *lineBreak;

    // A file without a mark that is not UTF-8 as a whole may still be UTF-8 apart from a few
    // damaged lines: each line that is UTF-8 by itself reads as UTF-8, the others as Windows-1252.
    // One line of UTF-8 beyond ASCII makes it a UTF-8 file, so new text is written in UTF-8.
    const bool perLine = m_encoding == TextEncoding::Windows1252 && withBytes;
    bool utf8Lines = false;

    for (std::size_t i = 0; i < textSpans.size(); ++i) {
        const LineSpan &span = textSpans[i];
        QString lineText = text.sliced(span.begin, span.end - span.begin);
        if (withBytes) {
            const LineSpan &raw = byteSpans[i];
            QByteArray lineBytes = body.sliced(raw.begin * width, (raw.end - raw.begin) * width).toByteArray();
            if (perLine) {
                if (auto utf8 = decodeUtf8Line(lineBytes)) {
                    // A decoded line holds fewer characters than bytes only when it held a
                    // multibyte sequence, so lines of plain ASCII never switch the encoding.
                    utf8Lines = utf8Lines || utf8->size() != lineBytes.size();
                    lineText = *std::move(utf8);
                }
            }
            Line line{std::move(lineText)};
            line.bytes = std::move(lineBytes);
            line.lineBreak = body.sliced(raw.end * width, (raw.next - raw.end) * width).toByteArray();
            // read marks bytes and lineBreak as valid, so serialize copies them instead of
            // encoding the text.
            line.read = true;
            addLine(std::move(line));
        } else {
            // Without matching byte spans, read stays false and the line is encoded from its text
            // on save.
            addLine(Line{std::move(lineText)});
        }
    }
    if (utf8Lines)
        m_encoding = TextEncoding::Utf8;
}

void IniFile::addLine(Line line)
{
    const QStringView trimmed = trimBlanks(line.text);
    // The header test comes first, so "[a=b]" is a section named "a=b", not a key.
    if (auto name = sectionHeaderName(trimmed)) {
        m_sections.push_back(Section{*std::move(name), std::move(line), {}});
        return;
    }
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    // A key line needs a section before it, no comment mark and an '=' after its first character.
    // "k = "a b"" gives key "k" and value "a b", and lines that fail these tests are kept as plain
    // text.
    if (!m_sections.empty() && !isComment(trimmed) && equals > 0) {
        const QStringView key = trimBlanks(trimmed.first(equals));
        if (!key.isEmpty()) {
            line.isKey = true;
            line.key = key.toString();
            line.value = unquote(trimBlanks(trimmed.sliced(equals + 1)));
        }
    }
    (m_sections.empty() ? m_preamble : m_sections.back().lines).push_back(std::move(line));
}

QByteArray IniFile::serialize(TextEncoding encoding) const
{
    // The mark is written once at the start, and encodeLine cuts it off each line it encodes on
    // its own.
    const QByteArray mark = TextFile::encode(QString(), encoding, m_fileName);
    const auto encodeLine = [&](const QString &text) {
        return TextFile::encode(text, encoding, m_fileName).sliced(mark.size());
    };
    const QByteArray newBreak =
        encodeLine(m_lineBreak == LineBreak::CrLf ? QStringLiteral("\r\n") : QStringLiteral("\n"));

    // One flat list lets the loop tell whether any line follows, across section boundaries.
    std::vector<const Line *> lines;
    for (const Line &line : m_preamble)
        lines.push_back(&line);
    for (const Section &section : m_sections) {
        lines.push_back(&section.header);
        for (const Line &line : section.lines)
            lines.push_back(&line);
    }

    QByteArray bytes = mark;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line &line = *lines[i];
        if (line.read) {
            bytes += line.bytes;
            // A last line without a break needs one once something follows it.
            const bool needsBreak = line.lineBreak.isEmpty() && i + 1 < lines.size();
            bytes += needsBreak ? newBreak : line.lineBreak;
        } else {
            // Changed and new lines always end in newBreak, the last one included.
            bytes += encodeLine(line.text);
            bytes += newBreak;
        }
    }
    return bytes;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    // A name that trims to empty never matches, so a section written as "[]" is unreachable.
    const QStringView wanted = trimBlanks(name);
    if (wanted.isEmpty())
        return nullptr;
    // find_if returns the first match, which is why a later section of the same name is never
    // read.
    const auto found = std::find_if(m_sections.begin(), m_sections.end(),
                                    [wanted](const Section &s) { return sameName(s.name, wanted); });
    return found == m_sections.end() ? nullptr : &*found;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    // The non-const overload reuses the const search; the const_cast only gives back the constness
    // this call already had.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const IniFile::Line *IniFile::findKey(const QString &section, const QString &key) const
{
    const Section *found = findSection(section);
    if (!found)
        return nullptr;
    const QStringView wanted = trimBlanks(key);
    // Only the first section's lines are searched, and the first key of the name wins.
    for (const Line &line : found->lines) {
        if (line.isKey && sameName(line.key, wanted))
            return &line;
    }
    return nullptr;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const Line *line = findKey(section, key);
    // A key with an empty value returns the empty string, not defaultValue.
    return line ? line->value : defaultValue;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const Line *line = findKey(section, key);
    if (!line)
        return defaultValue;
    // A key whose value does not parse also gives defaultValue.
    return parseInteger(line->value).value_or(defaultValue);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = trimBlanks(section).toString();
    const QString keyName = trimBlanks(key).toString();
    // refuse names the file when there is one. All three checks throw before any section or line
    // is touched.
    const auto refuse = [this](const QString &what, const QString &name, const QString &reason) {
        const QString file = m_fileName.isEmpty()
                                 ? QStringLiteral("an INI file")
                                 : QStringLiteral("INI file \"%1\"").arg(m_fileName);
        return IniFileError(QStringLiteral("Cannot write %1 \"%2\" to %3: %4")
                                .arg(what, name, file, reason));
    };
    if (const QString reason = sectionNameProblem(sectionName); !reason.isEmpty())
        throw refuse(QStringLiteral("section name"), sectionName, reason);
    if (const QString reason = keyProblem(keyName); !reason.isEmpty())
        throw refuse(QStringLiteral("key"), keyName, reason);
    if (hasLineBreak(value))
        throw refuse(QStringLiteral("a value for key"), keyName,
                     QStringLiteral("the value contains a line break"));

    Section *target = findSection(sectionName);
    // A new section goes at the end of the file with a fresh header line whose read is false, so
    // it is encoded on save.
    if (!target) {
        const QString header = QLatin1Char('[') + sectionName + QLatin1Char(']');
        m_sections.push_back(Section{sectionName, Line{header}, {}});
        target = &m_sections.back();
    }
    std::vector<Line> &lines = target->lines;
    const auto existing = std::find_if(lines.begin(), lines.end(), [&keyName](const Line &line) {
        return line.isKey && sameName(line.key, keyName);
    });
    if (existing != lines.end()) {
        const QString text = replaceValue(existing->text, value);
        // Writing the value a line already shows leaves its text the same, so nothing is marked
        // changed and no save follows.
        if (text == existing->text)
            return;
        existing->text = text;
        existing->value = value;
        // Clearing read makes serialize encode this line instead of copying its old bytes.
        existing->read = false;
    } else {
        // After the last key, so blank lines and comments that lead into the next section stay
        // in front of it.
        const auto isKey = [](const Line &line) { return line.isKey; };
        const auto nonBlank = [](const Line &line) { return !trimBlanks(line.text).isEmpty(); };
        // With lines [k1=a, blank, ;c, blank] the new key lands right after k1. Without keys it
        // goes after the last non-blank line. When every line is blank, after is rend and base()
        // puts the key first.
        auto after = std::find_if(lines.rbegin(), lines.rend(), isKey);
        if (after == lines.rend())
            after = std::find_if(lines.rbegin(), lines.rend(), nonBlank);
        lines.insert(after.base(),
                     Line{keyName + QLatin1Char('=') + formatValue(value, false), true, keyName, value});
    }
    changed();
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    // Written in decimal, which readInteger parses back to the same int.
    writeString(section, key, QString::number(value));
}

QStringList IniFile::readSections() const
{
    QStringList names;
    for (const Section &section : m_sections) {
        // Names from "[]" are skipped, and names equal but for case are listed once, spelled as
        // first seen.
        if (!section.name.isEmpty() && !names.contains(section.name, Qt::CaseInsensitive))
            names.append(section.name);
    }
    return names;
}

QStringList IniFile::readSection(const QString &section) const
{
    QStringList keys;
    if (const Section *found = findSection(section)) {
        for (const Line &line : found->lines) {
            if (line.isKey && !keys.contains(line.key, Qt::CaseInsensitive))
                keys.append(line.key);
        }
    }
    return keys;
}

QStringList IniFile::readSectionValues(const QString &section) const
{
    QStringList values;
    for (const QString &key : readSection(section))
        values.append(key + QLatin1Char('=') + readString(section, key));
    return values;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return findKey(section, key) != nullptr;
}

void IniFile::eraseSection(const QString &section)
{
    const QStringView name = trimBlanks(section);
    if (name.isEmpty())
        return;
    // Unlike the look-ups, erase_if removes every section of the name, duplicates included.
    const auto erased = std::erase_if(m_sections,
                                      [name](const Section &s) { return sameName(s.name, name); });
    if (erased > 0)
        changed();
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    Section *found = findSection(section);
    if (!found)
        return;
    const QStringView name = trimBlanks(key);
    // Every line of the key goes, but only in the first section of that name.
    const auto erased = std::erase_if(found->lines, [name](const Line &line) {
        return line.isKey && sameName(line.key, name);
    });
    if (erased > 0)
        changed();
}

void IniFile::changed()
{
    // m_modified stays set until a save succeeds, so a failed save is retried by the next one.
    m_modified = true;
    if (m_mode == IniWriteMode::WriteThrough)
        updateFile();
}

void IniFile::updateFile()
{
    if (m_fileName.isEmpty() || !m_modified)
        return;
    // m_encoding takes the encoding only after writeBytes returns. A failed save leaves it as it
    // was, while a UTF-8 fallback that was saved holds for later saves.
    TextEncoding encoding = m_encoding;
    TextFile::writeBytes(m_fileName, fileBytes(encoding), m_newFileMode);
    m_encoding = encoding;
    m_modified = false;
}

QByteArray IniFile::fileBytes(TextEncoding &encoding) const
{
    encoding = m_encoding;
    try {
        return serialize(encoding);
    } catch (const TextFileError &) {
        // Only a Windows-1252 failure is retried; any other encoding passes the error on.
        if (encoding != TextEncoding::Windows1252)
            throw;
        // A changed line that the code page cannot hold: UTF-8 holds it and every old line.
        encoding = TextEncoding::Utf8;
        // The retry writes the same lines: untouched ones keep their old bytes and changed ones
        // are encoded in UTF-8.
        return serialize(encoding);
    }
}

} // namespace zq::platform
