#pragma once
// Helpers shared by the client connection, its transactions and client functions; not part of the
// library's interface.

#include "zqDruvCore.h"

namespace zqDruvClientInternal {

/// Forces the connection to disconnect after an error that shows it broken. A failing disconnect
/// handler is traced, not raised: the error being handled is the one to report, and the
/// connection is inactive in any case.
inline void ForceDisconnectAfterError(TDruvCustomConnectionZQ& connection) noexcept
{
    try {
        connection.ForceDisconnect();
    } catch (const std::exception& error) {
        connection.Trace(QStringLiteral("Forced disconnect failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace zqDruvClientInternal
