// File codecs of the converter: byte-order mark probe, Windows-1252 and the Unicode forms.

#include "oRecasterText_p.h"

#include "textfile/zqTextFile.h"
#include "zqError.h"

#include <QStringDecoder>

namespace oRecaster {

namespace {
// Windows-1252 at 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Maps a UTF-16 code unit to its Windows-1252 byte, or returns -1 if it has none. Code units below
// 0x80 and from 0xA0 to 0xFF are the same in both, so they pass through unchanged. The rest are
// searched in kHigh: U+20AC is at index 0 and gives byte 0x80, and a C1 control such as U+0081
// finds itself at index 1 and stays 0x81.
int AnsiByteOf(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}
} // namespace

// Only these three marks decide the encoding. A file without any of them, an empty one included,
// counts as ANSI, so UTF-8 without a mark is read as Windows-1252.
FileEncoding ProbeEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return FileEncoding::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return FileEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return FileEncoding::Utf16BE;
    return FileEncoding::Ansi;
}

// For the UTF-16 forms the bytes must start with their two-byte mark, since two bytes are always
// cut off. The UTF-8 mark is cut only when it is present.
QString DecodeText(const QByteArray& bytes, FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Utf8:
        return QString::fromUtf8(QByteArrayView(bytes).sliced(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0));
    case FileEncoding::Utf16LE:
    case FileEncoding::Utf16BE: {
        QStringDecoder decoder(encoding == FileEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                                 : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    case FileEncoding::Ansi:
        break;
    }
    // Each byte becomes exactly one UTF-16 code unit, so the string's length equals the byte
    // count.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        // Only 0x80..0x9F go through kHigh, so 0x93 becomes U+201C; every other byte keeps its
        // value as the code unit.
        out[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return text;
}

// The Unicode forms get their byte-order mark, so ProbeEncoding and DecodeText read the result
// back as the same text.
QByteArray EncodeText(const QString& text, FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case FileEncoding::Utf16LE:
    case FileEncoding::Utf16BE: {
        QByteArray out(2 + text.size() * 2, Qt::Uninitialized);
        const bool little = encoding == FileEncoding::Utf16LE;
        out[0] = little ? '\xFF' : '\xFE';
        out[1] = little ? '\xFE' : '\xFF';
        // Each code unit, surrogates included, is written as it is, low byte first for
        // little-endian: U+20AC gives AC 20, and big-endian gives 20 AC.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            out[2 + 2 * i + (little ? 0 : 1)] = char(c & 0xFF);
            out[2 + 2 * i + (little ? 1 : 0)] = char(c >> 8);
        }
        return out;
    }
    case FileEncoding::Ansi:
        break;
    }
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = AnsiByteOf(text[i].unicode());
        // A character outside Windows-1252 raises an error naming the character and its code
        // point, padded to four hex digits, as in U+4E2D.
        if (b < 0)
            RaiseOrmvaleError(QStringLiteral("character U+%1 ('%2') cannot be stored in the ANSI code page")
                                  .arg(QString::number(text[i].unicode(), 16).toUpper().rightJustified(4, u'0'))
                                  .arg(text[i]));
        out[i] = char(b);
    }
    return out;
}

QString ReadTextWithBom(const QString& fileName)
{
    const QByteArray bytes = zq::platform::TextFile::readBytes(fileName);
    return DecodeText(bytes, ProbeEncoding(bytes));
}

// Looks for "$n" not followed by another digit. With n = 1 in "$12 $1", the hit at 0 is skipped
// because '2' follows it, and the hit at 4 counts. Searching again from at + 1 means no later hit
// is missed.
bool ContainsMarker(const QString& text, int n)
{
    const QString marker = u'$' + QString::number(n);
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        const qsizetype behind = at + marker.size();
        if (behind >= text.size() || !text[behind].isDigit())
            return true;
    }
    return false;
}

} // namespace oRecaster
