#include "zqStandinHandles.h"

#include "zqStandinLifetime.h"

namespace zq::standin {

HandleRegistry& HandleRegistry::instance()
{
    // Freed last at unload, never at exit: objects that outlive static destruction (handles the
    // application never released) may still unregister themselves.
    static auto* registry = adoptGlobal(Global::HandleRegistry, new HandleRegistry);
    return *registry;
}

HandleRegistry::Shard& HandleRegistry::shardOf(const void* handle) const noexcept
{
    // Fibonacci hashing of the address; the low bits are alignment and carry no information.
    const auto bits = std::uintptr_t(handle) >> 4;
    return shards_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kShardBits)];
}

void HandleRegistry::add(const void* handle, HandleKind kind, void* object)
{
    Shard& shard = shardOf(handle);
    const std::lock_guard lock(shard.mutex);
    shard.entries.insert_or_assign(handle, Entry{kind, object});
}

void HandleRegistry::remove(const void* handle) noexcept
{
    Shard& shard = shardOf(handle);
    const std::lock_guard lock(shard.mutex);
    shard.entries.erase(handle);
}

void* HandleRegistry::find(const void* handle, HandleKind kind) const noexcept
{
    Entry entry{};
    return lookup(handle, entry) && entry.kind == kind ? entry.object : nullptr;
}

bool HandleRegistry::lookup(const void* handle, Entry& entry) const noexcept
{
    if (!handle)
        return false;
    Shard& shard = shardOf(handle);
    const std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.find(handle);
    if (it == shard.entries.end())
        return false;
    entry = it->second;
    return true;
}

} // namespace zq::standin
