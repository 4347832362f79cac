// The buffers of the data sets over RFC tables: the native field-buffer formatter, the record
// buffer formatter and the in-memory one-row table.

#include "zqDruvClientComp.h"
#include "zqDruvCoreDigits.h"
#include "zqDruvCoreUtils.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Moves the values of data items between their value adapters and raw memory for data sets and
// record buffers. TDruvDataSetBufferFormatterZQ maps each item's data type to a field type and
// size. It writes and reads native values: fixed-size UTF-16 text, 2-byte-length byte runs,
// pointers to its own QString or QByteArray for fields of size 0, and, for the other types, the
// stream-based Internal* overrides over the given buffer. TDruvRecordBufferFormatterZQ splits a
// record buffer into slots at the offsets of its field descriptions. With FLengthPrefixedSlots,
// number and date types take a 2-byte state and then native bytes or text, variable-length types
// take a 32-bit length or a reference slot holding a constructed QString or QByteArray, and other
// types fall back to the text layout. TDruvStandaloneTableZQ is a one-row field collection that
// refuses most data-set operations, keeps a snapshot for Cancel, and copies its row into a buffer
// through a given formatter.
constexpr int DayNumberOf18991230 = 693594;
// NativeTime clamps to one less than this, so a time of day never reaches the next day.
constexpr std::int32_t MillisecondsPerDay = 86400000;
/// Characters or bytes of a host field whose item gives no usable size.
constexpr int UnboundedSize = 8192;
/// The data size of STRING and XSTRING items that hold a reference rather than the value.
constexpr std::uint32_t ReferenceDataSize = 8;
/// Digits of a NUM value that a 64-bit integer holds for every value of that length.
constexpr std::uint32_t MaxInt64Digits = 18;

// Copies at most available bytes into a zero-initialised T, so a short buffer leaves the remaining
// bytes of the value zero; e.g. available 2 for an int32 reads only the first two bytes.
template <class T>
T LoadAt(const void* buffer, std::uint32_t available)
{
    T value{};
    std::memcpy(&value, buffer, std::min<std::size_t>(sizeof(T), available));
    return value;
}

// Writes exactly size bytes, at most 16: the value's bytes, zero-padded when size exceeds
// sizeof(T) and cut when smaller; e.g. an int16 with size 4 writes its two bytes and two zeros.
template <class T>
void StoreTo(zq::TStream& stream, std::uint32_t size, T value)
{
    std::uint8_t bytes[16] = {};
    static_assert(sizeof(T) <= sizeof(bytes));
    std::memcpy(bytes, &value, sizeof(T));
    stream.WriteBuffer(bytes, std::min<std::uint32_t>(size, sizeof(bytes)));
}

// E.g. value "40000" and type "Smallint" give "'40000' is not a valid Smallint value".
[[noreturn]] void RaiseRange(const QString& value, const char* typeName)
{
    throw zq::EConvertError(QStringLiteral("'%1' is not a valid %2 value").arg(value, QLatin1String(typeName)));
}

/// A NUM value stored as the signed integer T of its host field; raises when T does not hold it.
template <class T>
void StoreNumber(zq::TStream& stream, std::uint32_t size, std::uint64_t value, const char* typeName)
{
    // Only the upper bound is checked because the value is unsigned; 40000 into int16 (maximum
    // 32767) raises, 32767 is stored.
    if (value > std::uint64_t(std::numeric_limits<T>::max()))
        RaiseRange(QString::number(value), typeName);
    StoreTo(stream, size, T(value));
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

/// The value of 1 to 19 ASCII digits; false for another text.
bool DigitsValue(QStringView digits, std::uint64_t& value)
{
    return DruvDigitsValue(digits.utf16(), std::size_t(digits.size()), value);
}

/// A NUM value: its digits read directly (the common case), else the adapter's conversion.
std::uint64_t NumberOf(IDruvValueAdapterZQ* adapter)
{
    std::uint64_t value = 0;
    // Text that is not plain digits, such as blanks or more than 19 digits, goes through
    // GetAsNumber instead.
    return DigitsValue(adapter->GetAsString(), value) ? value : adapter->GetAsNumber();
}

/// A value in the first bytes of out, as StoreTo puts it in a stream.
template <class T>
void StoreAt(std::uint8_t* out, T value)
{
    // No bound is checked, so the caller must leave sizeof(T) bytes at out.
    std::memcpy(out, &value, sizeof value);
}

/// The number of count digits of a date or time that DateToChars or TimeToChars wrote.
int CharsValue(const char16_t* chars, std::size_t count)
{
    std::uint64_t value = 0;
    (void)DruvDigitsValue(chars, count, value);
    return int(value);
}

// The types that a length-prefixed record slot stores as a 32-bit length or a reference rather
// than as text.
bool IsVariableLengthSlot(TDruvDataTypeZQ type)
{
    return type == dtStringZQ || type == dtXStringZQ || type == dtByteZQ;
}

/// A STRING or XSTRING whose data size is that of a reference: its value has no bound.
bool IsUnbounded(IDruvValueAdapterZQ* adapter)
{
    const TDruvDataTypeZQ type = adapter->GetDataType();
    // E.g. a STRING with data size 8 has no bound and takes a reference slot; one with data size
    // 40 is bounded.
    return (type == dtStringZQ || type == dtXStringZQ) && adapter->GetDataSize() <= ReferenceDataSize;
}

/// The state before the native bytes of a slot.
constexpr std::uint32_t NativeStateSize = 2;

// A reference slot: a 32-bit state (-1: no value), padding, then the QString or QByteArray.
constexpr std::uint32_t ReferenceValueOffset = 8;
// Both reference types share one slot layout, so they must have the same size and fit the
// alignment of offset 8.
static_assert(sizeof(QString) == sizeof(QByteArray) && alignof(QString) <= ReferenceValueOffset);

template <class T>
T& ReferenceValue(void* slot)
{
    // The object was created by placement new in ConstructReferenceSlot, so the slot must have
    // been constructed and not yet destroyed.
    return *std::launder(reinterpret_cast<T*>(static_cast<std::uint8_t*>(slot) + ReferenceValueOffset));
}

} // namespace

// ptOut and ptIn map to their flags; ptVar, and any value outside the three cases, falls through
// to the ptVar flag.
zqDruvClientCompEnums::TDruvParameterTypeFlagZQ DruvParameterTypeFlag(TDruvParameterTypeZQ type)
{
    switch (type) {
    case ::ptOutZQ:
        return zqDruvClientCompEnums::ptOutZQ;
    case ::ptInZQ:
        return zqDruvClientCompEnums::ptInZQ;
    case ::ptVarZQ:
        break;
    }
    return zqDruvClientCompEnums::ptVarZQ;
}

