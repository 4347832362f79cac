#pragma once
// Text value formatters: records that hold every value as UTF-16 text at a fixed place (the WA
// lines of RFC_READ_TABLE, the record buffers of the data sets).

#include "zqDruvCore.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#pragma GCC visibility push(default)

/// Writes and reads dates, times, numeric texts, floats, integers and packed numbers as text of
/// fixed length, two bytes per character, with "." as decimal point whatever the locale.
/// Characters, bytes, strings, byte strings and structures keep the base's handling.
///
/// Mended faults: a packed number whose digits do not fit its slot raises "Number is too long.
/// ..." instead of silently keeping only its last digits; reading a packed text of full length
/// allows for its decimal point and sign, so no digit is dropped, and a longer text raises
/// instead of being cut.
class TDruvTextValueFormatterZQ : public TDruvValueFormatterZQ
{
public:
    TDruvTextValueFormatterZQ() = default;

    [[nodiscard]] std::unique_ptr<TDruvValueFormatterZQ> Clone() const override;
    /// Bytes the adapter's value takes in a text record: twice the character size for packed
    /// numbers, floats and integers, the sum over the fields for a structure, otherwise the
    /// adapter's data size.
    [[nodiscard]] std::uint32_t GetDataSize(IDruvValueAdapterZQ* adapter) override;
    /// Characters of a packed number of byteLength bytes without decimals: twice the length,
    /// less one for a value that is not negative.
    [[nodiscard]] static int GetBcdMaxCharacterSize(int byteLength, bool negative);
    /// Reads a byte value held in the field as hex text (upper or lower case), two digits a byte;
    /// trailing blanks end the text. A last digit without its pair is half of a byte whose other
    /// half is missing and is dropped. A text of blanks, or one with a character that is no hex
    /// digit, erases the value.
    static void ReadHexBytes(const void* buffer, std::uint32_t available, std::uint32_t size,
                             IDruvValueAdapterZQ* adapter);

protected:
    void InternalWriteDate(zq::TStream& stream, IDruvValueAdapterZQ* adapter) override;
    void InternalWriteTime(zq::TStream& stream, IDruvValueAdapterZQ* adapter) override;
    void InternalWriteNumber(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) override;
    void InternalWriteFloat(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                            TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteInt(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                          TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteInt1(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                           TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteInt2(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                           TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteBCD(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) override;
    void InternalReadBCD(const void* buffer, std::uint32_t available, std::uint32_t size,
                         IDruvValueAdapterZQ* adapter) override;
    void InternalReadNumber(const void* buffer, std::uint32_t available, std::uint32_t size,
                            IDruvValueAdapterZQ* adapter) override;
    void InternalReadFloat(const void* buffer, std::uint32_t available, std::uint32_t size,
                           IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadInt(const void* buffer, std::uint32_t available, std::uint32_t size,
                         IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadInt1(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadInt2(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadDate(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter) override;
    void InternalReadTime(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter) override;

    /// The field's text as a signed 32-bit integer (blanks around it ignored); false for an empty
    /// or unreadable text.
    static bool TryReadInt(const void* buffer, std::uint32_t available, std::uint32_t size, std::int32_t& value);
};

/// Where a field lies in a record: bytes from the record's start and bytes it takes.
struct TDruvFieldDescriptionZQ
{
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    QString Name;

    TDruvFieldDescriptionZQ() = default;
    TDruvFieldDescriptionZQ(const QString& name, std::int32_t offset, std::int32_t size)
        : Offset(offset), Size(size), Name(name)
    {
    }
};
using TDruvFieldDescriptionListZQ = QList<TDruvFieldDescriptionZQ>;

/// A text value formatter that places each field by a list of field descriptions instead of one
/// after another. The list belongs to the caller and must outlive the formatter and its clones;
/// the caller may change it between calls. Lookups by name go through an index that is rebuilt
/// when the list has changed, so reading a record field by field stays linear.
class TDruvFieldLayoutTextFormatterZQ : public TDruvTextValueFormatterZQ
{
public:
    explicit TDruvFieldLayoutTextFormatterZQ(const TDruvFieldDescriptionListZQ* fieldsDescriptions);

    /// A new formatter over the same list.
    [[nodiscard]] std::unique_ptr<TDruvValueFormatterZQ> Clone() const override;
    /// The described offset and size; an undescribed item gets the base's answer. Always true.
    bool GetItemOffset(const QString& itemName, IDruvValueAdapterZQ* adapter, std::uint32_t& offset,
                       std::uint32_t& size) override;
    /// Each field at its described place; a field without a description raises "Cannot find a
    /// description for the field '%s'.".
    void WriteFields(TDruvFieldCollectionZQ* fields) override;

    /// The index of the first description of that name (case-sensitive), searching from the hint
    /// to the end and then from the start up to the hint; a hint outside the list searches the
    /// whole list. -1 when there is none.
    [[nodiscard]] static int FindField(const QString& name, const TDruvFieldDescriptionListZQ& descriptions, int hint);
    /// The first description of that name; false and a zeroed description when there is none.
    bool TryFindFieldDescription(const QString& name, TDruvFieldDescriptionZQ& description) const;

    [[nodiscard]] const TDruvFieldDescriptionListZQ* FieldsDescriptions() const { return FFieldsDescriptions; }

private:
    /// The index of the first description of each name, rebuilt when the list has changed.
    const QHash<QString, int>& NameIndex() const;

    const TDruvFieldDescriptionListZQ* FFieldsDescriptions;
    // A shared copy of the list the index was built from: any change of the caller's list
    // detaches it from this copy, which shows as a different data pointer.
    mutable TDruvFieldDescriptionListZQ FIndexedList;
    mutable QHash<QString, int> FNameIndex;
};

#pragma GCC visibility pop
