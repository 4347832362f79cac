// The server application: its connections, the actions on their worker threads, the registration
// lock, the transaction callbacks; and the event counter.
#include "zqDruvServerApplication.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

// ---- Event counter -------------------------------------------------------------------------------

void TDruvEventCounterZQ::BeginEvent()
{
    // Each BeginEvent is meant to be matched by one EndEvent; Wait returns only once the count is
    // back at zero.
    std::lock_guard guard(FCountChangeLock);
    ++FCount;
}

void TDruvEventCounterZQ::EndEvent()
{
    // Signalled under the lock: the waiter may free the counter as soon as it sees the count.
    std::lock_guard guard(FCountChangeLock);
    // The count never drops below zero, so an unmatched EndEvent is absorbed, but it still signals
    // and wakes any waiter.
    if (FCount > 0)
        --FCount;
    // FSignalled separates a real EndEvent from a spurious wake-up; Wait clears it after every
    // wake, so the next pass waits for a fresh EndEvent.
    FSignalled = true;
    FEvent.notify_all();
}

// With a finite time-out, each pass of the loop waits at most that long before the count is
// checked again; the loop itself ends only when the count is zero.
void TDruvEventCounterZQ::Wait(std::uint32_t timeOut)
{
    // A time-out of 0 would make the loop spin; each wait lasts at least a millisecond.
    const auto bound = std::chrono::milliseconds(std::max<std::uint32_t>(timeOut, 1));
    std::unique_lock guard(FCountChangeLock);
    while (FCount != 0) {
        if (timeOut == INFINITE)
            FEvent.wait(guard, [this] { return FSignalled; });
        else
            FEvent.wait_for(guard, bound, [this] { return FSignalled; });
        FSignalled = false;
    }
}

// The value is a snapshot: another thread may change the count as soon as the lock is released.
std::uint32_t TDruvEventCounterZQ::Count() const
{
    std::lock_guard guard(FCountChangeLock);
    return FCount;
}

// ---- The instance --------------------------------------------------------------------------------

namespace {

// A function-local static is built on its first call, so the mutex exists whenever Instance or the
// TUnit destructor needs it, whatever order other statics are built in.
std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}

// Read without the lock on the fast path of Instance and in Existing; written only under
// InstanceLock, except when the destructor clears it.
std::atomic<TDruvServerApplicationZQ*> gInstance{nullptr};

} // namespace

/// Frees the instance when the library is unloaded. Made on the first use of the application, so
/// it goes before the core unit, which the application still needs while it stops.
class TDruvServerApplicationZQ::TUnit
{
public:
    // The pointer is read under the lock but deleted outside it, so code reached from the
    // application's destructor can take InstanceLock without deadlocking.
    ~TUnit()
    {
        TDruvServerApplicationZQ* instance = nullptr;
        {
            std::lock_guard guard(InstanceLock());
            instance = gInstance.load();
        }
        delete instance;
    }
};

// Double-checked creation: the lock-free load serves every call after the first, and the second
// check under the lock makes sure two threads that race past the first load create only one
// application.
TDruvServerApplicationZQ* TDruvServerApplicationZQ::Instance()
{
    if (TDruvServerApplicationZQ* instance = gInstance.load())
        return instance;
    std::lock_guard guard(InstanceLock());
    static TUnit unit;
    if (!gInstance.load())
        gInstance.store(new TDruvServerApplicationZQ);
    return gInstance.load();
}

// Never creates the application: returns nullptr before the first Instance call and after the
// destructor has cleared gInstance.
TDruvServerApplicationZQ* TDruvServerApplicationZQ::Existing()
{
    return gInstance.load();
}

TDruvServerApplicationZQ* DruvServerApplication()
{
    return TDruvServerApplicationZQ::Instance();
}

