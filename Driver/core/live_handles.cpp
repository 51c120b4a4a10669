#include "core/live_handles.h"

#include <sql.h>

#include <atomic>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace {

struct LiveHandle {
    int16_t kind;
    Gate* gate;
};

// Never destroyed, so that calls made while the process exits still find it.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<const void*, LiveHandle> handles;
    std::mutex poolMutex;
    std::vector<Gate*> pool;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

// Counts removals from the registry. Every removal happens under the removed handle's gate, so a
// handle found live while the count read n, whose gate was then taken while the count still reads
// n, is live for as long as the gate is held.
std::atomic<uint64_t> g_removals{0};

// The last handle of each kind that this thread found live, and the count it was found at: a run of
// calls on one statement skips the registry while nothing is freed.
struct Seen {
    const void* handle = nullptr;
    Gate* gate = nullptr;
    uint64_t removals = 0;
};
thread_local Seen t_seen[SQL_HANDLE_DESC + 1];

bool Lookup(const void* handle, int16_t kind, Gate*& gate, uint64_t& removals) {
    Registry& registry = TheRegistry();
    std::shared_lock<std::shared_mutex> lock(registry.mutex);
    auto it = registry.handles.find(handle);
    if (it == registry.handles.end() || it->second.kind != kind) return false;
    gate = it->second.gate;
    removals = g_removals.load(std::memory_order_acquire);
    return true;
}

bool KnownKind(int16_t kind) { return kind >= SQL_HANDLE_ENV && kind <= SQL_HANDLE_DESC; }

}  // namespace

OwnedGate::OwnedGate() {
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.poolMutex);
        if (!registry.pool.empty()) {
            gate_ = registry.pool.back();
            registry.pool.pop_back();
            return;
        }
    }
    gate_ = new Gate();
}

// The gate is not destroyed with its record: a thread that found the handle live may still be waiting to
// take the gate (HandleTurn), and it must wake on a mutex that exists, find the handle gone and answer
// SQL_INVALID_HANDLE. Gates go back to the pool and are reused, so there are never more of them than
// records alive at once.
OwnedGate::~OwnedGate() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.poolMutex);
    try {
        registry.pool.push_back(gate_);
    } catch (...) {
        // A gate that does not fit in the pool is left to the process, never destroyed.
    }
}

void RegisterHandle(const void* handle, int16_t kind, Gate* gate) {
    Registry& registry = TheRegistry();
    std::unique_lock<std::shared_mutex> lock(registry.mutex);
    registry.handles[handle] = LiveHandle{kind, gate};
}

void UnregisterHandles(std::initializer_list<const void*> handles) noexcept {
    Registry& registry = TheRegistry();
    std::unique_lock<std::shared_mutex> lock(registry.mutex);
    for (const void* handle : handles) registry.handles.erase(handle);
    g_removals.fetch_add(1, std::memory_order_acq_rel);
}

bool IsLiveHandle(const void* handle, int16_t kind) noexcept {
    Gate* gate = nullptr;
    uint64_t removals = 0;
    return handle != nullptr && KnownKind(kind) && Lookup(handle, kind, gate, removals);
}

HandleTurn::HandleTurn(int16_t kind, const void* handle) noexcept {
    if (kind == 0) {
        live_ = true;
        return;
    }
    if (handle == nullptr || !KnownKind(kind)) return;
    Seen& seen = t_seen[kind];
    uint64_t removals = g_removals.load(std::memory_order_acquire);
    Gate* gate = nullptr;
    if (seen.handle == handle && seen.removals == removals) {
        gate = seen.gate;
    } else if (!Lookup(handle, kind, gate, removals)) {
        return;
    }
    gate->mutex.lock();
    // Waiting may have let another thread free the handle: look again when anything was freed.
    if (g_removals.load(std::memory_order_acquire) != removals) {
        Gate* now = nullptr;
        if (!Lookup(handle, kind, now, removals) || now != gate) {
            gate->mutex.unlock();
            seen.handle = nullptr;
            return;
        }
    }
    seen = Seen{handle, gate, removals};
    gate_ = gate;
    live_ = true;
}

HandleTurn::~HandleTurn() {
    if (gate_ != nullptr) gate_->mutex.unlock();
}
