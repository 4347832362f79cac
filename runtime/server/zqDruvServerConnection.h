#pragma once
// Server connections: one registration of the program at an SAP gateway each, served by a worker
// thread; the list that turns the server application's actions into thread states.

#include "zqDruvServerCommandLine.h"
#include "zqDruvServerFunction.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <thread>
#include <vector>

#pragma GCC visibility push(default)

class TDruvEventCounterZQ;
class TDruvServerApplicationZQ;
class TDruvServerConnectionListZQ;
class TDruvServerConnectionThreadZQ;

/// A wait without time-out (milliseconds).
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

/// What a check-TID handler answers: go on (RFC_OK), already executed (RFC_EXECUTED), or the
/// transaction cannot be stored now (RFC_EXTERNAL_FAILURE).
enum TDruvCheckTIDResultZQ { crOkZQ, crCancelZQ, crErrorZQ };

/// Check-TID handlers `void T::Handler(TObject* sender, const QString& tid, TDruvCheckTIDResultZQ&
/// result)`, called in registration order with one result variable: a later handler sees, and may
/// overwrite, what an earlier one set.
class TDruvServerMulticastCheckTIDEventZQ
    : public TDruvMulticastEventOfZQ<TObject*, const QString&, TDruvCheckTIDResultZQ&>
{
};

/// Handlers `void T::Handler(TObject* sender, const QString& tid)` of a transaction step.
class TDruvServerMulticastTIDEventZQ : public TDruvMulticastEventOfZQ<TObject*, const QString&>
{
};
class TDruvServerMulticastCommitEventZQ : public TDruvServerMulticastTIDEventZQ
{
};
class TDruvServerMulticastRollbackEventZQ : public TDruvServerMulticastTIDEventZQ
{
};
class TDruvServerMulticastConfirmEventZQ : public TDruvServerMulticastTIDEventZQ
{
};

/// The state the controller requires of a worker thread.
enum TDruvSrvConThreadStateZQ { tsExecuteZQ, tsSuspendZQ, tsTerminateZQ };
/// The server application's actions, and the states its connections are counted by.
enum TDruvSrvAppActionZQ { saStartZQ, saPauseZQ, saResumeZQ, saStopZQ };
enum TDruvSrvAppStateZQ { ssInactiveZQ, ssActiveZQ, ssPausedZQ };

/// One registration of the program at an SAP gateway. The server application's start action
/// gives it a worker thread, which registers (Open: RfcRegisterServer under the application's
/// registration lock, then every connected object prepared, so every attached server function is
/// installed), serves the calls that arrive, and closes the connection when it ends. Every server
/// connection stands in the server application's list from construction to destruction.
///
/// Thread rule: the worker thread runs Open, the calls, the transaction, idle, error, connect and
/// disconnect events and Close; set up the events, the command line, the time-out and the
/// connected objects while no worker runs. Destroying a connection stops its worker first and
/// waits until the call being served has ended. A connection must not be destroyed by a handler
/// running on its own worker thread (that aborts the process); a server connection component that
/// such a handler frees, directly or with its form, is freed on the form's thread once the handler
/// has returned (zqDruvServerComp.h).
class TDruvServerConnectionZQ : public TDruvCustomConnectionZQ
{
public:
    TDruvServerConnectionZQ();
    ~TDruvServerConnectionZQ() override;

    [[nodiscard]] TDruvServerMulticastCheckTIDEventZQ& OnCheckTIDEvent() { return FOnCheckTIDEvent; }
    [[nodiscard]] TDruvServerMulticastCommitEventZQ& OnCommitEvent() { return FOnCommitEvent; }
    [[nodiscard]] TDruvServerMulticastRollbackEventZQ& OnRollbackEvent() { return FOnRollbackEvent; }
    [[nodiscard]] TDruvServerMulticastConfirmEventZQ& OnConfirmEvent() { return FOnConfirmEvent; }

