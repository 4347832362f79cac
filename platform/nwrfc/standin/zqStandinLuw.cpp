/*
 * Keeps the queued-call state of tRFC/qRFC transactions and bgRFC units. LuwStore records, under
 * one mutex, which transaction ids are running or executed and which state each unit id is in. A
 * Luw's handle is the address of its inner one-pointer record, which points back at the Luw while
 * the Luw lives. LuwTable owns every live Luw keyed by that handle and is freed at unload through
 * the Global::Luws slot.
 */
#include "zqStandinLuw.h"

#include "zqStandinConnections.h"
#include "zqStandinLifetime.h"

namespace zq::standin {

// ---- LuwStore -----------------------------------------------------------------------------------

bool LuwStore::beginTransaction(const QString& tid)
{
    const std::lock_guard lock(mutex_);
    // An id in either set is refused, so a concurrent resubmission and a repeat after success both
    // get false.
    if (executed_.contains(tid) || running_.contains(tid))
        return false;
    running_.insert(tid);
    return true;
}

void LuwStore::endTransaction(const QString& tid, bool executed)
{
    const std::lock_guard lock(mutex_);
    running_.remove(tid);
    // Only a run without error is remembered, so a failed transaction can be begun again under the
    // same id.
    if (executed)
        executed_.insert(tid);
}

void LuwStore::confirmTransaction(const QString& tid)
{
    const std::lock_guard lock(mutex_);
    // Confirming forgets the id, so after confirmation the same id would run again.
    executed_.remove(tid);
}

bool LuwStore::beginUnit(const QString& id)
{
    const std::lock_guard lock(mutex_);
    const RFC_UNIT_STATE state = units_.value(id, RFC_UNIT_NOT_FOUND);
    // Units not found or rolled back may begin; every other listed state refuses.
    if (state == RFC_UNIT_COMMITTED || state == RFC_UNIT_CONFIRMED || state == RFC_UNIT_IN_PROCESS)
        return false;
    units_.insert(id, RFC_UNIT_IN_PROCESS);
    return true;
}

void LuwStore::setUnitState(const QString& id, RFC_UNIT_STATE state)
{
    const std::lock_guard lock(mutex_);
    units_.insert(id, state);
}

RFC_UNIT_STATE LuwStore::unitState(const QString& id) const
{
    const std::lock_guard lock(mutex_);
    return units_.value(id, RFC_UNIT_NOT_FOUND);
}

void LuwStore::clear()
{
    const std::lock_guard lock(mutex_);
    running_.clear();
    executed_.clear();
    units_.clear();
}

// ---- Luw ----------------------------------------------------------------------------------------

Luw::Luw(Kind kind, std::shared_ptr<Connection> owner, QString luwId)
    : connection(std::move(owner))
    , id(std::move(luwId))
    , kind_(kind)
{
    // The record points back at its Luw for as long as the Luw lives, and the destructor clears
    // it.
    record_.handle = this;
}

Luw::~Luw()
{
    record_.handle = nullptr;
}

LuwTable& LuwTable::instance()
{
    static auto* table = adoptGlobal(Global::Luws, new LuwTable);
    return *table;
}

void LuwTable::add(std::unique_ptr<Luw> luw)
{
    const std::lock_guard lock(mutex_);
    // The key is the address of the Luw's own record, valid while the table owns the Luw.
    const void* handle = luw->handle();
    luws_.emplace(handle, std::move(luw));
}

Luw* LuwTable::find(const void* handle, Luw::Kind kind) const
{
    if (!handle)
        return nullptr;
    const std::lock_guard lock(mutex_);
    const auto it = luws_.find(handle);
    // A live handle of the other kind answers null, just as an unknown one does.
    return it != luws_.end() && it->second->kind() == kind ? it->second.get() : nullptr;
}

bool LuwTable::destroy(const void* handle, Luw::Kind kind)
{
    std::unique_ptr<Luw> gone;
    {
        const std::lock_guard lock(mutex_);
        const auto it = luws_.find(handle);
        if (it == luws_.end() || it->second->kind() != kind)
            return false;
        gone = std::move(it->second);
        luws_.erase(it);
    }
    return true; // destroyed outside the lock, with its containers
}

} // namespace zq::standin
