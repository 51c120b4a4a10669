// Calls from several threads over HTTP, against the reference server that the ctest fixture started:
// connections querying at once, one connection shared by threads, a statement freed while another
// thread waits on it, SQLCancel and a query time-out while the answer is being read on a thread of its
// own, SQLCancel before the call has sent its request, and forks right after a query. The tests act
// when the server says that a request has arrived (or is held, or its answer is streaming), never after
// a pause. The ThreadSanitizer build checks the receive and read road, with the HTTP library built for
// it too and nothing suppressed.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/running_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

int RefServerPort() {
    const char* env = std::getenv("KV7_REFSERVER_PORT_FILE");
    std::ifstream in(env != nullptr ? env : KV7_REFSERVER_PORT_FILE);
    int port = 0;
    in >> port;
    return port;
}

// A control request to the reference server over a plain socket, so that the HTTP library in this
// process is the driver's alone. Returns the whole answer.
std::string ControlAnswer(const std::string& what, const std::string& body, const char* method = "POST") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(RefServerPort()));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = std::string(method) + " /__control/" + what + " HTTP/1.0\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
        if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

// The same, returning the answer's status line.
std::string Control(const std::string& what, const std::string& body) {
    std::string answer = ControlAnswer(what, body);
    return answer.substr(0, answer.find("\r\n"));
}

// Waits until the server's counts have reached the numbers given ("query=1 held=1"; see its README);
// false when they did not within its limit.
bool ServerReaches(const std::string& counts) { return Control("wait", counts) == "HTTP/1.1 200 OK"; }

// The number of query requests that the server has received since its last reset, or -1.
int QueriesReceived() {
    const std::string answer = ControlAnswer("faults", "", "GET");
    const std::string key = "\"query\": ";
    size_t at = answer.find(key);
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + key.size());
}

// Faults switched on for the life of the scope.
struct Faults {
    explicit Faults(const std::string& faults) { EXPECT_EQ(Control("fault", faults), "HTTP/1.1 200 OK") << faults; }
    ~Faults() { Control("reset", ""); }
};

struct HttpThreads : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(RefServerPort(), 0) << "the reference server is not running (the ctest fixture starts it)";
        ASSERT_EQ(Control("reset", ""), "HTTP/1.1 200 OK");
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    }
    void TearDown() override { SQLFreeHandle(SQL_HANDLE_ENV, env); }

    // A logged-in connection, or null.
    SQLHDBC Connect() {
        SQLHDBC dbc = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return nullptr;
        std::string text = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=" + std::to_string(RefServerPort()) +
                           ";UID=kv7user;PWD=kv7pass;";
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return nullptr;
        }
        return dbc;
    }
    static void Disconnect(SQLHDBC dbc) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }

    SQLHENV env = nullptr;
};

SQLRETURN Execute(SQLHSTMT stmt, const std::string& sql) {
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
}

// The id of the one row that "SELECT id FROM texts WHERE id = <n>" gives, or -1.
long long QueryId(SQLHSTMT stmt, int n) {
    if (Execute(stmt, "SELECT id FROM texts WHERE id = " + std::to_string(n)) != SQL_SUCCESS) return -1;
    SQLBIGINT id = -1;
    if (SQLFetch(stmt) != SQL_SUCCESS || SQLGetData(stmt, 1, SQL_C_SBIGINT, &id, 0, nullptr) != SQL_SUCCESS) id = -1;
    SQLCloseCursor(stmt);
    return id;
}

std::string StateOf(SQLHSTMT stmt) {
    SQLCHAR state[6] = {};
    if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, nullptr, nullptr, 0, nullptr) == SQL_NO_DATA) return "none";
    return reinterpret_cast<char*>(state);
}