// DruvInitialize runs before anything else is built, and the destructor calls DruvFinalize last,
// so the core stays up for the application's whole life.
TDruvServerApplicationZQ::TDruvServerApplicationZQ()
{
    DruvInitialize();
    FConnectionList = std::make_unique<TDruvServerConnectionListZQ>();
    FDataFormat = std::make_unique<TDruvDataFormatZQ>();
}

// The order matters: connections are stopped while the transaction callbacks and the lists still
// exist, then the callbacks are uninstalled. Each step's exception is caught and traced, so the
// steps after it still run.
TDruvServerApplicationZQ::~TDruvServerApplicationZQ()
{
    try {
        Stop();
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Stopping the server connections failed: ") + QString::fromUtf8(error.what()));
    }
    try {
        UninstallTransactionControl();
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Uninstalling the transaction callbacks failed: ") + QString::fromUtf8(error.what()));
    }
    // Connections destroyed from now on no longer reach the application.
    gInstance.store(nullptr);
    // These wrappers supply the callback addresses handed to the RFC library, so they are freed
    // only after the uninstall attempt.
    FCheckTIDWrapper.reset();
    FCommitWrapper.reset();
    FRollbackWrapper.reset();
    FConfirmWrapper.reset();
    FConnectionList.reset();
    FDataFormat.reset();
    try {
        DruvFinalize();
    } catch (...) {
        // Nothing can be reported at this point.
    }
}

// ---- Connections ---------------------------------------------------------------------------------

void TDruvServerApplicationZQ::AddConnection(TDruvServerConnectionZQ* connection)
{
    FConnectionList->Add(connection);
}

// Also drops the connection from the running action's selection, so that action no longer reaches
// it. The master lock is taken before the selection's lock, the same order RunAction uses, and
// FSelection is read under the master lock, which TSelectionScope also holds while changing it.
void TDruvServerApplicationZQ::RemoveConnection(TDruvServerConnectionZQ* connection)
{
    std::unique_lock guard(FConnectionList->FSync);
    std::erase(FConnectionList->FList, connection);
    // When the selection is the master list itself, it was already handled above; locking the same
    // shared_mutex twice would deadlock.
    if (FSelection && FSelection != FConnectionList.get()) {
        std::unique_lock selection(FSelection->FSync);
        std::erase(FSelection->FList, connection);
    }
}

int TDruvServerApplicationZQ::ConnectionCount() const
{
    return FConnectionList->Count();
}

TDruvServerConnectionZQ* TDruvServerApplicationZQ::Connections(int index) const
{
    return FConnectionList->GetItem(index);
}

// A null handle returns nullptr without scanning. Otherwise the first connection whose handle
// matches is returned, found by a linear scan under a shared lock.
TDruvServerConnectionZQ* TDruvServerApplicationZQ::FindConnection(RFC_CONNECTION_HANDLE handle) const
{
    if (!handle)
        return nullptr;
    std::shared_lock guard(FConnectionList->FSync);
    for (TDruvServerConnectionZQ* connection : FConnectionList->FList) {
        if (connection->Handle() == handle)
            return connection;
    }
    return nullptr;
}

TDruvServerConnectionZQ* TDruvServerApplicationZQ::ConnectionByHandle(RFC_CONNECTION_HANDLE handle) const
{
    // The exception thrown here is turned into the handler's failure code by RunTransactionStep.
    if (TDruvServerConnectionZQ* connection = FindConnection(handle))
        return connection;
    throw EDruvExceptionZQ(QStringLiteral("Server connection not found."));
}

// ---- State ---------------------------------------------------------------------------------------

int TDruvServerApplicationZQ::CountInState(TDruvSrvAppStateZQ state) const
{
    return FConnectionList->GetItemsForState(state);
}

// True when no connection counts as ssActiveZQ, which includes an empty list.
bool TDruvServerApplicationZQ::Terminated() const
{
    return CountInState(ssActiveZQ) == 0;
}

