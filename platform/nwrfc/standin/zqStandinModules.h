#pragma once
// Function modules running inside a simulated system: the standard modules the library serves
// itself (RFC_PING, RFC_SYSTEM_INFO, STFC_CONNECTION, STFC_STRUCTURE, RFC_GET_FUNCTION_INTERFACE
// and _US, RFC_GET_UNICODE_STRUCTURE, RFC_FUNCTION_SEARCH, RFC_GROUP_SEARCH, RFC_READ_TABLE) and
// the modules of a definition file, whose few generic behaviours the definition names
// (zqStandinSystems.h).
//
// A call is copied in and out: the module works on a container of the system's own description,
// filled by name from the caller's import, changing and tables parameters; on success the
// caller's export, changing and tables parameters take the results. An ABAP exception, message or
// runtime failure returns nothing.

#include "zqStandinConnections.h"
#include "zqStandinContainers.h"

#include "zqNwRfcApi.h"

namespace zq::standin {

enum class CopyDirection { In, Out };
// Copies the parameters of one direction (In: import, changing, tables; Out: export, changing,
// tables) from `source` to `target` by name, where both have the parameter with the same shape.
// Out moves table rows when both tables have the same line type.
void copyParameters(FieldContainer& target, FieldContainer& source, CopyDirection direction);

// Runs the module the caller's container describes in the connection's system. `withResults`
// false (a transaction or unit) discards its exports. Fills the record on failure; the caller
// closes the connection where the code requires.
RFC_RC invokeInSystem(Connection& connection, FieldContainer& caller, bool withResults, RFC_ERROR_INFO* errorInfo);

// The error for a module the system does not have (RfcGetFunctionDesc, RFC_GET_FUNCTION_INTERFACE):
// FU_NOT_FOUND with message FL 046, naming the module as the caller wrote it (SAP does not
// upper-case it).
RFC_RC failFunctionNotFound(const QString& name, RFC_ERROR_INFO* errorInfo);

// An ABAP exception as the caller sees it: raised with a message ("ID:<class> Type:<type>
// Number:<nnn> <variables>") or without (" Number:000").
RFC_RC failAbapException(const QString& exception, const AbapMessage* message, RFC_ERROR_INFO* errorInfo);

} // namespace zq::standin
