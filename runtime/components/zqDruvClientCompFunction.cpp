// The remote object, function and table-reading components.
#include "zqDruvClientComp.h"
#include "zqDruvCompInternal.h"

#include <algorithm>

// ---- TDruvClientCompRemoteObjectZQ ------------------------------------------------------------------

TDruvClientCompRemoteObjectZQ::TDruvClientCompRemoteObjectZQ(
    TComponent* owner, std::unique_ptr<TDruvClientConnectedObjectZQ> remoteObject)
    : TDruvClientCompCustomRemoteObjectZQ(owner), TDruvCoreCompObjectEventsZQ(this),
      FRemoteObject(std::move(remoteObject))
{
    // Subscribes this component to the remote object's events for its whole life; the destructor
    // unsubscribes with the same pairs before the remote object goes.
    HookRemoteObject(true);
}

// This runs the same unhook work as the constructor's hook in reverse, so that no handler on the
// remote object still points at this component once it is destroyed.
TDruvClientCompRemoteObjectZQ::~TDruvClientCompRemoteObjectZQ()
{
    // Free() normally detached in BeforeDestruction; a component freed otherwise detaches here.
    if (FConnection)
        FConnection->UnregisterActiveChangeHandler(this, &TDruvClientCompRemoteObjectZQ::DoConnectionActiveChanged);
    // Unhooking must come before reset(): the event lists live in the remote object, and reset()
    // frees it.
    HookRemoteObject(false);
    FRemoteObject.reset();
}

// Adds or removes the object events and the three call/idle handler pairs, so hook(false) undoes
// exactly what hook(true) did.
void TDruvClientCompRemoteObjectZQ::HookRemoteObject(bool hook)
{
    using Self = TDruvClientCompRemoteObjectZQ;
    // The remote object must exist here; the destructor calls this before it resets FRemoteObject.
    TDruvClientConnectedObjectZQ& o = *FRemoteObject;
    HookObjectEvents(o, hook);
    for (auto [event, handler] : {std::pair{&o.AfterCallEvent(), &Self::DoAfterCall},
                                  std::pair{&o.BeforeCallEvent(), &Self::DoBeforeCall},
                                  std::pair{&o.OnIdleEvent(), &Self::DoIdle}}) {
        if (hook)
            event->Add(this, handler);
        else
            event->Remove(this, handler);
    }
}

// Unprepares while the connection is still bound, then detaches it; each step is wrapped so an
// error is traced instead of leaving the free half done.
void TDruvClientCompRemoteObjectZQ::BeforeDestruction()
{
    TDruvClientCompCustomRemoteObjectZQ::BeforeDestruction();
    const QString className = QStringLiteral("TDruvClientCompRemoteObjectZQ");
    zqDruvCompInternal::RunWhileFreeing(className, [this] { SetPrepared(false); });
    zqDruvCompInternal::RunWhileFreeing(className, [this] { SetConnection(nullptr); });
}

QString TDruvClientCompRemoteObjectZQ::ObjName() const
{
    return FRemoteObject->Name();
}

void TDruvClientCompRemoteObjectZQ::SetObjName(const QString& value)
{
    FRemoteObject->SetName(value);
}

bool TDruvClientCompRemoteObjectZQ::Prepared() const
{
    return FRemoteObject->Prepared();
}

void TDruvClientCompRemoteObjectZQ::SetPrepared(bool value)
{
    // While a form is read, the value is only stored; LoadedOpen applies it once every component
    // is loaded.
    if (ComponentState().testFlag(csReading)) {
        FStreamedPrepared = value;
        return;
    }
    const TComponentCallGuard call(this);
    // A prepare that waits for the connection is given up by an unprepare, or done by a prepare
    // that succeeds; a prepare that fails leaves it waiting.
    if (!value)
        FPendingPrepared = false;
    // If this throws, FPendingPrepared keeps its value, so a prepare that was waiting for the
    // connection still waits.
    FRemoteObject->SetPrepared(value);
    FPendingPrepared = false;
}

void TDruvClientCompRemoteObjectZQ::LoadedOpen()
{
    TDruvClientCompCustomRemoteObjectZQ::LoadedOpen();
    // Nothing to apply when the streamed value was false.
    if (!FStreamedPrepared)
        return;
    // Lets the connection apply its own loaded state first, so it may already be active when the
    // prepare is tried.
    if (FConnection)
        FConnection->ApplyLoadedOpen();
    ApplyStreamedPrepared();
}