bool TDruvServerApplicationZQ::Suspended() const
{
    std::shared_lock guard(FConnectionList->FSync);
    // all_of is true on an empty range, so an application with no connections counts as suspended
    // as well as terminated.
    return std::all_of(FConnectionList->FList.begin(), FConnectionList->FList.end(),
                       [](const TDruvServerConnectionZQ* c) { return TDruvServerConnectionListZQ::IsInState(*c, ssPausedZQ); });
}

bool TDruvServerApplicationZQ::CanStart() const
{
    // Each Can... check is true as soon as one connection qualifies for its action.
    return FConnectionList->GetItemsForAction(saStartZQ) > 0;
}

bool TDruvServerApplicationZQ::CanPause() const
{
    return FConnectionList->GetItemsForAction(saPauseZQ) > 0;
}

bool TDruvServerApplicationZQ::CanResume() const
{
    return FConnectionList->GetItemsForAction(saResumeZQ) > 0;
}

bool TDruvServerApplicationZQ::CanStop() const
{
    return FConnectionList->GetItemsForAction(saStopZQ) > 0;
}

// ---- Actions -------------------------------------------------------------------------------------

QString TDruvServerApplicationZQ::ActionName(TDruvSrvAppActionZQ action)
{
    // Used for traces and error texts; a value outside the enum gives an empty string.
    switch (action) {
    case saStartZQ:
        return QStringLiteral("Start");
    case saPauseZQ:
        return QStringLiteral("Pause");
    case saResumeZQ:
        return QStringLiteral("Resume");
    case saStopZQ:
        return QStringLiteral("Stop");
    }
    return QString();
}

void TDruvServerApplicationZQ::CheckNotWorker(TDruvSrvAppActionZQ action) const
{
    // A current connection thread means the caller is a worker. Actions wait for workers to reach
    // their states and end, so running one on a worker could wait for itself.
    if (TDruvServerConnectionThreadZQ::Current())
        throw EDruvExceptionZQ(QStringLiteral("%1: the server application's actions cannot run on a worker thread of "
                                              "a server connection.")
                                   .arg(ActionName(action)));
}

void TDruvServerApplicationZQ::Start()
{
    StartList(*FConnectionList);
}

void TDruvServerApplicationZQ::Start(std::span<TDruvServerConnectionZQ* const> connections)
{
    // The temporary list is only a request: ExecuteAction keeps just those entries that are still
    // in the master list.
    TDruvServerConnectionListZQ list;
    list.Add(connections);
    StartList(list);
}

void TDruvServerApplicationZQ::Start(std::initializer_list<TDruvServerConnectionZQ*> connections)
{
    Start(std::span<TDruvServerConnectionZQ* const>(connections.begin(), connections.size()));
}

void TDruvServerApplicationZQ::Start(const TDruvServerConnectionListZQ& connections)
{
    StartList(connections);
}

void TDruvServerApplicationZQ::Pause()
{
    // Pause and Resume go straight to ExecuteAction. Only Start and Stop install or uninstall the
    // transaction callbacks.
    ExecuteAction(saPauseZQ, *FConnectionList);
}

void TDruvServerApplicationZQ::Resume()
{
    ExecuteAction(saResumeZQ, *FConnectionList);
}

void TDruvServerApplicationZQ::Stop()
{
    StopList(*FConnectionList);
}

void TDruvServerApplicationZQ::Stop(std::span<TDruvServerConnectionZQ* const> connections)
{
    TDruvServerConnectionListZQ list;
    list.Add(connections);
    StopList(list);
}

void TDruvServerApplicationZQ::Stop(std::initializer_list<TDruvServerConnectionZQ*> connections)
{
    Stop(std::span<TDruvServerConnectionZQ* const>(connections.begin(), connections.size()));
}

void TDruvServerApplicationZQ::Stop(const TDruvServerConnectionListZQ& connections)
{
    StopList(connections);
}

