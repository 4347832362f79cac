#pragma once
// Client functions: the application's handle on one function module of the SAP system, bound to
// a client connection.

#include "zqDruvClientConnection.h"

#include <memory>

#pragma GCC visibility push(default)

/// How a connected object got its layout. Checked dynamic: from the RFC library at each prepare,
/// dropped at unprepare; checked static: defined by the application before the first prepare and
/// kept; fixed static: declared by the class itself.
enum TDruvRemoteObjectDefinitionStateZQ { dsUncheckedZQ, dsCheckedDynamicZQ, dsCheckedStaticZQ, dsFixedStaticZQ };

/// With Qt metadata so the form streaming can name it.
namespace zqDruvClientFunctionEnums {
Q_NAMESPACE

enum TDruvFunctionCallTypeZQ { ftTransactionalZQ, ftNonTransactionalZQ };
Q_ENUM_NS(TDruvFunctionCallTypeZQ)

} // namespace zqDruvClientFunctionEnums

using zqDruvClientFunctionEnums::TDruvFunctionCallTypeZQ;
using enum zqDruvClientFunctionEnums::TDruvFunctionCallTypeZQ;

/// Base of the client function and the table-reading transfer: a connected object with a
/// definition state, an asynchronous flag, and idle, before-call and after-call events (owned).
class TDruvClientConnectedObjectZQ : public TDruvConnectedObjectZQ
{
public:
    [[nodiscard]] bool Async() const { return FAsync; }
    void SetAsync(bool value) { FAsync = value; }
    [[nodiscard]] TDruvRemoteObjectDefinitionStateZQ DefinitionState() const { return FDefinitionState; }
    /// The layout is declared by the class (dsFixedStaticZQ).
    void ObjectDefined() { FDefinitionState = dsFixedStaticZQ; }
    /// dsCheckedStaticZQ when static, else dsCheckedDynamicZQ.
    void ObjectDynamicallyDefined(bool isStatic)
    {
        FDefinitionState = isStatic ? dsCheckedStaticZQ : dsCheckedDynamicZQ;
    }

