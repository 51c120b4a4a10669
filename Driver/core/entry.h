// The shape every exported ODBC function shares: an exception barrier, the handle check and the
// clearing of the handle's diagnostics.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <new>

#include "core/log.h"

// Marks a function that the shared library exports (the export map picks which ones really leave).
#define KV7_EXPORT extern "C" __attribute__((visibility("default")))

struct Env;
struct Conn;
struct Stmt;

// Handle type tags kept in the first 16 bits of every handle record.
enum : uint16_t { kHandleEnv = 1, kHandleConn = 2, kHandleStmt = 3 };

// Reads the 16-bit type tag that every handle record and descriptor header begins with.
inline uint16_t HandleTag(const void* handle) { return *static_cast<const uint16_t*>(handle); }

// Checks that a handle is present and carries the expected tag. Reports a bad handle through
// ErrorPopup and answers false; posts no diagnostic record.
bool CheckHandle(const void* handle, uint16_t expected);

// The entry steps after the log line: checks the handle and, when `clear` is set, empties its
// diagnostics. Returns the record, or null after reporting a bad handle.
Env* EnterEnv(SQLHANDLE handle, bool clear = true);
Conn* EnterConn(SQLHANDLE handle, bool clear = true);
Stmt* EnterStmt(SQLHANDLE handle, bool clear = true);

// Runs the body of an exported function and turns any exception that escapes it into SQL_ERROR,
// so that nothing is ever thrown across the C interface.
template <class Body>
SQLRETURN EntryGuard(const char* function, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ErrorPopup("%s - out of memory", function);
    } catch (const std::exception& e) {
        ErrorPopup("%s - unexpected failure: %s", function, e.what());
    } catch (...) {
        ErrorPopup("%s - unexpected failure", function);
    }
    return SQL_ERROR;
}

// The answer of an entry point the driver does not support: the refusal text through ErrorPopup,
// SQL_ERROR, no diagnostic record.
SQLRETURN RefuseCall(const char* refusal);

// Printable form of a handle or pointer in log lines: its low 32 bits.
inline int LogId(const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p) & 0xffffffffu); }
