// The client connection's transaction: one transactional RFC unit at a time.
#include "zqDruvClientConnection.h"
#include "zqDruvClientConnectionInternal.h"

#include <algorithm>

// Raises unless the connection is active and TransActive reports an open unit. EndTransaction and
// CancelTransaction call it while holding the call lock, before they touch FTransactionHandle.
void TDruvClientConnectionZQ::CheckTransaction() const
{
    CheckActive();
    if (!TransActive())
        throw EDruvExceptionZQ(QStringLiteral("To perform this operation the connection must have started a transaction."));
}

// The transaction's RFC calls and their error handling (which may force a disconnect that
// unprepares every function) run under the call lock, as calls of functions do.

QString TDruvClientConnectionZQ::BeginTransaction(const QString& tid)
{
    // The lock is taken before the checks, so no other call can open or drop a unit between the
    // check and the create.
    const std::lock_guard lock(FCallLock);
    CheckActive();
    if (TransActive())
        throw EDruvExceptionZQ(
            QStringLiteral("To perform this operation the connection must not have started a transaction."));
    try {
        RFC_TID buffer{};
        QString id;
        TDruvEnvironmentZQ* environment = GetEnvironment();
        if (!tid.isEmpty()) {
            // A caller's ID must have exactly RFC_TID_LN characters, because copy_n copies that
            // many UTF-16 units into the fixed buffer. Any other length raises before anything is
            // created.
            if (tid.size() != RFC_TID_LN)
                throw EDruvExceptionZQ(QStringLiteral("Transactions ID has wrong format"));
            std::copy_n(tid.utf16(), RFC_TID_LN, buffer);
            id = tid;
        } else {
            // With no ID given, the library writes a fresh one into the buffer, and the returned
            // ID is built from all RFC_TID_LN units.
            environment->RfcGetTransactionID(Handle(), buffer);
            id = QString::fromUtf16(buffer, RFC_TID_LN);
        }
        FTransactionHandle = environment->RfcCreateTransaction(Handle(), buffer, nullptr);
        // The ID is recorded only after the create returns, so a failed create leaves neither a
        // handle nor an ID.
        FTransactionID = id;
        return id;
    } catch (const std::exception& error) {
        // When the error handler chose eaSilence, the caller gets an empty string instead of the
        // exception, and no unit is open.
        if (!HandleTransactionError(error))
            throw;
        return {};
    }
}

void TDruvClientConnectionZQ::EndTransaction()
{
    const std::lock_guard lock(FCallLock);
    CheckTransaction();
    try {
        // The inner block drops the unit on any failure of the submit or the confirm. This happens
        // before HandleTransactionError runs, so a forced disconnect there finds no transaction
        // left.
        try {
            TDruvEnvironmentZQ* environment = GetEnvironment();
            RFC_ERROR_INFO errorInfo{};
            const RFC_RC rc = environment->RfcSubmitTransaction(FTransactionHandle, &errorInfo);
            // The record says why: keep its text, not only the code.
            if (rc != RFC_OK)
                environment->RaiseErrorInfo(errorInfo, QStringLiteral("Transaction can not be submitted"), rc);
            // The confirm is reached only after a successful submit.
            environment->RfcConfirmTransaction(FTransactionHandle);
        } catch (...) {
            DropTransaction();
            throw;
        }
        DropTransaction();
    } catch (const std::exception& error) {
        if (!HandleTransactionError(error))
            throw;
    }
}

void TDruvClientConnectionZQ::CancelTransaction()
{
    const std::lock_guard lock(FCallLock);
    CheckTransaction();
    // Cancelling confirms the unit without submitting it. Errors here reach the caller directly
    // and do not pass through HandleTransactionError.
    GetEnvironment()->RfcConfirmTransaction(FTransactionHandle);
    DropTransaction();
}

void TDruvClientConnectionZQ::DropTransaction() noexcept
{
    FTransactionID.clear();
    // The field is cleared before the destroy, so a repeated drop finds a null handle and returns;
    // the ID is cleared even when there is no handle.
    RFC_TRANSACTION_HANDLE handle = std::exchange(FTransactionHandle, nullptr);
    if (!handle)
        return;
    try {
        GetEnvironment()->RfcDestroyTransaction(handle);
    } catch (const std::exception& error) {
        // The method is noexcept, so a failed destroy is only traced.
        Trace(QStringLiteral("Destroying the transaction failed: ") + QString::fromUtf8(error.what()));
    }
}

bool TDruvClientConnectionZQ::HandleTransactionError(const std::exception& error)
{
    // DoError may change the action through its handler. The method returns true only for
    // eaSilence, which tells the caller to swallow the error instead of rethrowing it.
    TDruvErrorActionZQ action = eaDefault;
    DoError(error, action);
    // A communication failure or a closed connection also forces a disconnect, whatever action was
    // chosen.
    if (const auto* native = dynamic_cast<const EDruvNativeExceptionZQ*>(&error);
        native && (native->RFCCode() == RFC_COMMUNICATION_FAILURE || native->RFCCode() == RFC_CLOSED))
        zqDruvClientInternal::ForceDisconnectAfterError(*this);
    return action == eaSilence;
}
