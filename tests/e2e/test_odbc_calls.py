"""ODBC calls made straight through the unixODBC Driver Manager (no wrapper library in between), for the
answers that pyodbc and isql never show: output-text cuts, refused attribute values, prepared statements
described between their executions, rowset sizes, SQLGetData after a block fetch and on a value it has handed
out, and descriptor records inside and past the count."""

import kv7e2e  # noqa: F401 - sets up the private ODBC configuration first

import ctypes
import struct
import unittest

import pyodbc

from kv7e2e import RefServer

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_ATTR_ODBC_VERSION, SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_ROWS_FETCHED_PTR = 200, 27, 26
SQL_ROWSET_SIZE, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC = 9, 6, 3
SQL_FETCH_NEXT, SQL_FETCH_LAST, SQL_FETCH_ABSOLUTE = 1, 3, 5
SQL_C_LONG, SQL_CLOSE, SQL_NO_DATA = 4, 0, 100
SQL_C_BINARY, SQL_C_DEFAULT = -2, 99
SQL_ATTR_APP_ROW_DESC, SQL_ATTR_IMP_ROW_DESC, SQL_HANDLE_DESC = 10010, 10012, 4
SQL_DESC_CONCISE_TYPE, SQL_DESC_DATA_PTR, SQL_DESC_NAME = 2, 1010, 1011
SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_ERROR, SQL_NTS = 0, 1, -1, -3

odbc = ctypes.CDLL("libodbc.so.2")
p, vp = ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)
odbc.SQLAllocHandle.argtypes = [ctypes.c_short, p, vp]
odbc.SQLFreeHandle.argtypes = [ctypes.c_short, p]
odbc.SQLSetEnvAttr.argtypes = [p, ctypes.c_int, p, ctypes.c_int]
odbc.SQLDriverConnect.argtypes = [p, p, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p, ctypes.c_short,
                                  ctypes.POINTER(ctypes.c_short), ctypes.c_ushort]
odbc.SQLDisconnect.argtypes = [p]
odbc.SQLSetStmtAttr.argtypes = [p, ctypes.c_int, p, ctypes.c_int]
odbc.SQLExecDirect.argtypes = [p, ctypes.c_char_p, ctypes.c_int]
odbc.SQLBindCol.argtypes = [p, ctypes.c_ushort, ctypes.c_short, p, ctypes.c_long, p]
odbc.SQLFetch.argtypes = [p]
odbc.SQLFetchScroll.argtypes = [p, ctypes.c_short, ctypes.c_long]
odbc.SQLExtendedFetch.argtypes = [p, ctypes.c_ushort, ctypes.c_long, ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_ushort)]
odbc.SQLSetStmtOption.argtypes = [p, ctypes.c_ushort, ctypes.c_ulong]
odbc.SQLFreeStmt.argtypes = [p, ctypes.c_ushort]
odbc.SQLGetData.argtypes = [p, ctypes.c_ushort, ctypes.c_short, p, ctypes.c_long, ctypes.POINTER(ctypes.c_long)]
odbc.SQLGetDiagRec.argtypes = [ctypes.c_short, p, ctypes.c_short, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int),
                               ctypes.c_char_p, ctypes.c_short, ctypes.POINTER(ctypes.c_short)]
odbc.SQLNativeSql.argtypes = [p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                              ctypes.POINTER(ctypes.c_int)]
odbc.SQLNativeSqlW.argtypes = [p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                               ctypes.POINTER(ctypes.c_int)]  # texts as UTF-16 bytes: SQLWCHAR is 16 bits
for f in (odbc.SQLAllocHandle, odbc.SQLFreeHandle, odbc.SQLSetEnvAttr, odbc.SQLDriverConnect, odbc.SQLDisconnect,
          odbc.SQLSetStmtAttr, odbc.SQLExecDirect, odbc.SQLBindCol, odbc.SQLFetch, odbc.SQLGetDiagRec,
          odbc.SQLNativeSql, odbc.SQLNativeSqlW, odbc.SQLFetchScroll, odbc.SQLExtendedFetch, odbc.SQLSetStmtOption,
          odbc.SQLGetData, odbc.SQLFreeStmt):
    f.restype = ctypes.c_short

