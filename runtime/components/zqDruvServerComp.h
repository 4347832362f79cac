#pragma once
// The server components: a gateway registration and a served function module on a form. The
// server application starts and stops the registrations; the components configure them and pass
// their events on. The events run on the registration's worker thread (the prepare events of a
// function prepared by code on the form's). A handler may free its component, the function's
// connection component or the form: the free is carried out on the form's thread once the handler
// has returned (zqComponent.h), so that thread needs an event loop (or sendPostedEvents) for it.

#include "zqDruvCoreComp.h"
#include "zqDruvServer.h"

#include <QStringList>

#include <memory>

#pragma GCC visibility push(default)

/// The streamed form of a server connection's command line: its seven values as properties, and
/// the legacy property "RFC_TRACE" of older forms (read, never written).
class TDruvServerCompCommandLineZQ : public TPersistent
{
    Q_GADGET
    Q_PROPERTY(QString IniDest READ IniDest WRITE SetIniDest)
    Q_PROPERTY(QString PROGID READ PROGID WRITE SetPROGID)
    Q_PROPERTY(QString GWHOST READ GWHOST WRITE SetGWHOST)
    Q_PROPERTY(QString GWSERV READ GWSERV WRITE SetGWSERV)
    Q_PROPERTY(TTrace TRACE READ TRACE WRITE SetTRACE)
    Q_PROPERTY(QString SNC_LIB READ SNC_LIB WRITE SetSNC_LIB)
    Q_PROPERTY(QString SNC_MYNAME READ SNC_MYNAME WRITE SetSNC_MYNAME)
    Q_CLASSINFO("TRACE.Default", "stNoTraceZQ")

public:
    /// TDruvSapTraceZQ with names for the form.
    enum TTrace { stNoTraceZQ, stBriefZQ, stVerboseZQ, stFullTraceZQ };
    Q_ENUM(TTrace)

    explicit TDruvServerCompCommandLineZQ(TDruvServerCommandLineZQ* commandLine) : FCommandLine(commandLine) {}

    [[nodiscard]] QString IniDest() const { return FCommandLine->IniDest(); }
    void SetIniDest(const QString& value) { FCommandLine->SetIniDest(value); }
    [[nodiscard]] QString PROGID() const { return FCommandLine->PROGID(); }
    void SetPROGID(const QString& value) { FCommandLine->SetPROGID(value); }
    [[nodiscard]] QString GWHOST() const { return FCommandLine->GWHOST(); }
    void SetGWHOST(const QString& value) { FCommandLine->SetGWHOST(value); }
    [[nodiscard]] QString GWSERV() const { return FCommandLine->GWSERV(); }
    void SetGWSERV(const QString& value) { FCommandLine->SetGWSERV(value); }
    [[nodiscard]] TTrace TRACE() const { return TTrace(FCommandLine->TRACE()); }
    void SetTRACE(TTrace value) { FCommandLine->SetTRACE(TDruvSapTraceZQ(value)); }
    [[nodiscard]] QString SNC_LIB() const { return FCommandLine->SNC_LIB(); }
    void SetSNC_LIB(const QString& value) { FCommandLine->SetSNC_LIB(value); }
    [[nodiscard]] QString SNC_MYNAME() const { return FCommandLine->SNC_MYNAME(); }
    void SetSNC_MYNAME(const QString& value) { FCommandLine->SetSNC_MYNAME(value); }

    [[nodiscard]] TDruvServerCommandLineZQ* CommandLine() const { return FCommandLine; }

    void DefineProperties(TFiler& filer) override;

private:
    TDruvServerCommandLineZQ* FCommandLine;
};

/// Check-TID handlers of the component: sender, transaction id and the in-out answer.
using TDruvTxCheckTIDEventZQ = std::function<void(TObject* sender, const QString& tid, TDruvCheckTIDResultZQ& result)>;
/// Commit, rollback and confirm handlers of the component: sender and transaction id.
using TDruvTxTIDEventZQ = std::function<void(TObject* sender, const QString& tid)>;

