// The calls that each statement is running and the request each has on its way, so that SQLCancel,
// which does not wait for the statement's turn, can stop it from another thread: at once when the
// request is on its way, or as soon as the call registers it when the cancel comes first.
#pragma once

#include <memory>

class RequestStop;

// Marks a call that may send a request for `stmt` as running for as long as it lives, from its entry
// (before it waits for the statement's turn) to its end. A cancel meanwhile is kept for the call: the
// request that it registers later stops as it registers. A cancel kept and never used ends with the
// call: it never reaches a later call.
class CancelableCall {
public:
    explicit CancelableCall(const void* stmt) noexcept;
    ~CancelableCall();
    CancelableCall(const CancelableCall&) = delete;
    CancelableCall& operator=(const CancelableCall&) = delete;

private:
    const void* stmt_;
    bool counted_ = false;
};

// Makes `stop` the running request of `stmt` for as long as it lives. A cancel kept for the running
// call stops it here, before anything is sent.
class RunningRequest {
public:
    RunningRequest(const void* stmt, std::shared_ptr<RequestStop> stop);
    ~RunningRequest();
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;

private:
    const void* stmt_;
};

// Cancels what `stmt` is running: its request stops now (the call that runs it ends with "Operation
// canceled"), or, while a call runs that has not registered its request yet, as soon as it does. False
// when the statement runs no call and no request: nothing happens then.
bool CancelRunningRequest(const void* stmt) noexcept;
