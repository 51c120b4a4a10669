#include "core/running_requests.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "client/request_stop.h"

namespace {

// Never destroyed, so that a cancel while the process exits still finds it.
struct Running {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<RequestStop>> requests;
};

Running& TheRunning() {
    static Running* running = new Running();
    return *running;
}

}  // namespace

RunningRequest::RunningRequest(const void* stmt, std::shared_ptr<RequestStop> stop) : stmt_(stmt) {
    Running& running = TheRunning();
    std::lock_guard<std::mutex> lock(running.mutex);
    running.requests[stmt] = std::move(stop);
}

RunningRequest::~RunningRequest() {
    Running& running = TheRunning();
    std::lock_guard<std::mutex> lock(running.mutex);
    running.requests.erase(stmt_);
}

bool CancelRunningRequest(const void* stmt) noexcept {
    std::shared_ptr<RequestStop> stop;
    {
        Running& running = TheRunning();
        std::lock_guard<std::mutex> lock(running.mutex);
        auto it = running.requests.find(stmt);
        if (it == running.requests.end()) return false;
        stop = it->second;
    }
    // Outside the lock: stopping drops the connection and wakes the waiting call.
    stop->stop(StopReason::Canceled);
    return true;
}
