// File codecs of the converter: byte-order mark probe, Windows-1252 and the Unicode forms.

#include "oRecasterText_p.h"

#include "textfile/zqCp1252_p.h"
#include "textfile/zqTextFile.h"
#include "zqError.h"

#include <QStringDecoder>

namespace oRecaster {

// The byte-order mark decides: EF BB BF gives UTF-8, FF FE gives UTF-16 little-endian, and FE FF
// gives UTF-16 big-endian. Any other start is read as ANSI, and so is an empty array.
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

QString DecodeText(const QByteArray& bytes, FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Utf8:
        // The UTF-8 mark is cut only when it is there, so UTF-8 bytes without a mark decode whole.
        return QString::fromUtf8(QByteArrayView(bytes).sliced(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0));
    case FileEncoding::Utf16LE:
    case FileEncoding::Utf16BE: {
        QStringDecoder decoder(encoding == FileEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                                 : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        // Two bytes are skipped as the mark, because ProbeEncoding picks these encodings only when
        // it sees one. A stateless decoder carries nothing from one call into the next.
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    case FileEncoding::Ansi:
        break;
    }
    return zq::platform::cp1252::decode(bytes);
}

QByteArray EncodeText(const QString& text, FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Utf8:
        return zq::platform::TextFile::encode(text, zq::platform::TextEncoding::Utf8Bom, {});
    case FileEncoding::Utf16LE:
        return zq::platform::TextFile::encode(text, zq::platform::TextEncoding::Utf16LE, {});
    case FileEncoding::Utf16BE:
        return zq::platform::TextFile::encode(text, zq::platform::TextEncoding::Utf16BE, {});
    case FileEncoding::Ansi:
        break;
    }
    // Each UTF-16 unit becomes exactly one byte. A negative answer from byteOf raises with the
    // code in upper-case hex padded to four digits, so 0x100 is reported as "U+0100".
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = zq::platform::cp1252::byteOf(text[i].unicode());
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

bool ContainsMarker(const QString& text, int n)
{
    const QString marker = u'$' + QString::number(n);
    // A hit followed by a digit is skipped and the search goes on one character later. For "$1" in
    // "$10 $1", the hit at 0 is followed by "0" and is rejected; the hit at 4 ends the text and is
    // accepted.
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        const qsizetype behind = at + marker.size();
        if (behind >= text.size() || !text[behind].isDigit())
            return true;
    }
    return false;
}

} // namespace oRecaster
