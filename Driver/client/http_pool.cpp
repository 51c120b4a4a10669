#include "client/http_pool.h"

#include <pthread.h>

#include <boost/asio/ip/tcp.hpp>
#include <pplx/threadpool.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "client/client_error.h"
#include "common/log.h"

// The pool's threads run the library's event loop from code compiled here, while the library's own code
// finds the thread it runs on through asio's thread-local call stack. That stack must be the library's
// one and only: the loop compiled here uses the library's instance (which it exports) instead of a
// private copy, so that both sides see the same thread.
namespace boost {
namespace asio {
namespace detail {
using PoolCallStack = call_stack<thread_context, thread_info_base>;
extern template PoolCallStack::context* keyword_tss_ptr<PoolCallStack::context>::value_;
}  // namespace detail
}  // namespace asio
}  // namespace boost

namespace {

// The pool's threads only move bytes between the sockets and the callers and run short continuations: every
// call waits for its own request on its own thread, and a piece of an answer is handed to its reader
// without holding a pool thread while it is read. So a few threads serve any number of requests at once.
constexpr size_t kPoolThreads = 4;
// How long a fork waits for the pool's threads to come to rest.
constexpr std::chrono::seconds kParkingWait{2};

constexpr char kForkedWhileBusy[] =
    "This process was forked while a request to the server was on its way, so it cannot send requests: fork "
    "while no query or login runs, or start the process fresh (Python's multiprocessing start method "
    "\"spawn\" or \"forkserver\")";
constexpr char kForkedForeignPool[] =
    "This process was forked from one whose HTTP thread pool the driver did not start, so it cannot send "
    "requests: start the process fresh (Python's multiprocessing start method \"spawn\" or \"forkserver\")";

// The pool's threads held in a handler of ours while a fork takes place: with all of them there, none
// is inside the reactor, and the child receives the pool in a state that threads of its own can take up.
struct Parking {
    std::mutex mutex;
    std::condition_variable changed;
    size_t parked = 0;
    bool released = false;
};

enum class ChildState { None, Revive, Unusable };

// Never destroyed: forks and requests may come while the process exits.
struct Pool {
    std::mutex mutex;  // held from the fork's preparation to its end: no request starts or ends meanwhile
    bool started = false;
    bool ours = false;        // started by the driver, with kPoolThreads threads
    size_t inFlight = 0;      // requests on their way
    bool parked = false;      // this fork holds the pool's threads parked and the resolver's thread ended
    bool quiet = false;       // ... and no request was on its way: the child may take the pool up
    ChildState child = ChildState::None;  // in a forked child: what its first request must do
    const char* unusable = nullptr;
    Parking* parking = nullptr;
    std::vector<std::thread> threads;  // the pool's threads (the driver's), in this process
};

Pool& ThePool() {
    static Pool* pool = new Pool();
    return *pool;
}

boost::asio::io_service& Service() { return crossplat::threadpool::shared_instance().service(); }

// Fork preparation, in the forking thread: parks the pool's threads, also while requests are on their way.
// With every thread parked, none waits in the pool's condition variables or holds its locks, and the
// resolver's thread has ended: the child receives a pool that its exit can tear down without waiting for
// threads of another process. Only a pool at rest (nothing on its way) can be taken up by the child.
void PrepareFork() {
    Pool& pool = ThePool();
    pool.mutex.lock();
    pool.quiet = false;
    pool.parked = false;
    if (!pool.started || !pool.ours || pool.child == ChildState::Unusable) return;
    if (pool.child == ChildState::Revive) {
        // A forked process that has not sent a request yet: its pool has no threads and is at rest as it
        // was received.
        pool.quiet = true;
        return;
    }
    Parking* parking = new (std::nothrow) Parking();
    if (parking == nullptr) return;
    try {
        for (size_t i = 0; i < kPoolThreads; ++i) {
            boost::asio::post(Service(), [parking] {
                std::unique_lock<std::mutex> lock(parking->mutex);
                ++parking->parked;
                parking->changed.notify_all();
                parking->changed.wait(lock, [parking] { return parking->released; });
                if (--parking->parked == 0) parking->changed.notify_all();
            });
        }
        {
            std::unique_lock<std::mutex> lock(parking->mutex);
            pool.parked = parking->changed.wait_for(lock, kParkingWait, [&] { return parking->parked == kPoolThreads; });
        }
        // The resolver's own thread ends here and starts again at the next name lookup.
        if (pool.parked) Service().notify_fork(boost::asio::io_service::fork_prepare);
    } catch (...) {
        pool.parked = false;
    }
    pool.quiet = pool.parked && pool.inFlight == 0;
    pool.parking = parking;
}

// Starts the resolver's thread again: a lookup of a numeric address, whose answer nobody waits for.
void RestartResolver() {
    auto resolver = std::make_shared<boost::asio::ip::tcp::resolver>(Service());
    resolver->async_resolve("127.0.0.1", "0", boost::asio::ip::resolver_base::numeric_host |
                                                  boost::asio::ip::resolver_base::numeric_service,
                            [resolver](const boost::system::error_code&, const boost::asio::ip::tcp::resolver::results_type&) {});
}

// After the fork, in the parent: the parked threads go back to work.
void ResumeParent() {
    Pool& pool = ThePool();
    if (Parking* parking = pool.parking) {
        try {
            if (pool.parked) {
                Service().notify_fork(boost::asio::io_service::fork_parent);
                // A request on its way may have handed its name lookup to the resolver as its thread ended:
                // a lookup of our own starts the thread again, which then takes up every lookup waiting.
                if (!pool.quiet) RestartResolver();
            }
        } catch (...) {
            // the resolver thread starts again at the next lookup in any case
        }
        {
            std::lock_guard<std::mutex> lock(parking->mutex);
            parking->released = true;
            parking->changed.notify_all();
        }
        // The handlers still use the record: it goes once the last of them has left. Handlers that no
        // thread took (a pool that did not come to rest) leave later; their record is left to the process.
        if (pool.parked) {
            std::unique_lock<std::mutex> lock(parking->mutex);
            parking->changed.wait(lock, [parking] { return parking->parked == 0; });
            lock.unlock();
            delete parking;
        }
        pool.parking = nullptr;
    }
    pool.mutex.unlock();
}

// After the fork, in the child, where only the forking thread lives: notes what the first request must do.
void NoteChild() {
    Pool& pool = ThePool();
    if (pool.started && pool.child != ChildState::Unusable) {
        if (pool.quiet) {
            pool.child = ChildState::Revive;
        } else {
            pool.child = ChildState::Unusable;
            pool.unusable = pool.ours ? kForkedWhileBusy : kForkedForeignPool;
        }
    }
    // The parent's requests, threads and parked handlers are not in this process. The records of the
    // threads are left alone: they stand for threads of another process. A child that cannot use the pool
    // leaves it as it is: it holds the parent's requests, whose connections this process shares. At exit
    // the library tears it down without waiting on anyone, since the fork parked its threads.
    pool.inFlight = 0;
    pool.parking = nullptr;
    if (!pool.threads.empty()) new (std::nothrow) std::vector<std::thread>(std::move(pool.threads));
    pool.threads.clear();
    pool.mutex.unlock();
}

// At exit: the pool's threads leave it, and are joined, before the library destroys it.
void StopPoolThreads() {
    Pool& pool = ThePool();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        threads.swap(pool.threads);
    }
    if (threads.empty()) return;
    Service().stop();
    for (std::thread& thread : threads) thread.join();
}

