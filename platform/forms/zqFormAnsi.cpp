#include "zqFormAnsi_p.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>

namespace zq::platform::formdetail {

namespace {

// Windows-1252 bytes 0x80-0x9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> cp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of a character, or -1 when the page lacks it.
int ansiByte(char16_t c) noexcept
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    const auto *found = std::find(cp1252High.begin(), cp1252High.end(), c);
    return found == cp1252High.end() ? -1 : int(0x80 + (found - cp1252High.begin()));
}

bool isAscii(const char *data, qsizetype size) noexcept
{
    return std::all_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QString decodeAnsi(const char *data, qsizetype size)
{
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out[i] = QChar(byte >= 0x80 && byte < 0xA0 ? cp1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

bool fitsAnsi(QStringView text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 || ansiByte(c.unicode()) >= 0; });
}

void appendAnsi(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *target = out.data() + start;
    for (QChar c : text)
        *target++ = static_cast<char>(ansiByte(c.unicode()));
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
