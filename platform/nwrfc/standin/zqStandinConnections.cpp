#include "zqStandinConnections.h"

#include "zqStandinErrors.h"
#include "zqStandinGateway.h"
#include "zqStandinLifetime.h"
#include "zqStandinText.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSysInfo>

namespace zq::standin {

namespace {

// The array size N is deduced from the target field, so each fixed-size RFC_ATTRIBUTES or
// RFC_ERROR_INFO field passes its own capacity to copyTerminated.
template <std::size_t N>
void put(SAP_UC (&target)[N], const QString& text)
{
    copyTerminated(toView(text), target, N);
}

QString localHost()
{
    // Initialised once, on the first call, and reused for every later connection; an empty machine
    // host name falls back to "localhost".
    static const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("localhost")
                                                                      : QSysInfo::machineHostName();
    return host;
}

QString nextConversationId()
{
    // Atomic, so concurrent openings get distinct counter values. The result is always eight
    // digits: counter 0 gives "10000000", counter 89999999 gives "99999999", and counter 90000000
    // wraps back to "10000000".
    static std::atomic<unsigned> counter{0};
    return QString::number(10000000 + counter.fetch_add(1) % 90000000);
}

RFC_RC invalidValue(RFC_ERROR_INFO* errorInfo, const QString& name, const QString& value)
{
    return fail(errorInfo, RFC_INVALID_PARAMETER,
                QStringLiteral("Invalid value '%1' of parameter %2").arg(value, name));
}

RFC_RC missing(RFC_ERROR_INFO* errorInfo, const QString& names)
{
    return fail(errorInfo, RFC_INVALID_PARAMETER, QStringLiteral("Parameter %1 is missing.").arg(names));
}

RFC_RC communicationFailure(RFC_ERROR_INFO* errorInfo, const QString& message)
{
    return fail(errorInfo, RFC_COMMUNICATION_FAILURE, message);
}

RFC_RC logonFailure(RFC_ERROR_INFO* errorInfo, const QString& message)
{
    return fail(errorInfo, RFC_LOGON_FAILURE, message);
}

// Client, user, password and language against the system: the logon checks LCHECK=0 defers.
RFC_RC checkLogon(const System& system, const ConnectionParameters& parameters, LogonData& logon,
                  RFC_ERROR_INFO* errorInfo)
{
    // Order of checks: client, then user and password, then lock state, then language; the first
    // failure is returned as a logon failure.
    const Client* client = system.findClient(logon.client);
    if (!client)
        return logonFailure(errorInfo, QStringLiteral("Client %1 is not available in this system").arg(logon.client));
    const QString password = parameters.value(QStringLiteral("PASSWD"));
    const User* account = nullptr;
    // The loop does not stop at a match, so if several users match both name and password, the
    // last one in the list is taken.
    for (const User& user : client->users) {
        if (user.name == logon.user && user.password == password)
            account = &user;
    }
    // An empty user name is rejected even when an account with an empty name and a matching
    // password exists.
    if (!account || logon.user.isEmpty())
        return logonFailure(errorInfo, QStringLiteral("Name or password is incorrect (repeat logon)"));
    if (account->locked)
        return logonFailure(errorInfo, QStringLiteral("User is locked. Please notify the person responsible"));
    // Only an explicit LANG overrides the language; otherwise logon keeps whatever the caller
    // already put there.
    if (parameters.has(QStringLiteral("LANG"))) {
        const QString lang = parameters.value(QStringLiteral("LANG")).trimmed();
        const Language* language = system.findLanguage(lang);
        if (!language)
            return logonFailure(errorInfo, QStringLiteral("Language %1 is not installed in this system").arg(lang));
        logon.language = language->sap;
        logon.isoLanguage = language->iso;
    }
    return RFC_OK;
}

// ASHOST+SYSNR or MSHOST(+MSSERV)+R3NAME/GROUP: the system and the server to log on to.
RFC_RC findPartner(const Landscape& landscape, const ConnectionParameters& parameters,
                   std::shared_ptr<System>& system, const ApplicationServer*& server, RFC_ERROR_INFO* errorInfo)
{
    // ASHOST wins when both ASHOST and MSHOST are given.
    if (parameters.has(QStringLiteral("ASHOST"))) {
        const QString host = parameters.value(QStringLiteral("ASHOST")).trimmed();
        const QString sysnr = parameters.value(QStringLiteral("SYSNR")).trimmed();
        if (sysnr.isEmpty())
            return missing(errorInfo, QStringLiteral("SYSNR"));
        for (const auto& candidate : landscape.systems) {
            for (const ApplicationServer& s : candidate->servers) {
                // A server matches only if it is the one findServer returns for the host and its
                // system number equals SYSNR.
                if (candidate->findServer(host) == &s && s.systemNumber == sysnr) {
                    system = candidate;
                    server = &s;
                    return RFC_OK;
                }
            }
        }
        // The partner text is host, ":33" and the system number, e.g. ASHOST=app1 with SYSNR=00
        // gives "app1:3300".
        return communicationFailure(errorInfo, partnerNotReached(host + QStringLiteral(":33") + sysnr));
    }

    const QString host = parameters.value(QStringLiteral("MSHOST")).trimmed();
    const QString service = parameters.value(QStringLiteral("MSSERV")).trimmed();
    system = landscape.findByMessageServer(host);
    // The system name comes from R3NAME, else SYSID, else DEST, and is uppercased, so a DEST value
    // can take part in the name check below.
    const QString r3name = parameters.value(QStringLiteral("R3NAME"),
                                            parameters.value(QStringLiteral("SYSID"), parameters.value(QStringLiteral("DEST"))))
                               .trimmed()
                               .toUpper();
    // Used only in error texts: without MSSERV and with R3NAME=ABC, the shown service is
    // "sapmsABC".
    const QString shownService = service.isEmpty() ? QStringLiteral("sapms") + r3name : service;
    // An explicit MSSERV must equal the system's message server service name (any case) or its
    // port written as a decimal number.
    if (!system
        || (!service.isEmpty() && service.compare(system->messageServerService, Qt::CaseInsensitive) != 0
            && service != QString::number(system->messageServerPort)))
        return communicationFailure(errorInfo, partnerNotReached(host + u':' + shownService));
    // This check runs only without MSSERV: a system name that differs from the found system's id
    // is reported as an unknown service.
    if (service.isEmpty() && !r3name.isEmpty() && r3name != system->id)
        return communicationFailure(errorInfo,
                                    communicationError(QStringLiteral("CPIC (TCP/IP) on local host %1 with Unicode").arg(localHost()),
                                                       QStringLiteral("service '%1' unknown").arg(shownService)));
    // GROUP defaults to PUBLIC and is uppercased before the lookup.
    const QString group = parameters.value(QStringLiteral("GROUP"), QStringLiteral("PUBLIC")).trimmed().toUpper();
    const QStringList hosts = system->logonGroups.value(group);
    if (hosts.isEmpty())
        return communicationFailure(errorInfo,
                                    communicationError(QStringLiteral("SAP-Message-Server on host %1").arg(system->messageServerHost),
                                                       QStringLiteral("Group %1 not found").arg(group)));
    // The first host listed for the logon group becomes the server.
    server = system->findServer(hosts.front());
    return RFC_OK;
}

std::shared_ptr<Connection> openProgramConnection(const Landscape& landscape, const ConnectionParameters& parameters,
                                                  RFC_ERROR_INFO* errorInfo)
{
    const QString host = parameters.value(QStringLiteral("GWHOST")).trimmed();
    const QString service = parameters.value(QStringLiteral("GWSERV")).trimmed();
    const QString program = parameters.value(QStringLiteral("TPNAME")).trimmed();
    // GWSERV is checked before TPNAME, so when both are missing only GWSERV is reported.
    if (service.isEmpty()) {
        missing(errorInfo, QStringLiteral("GWSERV"));
        return nullptr;
    }
    if (program.isEmpty()) {
        missing(errorInfo, QStringLiteral("TPNAME"));
        return nullptr;
    }
    std::shared_ptr<System> system = landscape.findByGateway(host, gatewayPortOf(service));
    if (!system) {
        communicationFailure(errorInfo, partnerNotReached(host + u':' + service));
        return nullptr;
    }
    auto connection = gatewayConnection(Connection::Kind::ProgramClient, system, program, host);
    // The registration is looked up under the key of the system's own gateway, which
    // gatewayConnection derived, not under GWHOST.
    if (!Gateway::instance().hasRegistration(connection->gatewayKey, program)) {
        communicationFailure(errorInfo, programNotRegistered(*system, program));
        return nullptr;
    }
    // This path runs no logon check: CLIENT is stored as given, and USER only uppercased.
    connection->logon.client = parameters.value(QStringLiteral("CLIENT"));
    connection->logon.user = parameters.value(QStringLiteral("USER")).toUpper();
    // An absent or unknown LANG falls back to the system's first language, which must therefore
    // exist.
    const Language* language = system->findLanguage(parameters.value(QStringLiteral("LANG")));
    connection->logon.language = language ? language->sap : system->languages.front().sap;
    connection->logon.isoLanguage = language ? language->iso : system->languages.front().iso;
    return connection;
}

} // namespace

// ---- Parameters ---------------------------------------------------------------------------------

RFC_RC ConnectionParameters::read(const RFC_CONNECTION_PARAMETER* parameters, unsigned count,
                                  RFC_ERROR_INFO* errorInfo)
{
    // A null array is accepted only when count is zero.
    if (count && !parameters)
        return failNullArgument(errorInfo, u"connectionParams");
    for (unsigned i = 0; i < count; ++i) {
        if (!parameters[i].name || !parameters[i].value)
            return fail(errorInfo, RFC_INVALID_PARAMETER,
                        QStringLiteral("The connection parameter %1 has no name or no value").arg(i));
        // Names are trimmed and uppercased so later lookups ignore case and padding; values are
        // kept exactly as passed.
        values_.insert(toQString(terminatedView(parameters[i].name)).trimmed().toUpper(),
                       toQString(terminatedView(parameters[i].value)));
    }
    return RFC_OK;
}

void ConnectionParameters::resolveDestination()
{
    const QString dest = value(QStringLiteral("DEST")).trimmed();
    if (dest.isEmpty())
        return;
    // RFC_INI names the file; without it, sapnwrfc.ini is opened relative to the working
    // directory. A file that cannot be opened leaves the parameters unchanged.
    QString path = qEnvironmentVariable("RFC_INI");
    if (path.isEmpty())
        path = QStringLiteral("sapnwrfc.ini");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // A section starts with DEST=<name> and ends at an empty line; #, /* and // start comments.
    bool inSection = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            // Empty lines before the wanted section are skipped; the first empty line inside it
            // ends the scan.
            if (inSection)
                break;
            continue;
        }
        if (line.startsWith(u'#') || line.startsWith(u"/*") || line.startsWith(u"//"))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines with no '=' as well as lines that start with '='.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toUpper();
        const QString text = line.mid(equals + 1).trimmed();
        if (key == u"DEST") {
            // A second DEST line ends the matched section, so only the first section with that
            // name is used.
            if (inSection)
                break;
            inSection = text.compare(dest, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Parameters passed by the caller take precedence over the file's values for the same key.
        if (inSection && !values_.contains(key))
            values_.insert(key, text);
    }
}

// The client flag enables the checks that apply only when opening a client connection:
// SNC_PARTNERNAME, LANG and CLIENT.
RFC_RC checkParameterValues(const ConnectionParameters& parameters, bool client, RFC_ERROR_INFO* errorInfo)
{
    struct Allowed
    {
        const char16_t* name;
        QStringList values;
    };
    const Allowed lists[] = {
        {u"TRACE", {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}},
        {u"USE_SAPGUI", {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}},
        {u"ON_CCE", {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}},
        {u"PCS", {QStringLiteral("1"), QStringLiteral("2")}},
        {u"SNC_MODE", {QStringLiteral("0"), QStringLiteral("1")}},
        {u"SNC_QOP", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("8"), QStringLiteral("9")}},
        {u"SNC_SSO", {QStringLiteral("0"), QStringLiteral("1")}},
        {u"LCHECK", {QStringLiteral("0"), QStringLiteral("1")}},
    };
    for (const Allowed& allowed : lists) {
        const QString name = QString::fromUtf16(allowed.name);
        // Values are compared after trimming, but the error shows the untrimmed value.
        if (parameters.has(name) && !allowed.values.contains(parameters.value(name).trimmed()))
            return invalidValue(errorInfo, name, parameters.value(name));
    }
    if (parameters.value(QStringLiteral("SNC_MODE")).trimmed() == u"1" && client
        && parameters.value(QStringLiteral("SNC_PARTNERNAME")).trimmed().isEmpty())
        return missing(errorInfo, QStringLiteral("SNC_PARTNERNAME"));
    if (client && parameters.has(QStringLiteral("LANG"))) {
        const QString lang = parameters.value(QStringLiteral("LANG")).trimmed();
        // LANG must be one or two characters after trimming.
        if (lang.size() < 1 || lang.size() > 2)
            return invalidValue(errorInfo, QStringLiteral("LANG"), lang);
    }
    if (client && parameters.has(QStringLiteral("CLIENT"))) {
        const QString number = parameters.value(QStringLiteral("CLIENT")).trimmed();
        // CLIENT must be exactly three digits: "001" passes, while "01" and "1a2" fail.
        bool digits = number.size() == 3;
        for (const QChar c : number)
            digits = digits && c.isDigit();
        if (!digits)
            return invalidValue(errorInfo, QStringLiteral("CLIENT"), number);
    }
    return RFC_OK;
}

