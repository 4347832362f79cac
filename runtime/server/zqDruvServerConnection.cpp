// Server connections, their worker threads and the connection list.
#include "zqDruvServerApplication.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <typeinfo>

namespace {

/// Seconds the worker waits in the RFC library for a call before it looks at its required state
/// again: an idle connection costs next to nothing, and pause and stop are seen within a second.
constexpr int kListenTimeOutSeconds = 1;

// Set by Run on the worker thread for as long as Execute runs, and null on every other thread;
// Current and RegistrationClosing find the calling thread's worker through it.
thread_local TDruvServerConnectionThreadZQ* tCurrentWorker = nullptr;

} // namespace

// ---- Server connection ---------------------------------------------------------------------------

TDruvServerConnectionZQ::TDruvServerConnectionZQ()
    : FDataFormat(std::make_unique<TDruvDataFormatZQ>(DruvUncounted<IDruvHierarchyDataFormatProviderZQ>(this))),
      FCommandLine(std::make_unique<TDruvServerCommandLineZQ>())
{
    // The connection stays in the application's list until the destructor removes it.
    TDruvServerApplicationZQ::Instance()->AddConnection(this);
}

TDruvServerConnectionZQ::~TDruvServerConnectionZQ()
{
    std::shared_ptr<TDruvServerConnectionThreadZQ> thread;
    {
        std::lock_guard guard(FThreadLock);
        // With FDestroying set, NewThread refuses a new worker and Qualifies excludes the
        // connection from every action. Taking the thread out under the same lock means no action
        // can find it afterwards.
        FDestroying = true;
        thread = std::move(FThread);
    }
    if (thread) {
        if (thread.get() == TDruvServerConnectionThreadZQ::Current()) {
            // The worker would wait for itself, and then go on with a freed connection.
            std::fputs("A server connection cannot be destroyed on its own worker thread.\n", stderr);
            // Aborting the process is chosen over returning, because the worker would go on
            // running on freed memory.
            std::abort();
        }
        // Terminate followed by Resume also ends a paused worker. WaitFor returns once Run has set
        // FFinished; a listen ends within about a second, but a call that is being served is
        // waited for in full.
        thread->Terminate();
        thread->Resume();
        thread->WaitFor();
        // Dropping this reference frees the thread object, and its destructor joins the
        // std::thread.
        thread.reset();
    }
    // The worker closes the connection before it finishes, so a connection still active at this
    // point was opened without one.
    if (Active()) {
        // Opened without a worker thread.
        try {
            Close();
        } catch (const std::exception& error) {
            // Destructors must not throw, so the failure is only traced.
            Trace(QStringLiteral("Closing the connection failed: ") + QString::fromUtf8(error.what()));
        }
    }
    // Existing can be null once the application is gone, and then there is no list left to leave.
    if (TDruvServerApplicationZQ* application = TDruvServerApplicationZQ::Existing())
        application->RemoveConnection(this);
}

TDruvDataFormatZQ* TDruvServerConnectionZQ::GetParentDataFormat() const
{
    TDruvServerApplicationZQ* application = TDruvServerApplicationZQ::Existing();
    // Without an application, the connection's format has no parent.
    return application ? application->DataFormat() : nullptr;
}

TDruvServerConnectionThreadZQ* TDruvServerConnectionZQ::Thread() const
{
    std::lock_guard guard(FThreadLock);
    return FThread.get();
}

TDruvServerConnectionZQ::TThreadStatus TDruvServerConnectionZQ::ThreadStatus() const
{
    // All flags are read under one lock, so the selection rules see one consistent snapshot.
    std::lock_guard guard(FThreadLock);
    TThreadStatus status;
    status.Destroying = FDestroying;
    if (const TDruvServerConnectionThreadZQ* thread = FThread.get()) {
        status.HasThread = true;
        status.Terminated = thread->IsTerminated();
        status.Suspended = thread->IsSuspended();
        status.Ending = thread->IsEnding();
    }
    return status;
}