TEST_F(HttpThreads, SeveralConnectionsQueryAtOnceWithASlowAnswer) {
    Faults faults("slow=0.3@query");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            SQLHDBC dbc = Connect();
            SQLHSTMT stmt = nullptr;
            if (dbc == nullptr || SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
                ++wrong;
                return;
            }
            for (int round = 0; round < 2; ++round) {
                if (QueryId(stmt, t + 1) != t + 1) ++wrong;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            Disconnect(dbc);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(HttpThreads, OneConnectionSharedByThreads) {
    SQLHDBC dbc = Connect();
    ASSERT_NE(dbc, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                SQLHSTMT stmt = nullptr;
                if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
                    ++wrong;
                    continue;
                }
                if (QueryId(stmt, (t + round) % 18 + 1) != (t + round) % 18 + 1) ++wrong;
                if (Execute(stmt, "SELECT * FROM texts ORDER BY id") != SQL_SUCCESS) ++wrong;
                int rows = 0;
                while (SQLFetch(stmt) == SQL_SUCCESS) ++rows;
                if (rows != 18) ++wrong;
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    Disconnect(dbc);
}

// The free waits for the running call's turn; afterwards the handle is gone for every caller. The
// free is called while the server holds the call's query (for half a second).
TEST_F(HttpThreads, AStatementFreedWhileAnotherThreadWaits) {
    Faults faults("hold=0.5");
    SQLHDBC dbc = Connect();
    ASSERT_NE(dbc, nullptr);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    std::atomic<SQLRETURN> ran{-99};
    std::thread running([&] { ran = Execute(stmt, "SELECT id FROM texts WHERE id = 1"); });
    EXPECT_TRUE(ServerReaches("query=1"));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    running.join();
    EXPECT_EQ(ran.load(), SQL_SUCCESS);
    EXPECT_EQ(SQLCancel(stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFetch(stmt), SQL_INVALID_HANDLE);
    Disconnect(dbc);
}

// An endless answer is being received and read (on the reading thread) when SQLCancel stops one
// statement and the query time-out another; both statements then run a query as usual.
TEST_F(HttpThreads, CancelAndATimeOutWhileTheAnswerIsRead) {
    SQLHDBC first = Connect();
    SQLHDBC second = Connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    SQLHSTMT cancelled = nullptr;
    SQLHSTMT timed = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, first, &cancelled), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, second, &timed), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(timed, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0), SQL_SUCCESS);
    {
        Faults faults("endless");
        std::atomic<SQLRETURN> cancelRc{-99}, timedRc{-99};
        std::atomic<double> timedSeconds{0};
        std::thread a([&] { cancelRc = Execute(cancelled, "SELECT * FROM texts"); });
        EXPECT_TRUE(ServerReaches("streamed=1"));  // the first answer is on its way
        std::thread b([&] {
            auto start = Clock::now();
            timedRc = Execute(timed, "SELECT * FROM texts");
            timedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        });
        EXPECT_EQ(SQLCancel(cancelled), SQL_SUCCESS);
        a.join();
        b.join();
        EXPECT_EQ(cancelRc.load(), SQL_ERROR);
        EXPECT_EQ(StateOf(cancelled), "HY008");
        EXPECT_EQ(timedRc.load(), SQL_ERROR);
        EXPECT_EQ(StateOf(timed), "HYT00");
        EXPECT_LT(timedSeconds.load(), 4.0);
    }
    EXPECT_EQ(QueryId(cancelled, 2), 2);
    EXPECT_EQ(QueryId(timed, 3), 3);
    SQLFreeHandle(SQL_HANDLE_STMT, cancelled);
    SQLFreeHandle(SQL_HANDLE_STMT, timed);
    Disconnect(first);
    Disconnect(second);
}