// ---- Errors -------------------------------------------------------------------------------------

StoredError StoredError::of(const RFC_ERROR_INFO& info)
{
    // Copies every text field into QStrings so the error can be kept after the RFC_ERROR_INFO it
    // came from is reused, as with a deferred logon error.
    StoredError error;
    error.code = info.code;
    error.group = info.group;
    error.key = QString::fromUtf16(info.key);
    error.message = QString::fromUtf16(info.message);
    error.abap.messageClass = QString::fromUtf16(info.abapMsgClass);
    error.abap.type = QString::fromUtf16(info.abapMsgType);
    error.abap.number = QString::fromUtf16(info.abapMsgNumber);
    error.abap.variables = {QString::fromUtf16(info.abapMsgV1), QString::fromUtf16(info.abapMsgV2),
                            QString::fromUtf16(info.abapMsgV3), QString::fromUtf16(info.abapMsgV4)};
    return error;
}

RFC_RC StoredError::report(RFC_ERROR_INFO* errorInfo) const
{
    // Writes the stored code, group, key and message back, then the ABAP message fields, and
    // returns the stored code.
    fail(errorInfo, code, group, key, message);
    fillAbapFields(errorInfo, abap);
    return code;
}

void fillAbapFields(RFC_ERROR_INFO* errorInfo, const AbapMessage& message)
{
    // A null errorInfo is accepted and leaves nothing to fill.
    if (!errorInfo)
        return;
    put(errorInfo->abapMsgClass, message.messageClass);
    put(errorInfo->abapMsgType, message.type);
    put(errorInfo->abapMsgNumber, message.number);
    // Expects at least four message variables, as StoredError::of always provides.
    put(errorInfo->abapMsgV1, message.variables[0]);
    put(errorInfo->abapMsgV2, message.variables[1]);
    put(errorInfo->abapMsgV3, message.variables[2]);
    put(errorInfo->abapMsgV4, message.variables[3]);
}

