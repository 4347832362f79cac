#pragma once
// What the entry points of connections, servers, transactions and units share.

#include "zqNwRfcApi.h"

#include <cstddef>
#include <memory>

namespace zq::standin {

class Connection;

// `digits` random upper-case hexadecimal digits and a terminator: a transaction id (24) or a
// unit id (32).
void generateHexId(SAP_UC* target, std::size_t digits);

// RFC_INVALID_HANDLE for a handle that is not a live connection.
RFC_RC failNoConnection(RFC_ERROR_INFO* errorInfo);

// An open client connection ready for a call: RFC_INVALID_HANDLE for an unknown or closed one,
// RFC_NOT_SUPPORTED for a server's, the communication failure of a dropped connection or a
// program no longer registered, or the deferred logon failure (LCHECK=0); the last three close it.
RFC_RC resolveClient(RFC_CONNECTION_HANDLE handle, RFC_ERROR_INFO* errorInfo, std::shared_ptr<Connection>& connection);

// RfcGetUnitState's work.
RFC_RC unitState(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier, RFC_UNIT_STATE* state,
                 RFC_ERROR_INFO* errorInfo);

} // namespace zq::standin