/// The turn of the running action: taken for the calling thread unless it holds it already (an
/// action's own steps), waiting for another thread's action to end; given back by its taker.
class TDruvServerApplicationZQ::TActionScope
{
public:
    // Re-entrant per thread. Example: StartList takes the turn, then ExecuteAction and RunAction
    // build their own scopes on the same thread; those find FActionOwner equal to self and return
    // with FTaken false, so only StartList's scope gives the turn back.
    explicit TActionScope(TDruvServerApplicationZQ& application) : FApplication(application)
    {
        std::unique_lock guard(FApplication.FActionStateLock);
        const std::thread::id self = std::this_thread::get_id();
        if (FApplication.FActionOwner == self)
            return;
        FApplication.FActionEnded.wait(guard, [this] { return FApplication.FActionOwner == std::thread::id(); });
        FApplication.FActionOwner = self;
        FTaken = true;
    }
    ~TActionScope()
    {
        if (!FTaken)
            return;
        std::lock_guard guard(FApplication.FActionStateLock);
        FApplication.FActionOwner = std::thread::id();
        // notify_all, because other actions and SetUseTransactionControl wait on FActionEnded with
        // different predicates.
        FApplication.FActionEnded.notify_all();
    }
    TActionScope(const TActionScope&) = delete;
    TActionScope& operator=(const TActionScope&) = delete;

private:
    TDruvServerApplicationZQ& FApplication;
    bool FTaken = false;
};

void TDruvServerApplicationZQ::StartList(const TDruvServerConnectionListZQ& connections)
{
    CheckNotWorker(saStartZQ);
    TActionScope action(*this);
    // The callbacks are installed only when starting from a state with no active connection, and
    // before any worker starts.
    if (UseTransactionControl() && Terminated())
        InstallTransactionControl();
    ExecuteAction(saStartZQ, connections);
}

void TDruvServerApplicationZQ::StopList(const TDruvServerConnectionListZQ& connections)
{
    CheckNotWorker(saStopZQ);
    TActionScope action(*this);
    ExecuteAction(saStopZQ, connections);
    // The callbacks are removed only once no connection is active. After a partial stop that
    // leaves others running, they stay installed.
    if (HasTransactionControl() && Terminated())
        UninstallTransactionControl();
}

namespace {

/// Makes a list the running action's, so a connection destroyed meanwhile leaves it too.
class TSelectionScope
{
public:
    // Saves the previous selection and restores it on exit, so nested scopes unwind in reverse
    // order. ExecuteAction sets its selected list, and RunAction sets that same list again.
    TSelectionScope(std::shared_mutex& sync, TDruvServerConnectionListZQ*& selection, TDruvServerConnectionListZQ& list)
        : FSync(sync), FSelection(selection)
    {
        std::unique_lock guard(FSync);
        FPrevious = FSelection;
        FSelection = &list;
    }
    ~TSelectionScope()
    {
        std::unique_lock guard(FSync);
        FSelection = FPrevious;
    }
    TSelectionScope(const TSelectionScope&) = delete;
    TSelectionScope& operator=(const TSelectionScope&) = delete;

private:
    std::shared_mutex& FSync;
    TDruvServerConnectionListZQ*& FSelection;
    TDruvServerConnectionListZQ* FPrevious = nullptr;
};

} // namespace

