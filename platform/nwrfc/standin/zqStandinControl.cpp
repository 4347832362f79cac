// The test control (zqStandinControl.h) and what every entry point does first (zqStandinHooks.h).

#include "zqStandinControl.h"

#include "zqStandinConnections.h"
#include "zqStandinDescriptions.h"
#include "zqStandinErrors.h"
#include "zqStandinGateway.h"
#include "zqStandinHooks.h"
#include "zqStandinSystems.h"
#include "zqStandinText.h"

#include <QHash>

#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

using namespace zq::standin;

namespace {

constexpr std::size_t kEntryPoints = std::size_t(EntryPoint::Count);

// One name per entry point, in the order of PELK_NWRFC_ENTRY_POINTS. entryIndex depends on index i
// holding the name of EntryPoint(i).
constexpr std::array<const char16_t*, kEntryPoints> kEntryPointNames = {
#define PELK_STANDIN_ENTRY_NAME(name, ret, params) u## #name,
    PELK_NWRFC_ENTRY_POINTS(PELK_STANDIN_ENTRY_NAME)
#undef PELK_STANDIN_ENTRY_NAME
};

// One thread slot's calls of every entry point: a thread counts in its own slot, so threads on
// their own connections never write to the same memory; a count is the sum over the slots.
struct alignas(64) CallCounts
{
    // Relaxed increments: a count only needs to be exact once the threads are done, not ordered
    // against other memory.
    std::array<std::atomic<unsigned long long>, kEntryPoints> calls;
};

// The counters and the number of armed faults: constant-initialised and trivially destructible, so
// that they cost nothing to set up and stay valid while the library's static objects are destroyed
// (another library's exit code may still call an entry point then).
struct Counters
{
    // Indexed by the slot passed to enterEntryPoint, which must be below kThreadSlots.
    std::array<CallCounts, kThreadSlots> perThread;
    // Faults armed: the fast path only looks at this count.
    std::atomic<int> armed{0};
    // Function modules held at registered programs: the fast path only looks at this count.
    std::atomic<int> held{0};
};
// constinit: zero before any code runs, with no dynamic initialisation.
constinit Counters counters;

// The faults and the counts of function modules. A static object, not a leaked one: the library is
// unloaded and loaded again by programs that switch RFC libraries, and each load would leave
// one behind. Once destroyed (at unload) it reads as empty.
struct Faults
{
    // Guards every member below, and is the mutex holdChanged waits with.
    std::mutex mutex;
    std::array<std::deque<InjectedFault>, kEntryPoints> entryFaults;
    // Keys are upper-case names, and every lookup upper-cases its name first.
    QHash<QString, std::deque<InjectedFault>> functionFaults; // upper-case names
    QHash<QString, unsigned long long> functionCounts;
    // The scalar imports of each function module's latest run in a simulated system.
    QHash<QString, std::vector<std::pair<QString, QString>>> lastImports;
    // Held function modules (upper-case names) and the runs waiting at each hold.
    QSet<QString> heldFunctions;
    // Raised by a run when it starts waiting at a hold and lowered when it leaves. A reset does
    // not clear it, because the waiting runs lower it themselves.
    QHash<QString, unsigned> heldRuns;
    // Notified when a run starts waiting, so the wait can be watched, and whenever holds are
    // released or cleared.
    std::condition_variable holdChanged;

    Faults() { alive.store(true, std::memory_order_release); }
    ~Faults()
    {
        // armed goes to 0 as well, so the entry points' fast path stops before asking for
        // faults().
        alive.store(false, std::memory_order_release);
        counters.armed.store(0, std::memory_order_relaxed);
    }
    static constinit std::atomic<bool> alive;
};
constinit std::atomic<bool> Faults::alive{false};

// Null after the library's static objects were destroyed.
Faults* faults()
{
    // Built on the first call. After its destruction the alive flag makes callers get null instead
    // of a destroyed object.
    static Faults value;
    return Faults::alive.load(std::memory_order_acquire) ? &value : nullptr;
}

int entryIndex(const SAP_UC* name)
{
    // Exact, case-sensitive comparison by a linear scan; -1 for an unknown name.
    const std::u16string_view text = terminatedView(name);
    for (std::size_t i = 0; i < kEntryPoints; ++i) {
        if (text == kEntryPointNames[i])
            return int(i);
    }
    return -1;
}

InjectedFault faultOf(RFC_RC code, RFC_ERROR_GROUP group, const SAP_UC* key, const SAP_UC* message)
{
    // Null texts go through terminatedView and toQString.
    return {code, group, toQString(terminatedView(key)), toQString(terminatedView(message))};
}

} // namespace

