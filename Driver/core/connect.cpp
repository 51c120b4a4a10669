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

#include "client/client_error.h"
#include "client/dictionary_request.h"
#include "common/log.h"
#include "core/connstr.h"
#include "core/current_dsn.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/handles.h"

namespace {

constexpr const char* kOutDriver = "{Kestrova ODBC Driver}";

void PostConnError(Conn* conn, const char* function, const char* message) {
    AppendDiagRow(conn->diag, function, "HY000", 1045, "%s", message);
}

// A setting refused before anything is sent (a PORT that is no port number, an empty SERVER, UID or
// PWD): no login was tried, so it carries none of the login failure's native code.
void PostSettingRefusal(Conn* conn, const char* message) {
    AppendDiagRow(conn->diag, "SQLDriverConnect", "HY000", 0, "%s", message);
}

// pyodbc 4.0 answers every failed SQLDriverConnectW by calling SQLDriverConnect at once with the same
// text, on the same thread (the Driver Manager frees the handles and allocates new ones in between), so
// a login that failed would be tried a second time. Where that second attempt costs (a time-out is
// waited out again, an unreachable server is dialled again, a refused password counts again against
// the account), the failure is kept on its thread for a moment, by a hash of the text (never the text:
// it holds the password). The next narrow connect on that thread takes it, whatever it connects to;
// when it repeats the text it gets the same records without a request. One memo per thread: logins
// failing on other threads at the same time never see each other's records.
struct FailedLogin {
    size_t textHash = 0;
    std::chrono::steady_clock::time_point when;
    std::vector<DiagRow> records;  // empty: nothing remembered
};
constexpr std::chrono::seconds kRepeatWindow{2};
thread_local FailedLogin failedLogin;

void RememberLoginFailure(const Conn* conn, std::string_view text) {
    failedLogin.textHash = std::hash<std::string_view>()(text);
    failedLogin.when = std::chrono::steady_clock::now();
    failedLogin.records = conn->diag.rows;
}

// Takes this thread's memo: it serves one connect at most.
FailedLogin TakeLoginFailure() {
    FailedLogin memo = std::move(failedLogin);
    failedLogin = FailedLogin();
    return memo;
}

// True after posting the remembered records on `conn`, when this call repeats the failed login.
bool RepeatLoginFailure(const FailedLogin& memo, Conn* conn, std::string_view text) {
    if (memo.records.empty() || std::chrono::steady_clock::now() - memo.when > kRepeatWindow ||
        memo.textHash != std::hash<std::string_view>()(text)) {
        return false;
    }
    ODBCLog(LOG_INFO, "The same login failed a moment ago on this thread: its answer is repeated");
    for (const DiagRow& row : memo.records) conn->diag.rows.push_back(row);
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
// character that would otherwise end it or open braces, or begins or ends with a blank (an unbraced
// value loses those).
void AppendConnValue(std::string& text, std::string_view value) {
    const bool outerBlank = !value.empty() && (IsCSpace(static_cast<unsigned char>(value.front())) ||
                                               IsCSpace(static_cast<unsigned char>(value.back())));
    if (!outerBlank && value.find_first_of(";{}") == std::string_view::npos) {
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

// The text of a refused login; it says whether a password was sent.
const char* AccessDeniedText(const Conn* conn) {
    const bool withPassword = conn->pwd && conn->pwd[0] != '\0';
    return withPassword ? "Access denied. (using password: YES)" : "Access denied. (using password: NO)";
}

// The record of a failed login, by what the failure means.
void PostLoginFailure(Conn* conn, const ClientError& failure, int32_t timeout) {
    switch (failure.kind) {
        case ClientFailure::LoginRefused:
            AppendDiagRow(conn->diag, "SQLDriverConnect", "28000", 1045, "%s", AccessDeniedText(conn));
            return;
        case ClientFailure::TimedOut:
            if (timeout > 0) {
                AppendDiagRow(conn->diag, "SQLDriverConnect", "HYT00", -1,
                              "Timeout expired: the server did not answer the login within %d seconds",
                              static_cast<int>(timeout));
                return;
            }
            [[fallthrough]];
        case ClientFailure::Unreachable:
            AppendDiagRow(conn->diag, "SQLDriverConnect", "08001", -1, "Cannot reach the server %s:%d: %s",
                          conn->server ? conn->server.get() : "", static_cast<int>(conn->port), failure.what());
            return;
        case ClientFailure::Other:
        case ClientFailure::Canceled:
            break;
    }
    AppendDiagRow(conn->diag, "SQLDriverConnect", "HY000", -1, "The login failed: %s", failure.what());
}

// LoadMetadata, telling also how a failed login failed.
int Login(Conn* conn, ClientFailure& failureKind) {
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
        failureKind = e.kind;
        PostLoginFailure(conn, e, timeout);
        return -1;
    } catch (const std::exception& e) {
        ODBCLog(LOG_ERROR, "The REST request failed to get metadata");
        ODBCLog(LOG_ERROR, "%s", e.what());
        failureKind = ClientFailure::Other;
        PostLoginFailure(conn, ClientError(e.what()), timeout);
        return -1;
    }
}

}  // namespace

int LoadMetadata(Conn* conn) {
    ClientFailure ignored = ClientFailure::Other;
    return Login(conn, ignored);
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
        PostConnError(conn, "SQLDriverConnect", AccessDeniedText(conn));
        return -1;
    }
}

namespace {

// The data-source road: names the data source with `setName` and loads its settings into the
// connection, the user id and password that the application gave replacing the stored ones. One lock
// from naming the data source to loading it, so that no other thread's connect can change the name in
// between. SQL_ERROR with its record when the data source cannot be loaded.
template <class SetName>
SQLRETURN LoadDataSource(Conn* conn, const GivenLogin& given, SetName&& setName) {
    CurrentDSNLock lock;
    setName(lock);
    std::string failure = kDsnNotConfiguredText;
    if (LoadDSNIntoConn(lock, conn, given, &failure) != 0) {
        // Without a record the application could only say that the driver gave no reason.
        if (failure == kDsnNotConfiguredText) {
            PostConnError(conn, "SQLDriverConnect", failure.c_str());
        } else {
            PostSettingRefusal(conn, failure.c_str());
        }
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// The connect work after the handle check: parses the text, takes the DSN or the DRIVER road, logs in
// and hands back the whole output connection string (the in text on the DSN road). `wideCall`: the
// call came through SQLDriverConnectW.
SQLRETURN ConnectConn(Conn* conn, const char* inText, int16_t inLength, std::string& outText,
                      bool wideCall = false) {
    const FailedLogin memo = TakeLoginFailure();
    ODBCLog(LOG_DEBUG, "Parsing the in str");
    std::vector<ConnStrKV> pairs;
    std::string fault;
    if (ParseConnStr(inText, inLength, pairs, &fault) != 0) {
        RaiseDiag("HY000", "The connection string is not valid: %s", fault.c_str());
    }
    if (const char* repeated = RepeatedConnStrKey(pairs)) {
        const std::string message = std::string("The connection string gives ") + repeated + " more than once";
        PostConnError(conn, "SQLDriverConnect", message.c_str());
        return SQL_ERROR;
    }
    const size_t inSize = inLength >= 0 ? static_cast<size_t>(inLength) : std::strlen(inText);

    int index = 0;
    const bool dsnRoad = FindConnStrKey("DSN", pairs);
    if (dsnRoad) {
        ODBCLog(LOG_DEBUG, "The in str is a dsn string");
        GivenLogin given;
        if (FindConnStrKey("UID", pairs, &index)) {
            given.uid = pairs[index].value.get();
            given.exactUid = pairs[index].braced;
        }
        if (FindConnStrKey("PWD", pairs, &index)) {
            given.pwd = pairs[index].value.get();
            given.exactPwd = pairs[index].braced;
        }
        const SQLRETURN rc = LoadDataSource(conn, given, [&](const CurrentDSNLock& lock) {
            SetCurrentDSN(lock, inText, inLength, "SQLDriverConnect");
        });
        FreeConnStrKVs(pairs);
        if (rc != SQL_SUCCESS) return rc;
    } else if (FindConnStrKey("DRIVER", pairs)) {
        ODBCLog(LOG_DEBUG, "The in str is a driver string");
        // A port that is not a port number is refused before anything is stored or sent.
        int32_t port = 443;
        if (FindConnStrKey("PORT", pairs, &index) && !PortFromText(pairs[index].value.get(), port)) {
            const char* given = pairs[index].value ? pairs[index].value.get() : "";
            const std::string message =
                std::string(kPortRangeText) + "; the connection string gives \"" + given + "\"";
            PostSettingRefusal(conn, message.c_str());
            return SQL_ERROR;
        }
        // The first property refused (an empty or blank value), told once the pairs are stored. An
        // empty value never stands for what an earlier connect on this handle left behind.
        int refused = 0;
        auto store = [&](int property, const ConnStrKV& pair) {
            const bool stored = pair.value != nullptr && SetConnPropertyFromPair(conn, property, pair) == 0;
            if (!stored && refused == 0) refused = property;
        };
        bool haveServer = FindConnStrKey("SERVER", pairs, &index);
        if (haveServer) store(kPropServer, pairs[index]);
        SetConnProperty(conn, kPropPort, &port);
        bool haveUid = FindConnStrKey("UID", pairs, &index);
        if (haveUid) {
            store(kPropUid, pairs[index]);
            ODBCLog(LOG_INFO, "Log in as User : %s ", pairs[index].value ? pairs[index].value.get() : "");
        }
        bool havePwd = FindConnStrKey("PWD", pairs, &index);
        if (havePwd) store(kPropPwd, pairs[index]);
        FreeConnStrKVs(pairs);
        if (!haveServer || !haveUid || !havePwd) {
            ODBCLog(LOG_INFO, "Connection info imcomplete, prompt for input...");
            PostConnError(conn, "SQLDriverConnectW", "Connection string is missing required properties");
            return SQL_ERROR;
        }
        if (refused != 0) {
            PostSettingRefusal(conn, ConnPropertyRefusal(refused));
            return SQL_ERROR;
        }
    } else {
        FreeConnStrKVs(pairs);
        PostConnError(conn, "SQLDriverConnectW", "Only DSN or driver connect is allowed");
        ErrorPopup("Only DSN or driver connect is allowed, instead of %s", MaskConnStrForLog(inText, inLength).c_str());
        return SQL_ERROR;
    }

    const std::string_view connText(inText, inSize);
    if (!wideCall && RepeatLoginFailure(memo, conn, connText)) return SQL_ERROR;
    ClientFailure failure = ClientFailure::Other;
    if (Login(conn, failure) != 0) {
        if (wideCall && failure != ClientFailure::Other) RememberLoginFailure(conn, connText);
        return SQL_ERROR;
    }
    if (dsnRoad) {
        ODBCLog(LOG_DEBUG, "Copy in str to out str");
        outText.assign(inText, inSize);
    } else {
        ODBCLog(LOG_DEBUG, "Building out str...");
        outText = OutConnStr(conn);
    }
    return SQL_SUCCESS;
}

// Answers a length that is negative and not SQL_NTS.
void CheckTextLength(int16_t length, const char* argument) {
    if (length < 0 && length != SQL_NTS) {
        RaiseDiag("HY090", "Invalid string or buffer length: the length of %s is negative and not SQL_NTS",
                  argument);
    }
}

// Logged in already: a second login would silently replace the session under open statements.
void RefuseConnected(const Conn* conn) {
    if (conn->metadata != nullptr) RaiseDiag("08002", "Connection name in use");
}

// The steps before the work shared by both SQLDriverConnect entry points: the in text and its length,
// and a connection that is not connected yet.
void BeginConnect(const Conn* conn, const void* inText, int16_t inLength) {
    if (inText == nullptr) {
        ErrorPopup("SQLDriverConnect: pInConnStr is required");
        RaiseDiag("HY009", "Invalid use of null pointer: the connection string is required");
    }
    CheckTextLength(inLength, "the connection string");
    RefuseConnected(conn);
}

// SQLConnect's road: the data source named `name`, a non-empty `uid` and `pwd` replacing the stored
// user id and password; then the login. `function` labels the log line. The password is an argument of
// its own, so it is taken exactly, blanks included, as a braced one is.
SQLRETURN ConnectDataSource(Conn* conn, const std::string& name, const std::string& uid, const std::string& pwd,
                            const char* function) {
    ODBCLog(LOG_DEBUG, "%s: the data source is %s", function, name.c_str());
    GivenLogin given;
    if (!uid.empty()) given.uid = uid.c_str();
    if (!pwd.empty()) {
        given.pwd = pwd.c_str();
        given.exactPwd = true;
    }
    const SQLRETURN rc = LoadDataSource(conn, given, [&](const CurrentDSNLock& lock) {
        // A name too long for a data source names none.
        if (!ReplaceCurrentDSN(lock, name.c_str())) ReplaceCurrentDSN(lock, nullptr);
    });
    if (rc != SQL_SUCCESS) return rc;
    return LoadMetadata(conn) == 0 ? SQL_SUCCESS : SQL_ERROR;
}

// One text of SQLConnectW, as UTF-8; `length` in characters or SQL_NTS; a null text is empty.
std::string ConnectArgument(const char16_t* text, int16_t length, const char* argument) {
    CheckTextLength(length, argument);
    std::string out;
    if (text != nullptr) AppendUtf16AsUtf8(text, length == SQL_NTS ? WideLength(text) : static_cast<size_t>(length), out);
    return out;
}

// One text of SQLConnect, in bytes or SQL_NTS, as SQLConnectW receives it (UTF-16).
std::u16string WideConnectArgument(const char* text, int16_t length, const char* argument) {
    CheckTextLength(length, argument);
    std::u16string out;
    if (text != nullptr) AppendUtf8AsUtf16(text, length == SQL_NTS ? std::strlen(text) : static_cast<size_t>(length), out);
    return out;
}

// Answers a cut output text: "01004" and SQL_SUCCESS_WITH_INFO.
SQLRETURN ReportOutCut(Conn* conn) {
    AppendDiagRow(conn->diag, "SQLDriverConnect", "01004", -1, "string data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

int16_t ClampLength(size_t length) { return static_cast<int16_t>(std::min<size_t>(length, INT16_MAX)); }

}  // namespace

SQLRETURN DriverConnect(Conn* conn, SQLHWND window, const char* inText, int16_t inLength, char* outBuffer,
                        int16_t outMax, int16_t* outLength, uint16_t completion) {
    ODBCLog(LOG_DEBUG, "The window handle is %d, the driver completion flag is %d", LogId(window), completion);
    BeginConnect(conn, inText, inLength);
    if (outBuffer != nullptr && outMax > 0) outBuffer[0] = '\0';
    if (outLength != nullptr) *outLength = 0;

    std::string outText;
    if (ConnectConn(conn, inText, inLength, outText) != SQL_SUCCESS) return SQL_ERROR;
    // The length is the whole text's, also when it is asked for alone (no buffer, or one of no size).
    if (outLength != nullptr) *outLength = ClampLength(outText.size());
    if (outBuffer == nullptr || outMax <= 0 || outLength == nullptr) {
        ODBCLog(LOG_DEBUG, "skip writing to the out put string");
        return SQL_SUCCESS;
    }
    // A text that does not fit is cut on a whole character; the length stays the whole one.
    const size_t copied = Utf8Prefix(outText.data(), outText.size(), static_cast<size_t>(outMax) - 1);
    std::memcpy(outBuffer, outText.data(), copied);
    outBuffer[copied] = '\0';
    ODBCLog(LOG_DEBUG, "The Length of Out Conn Str is %d", *outLength);
    return copied < outText.size() ? ReportOutCut(conn) : SQL_SUCCESS;
}

SQLRETURN DriverConnectWide(Conn* conn, SQLHWND window, const char16_t* inText, int16_t inLength,
                            char16_t* outBuffer, int16_t outMax, int16_t* outLength, uint16_t completion) {
    size_t inUnits = inText == nullptr ? 0
                     : inLength >= 0    ? static_cast<size_t>(inLength)
                     : inLength == SQL_NTS ? WideLength(inText)
                                           : 0;
    ODBCLog(LOG_DEBUG, "SQLDriverConnectW called, cchConnStrIn %d, cchConnStrOutMax %d, wcslen %d", inLength, outMax,
            static_cast<int>(inUnits));
    ODBCLog(LOG_DEBUG, "The window handle is %d, the driver completion flag is %d", LogId(window), completion);
    BeginConnect(conn, inText, inLength);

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
    if (outLength != nullptr) {
        // The length is the whole text's, in characters, also when it is asked for alone.
        std::u16string wide;
        AppendUtf8AsUtf16(outText.data(), outText.size(), wide);
        *outLength = ClampLength(wide.size());
        if (outMax > 0 && outBuffer != nullptr) {
            // Cut, as the narrow road, on a whole character.
            size_t copied = std::min(wide.size(), static_cast<size_t>(outMax) - 1);
            if (copied < wide.size() && copied > 0 && IsHighSurrogate(wide[copied - 1])) --copied;
            std::memcpy(outBuffer, wide.data(), copied * sizeof(char16_t));
            outBuffer[copied] = u'\0';
            ODBCLog(LOG_DEBUG, "(W)The Length of Out Conn Str is %d", *outLength);
            if (copied < wide.size()) rc = ReportOutCut(conn);
        }
    }
    ODBCLog(LOG_DEBUG, "the ret code is %d", rc);
    return rc;
}

SQLRETURN ConnectWide(Conn* conn, const char16_t* name, int16_t nameLength, const char16_t* uid,
                      int16_t uidLength, const char16_t* pwd, int16_t pwdLength) {
    ODBCLog(LOG_DEBUG, "SQLConnectW called");
    RefuseConnected(conn);
    return ConnectDataSource(conn, ConnectArgument(name, nameLength, "ServerName"),
                             ConnectArgument(uid, uidLength, "UserName"),
                             ConnectArgument(pwd, pwdLength, "Authentication"), "SQLConnectW");
}

SQLRETURN ConnectNarrow(Conn* conn, const char* name, int16_t nameLength, const char* uid, int16_t uidLength,
                        const char* pwd, int16_t pwdLength) {
    ODBCLog(LOG_DEBUG, "SQLConnect called");
    RefuseConnected(conn);
    const std::u16string wideName = WideConnectArgument(name, nameLength, "ServerName");
    const std::u16string wideUid = WideConnectArgument(uid, uidLength, "UserName");
    const std::u16string widePwd = WideConnectArgument(pwd, pwdLength, "Authentication");
    return ConnectDataSource(conn, ConnectArgument(wideName.c_str(), SQL_NTS, "ServerName"),
                             ConnectArgument(wideUid.c_str(), SQL_NTS, "UserName"),
                             ConnectArgument(widePwd.c_str(), SQL_NTS, "Authentication"), "SQLConnect");
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND window, SQLCHAR* inText, SQLSMALLINT inLength,
                                              SQLCHAR* outBuffer, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                              SQLUSMALLINT completion) {
    return EntryGuard<Conn>("SQLDriverConnect", handle, [&](Conn& conn) {
        return DriverConnect(&conn, window, reinterpret_cast<const char*>(inText), inLength,
                             reinterpret_cast<char*>(outBuffer), outMax, outLength, completion);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* inText,
                                               SQLSMALLINT inLength, SQLWCHAR* outBuffer, SQLSMALLINT outMax,
                                               SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    return EntryGuard<Conn>("SQLDriverConnectW", handle, [&](Conn& conn) {
        return DriverConnectWide(&conn, window, reinterpret_cast<const char16_t*>(inText), inLength,
                                 reinterpret_cast<char16_t*>(outBuffer), outMax, outLength, completion);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* uid,
                                        SQLSMALLINT uidLength, SQLCHAR* pwd, SQLSMALLINT pwdLength) {
    return EntryGuard<Conn>("SQLConnect", handle, [&](Conn& conn) {
        return ConnectNarrow(&conn, reinterpret_cast<const char*>(name), nameLength, reinterpret_cast<const char*>(uid),
                             uidLength, reinterpret_cast<const char*>(pwd), pwdLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR* uid,
                                         SQLSMALLINT uidLength, SQLWCHAR* pwd, SQLSMALLINT pwdLength) {
    return EntryGuard<Conn>("SQLConnectW", handle, [&](Conn& conn) {
        return ConnectWide(&conn, reinterpret_cast<const char16_t*>(name), nameLength,
                           reinterpret_cast<const char16_t*>(uid), uidLength, reinterpret_cast<const char16_t*>(pwd),
                           pwdLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                              SQLSMALLINT*) {
    return EntryGuard<Conn>("SQLBrowseConnect", handle, [&](Conn&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLBrowseConnect called");
        RefuseFeature("SQLBrowseConnect", "connect with SQLDriverConnect and a complete connection string");
    });
}