std::shared_ptr<TDruvServerConnectionThreadZQ> TDruvServerConnectionZQ::ThreadRef() const
{
    std::lock_guard guard(FThreadLock);
    return FThread;
}

std::shared_ptr<TDruvServerConnectionThreadZQ> TDruvServerConnectionZQ::NewThread()
{
    std::lock_guard guard(FThreadLock);
    if (FDestroying || FThread)
        return nullptr;
    FThread = std::make_shared<TDruvServerConnectionThreadZQ>(this);
    return FThread;
}

void TDruvServerConnectionZQ::ReleaseThread(const TDruvServerConnectionThreadZQ* thread)
{
    std::shared_ptr<TDruvServerConnectionThreadZQ> released;
    // Because released is declared before the guard, it is destroyed after the lock has been
    // released.
    std::lock_guard guard(FThreadLock);
    if (FThread.get() == thread)
        released = std::move(FThread);
    // The caller holds its own reference: the thread object is not freed under the lock.
}

void TDruvServerConnectionZQ::Open()
{
    CheckInactive();
    DoBeforeConnect();
    DruvInBusyState(*this, [this] {
        TDruvServerApplicationZQ* application = TDruvServerApplicationZQ::Instance();
        // The registration lock is waited for up to TimeOut milliseconds. On failure the
        // connection is marked inactive and Open raises.
        if (!application->AcquireRegistration(TimeOut())) {
            SetActive(false);
            throw EDruvExceptionZQ(QStringLiteral("Connection cannot be opened."));
        }
        try {
            Register();
        } catch (...) {
            // The lock is released on both the failure path and the success path before anything
            // else runs.
            application->ReleaseRegistration();
            throw;
        }
        application->ReleaseRegistration();
        DoDetectActualDataFormat();
        // An after-connect handler runs only when the connection is still active after the format
        // detection.
        if (Active())
            DoAfterConnect();
    });
}

void TDruvServerConnectionZQ::Register()
{
    TDruvEnvironmentZQ* environment = GetEnvironment();
    const std::vector<RFC_CONNECTION_PARAMETER> parameters = FCommandLine->ConnectionParameters()->AsArray();
    const RFC_CONNECTION_HANDLE handle = environment->RfcRegisterServer(parameters);
    SetHandle(handle);
    try {
        RFC_ATTRIBUTES attributes{};
        // If reading the attributes fails, the handle is closed here and the error is raised
        // again.
        environment->RfcGetConnectionAttributes(handle, attributes);
        Attributes()->Initialize(attributes);
    } catch (...) {
        // Not active yet, so nobody else would close the registration.
        SetHandle(nullptr);
        try {
            environment->RfcCloseConnection(handle);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Closing the registration after a failed open failed: ") + QString::fromUtf8(error.what()));
        }
        throw;
    }
    // The connection becomes active only after its handle and attributes are in place.
    SetActive(true);
    // An object that cannot be prepared leaves the connection active: the worker aborts it.
    PrepareObjects();
}

void TDruvServerConnectionZQ::DropHandle()
{
    SetHandle(nullptr);
}

void TDruvServerConnectionZQ::InternalForceDisconnect()
{
    if (const RFC_CONNECTION_HANDLE handle = Handle()) {
        SetHandle(nullptr);
        GetEnvironment()->RfcCloseConnection(handle);
    }
}

void TDruvServerConnectionZQ::Abort(const QString& message)
{
    if (!Active())
        return;
    // The disconnect handlers that run inside ForceDisconnect read this message, and it is cleared
    // again whether ForceDisconnect returns or raises.
    FAbortMessage = message;
    try {
        ForceDisconnect();
    } catch (...) {
        FAbortMessage.clear();
        throw;
    }
    FAbortMessage.clear();
}

TDruvServerFunctionZQ* TDruvServerConnectionZQ::FindServerFunction(const QString& name) const
{
    return FindConnectedObject<TDruvServerFunctionZQ>(name);
}