QString communicationError(const QString& location, const QString& error)
{
    // Uses the C locale so day and month names do not depend on the machine's locale.
    const QString time = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    return QStringLiteral("\nLOCATION    %1\nERROR       %2\nTIME        %3\nRELEASE     750\n"
                          "COMPONENT   NI (network interface)\nVERSION     40\nRC          -10")
        .arg(location, error, time);
}

QString partnerNotReached(const QString& partner)
{
    // Adds fixed connect-refused detail lines for the same partner to the general network error
    // text.
    return communicationError(QStringLiteral("CPIC (TCP/IP) on local host %1 with Unicode").arg(localHost()),
                              QStringLiteral("partner '%1' not reached").arg(partner))
           + QStringLiteral("\nDETAIL      NiPConnect2: %1\nSYSTEM CALL connect\nERRNO       111\n"
                            "ERRNO TEXT  Connection refused")
                 .arg(partner);
}

// ---- Connection ---------------------------------------------------------------------------------

Connection::Connection(Kind kind)
    : conversationId(nextConversationId())
    , kind_(kind)
{
    // The record keeps a pointer back to this object, and the destructor clears it.
    record_.handle = this;
}

Connection::~Connection()
{
    record_.handle = nullptr;
}

void Connection::close(const QString& reason)
{
    {
        // The check and the store happen under mutex_, so only the first close records its reason
        // and later calls return at once.
        const std::lock_guard lock(mutex_);
        if (closed_.load(std::memory_order_relaxed))
            return;
        closedReason_ = reason;
        // Release ordering lets a thread that reads closed_ with acquire also see the reason
        // stored before it.
        closed_.store(true, std::memory_order_release);
    }
    // The registration is dropped after mutex_ is released, and only by the call that actually
    // closed the connection.
    if (registration)
        Gateway::instance().drop(*registration); // wakes a listener on another thread
}

