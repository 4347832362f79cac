#pragma once
// Part of the core unit (include zqDruvCore.h): the value formatter, which lays item values out in
// fixed-length slots of a flat buffer or a stream and reads them back, and the memory stream over
// a caller's fixed buffer. The host's stream classes it builds on are here too (namespace zq).

#include "zqDruvCoreStructures.h"

#include <QLocale>

#include <cstdint>
#include <memory>

#pragma GCC visibility push(default)

namespace zq {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

/// The host's stream: reads and writes bytes at a position. ReadBuffer and WriteBuffer raise
/// EStreamError ("Stream read error", "Stream write error") when not every byte moves.
class TStream : public TObject
{
public:
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    [[nodiscard]] virtual std::int64_t Size();
    virtual void SetSize(std::int64_t size) = 0;

    [[nodiscard]] std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
};

/// A stream over a block of memory that it does not allocate.
class TCustomMemoryStream : public TStream
{
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    [[nodiscard]] std::int64_t Size() override { return FSize; }
    [[nodiscard]] void* Memory() const { return FMemory; }

protected:
    void SetPointer(void* memory, std::int64_t size)
    {
        FMemory = memory;
        FSize = size;
    }
    std::int64_t FPosition = 0;

private:
    void* FMemory = nullptr;
    std::int64_t FSize = 0;
};

/// The host's growable memory stream; Realloc is where its memory is grown and freed.
class TMemoryStream : public TCustomMemoryStream
{
public:
    ~TMemoryStream() override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    void SetSize(std::int64_t size) override;
    void Clear();

protected:
    /// The memory for the new capacity (0 frees it).
    virtual void* Realloc(std::int64_t& newCapacity);
    void SetCapacity(std::int64_t newCapacity);
    std::int64_t FCapacity = 0;
};

} // namespace zq

/// A memory stream over a caller's fixed buffer: size and capacity are the buffer's, it never
/// allocates or frees, and growing beyond the buffer raises the host's stream error "Buffer
/// extension is not supported".
class TDruvMemoryStreamZQ : public zq::TMemoryStream
{
public:
    TDruvMemoryStreamZQ(void* buffer, std::int64_t size);
    ~TDruvMemoryStreamZQ() override;

protected:
    void* Realloc(std::int64_t& newCapacity) override;

private:
    std::int64_t FFixedSize;
};

class TDruvValueFormatterZQ;
/// Creates a formatter of a given class.
using TDruvValueFormatterClassZQ = std::function<std::unique_ptr<TDruvValueFormatterZQ>()>;

/// Lays the values of items out in a caller's buffer or stream, each item in a slot of fixed
/// length, and reads them back. Texts, byte strings and structures are handled here; dates,
/// times, numbers, packed decimals, floats and integers are the subclasses' 16 operations. Used by
/// one thread at a time; clones are private to the call that makes them.
///
/// Offsets and slot lengths are checked without unsigned wrap-around (an offset past the end of
/// the buffer is an error), and reading from a stream copies only the slot, so reading a record
/// item by item stays linear.
class TDruvValueFormatterZQ : public TObject
{
public:
    TDruvValueFormatterZQ() = default;
    ~TDruvValueFormatterZQ() override = default;
    TDruvValueFormatterZQ(const TDruvValueFormatterZQ&) = delete;
    TDruvValueFormatterZQ& operator=(const TDruvValueFormatterZQ&) = delete;

    /// The invariant number format for the subclasses' number texts.
    [[nodiscard]] static const QLocale& FloatSettings();

    /// A new formatter of the same class, without a buffer.
    [[nodiscard]] virtual std::unique_ptr<TDruvValueFormatterZQ> Clone() const = 0;
    /// Uses the caller's memory (forgetting any stream).
    void SetBuffer(void* buffer, std::uint32_t size);
    /// Uses the caller's stream from its current position on (forgetting any memory).
    void SetBuffer(zq::TStream* stream);

