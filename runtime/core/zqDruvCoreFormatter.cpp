// The host's stream classes, the fixed memory stream and the value formatter.
#include "zqDruvCore.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- Host streams --------------------------------------------------------------------------------

namespace zq {

// Measures by seeking to the end and back again, so the position is unchanged but the call costs
// three seeks. TCustomMemoryStream overrides this with its stored size.
std::int64_t TStream::Size()
{
    const std::int64_t position = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    // A count of 0 does no call at all; a short read or write of any other count raises
    // EStreamError.
    if (count != 0 && Read(buffer, count) != count)
        throw EStreamError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EStreamError(QStringLiteral("Stream write error"));
}

// A negative position or a count of 0 or less reads nothing. With FSize 10, FPosition 8 and count
// 5, two bytes are copied and the position becomes 10. A position at or past the end also reads 0.
std::int64_t TCustomMemoryStream::Read(void* buffer, std::int64_t count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    const std::int64_t available = std::min(FSize - FPosition, count);
    if (available <= 0)
        return 0;
    std::memcpy(buffer, static_cast<const char*>(FMemory) + FPosition, std::size_t(available));
    FPosition += available;
    return available;
}

// The position is not clamped and may become negative or lie past the end; Read and Write check it
// instead. soEnd with offset -3 on size 10 gives 7.
std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning:
        FPosition = offset;
        break;
    case soCurrent:
        FPosition += offset;
        break;
    case soEnd:
        FPosition = FSize + offset;
        break;
    }
    return FPosition;
}

// Clear goes through Realloc(0). During base destruction that is TMemoryStream::Realloc, not a
// subclass's override.
TMemoryStream::~TMemoryStream()
{
    Clear();
}

void* TMemoryStream::Realloc(std::int64_t& newCapacity)
{
    constexpr std::int64_t kDelta = 8192;
    // Rounds up to whole 8192-byte blocks: 10000 becomes 16384 and 8192 stays 8192. The caller
    // receives the rounded value through the reference.
    if (newCapacity > 0)
        newCapacity = (newCapacity + kDelta - 1) / kDelta * kDelta;
    // An unchanged capacity returns the current block. With capacity 0 and a request of 0 this is
    // null, and nothing is freed.
    if (newCapacity == FCapacity)
        return Memory();
    if (newCapacity == 0) {
        std::free(Memory());
        return nullptr;
    }
    void* memory = std::realloc(Memory(), std::size_t(newCapacity));
    // When realloc fails the old block stays allocated and unchanged, and the stream keeps it.
    if (!memory)
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    return memory;
}

void TMemoryStream::SetCapacity(std::int64_t newCapacity)
{
    void* memory = Realloc(newCapacity);
    // The size is clipped to the new capacity, so shrinking never leaves the size past the memory.
    // FCapacity stores the capacity as rounded by Realloc.
    SetPointer(memory, std::min(Size(), newCapacity));
    FCapacity = newCapacity;
}

// The stream grows only when the write ends past the current size, and the capacity only when it
// ends past FCapacity. Writing 100 bytes into an empty stream gives capacity 8192 and size 100.
// The position advances to the end of the written bytes.
std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    const std::int64_t end = FPosition + count;
    if (end > Size()) {
        if (end > FCapacity)
            SetCapacity(end);
        SetPointer(Memory(), end);
    }
    std::memcpy(static_cast<char*>(Memory()) + FPosition, buffer, std::size_t(count));
    FPosition = end;
    return count;
}

// A position past the new size is moved to the end: position 500 after SetSize(100) becomes 100.
// The capacity is set to the rounded size, so shrinking may release memory.
void TMemoryStream::SetSize(std::int64_t size)
{
    const std::int64_t position = FPosition;
    SetCapacity(size);
    SetPointer(Memory(), size);
    if (position > size)
        Seek(0, soEnd);
}

void TMemoryStream::Clear()
{
    SetCapacity(0);
    SetPointer(nullptr, 0);
    FPosition = 0;
}

} // namespace zq

// The capacity equals the buffer size, so writes that end inside the buffer never reach Realloc.
TDruvMemoryStreamZQ::TDruvMemoryStreamZQ(void* buffer, std::int64_t size) : FFixedSize(size)
{
    SetPointer(buffer, size);
    FCapacity = size;
}

