// The shape every exported ODBC function shares: an exception barrier that turns every failure into
// a status record, the handle check and the clearing of the handle's diagnostics.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

#include "common/log.h"
#include "core/diag.h"
#include "core/live_handles.h"

// Marks a function that the shared library exports (the export map picks which ones really leave).
#define KV7_EXPORT extern "C" __attribute__((visibility("default")))

struct Env;
struct Conn;
struct Stmt;
struct Desc;

// Handle kinds as ODBC numbers them (SQL_HANDLE_ENV to SQL_HANDLE_DESC), which are also the type tags
// kept in the first 16 bits of every handle record and descriptor header: no two kinds share a tag.
enum : uint16_t { kHandleEnv = 1, kHandleConn = 2, kHandleStmt = 3, kHandleDesc = 4 };

// Reads the 16-bit type tag that every handle record and descriptor header begins with.
inline uint16_t HandleTag(const void* handle) { return *static_cast<const uint16_t*>(handle); }

// What EntryGuard does around the body; kept out of the template. Finish and Fail find the handle's
// records afresh, as the body may have freed the handle (SQLFreeHandle and its kin), and post nothing
// then.
namespace entry {
// A body that answers SQL_ERROR without a record gets a general one naming the function, so that
// no failure leaves without saying so.
SQLRETURN Finish(const char* function, int16_t handleType, SQLHANDLE handle, SQLRETURN rc) noexcept;
// The exception in flight becomes a record on the handle: a DiagError as raised, running out of
// memory as "HY001", anything else as "HY000" with its text.
SQLRETURN Fail(const char* function, int16_t handleType, SQLHANDLE handle) noexcept;
// The answer to a handle that is missing, freed or of another kind: a log line and
// SQL_INVALID_HANDLE, with no record (there is no handle to hold one).
SQLRETURN InvalidHandle(const char* function, SQLHANDLE handle) noexcept;
}  // namespace entry

// Runs the body of an exported function that works on `handle` (of kind `handleType`). The one
// place where failures meet the application: a handle that the driver did not hand out, has freed
// or handed out as another kind is answered SQL_INVALID_HANDLE before anything reads it; the calls
// on one connection (its statements and descriptors included) or one environment take turns; an
// exception that escapes the body, a DiagError raised anywhere below it included, becomes a status
// record on the handle, and an SQL_ERROR never leaves without at least one record. Nothing is ever
// thrown across the C interface.
template <class Body>
SQLRETURN EntryGuard(const char* function, int16_t handleType, SQLHANDLE handle, Body&& body) noexcept {
    HandleTurn turn(handleType, handle);
    if (!turn.live()) return entry::InvalidHandle(function, handle);
    try {
        // Calls on a descriptor handle start with its records cleared.
        if (handleType == kHandleDesc) ClearDiagRows(*DiagAreaOf(handleType, handle));
        const SQLRETURN rc = body();
        return rc == SQL_ERROR ? entry::Finish(function, handleType, handle, rc) : rc;
    } catch (...) {
        return entry::Fail(function, handleType, handle);
    }
}

// The kind of handle that each record type is handed out as.
template <class Record> struct HandleKindOf;
template <> struct HandleKindOf<Env> { static constexpr int16_t value = kHandleEnv; };
template <> struct HandleKindOf<Conn> { static constexpr int16_t value = kHandleConn; };
template <> struct HandleKindOf<Stmt> { static constexpr int16_t value = kHandleStmt; };
template <> struct HandleKindOf<Desc> { static constexpr int16_t value = kHandleDesc; };

// Whether a call starts by emptying its handle's diagnostics (most do) or keeps the earlier records.
enum class Records : bool { Clear, Keep };

// EntryGuard for a call on an environment, connection, statement or descriptor: once the handle is
// found live and its gate held (a descriptor's is that of its statement's connection), the body gets
// the record itself (after its diagnostics are emptied, unless `records` keeps them) and checks
// nothing again.
template <class Record, class Body>
SQLRETURN EntryGuard(const char* function, SQLHANDLE handle, Records records, Body&& body) noexcept {
    constexpr int16_t kind = HandleKindOf<Record>::value;
    HandleTurn turn(kind, handle);
    if (!turn.live()) return entry::InvalidHandle(function, handle);
    try {
        Record& record = *static_cast<Record*>(handle);
        if (records == Records::Clear) ClearDiagRows(record.diag);
        const SQLRETURN rc = body(record);
        return rc == SQL_ERROR ? entry::Finish(function, kind, handle, rc) : rc;
    } catch (...) {
        return entry::Fail(function, kind, handle);
    }
}

template <class Record, class Body>
SQLRETURN EntryGuard(const char* function, SQLHANDLE handle, Body&& body) noexcept {
    return EntryGuard<Record>(function, handle, Records::Clear, body);
}

// The same for the calls that have no handle to report on (allocating an environment): an
// exception becomes SQL_ERROR and a log line.
template <class Body>
SQLRETURN EntryGuard(const char* function, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return entry::Fail(function, 0, nullptr);
    }
}

// EntryGuard for the diagnostic readers, which must neither clear records nor add one: once the
// handle is found live as a handle of `handleType` and its gate held, the body gets the handle with
// its kind and records and checks nothing again. An exception becomes SQL_ERROR and a log line.
template <class Body>
SQLRETURN ReaderGuard(const char* function, int16_t handleType, SQLHANDLE handle, Body&& body) noexcept {
    HandleTurn turn(handleType, handle);
    if (!turn.live()) return entry::InvalidHandle(function, handle);
    return EntryGuard(function, [&] {
        const DiagSource source{handleType, handle, *DiagAreaOf(handleType, handle)};
        return body(source);
    });
}

// The answer to an option or a use that the driver does not offer: raises "HYC00" Optional feature
// not implemented, naming what is refused and, when there is one, what to do instead.
[[noreturn]] void RefuseFeature(const char* what, const char* instead = nullptr);

// Printable form of a handle or pointer in log lines: its low 32 bits.
inline int LogId(const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p) & 0xffffffffu); }