    /// The connection's own format; its parent is the server application's.
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const { return FDataFormat.get(); }
    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override { return FDataFormat.get(); }
    [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override;
    /// The registration parameters.
    [[nodiscard]] TDruvServerCommandLineZQ* CommandLine() const { return FCommandLine.get(); }
    /// Milliseconds to wait for the registration lock; INFINITE by default.
    [[nodiscard]] std::uint32_t TimeOut() const { return FTimeOut.load(); }
    void SetTimeOut(std::uint32_t value) { FTimeOut.store(value); }
    /// The reason of the running Abort, for the disconnect handlers; empty otherwise.
    [[nodiscard]] const QString& AbortMessage() const { return FAbortMessage; }
    /// The worker thread, or null. Changed only by the server application's actions and the
    /// destructor: read it from the thread that runs them.
    [[nodiscard]] TDruvServerConnectionThreadZQ* Thread() const;

    /// Registers at the gateway (see the class); raises "Connection cannot be opened." when the
    /// registration lock is not obtained within TimeOut, and the RFC library's errors.
    void Open() override;
    /// Only while active: disconnects as after a broken registration, with AbortMessage set for
    /// the disconnect handlers.
    void Abort(const QString& message);

    /// The attached server function of that name (without regard to case), or null.
    [[nodiscard]] TDruvServerFunctionZQ* FindServerFunction(const QString& name) const;
    /// Raises "Server function '%s' was not found." when there is none.
    [[nodiscard]] TDruvServerFunctionZQ* ServerFunctionByName(const QString& name) const;

    void DoBeforeConnect();
    void DoAfterConnect();
    /// The transaction events, each with the connection as sender when it has handlers.
    virtual void DoCheckTID(const QString& tid, TDruvCheckTIDResultZQ& result);
    virtual void DoCommit(const QString& tid);
    virtual void DoRollback(const QString& tid);
    virtual void DoConfirm(const QString& tid);
    /// The idle handlers, without the base's pause: the worker calls it after each listen that
    /// waited a second without a call.
    void DoIdle() override;

protected:
    /// Closes a handle still held (an abort) and forgets it.
    void InternalForceDisconnect() override;

private:
    friend class TDruvServerConnectionThreadZQ;
    friend class TDruvServerConnectionListZQ;
    friend class TDruvServerApplicationZQ;

    /// The part of Open that runs under the registration lock.
    void Register();
    /// Forgets the handle without closing it (the RFC library has closed the registration).
    void DropHandle();

    /// What the selection rules look at, read under the thread lock.
    struct TThreadStatus
    {
        bool HasThread = false;
        bool Terminated = false;
        bool Suspended = false;
        bool Ending = false;
        bool Destroying = false;
    };
    [[nodiscard]] TThreadStatus ThreadStatus() const;

    // The worker thread, guarded by FThreadLock. A thread stays linked until it has finished,
    // so whoever holds the lock sees a connection whose thread, if any, may still run on it.
    [[nodiscard]] std::shared_ptr<TDruvServerConnectionThreadZQ> ThreadRef() const;
    /// Links a new thread; null when the connection is being destroyed or still has one.
    std::shared_ptr<TDruvServerConnectionThreadZQ> NewThread();
    /// Unlinks the thread when it is still the linked one.
    void ReleaseThread(const TDruvServerConnectionThreadZQ* thread);

    TDruvServerMulticastCheckTIDEventZQ FOnCheckTIDEvent;
    TDruvServerMulticastCommitEventZQ FOnCommitEvent;
    TDruvServerMulticastRollbackEventZQ FOnRollbackEvent;
    TDruvServerMulticastConfirmEventZQ FOnConfirmEvent;
    std::unique_ptr<TDruvDataFormatZQ> FDataFormat;
    std::unique_ptr<TDruvServerCommandLineZQ> FCommandLine;
    std::atomic<std::uint32_t> FTimeOut{INFINITE};
    QString FAbortMessage;
    mutable std::mutex FThreadLock;
    std::shared_ptr<TDruvServerConnectionThreadZQ> FThread;
    bool FDestroying = false;
};

/// The worker thread of a server connection: registers it, serves its calls, acknowledges the
/// states the controller requires (through an event counter) and closes the connection when it
/// ends. It waits in the RFC library for a call at most a second at a time, so a required pause
/// or stop is seen within about a second; a paused thread waits on a condition until resumed.
class TDruvServerConnectionThreadZQ final : public TDruvObjectBaseZQ
{
public:
    explicit TDruvServerConnectionThreadZQ(TDruvServerConnectionZQ* connection);
    /// Asks the thread to end, wakes it when paused and waits until it has ended.
    ~TDruvServerConnectionThreadZQ() override;
    TDruvServerConnectionThreadZQ(const TDruvServerConnectionThreadZQ&) = delete;
    TDruvServerConnectionThreadZQ& operator=(const TDruvServerConnectionThreadZQ&) = delete;

    [[nodiscard]] TDruvServerConnectionZQ* Connection() const { return FConnection; }
    [[nodiscard]] TDruvSrvConThreadStateZQ State() const { return FState.load(); }
    /// Paused: waiting to be resumed.
    [[nodiscard]] bool IsSuspended() const;
    /// Told to end, or ended.
    [[nodiscard]] bool IsTerminated() const { return FTerminated.load(); }
    /// The RFC library has closed (or is closing) the registration: the thread ends without
    /// serving again, though its disconnect may still run. A start waits for it and starts anew.
    [[nodiscard]] bool IsEnding() const { return FEnding.load(); }
    /// For the server function callback: a call served on the calling worker for that
    /// registration answered RFC_EXTERNAL_FAILURE, after which the RFC library closes it. The
    /// worker counts as ending from now on, before the caller hears of the failure.
    static void RegistrationClosing(RFC_CONNECTION_HANDLE connection);
    /// The thread's work is done; nothing of it touches the connection any more.
    [[nodiscard]] bool IsFinished() const;

