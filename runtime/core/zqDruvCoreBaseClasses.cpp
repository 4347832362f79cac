// Helper routines, name-value lists, multicast events and the string builder.
#include "zqDruvCoreBaseClasses.h"

#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// ---- Platform types ------------------------------------------------------------------------------

QString TDruvPlatformTypeHelperZQ::ToString(TDruvPlatformTypeZQ value)
{
    // Maps each platform type to its display name; pt32BitZQ and pt64BitZQ are shown by their
    // architecture names.
    switch (value) {
    case ptUnknownZQ:
        return QStringLiteral("Unknown");
    case pt32BitZQ:
        return QStringLiteral("x86");
    case pt64BitZQ:
        return QStringLiteral("x64");
    case ptOtherZQ:
        return QStringLiteral("Other");
    }
    // Reached only for a value outside the enumerators, which is shown like ptUnknownZQ.
    return QStringLiteral("Unknown");
}

// ---- Name-value lists ----------------------------------------------------------------------------

TPelkNameValuesZQ::TPelkNameValuesZQ(QString name, const QStringList* values)
    : FName(std::move(name)), FValues(values ? *values : QStringList())
{
}

// Holds a single value, so the list has exactly one entry.
TPelkNameValuesZQ::TPelkNameValuesZQ(QString name, const QString& value) : FName(std::move(name)), FValues{value}
{
}

// Appends every value followed by the separator, then removes the trailing separator when skipLast
// is set. For example, "a" and "b" with ", " give "a, b, " and then "a, b". An empty list gives an
// empty text either way.
QString TPelkNameValuesZQ::ValuesToString(const QString& separator, bool skipLast) const
{
    QString result;
    for (const QString& value : FValues) {
        result += value;
        result += separator;
    }
    if (skipLast && !result.isEmpty())
        result.chop(separator.size());
    return result;
}

// The item lives on the heap behind a unique_ptr, so the returned reference stays valid when the
// vector grows, for as long as the list holds the item.
TPelkNameValuesZQ& TDruvNameValuesListZQ::Add(const QString& name, const QString& value)
{
    FItems.push_back(std::make_unique<TPelkNameValuesZQ>(name, value));
    return *FItems.back();
}

TPelkNameValuesZQ& TDruvNameValuesListZQ::Add(const QString& name, const QStringList& values)
{
    FItems.push_back(std::make_unique<TPelkNameValuesZQ>(name, &values));
    return *FItems.back();
}

// ---- String and memory routines ------------------------------------------------------------------

const char16_t* DruvStrToAPIStr(const QString& value)
{
    // constData, not utf16(): utf16() copies static string data on every call and writes to the
    // shared string while doing so. QString keeps its own data zero-terminated.
    return value.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(value.constData());
}

// With a zero count, memmove is never called, so null pointers are accepted for an empty move.
void DruvMemMove(const void* source, void* destination, std::size_t count)
{
    if (count)
        std::memmove(destination, source, count);
}

void DruvMemFill(void* destination, std::size_t count, unsigned char value)
{
    if (count)
        std::memset(destination, value, count);
}

// Reverses count bytes into destination, then points source at destination so the caller goes on
// reading the reversed bytes. For example, with count 4 in place, bytes 0 and 3 are swapped, then
// 1 and 2.
void DruvReverseBytes(const void*& source, void* destination, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(source);
    auto* to = static_cast<unsigned char*>(destination);
    if (from == to) {
        for (std::size_t i = 0, j = count; i + 1 < j; ++i, --j)
            std::swap(to[i], to[j - 1]);
    } else {
        // Overlapping but distinct ranges go through a copy.
        std::vector<unsigned char> copy(from, from + count);
        for (std::size_t i = 0; i < count; ++i)
            to[i] = copy[count - 1 - i];
    }
    // The caller's source pointer now refers to the reversed copy.
    source = destination;
}

// Pads on the left to length; a longer text keeps its start and is cut, and a negative length
// gives an empty text. For example, "42" with length 5 and fill '0' gives "00042".
QString DruvPadLeft(const QString& text, int length, QChar fill)
{
    if (text.size() == length)
        return text;
    if (text.size() > length)
        return text.left(std::max(length, 0));
    return QString(length - text.size(), fill) + text;
}

QChar DruvStrToCh(const QString& text)
{
    // An empty text stands for a blank.
    return text.isEmpty() ? QChar(u' ') : text.at(0);
}

