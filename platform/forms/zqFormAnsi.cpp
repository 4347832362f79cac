#include "zqFormAnsi_p.h"
#include "textfile/zqCp1252_p.h"

#include <QByteArrayView>

#include <algorithm>

namespace zq::platform::formdetail {

namespace {

bool isAscii(const char *data, qsizetype size) noexcept
{
    return std::all_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QString decodeAnsi(const char *data, qsizetype size)
{
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    return cp1252::decode(QByteArrayView(data, size));
}

void decodeAnsi(const char *data, qsizetype size, QString &into)
{
    into.resize(size);
    auto *out = reinterpret_cast<char16_t *>(into.data());
    if (isAscii(data, size)) { // the usual case, and a loop the compiler vectorises
        for (qsizetype i = 0; i < size; ++i)
            out[i] = static_cast<unsigned char>(data[i]);
        return;
    }
    for (qsizetype i = 0; i < size; ++i)
        out[i] = cp1252::charOf(static_cast<unsigned char>(data[i]));
}

bool fitsAnsi(QStringView text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return cp1252::byteOf(c.unicode()) >= 0; });
}

void appendAnsi(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    writeAnsi(out.data() + start, text);
}

void writeAnsi(char *out, QStringView text) noexcept
{
    for (QChar c : text)
        *out++ = static_cast<char>(cp1252::byteOf(c.unicode()));
}

std::optional<QString> decodeUtf8(const char *data, qsizetype size)
{
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    if (!QByteArrayView(data, size).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(data, size);
}

} // namespace zq::platform::formdetail