odbc.SQLPrepare.argtypes = [p, ctypes.c_char_p, ctypes.c_int]
odbc.SQLExecute.argtypes = [p]
odbc.SQLNumResultCols.argtypes = [p, ctypes.POINTER(ctypes.c_short)]
odbc.SQLDescribeCol.argtypes = [p, ctypes.c_ushort, ctypes.c_char_p, ctypes.c_short, p, p, p, p, p]
odbc.SQLCloseCursor.argtypes = [p]
odbc.SQLColAttribute.argtypes = [p, ctypes.c_ushort, ctypes.c_ushort, p, ctypes.c_short, p, p]
for f in (odbc.SQLPrepare, odbc.SQLExecute, odbc.SQLNumResultCols, odbc.SQLDescribeCol, odbc.SQLCloseCursor,
          odbc.SQLColAttribute):
    f.restype = ctypes.c_short

odbc.SQLGetStmtAttr.argtypes = [p, ctypes.c_int, p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
odbc.SQLGetDescField.argtypes = [p, ctypes.c_short, ctypes.c_short, p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
odbc.SQLGetDescRec.argtypes = [p, ctypes.c_short, ctypes.c_char_p, ctypes.c_short, p, p, p, p, p, p, p]
for f in (odbc.SQLGetStmtAttr, odbc.SQLGetDescField, odbc.SQLGetDescRec):
    f.restype = ctypes.c_short

server = RefServer()


def run_elsewhere(*texts):
    """Runs the texts on a pyodbc connection of their own; the first value of the last one's answer (None
    without a result set)."""
    with pyodbc.connect(server.conn_str(), autocommit=True) as other:
        for sql in texts:
            cursor = other.execute(sql)
        return cursor.fetchval() if cursor.description else None


def states(kind, handle):
    """The SQLSTATEs of a handle's records, in order."""
    found, state, native, text, length = [], ctypes.create_string_buffer(6), ctypes.c_int(), \
        ctypes.create_string_buffer(512), ctypes.c_short()
    while odbc.SQLGetDiagRec(kind, handle, len(found) + 1, state, ctypes.byref(native), text, 512,
                             ctypes.byref(length)) in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
        found.append(state.value.decode())
    return found


class Calls(unittest.TestCase):
    """A connection handle of an application that declares `odbc_version`."""
    odbc_version = 3

    def setUp(self):
        # Cleanups run last first: the statements of a test go before the connection, and it before the
        # environment.
        self.env, self.dbc = ctypes.c_void_p(), ctypes.c_void_p()
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(self.env)), SQL_SUCCESS)
        self.addCleanup(odbc.SQLFreeHandle, SQL_HANDLE_ENV, self.env)
        odbc.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(self.odbc_version), 0)
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc)), SQL_SUCCESS)
        self.addCleanup(odbc.SQLFreeHandle, SQL_HANDLE_DBC, self.dbc)
        self.addCleanup(odbc.SQLDisconnect, self.dbc)

    def connect(self, out=None):
        length = ctypes.c_short()
        size = len(out) if out is not None else 0
        return odbc.SQLDriverConnect(self.dbc, None, server.conn_str().encode(), SQL_NTS, out, size,
                                     ctypes.byref(length), 0), length.value

    def statement(self, sql, attributes=()):
        """A statement of the connection, with its attributes set, after executing `sql`."""
        stmt = ctypes.c_void_p()
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), SQL_SUCCESS)
        self.addCleanup(odbc.SQLFreeHandle, SQL_HANDLE_STMT, stmt)
        for attribute, value in attributes:
            self.assertEqual(odbc.SQLSetStmtAttr(stmt, attribute, ctypes.c_void_p(value), 0), SQL_SUCCESS)
        self.assertEqual(odbc.SQLExecDirect(stmt, sql.encode(), SQL_NTS), SQL_SUCCESS)
        return stmt

    def get_id(self, stmt):
        """SQLGetData of column 1 as SQL_C_LONG: (return code, value)."""
        value, indicator = ctypes.c_int(-7), ctypes.c_long()
        rc = odbc.SQLGetData(stmt, 1, SQL_C_LONG, ctypes.byref(value), 4, ctypes.byref(indicator))
        return rc, value.value


