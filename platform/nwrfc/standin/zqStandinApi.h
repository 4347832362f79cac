#pragma once
// What the entry-point files share: turning the C API's container handles and field names into
// the stand-in's objects, with SAP's error records on failure.

#include "zqStandinContainers.h"
#include "zqStandinConversion.h"

#include "zqNwRfcApi.h"

#include <optional>

namespace zq::standin {

// The fields a getter or setter addresses: a function or structure itself, or a table's current
// row (RFC_TABLE_MOVE_BOF when the table is empty).
RFC_RC resolveFields(DATA_CONTAINER_HANDLE handle, RFC_ERROR_INFO* errorInfo, FieldContainer*& fields);
// A field of those by name, any case ("field 'X' not found" otherwise).
RFC_RC resolveField(DATA_CONTAINER_HANDLE handle, const SAP_UC* name, RFC_ERROR_INFO* errorInfo,
                    std::optional<FieldRef>& field);
// A live function container (the handle of RfcCreateFunction).
RFC_RC resolveFunction(RFC_FUNCTION_HANDLE handle, RFC_ERROR_INFO* errorInfo, FieldContainer*& function);
RFC_RC resolveTable(RFC_TABLE_HANDLE handle, RFC_ERROR_INFO* errorInfo, TableContainer*& table);

} // namespace zq::standin
