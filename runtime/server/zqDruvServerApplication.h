#pragma once
// The server application: the process-wide owner of the server connections, and the event
// counter through which worker threads acknowledge state changes.

#include "zqDruvServerConnection.h"

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#pragma GCC visibility push(default)

/// Pending acknowledgements: the controller begins one event per addressed thread, each thread
/// ends its own, and Wait returns when all have ended.
class TDruvEventCounterZQ final : public TObject
{
public:
    void BeginEvent();
    void EndEvent();
    /// Returns only when every begun event has ended. Each single wait for the next end lasts at
    /// most timeOut milliseconds (INFINITE: no bound) and is followed by another check, so the
    /// time-out never ends the call early.
    void Wait(std::uint32_t timeOut);
    [[nodiscard]] std::uint32_t Count() const;

private:
    mutable std::mutex FCountChangeLock;
    std::condition_variable FEvent;
    std::uint32_t FCount = 0;
    bool FSignalled = false;
};

/// The single owner of all server connections. It starts, pauses, resumes and stops their worker
/// threads and waits until each thread has acknowledged; it serialises gateway registrations
/// with one lock, holds the data format every server connection inherits from, and, with
/// UseTransactionControl, installs the RFC library's transaction callbacks once for the process
/// and routes each to the server connection whose handle it names.
///
/// Thread rule: the actions (Start, Pause, Resume, Stop) block the calling thread until every
/// addressed worker has acknowledged; one runs at a time, and calling one on a worker thread
/// raises. No lock is held while an action waits, so handlers on the workers may create and
/// destroy connections and set UseTransactionControl (which raises there). The queries may be
/// called from any thread.
class TDruvServerApplicationZQ final : public TDruvObjectBaseZQ
{
public:
    /// The application, created on first use (which loads the RFC library).
    static TDruvServerApplicationZQ* Instance();
    /// Stops every connection, uninstalls the transaction callbacks and unloads the RFC library.
    ~TDruvServerApplicationZQ() override;
    TDruvServerApplicationZQ(const TDruvServerApplicationZQ&) = delete;
    TDruvServerApplicationZQ& operator=(const TDruvServerApplicationZQ&) = delete;

    // -- the connections
    void AddConnection(TDruvServerConnectionZQ* connection);
    void RemoveConnection(TDruvServerConnectionZQ* connection);
    [[nodiscard]] int ConnectionCount() const;
    [[nodiscard]] TDruvServerConnectionZQ* Connections(int index) const;
    [[nodiscard]] TDruvServerConnectionListZQ* ConnectionList() const { return FConnectionList.get(); }
    /// The connection registered under the handle, or null.
    [[nodiscard]] TDruvServerConnectionZQ* FindConnection(RFC_CONNECTION_HANDLE handle) const;
    /// Raises "Server connection not found." when there is none.
    [[nodiscard]] TDruvServerConnectionZQ* ConnectionByHandle(RFC_CONNECTION_HANDLE handle) const;

    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const { return FDataFormat.get(); }
    /// Milliseconds that bound each single wait of an action; INFINITE by default.
    [[nodiscard]] std::uint32_t TimeOut() const { return FTimeOut.load(); }
    void SetTimeOut(std::uint32_t value) { FTimeOut.store(value); }

    // -- state
    /// No connection has a live worker thread.
    [[nodiscard]] bool Terminated() const;
    /// Every connection is paused (true without connections).
    [[nodiscard]] bool Suspended() const;
    [[nodiscard]] bool CanStart() const;
    [[nodiscard]] bool CanPause() const;
    [[nodiscard]] bool CanResume() const;
    [[nodiscard]] bool CanStop() const;

    // -- actions; the forms without connections act on all of them
    void Start();
    void Start(std::span<TDruvServerConnectionZQ* const> connections);
    void Start(std::initializer_list<TDruvServerConnectionZQ*> connections);
    void Start(const TDruvServerConnectionListZQ& connections);
    void Pause();
    void Resume();
    void Stop();
    void Stop(std::span<TDruvServerConnectionZQ* const> connections);
    void Stop(std::initializer_list<TDruvServerConnectionZQ*> connections);
    void Stop(const TDruvServerConnectionListZQ& connections);

