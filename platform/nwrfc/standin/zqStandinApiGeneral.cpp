// Entry points: library, version, trace settings, codes as text.

#include "zqStandin.h"
#include "zqStandinConnections.h"
#include "zqStandinDescriptions.h"
#include "zqStandinErrors.h"
#include "zqStandinHooks.h"
#include "zqStandinLifetime.h"
#include "zqStandinText.h"

#include <QFileInfo>

using namespace zq::standin;

namespace zq::standin {

// A function-local static, so C++ creates the settings once, on the first call, even when threads
// race for it. Every later call returns that same object.
TraceSettings& TraceSettings::instance()
{
    static auto* settings = adoptGlobal(Global::TraceSettings, new TraceSettings);
    return *settings;
}

void TraceSettings::setDirectory(const QString& directory)
{
    // All fields sit behind mutex_, and every setter and getter takes it. A reader therefore never
    // sees a QString or the map half-written by another thread.
    const std::lock_guard lock(mutex_);
    directory_ = directory;
}

void TraceSettings::setGlobalLevel(unsigned level)
{
    const std::lock_guard lock(mutex_);
    globalLevel_ = level;
}

void TraceSettings::setDestinationLevel(const QString& destination, unsigned level)
{
    const std::lock_guard lock(mutex_);
    // Keys are upper-cased, so "dest1" and "DEST1" share one entry, and a later call for either
    // replaces the earlier level.
    destinationLevels_[destination.toUpper()] = level;
}

QString TraceSettings::directory() const
{
    const std::lock_guard lock(mutex_);
    return directory_;
}

unsigned TraceSettings::globalLevel() const
{
    const std::lock_guard lock(mutex_);
    return globalLevel_;
}

unsigned TraceSettings::levelFor(const QString& destination) const
{
    const std::lock_guard lock(mutex_);
    // Falls back to globalLevel_ as it stands at lookup time, so a destination without its own
    // level follows later setGlobalLevel calls. Example: global 2 and "ABC" set to 4 give
    // levelFor("abc") = 4 and levelFor("XYZ") = 2.
    return destinationLevels_.value(destination.toUpper(), globalLevel_);
}

} // namespace zq::standin

extern "C" {

RFC_RC RfcInit(void)
{
    // Nothing is set up here: apart from the entry macro, the call always returns RFC_OK.
    PELK_STANDIN_ENTER(RfcInit, nullptr);
    // Obsolete in SAP's library as well: everything initialises itself on first use.
    return RFC_OK;
}

const SAP_UC* RfcGetVersion(unsigned* majorVersion, unsigned* minorVersion, unsigned* patchLevel)
{
    // Each out-pointer is optional, and a null one is skipped. The text returned is a string
    // literal with static storage, so the caller must not free or change it.
    PELK_STANDIN_COUNT(RfcGetVersion);
    if (majorVersion)
        *majorVersion = kVersionMajor;
    if (minorVersion)
        *minorVersion = kVersionMinor;
    if (patchLevel)
        *patchLevel = kVersionPatchLevel;
    return u"Pelk stand-in for the SAP NetWeaver RFC library, Release 750 Patch Level 1";
}

RFC_RC RfcSetTraceDir(SAP_UC* traceDir, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetTraceDir, errorInfo);
    return guarded(errorInfo, [&] {
        // A null directory fails before any check on the path.
        if (!traceDir)
            return failNullArgument(errorInfo, u"traceDir");
        const QString directory = toQString(terminatedView(traceDir));
        // QFileInfo::isDir is false both for a missing path and for a plain file, so either case
        // is refused and the stored directory stays as it was.
        if (directory.isEmpty() || !QFileInfo(directory).isDir())
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("The trace directory %1 does not exist").arg(directory));
        TraceSettings::instance().setDirectory(directory);
        return succeed(errorInfo);
    });
}

RFC_RC RfcSetTraceLevel(RFC_CONNECTION_HANDLE connection, SAP_UC* destination, unsigned traceLevel,
                        RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSetTraceLevel, errorInfo);
    return guarded(errorInfo, [&] {
        std::shared_ptr<Connection> open;
        // A non-null handle that is not in the connection table fails at once, before the level is
        // checked, and does not fall through to the destination or global setting.
        if (connection && !(open = ConnectionTable::instance().find(connection)))
            return failInvalidHandle(errorInfo, HandleType::Connection);
        // Levels above kMaxLevel are refused, and none of the three settings changes.
        if (traceLevel > TraceSettings::kMaxLevel)
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("Invalid trace level %1: levels are 0 to %2")
                            .arg(traceLevel)
                            .arg(TraceSettings::kMaxLevel));
        // Precedence is: an open connection's own logon trace, then the named destination, then
        // the global level. Example: with a null handle and a destination given, only that
        // destination's entry changes.
        if (open)
            open->logon.trace = traceLevel;
        else if (destination)
            TraceSettings::instance().setDestinationLevel(toQString(terminatedView(destination)),
                                                          traceLevel);
        else
            TraceSettings::instance().setGlobalLevel(traceLevel);
        return succeed(errorInfo);
    });
}

const SAP_UC* RfcGetRcAsString(RFC_RC rc)
{
    PELK_STANDIN_COUNT(RfcGetRcAsString);
    // rcName supplies the text, and the caller does not own it.
    return rcName(rc);
}

RFC_RC RfcEnableBASXML(RFC_FUNCTION_DESC_HANDLE funcDesc, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcEnableBASXML, errorInfo);
    // This runs outside guarded: an unknown or destroyed handle gives null and an invalid-handle
    // error. Otherwise the description is only flagged through enableBasXml.
    FunctionDescription* function = FunctionDescription::fromHandle(funcDesc);
    if (!function)
        return failInvalidHandle(errorInfo, HandleType::FunctionDescription);
    function->enableBasXml();
    return succeed(errorInfo);
}

} // extern "C"