void TDruvServerApplicationZQ::ExecuteAction(TDruvSrvAppActionZQ action, const TDruvServerConnectionListZQ& connections)
{
    CheckNotWorker(action);
    TActionScope actionScope(*this);
    const QString name = ActionName(action);
    TraceEnter(name);
    TDruvServerConnectionListZQ selected;
    TSelectionScope scope(FConnectionList->FSync, FSelection, selected);
    {
        // Compared by address: passing the master list itself skips the existence filter.
        const bool all = &connections == FConnectionList.get();
        // A foreign list is read under its own lock; only connections that still exist are taken.
        const std::vector<TDruvServerConnectionZQ*> foreign = all ? std::vector<TDruvServerConnectionZQ*>() : connections.Items();
        std::unique_lock guard(FConnectionList->FSync);
        const std::vector<TDruvServerConnectionZQ*>& source = all ? FConnectionList->FList : foreign;
        // A listed connection that is no longer in the master list is skipped by the short-circuit
        // before Qualifies ever dereferences it.
        std::unordered_set<TDruvServerConnectionZQ*> existing;
        if (!all)
            existing.insert(FConnectionList->FList.begin(), FConnectionList->FList.end());
        // Removes duplicates. Example: Start({a, a, b}) selects a once and b once, so a does not
        // get two new threads.
        std::unordered_set<TDruvServerConnectionZQ*> taken;
        for (TDruvServerConnectionZQ* connection : source) {
            if ((all || existing.contains(connection)) && TDruvServerConnectionListZQ::Qualifies(*connection, action) &&
                taken.insert(connection).second)
                selected.FList.push_back(connection);
        }
    }
    // An empty selection only leaves a trace; no thread is touched and no waiting is done.
    if (selected.FList.empty())
        Trace(name + QStringLiteral(": No proper connections"));
    else
        RunAction(selected, action, TimeOut());
    TraceExit(name);
}

void TDruvServerApplicationZQ::RunAction(TDruvServerConnectionListZQ& list, TDruvSrvAppActionZQ action,
                                         std::uint32_t timeOut)
{
    using TThreadRef = std::shared_ptr<TDruvServerConnectionThreadZQ>;
    CheckNotWorker(action);
    TActionScope actionScope(*this);
    TSelectionScope scope(FConnectionList->FSync, FSelection, list);
    // Every RequireState call below is handed this counter, and Wait blocks until its count is
    // back at zero.
    TDruvEventCounterZQ counter;

    // Runs step on every listed connection that still exists. Thread references taken by a step
    // go into keep and are dropped after the locks: a thread is never waited for under them,
    // since its handlers may create or destroy connections.
    const auto forEachListed = [&](auto&& step) {
        // Shared locks on the master list, and on the action's own list when it differs, in the
        // same order as RemoveConnection. A connection being destroyed therefore waits until a
        // pass ends, and is gone from the list before the next pass.
        std::shared_lock guard(FConnectionList->FSync);
        std::shared_lock own(list.FSync, std::defer_lock);
        if (&list != FConnectionList.get())
            own.lock();
        for (TDruvServerConnectionZQ* connection : list.FList)
            step(*connection);
    };

    if (action == saStartZQ) {
        // A thread that ended is freed first; one that is still ending (closing its connection)
        // is waited for outside the locks, then its connection is taken up again.
        std::unordered_set<TDruvServerConnectionZQ*> started;
        // Example: A has no thread, B's thread has finished, and C's is still ending. Pass one
        // starts A, releases B's old thread and starts a new one, and queues C. After C is waited
        // for, pass two starts C; A and B are skipped, and the loop ends.
        for (;;) {
            std::vector<TThreadRef> ending;
            std::vector<TThreadRef> ended;
            forEachListed([&](TDruvServerConnectionZQ& connection) {
                // started gives each connection at most one new thread per RunAction, whatever
                // Qualifies says once it has been started.
                if (started.contains(&connection) || !TDruvServerConnectionListZQ::Qualifies(connection, saStartZQ))
                    return;
                if (TThreadRef old = connection.ThreadRef()) {
                    if (!old->IsFinished()) {
                        ending.push_back(std::move(old));
                        return;
                    }
                    // The old thread is released under the locks, but its last reference, in
                    // ended, is dropped only after them.
                    connection.ReleaseThread(old.get());
                    ended.push_back(std::move(old));
                }
                // If NewThread gives no thread, the connection is not marked started and nothing
                // is added to the counter.
                if (TThreadRef thread = connection.NewThread()) {
                    started.insert(&connection);
                    // The required state is set before Start, so the thread already has its target
                    // when it begins running.
                    thread->RequireState(tsExecuteZQ, &counter);
                    thread->Start();
                }
            });
            // forEachListed has returned, so the old threads freed here are destroyed outside the
            // locks.
            ended.clear();
            if (ending.empty())
                break;
            // Waited for outside the locks; the next pass re-scans the list and now finds these
            // threads finished.
            for (const TThreadRef& thread : ending)
                thread->WaitFor();
        }
    } else {
        // keep holds the thread references until this block ends, after forEachListed has released
        // its locks.
        std::vector<TThreadRef> keep;
        forEachListed([&](TDruvServerConnectionZQ& connection) {
            if (!TDruvServerConnectionListZQ::Qualifies(connection, action))
                return;
            TThreadRef thread = connection.ThreadRef();
            if (!thread)
                return;
            switch (action) {
            case saPauseZQ:
                // Pause only sets the required state. Resume and Stop also call Resume after
                // setting theirs.
                thread->RequireState(tsSuspendZQ, &counter);
                break;
            case saResumeZQ:
                thread->RequireState(tsExecuteZQ, &counter);
                thread->Resume();
                break;
            case saStopZQ:
                thread->RequireState(tsTerminateZQ, &counter);
                thread->Resume();
                break;
            case saStartZQ:
                break;
            }
            keep.push_back(std::move(thread));
        });
    }

    TraceEnter(QStringLiteral("WaitCompletion"));
    counter.Wait(timeOut);
    TraceExit(QStringLiteral("WaitCompletion"));

    TraceEnter(QStringLiteral("Killing threads"));
    // After the wait, every thread is collected for a stop. For the other actions, only threads
    // whose state is tsTerminateZQ are collected.
    std::vector<std::pair<TDruvServerConnectionZQ*, TThreadRef>> ending;
    forEachListed([&](TDruvServerConnectionZQ& connection) {
        TThreadRef thread = connection.ThreadRef();
        if (thread && (action == saStopZQ || thread->State() == tsTerminateZQ))
            ending.emplace_back(&connection, std::move(thread));
    });
    for (const auto& entry : ending)
        entry.second->WaitFor();
    {
        // A connection destroyed meanwhile has left the list (and freed its thread itself).
        std::shared_lock guard(FConnectionList->FSync);
        std::shared_lock own(list.FSync, std::defer_lock);
        if (&list != FConnectionList.get())
            own.lock();
        // Only connections still listed release their thread. One destroyed during the wait has
        // already left the list through RemoveConnection.
        const std::unordered_set<TDruvServerConnectionZQ*> listed(list.FList.begin(), list.FList.end());
        for (const auto& [connection, thread] : ending) {
            if (listed.contains(connection))
                connection->ReleaseThread(thread.get());
        }
    }
    // The last references are dropped here, after the locks above are released.
    ending.clear();
    TraceExit(QStringLiteral("Killing threads"));
}

