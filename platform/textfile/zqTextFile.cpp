/*
 * Reads a whole text file into a QString, detecting its encoding from the bytes and its line-break
 * style from the first break, and writes text back in a chosen encoding and break style. read()
 * goes readBytes(), then decode(), then firstLineBreak(), and stores the results in the object.
 * write() goes the other way: withLineBreaks(), then encode(), then writeBytes(), so the file is
 * touched only once the bytes are complete. The public static decode() and encode() forward to the
 * anonymous-namespace functions of the same names.
 */
#include "zqTextFile.h"
#include "zqCp1252_p.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <optional>
#include <utility>

namespace zq::platform {

namespace {

constexpr std::array<char, 3> utf8Bom{'\xEF', '\xBB', '\xBF'};
constexpr std::array<char, 2> utf16LeBom{'\xFF', '\xFE'};
constexpr std::array<char, 2> utf16BeBom{'\xFE', '\xFF'};

// Builds the error rather than throwing it, so each caller throws at its own point and the message
// always names the file.
TextFileError readError(const QString &fileName, const QString &reason)
{
    return TextFileError(fileName,
                         QStringLiteral("Cannot read text file \"%1\": %2").arg(fileName, reason));
}

TextFileError writeError(const QString &fileName, const QString &reason)
{
    return TextFileError(fileName,
                         QStringLiteral("Cannot write text file \"%1\": %2").arg(fileName, reason));
}

// Used only to test a byte order mark at offset 0; a file shorter than the mark simply does not
// match.
template <std::size_t N>
bool startsWith(const QByteArray &bytes, const std::array<char, N> &prefix)
{
    return bytes.startsWith(QByteArrayView(prefix.data(), qsizetype(N)));
}

QString encodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8: return QStringLiteral("UTF-8");
    case TextEncoding::Utf8Bom: return QStringLiteral("UTF-8 with BOM");
    case TextEncoding::Utf16LE: return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16BE: return QStringLiteral("UTF-16BE");
    case TextEncoding::Windows1252: return QStringLiteral("Windows-1252");
    case TextEncoding::Latin1: return QStringLiteral("ISO-8859-1");
    }
    return {};
}

// Decoded by hand rather than through QStringDecoder: every code unit passes unchanged, and a
// stray last byte is reported instead of being held back as an incomplete sequence.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // An odd count cannot be whole code units; decode() turns nullopt into a read error.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    // Each pair becomes one code unit with no surrogate check. For example, the little-endian
    // bytes 41 00 give U+0041 and the big-endian bytes 00 41 give the same character.
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const auto first = uchar(bytes[i]);
        const auto second = uchar(bytes[i + 1]);
        *out++ = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    return text;
}

std::optional<char> encodeCp1252(char16_t unit)
{
    const int byte = cp1252::byteOf(unit);
    return byte < 0 ? std::nullopt : std::optional<char>(char(byte));
}

std::optional<char> encodeLatin1(char16_t unit)
{
    if (unit <= 0xFF)
        return char(unit);
    return std::nullopt;
}

// ConvertInitialBom: our own check has taken off the mark, so a U+FEFF the decoder sees is text.
constexpr auto utf8DecoderFlags = QStringConverter::Flag::Stateless
                                  | QStringConverter::Flag::ConvertInitialBom;

// The checks run in a fixed order: UTF-8 mark, then UTF-16 marks, then plain UTF-8, then
// Windows-1252. detected is set on every path that returns, but not when the odd UTF-16 count
// throws.
QString decode(const QByteArray &bytes, TextEncoding &detected, const QString &fileName)
{
    if (startsWith(bytes, utf8Bom)) {
        detected = TextEncoding::Utf8Bom;
        QStringDecoder decoder(QStringDecoder::Utf8, utf8DecoderFlags);
        // The UTF-8 mark path does not check hasError(): the mark has fixed the encoding, so any
        // bad sequence becomes U+FFFD instead of falling back.
        return decoder(QByteArrayView(bytes).sliced(qsizetype(utf8Bom.size())));
    }
    const bool littleEndian = startsWith(bytes, utf16LeBom);
    if (littleEndian || startsWith(bytes, utf16BeBom)) {
        detected = littleEndian ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
        auto text = decodeUtf16(QByteArrayView(bytes).sliced(2), !littleEndian);
        if (!text)
            throw readError(fileName, QStringLiteral("a UTF-16 byte order mark is followed by "
                                                     "an odd number of bytes"));
        return *std::move(text);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, utf8DecoderFlags);
    QString text = decoder(bytes);
    // A single invalid sequence anywhere sends the whole file to Windows-1252, which decodes every
    // byte, so this last branch cannot fail.
    if (!decoder.hasError()) {
        detected = TextEncoding::Utf8;
        return text;
    }
    detected = TextEncoding::Windows1252;
    return cp1252::decode(bytes);
}