class DirectCalls(Calls):
    def test_an_output_string_cut_to_a_small_buffer_warns_and_gives_the_whole_length(self):
        out = ctypes.create_string_buffer(20)
        rc, length = self.connect(out)
        whole = f"DRIVER={{Kestrova ODBC Driver}};SERVER=127.0.0.1;PROJECT=;PORT={server.port};UID=kv7user;PWD=kv7pass;"
        self.assertEqual(rc, SQL_SUCCESS_WITH_INFO)
        self.assertEqual(out.value.decode(), whole[:19])
        self.assertEqual(length, len(whole))
        self.assertEqual(states(SQL_HANDLE_DBC, self.dbc), ["01004"])

    def test_a_rowset_size_outside_one_to_the_largest_count_is_refused_and_the_old_one_stays(self):
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        stmt = ctypes.c_void_p()
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), SQL_SUCCESS)
        self.assertEqual(odbc.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, ctypes.c_void_p(2), 0), SQL_SUCCESS)
        for bad in (0, 1 << 31, (1 << 64) - 1):
            self.assertEqual(odbc.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, ctypes.c_void_p(bad), 0), SQL_ERROR)
            self.assertEqual(states(SQL_HANDLE_STMT, stmt), ["HY024"])
        fetched = ctypes.c_ulong()
        ids = (ctypes.c_int * 2)()
        odbc.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, ctypes.cast(ctypes.byref(fetched), ctypes.c_void_p), 0)
        self.assertEqual(odbc.SQLExecDirect(stmt, b"SELECT id FROM texts ORDER BY id", SQL_NTS), SQL_SUCCESS)
        self.assertEqual(odbc.SQLBindCol(stmt, 1, 4, ids, 4, None), SQL_SUCCESS)  # SQL_C_LONG
        self.assertEqual(odbc.SQLFetch(stmt), SQL_SUCCESS)
        self.assertEqual((fetched.value, list(ids)), (2, [1, 2]))
        odbc.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    def native_sql(self, sql, size=1024):
        out, length = ctypes.create_string_buffer(size), ctypes.c_int(-1)
        rc = odbc.SQLNativeSql(self.dbc, sql.encode(), SQL_NTS, out, size, ctypes.byref(length))
        return rc, out.value.decode(), length.value

    def test_native_sql_answers_the_text_that_the_server_receives(self):
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        stmt = ctypes.c_void_p()
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), SQL_SUCCESS)
        for sql in ("SELECT id FROM texts WHERE id = 1;",
                    "SELECT id -- the key\nFROM\ttexts WHERE label = 'a--b' AND \"\".id > 0",
                    "SELECT * FROM nope",  # fails at the server: the text is still what it received
                    "SELECT 'caf\u00e9' AS \"x\"  "):
            rc, native, length = self.native_sql(sql)
            self.assertEqual(rc, SQL_SUCCESS, sql)
            self.assertEqual(length, len(native.encode()), sql)
            odbc.SQLExecDirect(stmt, sql.encode(), SQL_NTS)
            self.assertEqual(server.control("last")["form"]["query"], native, sql)
            wide_out, wide_length = ctypes.create_string_buffer(2048), ctypes.c_int(-1)
            self.assertEqual(odbc.SQLNativeSqlW(self.dbc, sql.encode("utf-16-le") + b"\0\0", SQL_NTS, wide_out, 1024,
                                                ctypes.byref(wide_length)), SQL_SUCCESS, sql)
            self.assertEqual(wide_out.raw[:2 * wide_length.value].decode("utf-16-le"), native, sql)
        odbc.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    def test_native_sql_cuts_with_a_warning_and_refuses_a_null_text(self):
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        rc, native, length = self.native_sql("SELECT id FROM texts", 10)
        self.assertEqual((rc, native, length), (SQL_SUCCESS_WITH_INFO, "SELECT id", 20))
        self.assertEqual(states(SQL_HANDLE_DBC, self.dbc), ["01004"])
        self.assertEqual(odbc.SQLNativeSql(self.dbc, None, SQL_NTS, None, 0, None), SQL_ERROR)
        self.assertEqual(states(SQL_HANDLE_DBC, self.dbc), ["HY009"])

    def prepared(self, sql):
        """A statement of a new connection with `sql` prepared, and a bound integer for its first column."""
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        stmt, value = ctypes.c_void_p(), ctypes.c_int()
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), SQL_SUCCESS)
        self.addCleanup(odbc.SQLFreeHandle, SQL_HANDLE_STMT, stmt)
        self.assertEqual(odbc.SQLPrepare(stmt, sql.encode(), SQL_NTS), SQL_SUCCESS)
        self.assertEqual(odbc.SQLBindCol(stmt, 1, SQL_C_LONG, ctypes.byref(value), 4, None), SQL_SUCCESS)
        return stmt, value

    def prepared_on_this_connection(self, sql):
        """Another statement of the connection that `prepared` made, with `sql` prepared."""
        stmt = ctypes.c_void_p()
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), SQL_SUCCESS)
        self.addCleanup(odbc.SQLFreeHandle, SQL_HANDLE_STMT, stmt)
        self.assertEqual(odbc.SQLPrepare(stmt, sql.encode(), SQL_NTS), SQL_SUCCESS)
        return stmt

    def columns(self, stmt):
        count = ctypes.c_short(-1)
        rc = odbc.SQLNumResultCols(stmt, ctypes.byref(count))
        return count.value if rc == SQL_SUCCESS else rc

    def values(self, stmt, value):
        found = []
        while odbc.SQLFetch(stmt) == SQL_SUCCESS:
            found.append(value.value)
        return found

    def test_a_prepared_statement_closed_after_executing_is_described_and_executed_again(self):
        stmt, value = self.prepared("SELECT id, label FROM texts WHERE id <= 2 ORDER BY id")
        self.assertEqual(odbc.SQLExecute(stmt), SQL_SUCCESS)
        for close in (odbc.SQLCloseCursor, lambda s: odbc.SQLFreeStmt(s, SQL_CLOSE)):
            self.assertEqual(self.values(stmt, value), [1, 2])
            self.assertEqual(close(stmt), SQL_SUCCESS)
            before = server.requests()
            self.assertEqual(self.columns(stmt), 2, states(SQL_HANDLE_STMT, stmt))
            name, length = ctypes.create_string_buffer(16), ctypes.c_short()
            self.assertEqual(odbc.SQLDescribeCol(stmt, 2, name, 16, ctypes.byref(length), None, None, None, None),
                             SQL_SUCCESS)
            self.assertEqual((name.value, length.value), (b"label", 5))
            # The description ran the statement; the execution that follows hands out that answer.
            self.assertEqual(odbc.SQLExecute(stmt), SQL_SUCCESS)
            self.assertEqual(server.requests() - before, 1)
        self.assertEqual(self.values(stmt, value), [1, 2])

    def test_execute_after_a_failed_description_runs_the_statement_once(self):
        stmt, value = self.prepared("SELECT n FROM later")
        self.assertEqual(self.columns(stmt), SQL_ERROR)  # no such table yet
        self.assertEqual(states(SQL_HANDLE_STMT, stmt), ["HY000"])
        with pyodbc.connect(server.conn_str(), autocommit=True) as other:
            other.execute("CREATE TABLE later (n integer)")
            other.execute("INSERT INTO later VALUES (7)")
        before = server.requests()
        self.assertEqual(odbc.SQLExecute(stmt), SQL_SUCCESS, states(SQL_HANDLE_STMT, stmt))
        self.assertEqual(self.columns(stmt), 1)
        self.assertEqual(self.values(stmt, value), [7])
        self.assertEqual(server.requests() - before, 1)

    def test_a_prepared_text_that_changes_data_is_described_without_running_it(self):
        run_elsewhere("CREATE TABLE never_deleted (n integer)", "INSERT INTO never_deleted VALUES (1), (2)")
        before = server.requests()
        stmt, _ = self.prepared("DELETE FROM never_deleted")
        self.assertEqual(self.columns(stmt), 0)
        self.assertEqual(odbc.SQLDescribeCol(stmt, 1, None, 0, None, None, None, None, None), SQL_ERROR)
        self.assertEqual(states(SQL_HANDLE_STMT, stmt), ["07005"])
        self.assertEqual(odbc.SQLColAttribute(stmt, 1, SQL_DESC_NAME, None, 0, None, None), SQL_ERROR)
        self.assertEqual(states(SQL_HANDLE_STMT, stmt), ["07005"])
        self.assertEqual(odbc.SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS)  # never executed
        self.assertEqual(server.requests() - before, 0)
        self.assertEqual(run_elsewhere("SELECT count(*) FROM never_deleted"), 2)

    def test_prepared_texts_that_change_data_run_in_the_order_they_are_executed(self):
        run_elsewhere("CREATE TABLE in_order (n integer)")
        insert, _ = self.prepared("INSERT INTO in_order VALUES (1)")
        delete = self.prepared_on_this_connection("DELETE FROM in_order")
        before = server.requests()
        for stmt in (insert, delete):
            self.assertEqual(self.columns(stmt), 0)  # as PHP describes at prepare time
        for stmt in (delete, insert):
            self.assertEqual(odbc.SQLExecute(stmt), SQL_SUCCESS, states(SQL_HANDLE_STMT, stmt))
            self.assertEqual(self.columns(stmt), 0)  # described again after the execution: nothing runs
        self.assertEqual(server.requests() - before, 2)
        self.assertEqual(run_elsewhere("SELECT count(*) FROM in_order"), 1)

    def test_a_described_query_runs_again_when_the_connection_has_sent_another_request(self):
        run_elsewhere("CREATE TABLE recount (n integer)", "INSERT INTO recount VALUES (1)")
        before = server.requests()
        stmt, value = self.prepared("SELECT count(*) FROM recount")
        self.assertEqual(self.columns(stmt), 1)  # the query runs to be described
        insert = self.prepared_on_this_connection("INSERT INTO recount VALUES (2)")
        self.assertEqual(odbc.SQLExecute(insert), SQL_SUCCESS)
        self.assertEqual(odbc.SQLExecute(stmt), SQL_SUCCESS)
        self.assertEqual(self.values(stmt, value), [2])
        self.assertEqual(server.requests() - before, 3)

    def test_sqlgetdata_after_a_block_fetch_reads_the_first_row_of_the_rowset(self):
        rowset5 = [(SQL_ATTR_ROW_ARRAY_SIZE, 5)]
        static = [(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC)]
        cases = [
            ("a rowset of 5", "SELECT id FROM texts ORDER BY id", rowset5, [SQL_FETCH_NEXT], SQL_SUCCESS, 1),
            ("the second rowset of 5", "SELECT id FROM texts ORDER BY id", rowset5, [SQL_FETCH_NEXT] * 2,
             SQL_SUCCESS, 6),
            ("absolute 7 on a static cursor", "SELECT id FROM texts ORDER BY id", static + rowset5,
             [(SQL_FETCH_ABSOLUTE, 7)], SQL_SUCCESS, 7),
            ("the short last rowset", "SELECT id FROM texts WHERE id <= 5 ORDER BY id",
             [(SQL_ATTR_ROW_ARRAY_SIZE, 3)], [SQL_FETCH_NEXT] * 2, SQL_SUCCESS, 4),
        ]
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        for name, sql, attributes, fetches, rc, first in cases:
            with self.subTest(name):
                stmt = self.statement(sql, attributes)
                for fetch in fetches:
                    got = odbc.SQLFetch(stmt) if fetch == SQL_FETCH_NEXT else odbc.SQLFetchScroll(stmt, *fetch)
                self.assertEqual(got, rc)
                self.assertEqual(self.get_id(stmt), (SQL_SUCCESS, first))

    def read_until_no_data(self, stmt, column, c_type, size):
        """The usual loop of SQLGetData until SQL_NO_DATA, at most 20 calls: (return codes, bytes gathered)."""
        codes, gathered = [], b""
        buffer, indicator = ctypes.create_string_buffer(size), ctypes.c_long()
        while len(codes) < 20:
            rc = odbc.SQLGetData(stmt, column, c_type, buffer, size, ctypes.byref(indicator))
            codes.append(rc)
            if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
                break
            if indicator.value >= 0:
                gathered += buffer.raw[:min(indicator.value, size)]
        return codes, gathered

    def test_sqlgetdata_hands_a_fixed_size_value_or_a_null_out_once(self):
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        stmt = self.statement("SELECT c_bigint, c_date, c_integer, c_text FROM all_types WHERE id >= 2 ORDER BY id")
        self.assertEqual(odbc.SQLFetch(stmt), SQL_SUCCESS)
        date = struct.pack("<hHH", 2000, 2, 29)  # SQL_DATE_STRUCT
        cases = [
            ("a bigint as its bytes", 1, SQL_C_BINARY, 8, struct.pack("<q", 9223372036854775807)),
            ("a date as its bytes", 2, SQL_C_BINARY, 16, date),
            ("an integer", 3, SQL_C_LONG, 4, struct.pack("<i", 2147483647)),
        ]
        for name, column, c_type, size, value in cases:
            with self.subTest(name):
                self.assertEqual(self.read_until_no_data(stmt, column, c_type, size),
                                 ([SQL_SUCCESS, SQL_NO_DATA], value))
        # A text read as its bytes still comes in pieces.
        self.assertEqual(self.read_until_no_data(stmt, 4, SQL_C_BINARY, 4),
                         ([SQL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO, SQL_SUCCESS, SQL_NO_DATA], b"second row"))
        # The row of id 4 holds NULLs: one answer, SQL_NULL_DATA, then nothing more.
        self.assertEqual(odbc.SQLFetch(stmt), SQL_SUCCESS)
        self.assertEqual(odbc.SQLFetch(stmt), SQL_SUCCESS)
        for column, c_type, size in ((1, SQL_C_BINARY, 8), (3, SQL_C_LONG, 4), (4, SQL_C_BINARY, 4)):
            with self.subTest("a NULL", column=column):
                self.assertEqual(self.read_until_no_data(stmt, column, c_type, size),
                                 ([SQL_SUCCESS, SQL_NO_DATA], b""))

    def test_descriptor_records_inside_the_count_answer_and_past_it_there_are_none(self):
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        stmt = self.statement("SELECT id, label, body FROM texts WHERE id = 1")
        first, third = ctypes.c_int(), ctypes.create_string_buffer(64)
        self.assertEqual(odbc.SQLBindCol(stmt, 1, SQL_C_LONG, ctypes.byref(first), 4, None), SQL_SUCCESS)
        self.assertEqual(odbc.SQLBindCol(stmt, 3, SQL_C_BINARY, third, 64, None), SQL_SUCCESS)
        ard, ird = ctypes.c_void_p(), ctypes.c_void_p()
        odbc.SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, ctypes.byref(ard), 0, None)
        odbc.SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, ctypes.byref(ird), 0, None)

        def field(desc, record, identifier):
            value = ctypes.c_longlong(-1)
            rc = odbc.SQLGetDescField(desc, record, identifier, ctypes.byref(value), 8, None)
            return rc, value.value if identifier == SQL_DESC_DATA_PTR else ctypes.c_short(value.value).value

        self.assertEqual(field(ard, 1, SQL_DESC_CONCISE_TYPE), (SQL_SUCCESS, SQL_C_LONG))
        self.assertEqual(field(ard, 2, SQL_DESC_CONCISE_TYPE), (SQL_SUCCESS, SQL_C_DEFAULT))  # not bound
        self.assertEqual(field(ard, 2, SQL_DESC_DATA_PTR), (SQL_SUCCESS, 0))
        self.assertEqual(field(ard, 3, SQL_DESC_CONCISE_TYPE), (SQL_SUCCESS, SQL_C_BINARY))
        self.assertEqual(field(ard, 5, SQL_DESC_CONCISE_TYPE)[0], SQL_NO_DATA)
        self.assertEqual(field(ird, 4, SQL_DESC_CONCISE_TYPE)[0], SQL_NO_DATA)
        self.assertEqual(field(ard, 0, SQL_DESC_CONCISE_TYPE)[0], SQL_ERROR)
        self.assertEqual(states(SQL_HANDLE_DESC, ard), ["07009"])
        kind = ctypes.c_short(-1)
        for desc, record in ((ard, 5), (ird, 4)):
            self.assertEqual(odbc.SQLGetDescRec(desc, record, None, 0, None, ctypes.byref(kind), None, None, None,
                                                None, None), SQL_NO_DATA)
        self.assertEqual(odbc.SQLGetDescRec(ard, 2, None, 0, None, ctypes.byref(kind), None, None, None, None, None),
                         SQL_SUCCESS)
        self.assertEqual(kind.value, SQL_C_DEFAULT)

    def test_sql_rowset_size_leaves_sqlfetchscroll_its_row_array_size(self):
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        stmt = self.statement("SELECT id FROM texts WHERE id <= 10 ORDER BY id",
                              [(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), (SQL_ATTR_ROW_ARRAY_SIZE, 5),
                               (SQL_ROWSET_SIZE, 2)])
        fetched = ctypes.c_ulong()
        ids = (ctypes.c_int * 5)()
        odbc.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, ctypes.cast(ctypes.byref(fetched), ctypes.c_void_p), 0)
        self.assertEqual(odbc.SQLBindCol(stmt, 1, SQL_C_LONG, ids, 4, None), SQL_SUCCESS)
        self.assertEqual(odbc.SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS)
        self.assertEqual((fetched.value, list(ids)), (5, [6, 7, 8, 9, 10]))


