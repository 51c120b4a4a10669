/* The C client of the end-to-end benchmark, and the floor it is measured against.
 *
 *   odbc_fetch --odbc CONNECTION_STRING SQL [ROWSET]
 *       connects through the Driver Manager, runs SQL and fetches every row with every column bound as
 *       SQL_C_CHAR, ROWSET rows per SQLFetch (default 1: one row per call); prints the time of each phase,
 *       the resident memory after connecting and the peak
 *   odbc_fetch --floor ANSWER.gz
 *       inflates the answer and decodes it from UTF-8 to UTF-16 as it streams through small fixed buffers:
 *       the least any reader of it must do, in a few MB; prints the sizes of the text and of its cells
 *       (an answer without quoted fields: every "|" and line feed ends a cell, the first line is the header)
 *
 * Each mode runs in a process of its own, so that its time and peak resident memory are a whole process's. */
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

enum { kMaxRowset = 1000, kCell = 64, kMaxColumns = 64 };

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

static double ResidentMiB(void) {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (double)sysconf(_SC_PAGESIZE) / 1048576.0;
}

static void Fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = "", text[1024] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (handle) SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    fprintf(stderr, "%s failed: [%s] %s\n", what, state, text);
    exit(1);
}

static int RunOdbc(const char* connection, const char* sql, int rowset) {
    static char cells[kMaxColumns][kMaxRowset][kCell];
    static SQLLEN lengths[kMaxColumns][kMaxRowset];
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    double start = Now();
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT)))
        Fail("SQLDriverConnect", SQL_HANDLE_DBC, dbc);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    double connected = Now();
    double baseline = ResidentMiB();

    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS))) Fail("SQLExecDirect", SQL_HANDLE_STMT, stmt);
    double executed = Now();

    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    if (columns > kMaxColumns) columns = kMaxColumns;
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(uintptr_t)rowset, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLUSMALLINT c = 0; c < (SQLUSMALLINT)columns; ++c)
        SQLBindCol(stmt, c + 1, SQL_C_CHAR, cells[c], kCell, lengths[c]);
    uint64_t rows = 0, bytes = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        if (!SQL_SUCCEEDED(rc)) Fail("SQLFetch", SQL_HANDLE_STMT, stmt);
        rows += fetched;
        for (SQLSMALLINT c = 0; c < columns; ++c)
            for (SQLULEN r = 0; r < fetched; ++r)
                if (lengths[c][r] > 0) bytes += (uint64_t)lengths[c][r];
    }
    double done = Now();
    printf("c_client rowset=%d rows=%llu columns=%d bytes=%llu connect_s=%.3f execute_s=%.3f fetch_s=%.3f "
           "baseline_mib=%.1f peak_mib=%.1f\n",
           rowset, (unsigned long long)rows, columns, (unsigned long long)bytes, connected - start,
           executed - connected, done - executed, baseline, PeakMiB());
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

/* What the floor learns of the text while decoding it. */
struct TextCounts {
    uint64_t units;       /* UTF-16 units of the whole text */
    uint64_t ends;        /* "|" and line feeds: cell ends */
    uint64_t headerUnits; /* the same two up to the end of the first line */
    uint64_t headerEnds;
    int inHeader;
};

/* Decodes the complete UTF-8 sequences of [in, in + size) into `out` (room for `size` units) and returns how
 * many bytes it used: a sequence cut by the end of the buffer waits for the next one. */
static size_t Decode(const unsigned char* in, size_t size, uint16_t* out, struct TextCounts* counts) {
    size_t i = 0, n = 0;
    uint64_t ends = 0;
    while (i < size) {
        unsigned char b = in[i];
        uint32_t cp;
        if (b < 0x80) {
            cp = b;
            ends += b == '|' || b == '\n';
            if (b == '\n' && counts->inHeader) {
                counts->inHeader = 0;
                counts->headerUnits = counts->units + n + 1;
                counts->headerEnds = counts->ends + ends;
            }
            i += 1;
        } else {
            size_t width = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (i + width > size) break;
            if (width == 2) {
                cp = (b & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
            } else if (width == 3) {
                cp = (b & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
            } else {
                cp = (b & 0x07u) << 18 | (in[i + 1] & 0x3Fu) << 12 | (in[i + 2] & 0x3Fu) << 6 | (in[i + 3] & 0x3Fu);
            }
            i += width;
        }
        if (cp >= 0x10000) {
            out[n++] = (uint16_t)(0xD800 + ((cp - 0x10000) >> 10));
            out[n++] = (uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[n++] = (uint16_t)cp;
        }
    }
    /* The decoded units count as used, as a reader's would be. */
    __asm__ volatile("" : : "r"(out) : "memory");
    counts->units += n;
    counts->ends += ends;
    return i;
}

static int RunFloor(const char* path) {
    enum { kIn = 64 * 1024, kText = 256 * 1024 };
    static unsigned char gz[kIn], text[kText + 4];
    static uint16_t wide[kText + 4];
    FILE* file = fopen(path, "rb");
    if (!file) {
        perror(path);
        return 1;
    }
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 31) != Z_OK) return 1;
    struct TextCounts counts = {0, 0, 0, 0, 1};
    uint64_t compressed = 0, utf8 = 0;
    size_t pending = 0; /* bytes of a sequence cut at the end of the last slice, moved to the front */
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            size_t got = fread(gz, 1, sizeof gz, file);
            if (got == 0) {
                fprintf(stderr, "%s: the gzip data ends early\n", path);
                return 1;
            }
            compressed += got;
            zs.next_in = gz;
            zs.avail_in = (uInt)got;
        }
        zs.next_out = text + pending;
        zs.avail_out = (uInt)(kText - pending);
        status = inflate(&zs, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            fprintf(stderr, "%s: inflate failed\n", path);
            return 1;
        }
        size_t have = (size_t)(zs.next_out - text);
        utf8 += have - pending;
        size_t used = Decode(text, have, wide, &counts);
        pending = have - used;
        memmove(text, text + used, pending);
    }
    inflateEnd(&zs);
    fclose(file);
    uint64_t cells = counts.ends - counts.headerEnds;
    uint64_t cellUnits = counts.units - counts.headerUnits - cells;
    printf("floor gzip_mib=%.1f utf8_mib=%.1f utf16_mib=%.1f cells=%llu cell_utf16_mib=%.1f peak_mib=%.1f\n",
           compressed / 1048576.0, utf8 / 1048576.0, counts.units * 2 / 1048576.0, (unsigned long long)cells,
           cellUnits * 2 / 1048576.0, PeakMiB());
    return 0;
}

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "--odbc") == 0) {
        int rowset = argc == 5 ? atoi(argv[4]) : 1;
        if (rowset < 1 || rowset > kMaxRowset) rowset = 1;
        return RunOdbc(argv[2], argv[3], rowset);
    }
    if (argc == 3 && strcmp(argv[1], "--floor") == 0) return RunFloor(argv[2]);
    fprintf(stderr, "usage: %s --odbc CONNECTION SQL [ROWSET] | --floor ANSWER.gz\n", argv[0]);
    return 2;
}
