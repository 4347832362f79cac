#pragma once
// Part of the core unit (include zqDruvCore.h): the connection base of client and server
// connections (handle, events, busy counter, attribute snapshot, detected data format, the list of
// connected objects), the connection parameters, and the connected objects that work over a
// connection and must be prepared before use.

#include "zqDruvCoreFormatter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#pragma GCC visibility push(default)

class TDruvConnectedObjectZQ;

/// What an error handler decides: only eaSilence swallows an error.
enum TDruvErrorActionZQ { eaDefault, eaReRaise, eaSilence };

/// Error handlers `void T::Handler(TObject* sender, const std::exception& error, TDruvErrorActionZQ&
/// action)`, called in registration order with the same action variable (each sees the action
/// left by the previous one; there is no early stop).
class TDruvMulticastErrorEventZQ : public TDruvMulticastEventOfZQ<TObject*, const std::exception&, TDruvErrorActionZQ&>
{
};

enum TDruvTreeStateZQ { tsUndefinedZQ, tsFalseZQ, tsTrueZQ };

/// A copy of the RFC library's attributes of a connection, with its texts.
class TDruvConnectionAttributesZQ : public TObject
{
public:
    TDruvConnectionAttributesZQ();
    /// Copies the record and forgets the cached IsPartnerOlder46D.
    void Initialize(const RFC_ATTRIBUTES& attributes);
    [[nodiscard]] const RFC_ATTRIBUTES& Attributes() const { return FAttributes; }

    [[nodiscard]] QString Destination() const;
    [[nodiscard]] QString OwnHost() const;
    [[nodiscard]] QString PartnerHost() const;
    [[nodiscard]] QString SystemNumber() const;
    [[nodiscard]] QString SystemID() const;
    [[nodiscard]] QString Client() const;
    [[nodiscard]] QString User() const;
    [[nodiscard]] QString Language() const;
    [[nodiscard]] QString Trace() const;
    [[nodiscard]] QString ISOLanguage() const;
    [[nodiscard]] QString OwnCodePage() const;
    [[nodiscard]] QString PartnerCodepage() const;
    [[nodiscard]] QString RfcRole() const;
    [[nodiscard]] QString OwnType() const;
    [[nodiscard]] QString OwnRel() const;
    [[nodiscard]] QString PartnerType() const;
    [[nodiscard]] QString PartnerRel() const;
    [[nodiscard]] QString KernelRel() const;
    [[nodiscard]] QString CPICConvID() const;
    [[nodiscard]] QString OwnCodepagePCS() const;
    [[nodiscard]] QString PCS() const;
    [[nodiscard]] QString RealPartnerCodepage() const;
    [[nodiscard]] QString ProgName() const;
    /// True for an R/2 or R/3 partner (type 4 or lower) whose release (its first three
    /// characters, upper case) sorts before "46D"; computed once per snapshot.
    [[nodiscard]] bool IsPartnerOlder46D() const;

private:
    RFC_ATTRIBUTES FAttributes{};
    mutable TDruvTreeStateZQ FIsPartnerOlder46D = tsUndefinedZQ;
};

/// The ordered name/value list that becomes the RFC library's array of connection parameters.
class TDruvConnectionParamsZQ : public TObject
{
public:
    struct TParam
    {
        QString Name;
        QString Value;
    };

    /// Names may repeat; the order of adding is the order of the array.
    void Add(const QString& name, const QString& value) { FParams.push_back({name, value}); }
    [[nodiscard]] bool IsEmpty() const { return FParams.empty(); }
    [[nodiscard]] int Count() const { return int(FParams.size()); }
    [[nodiscard]] const TParam& Params(int index) const { return FParams.at(std::size_t(index)); }
    /// One element per pair; the pointers address the texts held here (an empty text is null),
    /// valid while the list exists unchanged: build it right before the call that consumes it.
    [[nodiscard]] std::vector<RFC_CONNECTION_PARAMETER> AsArray() const;

private:
    std::vector<TParam> FParams;
};