    /// Where the named item lies: here offset 0 and the adapter's slot size.
    virtual bool GetItemOffset(const QString& itemName, IDruvValueAdapterZQ* adapter, std::uint32_t& offset,
                               std::uint32_t& size);
    /// The slot size: here the adapter's data size.
    [[nodiscard]] virtual std::uint32_t GetDataSize(IDruvValueAdapterZQ* adapter);
    [[nodiscard]] bool CanWrite(IDruvValueAdapterZQ* adapter);
    /// Reads the item's slot into the adapter, or erases the adapter when the item has no place.
    void Read(const QString& itemName, IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat);
    /// Writes the adapter's value into the item's slot; nothing when the item has no place.
    void Write(const QString& itemName, IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat);
    void ReadValue(TDruvDataItemZQ* item);
    void WriteValue(TDruvDataItemZQ* item);
    /// Every field in order at consecutive offsets from 0, each slot GetDataSize long.
    virtual void WriteFields(TDruvFieldCollectionZQ* fields);
    void TransferTo(TDruvDataItemZQ* item, TDruvValueFormatterZQ* destination);

protected:
    virtual bool InternalCanWrite(IDruvValueAdapterZQ* /*adapter*/) { return true; }

    virtual void InternalWriteDate(zq::TStream& stream, IDruvValueAdapterZQ* adapter) = 0;
    virtual void InternalWriteTime(zq::TStream& stream, IDruvValueAdapterZQ* adapter) = 0;
    virtual void InternalWriteNumber(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) = 0;
    virtual void InternalWriteFloat(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                                    TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalWriteInt(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                                  TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalWriteInt1(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                                   TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalWriteInt2(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                                   TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalWriteBCD(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) = 0;
    virtual void InternalReadBCD(const void* buffer, std::uint32_t available, std::uint32_t size,
                                 IDruvValueAdapterZQ* adapter) = 0;
    virtual void InternalReadNumber(const void* buffer, std::uint32_t available, std::uint32_t size,
                                    IDruvValueAdapterZQ* adapter) = 0;
    virtual void InternalReadFloat(const void* buffer, std::uint32_t available, std::uint32_t size,
                                   IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalReadInt(const void* buffer, std::uint32_t available, std::uint32_t size,
                                 IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalReadInt1(const void* buffer, std::uint32_t available, std::uint32_t size,
                                  IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalReadInt2(const void* buffer, std::uint32_t available, std::uint32_t size,
                                  IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) = 0;
    virtual void InternalReadDate(const void* buffer, std::uint32_t available, std::uint32_t size,
                                  IDruvValueAdapterZQ* adapter) = 0;
    virtual void InternalReadTime(const void* buffer, std::uint32_t available, std::uint32_t size,
                                  IDruvValueAdapterZQ* adapter) = 0;

    /// The caller's memory given to SetBuffer (null when a stream is used).
    [[nodiscard]] std::uint8_t* Buffer() const { return FBuffer; }
    [[nodiscard]] std::uint32_t BufferSize() const { return FBufferSize; }
    /// Writes the adapter's value into the slot at the offset.
    void WriteToBuffer(std::uint32_t offset, std::uint32_t size, TDruvDataFormatZQ* dataFormat,
                       IDruvValueAdapterZQ* adapter);
    static void SetRawData(zq::TStream& stream, const void* buffer, std::int64_t count);
    /// The text in length bytes (0: as long as it is, at most 65534), completed with the fill
    /// character after it (align left) or before it; too long raises the message filled with the
    /// text's size and the limit, both in bytes.
    static void SetFixedLengthString(zq::TStream& stream, std::uint32_t length, const QString& message, bool alignLeft,
                                     QChar fill, const QString& text);
    /// The same rule for bytes (limit 65535 when length is 0), completed after the bytes.
    static void SetFixedLengthByteString(zq::TStream& stream, std::uint32_t length, const QString& message,
                                         std::uint8_t fill, const QByteArray& bytes);

private:
    void ReadFromBuffer(std::uint32_t offset, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                        TDruvDataFormatZQ* dataFormat);
    void ReadFromMemory(const std::uint8_t* buffer, std::uint32_t available, std::uint32_t size,
                        IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat);
    void WriteToStream(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                       TDruvDataFormatZQ* dataFormat);
    [[noreturn]] static void RaiseItemSize();

    std::uint8_t* FBuffer = nullptr;
    std::uint32_t FBufferSize = 0;
    zq::TStream* FBufferStream = nullptr;
    std::int64_t FOriginalBufferStreamPosition = 0;
};

#pragma GCC visibility pop