TDruvMemoryStreamZQ::~TDruvMemoryStreamZQ()
{
    // The caller's memory is never freed: the base's destructor finds none.
    SetPointer(nullptr, 0);
    // With capacity 0 and a null pointer, the base destructor's Clear asks for capacity 0, gets
    // the null pointer back and frees nothing.
    FCapacity = 0;
}

// Any capacity within the fixed size keeps the caller's buffer. On a 16-byte buffer, a 20-byte
// write at position 0 asks for 20 and raises here before any byte is copied.
void* TDruvMemoryStreamZQ::Realloc(std::int64_t& newCapacity)
{
    if (newCapacity > FFixedSize)
        throw zq::EStreamError(QStringLiteral("Buffer extension is not supported"));
    return Memory();
}

// ---- Value formatter -----------------------------------------------------------------------------

namespace {
const QString& CharacterTooLong()
{
    // %1 is filled with the value's length and %2 with the limit, both in bytes.
    static const QString text = QStringLiteral("Character string is too long. Value length = %1. Maximum allowed = %2.");
    return text;
}

const QString& BytesTooLong()
{
    static const QString text = QStringLiteral("Byte string is too long. Value length = %1. Maximum allowed = %2.");
    return text;
}

// The routine name goes into the "is not assigned" message raised for a null adapter.
void CheckAdapter(const IDruvValueAdapterZQ* adapter, const char* routine)
{
    if (!adapter)
        RaiseArgumentNotAssigned(QStringLiteral("Value Adapter"), QString::fromLatin1(routine));
}
} // namespace

const QLocale& TDruvValueFormatterZQ::FloatSettings()
{
    // The C locale always uses '.' as the decimal point and no group separators, whatever the
    // user's locale.
    static const QLocale invariant = QLocale::c();
    return invariant;
}

void TDruvValueFormatterZQ::RaiseItemSize()
{
    throw EDruvExceptionZQ(QStringLiteral("Value formatting error. Item size must not exceed buffer size."));
}

void TDruvValueFormatterZQ::SetBuffer(void* buffer, std::uint32_t size)
{
    // Only one target is ever set: assigning memory forgets the stream, and the reverse holds too.
    FBufferStream = nullptr;
    FOriginalBufferStreamPosition = 0;
    FBuffer = static_cast<std::uint8_t*>(buffer);
    FBufferSize = size;
}

void TDruvValueFormatterZQ::SetBuffer(zq::TStream* stream)
{
    FBuffer = nullptr;
    FBufferSize = 0;
    FBufferStream = stream;
    // Later offsets are counted from this position. A null stream leaves no target, so reads and
    // writes raise "Buffer is not assigned".
    FOriginalBufferStreamPosition = stream ? stream->Position() : 0;
}

// The base ignores the name. When an override returns false, Read erases the adapter and Write
// skips the item.
bool TDruvValueFormatterZQ::GetItemOffset(const QString& /*itemName*/, IDruvValueAdapterZQ* adapter,
                                          std::uint32_t& offset, std::uint32_t& size)
{
    offset = 0;
    size = GetDataSize(adapter);
    return true;
}

std::uint32_t TDruvValueFormatterZQ::GetDataSize(IDruvValueAdapterZQ* adapter)
{
    return adapter->GetDataSize();
}

bool TDruvValueFormatterZQ::CanWrite(IDruvValueAdapterZQ* adapter)
{
    CheckAdapter(adapter, "TDruvValueFormatterZQ.CanWrite");
    return InternalCanWrite(adapter);
}

void TDruvValueFormatterZQ::Read(const QString& itemName, IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat)
{
    CheckAdapter(adapter, "TDruvValueFormatterZQ.Read");
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    if (GetItemOffset(itemName, adapter, offset, size))
        ReadFromBuffer(offset, size, adapter, dataFormat);
    else
        adapter->Erase();
}

void TDruvValueFormatterZQ::Write(const QString& itemName, IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat)
{
    CheckAdapter(adapter, "TDruvValueFormatterZQ.Write");
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    if (GetItemOffset(itemName, adapter, offset, size))
        WriteToBuffer(offset, size, dataFormat, adapter);
}

void TDruvValueFormatterZQ::ReadValue(TDruvDataItemZQ* item)
{
    if (!item)
        RaiseArgumentNotAssigned(QStringLiteral("Item"), QStringLiteral("TDruvValueFormatterZQ.ReadValue"));
    // The item's adapter is passed as a raw pointer; its shared owner stays held by the item.
    Read(item->Name(), item->ValueAdapter().get(), item->GetDataFormat());
}

