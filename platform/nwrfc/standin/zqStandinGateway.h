#pragma once
// The simulated gateways: programs registered with RfcRegisterServer, the calls that clients send
// them, and the process-wide tables of server functions and transaction handlers.
//
// A program is known by its gateway (host and port) and its program id; several registrations may
// share it. A client's call is queued for the program and the client waits; a registration in
// RfcListenAndDispatch takes the next call and serves it on its own thread, then wakes the
// client. Waiting uses condition variables with deadlines: an idle server uses no CPU.
//
// Thread rule: every member may be called from any thread; one mutex guards the queues and
// registrations, each held briefly (never while a server function runs).

#include "zqStandinConnections.h"
#include "zqStandinContainers.h"
#include "zqStandinLuw.h"

#include "zqNwRfcApi.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zq::standin {

// "HOST:3300": how calls find a gateway.
[[nodiscard]] QString gatewayKeyOf(const QString& host, int port);
// SAP's communication failure for a program id with no registration at the gateway.
[[nodiscard]] QString programNotRegistered(const System& system, const QString& programId);

// ---- Server tables ------------------------------------------------------------------------------

struct ServerFunction
{
    std::shared_ptr<FunctionDescription> description;
    RFC_SERVER_FUNCTION function = nullptr;
};

struct TransactionHandlers
{
    RFC_ON_CHECK_TRANSACTION check = nullptr;
    RFC_ON_COMMIT_TRANSACTION commit = nullptr;
    RFC_ON_ROLLBACK_TRANSACTION rollback = nullptr;
    RFC_ON_CONFIRM_TRANSACTION confirm = nullptr;
};

// RfcInstallServerFunction's and RfcInstallTransactionHandlers' tables, keyed by system id (empty
// for a null one). Look-up follows SAP: the caller's system id first, then the null one.
class ServerTables final
{
public:
    static ServerTables& instance();

    // A null function uninstalls. The description is held while installed.
    void installFunction(const QString& sysId, std::shared_ptr<FunctionDescription> description,
                         RFC_SERVER_FUNCTION function);
    [[nodiscard]] std::optional<ServerFunction> findFunction(const QString& sysId, const QString& name) const;
    // What a client of a registered program is handed for the function findFunction finds: a copy
    // of the installed description, kept here. The server may destroy the installed one as soon
    // as it installs another (it still owns it), which must not free what a client is about to
    // use. Lookups of one interface share a copy, so a server installing the same declaration
    // again and again adds none.
    [[nodiscard]] std::shared_ptr<FunctionDescription> clientDescription(const QString& sysId, const QString& name);
    // All four null uninstalls.
    void installTransactionHandlers(const QString& sysId, const TransactionHandlers& handlers);
    [[nodiscard]] std::optional<TransactionHandlers> findTransactionHandlers(const QString& sysId) const;

private:
    struct ClientCopy
    {
        std::weak_ptr<FunctionDescription> source; // the installed description copied or matched last
        std::shared_ptr<FunctionDescription> copy;
    };

    // The caller's system id first, then the null one; `key` is the one found (or the last tried).
    const ServerFunction* findLocked(const QString& sysId, const QString& name, QString& key) const;

    mutable std::mutex mutex_;
    QHash<QString, ServerFunction> functions_; // "SYSID\0NAME", upper case
    QHash<QString, std::vector<ClientCopy>> clientCopies_; // by the key of functions_
    QHash<QString, TransactionHandlers> transactionHandlers_;
};

// ---- Calls --------------------------------------------------------------------------------------

// A request for a registered program and, once served, its answer.
struct GatewayCall
{
    enum class Kind { Invoke, Transaction, ConfirmTransaction, Unit };
    Kind kind = Kind::Invoke;
    std::shared_ptr<Connection> client;
    FieldContainer* function = nullptr;      // Invoke: the client's container, copied in and out
    std::vector<FieldContainer*> functions;  // Transaction, Unit
    QString id;                              // the TID or unit id

    // The answer, filled by the server's thread.
    bool done = false;
    StoredError error; // code RFC_OK on success
    std::condition_variable finished;
};

struct Program;

class Registration final
{
public:
    std::shared_ptr<Program> program;
    QString programId;
    bool active = true;   // counted among the program's registrations
    bool dropped = false; // the next or waiting RfcListenAndDispatch answers RFC_CLOSED
};

class Gateway final
{
public:
    static Gateway& instance();

    std::shared_ptr<Registration> registerProgram(const QString& gatewayKey, const QString& programId);
    // The registration leaves its program; when it was the last, queued calls fail.
    void unregister(Registration& registration);
    [[nodiscard]] bool hasRegistration(const QString& gatewayKey, const QString& programId);

    // Queues the call and waits for its answer (or for the program to lose its last
    // registration: RFC_COMMUNICATION_FAILURE). The error record is filled from the answer.
    RFC_RC call(const Connection& client, const std::shared_ptr<GatewayCall>& call, RFC_ERROR_INFO* errorInfo);

    enum class Wait { Call, Timeout, Dropped };
    // Waits up to `timeoutSeconds` (none for 0 or less) for a call of the registration's program.
    Wait listen(Registration& registration, int timeoutSeconds, std::shared_ptr<GatewayCall>& call);
    // Hands the answer to the waiting client.
    void finish(GatewayCall& call, StoredError error);

    // Test control.
    void drop(Registration& registration);
    void hold(const QString& programId, bool held);
    [[nodiscard]] unsigned listening(const QString& programId);
    // Unit records of the registered programs.
    LuwStore& programLuws(const QString& gatewayKey, const QString& programId);
    void reset();

private:
    std::shared_ptr<Program> programOf(const QString& gatewayKey, const QString& programId);
    void unregisterLocked(Registration& registration);

    std::mutex mutex_;
    QHash<QString, std::shared_ptr<Program>> programs_; // "GATEWAY/PROGRAMID"
    QSet<QString> held_;                                // upper-case program ids
};

// Serves a call on the listening server's thread: runs the program's handlers and answers the
// client. Returns what RfcListenAndDispatch returns (and fills its record); closes the server's
// connection where SAP's does.
RFC_RC serveCall(Connection& server, GatewayCall& call, RFC_ERROR_INFO* errorInfo);

} // namespace zq::standin