// ---- Registration lock ---------------------------------------------------------------------------

bool TDruvServerApplicationZQ::AcquireRegistration(std::uint32_t timeOut)
{
    // One holder at a time. With a finite time-out, false is returned and nothing is taken if the
    // lock stays held. Example: a time-out of 0 while held checks once and returns false.
    std::unique_lock guard(FListenerLock);
    const auto free = [this] { return !FListenerTaken; };
    if (timeOut == INFINITE)
        FListenerFree.wait(guard, free);
    else if (!FListenerFree.wait_for(guard, std::chrono::milliseconds(timeOut), free))
        return false;
    FListenerTaken = true;
    return true;
}

void TDruvServerApplicationZQ::ReleaseRegistration()
{
    std::lock_guard guard(FListenerLock);
    FListenerTaken = false;
    // notify_one, since only one waiter can take the registration anyway.
    FListenerFree.notify_one();
}

// ---- Transaction control -------------------------------------------------------------------------

void TDruvServerApplicationZQ::SetUseTransactionControl(bool value)
{
    const auto running = [] {
        return EDruvExceptionZQ(
            QStringLiteral("Cannot set UseTransactionControl value when the server application is running."));
    };
    // Raised before waiting for a running action: that action may be waiting for this very
    // thread (a worker's handler) or for threads that cannot end before this call returns.
    if (TDruvServerConnectionThreadZQ::Current() || !Terminated())
        throw running();
    // An action of another thread may start workers: its end is waited for, then checked again.
    std::unique_lock guard(FActionStateLock);
    const std::thread::id self = std::this_thread::get_id();
    // A thread that itself owns the action turn does not wait for it, since that wait would never
    // end.
    FActionEnded.wait(guard, [&] { return FActionOwner == std::thread::id() || FActionOwner == self; });
    // Checked again because an action that ran during the wait may have started workers.
    if (!Terminated())
        throw running();
    FUseTransactionControl.store(value);
}