void TDruvValueFormatterZQ::WriteValue(TDruvDataItemZQ* item)
{
    if (!item)
        RaiseArgumentNotAssigned(QStringLiteral("Item"), QStringLiteral("TDruvValueFormatterZQ.WriteValue"));
    Write(item->Name(), item->ValueAdapter().get(), item->GetDataFormat());
}

void TDruvValueFormatterZQ::WriteFields(TDruvFieldCollectionZQ* fields)
{
    if (!fields)
        RaiseArgumentNotAssigned(QStringLiteral("Fields"), QStringLiteral("TDruvValueFormatterZQ.WriteFields"));
    std::uint32_t offset = 0;
    // Each slot starts where the previous one ends: sizes 4, 8 and 2 give offsets 0, 4 and 12.
    // With a stream target, each write repositions to the recorded start plus the offset.
    for (TDruvFieldZQ* field : *fields) {
        IDruvValueAdapterZQ* adapter = field->ValueAdapter().get();
        const std::uint32_t size = GetDataSize(adapter);
        WriteToBuffer(offset, size, field->GetDataFormat(), adapter);
        offset += size;
    }
}

void TDruvValueFormatterZQ::TransferTo(TDruvDataItemZQ* item, TDruvValueFormatterZQ* destination)
{
    if (!destination)
        RaiseArgumentNotAssigned(QStringLiteral("Destination"), QStringLiteral("TDruvValueFormatterZQ.TransferTo"));
    // Reads this formatter's slot into the item's adapter, which overwrites its value, then writes
    // that value through the destination.
    ReadValue(item);
    destination->WriteValue(item);
}

void TDruvValueFormatterZQ::WriteToBuffer(std::uint32_t offset, std::uint32_t size, TDruvDataFormatZQ* dataFormat,
                                          IDruvValueAdapterZQ* adapter)
{
    if (FBuffer) {
        // Checking the offset first keeps FBufferSize - offset from wrapping around. With
        // FBufferSize 10, offset 8 and size 4, the check 4 > 2 raises.
        if (offset > FBufferSize || size > FBufferSize - offset)
            RaiseItemSize();
        // The fixed stream spans from the offset to the end of the caller's buffer, and writing
        // past that end raises instead of growing.
        TDruvMemoryStreamZQ stream(FBuffer + offset, FBufferSize - offset);
        WriteToStream(stream, size, adapter, dataFormat);
    } else if (FBufferStream) {
        // A stream target is repositioned for every item, so items may be written in any order.
        FBufferStream->SetPosition(FOriginalBufferStreamPosition + offset);
        WriteToStream(*FBufferStream, size, adapter, dataFormat);
    } else {
        throw EDruvExceptionZQ(QStringLiteral("Value formatting error. Buffer is not assigned."));
    }
}

