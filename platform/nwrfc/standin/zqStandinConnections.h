#pragma once
// Connections: a client's connection to a simulated system or, through a gateway, to a registered
// program, and a registered server's connection. Also logon: SAP's connection parameters, the
// destinations of sapnwrfc.ini and the checks RfcOpenConnection makes.
//
// A connection lives in the table of open connections from RfcOpenConnection or
// RfcRegisterServer to RfcCloseConnection. A failure that closes it (SAP's rules: ABAP message,
// runtime failure, communication failure, system failure) leaves it in the table as closed: every
// call but RfcCloseConnection then answers RFC_INVALID_HANDLE, and RfcCloseConnection frees it.
//
// Thread rule: as in SAP's library, a connection is used by one thread at a time; the table is
// locked, and a test may drop a connection from any thread (an atomic mark that the owner's next
// call sees).

#include "zqStandinSystems.h"

#include "zqNwRfcApi.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zq::standin {

class Registration;

// Connection parameters by upper-case name; a later parameter of the same name wins, explicit
// parameters win over those of the DEST section.
class ConnectionParameters final
{
public:
    // Null names or values are refused with RFC_INVALID_PARAMETER.
    RFC_RC read(const RFC_CONNECTION_PARAMETER* parameters, unsigned count, RFC_ERROR_INFO* errorInfo);
    // With DEST: adds what the destination's section of sapnwrfc.ini (RFC_INI, else the current
    // folder) has, under the explicit parameters.
    void resolveDestination();

    [[nodiscard]] bool has(const QString& name) const { return values_.contains(name); }
    [[nodiscard]] QString value(const QString& name, const QString& fallback = QString()) const
    {
        return values_.value(name, fallback);
    }
    void set(const QString& name, const QString& value) { values_.insert(name, value); }

private:
    QHash<QString, QString> values_;
};

// Who is logged on, as RfcGetConnectionAttributes reports it.
struct LogonData
{
    QString dest;
    QString client;
    QString user;
    QChar language;
    QString isoLanguage;
    unsigned trace = 0;
};

// The failure of a stored error record, to be reported later (LCHECK=0) or by another thread.
struct StoredError
{
    RFC_RC code = RFC_OK;
    RFC_ERROR_GROUP group = OK;
    QString key;
    QString message;
    AbapMessage abap; // class, type, number, variables

    [[nodiscard]] static StoredError of(const RFC_ERROR_INFO& info);
    RFC_RC report(RFC_ERROR_INFO* errorInfo) const;
};

// Puts the message's class, type, number and variables into the record's ABAP fields (nothing
// for a null record).
void fillAbapFields(RFC_ERROR_INFO* errorInfo, const AbapMessage& message);

class Connection final : public std::enable_shared_from_this<Connection>
{
public:
    enum class Kind : std::uint8_t {
        SystemClient,  // client logged on to a simulated system
        ProgramClient, // client of a registered program through a gateway
        Server,        // a registered server
    };

    explicit Connection(Kind kind);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] RFC_CONNECTION_HANDLE handle() noexcept { return &record_; }
    [[nodiscard]] Kind kind() const noexcept { return kind_; }

    // SystemClient: the system and the application server logged on to. ProgramClient and
    // Server: the system whose gateway carries the calls.
    std::shared_ptr<System> system;
    const ApplicationServer* server = nullptr;
    LogonData logon;
    QString partnerHost;
    QString programId;  // ProgramClient and Server
    QString gatewayKey; // ProgramClient and Server: the gateway's host and port
    std::shared_ptr<Registration> registration; // Server
    std::optional<StoredError> deferredLogon;   // LCHECK=0: the logon's failure, for the first call
    int onCharacterConversionError = 0;         // ON_CCE: 0 fail, 1 keep, 2 substitute '#'
    QString conversationId;

    // Marks set by PelkStandinDropConnection or a failure.
    std::atomic<bool> dropped{false};
    [[nodiscard]] bool isClosed() const noexcept { return closed_.load(std::memory_order_acquire); }
    void close(const QString& reason);
    [[nodiscard]] QString closedReason() const;

    // Server: the client whose call is being served, for RfcGetConnectionAttributes.
    void setPartner(const std::shared_ptr<Connection>& client);
    [[nodiscard]] std::shared_ptr<Connection> partner() const;

    void fillAttributes(RFC_ATTRIBUTES& attributes) const;

private:
    RfcConnectionHandleRecord record_{};
    Kind kind_;
    std::atomic<bool> closed_{false};
    mutable std::mutex mutex_;
    QString closedReason_;
    std::weak_ptr<Connection> partner_;
};

// A ProgramClient's or Server's connection: the program at the system's gateway, reached as `host`.
[[nodiscard]] std::shared_ptr<Connection> gatewayConnection(Connection::Kind kind,
                                                            const std::shared_ptr<System>& system,
                                                            const QString& programId, const QString& host);

// The open connections by handle.
class ConnectionTable final
{
public:
    static ConnectionTable& instance();

    void add(const std::shared_ptr<Connection>& connection);
    // Removes and returns the connection (null when the handle is not in the table).
    std::shared_ptr<Connection> remove(RFC_CONNECTION_HANDLE handle);
    [[nodiscard]] std::shared_ptr<Connection> find(RFC_CONNECTION_HANDLE handle) const;
    [[nodiscard]] std::vector<std::shared_ptr<Connection>> all() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::shared_ptr<Connection>> connections_;
};

// The open, usable connection behind a handle: RFC_INVALID_HANDLE for an unknown or closed one.
// A dropped one is closed here and answers RFC_COMMUNICATION_FAILURE (`dropChecked` false leaves
// that to the caller).
RFC_RC resolveConnection(RFC_CONNECTION_HANDLE handle, RFC_ERROR_INFO* errorInfo,
                         std::shared_ptr<Connection>& connection, bool dropChecked = true);

// Closes the connection when a call failed with a code that ends it in SAP's library.
void closeAfter(Connection& connection, RFC_RC code, const QString& reason);
[[nodiscard]] bool closesConnection(RFC_RC code) noexcept;

// RfcOpenConnection's work: logon to a system, or a gateway connection to a registered program.
std::shared_ptr<Connection> openConnection(ConnectionParameters& parameters, RFC_ERROR_INFO* errorInfo);

// The text of SAP's "partner not reached" communication failure.
[[nodiscard]] QString partnerNotReached(const QString& partner);
// "\nLOCATION ... ERROR <error>" lines for other communication failures.
[[nodiscard]] QString communicationError(const QString& location, const QString& error);

// The first failure of the parameter values (TRACE, SNC, ...), RFC_OK when they are valid.
RFC_RC checkParameterValues(const ConnectionParameters& parameters, bool client, RFC_ERROR_INFO* errorInfo);

} // namespace zq::standin