bool TDruvServerApplicationZQ::HasTransactionControl() const
{
    std::lock_guard guard(FTransactionControlLock);
    return FHasTransactionControl;
}

// Idempotent: while callbacks are installed, a second call only traces entering and leaving.
void TDruvServerApplicationZQ::InstallTransactionControl()
{
    TraceEnter(QStringLiteral("InstallTransactionControl"));
    {
        std::lock_guard guard(FTransactionControlLock);
        if (!FHasTransactionControl) {
            // Each wrapper binds a method to this application and offers a plain function address,
            // which the C callbacks of the RFC library need.
            auto check = TDruvFuncWrapperZQ::ForMethod<&TDruvServerApplicationZQ::CheckTIDHandler>(this);
            auto commit = TDruvFuncWrapperZQ::ForMethod<&TDruvServerApplicationZQ::CommitHandler>(this);
            auto rollback = TDruvFuncWrapperZQ::ForMethod<&TDruvServerApplicationZQ::RollbackHandler>(this);
            auto confirm = TDruvFuncWrapperZQ::ForMethod<&TDruvServerApplicationZQ::ConfirmHandler>(this);
            // Counted as installed only once the RFC library took them: without the callbacks
            // tRFC would run with no id checks.
            TDruvEnvironmentZQ::Instance()->RfcInstallTransactionHandlers(
                nullptr, reinterpret_cast<RFC_ON_CHECK_TRANSACTION>(check->GetCallAddress()),
                reinterpret_cast<RFC_ON_COMMIT_TRANSACTION>(commit->GetCallAddress()),
                reinterpret_cast<RFC_ON_ROLLBACK_TRANSACTION>(rollback->GetCallAddress()),
                reinterpret_cast<RFC_ON_CONFIRM_TRANSACTION>(confirm->GetCallAddress()));
            // If the install call throws, the local wrappers are destroyed and
            // FHasTransactionControl stays false.
            FCheckTIDWrapper = std::move(check);
            FCommitWrapper = std::move(commit);
            FRollbackWrapper = std::move(rollback);
            FConfirmWrapper = std::move(confirm);
            FHasTransactionControl = true;
            Trace(QStringLiteral("InstallTransactionControl: Install default function"));
        }
    }
    TraceExit(QStringLiteral("InstallTransactionControl"));
}

void TDruvServerApplicationZQ::UninstallTransactionControl()
{
    TraceEnter(QStringLiteral("UninstallTransactionControl"));
    {
        std::lock_guard guard(FTransactionControlLock);
        if (FHasTransactionControl) {
            // Passing null for every callback removes them from the RFC library before the
            // wrappers behind their addresses are freed.
            TDruvEnvironmentZQ::Instance()->RfcInstallTransactionHandlers(nullptr, nullptr, nullptr, nullptr, nullptr);
            FHasTransactionControl = false;
            FCheckTIDWrapper.reset();
            FCommitWrapper.reset();
            FRollbackWrapper.reset();
            FConfirmWrapper.reset();
            Trace(QStringLiteral("UninstallTransactionControl: Uninstall default function"));
        }
    }
    TraceExit(QStringLiteral("UninstallTransactionControl"));
}

