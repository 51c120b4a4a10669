// Loads kv7odbc.so as a Driver Manager does and checks its export list.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// Every name the library may export. The first test pins the set's size, so adding or dropping a
// name also means changing that count.
const std::set<std::string> kAllowed = {
    "ConfigDSN",
    "SQLAllocConnect", "SQLAllocEnv", "SQLAllocHandle", "SQLAllocStmt", "SQLDisconnect", "SQLFreeConnect",
    "SQLFreeEnv", "SQLFreeHandle", "SQLFreeStmt",
    "SQLGetEnvAttr", "SQLSetEnvAttr", "SQLGetConnectAttr", "SQLGetConnectAttrW", "SQLSetConnectAttr",
    "SQLSetConnectAttrW", "SQLGetStmtAttr", "SQLGetStmtAttrW", "SQLSetStmtAttr", "SQLSetStmtAttrW",
    "SQLGetCursorName", "SQLSetCursorName",
    "SQLGetDescField", "SQLGetDescFieldW", "SQLSetDescField", "SQLSetDescFieldW", "SQLCopyDesc",
    "SQLGetDiagRec", "SQLGetDiagRecW", "SQLGetDiagField", "SQLGetDiagFieldW",
    "SQLExecDirect", "SQLExecDirectW", "SQLPrepare", "SQLPrepareW", "SQLExecute", "SQLCloseCursor",
    "SQLCancel", "SQLEndTran", "SQLNativeSql", "SQLNativeSqlW",
    "SQLNumResultCols", "SQLDescribeCol", "SQLDescribeColW", "SQLColAttribute", "SQLColAttributeW",
    "SQLBindCol", "SQLRowCount", "SQLMoreResults",
    "SQLFetch", "SQLGetData",
    "SQLDriverConnect", "SQLDriverConnectW", "SQLConnect", "SQLConnectW", "SQLBrowseConnect",
    "SQLTables", "SQLTablesW", "SQLColumns", "SQLColumnsW", "SQLPrimaryKeys", "SQLPrimaryKeysW",
    "SQLForeignKeys", "SQLForeignKeysW", "SQLColumnPrivileges", "SQLProcedureColumns", "SQLProcedures",
    "SQLSpecialColumns", "SQLStatistics", "SQLTablePrivileges",
    "SQLGetInfo", "SQLGetInfoW", "SQLGetTypeInfo", "SQLGetTypeInfoW",
    "SQLBindParameter", "SQLBulkOperations", "SQLDescribeParam", "SQLExtendedFetch", "SQLFetchScroll",
    "SQLGetDescRec", "SQLNumParams", "SQLParamData", "SQLPutData", "SQLSetDescRec", "SQLSetPos",
};

// Lists the library's defined dynamic symbols through nm. Each line reads as address, type letter,
// name; for example "0000000000012340 T SQLFetch" gives type 'T' and name SQLFetch. Only 'T'
// (global code) and 'W' (weak) symbols are kept, so local 't' functions do not count. The %399s
// width leaves room for the terminator in the 400-byte buffer.
std::set<std::string> ExportedFunctions() {
    std::set<std::string> names;
    std::string command = std::string("nm -D --defined-only ") + KV7_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    // A failed popen returns an empty set, which the test's ASSERT_FALSE turns into a failure
    // rather than a silent pass.
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400];
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W')) {
            names.insert(name);
        }
    }
    pclose(pipe);
    return names;
}

// Reads the export map's entries: an identifier followed by ';' at the start of a line. "
// SQLFetch;" yields SQLFetch, while "global:", "{" and "local: *;" do not match, because a ':' or
// '*' stands between the start of the line and the ';'. A map that does not open gives an empty
// set, and every required name below then fails.
std::set<std::string> MapNames() {
    std::set<std::string> names;
    std::ifstream map(KV7_EXPORT_MAP);
    std::string line;
    std::regex entry(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*;)");
    std::smatch m;
    while (std::getline(map, line)) {
        if (std::regex_search(line, m, entry)) names.insert(m[1]);
    }
    return names;
}

}  // namespace

