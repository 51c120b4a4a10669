#include "core/connect.h"

#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/codecs.h"
#include "client/dictionary_request.h"
#include "core/connstr.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/handles.h"
#include "core/log.h"
#include "setup/current_dsn.h"

namespace {

constexpr const char* kOutDriver = "{Kestrova ODBC Driver}";

std::string_view PropertyText(const NarrowText& text) { return text ? std::string_view(text.get()) : std::string_view(); }

void PostConnError(Conn* conn, const char* function, const char* message) {
    _SQLPutDiagRow(kHandleConn, conn, function, "HY000", 1045, "%s", message);
}

// pyodbc answers a failed SQLDriverConnectW by calling SQLDriverConnect with the same text at once,
// and the Driver Manager frees the handles and allocates new ones in between, so a login that failed
// (after a time-out, say) would be tried a second time. The failed wide login is remembered for a
// moment, process-wide, by a hash of its text (never the text: it holds the password), and the narrow
// call that repeats it on the same thread gets the same records without a second request.
struct FailedLogin {
    size_t textHash = 0;
    std::thread::id thread;
    std::chrono::steady_clock::time_point when;
    std::vector<DiagRow> records;
};
constexpr std::chrono::seconds kRepeatWindow{2};
std::mutex failedLoginMutex;
FailedLogin failedLogin;

void RememberLoginFailure(const Conn* conn, std::string_view text) {
    std::lock_guard<std::mutex> lock(failedLoginMutex);
    failedLogin.textHash = std::hash<std::string_view>()(text);
    failedLogin.thread = std::this_thread::get_id();
    failedLogin.when = std::chrono::steady_clock::now();
    failedLogin.records = conn->diag.rows;
}

void ForgetLoginFailure() {
    std::lock_guard<std::mutex> lock(failedLoginMutex);
    failedLogin.records.clear();
}

// True after posting the remembered records on `conn`, when this call repeats the failed login.
bool RepeatRecentLoginFailure(Conn* conn, std::string_view text) {
    std::lock_guard<std::mutex> lock(failedLoginMutex);
    if (failedLogin.records.empty() || failedLogin.thread != std::this_thread::get_id() ||
        std::chrono::steady_clock::now() - failedLogin.when > kRepeatWindow ||
        failedLogin.textHash != std::hash<std::string_view>()(text)) {
        return false;
    }
    ODBCLog(LOG_INFO, "The same login failed a moment ago on this thread: its answer is repeated");
    for (const DiagRow& row : failedLogin.records) conn->diag.rows.push_back(row);
    failedLogin.records.clear();
    return true;
}

// Length of the longest prefix of `text` (at most `limit` bytes) that ends on a whole UTF-8 character.
size_t Utf8Prefix(const char* text, size_t size, size_t limit) {
    if (size <= limit) return size;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

namespace {
// Appends a value so that it reads back as itself: in braces, each "}" doubled, when it holds a
// character that would otherwise end it or open braces.
void AppendConnValue(std::string& text, std::string_view value) {
    if (value.find_first_of(";{}") == std::string_view::npos) {
        text.append(value);
        return;
    }
    text.push_back('{');
    for (char c : value) {
        text.push_back(c);
        if (c == '}') text.push_back('}');
    }
    text.push_back('}');
}
}  // namespace

std::string OutConnStr(const Conn* conn) {
    const std::string port = std::to_string(conn->port);
    const std::string_view pairs[][2] = {
        {"SERVER", PropertyText(conn->server)},
        {"PROJECT", PropertyText(conn->project)}, {"PORT", port},
        {"UID", PropertyText(conn->uid)}, {"PWD", PropertyText(conn->pwd)},
    };
    std::string text = std::string("DRIVER=") + kOutDriver + ";";
    for (const auto& p : pairs) {
        text.append(p[0]).append("=");
        AppendConnValue(text, p[1]);
        text.append(";");
    }
    return text;
}

int32_t LoginTimeoutOf(const Conn* conn) {
    const int32_t login = conn->loginTimeout > 0 ? conn->loginTimeout : 0;
    const int32_t connection = conn->connectionTimeout > 0 ? conn->connectionTimeout : 0;
    if (login == 0 || connection == 0) return login + connection;
    return login < connection ? login : connection;
}

namespace {

// The record of a failed login, by what the failure means.
void PostLoginFailure(Conn* conn, const ClientError& failure, int32_t timeout) {
    switch (failure.kind) {
        case ClientFailure::LoginRefused:
            _SQLPutDiagRow(kHandleConn, conn, "SQLDriverConnect", "28000", 1045, "Access denied. (using password: NO)");
            return;
        case ClientFailure::TimedOut:
            if (timeout > 0) {
                _SQLPutDiagRow(kHandleConn, conn, "SQLDriverConnect", "HYT00", -1,
                               "Timeout expired: the server did not answer the login within %d seconds",
                               static_cast<int>(timeout));
                return;
            }
            [[fallthrough]];
        case ClientFailure::Unreachable:
            _SQLPutDiagRow(kHandleConn, conn, "SQLDriverConnect", "08001", -1, "Cannot reach the server %s:%d: %s",
                           conn->server ? conn->server.get() : "", static_cast<int>(conn->port), failure.what());
            return;
        case ClientFailure::Other:
            break;
    }
    _SQLPutDiagRow(kHandleConn, conn, "SQLDriverConnect", "HY000", -1, "The login failed: %s", failure.what());
}

}  // namespace

int LoadMetadata(Conn* conn) {
    ODBCLog(LOG_DEBUG, "start loading metadata...");
    const int32_t timeout = LoginTimeoutOf(conn);
    try {
        std::unique_ptr<Metadata> metadata = restGetMeta(PropertyText(conn->server), conn->port,
                                                         PropertyText(conn->uid), PropertyText(conn->pwd), timeout);
        conn->metadata = std::move(metadata);
        ODBCLog(LOG_DEBUG, "End loading metadata");
        return 0;
    } catch (const ClientError& e) {
        ODBCLog(LOG_ERROR, "The REST request failed to get metadata");
        ODBCLog(LOG_ERROR, "%s", e.what());
        PostLoginFailure(conn, e, timeout);
        return -1;
    } catch (const std::exception& e) {
        ODBCLog(LOG_ERROR, "The REST request failed to get metadata");
        ODBCLog(LOG_ERROR, "%s", e.what());
        PostLoginFailure(conn, ClientError(e.what()), timeout);
        return -1;
    }
}

int AuthenticateConn(Conn* conn) {
    ODBCLog(LOG_DEBUG, "Start authenticating..");
    try {
        if (!restAuthenticate(PropertyText(conn->server), conn->port, PropertyText(conn->uid),
                              PropertyText(conn->pwd))) {
            throw std::runtime_error("Username/Password incorrect.");
        }
        ODBCLog(LOG_DEBUG, "End authenticating");
        return 0;
    } catch (const std::exception& e) {
        ODBCLog(LOG_ERROR, "The REST request failed to authenticate.");
        ODBCLog(LOG_ERROR, "%s", e.what());
        PostConnError(conn, "SQLDriverConnect", "Access denied. (using password: NO)");
        return -1;
    }
}

namespace {

// The connect work after the handle check: parses the text, takes the DSN or the DRIVER road, logs in
// and hands back the whole output connection string (the in text on the DSN road). `wideCall`: the
// call came through SQLDriverConnectW.
SQLRETURN ConnectConn(Conn* conn, const char* inText, int16_t inLength, std::string& outText,
                      bool wideCall = false) {
    ODBCLog(LOG_DEBUG, "Parsing the in str");
    std::vector<ConnStrKV> pairs;
    if (ParseConnStr(inText, inLength, pairs) != 0) {
        RaiseDiag("HY000", "The connection string is not valid: it is longer than %d characters or has a pair "
                           "without a key", static_cast<int>(kConnStrMax));
    }
    if (const char* repeated = RepeatedConnStrKey(pairs)) {
        const std::string message = std::string("The connection string gives ") + repeated + " more than once";
        PostConnError(conn, "SQLDriverConnect", message.c_str());
        return SQL_ERROR;
    }
    const size_t inSize = inLength >= 0 ? static_cast<size_t>(inLength) : std::strlen(inText);

    const bool dsnRoad = FindConnStrKey("DSN", pairs);
    if (dsnRoad) {
        ODBCLog(LOG_DEBUG, "The in str is a dsn string");
        FreeConnStrKVs(pairs);
        // One lock from naming the data source to loading it, so that no other thread's connect can
        // change the name in between.
        CurrentDSNLock lock;
        SetCurrentDSN(lock, inText, inLength, "SQLDriverConnect");
        if (LoadDSNIntoConn(lock, conn) != 0) {
            // Without a record the application could only say that the driver gave no reason.
            PostConnError(conn, "SQLDriverConnect", kDsnNotConfiguredText);
            return SQL_ERROR;
        }
    } else if (FindConnStrKey("DRIVER", pairs)) {
        ODBCLog(LOG_DEBUG, "The in str is a driver string");
        int index = 0;
        bool haveServer = FindConnStrKey("SERVER", pairs, &index);
        if (haveServer) SetConnPropertyFromString(conn, kPropServer, pairs[index].value.get());
        int32_t port = 443;
        if (FindConnStrKey("PORT", pairs, &index)) port = AtoiInt32(pairs[index].value.get());
        SetConnProperty(conn, kPropPort, &port);
        bool haveUid = FindConnStrKey("UID", pairs, &index);
        if (haveUid) {
            SetConnPropertyFromString(conn, kPropUid, pairs[index].value.get());
            ODBCLog(LOG_INFO, "Log in as User : %s ", pairs[index].value ? pairs[index].value.get() : "");
        }
        bool havePwd = FindConnStrKey("PWD", pairs, &index);
        if (havePwd) SetConnPropertyFromString(conn, kPropPwd, pairs[index].value.get());
        FreeConnStrKVs(pairs);
        if (!haveServer || !haveUid || !havePwd) {
            ODBCLog(LOG_INFO, "Connection info imcomplete, prompt for input...");
            PostConnError(conn, "SQLDriverConnectW", "Connection string is missing required properties");
            return SQL_ERROR;
        }
    } else {
        FreeConnStrKVs(pairs);
        PostConnError(conn, "SQLDriverConnectW", "Only DSN or driver connect is allowed");
        ErrorPopup("Only DSN or driver connect is allowed, instead of %s", MaskConnStrForLog(inText, inLength).c_str());
        return SQL_ERROR;
    }

    const std::string_view connText(inText, inSize);
    if (!wideCall && RepeatRecentLoginFailure(conn, connText)) return SQL_ERROR;
    if (LoadMetadata(conn) != 0) {
        if (wideCall) RememberLoginFailure(conn, connText);
        return SQL_ERROR;
    }
    ForgetLoginFailure();
    if (dsnRoad) {
        ODBCLog(LOG_DEBUG, "Copy in str to out str");
        outText.assign(inText, inSize);
    } else {
        ODBCLog(LOG_DEBUG, "Building out str...");
        outText = OutConnStr(conn);
    }
    return SQL_SUCCESS;
}

// The steps before the work shared by both connect entry points: the in text, the handle, and a
// connection that is not connected yet. Returns the connection, or null after reporting.
Conn* BeginConnect(SQLHDBC handle, const void* inText) {
    Conn* conn = EnterConn(handle);
    if (conn == nullptr) return nullptr;
    if (inText == nullptr) {
        ErrorPopup("SQLDriverConnect: pInConnStr is required");
        RaiseDiag("HY009", "Invalid use of null pointer: the connection string is required");
    }
    // Logged in already: a second login would silently replace the session under open statements.
    if (conn->metadata != nullptr) RaiseDiag("08002", "Connection name in use");
    return conn;
}

// Answers a cut output text: "01004" and SQL_SUCCESS_WITH_INFO.
SQLRETURN ReportOutCut(Conn* conn) {
    _SQLPutDiagRow(kHandleConn, conn, "SQLDriverConnect", "01004", -1, "string data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

int16_t ClampLength(size_t length) { return static_cast<int16_t>(std::min<size_t>(length, INT16_MAX)); }

}  // namespace

SQLRETURN DriverConnect(SQLHDBC handle, SQLHWND window, const char* inText, int16_t inLength, char* outBuffer,
                        int16_t outMax, int16_t* outLength, uint16_t completion) {
    ODBCLog(LOG_DEBUG, "The window handle is %d, the driver completion flag is %d", LogId(window), completion);
    Conn* conn = BeginConnect(handle, inText);
    if (conn == nullptr) return SQL_ERROR;
    if (outBuffer != nullptr && outMax > 0) outBuffer[0] = '\0';
    if (outLength != nullptr) *outLength = 0;

    std::string outText;
    if (ConnectConn(conn, inText, inLength, outText) != SQL_SUCCESS) return SQL_ERROR;
    if (outBuffer == nullptr || outMax <= 0 || outLength == nullptr) {
        ODBCLog(LOG_DEBUG, "skip writing to the out put string");
        return SQL_SUCCESS;
    }
    // A text that does not fit is cut on a whole character; the length stays the whole one.
    const size_t copied = Utf8Prefix(outText.data(), outText.size(), static_cast<size_t>(outMax) - 1);
    std::memcpy(outBuffer, outText.data(), copied);
    outBuffer[copied] = '\0';
    *outLength = ClampLength(outText.size());
    ODBCLog(LOG_DEBUG, "The Length of Out Conn Str is %d", *outLength);
    return copied < outText.size() ? ReportOutCut(conn) : SQL_SUCCESS;
}

SQLRETURN DriverConnectWide(SQLHDBC handle, SQLHWND window, const char16_t* inText, int16_t inLength,
                            char16_t* outBuffer, int16_t outMax, int16_t* outLength, uint16_t completion) {
    size_t inUnits = inText == nullptr ? 0 : inLength >= 0 ? static_cast<size_t>(inLength) : WideLength(inText);
    ODBCLog(LOG_DEBUG, "SQLDriverConnectW called, cchConnStrIn %d, cchConnStrOutMax %d, wcslen %d", inLength, outMax,
            static_cast<int>(inUnits));
    ODBCLog(LOG_DEBUG, "The window handle is %d, the driver completion flag is %d", LogId(window), completion);
    Conn* conn = BeginConnect(handle, inText);
    if (conn == nullptr) return SQL_ERROR;

    ODBCLog(LOG_DEBUG, "The inStr Length is : %d", static_cast<int>(inUnits + 1));
    std::string narrowIn;
    AppendUtf16AsUtf8(inText, inUnits, narrowIn);
    if (narrowIn.size() > static_cast<size_t>(INT16_MAX)) {
        RaiseDiag("HY090", "Invalid string or buffer length: the connection string is too long");
    }
    std::string outText;
    SQLRETURN rc = ConnectConn(conn, narrowIn.c_str(), static_cast<int16_t>(narrowIn.size()), outText, true);
    if (rc == SQL_ERROR) return rc;
    ODBCLog(LOG_DEBUG, "pcchConnStrOut null? %d, cchConnStrOutMax > 0 ? %d, szConnStrOut null? %d",
            outLength == nullptr, outMax > 0, outBuffer == nullptr);
    if (outMax > 0 && outLength != nullptr && outBuffer != nullptr) {
        // Cut, as the narrow road, on a whole character; the length stays the whole one, in characters.
        std::u16string wide;
        AppendUtf8AsUtf16(outText.data(), outText.size(), wide);
        size_t copied = std::min(wide.size(), static_cast<size_t>(outMax) - 1);
        if (copied < wide.size() && copied > 0 && IsHighSurrogate(wide[copied - 1])) --copied;
        std::memcpy(outBuffer, wide.data(), copied * sizeof(char16_t));
        outBuffer[copied] = u'\0';
        *outLength = ClampLength(wide.size());
        ODBCLog(LOG_DEBUG, "(W)The Length of Out Conn Str is %d", *outLength);
        if (copied < wide.size()) rc = ReportOutCut(conn);
    }
    ODBCLog(LOG_DEBUG, "the ret code is %d", rc);
    return rc;
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND window, SQLCHAR* inText, SQLSMALLINT inLength,
                                              SQLCHAR* outBuffer, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                              SQLUSMALLINT completion) {
    return EntryGuard("SQLDriverConnect", kHandleConn, handle, [&] {
        return DriverConnect(handle, window, reinterpret_cast<const char*>(inText), inLength,
                             reinterpret_cast<char*>(outBuffer), outMax, outLength, completion);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* inText,
                                               SQLSMALLINT inLength, SQLWCHAR* outBuffer, SQLSMALLINT outMax,
                                               SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    return EntryGuard("SQLDriverConnectW", kHandleConn, handle, [&] {
        return DriverConnectWide(handle, window, reinterpret_cast<const char16_t*>(inText), inLength,
                                 reinterpret_cast<char16_t*>(outBuffer), outMax, outLength, completion);
    });
}

namespace {
constexpr const char* kConnectInstead =
    "connect with SQLDriverConnect and a connection string, for example isql -k \"DSN=name\"";
}  // namespace

KV7_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                        SQLSMALLINT) {
    return EntryGuard("SQLConnect", kHandleConn, handle, [&] {
        ODBCLog(LOG_DEBUG, "SQLConnect called");
        return RefuseCall(kHandleConn, handle, "SQLConnect", kConnectInstead);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                         SQLSMALLINT) {
    return EntryGuard("SQLConnectW", kHandleConn, handle, [&] {
        ODBCLog(LOG_DEBUG, "SQLConnectW called");
        return RefuseCall(kHandleConn, handle, "SQLConnectW", kConnectInstead);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                              SQLSMALLINT*) {
    return EntryGuard("SQLBrowseConnect", kHandleConn, handle, [&] {
        ODBCLog(LOG_DEBUG, "SQLBrowseConnect called");
        return RefuseCall(kHandleConn, handle, "SQLBrowseConnect",
                          "connect with SQLDriverConnect and a complete connection string");
    });
}
