#pragma once
// The text value formatter's reading of one field, straight from the field's characters, for
// callers that place a field once and then read it in many records (the table-reading
// transfer); not part of the library's interface.

#include "zqDruvCore.h"

#include <QStringView>

namespace zqDruvClientInternal {

/// Reads the characters of a field's slot (blanks included, as the record holds them) into the
/// adapter exactly as TDruvTextValueFormatterZQ reads that slot for the adapter's data type.
using TFieldTextReader = void (*)(QStringView chars, IDruvValueAdapterZQ* adapter);

/// The reader for a data type; null for the types the formatter reads from the slot's bytes
/// (byte strings, XSTRING, structures and the null and line types).
[[nodiscard]] TFieldTextReader FieldTextReader(TDruvDataTypeZQ type);

} // namespace zqDruvClientInternal