TDruvServerFunctionZQ* TDruvServerConnectionZQ::ServerFunctionByName(const QString& name) const
{
    return ConnectedObjectByName<TDruvServerFunctionZQ>(name);
}

void TDruvServerConnectionZQ::DoBeforeConnect()
{
    if (!BeforeConnectEvent().IsEmpty())
        BeforeConnectEvent().Call(this);
}

void TDruvServerConnectionZQ::DoAfterConnect()
{
    if (!AfterConnectEvent().IsEmpty())
        AfterConnectEvent().Call(this);
}

void TDruvServerConnectionZQ::DoCheckTID(const QString& tid, TDruvCheckTIDResultZQ& result)
{
    // Without handlers, result keeps the value the caller passed in.
    if (!FOnCheckTIDEvent.IsEmpty())
        FOnCheckTIDEvent.Call(this, tid, result);
}

void TDruvServerConnectionZQ::DoCommit(const QString& tid)
{
    if (!FOnCommitEvent.IsEmpty())
        FOnCommitEvent.Call(this, tid);
}

void TDruvServerConnectionZQ::DoRollback(const QString& tid)
{
    if (!FOnRollbackEvent.IsEmpty())
        FOnRollbackEvent.Call(this, tid);
}

void TDruvServerConnectionZQ::DoConfirm(const QString& tid)
{
    if (!FOnConfirmEvent.IsEmpty())
        FOnConfirmEvent.Call(this, tid);
}

void TDruvServerConnectionZQ::DoIdle()
{
    if (!OnIdleEvent().IsEmpty())
        OnIdleEvent().Call(this);
}

// ---- Worker thread -------------------------------------------------------------------------------

TDruvServerConnectionThreadZQ::TDruvServerConnectionThreadZQ(TDruvServerConnectionZQ* connection)
    : FConnection(connection)
{
}

TDruvServerConnectionThreadZQ::~TDruvServerConnectionThreadZQ()
{
    Terminate();
    Resume();
    if (FThread.joinable()) {
        // The last reference can be dropped on the worker itself, and joining the calling thread
        // would fail, so in that case the thread is detached.
        if (FThread.get_id() == std::this_thread::get_id())
            FThread.detach();
        else
            FThread.join();
    }
}

TDruvServerConnectionThreadZQ* TDruvServerConnectionThreadZQ::Current()
{
    return tCurrentWorker;
}

bool TDruvServerConnectionThreadZQ::IsSuspended() const
{
    std::lock_guard guard(FSuspendLock);
    return FSuspended;
}

bool TDruvServerConnectionThreadZQ::IsFinished() const
{
    std::lock_guard guard(FFinishLock);
    return FFinished;
}

void TDruvServerConnectionThreadZQ::WaitFor() const
{
    std::unique_lock guard(FFinishLock);
    FFinishedEvent.wait(guard, [this] { return FFinished; });
}

void TDruvServerConnectionThreadZQ::Start()
{
    // While the thread is joinable, a further call does nothing.
    if (!FThread.joinable())
        FThread = std::thread([this] { Run(); });
}

void TDruvServerConnectionThreadZQ::Resume()
{
    std::lock_guard guard(FSuspendLock);
    // The flag is cleared under the lock before the notification, so a worker checking its wait
    // predicate sees it, and a resume that arrives before the wait cancels the pause.
    FSuspended = false;
    FResumed.notify_all();
}

void TDruvServerConnectionThreadZQ::RequireState(TDruvSrvConThreadStateZQ state, TDruvEventCounterZQ* counter)
{
    // The state and the counter change together, so the thread acknowledges a state with the
    // counter that asked for it, never an older state with a newer counter.
    std::lock_guard guard(FEventCounterLock);
    // After the last acknowledgement, the counter is neither begun nor stored, so its caller never
    // waits on a thread that has ended.
    if (counter && !FAcknowledgedLast) {
        if (FEventCounter)
            throw zq::EAssertionFailed(QStringLiteral("A state change of the server connection thread is pending."));
        counter->BeginEvent();
        FEventCounter = counter;
    }
    // The state is stored under the counter's lock, so NotifyStateChanged always compares a
    // counter with the state it was given for.
    FState.store(state);
}

