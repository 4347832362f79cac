// Entry points that talk to an SAP system: connections, servers, metadata look-up, calls,
// transactions and units. They reach the simulated systems (zqStandinSystems.h, run by
// zqStandinModules.h) and the gateways of registered programs (zqStandinGateway.h).

#include "zqStandinRemote.h"

#include "zqStandinApi.h"
#include "zqStandinConnections.h"
#include "zqStandinDescriptions.h"
#include "zqStandinErrors.h"
#include "zqStandinGateway.h"
#include "zqStandinHooks.h"
#include "zqStandinLuw.h"
#include "zqStandinModules.h"
#include "zqStandinText.h"

#include <QRandomGenerator>
#include <QString>

using namespace zq::standin;

namespace zq::standin {

void generateHexId(SAP_UC* target, std::size_t digits)
{
    // The digits are written upper-case, so ids made here match the form of the system's ids.
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QRandomGenerator* random = QRandomGenerator::system();
    quint64 bits = 0;
    // Each 64-bit draw yields 16 hex digits, one per 4 bits, and a new draw is taken at i = 0, 16,
    // 32 and so on. Example: 24 digits take two draws, of which only 8 nibbles of the second are
    // used.
    for (std::size_t i = 0; i < digits; ++i) {
        if (i % 16 == 0)
            bits = random->generate64();
        target[i] = kDigits[bits & 0x0F];
        bits >>= 4;
    }
    // The terminator goes into slot `digits`, so target must hold digits + 1 units.
    target[digits] = 0;
}

RFC_RC failNoConnection(RFC_ERROR_INFO* errorInfo)
{
    return failInvalidHandle(errorInfo, HandleType::Connection);
}

// On success the connection is open, not a registered server, has no pending logon failure and,
// for a program client, its program is still registered.
RFC_RC resolveClient(RFC_CONNECTION_HANDLE handle, RFC_ERROR_INFO* errorInfo, std::shared_ptr<Connection>& connection)
{
    if (const RFC_RC rc = resolveConnection(handle, errorInfo, connection); rc != RFC_OK)
        return rc;
    // A registered server's connection receives calls and cannot place them, so every client-side
    // entry point refuses it here.
    if (connection->kind() == Connection::Kind::Server)
        return fail(errorInfo, RFC_NOT_SUPPORTED, u"The connection is a registered server's, not a client's");
    // LCHECK=0: the logon's failure comes with the first call and ends the connection.
    if (connection->deferredLogon) {
        // The stored error is copied out before close, so the report does not depend on what
        // closing does to the connection's fields.
        const StoredError error = *connection->deferredLogon;
        connection->close(QStringLiteral("the logon failed"));
        return error.report(errorInfo);
    }
    // The registration is checked anew on each use. Once the program has left, the connection is
    // closed and the caller gets RFC_COMMUNICATION_FAILURE.
    if (connection->kind() == Connection::Kind::ProgramClient
        && !Gateway::instance().hasRegistration(connection->gatewayKey, connection->programId)) {
        connection->close(QStringLiteral("the program is no longer registered"));
        return fail(errorInfo, RFC_COMMUNICATION_FAILURE, programNotRegistered(*connection->system, connection->programId));
    }
    return RFC_OK;
}

} // namespace zq::standin

