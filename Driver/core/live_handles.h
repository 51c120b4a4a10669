// The handles the driver has handed out and not yet freed, and the lock that makes the calls on one
// environment, or on one connection together with its statements and their descriptors, take turns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>

// The lock of one environment or one connection. A call holds it from its handle check to its end,
// so that calls from several threads on one connection take turns while other connections go on; a
// call made from inside another one on the same connection takes it again. Gates are never
// destroyed: a freed connection's gate goes back to a pool, so that a thread still waiting on it
// wakes to find its handle gone rather than freed memory.
struct Gate {
    std::recursive_mutex mutex;
};

// One gate, taken from the pool for the life of an environment or connection record.
class OwnedGate {
public:
    OwnedGate();
    ~OwnedGate();
    OwnedGate(const OwnedGate&) = delete;
    OwnedGate& operator=(const OwnedGate&) = delete;
    Gate* get() const { return gate_; }

private:
    Gate* gate_;
};

// Adds a handle of kind SQL_HANDLE_ENV, _DBC, _STMT or _DESC whose calls take `gate`.
void RegisterHandle(const void* handle, int16_t kind, Gate* gate);
// Forgets handles before their records are destroyed. The caller holds their gate, or the handles
// were never handed out.
void UnregisterHandles(std::initializer_list<const void*> handles) noexcept;

// True when `handle` is a live handle of `kind`. Reads nothing through the handle.
bool IsLiveHandle(const void* handle, int16_t kind) noexcept;

// Checks that a handle is a live handle of its kind and holds its gate while this object lives.
// Kind 0 stands for a call without a handle: nothing to check or hold.
class HandleTurn {
public:
    HandleTurn(int16_t kind, const void* handle) noexcept;
    ~HandleTurn();
    HandleTurn(const HandleTurn&) = delete;
    HandleTurn& operator=(const HandleTurn&) = delete;
    bool live() const { return live_; }

private:
    Gate* gate_ = nullptr;
    bool live_ = false;
};
