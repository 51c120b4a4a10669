/* The C client of the end-to-end benchmark, and the floor it is measured against.
 *
 *   odbc_fetch --odbc CONNECTION_STRING SQL   runs SQL through the Driver Manager, every column bound as
 *                                              SQL_C_CHAR in rowsets of 1000, and prints its figures
 *   odbc_fetch --floor ANSWER.gz               inflates the answer and decodes it from UTF-8 to UTF-16 as
 *                                              simply as possible: the least any reader of it must do
 *
 * Each mode runs in a process of its own so that its peak resident memory is its own. */
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <zlib.h>

enum { kRowset = 1000, kCell = 64, kMaxColumns = 64 };

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static double PeakMiB(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

static void Fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "", text[1024] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (handle) SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    fprintf(stderr, "%s failed: [%s] %s\n", what, state, text);
    exit(1);
}

static int RunOdbc(const char* connection, const char* sql) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT)))
        Fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

    double start = Now();
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS))) Fail("SQLExecDirect", SQL_HANDLE_STMT, stmt);
    double executed = Now();

    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    if (columns > kMaxColumns) columns = kMaxColumns;
    static char cells[kMaxColumns][kRowset][kCell];
    static SQLLEN lengths[kMaxColumns][kRowset];
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(uintptr_t)kRowset, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLUSMALLINT c = 0; c < (SQLUSMALLINT)columns; ++c)
        SQLBindCol(stmt, c + 1, SQL_C_CHAR, cells[c], kCell, lengths[c]);
    uint64_t rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        if (!SQL_SUCCEEDED(rc)) Fail("SQLFetch", SQL_HANDLE_STMT, stmt);
        rows += fetched;
    }
    double done = Now();
    printf("c_client rows=%llu columns=%d execute_s=%.3f fetch_s=%.3f total_s=%.3f rows_per_s=%.0f peak_mib=%.0f\n",
           (unsigned long long)rows, columns, executed - start, done - executed, done - start,
           rows / (done - start), PeakMiB());
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

static int RunFloor(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        perror(path);
        return 1;
    }
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* gz = malloc((size_t)size);
    if (fread(gz, 1, (size_t)size, file) != (size_t)size) return 1;
    fclose(file);

    double start = Now();
    /* The gzip trailer announces the inflated size (modulo 4 GiB). */
    size_t capacity = (size_t)gz[size - 4] | (size_t)gz[size - 3] << 8 | (size_t)gz[size - 2] << 16 |
                      (size_t)gz[size - 1] << 24;
    capacity += 1;
    unsigned char* text = malloc(capacity);
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    inflateInit2(&zs, 31);
    zs.next_in = gz;
    zs.avail_in = (uInt)size;
    zs.next_out = text;
    zs.avail_out = (uInt)capacity;
    if (inflate(&zs, Z_FINISH) != Z_STREAM_END) {
        fprintf(stderr, "inflate failed\n");
        return 1;
    }
    size_t bytes = zs.total_out;
    inflateEnd(&zs);
    double inflated = Now();

    uint16_t* wide = malloc(bytes * sizeof(uint16_t));
    size_t n = 0;
    for (size_t i = 0; i < bytes;) {
        unsigned char b = text[i];
        uint32_t cp;
        if (b < 0x80) {
            cp = b;
            i += 1;
        } else if (b < 0xE0) {
            cp = (b & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
            i += 2;
        } else if (b < 0xF0) {
            cp = (b & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
            i += 3;
        } else {
            cp = (b & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
            i += 4;
        }
        if (cp >= 0x10000) {
            wide[n++] = (uint16_t)(0xD800 + ((cp - 0x10000) >> 10));
            wide[n++] = (uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide[n++] = (uint16_t)cp;
        }
    }
    double decoded = Now();
    printf("floor gzip_mib=%.1f utf8_mib=%.1f utf16_mib=%.1f inflate_s=%.3f decode_s=%.3f total_s=%.3f peak_mib=%.0f\n",
           size / 1048576.0, bytes / 1048576.0, n * 2 / 1048576.0, inflated - start, decoded - inflated,
           decoded - start, PeakMiB());
    free(wide);
    free(text);
    free(gz);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--odbc") == 0) return RunOdbc(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "--floor") == 0) return RunFloor(argv[2]);
    fprintf(stderr, "usage: %s --odbc CONNECTION SQL | --floor ANSWER.gz\n", argv[0]);
    return 2;
}