namespace {

QString codeText(RFC_RC rc)
{
    return QString::fromUtf16(rcName(rc));
}

// Closes the connection after a failure that ends it in SAP's library.
RFC_RC settle(Connection& connection, RFC_RC rc)
{
    // The code is passed through unchanged; closeAfter decides from rc whether the connection
    // ends.
    closeAfter(connection, rc, QStringLiteral("a call failed with %1").arg(codeText(rc)));
    return rc;
}

// The copy of a function container a transaction or unit queues.
std::unique_ptr<FieldContainer> copyOf(FieldContainer& function)
{
    // The copy shares the description but holds its own values. Later changes to, or destruction
    // of, the caller's container do not touch what is queued.
    auto copy = FieldContainer::createFunction(function.functionDescription(), DataContainer::Ownership::Parent);
    copy->assign(function);
    return copy;
}

std::vector<FieldContainer*> functionsOf(Luw& luw)
{
    // The pointers are borrowed from luw.functions, so they stay valid only while the Luw and its
    // list live.
    std::vector<FieldContainer*> functions;
    for (const auto& function : luw.functions)
        functions.push_back(function.get());
    return functions;
}

QStringView kindName(Luw::Kind kind)
{
    // Used only for message text; every kind other than Transaction reads "unit".
    return kind == Luw::Kind::Transaction ? u"transaction" : u"unit";
}

HandleType handleTypeOf(Luw::Kind kind)
{
    return kind == Luw::Kind::Transaction ? HandleType::Transaction : HandleType::Unit;
}

RFC_RC resolveLuw(const void* handle, Luw::Kind kind, RFC_ERROR_INFO* errorInfo, Luw*& luw)
{
    // The lookup takes the kind too, so a transaction handle passed where a unit is expected is an
    // invalid handle.
    luw = LuwTable::instance().find(handle, kind);
    if (!luw)
        return failInvalidHandle(errorInfo, handleTypeOf(kind));
    return RFC_OK;
}

// A transaction or unit to submit or confirm: live, and its connection still usable.
RFC_RC resolveLuwToSend(const void* handle, Luw::Kind kind, RFC_ERROR_INFO* errorInfo, Luw*& luw)
{
    if (const RFC_RC rc = resolveLuw(handle, kind, errorInfo, luw); rc != RFC_OK)
        return rc;
    std::shared_ptr<Connection> connection;
    // The connection is checked again through resolveClient. This can close it, for a deferred
    // logon failure or a lost registration, and so fail the submit or confirm.
    return resolveClient(luw->connection->handle(), errorInfo, connection);
}

// Runs the queued functions in the system, stopping at the first failure.
RFC_RC runInSystem(Luw& luw, RFC_ERROR_INFO* errorInfo)
{
    for (const auto& function : luw.functions) {
        // The functions run in queue order. On the first failure its code is returned: earlier
        // functions have already run and later ones do not run.
        if (const RFC_RC rc = invokeInSystem(*luw.connection, *function, false, errorInfo); rc != RFC_OK)
            return rc;
    }
    return succeed(errorInfo);
}

RFC_RC sendToProgram(Luw& luw, GatewayCall::Kind kind, RFC_ERROR_INFO* errorInfo)
{
    // The whole queue goes to the program in one gateway call under the Luw's id, and settle may
    // close the connection on the result.
    auto call = std::make_shared<GatewayCall>();
    call->kind = kind;
    call->client = luw.connection;
    call->functions = functionsOf(luw);
    call->id = luw.id;
    return settle(*luw.connection, Gateway::instance().call(*luw.connection, call, errorInfo));
}

// RfcSubmitTransaction's work on a live transaction of a usable connection.
RFC_RC submitTransaction(Luw& luw, RFC_ERROR_INFO* errorInfo)
{
    if (luw.connection->kind() == Connection::Kind::ProgramClient)
        return sendToProgram(luw, GatewayCall::Kind::Transaction, errorInfo);
    LuwStore& store = luw.connection->system->luws();
    // beginTransaction refuses an id that the store has already seen run. A resubmission then
    // succeeds without running anything.
    if (!store.beginTransaction(luw.id))
        return succeed(errorInfo); // ran already: a resubmission runs nothing
    const RFC_RC rc = runInSystem(luw, errorInfo);
    // The outcome is recorded in the store before settle, which may close the connection.
    store.endTransaction(luw.id, rc == RFC_OK);
    return settle(*luw.connection, rc);
}

// RfcSubmitUnit's work on a live unit of a usable connection.
RFC_RC submitUnit(Luw& luw, RFC_ERROR_INFO* errorInfo)
{
    if (luw.connection->kind() == Connection::Kind::ProgramClient)
        return sendToProgram(luw, GatewayCall::Kind::Unit, errorInfo);
    LuwStore& store = luw.connection->system->luws();
    // A unit id already begun or finished is not run again.
    if (!store.beginUnit(luw.id))
        return succeed(errorInfo); // ran or runs already
    // A locked unit is counted as begun but not run and gets no committed or rolled-back state
    // here.
    if (luw.locked)
        return succeed(errorInfo); // queued with the lock attribute: stays in process
    const RFC_RC rc = runInSystem(luw, errorInfo);
    // Any failure, not only some codes, marks the unit RFC_UNIT_ROLLED_BACK.
    store.setUnitState(luw.id, rc == RFC_OK ? RFC_UNIT_COMMITTED : RFC_UNIT_ROLLED_BACK);
    return settle(*luw.connection, rc);
}

LuwStore& storeOf(Connection& connection)
{
    // System clients keep their Luw states with the system. Any other kind uses the gateway's
    // store for its gateway key and program id.
    return connection.kind() == Connection::Kind::SystemClient
               ? connection.system->luws()
               : Gateway::instance().programLuws(connection.gatewayKey, connection.programId);
}

QString idOf(const SAP_UC* id, std::size_t length)
{
    // It reads at most length + 1 units, the id and its terminator slot, so an unterminated id
    // array is not overrun.
    return toQString(boundedView(id, length + 1));
}

// RfcGetTransactionID and RfcGetUnitID: a new id of `digits` hex digits; a given connection must
// be usable. The system's ids have the same form as local ones: upper-case hex digits.
RFC_RC newLuwId(RFC_CONNECTION_HANDLE rfcHandle, SAP_UC* id, std::size_t digits, QStringView argument,
                RFC_ERROR_INFO* errorInfo)
{
    // The connection is optional, but a given one must pass resolveClient, which may close it. The
    // id itself is always made locally.
    if (rfcHandle) {
        std::shared_ptr<Connection> connection;
        if (const RFC_RC rc = resolveClient(rfcHandle, errorInfo, connection); rc != RFC_OK)
            return rc;
    }
    // A null target is reported only after the connection check.
    if (!id)
        return failNullArgument(errorInfo, argument);
    generateHexId(id, digits);
    return succeed(errorInfo);
}

// RfcCreateTransaction and RfcCreateUnit: a transaction or unit for the id on a usable client
// connection; null with the record filled otherwise.
std::unique_ptr<Luw> newLuw(Luw::Kind kind, RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* id, std::size_t length,
                            RFC_ERROR_INFO* errorInfo)
{
    std::shared_ptr<Connection> connection;
    // Unlike newLuwId, the connection is required here.
    if (resolveClient(rfcHandle, errorInfo, connection) != RFC_OK)
        return nullptr;
    const QString text = id ? idOf(id, length) : QString();
    // A null id and an id of only blanks are both refused. The id is kept untrimmed, exactly as
    // read.
    if (text.trimmed().isEmpty()) {
        fail(errorInfo, RFC_INVALID_PARAMETER, QStringLiteral("The %1 id is empty").arg(kindName(kind)));
        return nullptr;
    }
    return std::make_unique<Luw>(kind, connection, text);
}

// Hands the new transaction or unit to the table of live ones; its handle.
void* addLuw(std::unique_ptr<Luw> luw, RFC_ERROR_INFO* errorInfo)
{
    // The handle is read before the move, because luw is empty once the table owns the object.
    void* handle = luw->handle();
    LuwTable::instance().add(std::move(luw));
    succeed(errorInfo);
    return handle;
}

// RfcInvokeInTransaction and RfcInvokeInUnit: queues a copy of the function. Once submitted, the
// id has run at its target and a resubmission runs nothing: a function queued then would be lost
// silently, so it is refused.
RFC_RC queueFunction(const void* handle, Luw::Kind kind, RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)
{
    Luw* luw = nullptr;
    if (const RFC_RC rc = resolveLuw(handle, kind, errorInfo, luw); rc != RFC_OK)
        return rc;
    // Checked before the function handle, so a submitted Luw refuses even a valid function with
    // RFC_ILLEGAL_STATE.
    if (luw->submitted)
        return fail(errorInfo, RFC_ILLEGAL_STATE,
                    QStringLiteral("The %1 %2 has been submitted: no function can be added to it")
                        .arg(kindName(kind), luw->id));
    FieldContainer* function = nullptr;
    if (const RFC_RC rc = resolveFunction(funcHandle, errorInfo, function); rc != RFC_OK)
        return rc;
    luw->functions.push_back(copyOf(*function));
    return succeed(errorInfo);
}

// RfcDestroyTransaction and RfcDestroyUnit.
RFC_RC destroyLuw(const void* handle, Luw::Kind kind, RFC_ERROR_INFO* errorInfo)
{
    // The kind must match here too; a second destroy of the same handle reports an invalid handle.
    if (!LuwTable::instance().destroy(handle, kind))
        return failInvalidHandle(errorInfo, handleTypeOf(kind));
    return succeed(errorInfo);
}

} // namespace

