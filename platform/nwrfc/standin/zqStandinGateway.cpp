/*
 * Carries client calls to registered programs inside the process and runs them on the listening
 * server's thread, and it keeps the process-wide tables of server functions and transaction
 * handlers. A client's Gateway::call queues a GatewayCall on the Program found by gateway key and
 * upper-case program id, then blocks on the call's condition variable. A registration in listen
 * takes the call, serveCall runs it, and finish stores the answer and wakes the client. Queues,
 * counters, flags and each call's answer change only under Gateway's single mutex, and server
 * functions run outside it. ServerTables has its own mutex and looks up by system id first, then
 * by the empty id.
 */
#include "zqStandinGateway.h"

#include "zqStandinDescriptions.h"
#include "zqStandinErrors.h"
#include "zqStandinHooks.h"
#include "zqStandinLifetime.h"
#include "zqStandinModules.h"
#include "zqStandinText.h"

#include <chrono>

namespace zq::standin {

// The registrations and queued calls of one program id at one gateway.
struct Program
{
    // Upper case; hold and listening match program ids against this value.
    QString programId;
    // Notified when a call is queued, when a registration leaves, and by hold and reset; listeners
    // wait on it holding the gateway's mutex.
    std::condition_variable callQueued;
    std::deque<std::shared_ptr<GatewayCall>> queue;
    // Active registrations. At zero, unregisterLocked fails every queued call and call refuses new
    // ones.
    unsigned registrations = 0;
    // Threads currently in listen's timed wait, as summed by listening().
    unsigned listening = 0;
    // While set, listen takes no queued call and call wakes no listener. It is copied from
    // Gateway::held_ when the Program is created.
    bool held = false;
    LuwStore luws;
};

// The host is upper-cased so that "sapgw" and "SAPGW" reach one gateway: ("sapgw", 3300) gives
// "SAPGW:3300".
QString gatewayKeyOf(const QString& host, int port)
{
    return host.toUpper() + u':' + QString::number(port);
}

// The text names the system's gateway host and service, not the key the call used.
QString programNotRegistered(const System& system, const QString& programId)
{
    return communicationError(QStringLiteral("SAP-Gateway on host %1 / %2").arg(system.gatewayHost, system.gatewayService),
                              QStringLiteral("program %1 not registered").arg(programId));
}

// ---- ServerTables -------------------------------------------------------------------------------

namespace {

// A NUL between the parts keeps pairs apart that plain joining would merge: ("AB", "C") and ("A",
// "BC") give different keys. An empty id gives the null system's key.
QString functionKey(const QString& sysId, const QString& name)
{
    return sysId.toUpper() + QChar(0) + name.toUpper();
}

} // namespace

ServerTables& ServerTables::instance()
{
    // Created once on first use; initialising a function-local static is thread-safe in C++.
    static auto* tables = adoptGlobal(Global::ServerTables, new ServerTables);
    return *tables;
}

void ServerTables::installFunction(const QString& sysId, std::shared_ptr<FunctionDescription> description,
                                   RFC_SERVER_FUNCTION function)
{
    // Keyed by the description's own name, so findFunction finds it by that name.
    const QString key = functionKey(sysId, toQString(description->name()));
    // Declared before the lock, so it is destroyed after the lock is released and the old
    // description is freed outside mutex_.
    std::shared_ptr<FunctionDescription> replaced; // released outside the lock
    const std::lock_guard lock(mutex_);
    if (auto it = functions_.find(key); it != functions_.end())
        replaced = std::move(it->description);
    // Insert replaces an existing entry. clientCopies_ is not touched here, so copies already
    // handed to clients stay valid.
    if (function)
        functions_.insert(key, {std::move(description), function});
    else
        functions_.remove(key);
}

const ServerFunction* ServerTables::findLocked(const QString& sysId, const QString& name, QString& key) const
{
    // If sysId is already empty, the same key is tried twice.
    for (const QString& id : {sysId, QString()}) {
        key = functionKey(id, name);
        if (auto it = functions_.constFind(key); it != functions_.cend())
            return &*it;
    }
    return nullptr;
}

std::optional<ServerFunction> ServerTables::findFunction(const QString& sysId, const QString& name) const
{
    const std::lock_guard lock(mutex_);
    QString key;
    // The entry is returned by value, and its shared_ptr keeps the description alive once the lock
    // is gone.
    if (const ServerFunction* found = findLocked(sysId, name, key))
        return *found;
    return std::nullopt;
}

std::shared_ptr<FunctionDescription> ServerTables::clientDescription(const QString& sysId, const QString& name)
{
    const std::lock_guard lock(mutex_);
    QString key;
    const ServerFunction* found = findLocked(sysId, name, key);
    if (!found)
        return nullptr;
    const std::shared_ptr<FunctionDescription>& installed = found->description;
    // The copies are filed under the key findLocked matched, which may be the null system's key.
    std::vector<ClientCopy>& copies = clientCopies_[key];
    // If neither owner_before the other, the weak source and the installed pointer share one
    // control block, so this copy was made from this very description and no contents are
    // compared.
    for (const ClientCopy& each : copies) {
        if (!each.source.owner_before(installed) && !installed.owner_before(each.source))
            return each.copy;
    }
    // A newly installed description with the same contents reuses a copy. Moving the source to it
    // lets the next lookup hit the first loop, so three identical installs give one copy.
    for (ClientCopy& each : copies) {
        if (each.copy->describesSameAs(*installed)) {
            each.source = installed;
            return each.copy;
        }
    }
    copies.push_back({installed, installed->copy()});
    return copies.back().copy;
}

void ServerTables::installTransactionHandlers(const QString& sysId, const TransactionHandlers& handlers)
{
    const std::lock_guard lock(mutex_);
    // Both insert and remove use the upper-case id, matching findTransactionHandlers.
    if (!handlers.check && !handlers.commit && !handlers.rollback && !handlers.confirm)
        transactionHandlers_.remove(sysId.toUpper());
    else
        transactionHandlers_.insert(sysId.toUpper(), handlers);
}

std::optional<TransactionHandlers> ServerTables::findTransactionHandlers(const QString& sysId) const
{
    const std::lock_guard lock(mutex_);
    if (auto it = transactionHandlers_.constFind(sysId.toUpper()); it != transactionHandlers_.cend())
        return *it;
    if (auto it = transactionHandlers_.constFind(QString()); it != transactionHandlers_.cend())
        return *it;
    return std::nullopt;
}

// ---- Gateway ------------------------------------------------------------------------------------

Gateway& Gateway::instance()
{
    static auto* gateway = adoptGlobal(Global::Gateway, new Gateway);
    return *gateway;
}

std::shared_ptr<Program> Gateway::programOf(const QString& gatewayKey, const QString& programId)
{
    // The caller holds mutex_. The gateway key is used as given and only the program id is
    // upper-cased, e.g. "SAPGW:3300/PROG".
    const QString key = gatewayKey + u'/' + programId.toUpper();
    auto it = programs_.find(key);
    if (it == programs_.end()) {
        auto program = std::make_shared<Program>();
        program->programId = programId.toUpper();
        // Taking the held state from held_ lets hold() take effect on programs not yet created.
        program->held = held_.contains(program->programId);
        it = programs_.insert(key, std::move(program));
    }
    return *it;
}

std::shared_ptr<Registration> Gateway::registerProgram(const QString& gatewayKey, const QString& programId)
{
    const std::lock_guard lock(mutex_);
    auto registration = std::make_shared<Registration>();
    // No member shown removes a Program from programs_, so a program left by all registrations
    // gets its count back on re-registration.
    registration->program = programOf(gatewayKey, programId);
    registration->programId = programId.toUpper();
    ++registration->program->registrations;
    return registration;
}

void Gateway::unregisterLocked(Registration& registration)
{
    // The caller holds mutex_. The active flag makes a second unregister or drop a no-op, so the
    // count never drops twice for one registration.
    if (!registration.active)
        return;
    registration.active = false;
    Program& program = *registration.program;
    --program.registrations;
    // Wakes every listener so that one whose registration was dropped sees the flag.
    program.callQueued.notify_all();
    if (program.registrations)
        return;
    // Nobody is left to serve what waits: the clients see the program gone.
    while (!program.queue.empty()) {
        std::shared_ptr<GatewayCall> call = std::move(program.queue.front());
        program.queue.pop_front();
        call->error = StoredError{};
        call->error.code = RFC_COMMUNICATION_FAILURE;
        call->error.group = COMMUNICATION_FAILURE;
        call->error.key = QString::fromUtf16(rcName(RFC_COMMUNICATION_FAILURE));
        // Without a client connection, the message lacks the gateway's host and service.
        call->error.message = call->client ? programNotRegistered(*call->client->system, program.programId)
                                           : QStringLiteral("program %1 not registered").arg(program.programId);
        call->done = true;
        call->finished.notify_all();
    }
}

void Gateway::unregister(Registration& registration)
{
    const std::lock_guard lock(mutex_);
    unregisterLocked(registration);
}

bool Gateway::hasRegistration(const QString& gatewayKey, const QString& programId)
{
    const std::lock_guard lock(mutex_);
    const auto it = programs_.constFind(gatewayKey + u'/' + programId.toUpper());
    return it != programs_.cend() && (*it)->registrations > 0;
}

RFC_RC Gateway::call(const Connection& client, const std::shared_ptr<GatewayCall>& call, RFC_ERROR_INFO* errorInfo)
{
    std::unique_lock lock(mutex_);
    // The lookup does not create a Program, so a call to an unknown program leaves programs_
    // unchanged.
    const auto it = programs_.constFind(client.gatewayKey + u'/' + client.programId.toUpper());
    if (it == programs_.cend() || (*it)->registrations == 0) {
        // The error record is filled after the mutex is released.
        lock.unlock();
        return fail(errorInfo, RFC_COMMUNICATION_FAILURE, programNotRegistered(*client.system, client.programId));
    }
    Program& program = **it;
    program.queue.push_back(call);
    // A held program's calls wait unannounced; hold(false) notifies all listeners.
    if (!program.held)
        program.callQueued.notify_one();
    // The wait releases mutex_ and has no deadline. It ends only when finish or unregisterLocked
    // sets done.
    call->finished.wait(lock, [&] { return call->done; });
    // The answer is copied under the lock and reported after unlocking.
    const StoredError answer = call->error;
    lock.unlock();
    return answer.code == RFC_OK ? succeed(errorInfo) : answer.report(errorInfo);
}

Gateway::Wait Gateway::listen(Registration& registration, int timeoutSeconds, std::shared_ptr<GatewayCall>& call)
{
    std::unique_lock lock(mutex_);
    Program& program = *registration.program;
    // A dropped registration is ready even with calls queued, and then it takes none.
    const auto ready = [&] { return registration.dropped || (!program.held && !program.queue.empty()); };
    bool woken = ready();
    // With a timeout of 0 or less, the current state is answered at once.
    if (!woken && timeoutSeconds > 0) {
        // Bounded so that the deadline cannot overflow; a year is "forever" here.
        const auto seconds = std::chrono::seconds(std::min(timeoutSeconds, 365 * 24 * 3600));
        ++program.listening;
        // wait_until returns the predicate's final value, so a timeout with nothing ready leaves
        // woken false.
        woken = program.callQueued.wait_until(lock, std::chrono::steady_clock::now() + seconds, ready);
        --program.listening;
    }
    if (registration.dropped) {
        // Whoever was meant to be woken for a queued call must not be this one.
        if (!program.queue.empty())
            program.callQueued.notify_one();
        return Wait::Dropped;
    }
    if (!woken)
        return Wait::Timeout;
    // Woken and not dropped means ready held: not held and queue non-empty.
    call = std::move(program.queue.front());
    program.queue.pop_front();
    // call() wakes one listener per queued call, so each listener that takes a call wakes another
    // while calls remain.
    if (!program.queue.empty() && !program.held)
        program.callQueued.notify_one();
    return Wait::Call;
}

void Gateway::finish(GatewayCall& call, StoredError error)
{
    const std::lock_guard lock(mutex_);
    // The answer is set before done, under the mutex that the client's predicate is checked under.
    call.error = std::move(error);
    call.done = true;
    call.finished.notify_all();
}

void Gateway::drop(Registration& registration)
{
    const std::lock_guard lock(mutex_);
    // Set before unregisterLocked, whose notify_all wakes this registration's listener into
    // Wait::Dropped.
    registration.dropped = true;
    unregisterLocked(registration);
}

void Gateway::hold(const QString& programId, bool held)
{
    const std::lock_guard lock(mutex_);
    const QString id = programId.toUpper();
    if (held)
        held_.insert(id);
    else
        held_.remove(id);
    // The same program id is held at every gateway.
    for (const auto& program : std::as_const(programs_)) {
        if (program->programId == id) {
            program->held = held;
            program->callQueued.notify_all();
        }
    }
}

unsigned Gateway::listening(const QString& programId)
{
    const std::lock_guard lock(mutex_);
    unsigned count = 0;
    for (const auto& program : std::as_const(programs_)) {
        // Sums across all gateways that have this program id.
        if (program->programId == programId.toUpper())
            count += program->listening;
    }
    return count;
}

LuwStore& Gateway::programLuws(const QString& gatewayKey, const QString& programId)
{
    const std::lock_guard lock(mutex_);
    // The reference stays usable after the lock is released because programs_ keeps the Program's
    // shared_ptr.
    return programOf(gatewayKey, programId)->luws;
}

void Gateway::reset()
{
    // Registrations, queues and programs are left as they are.
    const std::lock_guard lock(mutex_);
    held_.clear();
    for (const auto& program : std::as_const(programs_)) {
        program->held = false;
        program->luws.clear();
        program->callQueued.notify_all();
    }
}

// ---- Serving ------------------------------------------------------------------------------------

namespace {

StoredError errorOf(RFC_RC code, RFC_ERROR_GROUP group, const QString& key, const QString& message)
{
    StoredError error;
    error.code = code;
    error.group = group;
    error.key = key;
    error.message = message;
    return error;
}

// A server function's failure with group, key and message: a handler may return a failure with
// its record left as it found it (group OK, no key, no message), and an injected fault may lack
// them too.
StoredError completed(StoredError answer, const QString& function)
{
    // Example: the handler returns RFC_NOT_FOUND for Z_FOO with its record untouched, giving
    // defaultGroup's group, key "RFC_NOT_FOUND" and message "The server function Z_FOO ended with
    // RFC_NOT_FOUND". An ABAP exception with key "NOT_FOUND" gets the message "NOT_FOUND".
    const QString code = QString::fromUtf16(rcName(answer.code));
    if (answer.group == OK)
        answer.group = defaultGroup(answer.code);
    if (answer.key.isEmpty())
        answer.key = code;
    if (answer.message.isEmpty())
        answer.message = answer.code == RFC_ABAP_EXCEPTION ? answer.key
                         : answer.key == code
                             ? QStringLiteral("The server function %1 ended with %2").arg(function, code)
                             : QStringLiteral("The server function %1 ended with %2 %3").arg(function, code, answer.key);
    return answer;
}

// One function at the program: the server function's answer, as the server returns it.
StoredError runServerFunction(Connection& server, FieldContainer& caller, bool withResults)
{
    const QString name = toQString(caller.functionDescription()->name()).toUpper();
    countFunction(name);
    // An injected fault is answered before lookup, and no handler runs.
    if (std::optional<InjectedFault> fault = takeFunctionFault(name))
        return completed(errorOf(fault->code, fault->group, fault->key, fault->message), name);
    const std::optional<ServerFunction> installed = ServerTables::instance().findFunction(server.system->id, name);
    if (!installed)
        return errorOf(RFC_NOT_FOUND, EXTERNAL_RUNTIME_FAILURE, QString::fromUtf16(rcName(RFC_NOT_FOUND)),
                       QStringLiteral("No server function is installed for %1").arg(name));
    // A fresh container is filled from the caller's, so the handler never writes to the client's
    // container.
    auto function = FieldContainer::createFunction(installed->description, DataContainer::Ownership::Parent);
    copyParameters(*function, caller, CopyDirection::In);
    // The hold applies after the inputs are copied and before the handler runs.
    waitWhileFunctionHeld(name);
    RFC_ERROR_INFO info;
    // The record starts as success, so completed can tell which fields the handler left untouched.
    succeed(&info);
    const RFC_RC rc = installed->function(server.handle(), function->handle(), &info);
    if (rc == RFC_OK) {
        // Only Invoke passes true; transactions and units return no results.
        if (withResults)
            copyParameters(caller, *function, CopyDirection::Out);
        return StoredError{};
    }
    StoredError answer = StoredError::of(info);
    // The handler's return code overrides the code in its record.
    answer.code = rc;
    return completed(std::move(answer), name);
}

// What the client sees of a server function's failure: an ABAP exception stays one (with the
// exception as key), an ABAP message keeps its fields with its text as key, anything else reaches
// the client as a system failure (RFC_EXTERNAL_FAILURE) with the server's key and message.
StoredError clientAnswer(const StoredError& server)
{
    StoredError answer = server;
    if (server.code == RFC_OK)
        return answer;
    // runServerFunction has filled key and message.
    if (server.code == RFC_ABAP_EXCEPTION) {
        answer.group = ABAP_APPLICATION_FAILURE;
    } else if (server.code == RFC_ABAP_MESSAGE) {
        answer.group = ABAP_RUNTIME_FAILURE;
        // The message text becomes the key; code and message are kept.
        answer.key = answer.message;
    } else {
        // Example: server RFC_NOT_FOUND reaches the client as RFC_EXTERNAL_FAILURE, with key and
        // message unchanged.
        answer.code = RFC_EXTERNAL_FAILURE;
        answer.group = EXTERNAL_APPLICATION_FAILURE;
    }
    return answer;
}

// RfcListenAndDispatch's answer after serving: the server function's code; the connection closes
// after anything but success and an ABAP exception.
RFC_RC listenAnswer(Connection& server, const StoredError& result, RFC_ERROR_INFO* errorInfo)
{
    if (result.code == RFC_OK)
        return succeed(errorInfo);
    // The listener gets the server function's own code, not the client's version of it.
    if (result.code != RFC_ABAP_EXCEPTION)
        server.close(QStringLiteral("a server function ended with %1: register again").arg(QString::fromUtf16(rcName(result.code))));
    return result.report(errorInfo);
}

} // namespace

RFC_RC serveCall(Connection& server, GatewayCall& call, RFC_ERROR_INFO* errorInfo)
{
    // The client is the partner only while its call runs.
    server.setPartner(call.client);
    StoredError result;          // what the server function said
    StoredError answer;          // what the client hears
    // The local keeps the UTF-16 buffer, which is null-terminated, alive while the handlers read
    // tidText.
    const QString tid = call.id;
    const SAP_UC* tidText = reinterpret_cast<const SAP_UC*>(tid.utf16());
    // result and answer start as success, so paths that run no function report success to both
    // sides.
    switch (call.kind) {
    case GatewayCall::Kind::Invoke:
        result = runServerFunction(server, *call.function, true);
        answer = clientAnswer(result);
        break;
    case GatewayCall::Kind::Transaction: {
        const std::optional<TransactionHandlers> handlers = ServerTables::instance().findTransactionHandlers(server.system->id);
        // Without handlers or a check handler, the transaction counts as new.
        const RFC_RC check = handlers && handlers->check ? handlers->check(server.handle(), tidText) : RFC_OK;
        if (check == RFC_EXECUTED)
            break; // ran before: nothing to do, and the client is content
        // A failed check runs no function and no rollback, and the listener still gets success.
        if (check != RFC_OK) {
            answer = errorOf(RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, QString::fromUtf16(rcName(check)),
                             QStringLiteral("The server could not store the transaction %1").arg(tid));
            break;
        }
        // The first failing function stops the rest.
        for (FieldContainer* function : call.functions) {
            result = runServerFunction(server, *function, false);
            if (result.code != RFC_OK)
                break;
        }
        // A commit that fails is undone like a failed function, and the client keeps the id to
        // send the transaction again.
        const RFC_RC commit = handlers && result.code == RFC_OK && handlers->commit
                                  ? handlers->commit(server.handle(), tidText)
                                  : RFC_OK;
        // Rollback follows a failed function or a failed commit, when a rollback handler exists.
        if (handlers && (result.code != RFC_OK || commit != RFC_OK) && handlers->rollback)
            handlers->rollback(server.handle(), tidText);
        // A commit runs only after every function succeeds, so a commit failure is the only
        // failure the client sees here.
        if (commit != RFC_OK) {
            answer = errorOf(RFC_EXTERNAL_FAILURE, EXTERNAL_APPLICATION_FAILURE, QString::fromUtf16(rcName(commit)),
                             QStringLiteral("The server could not commit the transaction %1").arg(tid));
            break;
        }
        answer = clientAnswer(result);
        break;
    }
    case GatewayCall::Kind::ConfirmTransaction: {
        const std::optional<TransactionHandlers> handlers = ServerTables::instance().findTransactionHandlers(server.system->id);
        // The confirm handler's return value is ignored, and the client gets success.
        if (handlers && handlers->confirm)
            handlers->confirm(server.handle(), tidText);
        break;
    }
    case GatewayCall::Kind::Unit: {
        // Unit records are filed by the client's gateway and program id.
        LuwStore& store = Gateway::instance().programLuws(call.client->gatewayKey, call.client->programId);
        // If beginUnit refuses, no function runs and the client gets success.
        if (!store.beginUnit(call.id))
            break;
        for (FieldContainer* function : call.functions) {
            result = runServerFunction(server, *function, false);
            if (result.code != RFC_OK)
                break;
        }
        store.setUnitState(call.id, result.code == RFC_OK ? RFC_UNIT_COMMITTED : RFC_UNIT_ROLLED_BACK);
        answer = clientAnswer(result);
        break;
    }
    }
    server.setPartner(nullptr);
    // The partner is cleared before the waiting client is woken.
    Gateway::instance().finish(call, answer);
    return listenAnswer(server, result, errorInfo);
}

} // namespace zq::standin
