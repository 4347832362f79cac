#pragma once
// Internal to the platform layers and the tools built on them: Windows-1252 ("ANSI") by hand.
// Bytes 0x80-0x9F come from the table below, the rest of the page is Latin-1; the five unassigned
// bytes (81 8D 8F 90 9D) map to the C1 control of the same value, so every byte survives
// decode and encode.

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>

namespace zq::platform::cp1252 {

inline constexpr std::array<char16_t, 32> kHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// The character of one byte.
[[nodiscard]] inline char16_t charOf(unsigned char byte) noexcept
{
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
}

/// The byte of a character, or -1 when the page lacks it.
[[nodiscard]] inline int byteOf(char16_t c) noexcept
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

/// Every byte decodes.
[[nodiscard]] inline QString decode(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes)
        *out++ = charOf(static_cast<unsigned char>(byte));
    return text;
}

} // namespace zq::platform::cp1252