extern "C" {

// ---- Connections and servers --------------------------------------------------------------------

RFC_CONNECTION_HANDLE RfcOpenConnection(const RFC_CONNECTION_PARAMETER* connectionParams, unsigned paramCount,
                                        RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcOpenConnection, errorInfo);
    return guardedHandle<RFC_CONNECTION_HANDLE>(errorInfo, [&]() -> RFC_CONNECTION_HANDLE {
        ConnectionParameters parameters;
        // Parameter errors are already in the record, so a null handle is enough.
        if (parameters.read(connectionParams, paramCount, errorInfo) != RFC_OK)
            return nullptr;
        const std::shared_ptr<Connection> connection = openConnection(parameters, errorInfo);
        if (!connection)
            return nullptr;
        // The connection goes into the table before its handle is returned, so every later lookup
        // of the handle finds it.
        ConnectionTable::instance().add(connection);
        succeed(errorInfo);
        return connection->handle();
    });
}

RFC_RC RfcCloseConnection(RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcCloseConnection, errorInfo);
    return guarded(errorInfo, [&] {
        // The connection is taken out of the table before it is closed, so closing the same handle
        // twice fails the second time.
        const std::shared_ptr<Connection> connection = ConnectionTable::instance().remove(rfcHandle);
        if (!connection)
            return failNoConnection(errorInfo);
        connection->close(QStringLiteral("closed by RfcCloseConnection"));
        return succeed(errorInfo);
    });
}