/// One gateway registration on a form. Active is read-only: the server application starts the
/// registration. The legacy streamed properties "Connected" and "WaitCursor" are read and dropped.
/// Thread rule: set it up on the main thread while no worker runs; its events run on the worker.
class TDruvServerCompConnectionZQ : public TDruvCoreCompCustomConnectionZQ
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ GetActive)
    Q_PROPERTY(TDruvServerCompCommandLineZQ* CommandLine READ StreamedCommandLine WRITE SetStreamedCommandLine)
    Q_PROPERTY(TDruvDataFormatZQ* DataFormat READ DataFormat WRITE SetDataFormat)
    Q_CLASSINFO("ReadOnlyLegacyProperties", "WaitCursor")

public:
    explicit TDruvServerCompConnectionZQ(TComponent* owner);

    [[nodiscard]] TDruvServerConnectionZQ* RfcConnection() const;
    /// The worker thread of the registration, or null.
    [[nodiscard]] TDruvServerConnectionThreadZQ* Thread() const { return RfcConnection()->Thread(); }

    [[nodiscard]] TDruvServerCommandLineZQ* CommandLine() const { return RfcConnection()->CommandLine(); }
    /// Copies the given command line's values (Assign of the command line).
    void SetCommandLine(const TDruvServerCommandLineZQ* value);
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const { return RfcConnection()->DataFormat(); }
    void SetDataFormat(TDruvDataFormatZQ* value);

    [[nodiscard]] const TDruvTxCheckTIDEventZQ& OnCheckTID() const { return FOnCheckTID; }
    void SetOnCheckTID(TDruvTxCheckTIDEventZQ value) { FOnCheckTID = std::move(value); }
    [[nodiscard]] const TDruvTxTIDEventZQ& OnConfirm() const { return FOnConfirm; }
    void SetOnConfirm(TDruvTxTIDEventZQ value) { FOnConfirm = std::move(value); }
    [[nodiscard]] const TDruvTxTIDEventZQ& OnCommit() const { return FOnCommit; }
    void SetOnCommit(TDruvTxTIDEventZQ value) { FOnCommit = std::move(value); }
    [[nodiscard]] const TDruvTxTIDEventZQ& OnRollback() const { return FOnRollback; }
    void SetOnRollback(TDruvTxTIDEventZQ value) { FOnRollback = std::move(value); }

    [[nodiscard]] TDruvServerCompCommandLineZQ* StreamedCommandLine() const { return FStreamedCommandLine.get(); }
    void SetStreamedCommandLine(TDruvServerCompCommandLineZQ* value);

protected:
    ~TDruvServerCompConnectionZQ() override;

    /// Stops the registration's worker while the component is whole, so that no handler runs on
    /// the worker while the component is torn down.
    void BeforeDestruction() override;

    void DoCheckTID(TObject* sender, const QString& tid, TDruvCheckTIDResultZQ& result);
    void DoConfirm(TObject* sender, const QString& tid);
    void DoCommit(TObject* sender, const QString& tid);
    void DoRollback(TObject* sender, const QString& tid);

private:
    std::unique_ptr<TDruvServerCompCommandLineZQ> FStreamedCommandLine;
    TDruvTxCheckTIDEventZQ FOnCheckTID;
    TDruvTxTIDEventZQ FOnCommit;
    TDruvTxTIDEventZQ FOnRollback;
    TDruvTxTIDEventZQ FOnConfirm;
};

class TDruvServerCompCustomFunctionZQ : public TDruvCoreCompCustomObjectZQ
{
    Q_OBJECT

public:
    explicit TDruvServerCompCustomFunctionZQ(TComponent* owner) : TDruvCoreCompCustomObjectZQ(owner) {}
};

