#pragma once
// The base of the streamable connection components (a client or a server connection wrapped in a
// component), the common base of the components that use a connection, and the hook through
// which a GUI program shows the components' design-time error boxes.

#include "zqDruvCore.h"
#include "components/zqComponent.h"
#include "components/zqFiler.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

#pragma GCC visibility push(default)

/// Error handlers of components: `OnError(sender, error, action)`, the component as sender.
using TDruvErrorEventZQ = std::function<void(TObject* sender, const std::exception& error, TDruvErrorActionZQ& action)>;

/// Active-change handlers `void T::Handler(TObject* sender, bool active)`, called in the order
/// they were added.
class TDruvCoreCompActiveChangeEventZQ : public TDruvMulticastEventOfZQ<TObject*, bool>
{
};

/// Shows an error text in a message box with the error icon. This library draws no windows: a
/// GUI program sets the hook; without one the text goes to standard error.
using TDruvErrorBoxHookZQ = void (*)(const QString& text);
void DruvSetErrorBoxHook(TDruvErrorBoxHookZQ hook);
[[nodiscard]] TDruvErrorBoxHookZQ DruvGetErrorBoxHook();
/// Shows text through the hook (or on standard error).
void DruvShowErrorBox(const QString& text);

/// Owns one RFC connection (the descendant hands it to the constructor: a client or a server
/// connection) for the component's whole life, re-raises its eight events with the component as
/// sender, and keeps the active-change multicast that the components using the connection join.
/// The legacy streamed property "Connected" is read (never written) and goes to ApplyOldConnected.
/// Thread rule: the events run on the thread on which the RFC connection raises them (a server
/// connection's worker); everything else belongs to the thread that owns the form. While a handler
/// runs, the component counts as inside a call (TComponentCallGuard), so the handler may free the
/// component or its form: on another thread the free is carried out on the form's thread once the
/// handler has returned (zqComponent.h).
class TDruvCoreCompCustomConnectionZQ : public TComponent
{
    Q_OBJECT

public:
    [[nodiscard]] const TNotifyEvent& AfterConnect() const { return FAfterConnect; }
    void SetAfterConnect(TNotifyEvent value) { FAfterConnect = std::move(value); }
    [[nodiscard]] const TNotifyEvent& AfterDisconnect() const { return FAfterDisconnect; }
    void SetAfterDisconnect(TNotifyEvent value) { FAfterDisconnect = std::move(value); }
    [[nodiscard]] const TNotifyEvent& BeforeConnect() const { return FBeforeConnect; }
    void SetBeforeConnect(TNotifyEvent value) { FBeforeConnect = std::move(value); }
    [[nodiscard]] const TNotifyEvent& BeforeDisconnect() const { return FBeforeDisconnect; }
    void SetBeforeDisconnect(TNotifyEvent value) { FBeforeDisconnect = std::move(value); }
    [[nodiscard]] const TNotifyEvent& OnIdle() const { return FOnIdle; }
    void SetOnIdle(TNotifyEvent value) { FOnIdle = std::move(value); }
    [[nodiscard]] const TNotifyEvent& OnEnterBusy() const { return FOnEnterBusy; }
    void SetOnEnterBusy(TNotifyEvent value) { FOnEnterBusy = std::move(value); }
    [[nodiscard]] const TNotifyEvent& OnExitBusy() const { return FOnExitBusy; }
    void SetOnExitBusy(TNotifyEvent value) { FOnExitBusy = std::move(value); }
    [[nodiscard]] const TDruvErrorEventZQ& OnError() const { return FOnError; }
    void SetOnError(TDruvErrorEventZQ value) { FOnError = std::move(value); }

    /// Calls the active-change handlers with the component as sender.
    void NotifyActiveChange(bool active);
    template <class T>
    void RegisterActiveChangeHandler(T* object, void (T::*handler)(TObject*, bool))
    {
        FActiveChangeEvent->Add(object, handler);
    }
    template <class T>
    void UnregisterActiveChangeHandler(T* object, void (T::*handler)(TObject*, bool))
    {
        FActiveChangeEvent->Remove(object, handler);
    }

    /// The RFC connection's AllowStartProgram.
    RFC_CONNECTION_HANDLE AllowStartProgram(int argCount, SAP_UC** arguments,
                                            std::span<const RFC_CONNECTION_PARAMETER> connectionParams);

    /// The RFC connection exists and is active.
    [[nodiscard]] bool GetActive() const;
    /// The owned RFC connection.
    [[nodiscard]] TDruvCustomConnectionZQ* CustomRfcConnection() const { return FRfcConnection.get(); }

    void DefineProperties(TFiler& filer) override;

protected:
    /// Takes the RFC connection (never null) and hooks its eight events.
    TDruvCoreCompCustomConnectionZQ(TComponent* owner, std::unique_ptr<TDruvCustomConnectionZQ> rfcConnection);
    /// Unhooks and frees the RFC connection (which closes it).
    ~TDruvCoreCompCustomConnectionZQ() override;