namespace zq::standin {

RFC_RC enterEntryPoint(EntryPoint entryPoint, std::size_t slot, RFC_ERROR_INFO* errorInfo) noexcept
{
    // Every call is counted first, including one that then fails by an injected fault.
    counters.perThread[slot].calls[std::size_t(entryPoint)].fetch_add(1, std::memory_order_relaxed);
    // Relaxed is enough here: a fault armed at the same moment may be seen one call later, and the
    // queue itself is read under the mutex.
    if (counters.armed.load(std::memory_order_relaxed) == 0)
        return RFC_OK;
    Faults* f = faults();
    if (!f)
        return RFC_OK;
    InjectedFault fault;
    {
        const std::lock_guard lock(f->mutex);
        auto& queue = f->entryFaults[std::size_t(entryPoint)];
        if (queue.empty())
            return RFC_OK;
        // Faults for one entry point are used first in, first out. armed drops together with the
        // pop, under the same lock.
        fault = std::move(queue.front());
        queue.pop_front();
        counters.armed.fetch_sub(1, std::memory_order_relaxed);
    }
    return fail(errorInfo, fault.code, fault.group, fault.key, fault.message);
}

std::optional<InjectedFault> takeFunctionFault(const QString& functionName)
{
    // armed counts entry-point and function faults together, so any armed fault makes this lookup
    // take the lock.
    if (counters.armed.load(std::memory_order_relaxed) == 0)
        return std::nullopt;
    Faults* f = faults();
    if (!f)
        return std::nullopt;
    const std::lock_guard lock(f->mutex);
    auto it = f->functionFaults.find(functionName.toUpper());
    if (it == f->functionFaults.end() || it->empty())
        return std::nullopt;
    InjectedFault fault = std::move(it->front());
    it->pop_front();
    counters.armed.fetch_sub(1, std::memory_order_relaxed);
    return fault;
}

void countFunction(const QString& functionName)
{
    Faults* f = faults();
    if (!f)
        return;
    const std::lock_guard lock(f->mutex);
    ++f->functionCounts[functionName.toUpper()];
}

void recordImports(const QString& functionName, std::vector<std::pair<QString, QString>> imports)
{
    Faults* f = faults();
    if (!f)
        return;
    const std::lock_guard lock(f->mutex);
    // Replaces the imports of the module's previous run.
    f->lastImports.insert(functionName.toUpper(), std::move(imports));
}

void waitWhileFunctionHeld(const QString& functionName)
{
    // The acquire read pairs with the release stores of the hold functions.
    if (counters.held.load(std::memory_order_acquire) == 0)
        return;
    Faults* f = faults();
    if (!f)
        return;
    const QString name = functionName.toUpper();
    std::unique_lock lock(f->mutex);
    if (!f->heldFunctions.contains(name))
        return;
    ++f->heldRuns[name];
    // Wakes whoever watches heldRuns. The wait ends when the name leaves heldFunctions, either by
    // a release or by a reset, which clears the whole set.
    f->holdChanged.notify_all();
    f->holdChanged.wait(lock, [&] { return !f->heldFunctions.contains(name); });
    --f->heldRuns[name];
}

void resetHooks()
{
    // Counts are zeroed outside the lock, so a call racing with the reset may still be counted.
    for (CallCounts& slot : counters.perThread)
        for (auto& count : slot.calls)
            count.store(0, std::memory_order_relaxed);
    Faults* f = faults();
    if (!f)
        return;
    const std::lock_guard lock(f->mutex);
    for (auto& queue : f->entryFaults)
        queue.clear();
    f->functionFaults.clear();
    f->functionCounts.clear();
    f->lastImports.clear();
    counters.armed.store(0, std::memory_order_relaxed);
    f->heldFunctions.clear();
    counters.held.store(0, std::memory_order_release);
    f->holdChanged.notify_all();
}

} // namespace zq::standin

