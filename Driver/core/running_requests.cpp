#include "core/running_requests.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "client/request_stop.h"

namespace {

// What one statement runs: its calls that may send a request, the request on its way, and a cancel that
// came before the request did.
struct Running {
    size_t calls = 0;
    std::shared_ptr<RequestStop> request;
    bool canceled = false;
};

// Never destroyed, so that a cancel while the process exits still finds it.
struct Statements {
    std::mutex mutex;
    std::unordered_map<const void*, Running> running;
};

Statements& TheStatements() {
    static Statements* statements = new Statements();
    return *statements;
}

// Forgets a statement that runs nothing any more, and with it a cancel that no request took. Under the lock.
void ForgetIdle(Statements& statements, const void* stmt) {
    auto it = statements.running.find(stmt);
    if (it != statements.running.end() && it->second.calls == 0 && !it->second.request) statements.running.erase(it);
}

}  // namespace

CancelableCall::CancelableCall(const void* stmt) noexcept : stmt_(stmt) {
    Statements& statements = TheStatements();
    std::lock_guard<std::mutex> lock(statements.mutex);
    try {
        ++statements.running[stmt].calls;
        counted_ = true;
    } catch (...) {
        // Out of memory: the call runs as one that a cancel reaches only once its request is on its way.
    }
}

CancelableCall::~CancelableCall() {
    if (!counted_) return;
    Statements& statements = TheStatements();
    std::lock_guard<std::mutex> lock(statements.mutex);
    auto it = statements.running.find(stmt_);
    if (it == statements.running.end()) return;
    if (--it->second.calls == 0) it->second.canceled = false;
    ForgetIdle(statements, stmt_);
}

RunningRequest::RunningRequest(const void* stmt, std::shared_ptr<RequestStop> stop) : stmt_(stmt) {
    bool canceled;
    {
        Statements& statements = TheStatements();
        std::lock_guard<std::mutex> lock(statements.mutex);
        Running& running = statements.running[stmt];
        running.request = stop;
        canceled = std::exchange(running.canceled, false);
    }
    // The cancel came first: the request stops before it starts.
    if (canceled) stop->stop(StopReason::Canceled);
}

RunningRequest::~RunningRequest() {
    Statements& statements = TheStatements();
    std::lock_guard<std::mutex> lock(statements.mutex);
    auto it = statements.running.find(stmt_);
    if (it == statements.running.end()) return;
    it->second.request.reset();
    ForgetIdle(statements, stmt_);
}

bool CancelRunningRequest(const void* stmt) noexcept {
    std::shared_ptr<RequestStop> stop;
    {
        Statements& statements = TheStatements();
        std::lock_guard<std::mutex> lock(statements.mutex);
        auto it = statements.running.find(stmt);
        if (it == statements.running.end()) return false;
        Running& running = it->second;
        if (!running.request) {
            // No request yet: the call's request stops as it registers.
            running.canceled = running.calls > 0;
            return running.canceled;
        }
        stop = running.request;
    }
    // Outside the lock: stopping drops the connection and wakes the waiting call.
    stop->stop(StopReason::Canceled);
    return true;
}
