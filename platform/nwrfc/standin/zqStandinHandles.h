#pragma once
// The registry of live handles. A handle is the address of a one-member record (SAP's handle
// types, zqNwRfcApi.h) inside the object it stands for; the member points at the object while the
// handle lives and is cleared when it dies. Every entry point checks a handle here before it
// touches the object, so that a null, destroyed or wrong-kind handle is answered with
// RFC_INVALID_HANDLE instead of a crash. (A handle whose memory was reused for a new object of
// the same kind cannot be told apart, as with SAP's library.)
//
// Thread rule: all members may be called from any thread. The registry is split into shards,
// each with its own lock, so threads working on different objects rarely meet; a lookup is first
// answered from the calling thread's own cache of handles it found, which every removal empties,
// so threads that only read share no written memory here.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zq::standin {

enum class HandleKind : std::uint8_t {
    TypeDescription,
    FunctionDescription,
    Function,  // data containers: a function's parameters,
    Structure, // a structure or a table row,
    Table,     // a table
    Connection,
    Transaction,
    Unit,
};

class HandleRegistry final
{
public:
    struct Entry
    {
        HandleKind kind;
        void* object;
    };

    static HandleRegistry& instance();

    void add(const void* handle, HandleKind kind, void* object);
    void remove(const void* handle) noexcept;

    // Puts a live handle that the calling thread is about to hand out into its cache, so that the
    // calls that follow with it find it there.
    void remember(const void* handle, HandleKind kind, void* object) const noexcept;

    // The object behind a live handle of that kind; null otherwise.
    [[nodiscard]] void* find(const void* handle, HandleKind kind) const noexcept;
    // The entry of a live handle of any kind; false when the handle is not live.
    [[nodiscard]] bool lookup(const void* handle, Entry& entry) const noexcept;

private:
    struct alignas(64) Shard
    {
        mutable std::mutex mutex;
        std::unordered_map<const void*, Entry> entries;
    };
    static constexpr unsigned kShardBits = 6;

    [[nodiscard]] Shard& shardOf(const void* handle) const noexcept;

    mutable std::array<Shard, std::size_t(1) << kShardBits> shards_;
    // Counts removals: a thread's cache is valid while the count is what it was when it was filled.
    alignas(64) std::atomic<std::uint64_t> removals_{0};
};

} // namespace zq::standin
