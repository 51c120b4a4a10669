"""PHP's odbc extension with prepared statements: each odbc_execute reaches the server once, also though PHP
describes the prepared statement (which runs a query) and closes its cursor before executing, and a statement that
changes data runs only when it is executed. PDO_ODBC with its defaults
reads every column of every view as pyodbc does, long texts included (unixODBC's cursor library, which PDO asks for
when a driver has no absolute fetching, would hand them out as NULL), and scrolls a scrollable cursor."""

import itertools
import json
import os
import subprocess
import unittest

import kv7e2e  # noqa: F401  (sets up the unixODBC configuration before pyodbc loads)
import pyodbc
from test_clients import same_value

HERE = os.path.dirname(os.path.abspath(__file__))
server = kv7e2e.module_server(__name__)


def php(script, *args):
    run = subprocess.run(["php", os.path.join(HERE, script), server.conn_str(), *args], capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError(run.stderr + run.stdout)
    return json.loads(run.stdout)


def table_with_rows(name, rows):
    """A new table `name` (n integer) holding the numbers 1 to `rows`."""
    with pyodbc.connect(server.conn_str(), autocommit=True) as cn:
        cn.execute(f"CREATE TABLE {name} (n integer)")
        for n in range(1, rows + 1):
            cn.execute(f"INSERT INTO {name} VALUES ({n})")


def count_rows(name):
    with pyodbc.connect(server.conn_str(), autocommit=True) as cn:
        return cn.execute(f"SELECT count(*) FROM {name}").fetchval()


def prepared_runs(sql, runs):
    """The rows read by each of `runs` odbc_execute calls of one statement prepared with `sql`."""
    return php("php_prepared_steps.php", json.dumps([["prepare", sql]] + [["execute", 0]] * runs))


class PreparedStatements(unittest.TestCase):
    def test_each_execution_inserts_once(self):
        for runs in (1, 2):
            with self.subTest(runs=runs):
                table = f"php_inserts_{runs}"
                table_with_rows(table, 0)
                before = server.requests()
                prepared_runs(f"INSERT INTO {table} VALUES (1)", runs)
                self.assertEqual(server.requests() - before, runs)
                self.assertEqual(count_rows(table), runs)

    def test_each_execution_reads_its_rows(self):
        before = server.requests()
        answers = prepared_runs("SELECT id, label FROM texts WHERE id <= 2 ORDER BY id", 2)
        self.assertEqual(answers, [[["1", "plain"], ["2", "pipe"]]] * 2)
        self.assertEqual(server.requests() - before, 2)


class PreparedStatementsChangeNothingBeforeTheyAreExecuted(unittest.TestCase):
    """odbc_prepare describes the statement at once; only odbc_execute may run a text that changes data, and
    a query described at prepare time is run again when the connection has sent another request since."""

    def steps(self, *steps):
        """The rows read by each odbc_execute of the steps, and the query requests that they made."""
        before = server.requests()
        answers = php("php_prepared_steps.php", json.dumps(steps))
        return answers, server.requests() - before

    def test_a_prepared_delete_that_is_never_executed_deletes_nothing(self):
        table_with_rows("php_never_deleted", 3)
        self.assertEqual(self.steps(["prepare", "DELETE FROM php_never_deleted"]), ([], 0))
        self.assertEqual(count_rows("php_never_deleted"), 3)

    def test_an_insert_and_a_delete_run_in_the_order_they_are_executed(self):
        table_with_rows("php_in_order", 0)
        answers, requests = self.steps(["prepare", "INSERT INTO php_in_order VALUES (1)"],
                                       ["prepare", "DELETE FROM php_in_order"], ["execute", 1], ["execute", 0])
        self.assertEqual((answers, requests), ([[], []], 2))
        self.assertEqual(count_rows("php_in_order"), 1)

    def test_a_query_executed_after_another_request_reads_what_that_request_changed(self):
        table_with_rows("php_recount", 2)
        answers, requests = self.steps(["prepare", "SELECT count(*) FROM php_recount"],
                                       ["exec", "INSERT INTO php_recount VALUES (3)"], ["execute", 0])
        self.assertEqual(answers, [[["3"]]])
        self.assertEqual(requests, 3)  # described, inserted, run again


class PdoOdbc(unittest.TestCase):
    def test_every_column_of_every_view_is_what_pyodbc_reads(self):
        with pyodbc.connect(server.conn_str(), autocommit=True) as cn:
            views = [t.table_name for t in cn.cursor().tables()]
            self.assertIn("v_texts", views)
            long_texts = 0
            for view in views:
                sql = f'SELECT * FROM "{view}"'
                cur = cn.cursor().execute(sql)
                columns = [d[0] for d in cur.description]
                expected = [list(r) for r in cur.fetchall()]
                got = php("php_pdo_rows.php", sql)
                with self.subTest(view=view):
                    self.assertEqual(got["columns"], columns)
                    self.assertEqual(len(got["rows"]), len(expected))
                for row, (texts, values) in enumerate(zip(got["rows"], expected), 1):
                    for name, text, value in zip(columns, texts, values):
                        with self.subTest(view=view, row=row, column=name):
                            self.assertTrue(same_value(text, value), f"{text!r} is not {value!r}")
                        long_texts += isinstance(value, str) and len(value) > 255
        self.assertGreater(long_texts, 0)  # the views hold texts longer than 255 characters

    def test_long_texts_arrive_exactly(self):
        # PDO reads a long column in pieces of 255 bytes and places each piece by the length the driver
        # reports: texts of 255 * k + 1 bytes, 64 KiB among them, end right after a piece.
        def text_of(size, characters):
            out, used = [], 0
            for ch in itertools.cycle(characters):
                n = len(ch.encode())
                if used + n > size:
                    break
                out.append(ch)
                used += n
            return "".join(out) + "a" * (size - used)

        sizes = (510, 511, 512, 766, 1021, 65536)
        texts = [text_of(size, kind) for kind in ("x", "\u00e9\u65e5\U0001F600a") for size in sizes]
        with pyodbc.connect(server.conn_str(), autocommit=True) as cn:
            cn.execute("CREATE TABLE pdo_long_texts (id integer, body text)")
            for i, text in enumerate(texts, 1):
                cn.execute(f"INSERT INTO pdo_long_texts VALUES ({i}, '{text}')")
        got = php("php_pdo_rows.php", "SELECT id, body FROM pdo_long_texts ORDER BY id")
        self.assertEqual(len(got["rows"]), len(texts))
        for (number, body), text in zip(got["rows"], texts):
            with self.subTest(bytes=len(text.encode()), ascii=text.isascii()):
                self.assertEqual(len(body.encode()), len(text.encode()))
                self.assertTrue(body == text, "the text differs")

    def test_a_scrollable_cursor_moves_anywhere(self):
        sql = "SELECT id FROM texts WHERE id <= 5 ORDER BY id"
        first, last, prior, absolute, relative = 2, 3, 1, 4, 5  # PDO::FETCH_ORI_*
        moves = [[last, 0], [prior, 0], [absolute, 2], [relative, 2], [relative, -10], [first, 0], [absolute, -1],
                 [absolute, 9]]
        got = php("php_pdo_scroll.php", sql, json.dumps(moves))
        self.assertEqual(got, [["5"], ["4"], ["2"], ["4"], False, ["1"], ["5"], False])


if __name__ == "__main__":
    unittest.main()