RFC_RC RfcPing(RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcPing, errorInfo);
    return guarded(errorInfo, [&] {
        std::shared_ptr<Connection> connection;
        // No call goes out: the ping succeeds when resolveClient does, and it can close the
        // connection the same way.
        if (const RFC_RC rc = resolveClient(rfcHandle, errorInfo, connection); rc != RFC_OK)
            return rc;
        return succeed(errorInfo);
    });
}

RFC_RC RfcIsConnectionHandleValid(RFC_CONNECTION_HANDLE rfcHandle, int* isValid, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcIsConnectionHandleValid, errorInfo);
    return guarded(errorInfo, [&] {
        const std::shared_ptr<Connection> connection = ConnectionTable::instance().find(rfcHandle);
        // An unknown handle and a closed connection both count as invalid, and isValid is written
        // as 0 in either case.
        const bool valid = connection && !connection->isClosed();
        if (isValid)
            *isValid = valid ? 1 : 0;
        return valid ? succeed(errorInfo) : failNoConnection(errorInfo);
    });
}

RFC_RC RfcGetConnectionAttributes(RFC_CONNECTION_HANDLE rfcHandle, RFC_ATTRIBUTES* attr, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetConnectionAttributes, errorInfo);
    return guarded(errorInfo, [&] {
        std::shared_ptr<Connection> connection;
        // Here resolveConnection is used instead of resolveClient, so registered-server
        // connections get attributes too.
        if (const RFC_RC rc = resolveConnection(rfcHandle, errorInfo, connection, false); rc != RFC_OK)
            return rc;
        if (!attr)
            return failNullArgument(errorInfo, u"attr");
        connection->fillAttributes(*attr);
        return succeed(errorInfo);
    });
}