/// One served function module on a form, bound to a server connection component. A call that is
/// served runs DoExecute, which calls OnExecute (the server function's event) when assigned; a
/// descendant may override DoExecute (and OverridesDoExecute, so that a function without
/// OnExecute counts as implemented). Prepared read from a form is applied once the form is read
/// when the connection is active; otherwise the connection prepares its functions when it
/// registers.
class TDruvServerCompFunctionZQ : public TDruvServerCompCustomFunctionZQ, public TDruvCoreCompObjectEventsZQ
{
    Q_OBJECT
    Q_PROPERTY(TDruvServerCompConnectionZQ* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(TDruvDataFormatZQ* DataFormat READ DataFormat WRITE SetDataFormat)
    Q_PROPERTY(QStringList Docu READ Docu WRITE SetDocu)
    Q_PROPERTY(QString ObjName READ ObjName WRITE SetObjName)
    Q_PROPERTY(bool Prepared READ StreamedPrepared WRITE SetPrepared)
    Q_CLASSINFO("Prepared.Default", "False")

public:
    explicit TDruvServerCompFunctionZQ(TComponent* owner);

    [[nodiscard]] TDruvServerFunctionZQ* RfcServerFunction() const { return FRfcServerFunction.get(); }

    [[nodiscard]] TDruvServerCompConnectionZQ* Connection() const { return FConnection; }
    void SetConnection(TDruvServerCompConnectionZQ* value);
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const { return FRfcServerFunction->GetDataFormat(); }
    void SetDataFormat(TDruvDataFormatZQ* value);
    [[nodiscard]] QStringList Docu() const { return FRfcServerFunction->Docu(); }
    void SetDocu(const QStringList& value) { FRfcServerFunction->SetDocu(value); }
    [[nodiscard]] QString ObjName() const { return FRfcServerFunction->Name(); }
    void SetObjName(const QString& value) { FRfcServerFunction->SetName(value); }
    [[nodiscard]] bool Prepared() const { return FRfcServerFunction->Prepared(); }
    void SetPrepared(bool value);
    /// What a form holds for Prepared: also true while a Prepared = True read from a form waits
    /// for the connection to register.
    [[nodiscard]] bool StreamedPrepared() const { return Prepared() || FPendingPrepared; }

    [[nodiscard]] TDruvParameterCollectionZQ* InParameters() const { return FRfcServerFunction->InParameters(); }
    void SetInParameters(const TDruvParameterCollectionZQ* value) { InParameters()->Assign(value); }
    [[nodiscard]] TDruvParameterCollectionZQ* OutParameters() const { return FRfcServerFunction->OutParameters(); }
    void SetOutParameters(const TDruvParameterCollectionZQ* value) { OutParameters()->Assign(value); }
    [[nodiscard]] TDruvParameterCollectionZQ* VarParameters() const { return FRfcServerFunction->VarParameters(); }
    void SetVarParameters(const TDruvParameterCollectionZQ* value) { VarParameters()->Assign(value); }
    [[nodiscard]] TDruvTableCollectionZQ* Tables() const { return FRfcServerFunction->Tables(); }
    void SetTables(const TDruvTableCollectionZQ* value) { Tables()->Assign(value); }

    /// The server function's own event: the handler receives the TDruvServerFunctionZQ.
    [[nodiscard]] const TDruvServerFunctionExecuteEventZQ& OnExecute() const { return FRfcServerFunction->OnExecute(); }
    void SetOnExecute(TDruvServerFunctionExecuteEventZQ value) { FRfcServerFunction->SetOnExecute(std::move(value)); }

protected:
    ~TDruvServerCompFunctionZQ() override;

    void BeforeDestruction() override;
    /// Prepares when the form stored Prepared = True and the connection is active.
    void LoadedOpen() override;
    void Notification(TComponent* component, TOperation operation) override;

    /// Serves one call on the worker thread: OnExecute when assigned.
    virtual void DoExecute(TDruvServerFunctionZQ* function);
    /// Whether the class implements DoExecute itself (false here).
    [[nodiscard]] virtual bool OverridesDoExecute() const { return false; }

    void DoConnectionActiveChanged(TObject* sender, bool active);

private:
    class TComponentServerFunction;

    TDruvServerCompConnectionZQ* FConnection = nullptr;
    std::unique_ptr<TDruvServerFunctionZQ> FRfcServerFunction;
    bool FStreamedPrepared = false;
    /// A Prepared = True read from the form that waits for the connection to register.
    bool FPendingPrepared = false;
};

#pragma GCC visibility pop