void TDruvServerConnectionThreadZQ::TraceLine(const char16_t* text) const
{
    if (TDruvEnvironmentZQ::IsTracing())
        Trace(QString::fromUtf16(text));
}

void TDruvServerConnectionThreadZQ::Run()
{
    tCurrentWorker = this;
    Execute();
    tCurrentWorker = nullptr;
    // FFinished is set only once Execute has fully returned, so WaitFor means the worker no longer
    // touches the connection.
    std::lock_guard guard(FFinishLock);
    FFinished = true;
    FFinishedEvent.notify_all();
}

void TDruvServerConnectionThreadZQ::Execute()
{
    TraceLine(u"Execute: begin");
    TDruvServerConnectionZQ* connection = FConnection;
    if (!connection) {
        TraceLine(u"Execute: No Connection");
    } else {
        try {
            connection->Open();
            // Takes up the state required before the registration, such as a pause, before the
            // first call is served.
            RefreshState();
            RFC_RC code = RFC_OK;
            // The outer loop goes on only while AfterListen leaves RFC_OK, which happens after a
            // pause has been resumed; any error code, a stop or an inactive connection ends it.
            while (!IsTerminated() && connection->Active() && code == RFC_OK) {
                code = RFC_RETRY;
                try {
                    // Each listen waits at most kListenTimeOutSeconds, and RFC_RETRY means that no
                    // call came in that time.
                    while (!IsTerminated() && code == RFC_RETRY && State() == tsExecuteZQ && connection->Active()) {
                        code = connection->GetEnvironment()->RfcListenAndDispatch(connection->Handle(),
                                                                                 kListenTimeOutSeconds);
                        if (code == RFC_RETRY)
                            connection->DoIdle();
                    }
                } catch (...) {
                    // AfterListen also runs when an exception escapes, so a lost registration is
                    // still dropped and a pending state is still acknowledged.
                    AfterListen(code);
                    throw;
                }
                AfterListen(code);
            }
        } catch (const std::exception& error) {
            HandleError(error);
        } catch (...) {
            HandleError(zq::Exception(QStringLiteral("Unknown exception")));
        }
        if (connection->Active()) {
            try {
                connection->Close();
            } catch (const std::exception& error) {
                HandleError(error);
            } catch (...) {
                HandleError(zq::Exception(QStringLiteral("Unknown exception")));
            }
        }
    }
    Terminate();
    // The last acknowledgement ends any counter that is still pending, so a controller waiting on
    // it is released even when the worker ends for another reason.
    NotifyStateChanged(tsTerminateZQ, true);
    TraceLine(u"Execute: end");
}

void TDruvServerConnectionThreadZQ::RegistrationClosing(RFC_CONNECTION_HANDLE connection)
{
    TDruvServerConnectionThreadZQ* worker = Current();
    // Only the worker that serves this very handle is marked as ending.
    if (worker && worker->FConnection && worker->FConnection->Handle() == connection)
        worker->FEnding.store(true);
}

void TDruvServerConnectionThreadZQ::AfterListen(RFC_RC& code)
{
    const bool lost =
        code == RFC_COMMUNICATION_FAILURE || code == RFC_CLOSED || code == RFC_EXTERNAL_FAILURE;
    // Ending from here on, through the disconnect and its handlers: a start then waits for the
    // thread instead of taking the connection for a running one.
    if (lost)
        FEnding.store(true);
    // Example: a pause was required, so the inner loop left with RFC_RETRY and the code becomes
    // RFC_OK; RefreshState then pauses and the outer loop goes on. With the state still execute,
    // RFC_RETRY means a stop or an inactive connection, and the loop ends.
    if (code == RFC_RETRY && State() != tsExecuteZQ)
        code = RFC_OK;
    RefreshState();
    if (lost) {
        // The RFC library has closed the registration already.
        FConnection->DropHandle();
        FConnection->ForceDisconnect();
    }
}