RFC_CONNECTION_HANDLE RfcRegisterServer(const RFC_CONNECTION_PARAMETER* connectionParams, unsigned paramCount,
                                        RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcRegisterServer, errorInfo);
    return guardedHandle<RFC_CONNECTION_HANDLE>(errorInfo, [&]() -> RFC_CONNECTION_HANDLE {
        ConnectionParameters parameters;
        if (parameters.read(connectionParams, paramCount, errorInfo) != RFC_OK)
            return nullptr;
        parameters.resolveDestination();
        QString landscapeError;
        const auto landscape = Landscape::current(&landscapeError);
        if (!landscape) {
            fail(errorInfo, RFC_INVALID_PARAMETER, landscapeError);
            return nullptr;
        }
        if (checkParameterValues(parameters, false, errorInfo) != RFC_OK)
            return nullptr;
        // PROGRAM_ID falls back to TPNAME. All three values are trimmed, so a value of only blanks
        // counts as missing.
        const QString programId = parameters.value(QStringLiteral("PROGRAM_ID"), parameters.value(QStringLiteral("TPNAME"))).trimmed();
        const QString host = parameters.value(QStringLiteral("GWHOST")).trimmed();
        const QString service = parameters.value(QStringLiteral("GWSERV")).trimmed();
        // The checks run in the order PROGRAM_ID, GWHOST, GWSERV, and only the first missing one
        // is reported.
        for (const auto& [name, value] : {std::pair{u"PROGRAM_ID", programId}, {u"GWHOST", host}, {u"GWSERV", service}}) {
            if (value.isEmpty()) {
                fail(errorInfo, RFC_INVALID_PARAMETER, QStringLiteral("Parameter %1 is missing.").arg(QString::fromUtf16(name)));
                return nullptr;
            }
        }
        // The system is found by gateway host and the port derived from the service. With no
        // match, registration fails as an unreachable partner.
        const std::shared_ptr<System> system = landscape->findByGateway(host, gatewayPortOf(service));
        if (!system) {
            fail(errorInfo, RFC_COMMUNICATION_FAILURE, partnerNotReached(host + u':' + service));
            return nullptr;
        }
        auto connection = gatewayConnection(Connection::Kind::Server, system, programId, host);
        connection->logon.dest = parameters.value(QStringLiteral("DEST"));
        // TRACE defaults to "0", and a value that is not a number also converts to 0.
        connection->logon.trace = parameters.value(QStringLiteral("TRACE"), QStringLiteral("0")).toUInt();
        // RfcListenAndDispatch later waits on this registration.
        connection->registration = Gateway::instance().registerProgram(connection->gatewayKey, programId);
        ConnectionTable::instance().add(connection);
        succeed(errorInfo);
        return connection->handle();
    });
}

RFC_CONNECTION_HANDLE RfcStartServer(int argc, SAP_UC** argv, const RFC_CONNECTION_PARAMETER* connectionParams,
                                     unsigned paramCount, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcStartServer, errorInfo);
    return guardedHandle<RFC_CONNECTION_HANDLE>(errorInfo, [&]() -> RFC_CONNECTION_HANDLE {
        ConnectionParameters parameters;
        if (parameters.read(connectionParams, paramCount, errorInfo) != RFC_OK)
            return nullptr;
        // A gateway starts a program with -a<program id> -g<gateway host> -x<gateway service>.
        QString host, service;
        // A null argv is tolerated. Later -g or -x arguments override earlier ones, and -a is not
        // read.
        for (int i = 0; argv && i < argc; ++i) {
            const QString argument = toQString(terminatedView(argv[i]));
            if (argument.startsWith(u"-g"))
                host = argument.mid(2);
            else if (argument.startsWith(u"-x"))
                service = argument.mid(2);
        }
        // Only -g and -x are checked, although the message names -a as well.
        if (host.isEmpty() || service.isEmpty()) {
            fail(errorInfo, RFC_INVALID_PARAMETER,
                 u"The program was not started by an SAP gateway: the arguments -a, -g and -x are missing");
            return nullptr;
        }
        // The simulated gateways start no programs: the gateway named is not waiting for this one.
        fail(errorInfo, RFC_COMMUNICATION_FAILURE, partnerNotReached(host + u':' + service));
        return nullptr;
    });
}

RFC_RC RfcListenAndDispatch(RFC_CONNECTION_HANDLE rfcHandle, int timeout, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcListenAndDispatch, errorInfo);
    return guarded(errorInfo, [&] {
        std::shared_ptr<Connection> connection;
        if (const RFC_RC rc = resolveConnection(rfcHandle, errorInfo, connection, false); rc != RFC_OK)
            return rc;
        if (connection->kind() != Connection::Kind::Server)
            return fail(errorInfo, RFC_NOT_SUPPORTED, u"RfcListenAndDispatch needs a registered server's connection");
        std::shared_ptr<GatewayCall> call;
        // Dropped closes the connection and gives RFC_CLOSED. Timeout leaves it open with
        // RFC_RETRY, and the message shows a negative timeout as 0. Only Call goes on to serve.
        switch (Gateway::instance().listen(*connection->registration, timeout, call)) {
        case Gateway::Wait::Dropped:
            connection->close(QStringLiteral("the gateway closed the registration"));
            return fail(errorInfo, RFC_CLOSED, QStringLiteral("Connection closed by the gateway (program %1)").arg(connection->programId));
        case Gateway::Wait::Timeout:
            return fail(errorInfo, RFC_RETRY, QStringLiteral("No request within %1 seconds").arg(std::max(timeout, 0)));
        case Gateway::Wait::Call:
            break;
        }
        return serveCall(*connection, *call, errorInfo);
    });
}

