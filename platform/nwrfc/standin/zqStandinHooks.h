#pragma once
// What every entry point does first: mark the thread inside the library until it returns (an
// unload frees nothing while a thread is inside), count the call and, when a test armed a fault
// for it (zqStandinControl.h), fail at once with that fault. Also the faults and counters of
// function modules, which the simulated systems and the gateway consult.
//
// The fast path is three relaxed atomic operations, each on the calling thread's own counters, and
// one relaxed load: the entry points stay cheap while no fault is armed, on any number of threads.
//
// Thread rule: everything here may be called from any thread.

#include "zqNwRfcApi.h"
#include "zqStandinLifetime.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace zq::standin {

enum class EntryPoint : unsigned {
#define PELK_STANDIN_ENTRY_ENUM(name, ret, params) name,
    PELK_NWRFC_ENTRY_POINTS(PELK_STANDIN_ENTRY_ENUM)
#undef PELK_STANDIN_ENTRY_ENUM
        Count
};

// Counts the call in the calling thread's slot (threadSlot()); RFC_OK, or the code of an armed
// fault after filling the record with it.
RFC_RC enterEntryPoint(EntryPoint entryPoint, std::size_t slot, RFC_ERROR_INFO* errorInfo) noexcept;

// An armed fault of a function module, taken (used up) by the caller; none when nothing is armed.
struct InjectedFault
{
    RFC_RC code = RFC_OK;
    RFC_ERROR_GROUP group = OK;
    QString key;
    QString message;
};
[[nodiscard]] std::optional<InjectedFault> takeFunctionFault(const QString& functionName);
// Counts a run of the function module.
void countFunction(const QString& functionName);
// Keeps the scalar imports (name, text) of the function module's latest run in a simulated system
// for PelkStandinLastImport.
void recordImports(const QString& functionName, std::vector<std::pair<QString, QString>> imports);
// Waits while the function module is held at registered programs (PelkStandinHoldServerFunction).
void waitWhileFunctionHeld(const QString& functionName);

// Clears faults and counters (part of PelkStandinReset).
void resetHooks();

} // namespace zq::standin

// First statement of an entry point that returns RFC_RC, or a handle (null on failure); it
// declares a variable, so it appears once in the entry point's outermost block.
#define PELK_STANDIN_ENTER(name, errorInfo)                                                          \
    const ::zq::standin::InsideLibrary pelkInside;                                                   \
    if (const RFC_RC pelkInjected = ::zq::standin::enterEntryPoint(::zq::standin::EntryPoint::name, \
                                                                   pelkInside.slot(), errorInfo);    \
        pelkInjected != RFC_OK)                                                                      \
    return pelkInjected
#define PELK_STANDIN_ENTER_HANDLE(name, errorInfo)                                                   \
    const ::zq::standin::InsideLibrary pelkInside;                                                   \
    if (::zq::standin::enterEntryPoint(::zq::standin::EntryPoint::name, pelkInside.slot(), errorInfo) \
        != RFC_OK)                                                                                   \
    return nullptr
// For the entry points that report no errors: counted only.
#define PELK_STANDIN_COUNT(name)                                                                     \
    const ::zq::standin::InsideLibrary pelkInside;                                                   \
    (void)::zq::standin::enterEntryPoint(::zq::standin::EntryPoint::name, pelkInside.slot(), nullptr)
