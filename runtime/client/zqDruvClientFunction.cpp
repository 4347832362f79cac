// Client functions and their connected-object base.
#include "zqDruvClientFunction.h"
#include "zqDruvClientConnectionInternal.h"
#include "zqDruvCoreUtils.h"

namespace {
TDruvEnvironmentZQ* Environment()
{
    return TDruvEnvironmentZQ::Instance();
}

/// Releases a call lock taken by BeginCall or TryBeginCall.
class TCallLockRelease final
{
public:
    explicit TCallLockRelease(TDruvClientConnectionZQ* connection) : FConnection(connection) {}
    // A null connection ends nothing: ExecFunction builds this guard even when ClientConnection()
    // is null, and in that case no call lock was taken.
    ~TCallLockRelease()
    {
        if (FConnection)
            FConnection->EndCall();
    }
    // Copying is deleted so that one taken lock cannot be ended twice by two guards.
    TCallLockRelease(const TCallLockRelease&) = delete;
    TCallLockRelease& operator=(const TCallLockRelease&) = delete;

private:
    TDruvClientConnectionZQ* FConnection;
};
} // namespace

// ---- Client connected objects --------------------------------------------------------------------

void TDruvClientConnectedObjectZQ::EnterBusyState()
{
    // The base enters the busy state before the before-call handler runs, so the handler sees the
    // object already busy. With no handler set, nothing more happens.
    TDruvConnectedObjectZQ::EnterBusyState();
    if (FBeforeCallEvent.IsEmpty())
        return;
    try {
        FBeforeCallEvent.Call(this);
    } catch (...) {
        // No bracket follows a failed enter: the connection must not stay busy.
        try {
            TDruvConnectedObjectZQ::ExitBusyState();
        } catch (const std::exception& error) {
            // A failure to leave is only traced, so the handler's error, rethrown below, is the
            // one the caller sees.
            Trace(QStringLiteral("Leaving the busy state failed: ") + QString::fromUtf8(error.what()));
        }
        throw;
    }
}

void TDruvClientConnectedObjectZQ::ExitBusyState()
{
    // The base's state is left even when an after-call handler fails; the first error passes.
    std::exception_ptr afterCallError;
    // The after-call handler runs while the base is still busy, and before the base leaves that
    // state.
    try {
        if (!FAfterCallEvent.IsEmpty())
            FAfterCallEvent.Call(this);
    } catch (...) {
        afterCallError = std::current_exception();
    }
    try {
        TDruvConnectedObjectZQ::ExitBusyState();
    } catch (const std::exception& error) {
        // When the handler did not fail, the base's own error is rethrown unchanged. When both
        // failed, the base's error is only traced and the handler's error follows.
        if (!afterCallError)
            throw;
        Trace(QStringLiteral("Leaving the busy state failed: ") + QString::fromUtf8(error.what()));
    }
    if (afterCallError)
        std::rethrow_exception(afterCallError);
}

void TDruvClientConnectedObjectZQ::DoIdle()
{
    // The base's idle handling runs first, then the application's idle event if one is set. Invoke
    // calls this after an asynchronous call.
    TDruvConnectedObjectZQ::DoIdle();
    if (!FOnIdleEvent.IsEmpty())
        FOnIdleEvent.Call(this);
}

// ---- Client functions ----------------------------------------------------------------------------

TDruvClientFunctionZQ::TDruvClientFunctionZQ()
    : FErrorHandler(std::make_shared<TDruvErrorHandlerZQ>([this] { return Prepared(); })),
      FHandleProvider(std::make_shared<TDruvContainerHandleProviderZQ>([this] { return FFunctionHandle; }))
{
    // The function serves as its own parameters container. The error handler and handle provider
    // lambdas capture this, so they read Prepared() and FFunctionHandle at each use, not at
    // construction.
    IDruvParametersContainerZQ* parameters = this;
    const TDruvDataFormatProviderRefZQ& format = GetDataFormatProvider();
    FInParameters = std::make_unique<TDruvParameterCollectionZQ>(this, parameters, ptInZQ, format, FErrorHandler);
    FOutParameters = std::make_unique<TDruvParameterCollectionZQ>(this, parameters, ptOutZQ, format, FErrorHandler);
    FVarParameters = std::make_unique<TDruvParameterCollectionZQ>(this, parameters, ptVarZQ, format, FErrorHandler);
    // Tables get the handle provider rather than the container, so they reach whichever function
    // handle is current.
    FTables = std::make_unique<TDruvTableCollectionZQ>(FHandleProvider, this, format, FErrorHandler);
}