class OdbcTwoCalls(Calls):
    """An application written for ODBC 2: SQLSetStmtOption and SQLExtendedFetch."""
    odbc_version = 2

    def test_sql_rowset_size_is_for_sqlextendedfetch_and_sqlfetch_writes_one_row(self):
        self.assertEqual(self.connect()[0], SQL_SUCCESS)
        stmt = ctypes.c_void_p()
        self.assertEqual(odbc.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt)), SQL_SUCCESS)
        self.addCleanup(odbc.SQLFreeHandle, SQL_HANDLE_STMT, stmt)
        self.assertEqual(odbc.SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 3), SQL_SUCCESS)
        self.assertEqual(odbc.SQLExecDirect(stmt, b"SELECT id FROM texts ORDER BY id", SQL_NTS), SQL_SUCCESS)
        # One row's buffer with guard values after it, as SQLFetch fetches one row.
        one = (ctypes.c_int * 4)(0, -1, -1, -1)
        self.assertEqual(odbc.SQLBindCol(stmt, 1, SQL_C_LONG, one, 4, None), SQL_SUCCESS)
        self.assertEqual(odbc.SQLFetch(stmt), SQL_SUCCESS)
        self.assertEqual(list(one), [1, -1, -1, -1])
        # SQLExtendedFetch fetches its rowset of 3 into buffers sized for it, on a cursor of its own.
        self.assertEqual(odbc.SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS)
        self.assertEqual(odbc.SQLExecDirect(stmt, b"SELECT id FROM texts ORDER BY id", SQL_NTS), SQL_SUCCESS)
        three = (ctypes.c_int * 3)()
        self.assertEqual(odbc.SQLBindCol(stmt, 1, SQL_C_LONG, three, 4, None), SQL_SUCCESS)
        fetched, status = ctypes.c_ulong(), (ctypes.c_ushort * 3)()
        self.assertEqual(odbc.SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, ctypes.byref(fetched), status), SQL_SUCCESS)
        self.assertEqual((fetched.value, list(three)), (3, [1, 2, 3]))


if __name__ == "__main__":
    unittest.main()