// ---- TDruvDataSetBufferFormatterZQ ------------------------------------------------------------------

std::unique_ptr<TDruvValueFormatterZQ> TDruvDataSetBufferFormatterZQ::Clone() const
{
    return std::make_unique<TDruvDataSetBufferFormatterZQ>();
}

// Gives the field type and sets size: characters for text, decimals for BCD, bytes for var bytes,
// 0 otherwise. E.g. CHAR of 10 characters gives ftWideString size 10; CHAR of 0 gives size 8192; a
// STRING with data size 8 or less gives size 0, which WriteNative and ReadNative treat as a
// pointer field.
TFieldType TDruvDataSetBufferFormatterZQ::FieldType(IDruvValueAdapterZQ* adapter, int& size)
{
    size = 0;
    switch (adapter->GetDataType()) {
    case dtCharZQ: {
        const std::uint32_t characters = adapter->GetCharacterSize();
        size = characters == 0 ? UnboundedSize : int(characters);
        return ftWideString;
    }
    case dtStringZQ:
        // Size 0: a text of any length (a reference in the native buffer).
        size = adapter->GetDataSize() <= ReferenceDataSize ? 0 : int(adapter->GetCharacterSize());
        return ftWideString;
    case dtDateZQ:
        return ftDate;
    case dtTimeZQ:
        return ftTime;
    case dtBCDZQ:
        // For BCD the size is the scale, not a width.
        size = adapter->GetDecimals();
        return ftBCD;
    case dtFloatZQ:
        return ftFloat;
    case dtByteZQ:
        // A BYTE with a reference-sized data size still gets a fixed 8192-byte field, while the
        // matching XSTRING gets size 0 and so a pointer.
        size = adapter->GetDataSize() > ReferenceDataSize ? int(adapter->GetDataSize()) : UnboundedSize;
        return ftVarBytes;
    case dtXStringZQ:
        size = adapter->GetDataSize() > ReferenceDataSize ? int(adapter->GetDataSize()) : 0;
        return ftVarBytes;
    case dtNumZQ:
        // More than 18 digits may not fit an int64, so the value goes exact as BCD; otherwise the
        // data size picks the narrowest integer, e.g. data size 4 gives Smallint, 8 gives Integer,
        // 10 gives Largeint.
        if (adapter->GetCharacterSize() > MaxInt64Digits)
            return ftBCD;
        if (adapter->GetDataSize() <= 4)
            return ftSmallint;
        return adapter->GetDataSize() <= 9 ? ftInteger : ftLargeint;
    case dtIntZQ:
        return ftInteger;
    case dtInt2ZQ:
    case dtInt1ZQ:
        return ftSmallint;
    case dtStructureZQ:
        return ftADT;
    case dtNullZQ:
    case dtLineTypeZQ:
        break;
    }
    return ftUnknown;
}

std::uint32_t TDruvDataSetBufferFormatterZQ::GetDataSize(IDruvValueAdapterZQ* adapter)
{
    const std::uint32_t size = NativeSize(adapter);
    // Falls back to the base class size where NativeSize gives 0, which is for ADT and unknown
    // field types.
    return size > 0 ? size : TDruvValueFormatterZQ::GetDataSize(adapter);
}

std::uint32_t TDruvDataSetBufferFormatterZQ::NativeSize(IDruvValueAdapterZQ* adapter)
{
    int size = 0;
    const TFieldType type = FieldType(adapter, size);
    if (type == ftADT || type == ftUnknown)
        return 0;
    // The native size comes from the field type and the size FieldType set, through
    // NativeDataSize.
    return std::uint32_t(NativeDataSize(type, size));
}

std::int32_t TDruvDataSetBufferFormatterZQ::NativeDate(TDateTime value)
{
    // Whole days plus the offset: 1.75 gives 1 + 693594 = 693595; -0.5 truncates to 0 and gives
    // 693594.
    return std::int32_t(std::trunc(value) + DayNumberOf18991230);
}

std::int32_t TDruvDataSetBufferFormatterZQ::NativeTime(TDateTime value)
{
    // Only the fraction counts and its sign is dropped: 0.5 gives 43200000 and -1.25 gives
    // 21600000; a fraction such as 0.9999999999 rounds to 86400000 and is clamped to 86399999.
    const double fraction = std::fabs(value - std::trunc(value));
    return std::int32_t(std::min<double>(std::llround(fraction * MillisecondsPerDay), MillisecondsPerDay - 1));
}