TDruvClientFunctionZQ::~TDruvClientFunctionZQ()
{
    // Unprepare here, while the overrides still run (the base's destructor would not reach them).
    try {
        // Leaving the connection is where unpreparing happens. Failures are only traced, because
        // the destructor goes on releasing the rest.
        SetConnection(nullptr);
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Unpreparing on destruction failed: ") + QString::fromUtf8(error.what()));
    }
    // A handle still set after leaving the connection is destroyed directly. Destroy errors are
    // traced and the handle is cleared regardless.
    if (FFunctionHandle) {
        try {
            Environment()->RfcDestroyFunction(FFunctionHandle);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Destroying the function container failed: ") + QString::fromUtf8(error.what()));
        }
        FFunctionHandle = nullptr;
    }
    // The collections are released before the shared handle provider and error handler are
    // disposed, because the collections were built with those objects.
    FTables.reset();
    FVarParameters.reset();
    FOutParameters.reset();
    FInParameters.reset();
    DruvTryDispose(FHandleProvider.get());
    DruvTryDispose(FErrorHandler.get());
}

TDruvParameterZQ* TDruvClientFunctionZQ::InParameterByName(const QString& name) const
{
    return FInParameters->ItemByName(name);
}

TDruvParameterZQ* TDruvClientFunctionZQ::OutParameterByName(const QString& name) const
{
    return FOutParameters->ItemByName(name);
}

TDruvTableZQ* TDruvClientFunctionZQ::TableByName(const QString& name) const
{
    return FTables->ItemByName(name);
}

TDruvParameterZQ* TDruvClientFunctionZQ::FindInParameter(const QString& name) const
{
    return FInParameters->FindItem(name);
}

TDruvParameterZQ* TDruvClientFunctionZQ::FindOutParameter(const QString& name) const
{
    return FOutParameters->FindItem(name);
}

TDruvTableZQ* TDruvClientFunctionZQ::FindTable(const QString& name) const
{
    return FTables->FindItem(name);
}

TDruvClientConnectionZQ* TDruvClientFunctionZQ::ClientConnection() const
{
    // Null when there is no connection or it is not a client connection. Callers then skip the
    // client-only steps: making the container, and taking the call lock.
    return dynamic_cast<TDruvClientConnectionZQ*>(Connection());
}

bool TDruvClientFunctionZQ::IsConnectionInvalid(RFC_CONNECTION_HANDLE connection, const std::exception& error)
{
    // Only native library errors carry a return code. Any other exception leaves the connection as
    // it is.
    const auto* native = dynamic_cast<const EDruvNativeExceptionZQ*>(&error);
    if (!native)
        return false;
    const RFC_RC code = native->RFCCode();
    // These three codes mark the connection as lost outright, with no handle check needed.
    if (code == RFC_COMMUNICATION_FAILURE || code == RFC_ABAP_RUNTIME_FAILURE || code == RFC_CLOSED)
        return true;
    // The library also closes the connection after an ABAP message (and after other failures,
    // depending on the release): left active, the connection would answer every later call with
    // RFC_INVALID_HANDLE.
    return !Environment()->RfcIsConnectionHandleValid(connection);
}

// ---- Containers ----------------------------------------------------------------------------------

QString TDruvClientFunctionZQ::GetName(TObject* asker)
{
    // A null asker means the function itself is asked, so it gets its own name. A collection asker
    // gets its collection type name, and any other asker an empty string.
    if (!asker)
        return Name();
    if (const auto* collection = dynamic_cast<TDruvItemCollectionZQ*>(asker))
        return collection->CollectionTypeName();
    return {};
}

void TDruvClientFunctionZQ::FillList(TDruvParameterCollectionZQ* collection)
{
    // The layout is read before the values, both from the current function container.
    RefreshLayout(collection);
    RefreshValues(collection);
}

void TDruvClientFunctionZQ::RefreshLayout(TDruvParameterCollectionZQ* collection)
{
    TDruvRfcDataReaderZQ::GetParams(collection, FFunctionHandle);
}

void TDruvClientFunctionZQ::RefreshValues(TDruvParameterCollectionZQ* collection)
{
    TDruvRfcDataReaderZQ::GetParamValues(collection, FFunctionHandle, FErrorHandler);
}

void TDruvClientFunctionZQ::FillList(TDruvTableCollectionZQ* collection)
{
    TDruvRfcDataReaderZQ::GetTables(collection, FFunctionHandle);
}

