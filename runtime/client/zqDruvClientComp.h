#pragma once
// The client components: the client connection component, the handler components through which a
// program plugs its busy cursor and login dialog into the library, and the remote object and
// function components that work over a client connection component.

#include "zqDruvClient.h"
#include "zqDruvCoreComp.h"

#include <QString>

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#pragma GCC visibility push(default)

class TDruvClientCompConnectionZQ;

/// The host's cursor values used here: the default and the hourglass.
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crHourGlass = -11;

// ---- Handler components ---------------------------------------------------------------------------

/// Called around each busy period of a client connection component, on the thread that makes the
/// RFC call.
class IDruvClientCompConnectionBusyHandlerZQ
{
public:
    virtual ~IDruvClientCompConnectionBusyHandlerZQ() = default;
    virtual void BeginBusy(TDruvClientCompConnectionZQ* connection) = 0;
    virtual void EndBusy(TDruvClientCompConnectionZQ* connection) = 0;
};
using TDruvClientCompConnectionBusyHandlerRefZQ = std::shared_ptr<IDruvClientCompConnectionBusyHandlerZQ>;

/// Counts the live instances of each exact descendant class: Initialize runs when the first
/// instance of a class is whole, Finalize when the last instance of that class is being freed.
class TDruvClientCompRefCountHandlerZQ : public TComponent
{
    Q_OBJECT

public:
    explicit TDruvClientCompRefCountHandlerZQ(TComponent* owner) : TComponent(owner) {}

    void AfterConstruction() override;
    void BeforeDestruction() override;

    /// The live instances of exactly this class (by its typeid).
    [[nodiscard]] static int RefCount(const std::type_info& componentClass);

protected:
    /// Class-wide start and end; they run on the first and the last instance of the class.
    virtual void Initialize() = 0;
    virtual void Finalize() = 0;
};

/// Registers one busy handler per descendant class with the client connection component while an
/// instance of that class lives. Descendants make the handler (CreateBusyHandler).
class TDruvClientCompConnectionBusyZQ : public TDruvClientCompRefCountHandlerZQ
{
    Q_OBJECT

public:
    /// Sets the cursor of the connection component that enters a busy period and resets it when
    /// the last busy connection ends its period. Connections whose WaitCursor is crDefault are
    /// left alone.
    class TBusyHandler : public IDruvClientCompConnectionBusyHandlerZQ
    {
    public:
        void BeginBusy(TDruvClientCompConnectionZQ* connection) override;
        void EndBusy(TDruvClientCompConnectionZQ* connection) override;

    protected:
        virtual void SetBusyCursor(TCursor cursor) = 0;

    private:
        std::mutex FLock;
        std::unordered_set<TDruvClientCompConnectionZQ*> FBusyConnections;
    };

    explicit TDruvClientCompConnectionBusyZQ(TComponent* owner) : TDruvClientCompRefCountHandlerZQ(owner) {}

protected:
    void Initialize() override;
    void Finalize() override;
    [[nodiscard]] virtual TDruvClientCompConnectionBusyHandlerRefZQ CreateBusyHandler() = 0;
};

/// Registers one login provider per descendant class with the client connection while an instance
/// of that class lives. Descendants make the provider (CreateLoginProvider).
class TDruvClientCompLoginZQ : public TDruvClientCompRefCountHandlerZQ
{
    Q_OBJECT

public:
    /// A login provider whose GetLoginData the descendant fills.
    class TLoginProvider : public IDruvClientLoginProviderZQ
    {
    };

    explicit TDruvClientCompLoginZQ(TComponent* owner) : TDruvClientCompRefCountHandlerZQ(owner) {}

protected:
    void Initialize() override;
    void Finalize() override;
    [[nodiscard]] virtual TDruvClientLoginProviderRefZQ CreateLoginProvider() = 0;
};

// ---- The client connection component --------------------------------------------------------------

/// A client connection on a form: alias file, alias and logon parameters, Active applied when the
/// form has been read, a login prompt switch and a wait cursor. Calls the registered busy handlers
/// around each busy period, tells the components that use it when it becomes active or inactive
/// (also on every disconnect of the RFC connection, a forced one included), and shows activation
/// errors at design time in one error box (DruvSetErrorBoxHook) before the silent abort.
///
/// Thread rule: main thread; the busy handlers run on the thread that makes the RFC call, so the
/// class-wide handler list is locked.
class TDruvClientCompConnectionZQ : public TDruvCoreCompCustomConnectionZQ
{
    Q_OBJECT
    Q_PROPERTY(QString AliasFileName READ AliasFileName WRITE SetAliasFileName)
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(TDruvClientAliasZQ* Params READ Params WRITE SetParams)
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(bool LoginPrompt READ LoginPrompt WRITE SetLoginPrompt)
    Q_PROPERTY(int WaitCursor READ WaitCursor WRITE SetWaitCursor)
    Q_CLASSINFO("AliasFileName.Stored", "IsAFNS")
    Q_CLASSINFO("Active.Default", "False")
    Q_CLASSINFO("LoginPrompt.Default", "True")
    Q_CLASSINFO("WaitCursor.Default", "-11")

public:
    explicit TDruvClientCompConnectionZQ(TComponent* owner);