QString Connection::closedReason() const
{
    const std::lock_guard lock(mutex_);
    return closedReason_;
}

void Connection::setPartner(const std::shared_ptr<Connection>& client)
{
    const std::lock_guard lock(mutex_);
    // partner_ is a weak reference (partner() locks it), so a server connection does not keep its
    // client alive, and partner() returns null once the client is gone.
    partner_ = client;
}

std::shared_ptr<Connection> Connection::partner() const
{
    const std::lock_guard lock(mutex_);
    return partner_.lock();
}

void Connection::fillAttributes(RFC_ATTRIBUTES& a) const
{
    // Zeroing the whole struct leaves every field not written below empty.
    std::memset(&a, 0, sizeof a);
    const QString ownCodepage = QStringLiteral("4103");
    put(a.host, localHost());
    put(a.codepage, ownCodepage);
    put(a.rel, QStringLiteral("750"));
    put(a.type, QStringLiteral("E"));
    put(a.cpicConvId, conversationId);
    put(a.trace, QString::number(logon.trace));
    put(a.dest, logon.dest);

    auto fillSystem = [&](const System& s) {
        put(a.sysId, s.id);
        put(a.partnerCodepage, s.codepage);
        put(a.partnerSystemCodepage, s.codepage);
        put(a.partnerBytesPerChar, QString::number(s.bytesPerChar));
    };
    // The partner is an external program using this library: its release and code page.
    auto fillExternalPartner = [&](const QString& host) {
        put(a.sysId, system->id);
        put(a.partnerHost, host);
        put(a.partnerType, QStringLiteral("E"));
        put(a.partnerRel, QStringLiteral("750"));
        put(a.kernelRel, QStringLiteral("750"));
        put(a.partnerCodepage, ownCodepage);
        put(a.partnerSystemCodepage, ownCodepage);
        put(a.partnerBytesPerChar, QStringLiteral("2"));
    };
    auto fillLogon = [&](const LogonData& data) {
        put(a.client, data.client);
        put(a.user, data.user);
        put(a.language, data.language.isNull() ? QString() : QString(data.language));
        put(a.isoLanguage, data.isoLanguage);
    };
    // Both client kinds break and then fill the logon from this connection. Server returns early
    // and takes the logon from its current partner instead.
    switch (kind_) {
    case Kind::SystemClient:
        put(a.rfcRole, QStringLiteral("C"));
        // Requires system and server to be set, which findPartner does for system clients.
        fillSystem(*system);
        put(a.partnerHost, server->host);
        put(a.sysNumber, server->systemNumber);
        put(a.partnerType, QStringLiteral("3"));
        put(a.partnerRel, system->release);
        put(a.kernelRel, system->kernelRelease);
        put(a.progName, QStringLiteral("SAPMSSY1"));
        put(a.partnerIP, server->ip);
        put(a.partnerIPv6, server->ipv6);
        break;
    case Kind::ProgramClient:
        put(a.rfcRole, QStringLiteral("C"));
        // For a program client, partnerHost holds the GWHOST it was opened with.
        fillExternalPartner(partnerHost);
        put(a.progName, programId);
        break;
    case Kind::Server:
        put(a.rfcRole, QStringLiteral("S"));
        put(a.progName, programId);
        // Partner fields only while a call is served (SAP clears them outside).
        if (const std::shared_ptr<Connection> client = partner()) {
            fillExternalPartner(localHost());
            fillLogon(client->logon);
        }
        return;
    }
    fillLogon(logon);
}

