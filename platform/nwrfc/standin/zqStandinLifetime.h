#pragma once
// The library's process-wide objects (tables, registries, caches, each thread's scratch text):
// created on first use and freed when the library is unloaded with dlclose, so that programs that
// load and unload the RFC library again and again do not pile them up. At process exit they are
// left to the end of the process, since other libraries' exit code may still call an entry point.
//
//   Registry& Registry::instance()
//   {
//       static Registry* registry = adoptGlobal(Global::Registry, new Registry);
//       return *registry;
//   }
//
// Thread rule: adoptGlobal may be called from any thread (once per slot, from a function-local
// static's initialiser). The unload frees the objects only when no thread is inside an entry point
// of the library; otherwise they are left as they are rather than pulled from under that thread.

#include <cstddef>

namespace zq::standin {

// In the order the unload frees them: what holds handles or refers to another goes before it.
enum class Global : unsigned {
    Luws,           // transactions and units: refer to connections
    Connections,    // connections: refer to systems and registrations
    Gateway,        // registrations and queued calls
    ServerTables,   // installed server functions and transaction handlers
    TypeRepository, // descriptions added by the application
    Landscape,      // systems with their caches and records
    TraceSettings,
    ScratchTexts,   // each thread's scratch text
    HandleRegistry, // last: freeing the objects above unregisters their handles
    Count
};

using GlobalDeleter = void (*)(void*);

// Keeps the object in its slot, to be freed with deleter when the library is unloaded.
void adoptGlobal(Global slot, void* object, GlobalDeleter deleter) noexcept;

// The same for an object made with new; answers the object.
template <class T>
T* adoptGlobal(Global slot, T* object) noexcept
{
    adoptGlobal(slot, object, [](void* p) { delete static_cast<T*>(p); });
    return object;
}

// The shards of per-thread counters: each thread takes one on first use, so that threads on their
// own connections count in memory of their own (more threads than shards share them).
inline constexpr std::size_t kThreadSlots = 64;
[[nodiscard]] std::size_t threadSlot() noexcept;

// Marks a thread inside an entry point for the duration of the scope (the entry hook holds one).
class InsideLibrary final
{
public:
    InsideLibrary() noexcept;
    ~InsideLibrary();
    // The thread's slot, asked for once per entry.
    [[nodiscard]] std::size_t slot() const noexcept { return slot_; }
    InsideLibrary(const InsideLibrary&) = delete;
    InsideLibrary& operator=(const InsideLibrary&) = delete;

private:
    std::size_t slot_;
};

} // namespace zq::standin