QByteArray encodeSingleByte(const QString &text, TextEncoding encoding, const QString &fileName)
{
    // Both helpers share one signature, so a single loop serves both single-byte pages.
    const auto encodeUnit = encoding == TextEncoding::Latin1 ? encodeLatin1 : encodeCp1252;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = encodeUnit(text[i].unicode());
        if (!byte) {
            // Only the error message uses the full code point. For a surrogate pair it reports the
            // joined character, while position i stays a UTF-16 index.
            const char32_t codePoint = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                               && text.at(i + 1).isLowSurrogate()
                                           ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                           : text[i].unicode();
            throw writeError(fileName, QStringLiteral("character U+%1 at position %2 has no code "
                                                      "in %3")
                                           .arg(uint(codePoint), 4, 16, QLatin1Char('0'))
                                           .arg(i)
                                           .arg(encodingName(encoding)));
        }
        bytes.append(*byte);
    }
    return bytes;
}

QByteArray encodeUtf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(2 + text.size() * 2);
    // Each unit is split into its high and low byte, and only their order depends on bigEndian.
    const auto append = [&](char16_t unit) {
        const char high = char(unit >> 8);
        const char low = char(unit & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    };
    // The mark is always written first. Without it, decode() would read the file back as UTF-8 or
    // Windows-1252. For example, "A" as Utf16LE gives FF FE 41 00.
    append(0xFEFF);
    for (const QChar c : text)
        append(c.unicode());
    return bytes;
}

QByteArray encode(const QString &text, TextEncoding encoding, const QString &fileName)
{
    switch (encoding) {
    case TextEncoding::Utf8: return text.toUtf8();
    case TextEncoding::Utf8Bom:
        return QByteArray(utf8Bom.data(), qsizetype(utf8Bom.size())) + text.toUtf8();
    case TextEncoding::Utf16LE: return encodeUtf16(text, false);
    case TextEncoding::Utf16BE: return encodeUtf16(text, true);
    case TextEncoding::Windows1252:
    case TextEncoding::Latin1: return encodeSingleByte(text, encoding, fileName);
    }
    return {};
}

// splitLines() drops a final break, so one separator is added back when the text ended in one.
// "a\r\nb\n" gives {"a","b"}, which becomes "a\nb\n" with Lf; an empty text stays empty, and "\n"
// alone gives {""} plus one separator.
QString withLineBreaks(const QString &text, LineBreak lineBreak)
{
    const QString separator = lineBreak == LineBreak::CrLf ? QStringLiteral("\r\n")
                                                           : QStringLiteral("\n");
    QString result = TextFile::splitLines(text).join(separator);
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        result += separator;
    return result;
}

} // namespace


TextFile::TextFile(QString fileName, TextEncoding encoding, LineBreak lineBreak)
    : m_fileName(std::move(fileName)), m_encoding(encoding), m_lineBreak(lineBreak)
{
}

// The folder check runs before open(), so the message says why instead of giving QFile's vague
// reason.
QByteArray TextFile::readBytes(const QString &fileName)
{
    // QFile refuses a folder with no useful reason, so say it here.
    if (QFileInfo(fileName).isDir())
        throw readError(fileName, QStringLiteral("it is a folder"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw readError(fileName, file.errorString());
    QByteArray bytes = file.readAll();
    // open() alone does not catch a failing readAll(), so the device error is checked afterwards
    // as well.
    if (file.error() != QFileDevice::NoError)
        throw readError(fileName, file.errorString());
    return bytes;
}

void TextFile::writeBytes(const QString &fileName, const QByteArray &bytes, NewFileMode newFileMode)
{
    // replaceFile() reports failure through reason, and that reason goes into the thrown message.
    if (QString reason; !replaceFile(fileName, bytes, newFileMode, reason))
        throw writeError(fileName, reason);
}

QString TextFile::read()
{
    const QByteArray bytes = readBytes(m_fileName);
    TextEncoding detected = TextEncoding::Utf8;
    // m_encoding and m_lineBreak are updated only after both reading and decoding succeed, so a
    // failed read leaves the object as it was.
    QString text = decode(bytes, detected, m_fileName);
    m_encoding = detected;
    // A text with no break, or whose first break is a lone CR, keeps the line-break style it had
    // before.
    if (const auto lineBreak = firstLineBreak(text))
        m_lineBreak = *lineBreak;
    return text;
}

void TextFile::write(const QString &text) const
{
    // Encoded before the file is opened, so a character the code page lacks leaves it untouched.
    writeBytes(m_fileName, encode(withLineBreaks(text, m_lineBreak), m_encoding, m_fileName));
}

QString TextFile::decode(const QByteArray &bytes, TextEncoding &detected, const QString &fileName)
{
    // The name is qualified because an unqualified call inside the member would find
    // TextFile::decode itself and recurse.
    return zq::platform::decode(bytes, detected, fileName);
}

QByteArray TextFile::encode(const QString &text, TextEncoding encoding, const QString &fileName)
{
    return zq::platform::encode(text, encoding, fileName);
}

std::optional<LineBreak> TextFile::firstLineBreak(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n'))
            return LineBreak::Lf;
        if (text[i] == QLatin1Char('\r')) {
            // Only the first break counts, even when it is a lone CR. For example, "a\rb\n" gives
            // none, even though an LF follows.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                return LineBreak::CrLf;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QStringList TextFile::splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // A CR directly followed by LF is one break, so the index skips the LF. "a\r\n\nb" gives
        // {"a","","b"}: the second LF still ends an empty line.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last break becomes a final line, while a break at the very end adds no empty
    // line.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

} // namespace zq::platform
