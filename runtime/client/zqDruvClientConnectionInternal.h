#pragma once
// Helpers shared by the client connection, its transactions, client functions and alias lists; not
// part of the library's interface.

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

/// The configured default alias file; a setting that cannot be read (a damaged registry hive, a
/// value of another type) counts as none, so that a list or connection can still be made.
inline QString ConfiguredAliasFileName() noexcept
{
    try {
        return TDruvEnvironmentZQ::ReadCfgFileName();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace zqDruvClientInternal
