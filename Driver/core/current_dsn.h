// The data source the driver is working on: one process-wide name, `currentDSN`, taken from the
// "DSN" pair of a connection or attribute text, and the loader that reads that data source's stored
// settings into a connection.
//
// Locking. The name is shared by every thread of the process and by the configuration dialog, so
// every use of it happens under one mutex, and the functions here that touch the name take a
// CurrentDSNLock as proof that the caller holds it. A caller that sets the name and then uses it
// keeps one lock over the whole sequence, so that no other thread can change the name in between:
//
//     {
//         CurrentDSNLock lock;                                    // blocks until the name is free
//         SetCurrentDSN(lock, inText, inLength, "SQLDriverConnect");
//         if (LoadDSNIntoConn(lock, conn) != 0) return SQL_ERROR;
//     }                                                           // released here
//
// Hold the lock only for such short sequences of reads and writes of the stored settings: never
// across a dialog that waits for a person or a request to the server. The lock is not recursive;
// taking a second one on the same thread while the first is held deadlocks.
#pragma once

#include <mutex>
#include <string>

struct Conn;

// Longest data-source name, in bytes.
constexpr size_t kMaxDSNLength = 255;

// Holds the current-DSN mutex for its lifetime. Neither copied nor moved, so that holding one always
// means holding the mutex.
class CurrentDSNLock {
public:
    CurrentDSNLock();
    CurrentDSNLock(const CurrentDSNLock&) = delete;
    CurrentDSNLock& operator=(const CurrentDSNLock&) = delete;

private:
    std::lock_guard<std::mutex> guard_;
};

// Makes the name empty, then sets it from the "DSN" pair (key in any case) of `text`: the value is
// taken as written, blanks and case kept. `length` is the text's length in bytes, or negative to read
// up to the first NUL (an installer attribute list counts only up to its first NUL, so "DSN" counts
// only as its first attribute). A null or malformed text, a text without a "DSN" pair, a "DSN" pair
// without a value or with a value longer than kMaxDSNLength bytes leaves the name empty. Each outcome
// is logged at DEBUG with `callerName`; the logged text has its password masked. Never throws.
void SetCurrentDSN(const CurrentDSNLock& held, const char* text, int length, const char* callerName);

// What a connect is told when the named data source cannot be loaded.
constexpr char kDsnNotConfiguredText[] =
    "Please configure the Kestrova ODBC Driver DSN before using it: run tools/configure-dsn.py add <name>, "
    "which stores its SERVER, PORT, UID and encrypted PWD in odbc.ini.";

// The user id and password that the application gave beside the data source's name (in the connection
// string, or to SQLConnect). A null or empty one is absent and comes from the data source. An exact
// one (written in braces) keeps the blanks around it; the others lose them.
struct GivenLogin {
    const char* uid = nullptr;
    const char* pwd = nullptr;
    bool exactUid = false;
    bool exactPwd = false;
};

// Loads "SERVER", "PORT", "UID" and "PWD" of the current data source from "ODBC.INI" into the
// connection's properties (the stored password exactly, blanks included; a refused text property shows
// its message and the load goes on), then sets the project to the empty text: result 0. A user id or
// password in `given` replaces the stored one, which is then not read at all (so a data source stored
// without a password serves an application that gives one). A null Conn, an empty name or a setting that is missing or empty (or a password that
// does not decrypt) ends the load with kDsnNotConfiguredText, and a stored PORT that is not a port
// number with a text naming PORT and its range: result 1, the text in `failure` (may be null), and the
// properties read before the failure left on the Conn. Never throws.
int LoadDSNIntoConn(const CurrentDSNLock& held, Conn* conn, const GivenLogin& given = GivenLogin(),
                    std::string* failure = nullptr);

// The current name (empty when none).
std::string CurrentDSN(const CurrentDSNLock& held);

// Replaces the current name (the configuration dialog's Save); a null text empties it, a text longer
// than kMaxDSNLength bytes is refused (false) and leaves the name as it was.
bool ReplaceCurrentDSN(const CurrentDSNLock& held, const char* name);
