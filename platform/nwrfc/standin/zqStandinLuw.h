#pragma once
// Transactions (tRFC/qRFC) and units (bgRFC): the client's handles and the records a simulated
// system or a registered program keeps of them.
//
// A transaction id runs at most once at its target: once its functions ran without error it is
// remembered as executed (a resubmission runs nothing and succeeds) until it is confirmed. A unit
// goes from not found to in process, then committed (or rolled back on an error), then confirmed.
//
// Thread rule: a LuwStore is locked; a Transaction or Unit belongs to one thread at a time, as the
// connection it was created on.

#include "zqStandinContainers.h"

#include "zqNwRfcApi.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zq::standin {

class Connection;

class LuwStore final
{
public:
    // False when the transaction ran already or is running; otherwise marks it running.
    [[nodiscard]] bool beginTransaction(const QString& tid);
    void endTransaction(const QString& tid, bool executed);
    void confirmTransaction(const QString& tid);

    // False when the unit ran already (committed or confirmed) or is in process; otherwise marks
    // it in process.
    [[nodiscard]] bool beginUnit(const QString& id);
    void setUnitState(const QString& id, RFC_UNIT_STATE state);
    [[nodiscard]] RFC_UNIT_STATE unitState(const QString& id) const;

    void clear();

private:
    mutable std::mutex mutex_;
    QSet<QString> running_;
    QSet<QString> executed_;
    QHash<QString, RFC_UNIT_STATE> units_;
};

// What RfcCreateTransaction and RfcCreateUnit hand out: the queued calls for one id.
class Luw final
{
public:
    enum class Kind { Transaction, Unit };
    Luw(Kind kind, std::shared_ptr<Connection> connection, QString id);
    ~Luw();
    Luw(const Luw&) = delete;
    Luw& operator=(const Luw&) = delete;

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] void* handle() noexcept { return &record_; }

    std::shared_ptr<Connection> connection;
    QString id;
    QString queue;         // qRFC queue name (empty for tRFC)
    QChar unitType = u'T'; // units: 'T' or 'Q'
    bool locked = false;   // units of type Q with the lock attribute: queued, not processed
    bool submitted = false; // submitted with success: no further function may join
    std::vector<std::unique_ptr<FieldContainer>> functions;

private:
    Kind kind_;
    RfcTransactionHandleRecord record_{}; // the same one-pointer shape as a unit handle
};

// Live transactions and units by handle.
class LuwTable final
{
public:
    static LuwTable& instance();
    void add(std::unique_ptr<Luw> luw);
    // Null unless the handle is a live one of that kind.
    [[nodiscard]] Luw* find(const void* handle, Luw::Kind kind) const;
    bool destroy(const void* handle, Luw::Kind kind);

private:
    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::unique_ptr<Luw>> luws_;
};

} // namespace zq::standin