TDruvValueAdapterRefZQ TDruvClientFunctionZQ::CreateAdapter(TDruvDataItemZQ* item)
{
    const auto* parameter = dynamic_cast<TDruvParameterZQ*>(item);
    // Items that are not parameters get no adapter.
    if (!parameter)
        return nullptr;
    // Export parameters (ptOutZQ) get an import-only adapter; in and changing parameters get one
    // that both imports and exports. All adapters go through the shared handle provider, so they
    // follow the container as it is made and destroyed.
    if (parameter->ParameterType() == ptOutZQ)
        return std::make_shared<TDruvImportOnlyValueAdapterZQ>(parameter->Name(), FHandleProvider,
                                                               GetDataFormatProvider(), FErrorHandler);
    return std::make_shared<TDruvImportExportValueAdapterZQ>(parameter->Name(), FHandleProvider,
                                                             GetDataFormatProvider(), FErrorHandler);
}

// ---- Prepare and unprepare -----------------------------------------------------------------------

void TDruvClientFunctionZQ::InternalPrepare()
{
    TraceEnter(QStringLiteral("InternalPrepare"));
    // Without a client connection, no container is made and FFunctionHandle stays null. The steps
    // below that need a container are then skipped.
    if (TDruvClientConnectionZQ* client = ClientConnection()) {
        TDruvEnvironmentZQ* environment = Environment();
        RFC_FUNCTION_DESC_HANDLE description = environment->RfcGetFunctionDesc(client->Handle(), Name());
        FFunctionHandle = environment->RfcCreateFunction(description);
    }
    try {
        // The first prepare settles the definition state. ObjectDynamicallyDefined gets true when
        // any of the four collections already holds an item, and false when all four are empty.
        if (DefinitionState() == dsUncheckedZQ)
            ObjectDynamicallyDefined(FInParameters->Count() > 0 || FOutParameters->Count() > 0 ||
                                     FVarParameters->Count() > 0 || FTables->Count() > 0);
        switch (DefinitionState()) {
        case dsCheckedDynamicZQ:
            // A dynamic definition rebuilds every collection's layout from the container, tables
            // included.
            FInParameters->RefreshLayout();
            FOutParameters->RefreshLayout();
            FVarParameters->RefreshLayout();
            FTables->Refresh();
            break;
        case dsFixedStaticZQ:
            // A fixed static definition keeps its parameters. Only structure parameters re-read
            // their field layout, and only when a container exists.
            if (FFunctionHandle) {
                for (TDruvParameterCollectionZQ* collection : {FInParameters.get(), FOutParameters.get(), FVarParameters.get()})
                    for (TDruvParameterZQ* parameter : *collection)
                        if (parameter->GetDataType() == dtStructureZQ)
                            parameter->AsStruct()->RefreshLayout();
            }
            break;
        case dsUncheckedZQ:
        case dsCheckedStaticZQ:
            break;
        }
        // Values the application set before there was a container live only in the adapters'
        // caches; without this the call would silently go without them.
        if (FFunctionHandle) {
            for (TDruvParameterCollectionZQ* collection : {FInParameters.get(), FOutParameters.get(), FVarParameters.get()})
                for (TDruvParameterZQ* parameter : *collection)
                    TDruvValueAdapterBaseZQ::FlushPendingValue(parameter);
        }
    } catch (...) {
        // The function stays unprepared: the container made above must not be left behind.
        if (FFunctionHandle) {
            // The member is cleared before the destroy, so even a failing destroy leaves the
            // function without a handle.
            RFC_FUNCTION_HANDLE handle = std::exchange(FFunctionHandle, nullptr);
            try {
                Environment()->RfcDestroyFunction(handle);
            } catch (const std::exception& error) {
                Trace(QStringLiteral("Destroying the function container failed: ") + QString::fromUtf8(error.what()));
            }
        }
        throw;
    }
    // The base is told of the prepare only after everything above succeeded. A throw above
    // therefore leaves the base unprepared.
    TDruvClientConnectedObjectZQ::InternalPrepare();
    TraceExit(QStringLiteral("InternalPrepare"));
}

void TDruvClientFunctionZQ::InternalUnprepare()
{
    TraceEnter(QStringLiteral("InternalUnprepare"));
    switch (DefinitionState()) {
    // Dynamic definitions drop their items, since the next prepare reads them again from the
    // container.
    case dsCheckedDynamicZQ:
        FInParameters->Clear();
        FOutParameters->Clear();
        FVarParameters->Clear();
        FTables->Clear();
        break;
    case dsCheckedStaticZQ:
    // Static definitions keep their items: parameters are erased and tables made inactive.
    case dsFixedStaticZQ:
        FInParameters->Erase();
        FOutParameters->Erase();
        FVarParameters->Erase();
        for (TDruvTableZQ* table : *FTables)
            table->SetActive(false);
        break;
    case dsUncheckedZQ:
        break;
    }
    // The function ends unprepared even when the container cannot be destroyed.
    std::exception_ptr destroyError;
    if (FFunctionHandle) {
        // The handle is cleared before the destroy, and the base's unprepare still runs. Any
        // destroy error is rethrown only at the very end.
        RFC_FUNCTION_HANDLE handle = std::exchange(FFunctionHandle, nullptr);
        try {
            Environment()->RfcDestroyFunction(handle);
        } catch (...) {
            destroyError = std::current_exception();
        }
    }
    TDruvClientConnectedObjectZQ::InternalUnprepare();
    TraceExit(QStringLiteral("InternalUnprepare"));
    if (destroyError)
        std::rethrow_exception(destroyError);
}

