// The four descriptors embedded in every statement, the column bindings of the application row
// descriptor, and the result set held by the implementation row descriptor.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "core/diag.h"

class SQLResponse;
struct ColumnMeta;
struct CTypeInfo;
struct Stmt;

enum : int16_t { kDescARD = 1, kDescIRD = 2, kDescAPD = 3, kDescIPD = 4 };

// One column binding of the application row descriptor.
struct DescItem {
    int16_t columnNumber = 0;
    int16_t conciseType = SQL_C_DEFAULT;
    int16_t type = SQL_C_DEFAULT;
    int16_t intervalCode = 0;
    int32_t intervalPrecision = 0;
    int32_t numPrecRadix = 0;
    int16_t scale = 0;
    void* dataPtr = nullptr;
    int32_t length = 0;  // octet length of the target buffer; its low 16 bits are the precision
    SQLLEN* octetLengthPtr = nullptr;
    SQLLEN* indicatorPtr = nullptr;
    // Type information of the bound result column, read at the first fetch of each result set
    // (`sourceOf` names the result set it was read from; 0 for none yet).
    uint64_t sourceOf = 0;
    int16_t sourceType = 0;
    int32_t sourceDisplaySize = 0;
    int16_t sourcePrecision = 0;
    int16_t sourceScale = 0;
    // The row of the table of C types that the fetch converts the binding's cells by, and the concise
    // type, column SQL type and sign it was found for (see CachedBindingCType); no key matches until
    // the first fetch.
    const CTypeInfo* fetchCType = nullptr;
    uint64_t fetchCTypeKey = UINT64_MAX;
    DescItem* next = nullptr;
    DescItem* prev = nullptr;
};

// A descriptor header. A descriptor handle is the address of one of these; its first 16 bits hold
// the tag SQL_HANDLE_DESC, which no environment, connection or statement carries, so that a
// descriptor passed in place of one of them is refused; descType tells which of the statement's four
// descriptors it is. Row descriptors (ARD, APD) use the array and binding fields; implementation descriptors
// (IRD, IPD) use the status, rows-processed and result fields.
struct Desc {
    uint16_t handleType = SQL_HANDLE_DESC;
    int16_t descType = 0;
    int16_t allocType = SQL_DESC_ALLOC_AUTO;
    int32_t arraySize = 1;
    SQLUSMALLINT* arrayStatusPtr = nullptr;
    SQLLEN* bindOffsetPtr = nullptr;
    int32_t bindType = SQL_BIND_BY_COLUMN;
    int16_t count = 0;
    DescItem* items = nullptr;
    SQLULEN* rowsProcessedPtr = nullptr;
    SQLResponse* result = nullptr;  // IRD only; owned
    uint64_t resultSerial = 0;      // IRD only: a number no other installed result set of the process has
    DiagArea diag;                  // records of the calls made on the descriptor handle itself
    Stmt* stmt = nullptr;
};

int InitARD(Desc& desc, Stmt* stmt);
int InitAPD(Desc& desc, Stmt* stmt);
int InitIRD(Desc& desc, Stmt* stmt);
int InitIPD(Desc& desc, Stmt* stmt);

int InitARDItem(DescItem& item, int16_t columnNumber);
DescItem* FindARDItem(const Desc* ard, int16_t columnNumber);
int _SQLAttachARDItem(Desc* ard, DescItem* item);
int _SQLDetachARDItem(Desc* ard, DescItem* item);
int ResetARD(Desc& ard);
int ResetAPD(Desc& apd);
int ClearIRD(Desc& ird);

// Hands an owned result set to the statement's IRD and starts its position afresh.
int InstallResultSet(Stmt* stmt, SQLResponse* response);
const ColumnMeta* FindIRDColumn(const Desc* ird, int16_t columnNumber);
int GetIRDColDescInfo(const ColumnMeta* column, int16_t* type, int16_t* precision, int16_t* scale,
                      int32_t* displaySize);

// 0 for a C type that a record takes as its SQL_DESC_TYPE (any of the table of C types but the
// intervals), 1 for another code.
int _SQLCheckDataType(int16_t type);
// Whether a C type may be given to SQLBindCol or SQLGetData: one that a binding's concise type takes.
bool IsBindableCType(int16_t cType);
// Keeps a record's SQL_DESC_TYPE, SQL_DESC_CONCISE_TYPE and SQL_DESC_DATETIME_INTERVAL_CODE
// consistent when one of them (field 1002, 2 or 1007) is set. 0 after storing, 1 after a refusal.
int _SQLSetDataType(int16_t fieldId, int16_t value, int16_t* typeField, int16_t* conciseTypeField,
                    int16_t* intervalCodeField);
