#pragma once
// Server functions: function modules that the application implements and offers to SAP systems
// over a server connection.

#include "zqDruvCore.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#pragma GCC visibility push(default)

class TDruvServerConnectionZQ;
class TDruvServerFunctionZQ;

/// The execute event of a server function: runs on the worker thread of the connection that
/// received the call, while the call's values are in the function's collections.
using TDruvServerFunctionExecuteEventZQ = std::function<void(TDruvServerFunctionZQ* function)>;

/// A function module implemented by the application. Its interface is declared locally (In, Out
/// and Var parameters and tables with name, data type, size and decimals); preparing it over an
/// active connection builds an RFC function description from that declaration and installs it
/// at the RFC library with a callback. A call of that name runs OnExecute (or an overridden
/// DoExecute) with the call's values in the collections: In and Var parameters and the tables are
/// read from the call, Out parameters start empty, and what the handler writes goes back to the
/// caller. The declared parameters, fields and tables are the items every call uses: a call
/// refreshes their values in place and never replaces them, so pointers to them stay valid from
/// call to call. A failing handler passes the error events (the connection's handlers, then the
/// function's) and answers RFC_EXTERNAL_FAILURE with the message (at most 511 characters), or
/// success when a handler silences the error. A failure to read the call's values (before the
/// handler runs) answers RFC_EXTERNAL_FAILURE with its message without the error events. No
/// exception leaves the callback.
///
/// Routing: the RFC library keeps one callback per system id and function name for the whole
/// process. Every installed server function is entered in a process-wide registry by system id
/// and name, together with the handle of its connection at the time of installing (a connection
/// sets its handle before it prepares its objects and keeps it until they are unprepared). Each
/// system id and name has one callback thunk for the life of the process, which every function of
/// that key installs; a call that arrives through it, even one the library dispatched before the
/// function that installed it was uninstalled, is served by the function attached to the
/// connection that received it (same system id first, then one installed without a system id);
/// when that connection has none, the call answers RFC_EXTERNAL_FAILURE with "Server function
/// '%s' was not found.". Uninstalling one function leaves the others of its name installed. The
/// RFC library builds every call's container from the one description it holds for the system id
/// and name, so of the functions of the key the one whose declaration holds every other's (same
/// parameters, tables and fields, of the same types, and perhaps more) is installed, the latest of
/// them when several do. A function whose declaration neither holds nor is held by that of another
/// function of its key cannot be served beside it: preparing it raises "Server function '%s'
/// cannot be served beside another server function of its name: neither declaration holds the
/// other (%s here, %s there).", naming an item of each that the other lacks ("POINT-Y").
///
/// Thread rule: the declaration, SystemID, OnExecute, Prepare and Unprepare belong to the thread
/// that drives the connection (prepared while the connection opens). Calls run on the worker
/// threads that listen, and the collections hold the call's values only while OnExecute runs
/// (after the call they hold no container: tables are closed, parameters read as empty).
/// Unpreparing, renaming, moving or destroying a function waits until the calls that it serves
/// on other threads have returned, so none of them reaches a freed function; a handler may
/// unprepare its own function (its own call is not waited for). Do not unprepare a function
/// while holding a lock that one of its handlers takes.
class TDruvServerFunctionZQ : public TDruvConnectedObjectZQ,
                              public IDruvParametersContainerZQ,
                              public IDruvTablesContainerZQ,
                              public IDruvValueAdapterFactoryZQ
{
public:
    TDruvServerFunctionZQ();
    ~TDruvServerFunctionZQ() override;

    /// The server connection the function is attached to (null when unattached or attached to
    /// another kind of connection); Connection and SetConnection of the base attach it.
    [[nodiscard]] TDruvServerConnectionZQ* ServerConnection() const;

    /// Documentation of the application's; no part of the RFC description.
    [[nodiscard]] const QStringList& Docu() const { return FDocu; }
    void SetDocu(const QStringList& value) { FDocu = value; }
    [[nodiscard]] TDruvParameterCollectionZQ* InParameters() const { return FInParameters.get(); }
    [[nodiscard]] TDruvParameterCollectionZQ* OutParameters() const { return FOutParameters.get(); }
    [[nodiscard]] TDruvParameterCollectionZQ* VarParameters() const { return FVarParameters.get(); }
    [[nodiscard]] TDruvTableCollectionZQ* Tables() const { return FTables.get(); }
    [[nodiscard]] const TDruvServerFunctionExecuteEventZQ& OnExecute() const { return FOnExecute; }
    void SetOnExecute(TDruvServerFunctionExecuteEventZQ value) { FOnExecute = std::move(value); }
    /// The partner system whose calls the function serves; empty for every system. A change
    /// unprepares the function first.
    [[nodiscard]] const QString& SystemID() const { return FSystemID; }
    void SetSystemID(const QString& value);

    /// The function container of the call being served; null outside a call.
    [[nodiscard]] DATA_CONTAINER_HANDLE FunctionHandle() const { return FFuncHandle; }
    [[nodiscard]] const TDruvErrorHandlerRefZQ& ErrorHandler() const { return FErrorHandler; }
    [[nodiscard]] const TDruvHandleProviderRefZQ& HandleProvider() const { return FHandleProvider; }
    /// "%s.%s" of the function's name and the item's name.
    [[nodiscard]] QString ItemFullName(const TDruvItemZQ* item) const;

    // The name provider: the function's name for no asker, a collection's type name for a
    // collection, otherwise empty.
    [[nodiscard]] QString GetName(TObject* asker) override;
    // The parameters and tables container, over the container of the call being served.
    void FillList(TDruvParameterCollectionZQ* collection) override;
    void RefreshLayout(TDruvParameterCollectionZQ* collection) override;
    /// Reads every value of the call into the items, structures' fields in place.
    void RefreshValues(TDruvParameterCollectionZQ* collection) override;
    void FillList(TDruvTableCollectionZQ* collection) override;
    /// Import-export adapters over the call's container.
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override;

protected:
    /// Calls OnExecute when assigned. A descendant that overrides it instead of setting the event
    /// also overrides OverridesDoExecute to answer true.
    virtual void DoExecute();
    /// Whether the class implements DoExecute itself (false here).
    [[nodiscard]] virtual bool OverridesDoExecute() const { return false; }

    /// CheckDefinition, Install, then marked prepared.
    void InternalPrepare() override;
    /// Uninstall (which waits for the calls being served), marked unprepared.
    void InternalUnprepare() override;
    /// Forgets the description and the container without calling the RFC library.
    void InternalOnUnload() override;

    /// Raises "Server function name cannot be empty." or "Server function implementation cannot
    /// be empty.".
    void CheckDefinition() const;

private:
    struct TCallScope;
    friend struct TServerFunctionRegistryZQ;

    void Install();
    void Uninstall();
    void AddParameters();
    void AddParams(TDruvParameterCollectionZQ* collection);
    void AddParam(TDruvParameterZQ* parameter);
    void AddTables();
    void AddTable(TDruvTableZQ* table);
    /// The type description of that name: the one the partner's repository knows (unless a server
    /// function added it), else the one an earlier install of the same fields added to the
    /// library's default repository, else a new one built from the fields and added there.
    [[nodiscard]] RFC_TYPE_DESC_HANDLE GetStructHandle(const QString& typeName, TDruvFieldCollectionZQ* fields);
    /// One call on this function: values in, DoExecute, error events; answers the RFC code.
    RFC_RC Serve(RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo);
    /// After a call: no item keeps a handle of the call's container.
    void ReleaseCall();
    /// Destroys the retired descriptions that no call on this thread uses any more.
    void DestroyRetiredDescs();

    QStringList FDocu;
    TDruvErrorHandlerRefZQ FErrorHandler;
    TDruvHandleProviderRefZQ FHandleProvider;
    std::unique_ptr<TDruvParameterCollectionZQ> FInParameters;
    std::unique_ptr<TDruvParameterCollectionZQ> FOutParameters;
    std::unique_ptr<TDruvParameterCollectionZQ> FVarParameters;
    std::unique_ptr<TDruvTableCollectionZQ> FTables;
    TDruvServerFunctionExecuteEventZQ FOnExecute;
    RFC_FUNCTION_DESC_HANDLE FFuncDescHandle = nullptr;
    RFC_FUNCTION_HANDLE FFuncHandle = nullptr;
    QString FSystemID;
    /// Descriptions uninstalled while a call running on this thread still uses them; destroyed at
    /// the next install, uninstall or destruction. Those the library refuses to destroy (a function
    /// container of the process uses them) go to a process-wide list that the next install,
    /// uninstall or destruction of any server function tries again.
    std::vector<RFC_FUNCTION_DESC_HANDLE> FRetiredDescs;

    // Kept by the registry of installed functions, under its lock.
    RFC_CONNECTION_HANDLE FRouteHandle = nullptr;
    int FCallsRunning = 0;
    bool FRegistered = false;
};

#pragma GCC visibility pop