    /// The value of the legacy "Connected" property; nothing here.
    virtual void ApplyOldConnected(bool value);
    /// Around each busy period of the RFC connection; nothing here.
    virtual void InternalBeginBusy() {}
    virtual void InternalEndBusy() {}
    virtual void DoRfcConnectionEnterBusy(TObject* sender);
    virtual void DoRfcConnectionError(TObject* sender, const std::exception& error, TDruvErrorActionZQ& action);
    virtual void DoRfcConnectionExitBusy(TObject* sender);
    virtual void DoRfcConnectionIdle(TObject* sender);

    virtual void DoRfcConnectionBeforeConnect(TObject* sender);
    virtual void DoRfcConnectionAfterConnect(TObject* sender);
    virtual void DoRfcConnectionBeforeDisconnect(TObject* sender);
    virtual void DoRfcConnectionAfterDisconnect(TObject* sender);

private:
    void HookRfcConnection(bool hook);

    std::unique_ptr<TDruvCustomConnectionZQ> FRfcConnection;
    std::unique_ptr<TDruvCoreCompActiveChangeEventZQ> FActiveChangeEvent;
    TNotifyEvent FAfterConnect;
    TNotifyEvent FAfterDisconnect;
    TNotifyEvent FBeforeConnect;
    TNotifyEvent FBeforeDisconnect;
    TNotifyEvent FOnIdle;
    TNotifyEvent FOnEnterBusy;
    TNotifyEvent FOnExitBusy;
    TDruvErrorEventZQ FOnError;
};

/// The common base of the components that use a connection component.
class TDruvCoreCompCustomObjectZQ : public TComponent
{
    Q_OBJECT

public:
    explicit TDruvCoreCompCustomObjectZQ(TComponent* owner) : TComponent(owner) {}
};

/// The prepare, unprepare and error events of a component over a connected object, raised with
/// the component as sender, and the hook that routes the object's events to them.
class TDruvCoreCompObjectEventsZQ
{
public:
    virtual ~TDruvCoreCompObjectEventsZQ() = default;
    TDruvCoreCompObjectEventsZQ(const TDruvCoreCompObjectEventsZQ&) = delete;
    TDruvCoreCompObjectEventsZQ& operator=(const TDruvCoreCompObjectEventsZQ&) = delete;

    [[nodiscard]] const TNotifyEvent& AfterPrepare() const { return FAfterPrepare; }
    void SetAfterPrepare(TNotifyEvent value) { FAfterPrepare = std::move(value); }
    [[nodiscard]] const TNotifyEvent& AfterUnPrepare() const { return FAfterUnPrepare; }
    void SetAfterUnPrepare(TNotifyEvent value) { FAfterUnPrepare = std::move(value); }
    [[nodiscard]] const TNotifyEvent& BeforePrepare() const { return FBeforePrepare; }
    void SetBeforePrepare(TNotifyEvent value) { FBeforePrepare = std::move(value); }
    [[nodiscard]] const TNotifyEvent& BeforeUnPrepare() const { return FBeforeUnPrepare; }
    void SetBeforeUnPrepare(TNotifyEvent value) { FBeforeUnPrepare = std::move(value); }
    [[nodiscard]] const TDruvErrorEventZQ& OnError() const { return FOnError; }
    void SetOnError(TDruvErrorEventZQ value) { FOnError = std::move(value); }

protected:
    /// sender: the component.
    explicit TDruvCoreCompObjectEventsZQ(TComponent* sender) : FSender(sender) {}

    /// Adds (or removes) handlers on the object's four prepare events and its error event.
    void HookObjectEvents(TDruvConnectedObjectZQ& object, bool hook);

    virtual void DoAfterPrepare(TObject* sender);
    virtual void DoAfterUnPrepare(TObject* sender);
    virtual void DoBeforePrepare(TObject* sender);
    virtual void DoBeforeUnPrepare(TObject* sender);
    virtual void DoError(TObject* sender, const std::exception& error, TDruvErrorActionZQ& action);
    /// Runs before every unprepare of the object, ahead of DoBeforeUnPrepare; nothing here.
    virtual void ObjectUnpreparing() {}

    /// Calls handler with the component as sender when assigned, the component inside a call.
    void Raise(const TNotifyEvent& handler) const
    {
        if (handler) {
            const TComponentCallGuard call(FSender);
            handler(FSender);
        }
    }

private:
    void ObjectBeforeUnprepare(TObject* sender);

    TComponent* FSender;
    TNotifyEvent FAfterPrepare;
    TNotifyEvent FAfterUnPrepare;
    TNotifyEvent FBeforePrepare;
    TNotifyEvent FBeforeUnPrepare;
    TDruvErrorEventZQ FOnError;
};

#pragma GCC visibility pop