RFC_RC RfcInstallServerFunction(const SAP_UC* sysId, RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                RFC_SERVER_FUNCTION serverFunction, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcInstallServerFunction, errorInfo);
    return guarded(errorInfo, [&] {
        FunctionDescription* description = FunctionDescription::fromHandle(funcDescHandle);
        if (!description)
            return failInvalidHandle(errorInfo, HandleType::FunctionDescription);
        // The description is flagged before it is installed under the system id text, and the
        // server tables take a shared reference to it.
        description->markUsed();
        ServerTables::instance().installFunction(toQString(terminatedView(sysId)), description->shared_from_this(),
                                                 serverFunction);
        return succeed(errorInfo);
    });
}

RFC_RC RfcInstallTransactionHandlers(const SAP_UC* sysId, RFC_ON_CHECK_TRANSACTION onCheckFunction,
                                     RFC_ON_COMMIT_TRANSACTION onCommitFunction,
                                     RFC_ON_ROLLBACK_TRANSACTION onRollbackFunction,
                                     RFC_ON_CONFIRM_TRANSACTION onConfirmFunction, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcInstallTransactionHandlers, errorInfo);
    return guarded(errorInfo, [&] {
        // The four handlers are installed together as one set under the system id.
        ServerTables::instance().installTransactionHandlers(
            toQString(terminatedView(sysId)), {onCheckFunction, onCommitFunction, onRollbackFunction, onConfirmFunction});
        return succeed(errorInfo);
    });
}

// ---- Metadata look-up and calls -----------------------------------------------------------------

RFC_TYPE_DESC_HANDLE RfcGetTypeDesc(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* typeName, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcGetTypeDesc, errorInfo);
    return guardedHandle<RFC_TYPE_DESC_HANDLE>(errorInfo, [&]() -> RFC_TYPE_DESC_HANDLE {
        std::shared_ptr<Connection> connection;
        if (resolveClient(rfcHandle, errorInfo, connection) != RFC_OK)
            return nullptr;
        if (!typeName) {
            failNullArgument(errorInfo, u"typeName");
            return nullptr;
        }
        const std::u16string_view name = terminatedView(typeName);
        // The cache (types added with RfcAddTypeDesc, types read before) comes before the
        // dictionary; what is read from the dictionary goes into the cache under the system id.
        TypeRepository& cache = TypeRepository::instance();
        const std::u16string_view systemId = toView(connection->system->id);
        // Lookup order is: cache under this system's id, then the cache entry stored without a
        // system id, then the dictionary. Example: a type added with a null repository id is found
        // for any system that has not cached its own copy.
        std::shared_ptr<TypeDescription> type = cache.find(systemId, name);
        if (!type)
            type = cache.find(std::u16string_view(), name);
        // Only system clients ask the dictionary. A program client finds only cached types.
        if (!type && connection->kind() == Connection::Kind::SystemClient) {
            type = connection->system->typeDescription(toQString(name));
            if (type)
                cache.cacheFromDictionary(systemId, type);
        }
        if (!type) {
            fail(errorInfo, RFC_NOT_FOUND, QStringLiteral("Type %1 not found").arg(toQString(name)));
            return nullptr;
        }
        succeed(errorInfo);
        return type->handle();
    });
}

RFC_FUNCTION_DESC_HANDLE RfcGetFunctionDesc(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* funcName,
                                            RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcGetFunctionDesc, errorInfo);
    return guardedHandle<RFC_FUNCTION_DESC_HANDLE>(errorInfo, [&]() -> RFC_FUNCTION_DESC_HANDLE {
        std::shared_ptr<Connection> connection;
        if (resolveClient(rfcHandle, errorInfo, connection) != RFC_OK)
            return nullptr;
        if (!funcName) {
            failNullArgument(errorInfo, u"funcName");
            return nullptr;
        }
        // The name is trimmed and upper-cased for the lookup, but the error reports it as written.
        const QString written = toQString(terminatedView(funcName));
        const QString name = written.trimmed().toUpper();
        std::shared_ptr<FunctionDescription> description;
        if (connection->kind() == Connection::Kind::SystemClient) {
            description = connection->system->functionDescription(name);
        } else {
            // For a program client the description comes from the server tables under the system
            // id.
            description = ServerTables::instance().clientDescription(connection->system->id, name);
        }
        if (!description) {
            failFunctionNotFound(written, errorInfo);
            return nullptr;
        }
        succeed(errorInfo);
        return description->handle();
    });
}

