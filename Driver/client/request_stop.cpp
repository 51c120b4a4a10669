/*
 * Keeps one request's stop: a deadline fixed at construction, a first-wins reason set atomically,
 * and a cancellation source whose cancel drops the connection. check() raises TimedOut or
 * Canceled, stopping the request once its deadline has passed; StopWake wakes a condition variable
 * when the token is cancelled.
 */
#include "client/request_stop.h"

#include <string>

#include "client/client_error.h"

RequestStop::RequestStop(int32_t seconds)
    : seconds_(seconds > 0 ? seconds : 0),
      deadline_(seconds_ > 0 ? Clock::now() + std::chrono::seconds(seconds_) : Clock::time_point::max()) {}

StopReason RequestStop::stop(StopReason reason) noexcept {
    StopReason expected = StopReason::None;
    // Only the first caller swaps None for its reason; later callers get the kept reason back and
    // cancel nothing.
    if (!reason_.compare_exchange_strong(expected, reason, std::memory_order_acq_rel)) return expected;
    try {
        source_.cancel();
    } catch (...) {
        // A callback that fails to drop the connection leaves it to end by itself.
    }
    return reason;
}

StopReason RequestStop::reason() const noexcept {
    StopReason reason = reason_.load(std::memory_order_acquire);
    if (reason == StopReason::None && hasDeadline() && Clock::now() >= deadline_) return StopReason::TimedOut;
    return reason;
}

void RequestStop::check() {
    StopReason reason = reason_.load(std::memory_order_acquire);
    if (reason == StopReason::None) {
        if (!hasDeadline() || Clock::now() < deadline_) return;
        // stop() returns the reason that stays, so a cancel that won the race is raised as
        // Canceled.
        reason = stop(StopReason::TimedOut);
    }
    switch (reason) {
        case StopReason::TimedOut:
            throw ClientError("The time-out of " + std::to_string(seconds_) + " seconds expired",
                              ClientFailure::TimedOut);
        case StopReason::Canceled:
            throw ClientError("Operation canceled", ClientFailure::Canceled);
        default:
            return;  // a failed read raises its own failure
    }
}

StopWake::StopWake(RequestStop& stop, std::mutex& mutex, std::condition_variable& changed)
    : token_(stop.token()), registration_(token_.register_callback([&mutex, &changed] {
          // Taking the mutex orders the notify after a waiter that has checked stopped() but not
          // yet slept, so the wake is not lost.
          std::lock_guard<std::mutex> lock(mutex);
          changed.notify_all();
      })) {}

StopWake::~StopWake() { token_.deregister_callback(registration_); }
