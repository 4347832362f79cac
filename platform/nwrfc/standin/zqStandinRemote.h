#pragma once
// What the entry points of connections, servers, transactions and units share.

#include "zqNwRfcApi.h"

#include <cstddef>

namespace zq::standin {

// `digits` random upper-case hexadecimal digits and a terminator: a transaction id (24) or a
// unit id (32) made locally.
void generateHexId(SAP_UC* target, std::size_t digits);

// RFC_INVALID_HANDLE for a handle that is not a live connection.
RFC_RC failNoConnection(RFC_ERROR_INFO* errorInfo);

} // namespace zq::standin