    // -- transaction control
    [[nodiscard]] bool UseTransactionControl() const { return FUseTransactionControl.load(); }
    /// Raises "Cannot set UseTransactionControl value when the server application is running."
    /// unless Terminated, at once (also on a worker thread, whose own thread runs); otherwise it
    /// waits for a running action of another thread and checks again.
    void SetUseTransactionControl(bool value);
    /// Installs the four callbacks unless they are; they count as installed only once the RFC
    /// library took them, so a failed install raises and is tried again at the next start.
    void InstallTransactionControl();
    void UninstallTransactionControl();
    [[nodiscard]] bool HasTransactionControl() const;

    /// The RFC library's transaction callbacks, routed by handle to the connection's events. None
    /// raises: a handle that no connection holds, or a failing handler, answers
    /// RFC_EXTERNAL_FAILURE for check and commit (so the sender retries), and RFC_OK, traced, for
    /// rollback and confirm.
    RFC_RC CheckTIDHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid);
    RFC_RC CommitHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid);
    RFC_RC RollbackHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid);
    RFC_RC ConfirmHandler(RFC_CONNECTION_HANDLE handle, const SAP_UC* tid);
    /// The RFC code of a check result: 0, 16 (already executed) or 15.
    [[nodiscard]] static RFC_RC CheckResultCode(TDruvCheckTIDResultZQ result);

    // -- the registration lock (one registration at a time in the process)
    /// False when the lock is not obtained within timeOut milliseconds.
    [[nodiscard]] bool AcquireRegistration(std::uint32_t timeOut);
    void ReleaseRegistration();

    /// "Start", "Pause", "Resume", "Stop".
    [[nodiscard]] static QString ActionName(TDruvSrvAppActionZQ action);

private:
    friend class TDruvServerConnectionListZQ;
    friend class TDruvServerConnectionZQ;
    class TUnit;
    friend class TUnit;
    class TActionScope;
    friend class TActionScope;

    TDruvServerApplicationZQ();
    /// The connections of the list that qualify, traced, and the action on them.
    void ExecuteAction(TDruvSrvAppActionZQ action, const TDruvServerConnectionListZQ& connections);
    /// The action on a list of qualifying connections (TDruvServerConnectionListZQ::ExecuteAction).
    void RunAction(TDruvServerConnectionListZQ& list, TDruvSrvAppActionZQ action, std::uint32_t timeOut);
    void StartList(const TDruvServerConnectionListZQ& connections);
    void StopList(const TDruvServerConnectionListZQ& connections);
    /// Raises when called on a worker thread of a server connection.
    void CheckNotWorker(TDruvSrvAppActionZQ action) const;
    [[nodiscard]] int CountInState(TDruvSrvAppStateZQ state) const;
    /// The application if it exists (null before its creation and after its destruction).
    [[nodiscard]] static TDruvServerApplicationZQ* Existing();
    /// The transaction callbacks' common frame: traces, finds the connection, runs step,
    /// answers failureCode on any error.
    template <class Step>
    RFC_RC RunTransactionStep(const char16_t* name, RFC_CONNECTION_HANDLE handle, const SAP_UC* tid,
                              RFC_RC failureCode, Step&& step);

    std::unique_ptr<TDruvServerConnectionListZQ> FConnectionList;
    std::unique_ptr<TDruvDataFormatZQ> FDataFormat;
    std::atomic<std::uint32_t> FTimeOut{INFINITE};
    std::atomic<bool> FUseTransactionControl{false};
    bool FHasTransactionControl = false;
    mutable std::mutex FTransactionControlLock;
    std::unique_ptr<TDruvFuncWrapperZQ> FCheckTIDWrapper;
    std::unique_ptr<TDruvFuncWrapperZQ> FCommitWrapper;
    std::unique_ptr<TDruvFuncWrapperZQ> FRollbackWrapper;
    std::unique_ptr<TDruvFuncWrapperZQ> FConfirmWrapper;
    // The registration lock (a semaphore of count 1): taken, released and waited for.
    std::mutex FListenerLock;
    std::condition_variable FListenerFree;
    bool FListenerTaken = false;
    /// One action at a time: the thread running one (re-entered by the action's own steps), none
    /// while idle. Guarded by FActionStateLock, which is held only to read or change it, never
    /// while an action waits for its workers; FActionEnded wakes those waiting for their turn.
    std::mutex FActionStateLock;
    std::condition_variable FActionEnded;
    std::thread::id FActionOwner;
    /// The list the running action works on; guarded by the connection list's lock, so a
    /// connection destroyed meanwhile leaves it too.
    TDruvServerConnectionListZQ* FSelection = nullptr;
};

/// The server application (TDruvServerApplicationZQ::Instance).
TDruvServerApplicationZQ* DruvServerApplication();

#pragma GCC visibility pop