extern "C" {

RFC_RC PelkStandinLoadSystems(const SAP_UC* path, RFC_ERROR_INFO* errorInfo)
{
    return guarded(errorInfo, [&] {
        QString error;
        if (!Landscape::load(toQString(terminatedView(path)), error))
            return fail(errorInfo, RFC_INVALID_PARAMETER, error);
        return succeed(errorInfo);
    });
}

void PelkStandinReset(void)
{
    try {
        resetHooks();
        Gateway::instance().reset();
        // Each system's record of transactions and units is cleared before the null-path load
        // brings back the starting systems. Exceptions are swallowed because there is no error
        // record to fill.
        if (const auto landscape = Landscape::current()) {
            for (const auto& system : landscape->systems)
                system->luws().clear();
        }
        QString error;
        (void)Landscape::load(QString(), error);
    } catch (...) {
        // Nothing to report to: a reset that fails half-way leaves what it could not reset.
    }
}

RFC_RC PelkStandinFailNextCall(const SAP_UC* entryPoint, RFC_RC code, RFC_ERROR_GROUP group, const SAP_UC* key,
                               const SAP_UC* message)
{
    return guarded(nullptr, [&] {
        const int index = entryIndex(entryPoint);
        // An unknown name, a fault code of RFC_OK, and the two entry points that report no errors
        // are all refused.
        if (index < 0 || code == RFC_OK || index == int(EntryPoint::RfcGetVersion)
            || index == int(EntryPoint::RfcGetRcAsString))
            return RFC_INVALID_PARAMETER;
        Faults* f = faults();
        if (!f)
            return RFC_ILLEGAL_STATE;
        const std::lock_guard lock(f->mutex);
        f->entryFaults[std::size_t(index)].push_back(faultOf(code, group, key, message));
        counters.armed.fetch_add(1, std::memory_order_relaxed);
        return RFC_OK;
    });
}

RFC_RC PelkStandinFailNextFunction(const SAP_UC* functionName, RFC_RC code, RFC_ERROR_GROUP group,
                                   const SAP_UC* key, const SAP_UC* message)
{
    return guarded(nullptr, [&] {
        // Names are trimmed and upper-cased, so any case arms the same queue.
        const QString name = toQString(terminatedView(functionName)).trimmed().toUpper();
        if (name.isEmpty() || code == RFC_OK)
            return RFC_INVALID_PARAMETER;
        Faults* f = faults();
        if (!f)
            return RFC_ILLEGAL_STATE;
        const std::lock_guard lock(f->mutex);
        f->functionFaults[name].push_back(faultOf(code, group, key, message));
        counters.armed.fetch_add(1, std::memory_order_relaxed);
        return RFC_OK;
    });
}

RFC_RC PelkStandinDropConnection(RFC_CONNECTION_HANDLE connection)
{
    return guarded(nullptr, [&] {
        const std::shared_ptr<Connection> found = ConnectionTable::instance().find(connection);
        if (!found || found->isClosed())
            return RFC_INVALID_HANDLE;
        // Marks the connection so that its next use fails; a server connection also loses its
        // registration at the gateway at once.
        found->dropped.store(true, std::memory_order_release);
        if (found->registration)
            Gateway::instance().drop(*found->registration);
        return RFC_OK;
    });
}

unsigned PelkStandinDropRegistrations(const SAP_UC* programId)
{
    try {
        const QString id = toQString(terminatedView(programId)).trimmed().toUpper();
        unsigned count = 0;
        for (const auto& connection : ConnectionTable::instance().all()) {
            if (connection->kind() == Connection::Kind::Server && !connection->isClosed()
                && connection->programId.toUpper() == id && connection->registration
                && !connection->dropped.exchange(true)) {
                Gateway::instance().drop(*connection->registration);
                ++count;
            }
        }
        return count;
    } catch (...) {
        return 0;
    }
}

unsigned long long PelkStandinCallCount(const SAP_UC* entryPoint)
{
    const int index = entryIndex(entryPoint);
    if (index < 0)
        return 0;
    unsigned long long sum = 0;
    // A sum over all slots; with calls still running it is not a single snapshot.
    for (const CallCounts& slot : counters.perThread)
        sum += slot.calls[std::size_t(index)].load(std::memory_order_relaxed);
    return sum;
}

unsigned long long PelkStandinFunctionCount(const SAP_UC* functionName)
{
    try {
        Faults* f = faults();
        if (!f)
            return 0ull;
        const std::lock_guard lock(f->mutex);
        return f->functionCounts.value(toQString(terminatedView(functionName)).trimmed().toUpper());
    } catch (...) {
        return 0;
    }
}

int PelkStandinLastImport(const SAP_UC* functionName, const SAP_UC* parameterName, SAP_UC* buffer,
                          unsigned bufferLength)
{
    try {
        Faults* f = faults();
        if (!f)
            return -1;
        QString value;
        {
            const std::lock_guard lock(f->mutex);
            const auto run = f->lastImports.constFind(toQString(terminatedView(functionName)).trimmed().toUpper());
            if (run == f->lastImports.constEnd())
                return -1;
            const QString parameter = toQString(terminatedView(parameterName)).trimmed().toUpper();
            const auto found =
                std::find_if(run->begin(), run->end(), [&](const auto& import) { return import.first == parameter; });
            if (found == run->end())
                return -1;
            value = found->second;
        }
        if (buffer && bufferLength > 0) {
            // Copies at most bufferLength - 1 characters and terminates them; the return value is
            // always the full length. For example, "ABCDE" in a buffer of 3 gives "AB" and 5.
            const std::size_t count = std::min<std::size_t>(std::size_t(value.size()), bufferLength - 1);
            std::copy_n(value.utf16(), count, buffer);
            buffer[count] = 0;
        }
        return int(value.size());
    } catch (...) {
        return -1;
    }
}

void PelkStandinHoldRegistrations(const SAP_UC* programId)
{
    try {
        Gateway::instance().hold(toQString(terminatedView(programId)).trimmed(), true);
    } catch (...) {
    }
}

void PelkStandinReleaseRegistrations(const SAP_UC* programId)
{
    try {
        Gateway::instance().hold(toQString(terminatedView(programId)).trimmed(), false);
    } catch (...) {
    }
}

unsigned PelkStandinListeningCount(const SAP_UC* programId)
{
    try {
        return Gateway::instance().listening(toQString(terminatedView(programId)).trimmed());
    } catch (...) {
        return 0;
    }
}

void PelkStandinHoldServerFunction(const SAP_UC* functionName)
{
    try {
        Faults* f = faults();
        if (!f)
            return;
        const std::lock_guard lock(f->mutex);
        f->heldFunctions.insert(toQString(terminatedView(functionName)).trimmed().toUpper());
        // held mirrors the size of the set, so the fast path in waitWhileFunctionHeld sees 0 only
        // when nothing is held.
        counters.held.store(int(f->heldFunctions.size()), std::memory_order_release);
    } catch (...) {
    }
}

void PelkStandinReleaseServerFunction(const SAP_UC* functionName)
{
    try {
        Faults* f = faults();
        if (!f)
            return;
        const std::lock_guard lock(f->mutex);
        f->heldFunctions.remove(toQString(terminatedView(functionName)).trimmed().toUpper());
        counters.held.store(int(f->heldFunctions.size()), std::memory_order_release);
        // Wakes every waiting run; each one checks again whether its own name is still held.
        f->holdChanged.notify_all();
    } catch (...) {
    }
}

unsigned PelkStandinHeldServerFunctionCount(const SAP_UC* functionName)
{
    try {
        Faults* f = faults();
        if (!f)
            return 0;
        const std::lock_guard lock(f->mutex);
        // Runs waiting at the hold right now, or 0 for a name that never waited.
        return f->heldRuns.value(toQString(terminatedView(functionName)).trimmed().toUpper());
    } catch (...) {
        return 0;
    }
}

unsigned long long PelkStandinLiveTypeDescriptions(void)
{
    return TypeDescription::liveCount();
}

unsigned long long PelkStandinLiveFunctionDescriptions(void)
{
    return FunctionDescription::liveCount();
}

} // extern "C"
