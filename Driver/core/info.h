// Driver information: SQLGetInfo's fixed answers, the driver version text and SQLGetTypeInfo's
// built-in type description.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <string_view>

class SQLResponse;

// How an info type is answered.
enum class InfoKind : uint8_t {
    Text,           // the fixed text of the entry
    DriverVersion,  // the text of GetDriverVersion
    ServerName,     // the connection's server text, or "" when it has none
    Small,          // an unsigned 16-bit number
    Integer,        // an unsigned 32-bit number
    Silent,         // known, answered with nothing and no log line
};

struct Conn;
struct Stmt;

struct InfoAnswer {
    uint16_t infoType;
    InfoKind kind;
    uint32_t number;
    const char* text;
};

// The entry for an info type, or null when the driver does not know it.
const InfoAnswer* FindInfoAnswer(uint16_t infoType);

// Longest driver version text plus its NUL: four numbers of up to five digits.
constexpr size_t kDriverVersionSize = 23;

// Writes "%02d.%02d.%02d%02d" of the four parts of a version, NUL-terminated, into a buffer of at
// least kDriverVersionSize bytes.
void FormatDriverVersion(char* buffer, unsigned major, unsigned minor, unsigned build, unsigned revision);
// The version of this library as compiled in from the project version. Never fails.
void GetDriverVersion(char* buffer);

// The work of SQLGetInfo (wide false) and SQLGetInfoW (wide true).
SQLRETURN GetInfo(Conn* conn, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                  SQLSMALLINT* lengthPtr, bool wide);

// Reads a result set in its serialised JSON form (column descriptions, rows, exception fields).
// Throws on text that is not such a form.
std::unique_ptr<SQLResponse> ParseSerializedResponse(std::string_view json);

// The work shared by SQLGetTypeInfo and SQLGetTypeInfoW: installs the type-information result set.
SQLRETURN SQLGetTypeInfo_basic(Stmt* stmt, SQLSMALLINT dataType);
// Same, reading the given text in place of the built-in one (lets tests feed a broken text).
SQLRETURN GetTypeInfoFrom(Stmt* stmt, std::string_view json);