void TDruvValueFormatterZQ::WriteToStream(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                                          TDruvDataFormatZQ* dataFormat)
{
    CheckAdapter(adapter, "TDruvValueFormatterZQ.WriteToStream");
    if (!CanWrite(adapter))
        throw EDruvExceptionZQ(QStringLiteral("Writing of value is not supported in '%1' formatter.").arg(ClassName()));
    // An uninitialized value fills its slot with size zero bytes and does not call CanWrite's
    // type-specific writers.
    if (!adapter->IsInitialized()) {
        if (size > 0) {
            const std::vector<std::uint8_t> zeros(size, 0);
            stream.WriteBuffer(zeros.data(), size);
        }
        return;
    }
    switch (adapter->GetDataType()) {
    case dtCharZQ:
        // A fixed-length text is padded with spaces and a variable-length one with zero units;
        // both are left-aligned.
        SetFixedLengthString(stream, size, CharacterTooLong(), true, QChar(u' '), adapter->GetAsString());
        break;
    case dtStringZQ:
        SetFixedLengthString(stream, size, CharacterTooLong(), true, QChar(u'\0'), adapter->GetAsVarString());
        break;
    case dtByteZQ:
        SetFixedLengthByteString(stream, size, BytesTooLong(), 0, adapter->GetAsBytes());
        break;
    case dtXStringZQ:
        SetFixedLengthByteString(stream, size, BytesTooLong(), 0, adapter->GetAsVarBytes());
        break;
    case dtStructureZQ: {
        // The clone takes the stream from its current position, so the fields are written at
        // consecutive offsets from where this slot starts.
        const std::unique_ptr<TDruvValueFormatterZQ> clone = Clone();
        clone->SetBuffer(&stream);
        clone->WriteFields(adapter->GetAsStruct()->Fields());
        break;
    }
    case dtDateZQ:
        InternalWriteDate(stream, adapter);
        break;
    case dtTimeZQ:
        InternalWriteTime(stream, adapter);
        break;
    case dtBCDZQ:
        InternalWriteBCD(stream, size, adapter);
        break;
    case dtNumZQ:
        InternalWriteNumber(stream, size, adapter);
        break;
    case dtFloatZQ:
        InternalWriteFloat(stream, size, adapter, dataFormat);
        break;
    case dtIntZQ:
        InternalWriteInt(stream, size, adapter, dataFormat);
        break;
    case dtInt2ZQ:
        InternalWriteInt2(stream, size, adapter, dataFormat);
        break;
    case dtInt1ZQ:
        InternalWriteInt1(stream, size, adapter, dataFormat);
        break;
    // A null value or line type writes nothing and the stream position is left as it is.
    case dtNullZQ:
    case dtLineTypeZQ:
        break;
    }
}

void TDruvValueFormatterZQ::SetRawData(zq::TStream& stream, const void* buffer, std::int64_t count)
{
    // A null buffer or a count of 0 or less writes nothing.
    if (count > 0 && buffer)
        stream.WriteBuffer(buffer, count);
}

void TDruvValueFormatterZQ::SetFixedLengthString(zq::TStream& stream, std::uint32_t length, const QString& message,
                                                 bool alignLeft, QChar fill, const QString& text)
{
    // The length and limit are counted in bytes, two per UTF-16 unit. With length 10 and "ABC", 6
    // bytes are written and then 10 / 2 - 3 = 2 fill units. A length of 0 allows up to 65534 bytes
    // and adds no padding.
    const std::int64_t byteSize = std::int64_t(text.size()) * 2;
    const std::int64_t limit = length == 0 ? 65534 : std::int64_t(length);
    if (byteSize > limit)
        throw EDruvExceptionZQ(message.arg(byteSize).arg(limit));
    const std::int64_t padding = length == 0 ? 0 : std::int64_t(length / 2) - text.size();
    // The padding is written in pieces from a small block: no copy of the text is made.
    const auto writePadding = [&stream, fill, padding] {
        std::array<char16_t, 64> block;
        block.fill(fill.unicode());
        for (std::int64_t left = padding; left > 0; left -= std::int64_t(block.size()))
            SetRawData(stream, block.data(), std::min<std::int64_t>(left, std::int64_t(block.size())) * 2);
    };
    // Right alignment puts the fill before the text.
    if (!alignLeft)
        writePadding();
    SetRawData(stream, text.utf16(), byteSize);
    if (alignLeft)
        writePadding();
}

void TDruvValueFormatterZQ::SetFixedLengthByteString(zq::TStream& stream, std::uint32_t length, const QString& message,
                                                     std::uint8_t fill, const QByteArray& bytes)
{
    const std::int64_t size = bytes.size();
    const std::int64_t limit = length == 0 ? 65535 : std::int64_t(length);
    if (size > limit)
        throw EDruvExceptionZQ(message.arg(size).arg(limit));
    QByteArray value = bytes;
    // With length 8 and 5 bytes, 3 fill bytes are appended. A length of 0 writes the bytes as they
    // are, up to 65535.
    if (length != 0 && size < std::int64_t(length))
        value.append(qsizetype(length) - value.size(), char(fill));
    SetRawData(stream, value.constData(), value.size());
}