// The set is indexed by byte code, and each listed code is flagged true.
TDruvCharSetZQ DruvCharSet(std::initializer_list<unsigned char> codes)
{
    TDruvCharSetZQ set{};
    for (unsigned char code : codes)
        set[code] = true;
    return set;
}

// Reads the buffer as UTF-16 units; an odd last byte is ignored. Trailing units below 256 that are
// in trimSet are dropped. For example, "AB  " with a blank-only set gives "AB" and true; all
// blanks give false.
bool DruvConvertToString(const void* buffer, std::size_t byteLength, const TDruvCharSetZQ& trimSet, QString& result)
{
    const auto* units = static_cast<const char16_t*>(buffer);
    std::size_t count = byteLength / 2;
    while (count > 0 && units[count - 1] < 256 && trimSet[units[count - 1]])
        --count;
    result = QString::fromUtf16(units, qsizetype(count));
    return !result.isEmpty();
}

void DruvTrimString(QString& value, int length, bool keepStart)
{
    // keepStart keeps the first length characters; otherwise it keeps the last ones.
    if (value.size() > length)
        value = keepStart ? value.left(length) : value.right(length);
}

// ---- Version and file routines -------------------------------------------------------------------

bool DruvGetFileSize(const QString& fileName, std::uint32_t& size)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return false;
    // Only the low 32 bits of the size are kept, so a 5368709120-byte file reports 1073741824.
    size = std::uint32_t(std::uint64_t(info.size()) & 0xFFFFFFFFu);
    return true;
}

QString DruvToolVer()
{
    // There is one host tool here; the library reports the newest version name.
    return QStringLiteral("D29");
}

// ---- Multicast events ----------------------------------------------------------------------------

int TDruvMulticastEventZQ::IndexOf(const TMethodZQ& method) const
{
    // Searches only the FCount used slots, comparing by equality; -1 means not found.
    for (int i = 0; i < FCount; ++i)
        if (FMethodList[std::size_t(i)] == method)
            return i;
    return -1;
}

void TDruvMulticastEventZQ::Add(const TMethodZQ& method)
{
    // A method already in the list is not added a second time.
    if (IndexOf(method) >= 0)
        return;
    // The list grows four slots at a time; slots past FCount stay allocated.
    if (FCount == int(FMethodList.size()))
        FMethodList.resize(std::size_t(FCount + 4));
    FMethodList[std::size_t(FCount++)] = method;
}

void TDruvMulticastEventZQ::Remove(const TMethodZQ& method)
{
    const int index = IndexOf(method);
    if (index < 0)
        return;
    // Shifts the later entries down by one, so the order in which methods were added is kept.
    for (int i = index; i + 1 < FCount; ++i)
        FMethodList[std::size_t(i)] = FMethodList[std::size_t(i + 1)];
    // Clears the freed last slot so it holds no method.
    FMethodList[std::size_t(--FCount)] = TMethodZQ{};
    ++FRemovals;
}

TMethodZQ TDruvMulticastEventZQ::GetMethod(int index) const
{
    // The bound is FCount, not the vector's size, so spare slots cannot be read.
    if (index < 0 || index >= FCount)
        throw zq::Exception(QStringLiteral("Index out of bounds."));
    return FMethodList[std::size_t(index)];
}

// ---- String builder ------------------------------------------------------------------------------

namespace {
/// The largest capacity in characters: rounding it up and doubling it stay within int.
constexpr int kMaxBuilderCharacters = (std::numeric_limits<int>::max() / 2 - 64) / 64 * 64;

int RoundCapacity(int characters)
{
    // Rounds up to a multiple of 64 characters, so 65 gives 128 and 64 stays 64.
    return (characters + 63) / 64 * 64;
}

/// The characters needed for a content of that many bytes and its terminating zero; raises when
/// the builder cannot hold that much.
int CharactersFor(std::int64_t bytes)
{
    // Adds two bytes for the terminating zero and halves the result, so 5 bytes need 3 characters
    // and 6 bytes need 4.
    if (bytes > std::int64_t(kMaxBuilderCharacters) * 2 - 2)
        throw zq::EStreamError(QStringLiteral("String builder cannot hold %1 bytes").arg(bytes));
    return int((bytes + 2) / 2);
}
} // namespace

TDruvStringBuilderZQ::TDruvStringBuilderZQ(int capacity)
{
    SetCapacity(capacity);
}

TDruvStringBuilderZQ::TDruvStringBuilderZQ(const QString& text)
{
    Append(text);
}

TDruvStringBuilderZQ::~TDruvStringBuilderZQ()
{
    // Frees the character block.
    Clear();
}