// Threads of this process for the pool. Under the pool's lock.
void StartPoolThreads(Pool& pool) {
    boost::asio::io_service& service = Service();
    pool.threads.reserve(kPoolThreads);
    for (size_t i = 0; i < kPoolThreads; ++i) pool.threads.emplace_back([&service] { service.run(); });
}

// The first request of a forked child whose parent's pool was at rest: the reactor gets descriptors of
// its own (asio's fork notification) and the pool threads of its own. Under the pool's lock.
void RevivePool(Pool& pool) {
    Service().notify_fork(boost::asio::io_service::fork_child);
    StartPoolThreads(pool);
    pool.child = ChildState::None;
    ODBCLog(LOG_INFO, "The HTTP thread pool was started again in this forked process");
}

// The first request of the process: starts the pool, and from then on every fork prepares for it. The
// library is asked for a pool without threads of its own, and the driver gives it its threads: the
// library joins its own threads when the process exits, which in a forked child would join threads of
// another process; the driver's are joined only where they run.
void StartPool(Pool& pool) {
    try {
        crossplat::threadpool::initialize_with_threads(0);
        pool.ours = true;
    } catch (const std::exception&) {
        // Started before by someone else, with threads of its own.
        pool.ours = false;
    }
    pool.started = true;
    if (pool.ours) {
        StartPoolThreads(pool);
        std::atexit(StopPoolThreads);
    }
    if (pthread_atfork(PrepareFork, ResumeParent, NoteChild) != 0) {
        ODBCLog(LOG_WARN, "The fork handlers of the HTTP thread pool could not be registered");
    }
}

}  // namespace

RequestTicket::RequestTicket() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (!pool.started) StartPool(pool);
    if (pool.child == ChildState::Revive) RevivePool(pool);
    if (pool.child == ChildState::Unusable) throw ClientError(pool.unusable, ClientFailure::Unreachable);
    ++pool.inFlight;
}

RequestTicket::~RequestTicket() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.inFlight != 0) --pool.inFlight;
}
