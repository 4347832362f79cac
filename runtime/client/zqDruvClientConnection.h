#pragma once
// The client connection, its transactions and client functions.

#include "zqDruvClientAliases.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#pragma GCC visibility push(default)

/// Supplies missing logon data: receives the current client, user, password and language, may
/// change them, and answers true when it supplied logon data.
class IDruvClientLoginProviderZQ
{
public:
    virtual ~IDruvClientLoginProviderZQ() = default;
    virtual bool GetLoginData(QString& client, QString& user, QString& password, QString& language) = 0;
};
using TDruvClientLoginProviderRefZQ = std::shared_ptr<IDruvClientLoginProviderZQ>;

/// Asked at logon with the merged logon data, which it edits in place.
using TDruvConnectionLoginEventZQ = std::function<void(TDruvCustomConnectionZQ* connection, TDruvClientAliasZQ* params)>;
using TDruvClientEnumStringProcZQ = std::function<void(const QString& text)>;

/// The RFC client connection: merges the logon data of an alias from the alias file with Params,
/// asks the login handler or the registered providers for missing credentials, opens the RFC
/// connection, detects the partner's data format through RFC_SYSTEM_INFO, and holds the call lock
/// and one transactional unit at a time. Owns Params and ResultAlias.
///
/// Thread rule: the connection is driven by one thread (Open, Close, transactions, settings);
/// BeginCall/TryBeginCall/EndCall may be called from any thread and serialise the RFC calls of
/// its client functions (the lock is re-entrant for its holder). Close and the transaction
/// operations take the call lock too, so they wait for a running call, and a call's error
/// handling (a forced disconnect included) runs before the lock is released. The class-wide list
/// of login providers is not locked: register, unregister and log on from the application's main
/// thread.
///
/// Mended faults: when anything fails after RfcOpenConnection succeeded (the attributes, the
/// RFC_SYSTEM_INFO call), the RFC connection is closed and the connection stays inactive, so it
/// can be opened again; an open whose RFC_SYSTEM_INFO call dropped the connection raises even when
/// an error handler silenced the call's error, instead of returning with the connection closed.
class TDruvClientConnectionZQ : public TDruvCustomConnectionZQ
{
public:
    TDruvClientConnectionZQ();
    /// Closes the connection (an error of the close is traced, not raised).
    ~TDruvClientConnectionZQ() override;

    // -- the login providers of the process
    /// Appends the provider unless it is registered already.
    static void RegisterLoginProvider(const TDruvClientLoginProviderRefZQ& provider);
    static void UnregisterLoginProvider(const TDruvClientLoginProviderRefZQ& provider);
    /// Calls the procedure with each of the 33 SAP language codes, in SAP's order.
    static void EnumLanguages(const TDruvClientEnumStringProcZQ& proc);

    // -- logon settings; changing one of them (or anything of Params) closes the connection
    [[nodiscard]] const QString& AliasFileName() const { return FAliasFileName; }
    void SetAliasFileName(const QString& value);
    [[nodiscard]] const QString& AliasName() const { return FAliasName; }
    void SetAliasName(const QString& value);
    /// The logon parameters given by the application.
    [[nodiscard]] TDruvClientAliasZQ* Params() const { return FParams.get(); }
    /// The merged logon data of the current or last Open.
    [[nodiscard]] TDruvClientAliasZQ* ResultAlias() const { return FResultAlias.get(); }
    [[nodiscard]] bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }
    [[nodiscard]] const TDruvConnectionLoginEventZQ& OnLogin() const { return FOnLogin; }
    void SetOnLogin(TDruvConnectionLoginEventZQ handler) { FOnLogin = std::move(handler); }

    /// True calls Open, false Close; the current value does nothing.
    void SetActive(bool value);
    /// Raises "Alias name '%s' was not found.", the logon checks' messages, the RFC library's
    /// errors; a login cancelled by every provider ends with the silent zq::EAbort. Returns only
    /// with the connection open.
    void Open() override;
    void Close() override;

    /// While active the merged alias's format, otherwise that of Params.
    [[nodiscard]] TDruvDataFormatZQ* GetDataFormat() const override;
    /// The alias-list class used to read AliasFileName; descendants may return another.
    [[nodiscard]] virtual TDruvCustomAliasListClassZQ GetAliasStorageClass() const;
    [[nodiscard]] std::unique_ptr<TDruvClientCustomAliasListZQ> CreateAliasStorage() const;
    /// Adds the sections "ALIAS", "DESTINATION "<dest>"" (when the RFC library's configuration
    /// file describes it), "ATTRIBUTES" and "OTHER"; nothing while inactive. Secrets are masked.
    void GetInfo(TDruvNameValuesListZQ& info) const;

    // -- the call lock
    void BeginCall() { FCallLock.lock(); }
    void EndCall() { FCallLock.unlock(); }
    /// Takes the lock only when it is free (or already held by this thread).
    [[nodiscard]] bool TryBeginCall() { return FCallLock.try_lock(); }

    // -- the transaction (one at a time)
    /// Starts a transaction under the given 24-character id, or under one the RFC library makes
    /// when it is empty; answers the id, or empty when an error handler silenced a failure.
    QString BeginTransaction(const QString& tid = QString());
    /// Submits and confirms the pending transaction, then drops it (also when that fails). A
    /// failed submit raises "Transaction can not be submitted" with the library's error record.
    void EndTransaction();
    /// Confirms without submitting, then drops it; on failure the transaction stays pending.
    void CancelTransaction();
    [[nodiscard]] bool TransActive() const { return FTransactionHandle != nullptr; }
    [[nodiscard]] const QString& TransactionID() const { return FTransactionID; }
    [[nodiscard]] RFC_TRANSACTION_HANDLE TransactionHandle() const { return FTransactionHandle; }

protected:
    /// OnLogin, else the registered providers in order; false when every provider declined.
    virtual bool InternalLogin();
    /// The base values, then the partner's answer to RFC_SYSTEM_INFO.
    void DoDetectActualDataFormat() override;
    void InternalOnUnload() override;
    void InternalClose() override;
    void InternalForceDisconnect() override;
    /// The connection's error handlers; forces a disconnect for codes 1 and 6; true when silenced.
    bool HandleTransactionError(const std::exception& error);

private:
    void MergeLogonData();
    void OpenRfcConnection();
    /// Closes an RFC connection that was opened but could not be set up, leaving all inactive.
    void AbandonOpen() noexcept;
    void TraceConnectionInfo() const;
    void CheckTransaction() const;
    /// Destroys the pending transaction's handle (a failure is traced) and clears the id.
    void DropTransaction() noexcept;
    void ParamsChanging(TObject* sender);

    QString FAliasFileName;
    QString FAliasName;
    std::unique_ptr<TDruvClientAliasZQ> FParams;
    TDruvConnectionLoginEventZQ FOnLogin;
    bool FLoginPrompt = true;
    std::unique_ptr<TDruvClientAliasZQ> FResultAlias;
    QString FTransactionID;
    RFC_TRANSACTION_HANDLE FTransactionHandle = nullptr;
    std::recursive_mutex FCallLock;
};

#pragma GCC visibility pop

#include "zqDruvClientFunction.h"