std::shared_ptr<Connection> gatewayConnection(Connection::Kind kind, const std::shared_ptr<System>& system,
                                              const QString& programId, const QString& host)
{
    // The gateway key comes from the system's gateway host and port; the host argument only sets
    // partnerHost.
    auto connection = std::make_shared<Connection>(kind);
    connection->system = system;
    connection->programId = programId;
    connection->gatewayKey = gatewayKeyOf(system->gatewayHost, system->gatewayPort);
    connection->partnerHost = host;
    return connection;
}

// ---- Table --------------------------------------------------------------------------------------

ConnectionTable& ConnectionTable::instance()
{
    // Allocated on first use and handed to adoptGlobal under Global::Connections; the pointer it
    // returns is reused on later calls.
    static auto* table = adoptGlobal(Global::Connections, new ConnectionTable);
    return *table;
}

void ConnectionTable::add(const std::shared_ptr<Connection>& connection)
{
    const std::lock_guard lock(mutex_);
    connections_.emplace(connection->handle(), connection);
}

std::shared_ptr<Connection> ConnectionTable::remove(RFC_CONNECTION_HANDLE handle)
{
    const std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    if (it == connections_.end())
        return nullptr;
    // The entry is moved out, so the table no longer holds a reference, and the caller can finish
    // the connection after the lock is released.
    auto connection = std::move(it->second);
    connections_.erase(it);
    return connection;
}