RFC_RC TDruvServerApplicationZQ::CheckResultCode(TDruvCheckTIDResultZQ result)
{
    // crCancelZQ answers RFC_EXECUTED; any value outside the enum falls back to
    // RFC_EXTERNAL_FAILURE.
    switch (result) {
    case crOkZQ:
        return RFC_OK;
    case crCancelZQ:
        return RFC_EXECUTED;
    case crErrorZQ:
        return RFC_EXTERNAL_FAILURE;
    }
    return RFC_EXTERNAL_FAILURE;
}

// Runs one callback step and catches every exception, so none crosses back into the C library. Any
// failure answers failureCode instead: check and commit answer RFC_EXTERNAL_FAILURE, while
// rollback and confirm answer RFC_OK.
template <class Step>
RFC_RC TDruvServerApplicationZQ::RunTransactionStep(const char16_t* name, RFC_CONNECTION_HANDLE handle,
                                                    const SAP_UC* tid, RFC_RC failureCode, Step&& step)
{
    const QString handler = QString::fromUtf16(name);
    try {
        // A null tid becomes an empty id.
        const QString id = tid ? QString::fromUtf16(tid) : QString();
        if (TDruvEnvironmentZQ::IsTracing())
            TraceEnter(QStringLiteral("%1(ATID=%2)").arg(handler, id));
        // The connection lives while the callback runs: it runs on the connection's own worker
        // thread, which the connection's destruction waits for.
        const RFC_RC code = step(*ConnectionByHandle(handle), id);
        TraceExit(handler);
        return code;
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        Trace(QStringLiteral("%1: %2 (answered %3)").arg(handler, message, QString::number(int(failureCode))));
    } catch (...) {
        Trace(QStringLiteral("%1: unknown error (answered %2)").arg(handler, QString::number(int(failureCode))));
    }
    return failureCode;
}

RFC_RC TDruvServerApplicationZQ::CheckTIDHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid)
{
    return RunTransactionStep(u"CheckTIDHandler", handle, tid, RFC_EXTERNAL_FAILURE,
                              [this](TDruvServerConnectionZQ& connection, const QString& id) {
                                  // The result starts as crOkZQ, so a DoCheckTID that leaves it
                                  // unset answers RFC_OK.
                                  TDruvCheckTIDResultZQ result = crOkZQ;
                                  connection.DoCheckTID(id, result);
                                  const RFC_RC code = CheckResultCode(result);
                                  if (TDruvEnvironmentZQ::IsTracing())
                                      Trace(QStringLiteral("CheckTIDHandler: Result = ") +
                                            TDruvEnvironmentZQ::Instance()->RfcGetRcAsString(code));
                                  return code;
                              });
}

RFC_RC TDruvServerApplicationZQ::CommitHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid)
{
    return RunTransactionStep(u"CommitHandler", handle, tid, RFC_EXTERNAL_FAILURE,
                              [this](TDruvServerConnectionZQ& connection, const QString& id) {
                                  connection.DoCommit(id);
                                  Trace(QStringLiteral("CommitHandler: Ok"));
                                  return RFC_OK;
                              });
}

RFC_RC TDruvServerApplicationZQ::RollbackHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid)
{
    // A failing rollback still answers RFC_OK, as RunTransactionStep's failure code.
    return RunTransactionStep(u"RollbackHandler", handle, tid, RFC_OK,
                              [this](TDruvServerConnectionZQ& connection, const QString& id) {
                                  connection.DoRollback(id);
                                  Trace(QStringLiteral("RollbackHandler: Ok"));
                                  return RFC_OK;
                              });
}

RFC_RC TDruvServerApplicationZQ::ConfirmHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid)
{
    // A failing confirm still answers RFC_OK, as RunTransactionStep's failure code.
    return RunTransactionStep(u"ConfirmHandler", handle, tid, RFC_OK,
                              [this](TDruvServerConnectionZQ& connection, const QString& id) {
                                  connection.DoConfirm(id);
                                  Trace(QStringLiteral("ConfirmHandler: Ok"));
                                  return RFC_OK;
                              });
}