/// Base of the client and server connections. Opening is the descendants'; closing and the forced
/// disconnect fire a fixed order of events and unprepare the connected objects. The object list is
/// under a re-entrant lock, held while the objects are prepared, unprepared or detached: the walk
/// goes over a copy of the list and skips objects that left it meanwhile, so an object's event
/// handler may free or detach other objects (on the walking thread). The active flag and the busy
/// counter may be read from any thread; everything else belongs to the thread that drives the
/// connection (a client connection also serialises its calls, see its header).
class TDruvCustomConnectionZQ : public TDruvLibraryClientZQ,
                                public IDruvDataFormatProviderZQ,
                                public IDruvConnectionDataFormatZQ
{
public:
    TDruvCustomConnectionZQ();
    /// Detaches every connected object; does not close the RFC connection (descendants do).
    ~TDruvCustomConnectionZQ() override;

    [[nodiscard]] TDruvMulticastNotifyEventZQ& BeforeConnectEvent() { return FBeforeConnectEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& AfterConnectEvent() { return FAfterConnectEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& BeforeDisconnectEvent() { return FBeforeDisconnectEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& AfterDisconnectEvent() { return FAfterDisconnectEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& OnIdleEvent() { return FOnIdleEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& OnEnterBusyEvent() { return FOnEnterBusyEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& OnExitBusyEvent() { return FOnExitBusyEvent; }
    [[nodiscard]] TDruvMulticastErrorEventZQ& OnErrorEvent() { return FOnErrorEvent; }

    [[nodiscard]] RFC_CONNECTION_HANDLE Handle() const { return FHandle.load(std::memory_order_acquire); }
    [[nodiscard]] bool Active() const { return FActive.load(); }
    [[nodiscard]] TDruvConnectionAttributesZQ* Attributes() const { return FAttributes.get(); }
    [[nodiscard]] bool Busy() const { return FBusyCount > 0; }
    [[nodiscard]] int ObjectCount() const;
    /// Raises the list error for a bad index.
    [[nodiscard]] TDruvConnectedObjectZQ* GetObjects(int index) const;

    /// "To perform this operation the connection must be inactive." / "... must be active."
    void CheckInactive() const;
    void CheckActive() const;
    /// Counts busy brackets; the enter-busy handlers fire on the step from 0 to 1, the exit-busy
    /// handlers on the step back. Unbalanced exits never drive the count below 0. An enter whose
    /// handler raises is taken back (without exit handlers) before the error passes; an exit
    /// whose handler raises has left the state all the same.
    void EnterBusyState();
    void ExitBusyState();
    /// The error handlers, with the connection as sender; raises nothing itself.
    virtual void DoError(const std::exception& error, TDruvErrorActionZQ& action);
    /// A 1 ms sleep, then the idle handlers.
    virtual void DoIdle();
    /// Base values: little endian, IEEE, one byte per character.
    virtual void DoDetectActualDataFormat();
    [[nodiscard]] TDruvIntTypeZQ DetectedIntType() const { return FDetectedIntType; }
    [[nodiscard]] TDruvFloatTypeZQ DetectedFloatType() const { return FDetectedFloatType; }
    [[nodiscard]] TDruvBytesPerCharZQ DetectedBytesPerChar() const { return FDetectedBytesPerChar; }

    // The data-format provider and the connection's detected values (no reference counting).
    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override { return TDruvObjectZQ::GetDataFormat(); }
    [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override
    {
        return TDruvObjectZQ::GetParentDataFormat();
    }
    [[nodiscard]] IDruvConnectionDataFormatZQ* GetConnectionDataFormat() const override
    {
        return const_cast<TDruvCustomConnectionZQ*>(this);
    }
    [[nodiscard]] TDruvIntTypeZQ GetDetectedIntType() const override { return FDetectedIntType; }
    [[nodiscard]] TDruvFloatTypeZQ GetDetectedFloatType() const override { return FDetectedFloatType; }
    [[nodiscard]] TDruvBytesPerCharZQ GetDetectedBytesPerChar() const override { return FDetectedBytesPerChar; }

    /// Called only by the connected object's SetConnection.
    void AddObject(TDruvConnectedObjectZQ* object);
    void RemoveObject(TDruvConnectedObjectZQ* object);
    void PrepareObjects();
    void UnprepareObjects();
    /// Detaches the objects from the last to the first (each unprepares and leaves the list).
    void DisconnectObjects();
    /// The first object of class C (or a descendant) whose name matches without regard to case.
    template <class C = TDruvConnectedObjectZQ>
    [[nodiscard]] C* FindConnectedObject(const QString& name) const;
    /// Raises "Server function '%s' was not found." when there is none.
    template <class C = TDruvConnectedObjectZQ>
    [[nodiscard]] C* ConnectedObjectByName(const QString& name) const;

    virtual void Open() = 0;
    /// Requires an active connection; before-disconnect handlers, objects unprepared,
    /// InternalClose, RfcCloseConnection, state reset, after-disconnect handlers (not when the
    /// close failed); all inside a busy bracket.
    virtual void Close();
    /// For a broken connection: as Close without the active check and without calling the RFC
    /// library. The connection ends up inactive even when a handler or an object fails.
    void ForceDisconnect();

    /// Whether the partner type is below 6 (raises zq::EConvertError for a type that is no
    /// number). A null connection counts as old (TDruvDataTypeHelperZQ asks with a pointer).
    [[nodiscard]] bool IsOldSystem() const;
    RFC_CONNECTION_HANDLE AllowStartProgram(int argCount, SAP_UC** arguments,
                                            std::span<const RFC_CONNECTION_PARAMETER> connectionParams);

protected:
    void SetHandle(RFC_CONNECTION_HANDLE handle) { FHandle.store(handle, std::memory_order_release); }
    void SetActive(bool value) { FActive.store(value); }
    void InternalOnUnload() override;
    virtual void InternalClose() {}
    virtual void InternalForceDisconnect() {}
    virtual void DoEnterBusy();
    virtual void DoExitBusy();
    void DoBeforeDisconnect();
    void DoAfterDisconnect();

    TDruvIntTypeZQ FDetectedIntType = itAutoDetect;
    TDruvFloatTypeZQ FDetectedFloatType = ftAutoDetect;
    TDruvBytesPerCharZQ FDetectedBytesPerChar = bcAutoDetect;

private:
    /// No handle, inactive, nothing detected.
    void ResetConnection();
    /// Calls step on every object of the list as it is now that is still in the list when its
    /// turn comes; the list lock is held throughout.
    template <class F>
    void ForEachObject(F&& step);

    // An object prepares and unprepares under the list lock, as the connection's own walks do.
    friend class TDruvConnectedObjectZQ;

    std::vector<TDruvConnectedObjectZQ*> FObjectList;
    /// Counts removals from the list, so a walk needs a look-up only after one.
    std::uint64_t FObjectRemovals = 0;
    mutable std::recursive_mutex FObjectListSync;
    TDruvMulticastNotifyEventZQ FBeforeConnectEvent;
    TDruvMulticastNotifyEventZQ FAfterConnectEvent;
    TDruvMulticastNotifyEventZQ FBeforeDisconnectEvent;
    TDruvMulticastNotifyEventZQ FAfterDisconnectEvent;
    TDruvMulticastNotifyEventZQ FOnIdleEvent;
    TDruvMulticastNotifyEventZQ FOnEnterBusyEvent;
    TDruvMulticastNotifyEventZQ FOnExitBusyEvent;
    TDruvMulticastErrorEventZQ FOnErrorEvent;
    // Threads that call through one connection at once each enter and leave the busy state.
    std::atomic<int> FBusyCount{0};
    // Read by other threads: a server's transaction callbacks find their connection by handle.
    std::atomic<RFC_CONNECTION_HANDLE> FHandle{nullptr};
    // Read by callers' threads before they take a client connection's call lock.
    std::atomic<bool> FActive{false};
    std::unique_ptr<TDruvConnectionAttributesZQ> FAttributes;
};

/// Base of everything that works over a connection and must be prepared first (client and server
/// functions, the table-reading transfer). Belongs to at most one connection and stands in its
/// object list; its name is upper case; its data format's parent is the connection's. Used by the
/// thread that drives its connection.
class TDruvConnectedObjectZQ : public TDruvLibraryClientZQ, public IDruvDataFormatProviderZQ
{
public:
    /// The provider that the object hands to its collections, tables and adapters. After the
    /// object is gone (Dispose) it answers null to every question.
    class TDataFormatProvider final : public TObject, public IDruvDataFormatProviderZQ, public IDruvDisposableZQ
    {
    public:
        explicit TDataFormatProvider(TDruvConnectedObjectZQ* object) : FObject(object) {}
        [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override;
        [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override;
        [[nodiscard]] IDruvConnectionDataFormatZQ* GetConnectionDataFormat() const override;
        void Dispose() override { FObject = nullptr; }

    private:
        TDruvConnectedObjectZQ* FObject;
    };

    TDruvConnectedObjectZQ();
    ~TDruvConnectedObjectZQ() override;

    [[nodiscard]] const QString& Name() const { return FName; }
    /// Stores the name in upper case (ASCII letters); a different name unprepares first.
    virtual void SetName(const QString& value);
    [[nodiscard]] TDruvCustomConnectionZQ* Connection() const { return FConnection; }
    /// Leaves the old connection's list, unprepares (against the old connection) and joins the new
    /// one. The move completes even when unpreparing fails (the error passes afterwards), so the
    /// object never keeps naming a connection whose list it has left.
    void SetConnection(TDruvCustomConnectionZQ* value);
    [[nodiscard]] bool Prepared() const { return FPrepared; }
    void SetPrepared(bool value);
    [[nodiscard]] bool Busy() const { return FBusy; }
    void Prepare();
    void Unprepare();
    /// "Connection for RFC object '%s' is undefined." or the connection's CheckActive.
    void CheckConnected() const;
    /// "RFC object '%s' must be prepared." / "RFC object '%s' must be unprepared."
    void CheckPrepared() const;
    void CheckNotPrepared() const;

    [[nodiscard]] const TDruvDataFormatProviderRefZQ& GetDataFormatProvider() const;
    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override { return GetDataFormatProvider()->GetDataFormat(); }
    [[nodiscard]] TDruvDataFormatZQ* GetParentDataFormat() const override
    {
        return GetDataFormatProvider()->GetParentDataFormat();
    }
    [[nodiscard]] IDruvConnectionDataFormatZQ* GetConnectionDataFormat() const override
    {
        return GetDataFormatProvider()->GetConnectionDataFormat();
    }

    [[nodiscard]] TDruvMulticastNotifyEventZQ& BeforePrepareEvent() { return FBeforePrepareEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& AfterPrepareEvent() { return FAfterPrepareEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& BeforeUnprepareEvent() { return FBeforeUnprepareEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& AfterUnprepareEvent() { return FAfterUnprepareEvent; }
    [[nodiscard]] TDruvMulticastErrorEventZQ& OnErrorEvent() { return FOnErrorEvent; }

    /// Marks the object busy and enters the connection's busy state; both need a connection. A
    /// failing enter leaves neither busy.
    virtual void EnterBusyState();
    /// Leaves both, also when the connection's exit handler raises (the error then passes).
    virtual void ExitBusyState();
    /// The connection's idle handling.
    virtual void DoIdle();
    /// The connection's error handlers first; then, while the action is still eaDefault, the
    /// object's own. Raises nothing: callers re-raise unless the action is eaSilence.
    virtual void DoError(const std::exception& error, TDruvErrorActionZQ& action);

protected:
    /// Marks the object prepared; descendants do their RFC work first.
    virtual void InternalPrepare() { FPrepared = true; }
    virtual void InternalUnprepare() { FPrepared = false; }

private:
    QString FName;
    TDruvCustomConnectionZQ* FConnection = nullptr;
    bool FBusy = false;
    bool FPrepared = false;
    std::unique_ptr<TDruvDataFormatZQ> FDataFormat;
    mutable TDruvDataFormatProviderRefZQ FDataFormatProvider;
    TDruvMulticastNotifyEventZQ FBeforePrepareEvent;
    TDruvMulticastNotifyEventZQ FAfterPrepareEvent;
    TDruvMulticastNotifyEventZQ FBeforeUnprepareEvent;
    TDruvMulticastNotifyEventZQ FAfterUnprepareEvent;
    TDruvMulticastErrorEventZQ FOnErrorEvent;
};

template <class C>
C* TDruvCustomConnectionZQ::FindConnectedObject(const QString& name) const
{
    std::lock_guard guard(FObjectListSync);
    for (TDruvConnectedObjectZQ* object : FObjectList) {
        if (auto* typed = dynamic_cast<C*>(object); typed && object->Name().compare(name, Qt::CaseInsensitive) == 0)
            return typed;
    }
    return nullptr;
}

template <class C>
C* TDruvCustomConnectionZQ::ConnectedObjectByName(const QString& name) const
{
    if (C* object = FindConnectedObject<C>(name))
        return object;
    throw EDruvExceptionZQ(QStringLiteral("Server function '%1' was not found.").arg(name));
}

/// Runs body inside the busy state of a connection or connected object: entered first, left on
/// every path (a busy state left in a destructor could not report an exit handler's error). An
/// error of leaving reaches the caller when body succeeded; when body raised, that error goes on
/// and the other is traced. Answers body's result.
template <class T, class F>
decltype(auto) DruvInBusyState(T& object, F&& body)
{
    object.EnterBusyState();
    auto leaveAfterError = [&object]() noexcept {
        try {
            object.ExitBusyState();
        } catch (const std::exception& error) {
            object.Trace(QStringLiteral("Leaving the busy state failed: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            object.Trace(QStringLiteral("Leaving the busy state failed"));
        }
    };
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        try {
            body();
        } catch (...) {
            leaveAfterError();
            throw;
        }
        object.ExitBusyState();
    } else {
        std::invoke_result_t<F&> result = [&]() -> std::invoke_result_t<F&> {
            try {
                return body();
            } catch (...) {
                leaveAfterError();
                throw;
            }
        }();
        object.ExitBusyState();
        return result;
    }
}

#pragma GCC visibility pop
