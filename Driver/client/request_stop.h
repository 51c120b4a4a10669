// What ends a request to the server before its answer is complete: its deadline (the application's
// time-out, which bounds the whole call: send, receive and reading of the answer), a cancel from another
// thread (SQLCancel), or a failure while the answer is read. Stopping cancels the request's token, on
// which the HTTP library drops the connection at once, and wakes every wait of the request.
#pragma once

#include <pplx/pplxtasks.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum class StopReason : uint8_t {
    None,
    TimedOut,  // the deadline passed
    Canceled,  // the application cancelled the call
    Failed,    // reading the answer failed: nothing more of it is wanted
};

class RequestStop {
public:
    using Clock = std::chrono::steady_clock;

    // A deadline `seconds` from now when above 0; no deadline otherwise.
    explicit RequestStop(int32_t seconds = 0);
    RequestStop(const RequestStop&) = delete;
    RequestStop& operator=(const RequestStop&) = delete;

    // The application's time-out in seconds, 0 when it set none.
    int32_t seconds() const { return seconds_; }
    bool hasDeadline() const { return seconds_ > 0; }
    Clock::time_point deadline() const { return deadline_; }

    // The token that the request is sent with: stopping cancels it.
    pplx::cancellation_token token() const { return source_.get_token(); }

    // Stops the request, from any thread; the first reason stays. Returns the reason that stays.
    StopReason stop(StopReason reason) noexcept;
    // The reason the request stopped for, or TimedOut once the deadline has passed.
    StopReason reason() const noexcept;
    bool stopped() const noexcept { return reason() != StopReason::None; }
    // Raises the failure of a request stopped by its deadline or a cancel: ClientError TimedOut (stopping
    // it, which drops its connection, when the deadline has just passed) or Canceled. Nothing otherwise:
    // a request that goes on, or one stopped by a failed read, which raises its own failure.
    void check();

    // Waits on `changed` (whose mutex `lock` holds) until `ready()` holds, the request stops or its deadline
    // passes. True when `ready()` holds; false when the request stopped, after stopping it at the deadline.
    // Stopping from another thread wakes the wait only when the waiter notifies `changed` from a callback
    // registered on token() (see StopWake).
    template <class Ready>
    bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready) {
        auto done = [&] { return ready() || stopped(); };
        if (hasDeadline()) {
            changed.wait_until(lock, deadline_, done);
        } else {
            changed.wait(lock, done);
        }
        if (ready()) return true;
        if (reason_.load(std::memory_order_acquire) == StopReason::None) {
            lock.unlock();
            stop(StopReason::TimedOut);
            lock.lock();
        }
        return false;
    }

private:
    int32_t seconds_;
    Clock::time_point deadline_;
    std::atomic<StopReason> reason_{StopReason::None};
    pplx::cancellation_token_source source_;
};

// Notifies a condition variable when the request stops, for as long as it lives. Create and destroy it
// without holding `mutex`.
class StopWake {
public:
    StopWake(RequestStop& stop, std::mutex& mutex, std::condition_variable& changed);
    ~StopWake();
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;

private:
    pplx::cancellation_token token_;
    pplx::cancellation_token_registration registration_;
};