void TDruvValueFormatterZQ::ReadFromBuffer(std::uint32_t offset, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                                           TDruvDataFormatZQ* dataFormat)
{
    CheckAdapter(adapter, "TDruvValueFormatterZQ.ReadFromBuffer");
    if (FBuffer) {
        if (offset > FBufferSize || size > FBufferSize - offset)
            RaiseItemSize();
        // The memory path passes everything from the offset to the buffer's end as available.
        // Structure reads and the subclasses may therefore look past the slot.
        ReadFromMemory(FBuffer + offset, FBufferSize - offset, size, adapter, dataFormat);
    } else if (FBufferStream) {
        const std::int64_t position = FOriginalBufferStreamPosition + offset;
        FBufferStream->SetPosition(position);
        // Bounds are checked before any byte is copied; a stream shorter than the recorded start
        // plus offset gives a negative remainder and raises.
        const std::int64_t remaining = FBufferStream->Size() - position;
        if (remaining < 0 || std::int64_t(size) > remaining)
            RaiseItemSize();
        // Only the slot is copied: reading a record item by item stays linear in its size.
        std::vector<std::uint8_t> slot(size);
        FBufferStream->ReadBuffer(slot.data(), size);
        // For a stream, available equals the slot size, since only the slot was copied.
        ReadFromMemory(slot.data(), size, size, adapter, dataFormat);
    } else {
        throw EDruvExceptionZQ(QStringLiteral("Value formatting error. Buffer is not assigned."));
    }
}

void TDruvValueFormatterZQ::ReadFromMemory(const std::uint8_t* buffer, std::uint32_t available, std::uint32_t size,
                                           IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat)
{
    // Text and byte cases read only min(available, size) bytes.
    const std::uint32_t count = std::min(available, size);
    // Trailing zero and space bytes are trimmed from texts and fixed byte strings. The static set
    // is built once, on first use.
    static const TDruvCharSetZQ blanks = DruvCharSet({0x00, 0x20});
    switch (adapter->GetDataType()) {
    case dtCharZQ:
    case dtStringZQ: {
        QString text;
        // When the conversion reports no text (e.g. an all-blank slot), the adapter is erased
        // instead of set to an empty string.
        if (!DruvConvertToString(buffer, count, blanks, text))
            adapter->Erase();
        else if (adapter->GetDataType() == dtCharZQ)
            adapter->SetAsString(text);
        else
            adapter->SetAsVarString(text);
        break;
    }
    case dtByteZQ: {
        QByteArray bytes;
        if (BytesToAnsiTrimmed(buffer, count, blanks, bytes))
            adapter->SetAsBytes(bytes);
        else
            adapter->Erase();
        break;
    }
    case dtXStringZQ:
        // Variable byte strings are kept untrimmed; trailing zero bytes belong to the value.
        if (count > 0)
            adapter->SetAsVarBytes(QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(count)));
        else
            adapter->Erase();
        break;
    case dtStructureZQ: {
        const std::unique_ptr<TDruvValueFormatterZQ> clone = Clone();
        std::uint32_t position = 0;
        for (TDruvFieldZQ* field : *adapter->GetAsStruct()->Fields()) {
            // The clone's buffer is rebased to each field's start, so with the base GetItemOffset
            // every field lies at offset 0 of its own window. Past the end the room becomes 0:
            // with available 6 and two 4-byte fields, the second gets room 2 and raises. The
            // const_cast is needed because the clone's buffer is only read here.
            const std::uint32_t room = position <= available ? available - position : 0;
            clone->SetBuffer(const_cast<std::uint8_t*>(buffer) + std::min(position, available), room);
            clone->ReadValue(field);
            position += clone->GetDataSize(field->ValueAdapter().get());
        }
        break;
    }
    case dtDateZQ:
        InternalReadDate(buffer, available, size, adapter);
        break;
    case dtTimeZQ:
        InternalReadTime(buffer, available, size, adapter);
        break;
    case dtBCDZQ:
        InternalReadBCD(buffer, available, size, adapter);
        break;
    case dtNumZQ:
        InternalReadNumber(buffer, available, size, adapter);
        break;
    case dtFloatZQ:
        InternalReadFloat(buffer, available, size, adapter, dataFormat);
        break;
    case dtIntZQ:
        InternalReadInt(buffer, available, size, adapter, dataFormat);
        break;
    case dtInt2ZQ:
        InternalReadInt2(buffer, available, size, adapter, dataFormat);
        break;
    case dtInt1ZQ:
        InternalReadInt1(buffer, available, size, adapter, dataFormat);
        break;
    case dtNullZQ:
    case dtLineTypeZQ:
        // Null and line types keep the raw bytes of the slot, untrimmed.
        if (count > 0)
            adapter->SetAsBytes(QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(count)));
        else
            adapter->Erase();
        break;
    }
}
