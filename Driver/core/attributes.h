// Environment, connection and statement attributes and the cursor name: the bodies of the
// SQLGet/SetEnvAttr, SQLGet/SetConnectAttr(W), SQLGet/SetStmtAttr(W) and SQLGet/SetCursorName
// entry points, run after the entry checks.
#pragma once

#include <sql.h>
#include <sqlext.h>

struct Env;
struct Conn;
struct Stmt;

// Integer values are written at the width ODBC gives the attribute on a 64-bit platform (64 bits for
// the SQLULEN kind and handles, 32 bits for the others); a set keeps the low 32 bits of the value
// argument. A get of an integer attribute without a value pointer writes nothing and fails.
SQLRETURN GetEnvAttribute(Env* env, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN SetEnvAttribute(Env* env, SQLINTEGER attribute, SQLPOINTER value);

// `wide` selects the UTF-16 form of text values (lengths in bytes).
SQLRETURN GetConnAttribute(Conn* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* lengthPtr, bool wide);
SQLRETURN SetConnAttribute(Conn* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);

SQLRETURN GetStmtAttribute(Stmt* stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* lengthPtr);
// `wide` is set for SQLSetStmtAttrW, which also accepts a few attributes of other drivers' applications.
SQLRETURN SetStmtAttribute(Stmt* stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide);

// The driver's one cursor name, "default".
SQLRETURN GetCursorNameText(Stmt* stmt, SQLCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr);
