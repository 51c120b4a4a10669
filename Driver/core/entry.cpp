#include "core/entry.h"

#include <new>
#include <string>
#include <utility>

#include "core/handles.h"

namespace {
// The diagnostics area of a live handle of the given kind, or null when the handle is missing, freed
// or of another kind. Reports nothing and reads nothing through a handle that is not live.
DiagArea* LiveDiagArea(int16_t handleType, SQLHANDLE handle) {
    return IsLiveHandle(handle, handleType) ? DiagAreaOf(handleType, handle) : nullptr;
}
}  // namespace

void RefuseFeature(const char* what, const char* instead) {
    ODBCLog(LOG_ERROR, "%s - not implemented", what);
    std::string text = std::string("Optional feature not implemented: ") + what;
    if (instead != nullptr) text.append("; ").append(instead);
    throw DiagError("HYC00", std::move(text));
}

namespace entry {

SQLRETURN Finish(const char* function, int16_t handleType, SQLHANDLE handle, SQLRETURN rc) noexcept {
    if (rc != SQL_ERROR) return rc;
    DiagArea* area = LiveDiagArea(handleType, handle);
    if (area == nullptr || !area->rows.empty()) return rc;
    try {
        ODBCLog(LOG_ERROR, "%s failed without giving a reason", function);
        AppendDiagRow(*area, function, "HY000", -1, "General error: %s failed", function);
    } catch (const std::bad_alloc&) {
        ODBCLog(LOG_ERROR, "%s - out of memory while reporting a failure", function);
    }
    return rc;
}

SQLRETURN Fail(const char* function, int16_t handleType, SQLHANDLE handle) noexcept {
    DiagArea* area = LiveDiagArea(handleType, handle);
    try {
        try {
            throw;
        } catch (const DiagError& e) {
            ODBCLog(LOG_ERROR, "%s - %s %s", function, e.sqlState, e.text.c_str());
            if (area != nullptr) PostDiagError(*area, function, e);
            return e.rc;
        } catch (const std::bad_alloc&) {
            ErrorPopup("%s - out of memory", function);
            if (area != nullptr) AppendDiagRow(*area, function, "HY001", -1, "Memory allocation error");
        } catch (const std::exception& e) {
            ErrorPopup("%s - unexpected failure: %s", function, e.what());
            if (area != nullptr) AppendDiagRow(*area, function, "HY000", -1, "%s", e.what());
        } catch (...) {
            ErrorPopup("%s - unexpected failure", function);
            if (area != nullptr) AppendDiagRow(*area, function, "HY000", -1, "General error: %s failed", function);
        }
    } catch (...) {
        // Posting itself ran out of memory: the return code is all that is left to say.
    }
    return SQL_ERROR;
}

SQLRETURN InvalidHandle(const char* function, SQLHANDLE handle) noexcept {
    try {
        ErrorPopup("%s - %s", function, handle == nullptr ? "Null handle!!!" : "Invalid handle!!!");
    } catch (...) {
        // the answer says it all
    }
    return SQL_INVALID_HANDLE;
}

}  // namespace entry
