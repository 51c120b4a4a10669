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
// dictionary replaces the old), -1 after a failed one with an "HY000" record on the connection.
int LoadMetadata(Conn* conn);
// Checks the credentials with the project request instead; same results.
int AuthenticateConn(Conn* conn);

SQLRETURN DriverConnect(SQLHDBC handle, SQLHWND window, const char* inText, int16_t inLength, char* outBuffer,
                        int16_t outMax, int16_t* outLength, uint16_t completion);
SQLRETURN DriverConnectWide(SQLHDBC handle, SQLHWND window, const char16_t* inText, int16_t inLength,
                            char16_t* outBuffer, int16_t outMax, int16_t* outLength, uint16_t completion);
