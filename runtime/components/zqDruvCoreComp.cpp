/*
 * Implements the process-wide error-box hook and the two bases that connection components and
 * their users share. The connection base takes ownership of an RFC connection and hooks its eight
 * events in the constructor. It relays each event to the matching assignable handler, with the
 * component as sender, while a TComponentCallGuard marks the component as inside a call. The
 * destructor unhooks the events before freeing the connection. The object-events helper does the
 * same for a connected object's four prepare events and its error event, using the sender
 * component it was given at construction.
 */
#include "zqDruvCoreComp.h"

#include <atomic>
#include <cstdio>

namespace {

// Atomic so that a hook set on one thread is read whole by DruvShowErrorBox on any other thread;
// null sends the text to standard error.
std::atomic<TDruvErrorBoxHookZQ> errorBoxHook{nullptr};

} // namespace

void DruvSetErrorBoxHook(TDruvErrorBoxHookZQ hook)
{
    errorBoxHook.store(hook);
}

TDruvErrorBoxHookZQ DruvGetErrorBoxHook()
{
    return errorBoxHook.load();
}

void DruvShowErrorBox(const QString& text)
{
    // Loads the hook once into a local, so the null test and the call use the same pointer even if
    // the hook is replaced at the same moment. Without a hook the text is converted to the local
    // 8-bit encoding and printed with a trailing newline.
    if (TDruvErrorBoxHookZQ hook = errorBoxHook.load())
        hook(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// ---- TDruvCoreCompCustomConnectionZQ ----------------------------------------------------------------

TDruvCoreCompCustomConnectionZQ::TDruvCoreCompCustomConnectionZQ(
    TComponent* owner, std::unique_ptr<TDruvCustomConnectionZQ> rfcConnection)
    : TComponent(owner), FRfcConnection(std::move(rfcConnection))
{
    // Dereferences FRfcConnection at once, so the constructor requires a non-null connection.
    HookRfcConnection(true);
    FActiveChangeEvent = std::make_unique<TDruvCoreCompActiveChangeEventZQ>();
}

TDruvCoreCompCustomConnectionZQ::~TDruvCoreCompCustomConnectionZQ()
{
    // Unhooking before reset means nothing the connection raises while it is freed reaches this
    // component's handlers. The null test keeps HookRfcConnection from dereferencing an empty
    // pointer.
    if (FRfcConnection) {
        HookRfcConnection(false);
        FRfcConnection.reset();
    }
}

void TDruvCoreCompCustomConnectionZQ::HookRfcConnection(bool hook)
{
    TDruvCustomConnectionZQ& c = *FRfcConnection;
    using Self = TDruvCoreCompCustomConnectionZQ;
    // One lambda serves both directions, so Remove receives exactly the object and member-pointer
    // pairs that Add received.
    auto notify = [this, hook](TDruvMulticastNotifyEventZQ& event, void (Self::*handler)(TObject*)) {
        if (hook)
            event.Add(this, handler);
        else
            event.Remove(this, handler);
    };
    notify(c.BeforeDisconnectEvent(), &Self::DoRfcConnectionBeforeDisconnect);
    notify(c.AfterDisconnectEvent(), &Self::DoRfcConnectionAfterDisconnect);
    notify(c.BeforeConnectEvent(), &Self::DoRfcConnectionBeforeConnect);
    notify(c.AfterConnectEvent(), &Self::DoRfcConnectionAfterConnect);
    // The bound member pointers dispatch virtually, so descendants' overrides run.
    notify(c.OnIdleEvent(), &Self::DoRfcConnectionIdle);
    notify(c.OnEnterBusyEvent(), &Self::DoRfcConnectionEnterBusy);
    notify(c.OnExitBusyEvent(), &Self::DoRfcConnectionExitBusy);
    // The error event takes a handler with a different signature (sender, exception, action), so
    // it cannot go through the notify lambda.
    if (hook)
        c.OnErrorEvent().Add(this, &Self::DoRfcConnectionError);
    else
        c.OnErrorEvent().Remove(this, &Self::DoRfcConnectionError);
}

void TDruvCoreCompCustomConnectionZQ::DefineProperties(TFiler& filer)
{
    TComponent::DefineProperties(filer);
    // Registers a reader and no writer ({}) for the legacy "Connected" property: old forms that
    // store it load, its value goes to ApplyOldConnected, and it is never written back.
    filer.DefineProperty(QStringLiteral("Connected"), [this](TReader& reader) { ApplyOldConnected(reader.ReadBoolean()); },
                         {}, false);
}

void TDruvCoreCompCustomConnectionZQ::ApplyOldConnected(bool /*value*/)
{
}

void TDruvCoreCompCustomConnectionZQ::NotifyActiveChange(bool active)
{
    FActiveChangeEvent->Call(this, active);
}

RFC_CONNECTION_HANDLE TDruvCoreCompCustomConnectionZQ::AllowStartProgram(
    int argCount, SAP_UC** arguments, std::span<const RFC_CONNECTION_PARAMETER> connectionParams)
{
    return FRfcConnection->AllowStartProgram(argCount, arguments, connectionParams);
}

bool TDruvCoreCompCustomConnectionZQ::GetActive() const
{
    // The pointer is tested first because the destructor resets FRfcConnection; after that,
    // GetActive returns false instead of dereferencing null.
    return FRfcConnection && FRfcConnection->Active();
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionBeforeConnect(TObject* /*sender*/)
{
    // The guard lasts for the whole handler call, so a handler that frees the component or its
    // form has the free deferred until the guard ends.
    const TComponentCallGuard call(this);
    if (FBeforeConnect)
        FBeforeConnect(this);
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionAfterConnect(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    if (FAfterConnect)
        FAfterConnect(this);
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionBeforeDisconnect(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    if (FBeforeDisconnect)
        FBeforeDisconnect(this);
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionAfterDisconnect(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    if (FAfterDisconnect)
        FAfterDisconnect(this);
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionEnterBusy(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    // Once destruction has begun, both busy relays skip the descendant hook and the handler. A
    // busy period that started earlier therefore gets no InternalEndBusy.
    if (ComponentState().testFlag(csDestroying))
        return;
    InternalBeginBusy();
    if (FOnEnterBusy)
        FOnEnterBusy(this);
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionExitBusy(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    if (ComponentState().testFlag(csDestroying))
        return;
    InternalEndBusy();
    if (FOnExitBusy)
        FOnExitBusy(this);
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionError(TObject* /*sender*/, const std::exception& error,
                                                           TDruvErrorActionZQ& action)
{
    const TComponentCallGuard call(this);
    // The handler may change action; with no handler, action keeps whatever value the connection
    // gave it.
    if (FOnError)
        FOnError(this, error, action);
}

void TDruvCoreCompCustomConnectionZQ::DoRfcConnectionIdle(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    // Unlike the busy relays, only the handler is skipped during destruction; there is no
    // descendant hook to skip here.
    if (FOnIdle && !ComponentState().testFlag(csDestroying))
        FOnIdle(this);
}

// ---- TDruvCoreCompObjectEventsZQ --------------------------------------------------------------------

void TDruvCoreCompObjectEventsZQ::HookObjectEvents(TDruvConnectedObjectZQ& object, bool hook)
{
    using Self = TDruvCoreCompObjectEventsZQ;
    auto notify = [this, hook](TDruvMulticastNotifyEventZQ& event, void (Self::*handler)(TObject*)) {
        if (hook)
            event.Add(this, handler);
        else
            event.Remove(this, handler);
    };
    notify(object.AfterPrepareEvent(), &Self::DoAfterPrepare);
    notify(object.AfterUnprepareEvent(), &Self::DoAfterUnPrepare);
    notify(object.BeforePrepareEvent(), &Self::DoBeforePrepare);
    // Before-unprepare goes through ObjectBeforeUnprepare instead of straight to
    // DoBeforeUnPrepare, so that ObjectUnpreparing runs first.
    notify(object.BeforeUnprepareEvent(), &Self::ObjectBeforeUnprepare);
    if (hook)
        object.OnErrorEvent().Add(this, &Self::DoError);
    else
        object.OnErrorEvent().Remove(this, &Self::DoError);
}

void TDruvCoreCompObjectEventsZQ::ObjectBeforeUnprepare(TObject* sender)
{
    // The descendant's cleanup runs before the user's BeforeUnPrepare handler sees the event.
    ObjectUnpreparing();
    DoBeforeUnPrepare(sender);
}

void TDruvCoreCompObjectEventsZQ::DoAfterPrepare(TObject* /*sender*/)
{
    // Raise does nothing for an unassigned handler and takes the call guard only when a handler
    // actually runs.
    Raise(FAfterPrepare);
}

void TDruvCoreCompObjectEventsZQ::DoAfterUnPrepare(TObject* /*sender*/)
{
    Raise(FAfterUnPrepare);
}

void TDruvCoreCompObjectEventsZQ::DoBeforePrepare(TObject* /*sender*/)
{
    Raise(FBeforePrepare);
}

void TDruvCoreCompObjectEventsZQ::DoBeforeUnPrepare(TObject* /*sender*/)
{
    Raise(FBeforeUnPrepare);
}

void TDruvCoreCompObjectEventsZQ::DoError(TObject* /*sender*/, const std::exception& error, TDruvErrorActionZQ& action)
{
    // The guard and the sender are both FSender, the component given at construction, not the
    // object that raised the error.
    const TComponentCallGuard call(FSender);
    if (FOnError)
        FOnError(FSender, error, action);
}
