// Logging in: the connect entry points, the login check and the output connection string.
#pragma once

#include <sql.h>

#include <cstdint>

struct Conn;

// The output connection string: DRIVER, SERVER, PROJECT, PORT, UID and PWD pairs, each ended by ";".
// True when all six fit in `size` bytes with the NUL; false after writing the pairs that fit.
bool BuildOutConnStr(char* buffer, int16_t size, const Conn* conn);

// Downloads the data dictionary with the connection's credentials: 0 after a successful login (the new
// dictionary replaces the old), -1 after a failed one with an "HY000" record on the connection.
int LoadMetadata(Conn* conn);
// Checks the credentials with the project request instead; same results.
int AuthenticateConn(Conn* conn);

SQLRETURN DriverConnect(SQLHDBC handle, SQLHWND window, const char* inText, int16_t inLength, char* outBuffer,
                        int16_t outMax, int16_t* outLength, uint16_t completion);
SQLRETURN DriverConnectWide(SQLHDBC handle, SQLHWND window, const char16_t* inText, int16_t inLength,
                            char16_t* outBuffer, int16_t outMax, int16_t* outLength, uint16_t completion);
