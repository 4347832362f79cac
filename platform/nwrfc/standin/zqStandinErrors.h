#pragma once
// SAP's error records as the stand-in fills them, the names of return codes and field types, and
// the guard that keeps C++ exceptions inside the library.
//
// Every failure goes through fail(): the record gets the code, a group, a key and a message, and
// the same code is returned, so that "return code == errorInfo->code" holds everywhere. A null
// record is allowed: then only the code is returned.

#include "zqNwRfcApi.h"

#include <QStringView>

#include <new>
#include <string_view>

namespace zq::standin {

// The enumerator's name ("RFC_OK", "RFC_INVALID_PARAMETER"), "RFC_UNKNOWN_ERROR" for a value
// outside the enumeration. Static text.
[[nodiscard]] const SAP_UC* rcName(RFC_RC rc) noexcept;
// "RFCTYPE_CHAR" and so on; "RFCTYPE_UNKNOWN" for a value outside the enumeration.
[[nodiscard]] const SAP_UC* typeName(RFCTYPE type) noexcept;
// Whether the value names an enumerator of RFCTYPE.
[[nodiscard]] bool isKnownType(int type) noexcept;
// The group SAP reports with a code when the code alone is known.
[[nodiscard]] RFC_ERROR_GROUP defaultGroup(RFC_RC rc) noexcept;

// Success as callers see it: code RFC_OK, group OK, every text empty.
RFC_RC succeed(RFC_ERROR_INFO* errorInfo) noexcept;
// A failure with the code's default group and the code's name as key. Texts longer than the
// record's fields are cut to fit; every text stays terminated.
RFC_RC fail(RFC_ERROR_INFO* errorInfo, RFC_RC code, QStringView message) noexcept;
RFC_RC fail(RFC_ERROR_INFO* errorInfo, RFC_RC code, RFC_ERROR_GROUP group, QStringView key,
            QStringView message) noexcept;

// The kinds of handle, by SAP's name for their type (functions, structures and tables are all data
// containers to SAP).
enum class HandleType { Connection, DataContainer, TypeDescription, FunctionDescription, Transaction, Unit };

// Common failures, one wording each. An invalid handle gets SAP's text: "An invalid handle
// 'RFC_CONNECTION_HANDLE' was passed to the API call".
RFC_RC failInvalidHandle(RFC_ERROR_INFO* errorInfo, HandleType type) noexcept;
RFC_RC failNullArgument(RFC_ERROR_INFO* errorInfo, QStringView argument) noexcept;

// Runs an entry point's body; an exception escaping it (out of memory, a library fault) becomes
// an error record instead of crossing the C boundary.
template <class Body>
RFC_RC guarded(RFC_ERROR_INFO* errorInfo, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(errorInfo, RFC_MEMORY_INSUFFICIENT, u"Not enough memory");
    } catch (...) {
        return fail(errorInfo, RFC_UNKNOWN_ERROR, u"Internal error of the RFC library");
    }
}

// The same for entry points that return a handle: null on failure.
template <class Handle, class Body>
Handle guardedHandle(RFC_ERROR_INFO* errorInfo, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        fail(errorInfo, RFC_MEMORY_INSUFFICIENT, u"Not enough memory");
    } catch (...) {
        fail(errorInfo, RFC_UNKNOWN_ERROR, u"Internal error of the RFC library");
    }
    return nullptr;
}

} // namespace zq::standin