RFC_RC RfcInvoke(RFC_CONNECTION_HANDLE rfcHandle, RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcInvoke, errorInfo);
    return guarded(errorInfo, [&] {
        std::shared_ptr<Connection> connection;
        if (const RFC_RC rc = resolveClient(rfcHandle, errorInfo, connection); rc != RFC_OK)
            return rc;
        FieldContainer* function = nullptr;
        if (const RFC_RC rc = resolveFunction(funcHandle, errorInfo, function); rc != RFC_OK)
            return rc;
        // Both paths pass their result through settle, so a failure may close the connection.
        if (connection->kind() == Connection::Kind::SystemClient)
            return settle(*connection, invokeInSystem(*connection, *function, true, errorInfo));
        auto call = std::make_shared<GatewayCall>();
        call->client = connection;
        call->function = function;
        return settle(*connection, Gateway::instance().call(*connection, call, errorInfo));
    });
}

// ---- tRFC / qRFC --------------------------------------------------------------------------------

RFC_RC RfcGetTransactionID(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetTransactionID, errorInfo);
    // The terminator goes into the slot after the RFC_TID_LN digits, so tid must hold RFC_TID_LN +
    // 1 units.
    return guarded(errorInfo, [&] { return newLuwId(rfcHandle, tid, RFC_TID_LN, u"tid", errorInfo); });
}

RFC_TRANSACTION_HANDLE RfcCreateTransaction(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID tid, const SAP_UC* queueName,
                                            RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcCreateTransaction, errorInfo);
    return guardedHandle<RFC_TRANSACTION_HANDLE>(errorInfo, [&]() -> RFC_TRANSACTION_HANDLE {
        auto luw = newLuw(Luw::Kind::Transaction, rfcHandle, tid, RFC_TID_LN, errorInfo);
        // A Luw refused by newLuw is not added to the table.
        if (!luw)
            return nullptr;
        luw->queue = toQString(terminatedView(queueName));
        return static_cast<RFC_TRANSACTION_HANDLE>(addLuw(std::move(luw), errorInfo));
    });
}

RFC_RC RfcInvokeInTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcInvokeInTransaction, errorInfo);
    return guarded(errorInfo, [&] { return queueFunction(tHandle, Luw::Kind::Transaction, funcHandle, errorInfo); });
}

RFC_RC RfcSubmitTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSubmitTransaction, errorInfo);
    return guarded(errorInfo, [&] {
        Luw* luw = nullptr;
        if (const RFC_RC rc = resolveLuwToSend(tHandle, Luw::Kind::Transaction, errorInfo, luw); rc != RFC_OK)
            return rc;
        const RFC_RC rc = submitTransaction(*luw, errorInfo);
        // Once set, submitted stays set. Example: a first submit succeeds and a later resubmit
        // fails; the Luw stays submitted and keeps refusing new functions.
        luw->submitted = luw->submitted || rc == RFC_OK;
        return rc;
    });
}

RFC_RC RfcConfirmTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcConfirmTransaction, errorInfo);
    return guarded(errorInfo, [&] {
        Luw* luw = nullptr;
        if (const RFC_RC rc = resolveLuwToSend(tHandle, Luw::Kind::Transaction, errorInfo, luw); rc != RFC_OK)
            return rc;
        // Program clients confirm through the gateway. For a system client, success is returned
        // whatever the store does with the id.
        if (luw->connection->kind() == Connection::Kind::ProgramClient)
            return sendToProgram(*luw, GatewayCall::Kind::ConfirmTransaction, errorInfo);
        luw->connection->system->luws().confirmTransaction(luw->id);
        return succeed(errorInfo);
    });
}

RFC_RC RfcDestroyTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDestroyTransaction, errorInfo);
    return guarded(errorInfo, [&] { return destroyLuw(tHandle, Luw::Kind::Transaction, errorInfo); });
}

// ---- bgRFC --------------------------------------------------------------------------------------

RFC_RC RfcGetUnitID(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNITID uid, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcGetUnitID, errorInfo);
    return guarded(errorInfo, [&] { return newLuwId(rfcHandle, uid, RFC_UNITID_LN, u"uid", errorInfo); });
}

