// The library's process-wide objects and their end at unload (zqStandinLifetime.h).

#include "zqStandinLifetime.h"

#include <array>
#include <atomic>

namespace zq::standin {

namespace {

struct Slot
{
    std::atomic<void*> object{nullptr};
    std::atomic<GlobalDeleter> deleter{nullptr};
};

// Constant-initialised and trivially destructible: valid from the load to the unload, whatever
// order the library's other static objects are made and destroyed in.
constinit std::array<Slot, std::size_t(Global::Count)> slots;
// Threads inside an entry point, counted in the thread's slot: a thread enters and leaves in the
// same slot, so the sum over the slots is exact.
struct alignas(64) InsideCount
{
    std::atomic<long> value{0};
};
constinit std::array<InsideCount, kThreadSlots> threadsInside;
constinit std::atomic<std::size_t> nextSlot{0};

long insideNow()
{
    long sum = 0;
    for (const InsideCount& count : threadsInside)
        sum += count.value.load();
    return sum;
}
constinit std::atomic<bool> exiting{false};

// At process exit the static objects go first, then the destructor function below; at dlclose the
// destructor function runs first. So the mark tells the two apart.
struct ExitMark
{
    ~ExitMark() { exiting.store(true, std::memory_order_relaxed); }
} exitMark;

__attribute__((destructor)) void freeGlobals()
{
    if (exiting.load(std::memory_order_relaxed) || insideNow() != 0)
        return;
    for (Slot& slot : slots) {
        void* object = slot.object.exchange(nullptr);
        if (const GlobalDeleter deleter = slot.deleter.load(); object && deleter)
            deleter(object);
    }
}

} // namespace

void adoptGlobal(Global slot, void* object, GlobalDeleter deleter) noexcept
{
    Slot& target = slots[std::size_t(slot)];
    target.deleter.store(deleter);
    target.object.store(object);
}

std::size_t threadSlot() noexcept
{
    // Trivially destructible: nothing to run at thread exit, so the library can be unloaded
    // while threads that used it live on.
    thread_local const std::size_t slot = nextSlot.fetch_add(1, std::memory_order_relaxed) % kThreadSlots;
    return slot;
}

InsideLibrary::InsideLibrary() noexcept
    : slot_(threadSlot())
{
    threadsInside[slot_].value.fetch_add(1, std::memory_order_relaxed);
}

InsideLibrary::~InsideLibrary()
{
    threadsInside[slot_].value.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace zq::standin
