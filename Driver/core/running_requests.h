// The request that each statement is running, so that SQLCancel, which does not wait for the
// statement's turn, can stop it from another thread.
#pragma once

#include <memory>

class RequestStop;

// Makes `stop` the running request of `stmt` for as long as it lives.
class RunningRequest {
public:
    RunningRequest(const void* stmt, std::shared_ptr<RequestStop> stop);
    ~RunningRequest();
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;

private:
    const void* stmt_;
};

// Cancels the request that `stmt` is running: the call that runs it ends with "Operation canceled".
// False when the statement runs none.
bool CancelRunningRequest(const void* stmt) noexcept;