TDruvStringBuilderZQ& TDruvStringBuilderZQ::Append(const QString& text)
{
    if (!text.isEmpty()) {
        // Each append writes at the end of the content, whatever the current position is.
        FPosition = FSize;
        // Each UTF-16 unit takes two bytes.
        Write(text.constData(), std::int64_t(text.size()) * 2);
    }
    return *this;
}

TDruvStringBuilderZQ& TDruvStringBuilderZQ::Append(QChar character, int count)
{
    if (count > 0)
        Append(QString(count, character));
    return *this;
}

QString TDruvStringBuilderZQ::ToString() const
{
    if (!FMemory)
        return {};
    int length = 0;
    // Stops at the first zero unit within the capacity, so a text containing a zero unit ends
    // there.
    while (length < FCapacity && FMemory[length] != 0)
        ++length;
    return QString::fromUtf16(FMemory, length);
}

void TDruvStringBuilderZQ::Clear()
{
    // Frees the block and resets capacity, size and position, which leaves an empty builder.
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    FSize = 0;
    FPosition = 0;
}

void TDruvStringBuilderZQ::SetCapacity(int characters)
{
    // A block smaller than the content would leave the size pointing past its end.
    if (characters < 0 || std::int64_t(characters) * 2 < FSize)
        throw zq::EStreamError(QStringLiteral("String builder capacity %1 is below its content of %2 bytes")
                                   .arg(characters)
                                   .arg(FSize));
    if (characters > kMaxBuilderCharacters)
        throw zq::EStreamError(QStringLiteral("String builder cannot hold %1 characters").arg(characters));
    int result = characters;
    // The request is rounded up to a multiple of 64 unless it equals the content exactly; for
    // example, 10 characters become 64.
    if (result > 0 && std::int64_t(result) * 2 != FSize)
        result = RoundCapacity(result);
    if (result == FCapacity)
        return;
    if (result == 0) {
        std::free(FMemory);
        FMemory = nullptr;
    } else {
        void* grown = std::realloc(FMemory, std::size_t(result) * 2);
        if (!grown)
            throw zq::EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
        FMemory = static_cast<char16_t*>(grown);
        // Zeroes the new tail, so the content always has a terminating zero. For example, growing
        // from 64 to 128 characters zeroes units 64 to 127.
        if (result > FCapacity)
            std::memset(FMemory + FCapacity, 0, std::size_t(result - FCapacity) * 2);
    }
    FCapacity = result;
}

void TDruvStringBuilderZQ::SetSize(std::int64_t bytes)
{
    if (bytes < 0)
        throw zq::EStreamError(QStringLiteral("String builder size must not be negative (%1)").arg(bytes));
    if (bytes == FSize)
        return;
    const std::int64_t oldSize = FSize;
    const int needed = CharactersFor(bytes);
    if (FCapacity < needed) {
        SetCapacity(needed);
        auto* block = reinterpret_cast<unsigned char*>(FMemory);
        // Zeroes everything from the old size to the end of the new block, so the grown part reads
        // as empty.
        std::memset(block + oldSize, 0, std::size_t(std::int64_t(FCapacity) * 2 - oldSize));
    } else if (bytes < oldSize) {
        auto* block = reinterpret_cast<unsigned char*>(FMemory);
        // Zeroes the bytes that were cut off, so ToString ends at the new size.
        std::memset(block + bytes, 0, std::size_t(oldSize - bytes));
    }
    FSize = bytes;
    // Keeps the position within the content.
    if (FPosition > bytes)
        FPosition = bytes;
}

std::int64_t TDruvStringBuilderZQ::Write(const void* buffer, std::int64_t count)
{
    // A negative position or count writes nothing and reports 0 bytes.
    if (FPosition < 0 || count < 0)
        return 0;
    if (count > std::numeric_limits<std::int64_t>::max() - FPosition)
        throw zq::EStreamError(QStringLiteral("String builder cannot hold more than %1 bytes").arg(FPosition));
    const std::int64_t end = FPosition + count;
    if (end <= 0)
        return 0;
    // Writing past the end grows the content. For example, six bytes written at position 0 of an
    // empty builder need 4 characters, so the capacity becomes 64 and the size 6.
    if (end > FSize) {
        const int needed = CharactersFor(end);
        if (FCapacity < needed)
            SetCapacity(needed);
        FSize = end;
    }
    std::memcpy(reinterpret_cast<unsigned char*>(FMemory) + FPosition, buffer, std::size_t(count));
    // The position moves past the written bytes, so the next Write continues from there.
    FPosition = end;
    return count;
}