std::shared_ptr<Connection> ConnectionTable::find(RFC_CONNECTION_HANDLE handle) const
{
    // A null handle returns without taking the lock.
    if (!handle)
        return nullptr;
    const std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Connection>> ConnectionTable::all() const
{
    const std::lock_guard lock(mutex_);
    // Copies the entries under the lock, so callers can iterate the snapshot without holding
    // mutex_.
    std::vector<std::shared_ptr<Connection>> result;
    result.reserve(connections_.size());
    for (const auto& [handle, connection] : connections_)
        result.push_back(connection);
    return result;
}

bool closesConnection(RFC_RC code) noexcept
{
    // After a call fails with one of these codes, closeAfter closes the connection; other codes,
    // RFC_INVALID_PARAMETER among them, leave it open.
    return code == RFC_ABAP_MESSAGE || code == RFC_ABAP_RUNTIME_FAILURE || code == RFC_COMMUNICATION_FAILURE
           || code == RFC_EXTERNAL_FAILURE || code == RFC_CLOSED || code == RFC_LOGON_FAILURE;
}

void closeAfter(Connection& connection, RFC_RC code, const QString& reason)
{
    if (closesConnection(code))
        connection.close(reason);
}

RFC_RC resolveConnection(RFC_CONNECTION_HANDLE handle, RFC_ERROR_INFO* errorInfo,
                         std::shared_ptr<Connection>& connection, bool dropChecked)
{
    // A connection that is closed but still in the table is reported as an invalid handle, just
    // like an unknown one.
    connection = ConnectionTable::instance().find(handle);
    // SAP's library has freed a closed connection's handle.
    if (!connection || connection->isClosed())
        return failInvalidHandle(errorInfo, HandleType::Connection);
    // Server connections are never checked for a dropped partner; client connections are checked
    // only when the caller asks for it.
    if (dropChecked && connection->kind() != Connection::Kind::Server
        && connection->dropped.load(std::memory_order_acquire)) {
        const QString message = partnerNotReached(connection->kind() == Connection::Kind::SystemClient
                                                      ? connection->server->host + QStringLiteral(":33")
                                                            + connection->server->systemNumber
                                                      : connection->partnerHost);
        // Closes before returning, so this call gets a communication failure and any later call
        // with the handle gets an invalid handle.
        connection->close(QStringLiteral("the connection to the partner broke"));
        return communicationFailure(errorInfo, message);
    }
    return RFC_OK;
}

// ---- Opening ------------------------------------------------------------------------------------

std::shared_ptr<Connection> openConnection(ConnectionParameters& parameters, RFC_ERROR_INFO* errorInfo)
{
    // The destination section is merged first, so values from the ini file are validated like
    // explicit ones.
    parameters.resolveDestination();
    QString landscapeError;
    // A landscape that cannot be loaded is reported as an invalid parameter, with the landscape's
    // own message.
    const std::shared_ptr<const Landscape> landscape = Landscape::current(&landscapeError);
    if (!landscape) {
        fail(errorInfo, RFC_INVALID_PARAMETER, landscapeError);
        return nullptr;
    }
    if (checkParameterValues(parameters, true, errorInfo) != RFC_OK)
        return nullptr;
    const bool direct = parameters.has(QStringLiteral("ASHOST"));
    const bool balanced = parameters.has(QStringLiteral("MSHOST"));
    if (!direct && !balanced) {
        // GWHOST is used only when neither ASHOST nor MSHOST is given.
        if (parameters.has(QStringLiteral("GWHOST")))
            return openProgramConnection(*landscape, parameters, errorInfo);
        missing(errorInfo, QStringLiteral("ASHOST, GWHOST, MSHOST or PORT"));
        return nullptr;
    }

    auto connection = std::make_shared<Connection>(Connection::Kind::SystemClient);
    // findPartner fills the connection's system and server in place and has already written
    // errorInfo when it fails.
    if (findPartner(*landscape, parameters, connection->system, connection->server, errorInfo) != RFC_OK)
        return nullptr;
    const System& system = *connection->system;
    LogonData& logon = connection->logon;
    logon.dest = parameters.value(QStringLiteral("DEST"));
    // TRACE has already been checked to be 0 to 4 when present, so toUInt yields that number.
    logon.trace = parameters.value(QStringLiteral("TRACE"), QStringLiteral("0")).toUInt();
    connection->onCharacterConversionError = parameters.value(QStringLiteral("ON_CCE"), QStringLiteral("0")).trimmed().toInt();
    // No CLIENT: the system's first client, as SAP's default logon client.
    logon.client = parameters.value(QStringLiteral("CLIENT"), system.clients.front().number).trimmed();
    logon.user = parameters.value(QStringLiteral("USER")).trimmed().toUpper();
    // Starts from the system's first language; checkLogon replaces it when LANG is given.
    logon.language = system.languages.front().sap;
    logon.isoLanguage = system.languages.front().iso;
    connection->partnerHost = connection->server->host;

    // Logon errors go to a local info first, so that with LCHECK=0 the caller's errorInfo is left
    // untouched and the error is kept on the connection.
    RFC_ERROR_INFO logonError;
    if (checkLogon(system, parameters, logon, &logonError) != RFC_OK) {
        // Any LCHECK value other than "0", including none, reports the logon error immediately and
        // returns no connection.
        if (parameters.value(QStringLiteral("LCHECK")).trimmed() != u"0") {
            StoredError::of(logonError).report(errorInfo);
            return nullptr;
        }
        connection->deferredLogon = StoredError::of(logonError);
    }
    return connection;
}

} // namespace zq::standin