void TDruvClientFunctionZQ::InternalOnUnload()
{
    TDruvClientConnectedObjectZQ::InternalOnUnload();
    // On unload the handle is only forgotten, without RfcDestroyFunction.
    FFunctionHandle = nullptr;
}

// ---- Execution -----------------------------------------------------------------------------------

bool TDruvClientFunctionZQ::ExecFunction(bool waitForCompletion)
{
    // The connection is checked here and again inside CallUnderLock, because it can be dropped
    // while this call waits for the lock.
    CheckConnected();
    TDruvClientConnectionZQ* client = ClientConnection();
    return DruvInBusyState(*this, [&] {
        if (client) {
            // With waitForCompletion, BeginCall waits for the lock. Without it, a busy connection
            // makes ExecFunction return false and no call is made.
            if (waitForCompletion)
                client->BeginCall();
            else if (!client->TryBeginCall())
                return false;
        }
        // The guard is built only after the lock was taken, so EndCall runs exactly once for a
        // taken lock, and never for a null client.
        TCallLockRelease release(client);
        return CallUnderLock();
    });
}

bool TDruvClientFunctionZQ::CallUnderLock()
{
    // Preparing, the call, its error handling (with a forced disconnect, which unprepares every
    // function of the connection) and the table refresh all run under the call lock: done after
    // the lock is released, they would pull the container from under another thread's call.
    // Another thread's call may have dropped the connection while this one waited for the lock.
    CheckConnected();
    if (!Prepared())
        Prepare();
    // Tables are activated before the call so that their data travels with it.
    for (TDruvTableZQ* table : *FTables)
        table->SetActive(true);
    bool result = false;
    try {
        Invoke(ClientConnection());
        result = true;
    } catch (const std::exception& error) {
        // DoError may change the action. With eaSilence the error is swallowed and false is
        // returned. For example, RFC_COMMUNICATION_FAILURE with eaSilence still forces the
        // disconnect, and ExecFunction then returns false.
        TDruvErrorActionZQ action = eaDefault;
        DoError(error, action);
        if (TDruvCustomConnectionZQ* connection = Connection();
            connection && IsConnectionInvalid(connection->Handle(), error))
            zqDruvClientInternal::ForceDisconnectAfterError(*connection);
        if (action != eaSilence)
            throw;
    }
    // A forced disconnect has unprepared the function: its tables are inactive or gone.
    for (TDruvTableZQ* table : *FTables)
        if (table->GetActive())
            table->Refresh();
    // True only when Invoke returned without throwing.
    return result;
}

void TDruvClientFunctionZQ::Invoke(TDruvClientConnectionZQ* client)
{
    TDruvEnvironmentZQ* environment = Environment();
    // A transactional call goes through the transaction handle and returns at once, so out and
    // changing values are not read back here.
    if (FCallType == ftTransactionalZQ) {
        if (!client || !client->TransActive())
            throw EDruvExceptionZQ(QStringLiteral("Transactional function must be executed within a transaction."));
        environment->RfcInvokeInTransaction(client->TransactionHandle(), FFunctionHandle);
        return;
    }
    // The library would crash inside SYSTEM_ATTACH_GUI without SAP GUI; a fault in foreign code is
    // not caught on Linux, so the call is refused before it is made.
    if (client && Name() == QLatin1String("SYSTEM_ATTACH_GUI") && client->ResultAlias()->USE_SAPGUI() == usgOffZQ)
        throw EDruvNativeExceptionZQ(
            QStringLiteral("USE_SAPGUI must be set to usgOnZQ or usgInvisibleZQ to call \"SYSTEM_ATTACH_GUI\""),
            RFC_CLOSED);
    environment->RfcInvoke(Connection()->Handle(), FFunctionHandle);
    // After an asynchronous call the values are not read back; the idle handlers run instead. A
    // synchronous call reads back out and changing parameters; in parameters are not read back.
    if (Async()) {
        DoIdle();
    } else {
        RefreshValues(FOutParameters.get());
        RefreshValues(FVarParameters.get());
    }
}
