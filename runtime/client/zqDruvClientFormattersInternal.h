#pragma once
// The text value formatter's reading of one field, straight from the field's characters, for
// callers that place a field once and then read it in many records (the table-reading
// transfer); not part of the library's interface.

#include "zqDruvCore.h"

#include <QStringView>
#include <QVariant>

namespace zqDruvClientInternal {

/// Reads the characters of a field's slot (blanks included, as the record holds them) into the
/// adapter exactly as TDruvTextValueFormatterZQ reads that slot for the adapter's data type.
using TFieldTextReader = void (*)(QStringView chars, IDruvValueAdapterZQ* adapter);

/// What TFieldValueReader made of a slot.
enum class TFieldRead
{
    Value,     // the value the adapter's setter would take unchanged
    NoValue,   // the slot holds no value: the formatter erases the adapter
    ViaSetter, // the adapter's setter would change the value first (cut, round or refuse it)
};

/// A value as the reader hands it to the adapter's setter of its kind.
struct TFieldValue
{
    enum class TKind
    {
        None,
        String,
        VarString,
        Integer,
        Byte,
        Word,
        Number,
        Double,
        Date,
        Time,
        BCD,
    };
    TKind Kind = TKind::None;
    std::int32_t Integer = 0; // Integer, Byte, Word
    std::uint64_t Number = 0;
    double Double = 0; // Double, Date, Time
    TBcd Bcd;
    QString Text; // String, VarString

    /// The variant the setter caches for the value.
    [[nodiscard]] QVariant ToVariant() const;
};

/// The same reading without calling the adapter's setters (the adapter answers its data type,
/// size and decimals). Raises what the formatter raises for an unreadable value.
using TFieldValueReader = TFieldRead (*)(QStringView chars, IDruvValueAdapterZQ* adapter, TFieldValue& value);

struct TFieldReaders
{
    TFieldTextReader IntoAdapter = nullptr;
    TFieldValueReader IntoValue = nullptr;
};

/// The readers for a data type; null for the types the formatter reads from the slot's bytes
/// (byte strings, XSTRING, structures and the null and line types).
[[nodiscard]] TFieldReaders FieldReaders(TDruvDataTypeZQ type);

} // namespace zqDruvClientInternal