    /// Stores the state; with a counter, the thread acknowledges through it (at most one
    /// acknowledgement may be pending). A thread that has finished acknowledges nothing more,
    /// so the counter is not taken.
    void RequireState(TDruvSrvConThreadStateZQ state, TDruvEventCounterZQ* counter = nullptr);
    /// Starts the thread (once).
    void Start();
    /// Wakes a paused thread.
    void Resume();
    void Terminate() { FTerminated.store(true); }
    /// Until the thread's work is done.
    void WaitFor() const;

    /// The worker thread running on the calling thread, or null.
    [[nodiscard]] static TDruvServerConnectionThreadZQ* Current();

private:
    void Run();
    void Execute();
    /// The result of one listen loop: pause and stop are taken up, a broken registration is
    /// dropped.
    void AfterListen(RFC_RC& code);
    void HandleError(const std::exception& error);
    void RefreshState();
    /// Ends the pending acknowledgement when the required state is still the acknowledged one
    /// (a newer requirement waits for its own); the last one ends any and takes no more.
    void NotifyStateChanged(TDruvSrvConThreadStateZQ acknowledged, bool last = false);
    void TraceLine(const char16_t* text) const;

    TDruvServerConnectionZQ* FConnection;
    std::atomic<TDruvSrvConThreadStateZQ> FState{tsExecuteZQ};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FEnding{false};
    std::mutex FEventCounterLock;
    TDruvEventCounterZQ* FEventCounter = nullptr;
    bool FAcknowledgedLast = false;
    mutable std::mutex FSuspendLock;
    std::condition_variable FResumed;
    bool FSuspended = false;
    mutable std::mutex FFinishLock;
    mutable std::condition_variable FFinishedEvent;
    bool FFinished = false;
    std::thread FThread;
};

/// Server connections (not owned, no duplicates) under a reader/writer lock, and the selection
/// and execution of the server application's actions.
///
/// Selection rules. Actions: start takes a connection without a thread, with a terminated one or
/// with one that is ending (its registration lost); pause one whose thread is neither terminated
/// nor paused; resume one whose thread is paused and not terminated; stop one whose thread is not
/// terminated. States: inactive, no thread; active, a thread not terminated; paused, a thread
/// paused and not terminated.
class TDruvServerConnectionListZQ : public TDruvObjectBaseZQ
{
public:
    TDruvServerConnectionListZQ();
    ~TDruvServerConnectionListZQ() override;
    TDruvServerConnectionListZQ(const TDruvServerConnectionListZQ&) = delete;
    TDruvServerConnectionListZQ& operator=(const TDruvServerConnectionListZQ&) = delete;

    /// Adds each connection not yet present.
    void Add(TDruvServerConnectionZQ* connection);
    void Add(std::span<TDruvServerConnectionZQ* const> connections);
    void Remove(TDruvServerConnectionZQ* connection);
    [[nodiscard]] int Count() const;
    [[nodiscard]] TDruvServerConnectionZQ* GetItem(int index) const;
    [[nodiscard]] std::vector<TDruvServerConnectionZQ*> Items() const;

    /// How many connections qualify; they are added to list when one is given.
    int GetItemsForAction(TDruvSrvAppActionZQ action, TDruvServerConnectionListZQ* list = nullptr) const;
    int GetItemsForState(TDruvSrvAppStateZQ state, TDruvServerConnectionListZQ* list = nullptr) const;
    [[nodiscard]] static bool Qualifies(const TDruvServerConnectionZQ& connection, TDruvSrvAppActionZQ action);
    [[nodiscard]] static bool IsInState(const TDruvServerConnectionZQ& connection, TDruvSrvAppStateZQ state);

    /// Requires the action's state of every listed connection's thread (starting threads for a
    /// start), waits until each has acknowledged, then frees the threads that ended (all of them
    /// for a stop). Connections that no longer qualify are left alone, and a connection destroyed
    /// while the action runs leaves this list. One action runs at a time
    /// in the process; raises on a worker thread (an action there would wait for itself). The
    /// time-out bounds each single wait for an acknowledgement.
    void ExecuteAction(TDruvSrvAppActionZQ action, std::uint32_t timeOut);

private:
    friend class TDruvServerApplicationZQ;

    /// Counts the connections for which qualifies holds; adds them to list when one is given.
    template <class F>
    int Select(F&& qualifies, TDruvServerConnectionListZQ* list) const;

    std::vector<TDruvServerConnectionZQ*> FList;
    mutable std::shared_mutex FSync;
};

#pragma GCC visibility pop
