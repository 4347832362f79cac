#include "zqStandinHandles.h"

#include "zqStandinLifetime.h"

namespace zq::standin {

namespace {

// The calling thread's cache of live handles, direct-mapped by address. Trivially destructible:
// nothing runs at thread exit, so the library unloads while threads that used it live on.
struct CachedHandle
{
    const void* handle;
    HandleRegistry::Entry entry;
};
constexpr unsigned kCacheBits = 6;
struct HandleCache
{
    const HandleRegistry* registry;
    std::uint64_t removals;
    std::array<CachedHandle, std::size_t(1) << kCacheBits> entries;
};
constinit thread_local HandleCache threadCache{};

std::size_t cacheSlotOf(const void* handle) noexcept
{
    const auto bits = std::uintptr_t(handle) >> 4;
    return std::size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits));
}

// The calling thread's cache, emptied first when it was filled for another registry or before
// the latest removal.
HandleCache& threadCacheFor(const HandleRegistry* registry, std::uint64_t removals) noexcept
{
    HandleCache& cache = threadCache;
    if (cache.registry != registry || cache.removals != removals) {
        cache = HandleCache{};
        cache.registry = registry;
        cache.removals = removals;
    }
    return cache;
}

} // namespace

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
    // An entry replaced in place counts as a removal: a thread may have cached the old one.
    if (!shard.entries.insert_or_assign(handle, Entry{kind, object}).second)
        removals_.fetch_add(1, std::memory_order_release);
}

void HandleRegistry::remove(const void* handle) noexcept
{
    Shard& shard = shardOf(handle);
    const std::lock_guard lock(shard.mutex);
    if (shard.entries.erase(handle) != 0)
        removals_.fetch_add(1, std::memory_order_release);
}

void* HandleRegistry::find(const void* handle, HandleKind kind) const noexcept
{
    Entry entry{};
    return lookup(handle, entry) && entry.kind == kind ? entry.object : nullptr;
}

void HandleRegistry::remember(const void* handle, HandleKind kind, void* object) const noexcept
{
    HandleCache& cache = threadCacheFor(this, removals_.load(std::memory_order_acquire));
    cache.entries[cacheSlotOf(handle)] = CachedHandle{handle, Entry{kind, object}};
}

bool HandleRegistry::lookup(const void* handle, Entry& entry) const noexcept
{
    if (!handle)
        return false;
    // Read before the shard: an entry found after a removal was counted is cached under the new
    // count, and a removal counted after the read empties the cache at the next lookup.
    HandleCache& cache = threadCacheFor(this, removals_.load(std::memory_order_acquire));
    CachedHandle& cached = cache.entries[cacheSlotOf(handle)];
    if (cached.handle == handle) {
        entry = cached.entry;
        return true;
    }
    Shard& shard = shardOf(handle);
    const std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.find(handle);
    if (it == shard.entries.end())
        return false;
    entry = it->second;
    cached = CachedHandle{handle, entry};
    return true;
}

} // namespace zq::standin