void TDruvServerConnectionThreadZQ::HandleError(const std::exception& error)
{
    try {
        TDruvErrorActionZQ action = eaDefault;
        FConnection->DoError(error, action);
        // Unless the error handlers chose eaSilence, the connection is aborted with a message of
        // the form "[ClassName] text".
        if (action != eaSilence && FConnection->Active())
            FConnection->Abort(QStringLiteral("[%1] %2").arg(zq::ClassNameOf(typeid(error)), QString::fromUtf8(error.what())));
    } catch (const std::exception& handlingError) {
        // Failures while handling the error are only traced, so Execute still goes on to close the
        // connection.
        Trace(QStringLiteral("Handling an error failed: ") + QString::fromUtf8(handlingError.what()));
    } catch (...) {
        Trace(QStringLiteral("Handling an error failed"));
    }
}

void TDruvServerConnectionThreadZQ::RefreshState()
{
    TraceLine(u"RefreshState: begin");
    const TDruvSrvConThreadStateZQ state = State();
    switch (state) {
    case tsExecuteZQ:
        NotifyStateChanged(state);
        break;
    case tsSuspendZQ: {
        {
            // Paused before acknowledging, so a controller that returns sees the pause, and a
            // resume that comes before the wait below is not lost.
            // A thread that is ending does not pause: a start waits for its end.
            std::lock_guard guard(FSuspendLock);
            // A thread that has been told to end, or whose registration is lost, acknowledges
            // without pausing.
            FSuspended = !IsTerminated() && !IsEnding();
        }
        NotifyStateChanged(state);
        TraceLine(u"RefreshState: Suspending ...");
        {
            std::unique_lock guard(FSuspendLock);
            // The predicate also checks IsTerminated, because the destructor's Terminate followed
            // by Resume has to wake a paused worker.
            FResumed.wait(guard, [this] { return !FSuspended || IsTerminated(); });
            FSuspended = false;
        }
        // Woken by a resume or a stop: acknowledges what it was woken for.
        NotifyStateChanged(State());
        TraceLine(u"RefreshState: Suspended");
        break;
    }
    case tsTerminateZQ:
        TraceLine(u"RefreshState: Terminating ...");
        Terminate();
        break;
    }
    TraceLine(u"RefreshState: end");
}

void TDruvServerConnectionThreadZQ::NotifyStateChanged(TDruvSrvConThreadStateZQ acknowledged, bool last)
{
    TraceLine(u"NotifyStateChanged: begin");
    {
        std::lock_guard guard(FEventCounterLock);
        // Storing terminate makes any later requirement see that the thread has ended.
        if (last)
            FState.store(tsTerminateZQ);
        // A state required after this acknowledgement began keeps its counter until that state is
        // acknowledged.
        if (FEventCounter && (last || FState.load() == acknowledged)) {
            TraceLine(u"NotifyStateChanged: FEventCounter.EndCall begin");
            FEventCounter->EndEvent();
            FEventCounter = nullptr;
            TraceLine(u"NotifyStateChanged: FEventCounter.EndCall end");
        } else if (!FEventCounter) {
            TraceLine(u"NotifyStateChanged: No FEventCounter");
        }
        if (last)
            FAcknowledgedLast = true;
    }
    TraceLine(u"NotifyStateChanged: end");
}

// ---- Connection list -----------------------------------------------------------------------------

TDruvServerConnectionListZQ::TDruvServerConnectionListZQ() = default;
TDruvServerConnectionListZQ::~TDruvServerConnectionListZQ() = default;