// SQLCancel in the first moments of a call, before its request exists: the call is waiting for the
// connection's turn, which another statement's query holds while the server holds that query. The
// cancel is kept for the call, whose request then stops before it is sent ("HY008", and the server
// never sees it); the other query is cancelled while the server holds it. A cancel with no call
// running does nothing, and the next query runs as usual.
TEST_F(HttpThreads, ACancelBeforeTheCallHasSentItsRequestStopsIt) {
    SQLHDBC dbc = Connect();
    ASSERT_NE(dbc, nullptr);
    SQLHSTMT holding = nullptr;
    SQLHSTMT waiting = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &holding), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &waiting), SQL_SUCCESS);
    {
        Faults faults("hold=30");
        std::atomic<SQLRETURN> holdingRc{-99}, waitingRc{-99};
        std::thread first([&] { holdingRc = Execute(holding, "SELECT id FROM texts WHERE id = 1"); });
        ASSERT_TRUE(ServerReaches("held=1"));
        std::thread second([&] { waitingRc = Execute(waiting, "SELECT id FROM texts WHERE id = 2"); });
        // The cancel lands once the second call has entered; until then it finds no call and does nothing.
        const auto limit = Clock::now() + std::chrono::seconds(20);
        bool landed = false;
        while (!(landed = CancelRunningRequest(waiting)) && Clock::now() < limit) std::this_thread::yield();
        EXPECT_TRUE(landed);
        EXPECT_EQ(SQLCancel(holding), SQL_SUCCESS);
        first.join();
        second.join();
        EXPECT_EQ(holdingRc.load(), SQL_ERROR);
        EXPECT_EQ(StateOf(holding), "HY008");
        EXPECT_EQ(waitingRc.load(), SQL_ERROR);
        EXPECT_EQ(StateOf(waiting), "HY008");
        EXPECT_EQ(QueriesReceived(), 1);
    }
    EXPECT_EQ(SQLCancel(waiting), SQL_SUCCESS);
    EXPECT_EQ(QueryId(waiting, 2), 2);
    SQLFreeHandle(SQL_HANDLE_STMT, holding);
    SQLFreeHandle(SQL_HANDLE_STMT, waiting);
    Disconnect(dbc);
}

// A process that has run a query to its end and freed the statement forks at once, round after round:
// nothing of the finished request is on its way at the fork, so every child logs in. A few children
// log in while the next rounds go on. (ThreadSanitizer ends a child that starts threads after a fork of
// a threaded process: the plain and AddressSanitizer builds run this.)
TEST_F(HttpThreads, ChildrenForkedRightAfterAFinishedQueryLogIn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not let a forked child of a threaded process start threads";
#endif
    SQLHDBC dbc = Connect();
    ASSERT_NE(dbc, nullptr);
    const std::string login = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=" + std::to_string(RefServerPort()) +
                              ";UID=kv7user;PWD=kv7pass;";
    struct Child {
        pid_t pid;
        int report;  // the read end of the pipe that the child writes its failure into
        int round;
    };
    int failed = 0;
    std::string firstFailure;
    // Waits for the oldest child; counts it when it could not log in.
    std::vector<Child> children;
    auto reap = [&] {
        Child child = children.front();
        children.erase(children.begin());
        std::string why;
        char buffer[512];
        ssize_t n;
        while ((n = read(child.report, buffer, sizeof buffer)) > 0) why.append(buffer, static_cast<size_t>(n));
        close(child.report);
        int status = 0;
        const bool ended = waitpid(child.pid, &status, 0) == child.pid;
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (failed++ == 0) firstFailure = "round " + std::to_string(child.round) + ": " + why;
        }
    };
    constexpr int kRounds = 200;
    constexpr size_t kChildrenAtOnce = 6;
    for (int round = 0; round < kRounds; ++round) {
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(Execute(stmt, "SELECT id FROM texts ORDER BY id"), SQL_SUCCESS);
        while (SQLFetch(stmt) == SQL_SUCCESS) {
        }
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        int report[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(30);  // a child that hangs ends, and fails its round
            SQLHENV childEnv = nullptr;
            SQLHDBC childDbc = nullptr;
            std::string text = login;
            SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &childEnv);
            if (rc == SQL_SUCCESS) rc = SQLAllocHandle(SQL_HANDLE_DBC, childEnv, &childDbc);
            if (rc == SQL_SUCCESS) {
                rc = SQLDriverConnect(childDbc, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS, nullptr, 0,
                                      nullptr, SQL_DRIVER_NOPROMPT);
            }
            if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) _exit(0);
            SQLCHAR state[6] = {};
            SQLCHAR message[512] = {};
            SQLGetDiagRec(SQL_HANDLE_DBC, childDbc, 1, state, nullptr, message, sizeof message, nullptr);
            std::string why = std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
            if (write(report[1], why.data(), why.size()) < 0) _exit(2);
            _exit(1);
        }
        close(report[1]);
        children.push_back(Child{pid, report[0], round});
        if (children.size() == kChildrenAtOnce) reap();
    }
    while (!children.empty()) reap();
    EXPECT_EQ(failed, 0) << "children that could not log in, the first: " << firstFailure;
    Disconnect(dbc);
}

}  // namespace