    [[nodiscard]] TDruvClientConnectionZQ* RfcConnection() const;

    [[nodiscard]] QString AliasFileName() const;
    void SetAliasFileName(const QString& value);
    [[nodiscard]] QString AliasName() const;
    void SetAliasName(const QString& value);
    [[nodiscard]] TDruvClientAliasZQ* Params() const;
    /// Assigns the given parameters into the connection's own.
    void SetParams(TDruvClientAliasZQ* value);
    /// The current value does nothing; while a form is read the value waits for Loaded.
    void SetActive(bool value);
    [[nodiscard]] bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }
    [[nodiscard]] TCursor WaitCursor() const { return FWaitCursor; }
    void SetWaitCursor(TCursor value) { FWaitCursor = value; }
    [[nodiscard]] const TDruvConnectionLoginEventZQ& OnLogin() const;
    void SetOnLogin(TDruvConnectionLoginEventZQ value);

    /// Whether AliasFileName differs from the configured default alias file.
    Q_INVOKABLE [[nodiscard]] bool IsAFNS() const;

    /// The RFC connection's transaction calls; a native error with code 15 first tells the
    /// components that the connection is inactive.
    QString BeginTransaction(const QString& tid = QString());
    void EndTransaction();
    void CancelTransaction();

    /// A new alias list of the connection's storage class over AliasFileName (the list's own
    /// default when empty); the caller owns it.
    [[nodiscard]] std::unique_ptr<TDruvClientCustomAliasListZQ> GetAliasList() const;

    /// The busy handlers of the process, called in registration order; a handler registers once.
    static void RegisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler);
    static void UnregisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler);

protected:
    void Loaded() override;
    void ApplyOldConnected(bool value) override;
    void InternalBeginBusy() override;
    void InternalEndBusy() override;
    void DoRfcConnectionAfterDisconnect(TObject* sender) override;

private:
    template <class F>
    decltype(auto) WithCode15Reaction(F&& body);

    TCursor FWaitCursor = crHourGlass;
    bool FLoginPrompt = true;
    bool FStreamedActive = false;
    bool FSettingActive = false;
};

// ---- Remote object and function components --------------------------------------------------------

/// What a remote object component needs of a data set that reads from it (AddTable): the
/// data-set engine's data sets implement this when they link to a function component.
class IDruvClientCompLinkedDataSetZQ
{
public:
    virtual ~IDruvClientCompLinkedDataSetZQ() = default;
    [[nodiscard]] virtual bool LinkedDataSetActive() const = 0;
    /// Brings the data set back to browse mode: a pending insert or edit is posted.
    virtual void LinkedDataSetCheckBrowseMode() = 0;
    virtual void LinkedDataSetRefresh() = 0;
    virtual void LinkedDataSetClose() = 0;
};

class TDruvClientCompCustomRemoteObjectZQ : public TDruvCoreCompCustomObjectZQ
{
    Q_OBJECT

public:
    explicit TDruvClientCompCustomRemoteObjectZQ(TComponent* owner) : TDruvCoreCompCustomObjectZQ(owner) {}
};