    [[nodiscard]] TDruvMulticastNotifyEventZQ& OnIdleEvent() { return FOnIdleEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& BeforeCallEvent() { return FBeforeCallEvent; }
    [[nodiscard]] TDruvMulticastNotifyEventZQ& AfterCallEvent() { return FAfterCallEvent; }

    /// The base's busy state, then the before-call handlers; when one of them raises, the base's
    /// state is left again before the error passes.
    void EnterBusyState() override;
    /// The after-call handlers, then the base's (also when a handler raised; the first error
    /// passes).
    void ExitBusyState() override;
    /// The connection's idle handling, then the idle handlers.
    void DoIdle() override;

private:
    bool FAsync = false;
    TDruvRemoteObjectDefinitionStateZQ FDefinitionState = dsUncheckedZQ;
    TDruvMulticastNotifyEventZQ FOnIdleEvent;
    TDruvMulticastNotifyEventZQ FBeforeCallEvent;
    TDruvMulticastNotifyEventZQ FAfterCallEvent;
};

/// One function module: prepared over a client connection it holds the RFC library's function
/// container, shows the module's import (In), export (Out) and changing (Var) parameters and its
/// tables as collections whose values live in that container, and executes the module under the
/// connection's call lock. Owns its collections; its error handler and handle provider are
/// disposed when it goes away.
///
/// Thread rule: a function is used by one thread at a time; different functions of one connection
/// may call from several threads. ExecFunction touches nothing shared before it holds the
/// connection's call lock (apart from the connection's active flag and busy counter): preparing,
/// the call, its error handling with a forced disconnect (which unprepares every function of the
/// connection) and the table refresh run under the lock, and a call that finds the connection
/// dropped by another thread's call once it gets the lock raises the connection's inactive
/// message. Prepare, Unprepare and the collections outside ExecFunction belong to the thread that
/// drives the connection while no other thread calls.
///
/// Errors of a call go to the error handlers (the connection's, then the function's); the return
/// codes 1, 3 and 6 (communication failure, ABAP run-time failure, connection closed) force the
/// connection to disconnect, and so does any other native error after which the RFC library no
/// longer holds the connection (it closes it after an ABAP message, for one). A fault inside the RFC library is not caught on Linux; a call of
/// SYSTEM_ATTACH_GUI while the connection's logon turns SAP GUI off raises the native exception
/// with code 6 without calling the library.
class TDruvClientFunctionZQ : public TDruvClientConnectedObjectZQ,
                              public IDruvParametersContainerZQ,
                              public IDruvTablesContainerZQ,
                              public IDruvValueAdapterFactoryZQ
{
public:
    TDruvClientFunctionZQ();
    ~TDruvClientFunctionZQ() override;

    [[nodiscard]] TDruvParameterCollectionZQ* InParameters() const { return FInParameters.get(); }
    [[nodiscard]] TDruvParameterCollectionZQ* OutParameters() const { return FOutParameters.get(); }
    [[nodiscard]] TDruvParameterCollectionZQ* VarParameters() const { return FVarParameters.get(); }
    [[nodiscard]] TDruvTableCollectionZQ* Tables() const { return FTables.get(); }
    /// Raise "Item with name '%s' was not found."; the Find* variants answer null.
    [[nodiscard]] TDruvParameterZQ* InParameterByName(const QString& name) const;
    [[nodiscard]] TDruvParameterZQ* OutParameterByName(const QString& name) const;
    [[nodiscard]] TDruvTableZQ* TableByName(const QString& name) const;
    [[nodiscard]] TDruvParameterZQ* FindInParameter(const QString& name) const;
    [[nodiscard]] TDruvParameterZQ* FindOutParameter(const QString& name) const;
    [[nodiscard]] TDruvTableZQ* FindTable(const QString& name) const;

    [[nodiscard]] TDruvFunctionCallTypeZQ CallType() const { return FCallType; }
    void SetCallType(TDruvFunctionCallTypeZQ value) { FCallType = value; }

    /// Prepares when needed and calls the module (in the connection's transaction for
    /// ftTransactionalZQ); then export and changing values are read back and the tables
    /// refreshed. Without waiting, answers false at once when another thread holds the call lock
    /// (nothing is prepared then); also false when an error handler silenced the call's error. The
    /// before-call handlers run before the lock is taken, the after-call handlers after it is
    /// released; an error of an after-call handler reaches the caller unless the call raised.
    bool ExecFunction(bool waitForCompletion);

    [[nodiscard]] DATA_CONTAINER_HANDLE FunctionHandle() const { return FFunctionHandle; }
    [[nodiscard]] const TDruvErrorHandlerRefZQ& ErrorHandler() const { return FErrorHandler; }
    [[nodiscard]] const TDruvHandleProviderRefZQ& HandleProvider() const { return FHandleProvider; }
    /// True for a native exception with code 1, 3 or 6, and for any other native exception when
    /// the RFC library no longer holds the connection open (asked only then: a failed call only).
    [[nodiscard]] static bool IsConnectionInvalid(RFC_CONNECTION_HANDLE connection, const std::exception& error);

    // The name provider: the function's name for no asker, a collection's type name for a
    // collection, otherwise empty.
    [[nodiscard]] QString GetName(TObject* asker) override;
    // The parameters and tables container, over the function container.
    void FillList(TDruvParameterCollectionZQ* collection) override;
    void RefreshLayout(TDruvParameterCollectionZQ* collection) override;
    void RefreshValues(TDruvParameterCollectionZQ* collection) override;
    void FillList(TDruvTableCollectionZQ* collection) override;
    /// Import-export adapters for In and Var parameters, import-only adapters for Out parameters.
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override;

protected:
    void InternalPrepare() override;
    void InternalUnprepare() override;
    void InternalOnUnload() override;

private:
    [[nodiscard]] TDruvClientConnectionZQ* ClientConnection() const;
    /// ExecFunction's work once the call lock is held (or without a lock on another kind of
    /// connection).
    bool CallUnderLock();
    /// The RFC call itself, with the call lock held.
    void Invoke(TDruvClientConnectionZQ* client);

    RFC_FUNCTION_HANDLE FFunctionHandle = nullptr;
    TDruvErrorHandlerRefZQ FErrorHandler;
    TDruvHandleProviderRefZQ FHandleProvider;
    std::unique_ptr<TDruvParameterCollectionZQ> FInParameters;
    std::unique_ptr<TDruvParameterCollectionZQ> FOutParameters;
    std::unique_ptr<TDruvParameterCollectionZQ> FVarParameters;
    std::unique_ptr<TDruvTableCollectionZQ> FTables;
    TDruvFunctionCallTypeZQ FCallType = ftNonTransactionalZQ;
};

#pragma GCC visibility pop
