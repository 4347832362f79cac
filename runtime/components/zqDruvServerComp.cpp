/*
 * Implements the server connection component, the streamed wrapper of its command line, and the
 * served function component. The connection component creates a server connection and exposes that
 * connection's command line through the wrapper. It relays check-TID, confirm, commit and rollback
 * with itself as sender under a call guard. The function component owns a server function whose
 * DoExecute calls back into the component. It binds to a connection component through
 * RebindConnection and holds a Prepared value read from a form until the connection is able to
 * accept it. Both components stop the registration's worker in BeforeDestruction before anything
 * is unprepared or unbound; the function component does this only when its connection is being
 * freed too.
 */
#include "zqDruvServerComp.h"
#include "zqDruvCompInternal.h"

// ---- TDruvServerCompCommandLineZQ -------------------------------------------------------------------

void TDruvServerCompCommandLineZQ::DefineProperties(TFiler& filer)
{
    // The base call keeps the inherited defined properties. The legacy RFC_TRACE boolean goes to
    // ReadRfcTrace and, having no writer, is never stored again.
    TPersistent::DefineProperties(filer);
    filer.DefineProperty(QStringLiteral("RFC_TRACE"),
                         [this](TReader& reader) { FCommandLine->ReadRfcTrace(reader.ReadBoolean()); }, {}, false);
}

// ---- TDruvServerCompConnectionZQ --------------------------------------------------------------------

TDruvServerCompConnectionZQ::TDruvServerCompConnectionZQ(TComponent* owner)
    : TDruvCoreCompCustomConnectionZQ(owner, std::make_unique<TDruvServerConnectionZQ>())
{
    RegisterPersistentGadget<TDruvServerCompCommandLineZQ>();
    // The wrapper holds a raw pointer to the connection's command line. This member is destroyed
    // before the base destructor frees the connection, so the pointer never dangles while the
    // wrapper lives.
    FStreamedCommandLine = std::make_unique<TDruvServerCompCommandLineZQ>(RfcConnection()->CommandLine());
    TDruvServerConnectionZQ& c = *RfcConnection();
    // These four transaction events are hooked here, not in the base's HookRfcConnection; the
    // destructor removes the same four pairs.
    c.OnCheckTIDEvent().Add(this, &TDruvServerCompConnectionZQ::DoCheckTID);
    c.OnConfirmEvent().Add(this, &TDruvServerCompConnectionZQ::DoConfirm);
    c.OnCommitEvent().Add(this, &TDruvServerCompConnectionZQ::DoCommit);
    c.OnRollbackEvent().Add(this, &TDruvServerCompConnectionZQ::DoRollback);
}

TDruvServerCompConnectionZQ::~TDruvServerCompConnectionZQ()
{
    // Runs before the base destructor, so the connection still exists when the handlers are
    // removed.
    TDruvServerConnectionZQ& c = *RfcConnection();
    c.OnCheckTIDEvent().Remove(this, &TDruvServerCompConnectionZQ::DoCheckTID);
    c.OnConfirmEvent().Remove(this, &TDruvServerCompConnectionZQ::DoConfirm);
    c.OnCommitEvent().Remove(this, &TDruvServerCompConnectionZQ::DoCommit);
    c.OnRollbackEvent().Remove(this, &TDruvServerCompConnectionZQ::DoRollback);
}

namespace {

// Stops the registration's worker while a component is freed, so that no handler runs on the
// worker and nothing is unprepared there while the component is torn down.
void StopWorkerWhileFreeing(const TDruvServerCompConnectionZQ& connection, const QString& className)
{
    // Acts only when a worker thread exists; with no thread there is nothing to stop.
    if (connection.Thread())
        zqDruvCompInternal::RunWhileFreeing(className, [&connection] {
            TDruvServerApplicationZQ::Instance()->Stop({connection.RfcConnection()});
        });
}

} // namespace