// Checks the built library, not the map: any exported function missing from kAllowed fails the
// test, with the name in the message.
TEST(Exports, OnlyOdbcEntryPointsAndConfigDsnLeaveTheLibrary) {
    std::set<std::string> exported = ExportedFunctions();
    ASSERT_FALSE(exported.empty());
    for (const std::string& name : exported) EXPECT_TRUE(kAllowed.count(name)) << name << " should not be exported";
    EXPECT_EQ(kAllowed.size(), 85u);
}

TEST(Exports, EveryNameOfTheExportListResolves) {
    // RTLD_NOW makes dlopen fail at once if any symbol the library needs cannot be resolved,
    // instead of failing at the first call.
    void* lib = dlopen(KV7_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<std::string> listed = MapNames();
    // The map must list each of these names; a name dropped from the map fails here with its own
    // name in the message.
    for (const char* required : {"ConfigDSN", "SQLAllocHandle", "SQLAllocEnv", "SQLAllocConnect", "SQLAllocStmt",
                                 "SQLDisconnect", "SQLFreeConnect", "SQLFreeEnv", "SQLFreeHandle", "SQLFreeStmt",
                                 "SQLTables", "SQLTablesW", "SQLColumns", "SQLColumnsW", "SQLPrimaryKeys",
                                 "SQLPrimaryKeysW", "SQLForeignKeys", "SQLForeignKeysW", "SQLColumnPrivileges",
                                 "SQLProcedureColumns", "SQLProcedures", "SQLSpecialColumns", "SQLStatistics",
                                 "SQLTablePrivileges", "SQLGetInfo", "SQLGetInfoW", "SQLGetTypeInfo",
                                 "SQLGetTypeInfoW",
                                 "SQLGetEnvAttr", "SQLSetEnvAttr", "SQLGetConnectAttr", "SQLGetConnectAttrW",
                                 "SQLSetConnectAttr", "SQLSetConnectAttrW", "SQLGetStmtAttr", "SQLGetStmtAttrW",
                                 "SQLSetStmtAttr", "SQLSetStmtAttrW", "SQLGetCursorName", "SQLSetCursorName",
                                 "SQLGetDescField", "SQLGetDescFieldW", "SQLSetDescField", "SQLSetDescFieldW",
                                 "SQLCopyDesc", "SQLGetDiagRec", "SQLGetDiagRecW", "SQLGetDiagField",
                                 "SQLGetDiagFieldW", "SQLBindParameter", "SQLBulkOperations", "SQLDescribeParam",
                                 "SQLExtendedFetch", "SQLFetchScroll", "SQLGetDescRec", "SQLNumParams",
                                 "SQLParamData", "SQLPutData", "SQLSetDescRec", "SQLSetPos",
                                 "SQLNumResultCols", "SQLDescribeCol", "SQLDescribeColW", "SQLColAttribute",
                                 "SQLColAttributeW", "SQLBindCol", "SQLRowCount", "SQLMoreResults", "SQLFetch",
                                 "SQLGetData", "SQLNativeSql", "SQLNativeSqlW"}) {
        EXPECT_TRUE(listed.count(required)) << required;
    }
    // Each name in the map must also be allowed and be found by dlsym in the loaded library, so
    // the map cannot name a function the library does not define.
    for (const std::string& name : listed) {
        EXPECT_TRUE(kAllowed.count(name)) << name;
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    }
    dlclose(lib);
}

// Calls the handle functions through dlsym pointers, as a Driver Manager would, instead of through
// the linker.
TEST(Exports, HandlesAllocateAndFreeThroughTheLoadedLibrary) {
    void* lib = dlopen(KV7_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Alloc = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    using Free = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
    auto alloc = reinterpret_cast<Alloc>(dlsym(lib, "SQLAllocHandle"));
    auto release = reinterpret_cast<Free>(dlsym(lib, "SQLFreeHandle"));
    ASSERT_NE(alloc, nullptr);
    ASSERT_NE(release, nullptr);

    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    // Each handle is allocated with its parent as the input handle: the environment takes none,
    // the connection takes the environment, the statement takes the connection.
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(release(SQL_HANDLE_DBC, stmt), SQL_INVALID_HANDLE);  // wrong kind frees nothing
    // The refused call above must have left the statement valid, or this free would not succeed.
    EXPECT_EQ(release(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    // Handles are freed child first, the statement before its connection and the connection before
    // its environment.
    EXPECT_EQ(release(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(release(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    dlclose(lib);
}