void TDruvDataSetBufferFormatterZQ::WriteNative(TDruvDataItemZQ* item, void* buffer, std::uint32_t size)
{
    IDruvValueAdapterZQ* adapter = item->ValueAdapter().get();
    int fieldSize = 0;
    const TFieldType fieldType = FieldType(adapter, fieldSize);
    // The buffer gets a pointer to FText, not the text, so the pointer is valid only while this
    // formatter lives and until the next write of such a field; the buffer must hold a pointer.
    if (fieldType == ftWideString && fieldSize == 0 && size >= sizeof(void*)) {
        FText = adapter->GetAsVarString();
        const QString* value = &FText;
        std::memcpy(buffer, &value, sizeof value);
        return;
    }
    if (fieldType == ftVarBytes && fieldSize == 0 && size >= sizeof(void*)) {
        // BYTE items are read through GetAsBytes, XSTRING items through GetAsVarBytes, in every
        // branch below.
        FBytes = adapter->GetDataType() == dtByteZQ ? adapter->GetAsBytes() : adapter->GetAsVarBytes();
        const QByteArray* value = &FBytes;
        std::memcpy(buffer, &value, sizeof value);
        return;
    }
    if (fieldType == ftWideString) {
        const QString text = adapter->GetDataType() == dtCharZQ ? adapter->GetAsString() : adapter->GetAsVarString();
        // Two limits: the field's characters, and the buffer with room for one unit more than the
        // text; e.g. fieldSize 10 and size 22 accept 10 characters and refuse 11.
        if (text.size() > fieldSize || std::uint32_t(text.size() + 1) * 2 > size)
            throw EDruvExceptionZQ(QStringLiteral("Value of '%1' is too long for its field: %2 characters, at most %3.")
                                       .arg(item->Name())
                                       .arg(text.size())
                                       .arg(fieldSize));
        std::memcpy(buffer, text.utf16(), std::size_t(text.size()) * 2);
        return;
    }
    if (fieldType == ftVarBytes) {
        const QByteArray bytes = adapter->GetDataType() == dtByteZQ ? adapter->GetAsBytes() : adapter->GetAsVarBytes();
        if (bytes.size() > fieldSize || std::uint32_t(bytes.size()) + 2 > size)
            throw EDruvExceptionZQ(QStringLiteral("Value of '%1' is too long for its field: %2 bytes, at most %3.")
                                       .arg(item->Name())
                                       .arg(bytes.size())
                                       .arg(fieldSize));
        // A 2-byte length, then the bytes: 5 bytes take 7 bytes of buffer.
        const auto length = std::uint16_t(bytes.size());
        std::memcpy(buffer, &length, 2);
        std::memcpy(static_cast<std::uint8_t*>(buffer) + 2, bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    // The other types go through the base class WriteValue over the given buffer, which uses the
    // Internal* overrides of this class.
    SetBuffer(buffer, size);
    WriteValue(item);
}

void TDruvDataSetBufferFormatterZQ::ReadNative(TDruvDataItemZQ* item, const void* buffer, std::uint32_t size)
{
    IDruvValueAdapterZQ* adapter = item->ValueAdapter().get();
    int fieldSize = 0;
    const TFieldType fieldType = FieldType(adapter, fieldSize);
    // The buffer holds a pointer as WriteNative stored it; a null pointer gives an empty value.
    if ((fieldType == ftWideString || fieldType == ftVarBytes) && fieldSize == 0 && size >= sizeof(void*)) {
        const void* value = nullptr;
        std::memcpy(&value, buffer, sizeof value);
        if (fieldType == ftWideString)
            adapter->SetAsVarString(value ? *static_cast<const QString*>(value) : QString());
        else if (adapter->GetDataType() == dtByteZQ)
            adapter->SetAsBytes(value ? *static_cast<const QByteArray*>(value) : QByteArray());
        else
            adapter->SetAsVarBytes(value ? *static_cast<const QByteArray*>(value) : QByteArray());
        return;
    }
    if (fieldType == ftWideString) {
        const auto* text = static_cast<const char16_t*>(buffer);
        // The text ends at the first zero unit, at fieldSize characters or at the end of the
        // buffer, whichever comes first; fieldSize 10 with an 8-byte buffer reads at most 4 units.
        const std::size_t limit = std::min<std::size_t>(std::size_t(fieldSize), size / 2);
        std::size_t length = 0;
        while (length < limit && text[length] != 0)
            ++length;
        const QString value = QString::fromUtf16(text, qsizetype(length));
        if (adapter->GetDataType() == dtCharZQ)
            adapter->SetAsString(value);
        else
            adapter->SetAsVarString(value);
        return;
    }
    if (fieldType == ftVarBytes) {
        std::uint16_t length = 0;
        std::memcpy(&length, buffer, std::min<std::uint32_t>(2, size));
        // The stored length is clamped to the bytes after the prefix: a length of 300 in a
        // 102-byte buffer reads 100 bytes, and a buffer under 2 bytes reads none.
        length = std::uint16_t(std::min<std::uint32_t>(length, size >= 2 ? size - 2 : 0));
        const QByteArray bytes(static_cast<const char*>(buffer) + 2, length);
        if (adapter->GetDataType() == dtByteZQ)
            adapter->SetAsBytes(bytes);
        else
            adapter->SetAsVarBytes(bytes);
        return;
    }
    // SetBuffer takes a mutable pointer, so const is cast away for reading.
    SetBuffer(const_cast<void*>(buffer), size);
    ReadValue(item);
}

// Besides what the base class refuses, an unassigned date or time is refused.
bool TDruvDataSetBufferFormatterZQ::InternalCanWrite(IDruvValueAdapterZQ* adapter)
{
    if (!TDruvValueFormatterZQ::InternalCanWrite(adapter))
        return false;
    const TDruvDataTypeZQ type = adapter->GetDataType();
    if (type == dtDateZQ)
        return !TDruvDateTimeUtilsZQ::IsUnassigned(adapter->GetAsDate());
    if (type == dtTimeZQ)
        return !TDruvDateTimeUtilsZQ::IsUnassigned(adapter->GetAsTime());
    return true;
}

void TDruvDataSetBufferFormatterZQ::InternalWriteDate(zq::TStream& stream, IDruvValueAdapterZQ* adapter)
{
    // A date always takes 4 bytes, the day number from NativeDate.
    StoreTo(stream, 4, NativeDate(adapter->GetAsDate()));
}

void TDruvDataSetBufferFormatterZQ::InternalWriteTime(zq::TStream& stream, IDruvValueAdapterZQ* adapter)
{
    StoreTo(stream, 4, NativeTime(adapter->GetAsTime()));
}

void TDruvDataSetBufferFormatterZQ::InternalWriteNumber(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter)
{
    // The field size picks the width: 16 is the exact digit value, 8, 4 and any other size a 64-,
    // 32- or 16-bit integer with a range check.
    switch (size) {
    case 16: // beyond 18 digits: the digits as an exact decimal
        StoreTo(stream, size, TBcd::Parse(adapter->GetAsString()).UnscaledAt(0));
        return;
    case 8:
        StoreNumber<std::int64_t>(stream, size, NumberOf(adapter), "Largeint");
        return;
    case 4:
        StoreNumber<std::int32_t>(stream, size, NumberOf(adapter), "Integer");
        return;
    default:
        StoreNumber<std::int16_t>(stream, size, NumberOf(adapter), "Smallint");
        return;
    }
}

void TDruvDataSetBufferFormatterZQ::InternalWriteFloat(zq::TStream& stream, std::uint32_t size,
                                                       IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    StoreTo(stream, size, adapter->GetAsDouble());
}

void TDruvDataSetBufferFormatterZQ::InternalWriteInt(zq::TStream& stream, std::uint32_t size,
                                                     IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    StoreTo(stream, size, adapter->GetAsInteger());
}

void TDruvDataSetBufferFormatterZQ::InternalWriteInt1(zq::TStream& stream, std::uint32_t size,
                                                      IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    // INT1 is kept in a 16-bit field; InternalReadInt1 accepts only 0 to 255 back.
    StoreTo(stream, size, std::int16_t(adapter->GetAsByte()));
}

void TDruvDataSetBufferFormatterZQ::InternalWriteInt2(zq::TStream& stream, std::uint32_t size,
                                                      IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    StoreTo(stream, size, adapter->GetAsWord());
}

void TDruvDataSetBufferFormatterZQ::InternalWriteBCD(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter)
{
    const int decimals = adapter->GetDecimals();
    // Rounded to the item's decimals, then written as an unscaled integer: 12.346 with 2 decimals
    // becomes 12.35 and is stored as 1235.
    StoreTo(stream, size, adapter->GetAsBCD().Round(decimals).UnscaledAt(decimals));
}

void TDruvDataSetBufferFormatterZQ::InternalReadBCD(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                    IDruvValueAdapterZQ* adapter)
{
    // The reverse of InternalWriteBCD: up to 16 bytes as an unscaled integer, then scaled, so 1235
    // with 2 decimals reads as 12.35.
    adapter->SetAsBCD(TBcd::FromUnscaled(LoadAt<__int128>(buffer, std::min(available, size)), adapter->GetDecimals()));
}

void TDruvDataSetBufferFormatterZQ::InternalReadNumber(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                       IDruvValueAdapterZQ* adapter)
{
    const std::uint32_t count = std::min(available, size);
    std::int64_t value = 0;
    switch (size) {
    case 16: {
        const auto digits = LoadAt<__int128>(buffer, count);
        // NUM holds only digits, so a negative value in the field is refused rather than set.
        if (digits < 0)
            RaiseRange(TBcd::FromUnscaled(digits, 0).ToString(), "NUMC");
        adapter->SetAsString(TBcd::FromUnscaled(digits, 0).ToString());
        return;
    }
    case 8:
        value = LoadAt<std::int64_t>(buffer, count);
        break;
    case 4:
        value = LoadAt<std::int32_t>(buffer, count);
        break;
    default:
        value = LoadAt<std::int16_t>(buffer, count);
        break;
    }
    // A negative integer cannot be a NUM value and raises with its number; otherwise the adapter
    // gets the value as a number.
    if (value < 0)
        RaiseRange(QString::number(value), "NUMC");
    adapter->SetAsNumber(std::uint64_t(value));
}

void TDruvDataSetBufferFormatterZQ::InternalReadFloat(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                      IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    adapter->SetAsDouble(LoadAt<double>(buffer, std::min(available, size)));
}

void TDruvDataSetBufferFormatterZQ::InternalReadInt(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                    IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    adapter->SetAsInteger(LoadAt<std::int32_t>(buffer, std::min(available, size)));
}

void TDruvDataSetBufferFormatterZQ::InternalReadInt1(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                     IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    const auto value = LoadAt<std::int16_t>(buffer, std::min(available, size));
    // E.g. 256 or -1 raises, 255 is set.
    if (value < 0 || value > 255)
        RaiseRange(QString::number(value), "INT1");
    adapter->SetAsByte(std::uint8_t(value));
}

void TDruvDataSetBufferFormatterZQ::InternalReadInt2(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                     IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* /*dataFormat*/)
{
    // Read as a signed 16-bit value and passed to SetAsWord as it is.
    adapter->SetAsWord(LoadAt<std::int16_t>(buffer, std::min(available, size)));
}

void TDruvDataSetBufferFormatterZQ::InternalReadDate(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                     IDruvValueAdapterZQ* adapter)
{
    const auto day = LoadAt<std::int32_t>(buffer, std::min(available, size));
    // The reverse of NativeDate: 693595 gives 1.0.
    adapter->SetAsDate(double(day - DayNumberOf18991230));
}

void TDruvDataSetBufferFormatterZQ::InternalReadTime(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                     IDruvValueAdapterZQ* adapter)
{
    const auto milliseconds = LoadAt<std::int32_t>(buffer, std::min(available, size));
    // The reverse of NativeTime: 43200000 gives 0.5.
    adapter->SetAsTime(double(milliseconds) / MillisecondsPerDay);
}

// ---- TDruvRecordBufferFormatterZQ -------------------------------------------------------------------

std::unique_ptr<TDruvValueFormatterZQ> TDruvRecordBufferFormatterZQ::Clone() const
{
    // The clone shares the field descriptions, so slot offsets and sizes stay the same.
    return std::make_unique<TDruvRecordBufferFormatterZQ>(FieldsDescriptions());
}

void TDruvRecordBufferFormatterZQ::WriteFields(TDruvFieldCollectionZQ* fields)
{
    const TDruvFieldDescriptionListZQ& descriptions = *FieldsDescriptions();
    std::uint8_t* buffer = Buffer();
    // Slots are matched to descriptions by index, so a field count that differs from the
    // descriptions, or no buffer, falls back to the base class layout.
    if (fields->Count() != descriptions.size() || !buffer) {
        TDruvFieldLayoutTextFormatterZQ::WriteFields(fields);
        return;
    }
    const std::uint32_t bufferSize = BufferSize();
    for (int i = 0; i < fields->Count(); ++i)
        WriteSlot(i, fields->GetItems(i), buffer, bufferSize);
}

TDruvRecordBufferFormatterZQ::TSlot TDruvRecordBufferFormatterZQ::Slot(int index, std::uint32_t bufferSize) const
{
    const TDruvFieldDescriptionZQ& description = FieldsDescriptions()->at(index);
    // The offset is checked against bufferSize first so that bufferSize - offset cannot wrap;
    // offset 90 with size 20 in a 100-byte buffer throws.
    if (description.Offset < 0 || description.Size < 0 || std::uint32_t(description.Offset) > bufferSize ||
        std::uint32_t(description.Size) > bufferSize - std::uint32_t(description.Offset))
        throw EDruvExceptionZQ(QStringLiteral("The slot of field '%1' lies outside the record buffer.").arg(description.Name));
    return {std::uint32_t(description.Offset), std::uint32_t(description.Size)};
}

QStringView TDruvRecordBufferFormatterZQ::CharSlot(int index, const void* buffer, std::uint32_t bufferSize) const
{
    const TSlot slot = Slot(index, bufferSize);
    const auto* units = reinterpret_cast<const char16_t*>(static_cast<const std::uint8_t*>(buffer) + slot.Offset);
    // Trailing blanks and zeros are dropped: a 20-byte slot with "AB" and eight blanks gives "AB".
    std::size_t count = slot.Size / 2;
    while (count > 0 && (units[count - 1] == u' ' || units[count - 1] == 0))
        --count;
    return QStringView(units, qsizetype(count));
}

// The types whose length-prefixed slot holds a state and then native bytes or text.
bool TDruvRecordBufferFormatterZQ::HasNativeSlot(TDruvDataTypeZQ type)
{
    switch (type) {
    case dtDateZQ:
    case dtTimeZQ:
    case dtBCDZQ:
    case dtNumZQ:
    case dtFloatZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
        return true;
    case dtNullZQ:
    case dtCharZQ:
    case dtByteZQ:
    case dtStructureZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        break;
    }
    return false;
}

TDruvRecordBufferFormatterZQ::TSlotState TDruvRecordBufferFormatterZQ::NativeSlot(int index, const void* buffer,
                                                                                  std::uint32_t bufferSize,
                                                                                  const std::uint8_t*& bytes) const
{
    const TSlot slot = Slot(index, bufferSize);
    bytes = static_cast<const std::uint8_t*>(buffer) + slot.Offset;
    // The state is the first 2 bytes of the slot; a slot shorter than 2 bytes reads as 0, and
    // bytes is moved past the state either way.
    const auto state = TSlotState(slot.Size >= NativeStateSize ? LoadAt<std::uint16_t>(bytes, 2) : 0);
    bytes += NativeStateSize;
    return state;
}

// Native bytes go to out and Native is returned, or NoValue or Text is returned and the caller
// fills the slot; room is used only to check NUM for its 16-byte form.
TDruvRecordBufferFormatterZQ::TSlotState TDruvRecordBufferFormatterZQ::WriteNativeSlot(IDruvValueAdapterZQ* adapter,
                                                                                       std::uint8_t* out,
                                                                                       std::uint32_t room)
{
    const TDruvDataTypeZQ type = adapter->GetDataType();
    switch (type) {
    case dtDateZQ: {
        // The digits of the text, and so its errors and its zero date.
        char16_t chars[8];
        // The 8 characters are read as 4 for the year, 2 for the month and 2 for the day; a date
        // that TryEncodeDate refuses, such as all zeros, is no value.
        TDruvDateTimeUtilsZQ::DateToChars(adapter->GetAsDate(), chars);
        TDateTime date = 0;
        if (!TDruvDateTimeZQ::TryEncodeDate(CharsValue(chars, 4), CharsValue(chars + 4, 2), CharsValue(chars + 6, 2), date))
            return TSlotState::NoValue; // 00000000
        StoreAt(out, TDruvDataSetBufferFormatterZQ::NativeDate(date));
        return TSlotState::Native;
    }
    case dtTimeZQ: {
        // To the second, as the text; 000000 (midnight, unassigned) is no value.
        char16_t chars[6];
        // Read back from 6 characters, two each for hours, minutes and seconds, so milliseconds
        // are lost: 12:00:00.700 stores 43200000.
        TDruvDateTimeUtilsZQ::TimeToChars(adapter->GetAsTime(), chars);
        TDateTime time = 0;
        if (std::all_of(std::begin(chars), std::end(chars), [](char16_t c) { return c == u'0'; }) ||
            !TDruvDateTimeZQ::TryEncodeTime(CharsValue(chars, 2), CharsValue(chars + 2, 2), CharsValue(chars + 4, 2), 0, time))
            return TSlotState::NoValue;
        StoreAt(out, TDruvDataSetBufferFormatterZQ::NativeTime(time));
        return TSlotState::Native;
    }
    case dtFloatZQ: {
        // The shortest text of a finite double reads back exactly, when the slot holds it.
        const double value = adapter->GetAsDouble();
        // 48 bytes are 24 UTF-16 units; an infinite or NaN value, or a text slot narrower than
        // that, goes as text.
        constexpr std::uint32_t LongestFloatText = 2 * 24;
        if (!std::isfinite(value) || TextSlotSize(adapter) < LongestFloatText)
            return TSlotState::Text;
        StoreAt(out, value + 0.0); // the text has no negative zero
        return TSlotState::Native;
    }
    case dtIntZQ:
        StoreAt(out, adapter->GetAsInteger());
        return TSlotState::Native;
    case dtInt2ZQ:
        StoreAt(out, adapter->GetAsWord());
        return TSlotState::Native;
    case dtInt1ZQ:
        StoreAt(out, std::int16_t(adapter->GetAsByte()));
        return TSlotState::Native;
    case dtBCDZQ: {
        const int decimals = adapter->GetDecimals();
        if (decimals < 0)
            return TSlotState::Text;
        const TBcd value = adapter->GetAsBCD().Round(decimals);
        // The length of the text (the digits with the decimals implied, without a lone zero
        // before them), which the packed field must hold.
        const int integerDigits = value.IntegerDigits();
        // Sign, integer digits and decimals: -12.35 with 2 decimals gives 1 + 2 + 2 = 5; 0.05
        // gives 0 + 0 + 2 = 2; 0 with no decimals gives 1.
        const int length = (value.IsNegative() ? 1 : 0) + (integerDigits > 0 || decimals == 0 ? std::max(integerDigits, 1) : 0) + decimals;
        const std::uint32_t dataSize = adapter->GetDataSize();
        // A length over the limit GetBcdMaxCharacterSize gives for this data size and sign stays
        // text; a data size of 0 skips the check.
        if (dataSize > 0 && length > GetBcdMaxCharacterSize(int(dataSize), value.IsNegative()))
            return TSlotState::Text;
        StoreAt(out, value.UnscaledAt(decimals));
        return TSlotState::Native;
    }
    case dtNumZQ: {
        const QString digits = adapter->GetAsString();
        // Each digit counts as 2 bytes of data size, so data size 10 takes at most 5 digits
        // natively; empty text or a non-digit goes as text.
        if (digits.isEmpty() || std::uint32_t(digits.size()) * 2 > adapter->GetDataSize() ||
            !std::all_of(digits.cbegin(), digits.cend(), IsDigit))
            return TSlotState::Text; // blanks (no value) or what the adapter converts
        // A NUM whose native form is 16 bytes is stored as its exact decimal value when the slot
        // has room for it.
        if (room >= 16 && TDruvDataSetBufferFormatterZQ::NativeSize(adapter) == 16) {
            StoreAt(out, TBcd::Parse(digits).UnscaledAt(0));
            return TSlotState::Native;
        }
        std::uint64_t value = 0;
        if (!DigitsValue(digits, value))
            return TSlotState::Text;
        // A value the host integer does not hold stays text: the field refuses it when read.
        const auto store = [out, value]<class T>(T) {
            if (value > std::uint64_t(std::numeric_limits<T>::max()))
                return TSlotState::Text;
            StoreAt(out, T(value));
            return TSlotState::Native;
        };
        // The native size picks the integer width; a NUM of any other width stays text.
        switch (TDruvDataSetBufferFormatterZQ::NativeSize(adapter)) {
        case 8: return store(std::int64_t{});
        case 4: return store(std::int32_t{});
        case 2: return store(std::int16_t{});
        default: return TSlotState::Text;
        }
    }
    case dtNullZQ:
    case dtCharZQ:
    case dtByteZQ:
    case dtStructureZQ:
    case dtStringZQ:
    case dtXStringZQ:
    case dtLineTypeZQ:
        break;
    }
    return TSlotState::Text;
}

void TDruvRecordBufferFormatterZQ::ReadTextSlot(TDruvDataItemZQ* item, const std::uint8_t* bytes, std::uint32_t size)
{
    SetBuffer(const_cast<std::uint8_t*>(bytes), size);
    // FInSlot stays set only while ReadValue runs and is restored afterwards, even on an
    // exception; meanwhile GetItemOffset reports the slot as the whole buffer.
    const QScopedValueRollback inSlot(FInSlot, true);
    ReadValue(item);
}

void TDruvRecordBufferFormatterZQ::WriteTextSlot(TDruvDataItemZQ* item, std::uint8_t* bytes, std::uint32_t size)
{
    SetBuffer(bytes, size);
    const QScopedValueRollback inSlot(FInSlot, true);
    WriteValue(item);
}

void TDruvRecordBufferFormatterZQ::ReadSlot(int index, TDruvDataItemZQ* item, const void* buffer, std::uint32_t bufferSize)
{
    const TSlot slot = Slot(index, bufferSize);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer) + slot.Offset;
    IDruvValueAdapterZQ* adapter = item->ValueAdapter().get();
    const TDruvDataTypeZQ type = adapter->GetDataType();
    // Without length prefixes a BYTE slot is read as hex text over the whole slot.
    if (!FLengthPrefixedSlots && type == dtByteZQ) {
        ReadHexBytes(bytes, slot.Size, slot.Size, adapter);
        return;
    }
    if (FLengthPrefixedSlots && HasNativeSlot(type)) {
        const std::uint8_t* value = nullptr;
        // value points past the state, so the native and text parts are 2 bytes shorter than the
        // slot.
        switch (NativeSlot(index, buffer, bufferSize, value)) {
        case TSlotState::NoValue:
            adapter->Erase();
            return;
        case TSlotState::Native:
            FNative.ReadNative(item, value, slot.Size - NativeStateSize);
            return;
        case TSlotState::Text:
            // The text part is at most the text slot size, even when the native size made the slot
            // wider.
            ReadTextSlot(item, value, std::min(slot.Size - NativeStateSize, TextSlotSize(adapter)));
            return;
        }
        // A state that is none of the three cases erases the value.
        adapter->Erase();
        return;
    }
    if (!FLengthPrefixedSlots || !IsVariableLengthSlot(type)) {
        ReadTextSlot(item, bytes, slot.Size);
        return;
    }
    if (IsUnbounded(adapter)) {
        // A slot too small for a reference, or a negative state, reads as no value.
        if (slot.Size < ReferenceSlotSize || LoadAt<std::int32_t>(bytes, 4) < 0)
            adapter->Erase();
        else if (type == dtStringZQ)
            adapter->SetAsVarString(ReferenceValue<QString>(const_cast<std::uint8_t*>(bytes)));
        else
            adapter->SetAsVarBytes(ReferenceValue<QByteArray>(const_cast<std::uint8_t*>(bytes)));
        return;
    }
    // A length (-1: no value), then the characters or bytes.
    const auto length = LoadAt<std::int32_t>(bytes, std::min<std::uint32_t>(4, slot.Size));
    // The length must fit after the 4-byte prefix: a 24-byte slot allows at most 20 bytes, and
    // anything longer or negative erases the value.
    if (length < 0 || std::uint32_t(length) > slot.Size - std::min<std::uint32_t>(4, slot.Size)) {
        adapter->Erase();
        return;
    }
    if (type == dtStringZQ) {
        // The length is in bytes, so 10 bytes give 5 characters.
        adapter->SetAsVarString(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes + 4), length / 2));
        return;
    }
    const QByteArray value(reinterpret_cast<const char*>(bytes + 4), length);
    if (type == dtByteZQ)
        adapter->SetAsBytes(value);
    else
        adapter->SetAsVarBytes(value);
}