void TDruvServerCompConnectionZQ::BeforeDestruction()
{
    // The base runs first, then the worker is stopped while this component is still whole.
    TDruvCoreCompCustomConnectionZQ::BeforeDestruction();
    StopWorkerWhileFreeing(*this, QStringLiteral("TDruvServerCompConnectionZQ"));
}

TDruvServerConnectionZQ* TDruvServerCompConnectionZQ::RfcConnection() const
{
    // The static_cast holds because the constructor always passes a TDruvServerConnectionZQ to the
    // base.
    return static_cast<TDruvServerConnectionZQ*>(CustomRfcConnection());
}

void TDruvServerCompConnectionZQ::SetCommandLine(const TDruvServerCommandLineZQ* value)
{
    // Null is ignored, and assigning the command line to itself is skipped.
    if (value && value != CommandLine())
        CommandLine()->Assign(*value);
}

void TDruvServerCompConnectionZQ::SetStreamedCommandLine(TDruvServerCompCommandLineZQ* value)
{
    // When the form writes back the component's own wrapper, its command line equals
    // CommandLine(), so SetCommandLine copies nothing.
    if (value)
        SetCommandLine(value->CommandLine());
}

void TDruvServerCompConnectionZQ::SetDataFormat(TDruvDataFormatZQ* value)
{
    // Only assigning the data format to itself is skipped here.
    if (value != DataFormat())
        DataFormat()->Assign(value);
}

void TDruvServerCompConnectionZQ::DoCheckTID(TObject* /*sender*/, const QString& tid, TDruvCheckTIDResultZQ& result)
{
    const TComponentCallGuard call(this);
    // The handler fills in result; with no handler, result keeps the value the connection gave it.
    if (FOnCheckTID)
        FOnCheckTID(this, tid, result);
}

void TDruvServerCompConnectionZQ::DoConfirm(TObject* /*sender*/, const QString& tid)
{
    const TComponentCallGuard call(this);
    if (FOnConfirm)
        FOnConfirm(this, tid);
}

void TDruvServerCompConnectionZQ::DoCommit(TObject* /*sender*/, const QString& tid)
{
    const TComponentCallGuard call(this);
    if (FOnCommit)
        FOnCommit(this, tid);
}

void TDruvServerCompConnectionZQ::DoRollback(TObject* /*sender*/, const QString& tid)
{
    const TComponentCallGuard call(this);
    if (FOnRollback)
        FOnRollback(this, tid);
}

// ---- TDruvServerCompFunctionZQ ----------------------------------------------------------------------

/// The server function of a component: a served call runs the component's DoExecute.
class TDruvServerCompFunctionZQ::TComponentServerFunction final : public TDruvServerFunctionZQ
{
public:
    // A raw back pointer. The component owns this function and resets it in its destructor, so the
    // function never outlives it.
    explicit TComponentServerFunction(TDruvServerCompFunctionZQ* component) : FComponent(component) {}

protected:
    void DoExecute() override
    {
        // On the worker: a handler that frees the component or its form is served to the end.
        const TComponentCallGuard call(FComponent);
        FComponent->DoExecute(this);
    }
    // Delegates to the component, so a descendant's override decides.
    [[nodiscard]] bool OverridesDoExecute() const override { return FComponent->OverridesDoExecute(); }

private:
    TDruvServerCompFunctionZQ* FComponent;
};

TDruvServerCompFunctionZQ::TDruvServerCompFunctionZQ(TComponent* owner)
    : TDruvServerCompCustomFunctionZQ(owner), TDruvCoreCompObjectEventsZQ(this),
      FRfcServerFunction(std::make_unique<TComponentServerFunction>(this))
{
    HookObjectEvents(*FRfcServerFunction, true);
}

TDruvServerCompFunctionZQ::~TDruvServerCompFunctionZQ()
{
    // If the function is still bound, its handler is unregistered so the connection cannot call
    // DoConnectionActiveChanged on a freed object.
    if (FConnection)
        FConnection->UnregisterActiveChangeHandler(this, &TDruvServerCompFunctionZQ::DoConnectionActiveChanged);
    // Unhooking before reset keeps events raised while the function is freed from reaching this
    // component.
    HookObjectEvents(*FRfcServerFunction, false);
    FRfcServerFunction.reset();
}