void TDruvServerConnectionListZQ::Add(TDruvServerConnectionZQ* connection)
{
    Add(std::span(&connection, 1));
}

void TDruvServerConnectionListZQ::Add(std::span<TDruvServerConnectionZQ* const> connections)
{
    std::unique_lock guard(FSync);
    for (TDruvServerConnectionZQ* connection : connections) {
        // Null entries and connections already in the list are skipped, so Remove deletes at most
        // one entry.
        if (connection && std::find(FList.begin(), FList.end(), connection) == FList.end())
            FList.push_back(connection);
    }
}

void TDruvServerConnectionListZQ::Remove(TDruvServerConnectionZQ* connection)
{
    std::unique_lock guard(FSync);
    std::erase(FList, connection);
}

int TDruvServerConnectionListZQ::Count() const
{
    std::shared_lock guard(FSync);
    return int(FList.size());
}

TDruvServerConnectionZQ* TDruvServerConnectionListZQ::GetItem(int index) const
{
    std::shared_lock guard(FSync);
    if (index < 0 || index >= int(FList.size()))
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FList[std::size_t(index)];
}

std::vector<TDruvServerConnectionZQ*> TDruvServerConnectionListZQ::Items() const
{
    std::shared_lock guard(FSync);
    return FList;
}

bool TDruvServerConnectionListZQ::Qualifies(const TDruvServerConnectionZQ& connection, TDruvSrvAppActionZQ action)
{
    const TDruvServerConnectionZQ::TThreadStatus s = connection.ThreadStatus();
    if (s.Destroying)
        return false;
    switch (action) {
    case saStartZQ:
        // A thread that is ending qualifies, so a connection whose registration was lost can be
        // started again.
        return !s.HasThread || s.Terminated || s.Ending;
    case saPauseZQ:
        return s.HasThread && !s.Terminated && !s.Suspended;
    case saResumeZQ:
        return s.HasThread && !s.Terminated && s.Suspended;
    case saStopZQ:
        return s.HasThread && !s.Terminated;
    }
    return false;
}

bool TDruvServerConnectionListZQ::IsInState(const TDruvServerConnectionZQ& connection, TDruvSrvAppStateZQ state)
{
    const TDruvServerConnectionZQ::TThreadStatus s = connection.ThreadStatus();
    switch (state) {
    case ssInactiveZQ:
        return !s.HasThread;
    case ssActiveZQ:
        return s.HasThread && !s.Terminated;
    case ssPausedZQ:
        return s.HasThread && !s.Terminated && s.Suspended;
    }
    return false;
}

template <class F>
int TDruvServerConnectionListZQ::Select(F&& qualifies, TDruvServerConnectionListZQ* list) const
{
    std::vector<TDruvServerConnectionZQ*> found;
    {
        std::shared_lock guard(FSync);
        std::copy_if(FList.begin(), FList.end(), std::back_inserter(found),
                     [&](const TDruvServerConnectionZQ* connection) { return qualifies(*connection); });
    }
    // Adding happens after the shared lock is released, so even when list is this very list, its
    // exclusive lock does not wait on this function's own lock.
    if (list)
        list->Add(found);
    return int(found.size());
}

int TDruvServerConnectionListZQ::GetItemsForAction(TDruvSrvAppActionZQ action, TDruvServerConnectionListZQ* list) const
{
    return Select([action](const TDruvServerConnectionZQ& connection) { return Qualifies(connection, action); }, list);
}

int TDruvServerConnectionListZQ::GetItemsForState(TDruvSrvAppStateZQ state, TDruvServerConnectionListZQ* list) const
{
    return Select([state](const TDruvServerConnectionZQ& connection) { return IsInState(connection, state); }, list);
}

void TDruvServerConnectionListZQ::ExecuteAction(TDruvSrvAppActionZQ action, std::uint32_t timeOut)
{
    TDruvServerApplicationZQ::Instance()->RunAction(*this, action, timeOut);
}
