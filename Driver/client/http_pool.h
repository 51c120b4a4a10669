// The HTTP library's thread pool, which carries the transport of every request. The first request
// starts it, with threads of the driver's. A process forked from one whose pool runs inherits the pool
// without its threads, and a request in it would wait forever: so the pool is quieted around every fork
// (all its threads parked in a handler of the driver's, its resolver thread ended, through asio's fork
// notification) and the child's first request starts it again with threads of its own. When that
// cannot be done safely (a request was on its way at the fork, or the pool was started outside the
// driver), the child's requests fail at once with a text that says why and what to do. At exit the
// driver's threads leave the pool before the library destroys it.
#pragma once

// One request on its way: readies the pool first (raises ClientError when a forked child cannot use
// it) and counts the request for as long as it lives, so that a fork meanwhile is known.
class RequestTicket {
public:
    RequestTicket();
    ~RequestTicket();
    RequestTicket(const RequestTicket&) = delete;
    RequestTicket& operator=(const RequestTicket&) = delete;
};