void TDruvServerCompFunctionZQ::BeforeDestruction()
{
    TDruvServerCompCustomFunctionZQ::BeforeDestruction();
    const QString className = QStringLiteral("TDruvServerCompFunctionZQ");
    // Freed together with its connection (their form goes): the worker stops first, as the
    // connection's own BeforeDestruction would, so that it does not unprepare this function while
    // this thread does.
    if (FConnection && FConnection->ComponentState().testFlag(csDestroying))
        StopWorkerWhileFreeing(*FConnection, className);
    // Order matters: stop the worker, then unprepare, then unbind, so nothing is unprepared
    // without a connection.
    zqDruvCompInternal::RunWhileFreeing(className, [this] { SetPrepared(false); });
    zqDruvCompInternal::RunWhileFreeing(className, [this] { SetConnection(nullptr); });
}

void TDruvServerCompFunctionZQ::SetDataFormat(TDruvDataFormatZQ* value)
{
    if (value != DataFormat())
        DataFormat()->Assign(value);
}

void TDruvServerCompFunctionZQ::SetPrepared(bool value)
{
    // While the form is being read, the value is only recorded; LoadedOpen applies it once reading
    // ends.
    if (ComponentState().testFlag(csReading)) {
        FStreamedPrepared = value;
        return;
    }
    // An explicit set cancels any prepare still pending from the form.
    FPendingPrepared = false;
    FRfcServerFunction->SetPrepared(value);
}

void TDruvServerCompFunctionZQ::LoadedOpen()
{
    TDruvServerCompCustomFunctionZQ::LoadedOpen();
    // An inactive connection prepares its functions itself when it registers.
    if (!FStreamedPrepared)
        return; // a function stored unprepared unprepares nothing
    // For a stored True with no connection or an active one, the function prepares now. With an
    // inactive connection, FPendingPrepared becomes true and StreamedPrepared still reports True.
    if (!FConnection || FConnection->GetActive())
        SetPrepared(true);
    else
        FPendingPrepared = true;
}

void TDruvServerCompFunctionZQ::SetConnection(TDruvServerCompConnectionZQ* value)
{
    zqDruvCompInternal::RebindConnection(
        *this, FConnection, value, &TDruvServerCompFunctionZQ::DoConnectionActiveChanged, [this] { SetPrepared(false); },
        [this](TDruvServerCompConnectionZQ* connection) {
            // The server function is given the connection component's RFC connection, or null when
            // unbound.
            FRfcServerFunction->SetConnection(connection ? connection->RfcConnection() : nullptr);
        },
        [this](TDruvServerCompConnectionZQ* connection) { SetCallDependency(connection); });
}

void TDruvServerCompFunctionZQ::Notification(TComponent* component, TOperation operation)
{
    TDruvServerCompCustomFunctionZQ::Notification(component, operation);
    // The FConnection test keeps a null component from matching a null FConnection.
    if (operation == opRemove && component == FConnection && FConnection)
        SetConnection(nullptr);
}

void TDruvServerCompFunctionZQ::DoConnectionActiveChanged(TObject* /*sender*/, bool active)
{
    // Becoming active needs nothing here.
    if (active)
        return;
    // Going inactive does not give up a Prepared = True that still waits for a registration.
    const bool pending = FPendingPrepared;
    // SetPrepared clears FPendingPrepared, so it is saved and restored. With pending true, going
    // inactive unprepares the function, yet StreamedPrepared still returns True.
    SetPrepared(false);
    FPendingPrepared = pending;
}

void TDruvServerCompFunctionZQ::DoExecute(TDruvServerFunctionZQ* function)
{
    // Reads OnExecute from the function passed in; when it is unassigned, the call does nothing.
    if (const TDruvServerFunctionExecuteEventZQ& handler = function->OnExecute())
        handler(function);
}
