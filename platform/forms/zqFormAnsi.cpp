/*
 * Converts form strings between bytes and QString: Windows-1252 in both directions, and strict
 * UTF-8 for decoding only. Each decoder first checks whether the input is plain ASCII and then
 * takes the Latin-1 path. The encoders scan UTF-16 in SSE2 blocks while the units stay ASCII, and
 * then finish unit by unit through cp1252::byteOf. appendAnsi makes room in the array and leaves
 * the writing to writeAnsi.
 */
#include "zqFormAnsi_p.h"
#include "textfile/zqCp1252_p.h"

#include <QByteArrayView>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zq::platform::formdetail {

namespace {

bool isAscii(const char *data, qsizetype size) noexcept
{
    return std::all_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QString decodeAnsi(const char *data, qsizetype size)
{
    // ASCII bytes decode the same in Latin-1 and Windows-1252, so fromLatin1 skips the code page
    // table.
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    return cp1252::decode(QByteArrayView(data, size));
}

#if defined(__SSE2__)
namespace {
// Whether all eight UTF-16 units are below 0x80.
inline bool allAscii(__m128i units) noexcept
{
    // The mask keeps only the bits worth 0x80 and above, so a unit is ASCII exactly when its
    // masked value is zero.
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(short(0xFF80)));
    // Each 16-bit comparison sets two mask bits, so 0xFFFF means all eight units matched.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}
} // namespace
#endif

bool fitsAnsi(QStringView text) noexcept
{
    const char16_t *units = text.utf16();
    qsizetype i = 0;
#if defined(__SSE2__)
    // A block with any non-ASCII unit stops the loop, and the loop below checks that block again
    // from i.
    for (; text.size() - i >= 8; i += 8) { // ASCII, the usual case, eight at a time
        if (!allAscii(_mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i))))
            break;
    }
#endif
    // byteOf is taken to be negative for a unit that has no Windows-1252 byte.
    return std::all_of(units + i, units + text.size(), [](char16_t c) { return cp1252::byteOf(c) >= 0; });
}

void appendAnsi(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    // Windows-1252 has one byte per UTF-16 unit.
    out.resize(start + text.size());
    writeAnsi(out.data() + start, text);
}

void writeAnsi(char *out, QStringView text) noexcept
{
    const char16_t *units = text.utf16();
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; text.size() - i >= 16; i += 16) { // ASCII, the usual case, sixteen at a time
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i + 8));
        // The OR has a high bit set if either half has one, so one test covers all sixteen units.
        if (!allAscii(_mm_or_si128(low, high)))
            break;
        // The pack saturates to unsigned bytes, which leaves values below 0x80 unchanged; the low
        // half comes first, in order.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < text.size(); ++i)
        out[i] = static_cast<char>(cp1252::byteOf(units[i]));
}

std::optional<QString> decodeUtf8(const char *data, qsizetype size)
{
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    // fromUtf8 would quietly replace bad sequences, so the bytes are validated first to return
    // nothing instead.
    if (!QByteArrayView(data, size).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(data, size);
}

} // namespace zq::platform::formdetail