// Example: Prepared streamed as true with an inactive connection only sets FPendingPrepared;
// DoConnectionActiveChanged(true) later calls SetPrepared(true).
void TDruvClientCompRemoteObjectZQ::ApplyStreamedPrepared()
{
    // The connection component may be loaded after this one: a prepare waits until it is active.
    if (FStreamedPrepared && FConnection && !FConnection->GetActive())
        FPendingPrepared = true;
    else
        SetPrepared(FStreamedPrepared);
}

void TDruvClientCompRemoteObjectZQ::SetConnection(TDruvClientCompConnectionZQ* value)
{
    // Clearing the connection leaves the remote object on the RFC connection that it had.
    zqDruvCompInternal::RebindConnection(
        *this, FConnection, value, &TDruvClientCompRemoteObjectZQ::DoConnectionActiveChanged,
        [this] { SetPrepared(false); },
        [this](TDruvClientCompConnectionZQ* connection) {
            if (connection)
                FRemoteObject->SetConnection(connection->RfcConnection());
        },
        [this](TDruvClientCompConnectionZQ* connection) { SetCallDependency(connection); });
}

// Drops the reference when the connection component is freed, so no pointer to it stays in
// FConnection.
void TDruvClientCompRemoteObjectZQ::Notification(TComponent* component, TOperation operation)
{
    TDruvClientCompCustomRemoteObjectZQ::Notification(component, operation);
    if (operation == opRemove && component == FConnection && FConnection)
        SetConnection(nullptr);
}

// On activation it completes a waiting prepare; on deactivation it unprepares and closes the
// linked tables.
void TDruvClientCompRemoteObjectZQ::DoConnectionActiveChanged(TObject* /*sender*/, bool active)
{
    if (active) {
        if (FPendingPrepared)
            SetPrepared(true);
        return;
    }
    // SetPrepared(false) clears FPendingPrepared, so the flag is saved and put back: a prepare
    // waiting across a disconnect still runs on the next activation.
    const bool pending = FPendingPrepared;
    SetPrepared(false);
    FPendingPrepared = pending;
    CloseTables();
}

bool TDruvClientCompRemoteObjectZQ::Async() const
{
    return FRemoteObject->Async();
}

void TDruvClientCompRemoteObjectZQ::SetAsync(bool value)
{
    FRemoteObject->SetAsync(value);
}

TDruvDataFormatZQ* TDruvClientCompRemoteObjectZQ::DataFormat() const
{
    return FRemoteObject->GetDataFormat();
}

// Copies into the remote object's own format object instead of swapping the pointer; assigning a
// format to itself is skipped.
void TDruvClientCompRemoteObjectZQ::SetDataFormat(TDruvDataFormatZQ* value)
{
    if (value != DataFormat())
        DataFormat()->Assign(value);
}

// Activates the connection before preparing and clears any waiting prepare, since this one is done
// directly.
void TDruvClientCompRemoteObjectZQ::Prepare()
{
    const TComponentCallGuard call(this);
    if (FConnection)
        FConnection->SetActive(true);
    FPendingPrepared = false;
    FRemoteObject->Prepare();
}

void TDruvClientCompRemoteObjectZQ::Unprepare()
{
    const TComponentCallGuard call(this);
    FPendingPrepared = false;
    FRemoteObject->Unprepare();
}

void TDruvClientCompRemoteObjectZQ::AddTable(IDruvClientCompLinkedDataSetZQ* dataSet)
{
    // Ignores null and data sets already listed, so each one is in the list at most once.
    if (dataSet && std::find(FTablesList.begin(), FTablesList.end(), dataSet) == FTablesList.end())
        FTablesList.push_back(dataSet);
}

// The counter moves only when something was really removed; ForEachTable compares it to find out
// whether the list shrank during a loop.
void TDruvClientCompRemoteObjectZQ::RemoveTable(IDruvClientCompLinkedDataSetZQ* dataSet)
{
    const auto end = std::remove(FTablesList.begin(), FTablesList.end(), dataSet);
    if (end != FTablesList.end()) {
        FTablesList.erase(end, FTablesList.end());
        ++FTablesRemovals;
    }
}

