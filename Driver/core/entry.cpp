#include "core/entry.h"

#include "core/handles.h"

bool CheckHandle(const void* handle, uint16_t expected) {
    if (handle == nullptr) {
        ErrorPopup("Null handle!!!");
        return false;
    }
    if (HandleTag(handle) != expected) {
        ErrorPopup("Handle type does not match!!!");
        return false;
    }
    return true;
}

SQLRETURN RefuseCall(const char* refusal) {
    if (refusal != nullptr) ErrorPopup("%s", refusal);
    return SQL_ERROR;
}

namespace {
template <class Record>
Record* Enter(SQLHANDLE handle, uint16_t tag, bool clear) {
    if (!CheckHandle(handle, tag)) return nullptr;
    Record* record = static_cast<Record*>(handle);
    if (clear) ClearDiagRows(record->diag);
    return record;
}
}  // namespace

Env* EnterEnv(SQLHANDLE handle, bool clear) { return Enter<Env>(handle, kHandleEnv, clear); }
Conn* EnterConn(SQLHANDLE handle, bool clear) { return Enter<Conn>(handle, kHandleConn, clear); }
Stmt* EnterStmt(SQLHANDLE handle, bool clear) { return Enter<Stmt>(handle, kHandleStmt, clear); }