void TDruvRecordBufferFormatterZQ::WriteSlot(int index, TDruvDataItemZQ* item, void* buffer, std::uint32_t bufferSize)
{
    const TSlot slot = Slot(index, bufferSize);
    auto* bytes = static_cast<std::uint8_t*>(buffer) + slot.Offset;
    IDruvValueAdapterZQ* adapter = item->ValueAdapter().get();
    const TDruvDataTypeZQ type = adapter->GetDataType();
    if (FLengthPrefixedSlots && HasNativeSlot(type)) {
        // The slot is zeroed first, so an uninitialized value or a slot too small for the state
        // leaves only zeros.
        std::memset(bytes, 0, slot.Size);
        if (slot.Size < NativeStateSize || !adapter->IsInitialized())
            return;
        std::uint8_t* value = bytes + NativeStateSize;
        const std::uint32_t room = slot.Size - NativeStateSize;
        // A native form wider than the room goes as text without trying it.
        TSlotState state = room >= TDruvDataSetBufferFormatterZQ::NativeSize(adapter) ? WriteNativeSlot(adapter, value, room)
                                                                                       : TSlotState::Text;
        if (state == TSlotState::Text) {
            // Clears whatever WriteNativeSlot may have left before the text is written over it.
            std::memset(value, 0, room);
            WriteTextSlot(item, value, std::min(room, TextSlotSize(adapter)));
        }
        // The state goes in the first 2 bytes, where NativeSlot reads it.
        StoreAt(bytes, std::uint16_t(state));
        return;
    }
    if (FLengthPrefixedSlots && type == dtCharZQ) {
        // The text formatter's CHAR slot without its stream: the text, then blanks; zeros for no
        // value. A text longer than the slot is refused there.
        if (!adapter->IsInitialized()) {
            std::memset(bytes, 0, slot.Size);
            return;
        }
        const QString text = adapter->GetAsString();
        // E.g. a 20-byte slot and "AB" give the 2 characters and 8 blanks.
        if (std::uint32_t(text.size()) * 2 <= slot.Size) {
            std::memcpy(bytes, text.utf16(), std::size_t(text.size()) * 2);
            std::fill_n(reinterpret_cast<char16_t*>(bytes) + text.size(), slot.Size / 2 - std::uint32_t(text.size()), u' ');
            return;
        }
    }
    if (!FLengthPrefixedSlots || !IsVariableLengthSlot(type)) {
        WriteTextSlot(item, bytes, slot.Size);
        return;
    }
    if (IsUnbounded(adapter)) {
        // A slot too small for a reference is left as it is.
        if (slot.Size < ReferenceSlotSize)
            return;
        const bool hasValue = adapter->IsInitialized();
        const std::int32_t state = hasValue ? 0 : -1;
        std::memcpy(bytes, &state, 4);
        if (type == dtStringZQ)
            ReferenceValue<QString>(bytes) = hasValue ? adapter->GetAsVarString() : QString();
        else
            ReferenceValue<QByteArray>(bytes) = hasValue ? adapter->GetAsVarBytes() : QByteArray();
        return;
    }
    // A 32-bit length, -1 for no value, then the bytes; a slot under 4 bytes stays zeroed.
    std::memset(bytes, 0, slot.Size);
    if (slot.Size < 4)
        return;
    if (!adapter->IsInitialized()) {
        const std::int32_t none = -1;
        std::memcpy(bytes, &none, 4);
        return;
    }
    QByteArray value;
    if (type == dtStringZQ) {
        const QString text = adapter->GetAsVarString();
        // STRING text is stored as its UTF-16 bytes, so 5 characters take 10 bytes of the slot.
        value = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else {
        value = type == dtByteZQ ? adapter->GetAsBytes() : adapter->GetAsVarBytes();
    }
    // E.g. a 24-byte slot holds at most 20 bytes after its length.
    if (std::uint32_t(value.size()) > slot.Size - 4)
        throw EDruvExceptionZQ(QStringLiteral("Value of '%1' is too long for its field: %2 bytes, at most %3.")
                                   .arg(item->Name())
                                   .arg(value.size())
                                   .arg(slot.Size - 4));
    const auto length = std::int32_t(value.size());
    std::memcpy(bytes, &length, 4);
    std::memcpy(bytes + 4, value.constData(), std::size_t(value.size()));
}

void TDruvRecordBufferFormatterZQ::InternalWriteNumber(zq::TStream& stream, std::uint32_t size,
                                                       IDruvValueAdapterZQ* adapter)
{
    // In a text slot a NUM is its digit text as a fixed-length string, with the given message when
    // it is too long.
    SetFixedLengthString(stream, size, QStringLiteral("Number is too long. Value length = %1. Maximum allowed = %2."),
                         false, QChar(u' '), adapter->GetAsString());
}

void TDruvRecordBufferFormatterZQ::InternalReadNumber(const void* buffer, std::uint32_t available, std::uint32_t size,
                                                      IDruvValueAdapterZQ* adapter)
{
    // Whole UTF-16 units only: an odd byte count drops the last byte, so 7 bytes read 3 units.
    QString text(qsizetype(std::min(available, size) / 2), Qt::Uninitialized);
    std::memcpy(text.data(), buffer, std::size_t(text.size()) * 2);
    // Zeros count as blanks, so a zeroed or blank slot trims to empty and erases the value.
    text.replace(QChar(u'\0'), QChar(u' '));
    text = text.trimmed();
    if (text.isEmpty())
        adapter->Erase();
    else
        adapter->SetAsString(text);
}

bool TDruvRecordBufferFormatterZQ::GetItemOffset(const QString& itemName, IDruvValueAdapterZQ* adapter,
                                                 std::uint32_t& offset, std::uint32_t& size)
{
    // Within ReadSlot or WriteSlot the buffer is the slot itself.
    if (FInSlot) {
        offset = 0;
        size = BufferSize();
        return true;
    }
    return TDruvFieldLayoutTextFormatterZQ::GetItemOffset(itemName, adapter, offset, size);
}

std::uint32_t TDruvRecordBufferFormatterZQ::SlotSize(IDruvValueAdapterZQ* adapter)
{
    // The slot holds the state and the wider of the two forms: an INT of 11 characters gives 2 +
    // max(22, 4) = 24 bytes.
    if (HasNativeSlot(adapter->GetDataType()))
        return NativeStateSize + std::max(TextSlotSize(adapter), TDruvDataSetBufferFormatterZQ::NativeSize(adapter));
    return TextSlotSize(adapter);
}

std::uint32_t TDruvRecordBufferFormatterZQ::TextSlotSize(IDruvValueAdapterZQ* adapter)
{
    switch (adapter->GetDataType()) {
    case dtDateZQ:
    case dtBCDZQ:
    case dtTimeZQ:
    case dtFloatZQ:
    case dtIntZQ:
    case dtInt2ZQ:
    case dtInt1ZQ:
        // These types take two bytes per character in text.
        return adapter->GetCharacterSize() * 2;
    case dtStringZQ:
        // A bounded STRING takes its 4-byte length and two bytes per character: 10 characters give
        // 24 bytes.
        return IsUnbounded(adapter) ? ReferenceSlotSize : 4 + 2 * adapter->GetCharacterSize();
    case dtXStringZQ:
        // A bounded XSTRING takes its 4-byte length and its data size in bytes.
        return IsUnbounded(adapter) ? ReferenceSlotSize : 4 + adapter->GetDataSize();
    case dtByteZQ:
        return 4 + adapter->GetDataSize();
    case dtCharZQ:
        // A CHAR without a size is declared as a field of 8192 characters: its slot holds them.
        return adapter->GetDataSize() == 0 ? 2 * std::uint32_t(UnboundedSize) : adapter->GetDataSize();
    case dtNullZQ:
    case dtNumZQ:
    case dtStructureZQ:
    case dtLineTypeZQ:
        break;
    }
    // Any other type takes its data size.
    return adapter->GetDataSize();
}

// Reference slots are exactly the STRING and XSTRING items without a bound.
bool TDruvRecordBufferFormatterZQ::IsReferenceSlot(IDruvValueAdapterZQ* adapter)
{
    return IsUnbounded(adapter);
}

// Sets the state to -1 and creates an empty object at offset 8; each constructed slot must be
// destroyed by DestroyReferenceSlot with the same text flag.
void TDruvRecordBufferFormatterZQ::ConstructReferenceSlot(void* slot, bool text)
{
    const std::int32_t none = -1;
    std::memcpy(slot, &none, 4);
    auto* value = static_cast<std::uint8_t*>(slot) + ReferenceValueOffset;
    if (text)
        new (value) QString();
    else
        new (value) QByteArray();
}

void TDruvRecordBufferFormatterZQ::DestroyReferenceSlot(void* slot, bool text)
{
    // Ends the object's life; ReferenceValue must not be used on the slot afterwards.
    if (text)
        ReferenceValue<QString>(slot).~QString();
    else
        ReferenceValue<QByteArray>(slot).~QByteArray();
}

// ---- TDruvStandaloneTableZQ -----------------------------------------------------------------------

TDruvStandaloneTableZQ::TDruvStandaloneTableZQ(TDruvHandleProviderRefZQ handleProvider,
                                               TDruvDataFormatProviderRefZQ dataFormatProvider,
                                               TDruvErrorHandlerRefZQ errorHandler)
    : FDataFormatProvider(std::move(dataFormatProvider)), FErrorHandler(std::move(errorHandler)),
      FHandleProvider(std::move(handleProvider))
{
    // Built in the body from the members, because the constructor parameters have been moved from.
    FFields = std::make_unique<TDruvFieldCollectionZQ>(this, this, FDataFormatProvider, FErrorHandler);
}

TDruvStandaloneTableZQ::~TDruvStandaloneTableZQ() = default;

TDruvFieldZQ* TDruvStandaloneTableZQ::AddFieldLike(TDruvDataItemZQ* source)
{
    // Copies name, description, type and decimals; a structure keeps its own data size.
    TDruvFieldZQ* field = FFields->Add();
    field->SetName(source->Name());
    field->SetDescription(source->Description());
    field->SetDataType(source->GetDataType());
    if (source->GetDataType() != dtStructureZQ)
        field->SetDataSize(source->GetDataSize());
    field->SetDecimals(source->Decimals());
    return field;
}

QString TDruvStandaloneTableZQ::GetName(TObject* /*asker*/)
{
    // The table has no name; the asker is not used.
    return {};
}

void TDruvStandaloneTableZQ::FillList(TDruvFieldCollectionZQ* /*collection*/)
{
    NotSupported(QStringLiteral("Fill List"));
}

void TDruvStandaloneTableZQ::RefreshValues(TDruvFieldCollectionZQ* /*collection*/)
{
    NotSupported(QStringLiteral("Refresh Values"));
}

void TDruvStandaloneTableZQ::RefreshLayout(TDruvFieldCollectionZQ* /*collection*/)
{
    NotSupported(QStringLiteral("Fill List Layout"));
}

TDruvValueAdapterRefZQ TDruvStandaloneTableZQ::CreateAdapter(TDruvDataItemZQ* item)
{
    // Each item gets an import/export adapter whose container handle provider is this table,
    // passed uncounted.
    return std::make_shared<TDruvImportExportValueAdapterZQ>(item->Name(), DruvUncounted<IDruvContainerHandleProviderZQ>(this),
                                                             FDataFormatProvider, FErrorHandler);
}

// Only deactivating is refused; setting active is accepted and does nothing.
void TDruvStandaloneTableZQ::SetActive(bool value)
{
    if (!value)
        NotSupported(QStringLiteral("Set Active"));
}

void TDruvStandaloneTableZQ::SetTableFormat(TDruvReadTableFormatZQ /*value*/)
{
    NotSupported(QStringLiteral("Set Table Format"));
}

void TDruvStandaloneTableZQ::SetReadOnly(bool value)
{
    // Only read-only is refused; an empty struct name below is accepted likewise.
    if (value)
        NotSupported(QStringLiteral("Set ReadOnly"));
}

void TDruvStandaloneTableZQ::SetStructName(const QString& value)
{
    if (!value.isEmpty())
        NotSupported(QStringLiteral("Set Struct Name"));
}

void TDruvStandaloneTableZQ::Append()
{
    NotSupported(QStringLiteral("Append"));
}

void TDruvStandaloneTableZQ::Insert()
{
    NotSupported(QStringLiteral("Insert"));
}

void TDruvStandaloneTableZQ::Delete()
{
    NotSupported(QStringLiteral("Delete"));
}

// The snapshot holds each field's value, or an invalid QVariant for an uninitialized field, in
// field order.
void TDruvStandaloneTableZQ::Edit()
{
    FEditSnapshot.clear();
    FEditSnapshot.reserve(std::size_t(FFields->Count()));
    for (TDruvFieldZQ* field : *FFields)
        FEditSnapshot.push_back(field->IsInitialized() ? field->AsVariant() : QVariant());
    FEditing = true;
}

// Post keeps the current values and drops the snapshot.
void TDruvStandaloneTableZQ::Post()
{
    FEditing = false;
    FEditSnapshot.clear();
}

void TDruvStandaloneTableZQ::Cancel()
{
    // Cancel outside an edit does nothing.
    if (!FEditing)
        return;
    FEditing = false;
    // The snapshot is moved out and the member cleared, so the table is out of the edit before the
    // fields are restored.
    const std::vector<QVariant> snapshot = std::move(FEditSnapshot);
    FEditSnapshot.clear();
    // Only fields that have a snapshot entry are restored; structures are skipped, and invalid
    // entries erase the field.
    for (int i = 0; i < FFields->Count() && std::size_t(i) < snapshot.size(); ++i) {
        TDruvFieldZQ* field = FFields->GetItems(i);
        if (field->GetDataType() == dtStructureZQ)
            continue;
        if (snapshot[std::size_t(i)].isValid())
            field->SetAsVariant(snapshot[std::size_t(i)]);
        else
            field->Erase();
    }
}

void TDruvStandaloneTableZQ::Erase()
{
    // Erases every field of the single row.
    for (TDruvFieldZQ* field : *FFields)
        field->Erase();
}

void TDruvStandaloneTableZQ::CopyRecord(void* buffer, std::uint32_t bufferSize, TDruvValueFormatterZQ* formatter)
{
    // A null formatter raises an argument error.
    if (!formatter)
        RaiseArgumentNotAssigned(QStringLiteral("Formatter"), QStringLiteral("TStandaloneTable.CopyRecord"));
    // The buffer is set first, because WriteFields of the record formatter falls back to the text
    // layout when there is no buffer.
    formatter->SetBuffer(buffer, bufferSize);
    formatter->WriteFields(FFields.get());
}

void TDruvStandaloneTableZQ::NotSupported(const QString& operation)
{
    // Every refused operation throws ENotSupportedError naming the operation.
    throw zq::ENotSupportedError(QStringLiteral("Operation '%1' not supported in Standalone Table").arg(operation));
}