// Walks a copy of the list taken at the start. While nothing has been removed, each data set is
// visited without a lookup; after a removal, each is looked up first. Example: tables [A, B], and
// A's handler removes B: the counter changes, B is not found, so B is skipped. Data sets added
// during the loop are not visited.
template <class F>
void TDruvClientCompRemoteObjectZQ::ForEachTable(F&& body)
{
    // The data sets' handlers may free this component (that waits for the call) or another data
    // set of the list (that one is skipped: it left the list).
    const TComponentCallGuard call(this);
    const std::vector<IDruvClientCompLinkedDataSetZQ*> tables = FTablesList;
    const std::uint64_t removals = FTablesRemovals;
    for (IDruvClientCompLinkedDataSetZQ* dataSet : tables)
        if (FTablesRemovals == removals || std::find(FTablesList.begin(), FTablesList.end(), dataSet) != FTablesList.end())
            body(dataSet);
}

// Only active data sets are touched; checking browse mode lets a data set finish a pending edit
// before the call.
void TDruvClientCompRemoteObjectZQ::PostTables()
{
    ForEachTable([](IDruvClientCompLinkedDataSetZQ* dataSet) {
        if (dataSet->LinkedDataSetActive())
            dataSet->LinkedDataSetCheckBrowseMode();
    });
}

void TDruvClientCompRemoteObjectZQ::RefreshTables()
{
    ForEachTable([](IDruvClientCompLinkedDataSetZQ* dataSet) {
        if (dataSet->LinkedDataSetActive())
            dataSet->LinkedDataSetRefresh();
    });
}

// Closes every linked data set, active or not.
void TDruvClientCompRemoteObjectZQ::CloseTables()
{
    ForEachTable([](IDruvClientCompLinkedDataSetZQ* dataSet) { dataSet->LinkedDataSetClose(); });
}

// Runs when the remote object unprepares, so no linked data set stays open on it.
void TDruvClientCompRemoteObjectZQ::ObjectUnpreparing()
{
    CloseTables();
}

// The call events may come from the RFC objects without a call of the component around them.
void TDruvClientCompRemoteObjectZQ::DoAfterCall(TObject* /*sender*/)
{
    // The guard is taken because the event can arrive without a component call around it.
    const TComponentCallGuard call(this);
    Raise(FAfterCall);
}

void TDruvClientCompRemoteObjectZQ::DoBeforeCall(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    Raise(FBeforeCall);
}

void TDruvClientCompRemoteObjectZQ::DoIdle(TObject* /*sender*/)
{
    const TComponentCallGuard call(this);
    Raise(FOnIdle);
}

// ---- TDruvClientCompFunctionZQ ----------------------------------------------------------------------

TDruvClientCompFunctionZQ::TDruvClientCompFunctionZQ(TComponent* owner)
    : TDruvClientCompRemoteObjectZQ(owner, std::make_unique<TDruvClientFunctionZQ>())
{
}

// The constructor gives the base a TDruvClientFunctionZQ, which this cast relies on.
TDruvClientFunctionZQ* TDruvClientCompFunctionZQ::RFCFunction() const
{
    return static_cast<TDruvClientFunctionZQ*>(RFCRemoteObject());
}

TDruvFunctionCallTypeZQ TDruvClientCompFunctionZQ::GetCallType() const
{
    return RFCFunction()->CallType();
}

void TDruvClientCompFunctionZQ::SetCallType(TDruvFunctionCallTypeZQ value)
{
    RFCFunction()->SetCallType(value);
}

// Linked tables post their edits before the call and refresh after it; when the call throws, they
// are not refreshed and the error is rethrown.
bool TDruvClientCompFunctionZQ::ExecFunction(bool waitForCompletion)
{
    const TComponentCallGuard call(this);
    try {
        PostTables();
        const bool result = RFCFunction()->ExecFunction(waitForCompletion);
        RefreshTables();
        return result;
    } catch (const EDruvNativeExceptionZQ& error) {
        // A call that dropped the connection has told the components already (the connection
        // component passes on every disconnect).
        if (error.RFCCode() == RFC_EXTERNAL_FAILURE && Connection() && Connection()->GetActive())
            Connection()->NotifyActiveChange(false);
        throw;
    }
}

// ---- TDruvClientCompEasyDataMoveZQ ------------------------------------------------------------------

TDruvClientCompEasyDataMoveZQ::TDruvClientCompEasyDataMoveZQ(TComponent* owner)
    : TDruvClientCompRemoteObjectZQ(owner, std::make_unique<TDruvClientDataMoveZQ>())
{
}

// The constructor gives the base a TDruvClientDataMoveZQ, which this cast relies on.
TDruvClientDataMoveZQ* TDruvClientCompEasyDataMoveZQ::RFCDataMove() const
{
    return static_cast<TDruvClientDataMoveZQ*>(RFCRemoteObject());
}
