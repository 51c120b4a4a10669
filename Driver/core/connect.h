// Logging in: the connect entry points, the login check and the output connection string.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>

struct Conn;

// The output connection string of the DRIVER road: DRIVER, SERVER, PROJECT, PORT, UID and PWD pairs,
// each ended by ";".
std::string OutConnStr(const Conn* conn);

// Downloads the data dictionary with the connection's credentials: 0 after a successful login (the new
// dictionary replaces the old), -1 after a failed one with its record on the connection: "28000"
// Access denied when the server refuses the credentials, "08001" with the transport's reason when it
// cannot be reached, "HYT00" when the application's login or connection time-out expires, "HY000"
// with the server's message otherwise.
int LoadMetadata(Conn* conn);
// What the connection and configuration dialogs show when their login test fails.
constexpr const char* kLoginFailed = "Username/Password not authorized, or server out of service.";
// The login's time-out in seconds: the smaller of the login and connection time-outs that are set, 0
// when neither is (the request's own limit applies).
int32_t LoginTimeoutOf(const Conn* conn);
// Checks the credentials with the project request instead; same results.
int AuthenticateConn(Conn* conn);

SQLRETURN DriverConnect(Conn* conn, SQLHWND window, const char* inText, int16_t inLength, char* outBuffer,
                        int16_t outMax, int16_t* outLength, uint16_t completion);
SQLRETURN DriverConnectWide(Conn* conn, SQLHWND window, const char16_t* inText, int16_t inLength,
                            char16_t* outBuffer, int16_t outMax, int16_t* outLength, uint16_t completion);

// SQLConnectW: the data-source road of SQLDriverConnect. `name` names the stored data source; a
// non-empty `uid` and `pwd` replace its stored user id and password. Lengths in characters or SQL_NTS
// (another negative length is "HY090"); a null text is the empty text.
SQLRETURN ConnectWide(Conn* conn, const char16_t* name, int16_t nameLength, const char16_t* uid,
                      int16_t uidLength, const char16_t* pwd, int16_t pwdLength);
// SQLConnect: the texts, UTF-8 with lengths in bytes, converted to UTF-16 and handled as ConnectWide.
SQLRETURN ConnectNarrow(Conn* conn, const char* name, int16_t nameLength, const char* uid, int16_t uidLength,
                        const char* pwd, int16_t pwdLength);