RFC_UNIT_HANDLE RfcCreateUnit(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNITID uid, const SAP_UC* queueNames[],
                              unsigned queueNameCount, const RFC_UNIT_ATTRIBUTES* unitAttr,
                              RFC_UNIT_IDENTIFIER* identifier, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER_HANDLE(RfcCreateUnit, errorInfo);
    return guardedHandle<RFC_UNIT_HANDLE>(errorInfo, [&]() -> RFC_UNIT_HANDLE {
        auto luw = newLuw(Luw::Kind::Unit, rfcHandle, uid, RFC_UNITID_LN, errorInfo);
        if (!luw)
            return nullptr;
        // This is checked after the Luw is built; on failure the Luw is dropped when it leaves
        // scope, with no handle made.
        if (queueNameCount && !queueNames) {
            failNullArgument(errorInfo, u"queueNames");
            return nullptr;
        }
        // The type is 'Q' when queues are named and 'T' otherwise. The lock attribute counts only
        // for queued units and holds the unit back in submitUnit.
        luw->unitType = queueNameCount ? u'Q' : u'T';
        luw->locked = queueNameCount && unitAttr && unitAttr->lock;
        // identifier is optional; when given, it receives the type and the id as stored, bounded
        // to RFC_UNITID_LN + 1 units.
        if (identifier) {
            identifier->unitType = luw->unitType.unicode();
            copyTerminated(toView(luw->id), identifier->unitID, RFC_UNITID_LN + 1);
        }
        return reinterpret_cast<RFC_UNIT_HANDLE>(addLuw(std::move(luw), errorInfo));
    });
}

RFC_RC RfcInvokeInUnit(RFC_UNIT_HANDLE unitHandle, RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcInvokeInUnit, errorInfo);
    return guarded(errorInfo, [&] { return queueFunction(unitHandle, Luw::Kind::Unit, funcHandle, errorInfo); });
}

RFC_RC RfcSubmitUnit(RFC_UNIT_HANDLE unitHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcSubmitUnit, errorInfo);
    return guarded(errorInfo, [&] {
        Luw* luw = nullptr;
        if (const RFC_RC rc = resolveLuwToSend(unitHandle, Luw::Kind::Unit, errorInfo, luw); rc != RFC_OK)
            return rc;
        const RFC_RC rc = submitUnit(*luw, errorInfo);
        luw->submitted = luw->submitted || rc == RFC_OK;
        return rc;
    });
}

RFC_RC RfcConfirmUnit(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcConfirmUnit, errorInfo);
    return guarded(errorInfo, [&] {
        std::shared_ptr<Connection> connection;
        if (const RFC_RC rc = resolveClient(rfcHandle, errorInfo, connection); rc != RFC_OK)
            return rc;
        if (!identifier)
            return failNullArgument(errorInfo, u"identifier");
        LuwStore& store = storeOf(*connection);
        const QString id = idOf(identifier->unitID, RFC_UNITID_LN);
        // Only committed or rolled-back units become confirmed. Any other state is left as it is,
        // and the call still succeeds.
        if (const RFC_UNIT_STATE state = store.unitState(id); state == RFC_UNIT_COMMITTED || state == RFC_UNIT_ROLLED_BACK)
            store.setUnitState(id, RFC_UNIT_CONFIRMED);
        return succeed(errorInfo);
    });
}

RFC_RC RfcDestroyUnit(RFC_UNIT_HANDLE unitHandle, RFC_ERROR_INFO* errorInfo)
{
    PELK_STANDIN_ENTER(RfcDestroyUnit, errorInfo);
    return guarded(errorInfo, [&] { return destroyLuw(unitHandle, Luw::Kind::Unit, errorInfo); });
}

} // extern "C"

namespace zq::standin {

RFC_RC unitState(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier, RFC_UNIT_STATE* state,
                 RFC_ERROR_INFO* errorInfo)
{
    return guarded(errorInfo, [&] {
        std::shared_ptr<Connection> connection;
        if (const RFC_RC rc = resolveClient(rfcHandle, errorInfo, connection); rc != RFC_OK)
            return rc;
        if (!identifier)
            return failNullArgument(errorInfo, u"identifier");
        if (!state)
            return failNullArgument(errorInfo, u"state");
        *state = storeOf(*connection).unitState(idOf(identifier->unitID, RFC_UNITID_LN));
        return succeed(errorInfo);
    });
}

} // namespace zq::standin