/// A client connected object on a form, bound to a client connection component: re-raises the
/// object's events with the component as sender, applies Prepared once the form is read and the
/// connection is active, and closes the linked data sets before every unprepare of the object and
/// when the connection component reports inactive. Main thread.
class TDruvClientCompRemoteObjectZQ : public TDruvClientCompCustomRemoteObjectZQ, public TDruvCoreCompObjectEventsZQ
{
    Q_OBJECT
    Q_PROPERTY(QString ObjName READ ObjName WRITE SetObjName)
    Q_PROPERTY(bool Prepared READ Prepared WRITE SetPrepared)
    Q_PROPERTY(TDruvClientCompConnectionZQ* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(bool Async READ Async WRITE SetAsync)
    Q_PROPERTY(TDruvDataFormatZQ* DataFormat READ DataFormat WRITE SetDataFormat)
    Q_CLASSINFO("Prepared.Default", "False")
    Q_CLASSINFO("Async.Default", "False")

public:
    [[nodiscard]] TDruvClientConnectedObjectZQ* RFCRemoteObject() const { return FRemoteObject.get(); }

    [[nodiscard]] QString ObjName() const;
    void SetObjName(const QString& value);
    [[nodiscard]] bool Prepared() const;
    void SetPrepared(bool value);
    [[nodiscard]] TDruvClientCompConnectionZQ* Connection() const { return FConnection; }
    void SetConnection(TDruvClientCompConnectionZQ* value);
    [[nodiscard]] bool Async() const;
    void SetAsync(bool value);
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const;
    void SetDataFormat(TDruvDataFormatZQ* value);

    /// Activates the connection component when one is set, then prepares.
    void Prepare();
    void Unprepare();

    /// The data sets that read from this component (not owned), in registration order.
    void AddTable(IDruvClientCompLinkedDataSetZQ* dataSet);
    void RemoveTable(IDruvClientCompLinkedDataSetZQ* dataSet);
    void PostTables();
    void RefreshTables();
    void CloseTables();

    [[nodiscard]] const TNotifyEvent& OnIdle() const { return FOnIdle; }
    void SetOnIdle(TNotifyEvent value) { FOnIdle = std::move(value); }
    [[nodiscard]] const TNotifyEvent& AfterCall() const { return FAfterCall; }
    void SetAfterCall(TNotifyEvent value) { FAfterCall = std::move(value); }
    [[nodiscard]] const TNotifyEvent& BeforeCall() const { return FBeforeCall; }
    void SetBeforeCall(TNotifyEvent value) { FBeforeCall = std::move(value); }

protected:
    /// Takes the remote object (never null) and hooks its eight events.
    TDruvClientCompRemoteObjectZQ(TComponent* owner, std::unique_ptr<TDruvClientConnectedObjectZQ> remoteObject);
    ~TDruvClientCompRemoteObjectZQ() override;

    void BeforeDestruction() override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    virtual void DoAfterCall(TObject* sender);
    virtual void DoBeforeCall(TObject* sender);
    virtual void DoIdle(TObject* sender);
    /// The linked data sets read the object's tables, which the unprepare frees: they close first.
    void ObjectUnpreparing() override;

    void DoConnectionActiveChanged(TObject* sender, bool active);

private:
    void HookRemoteObject(bool hook);
    /// Applies the Prepared value read from the form, now or once the connection is active.
    void ApplyStreamedPrepared();

    std::unique_ptr<TDruvClientConnectedObjectZQ> FRemoteObject;
    TDruvClientCompConnectionZQ* FConnection = nullptr;
    std::vector<IDruvClientCompLinkedDataSetZQ*> FTablesList;
    bool FStreamedPrepared = false;
    /// A Prepared = True read from the form that waits for the connection to become active.
    bool FPendingPrepared = false;
    TNotifyEvent FOnIdle;
    TNotifyEvent FAfterCall;
    TNotifyEvent FBeforeCall;
};

/// A function module on a form: ExecFunction posts the linked data sets, calls the function and
/// refreshes them.
class TDruvClientCompFunctionZQ : public TDruvClientCompRemoteObjectZQ
{
    Q_OBJECT
    Q_PROPERTY(zqDruvClientFunctionEnums::TDruvFunctionCallTypeZQ CallType READ GetCallType WRITE SetCallType)
    Q_CLASSINFO("CallType.Default", "ftNonTransactionalZQ")

public:
    explicit TDruvClientCompFunctionZQ(TComponent* owner);

    /// The remote object as a function; raises zq::EConvertError for another class of object.
    [[nodiscard]] TDruvClientFunctionZQ* RFCFunction() const;
    [[nodiscard]] TDruvParameterCollectionZQ* InParameters() const { return RFCFunction()->InParameters(); }
    [[nodiscard]] TDruvParameterCollectionZQ* OutParameters() const { return RFCFunction()->OutParameters(); }
    [[nodiscard]] TDruvParameterCollectionZQ* VarParameters() const { return RFCFunction()->VarParameters(); }
    [[nodiscard]] TDruvTableCollectionZQ* Tables() const { return RFCFunction()->Tables(); }

    /// The function's call type; an object that is no function answers ftNonTransactionalZQ and
    /// ignores a new value.
    [[nodiscard]] TDruvFunctionCallTypeZQ GetCallType() const;
    void SetCallType(TDruvFunctionCallTypeZQ value);

    /// A native error with code 15 tells every component on the connection that it is inactive
    /// before it passes on.
    bool ExecFunction(bool waitForCompletion = true);

protected:
    TDruvClientCompFunctionZQ(TComponent* owner, std::unique_ptr<TDruvClientConnectedObjectZQ> remoteObject)
        : TDruvClientCompRemoteObjectZQ(owner, std::move(remoteObject))
    {
    }
};

/// The function component over a table-reading transfer (used by the server-table data set).
class TDruvClientCompEasyDataMoveZQ : public TDruvClientCompFunctionZQ
{
    Q_OBJECT

public:
    explicit TDruvClientCompEasyDataMoveZQ(TComponent* owner);

    [[nodiscard]] TDruvClientDataMoveZQ* RFCDataMove() const;
};

#pragma GCC visibility pop
