"""Perl DBI with DBD::ODBC and PHP's odbc extension read a row set holding every type the driver infers, and get
each value that pyodbc gets: numbers signed and above 2^31, decimals with their scale, doubles in exponent form,
booleans, codes with leading zeros, non-ASCII and a 5,000-character text, dates, texts that are not dates,
timestamps with fractions, NULLs. They do so with a connection string and with a data source's name alone
(`dbi:ODBC:name`, `odbc_connect("name", "", "")`), and PHP's PDO connects by name (`odbc:name`) too. PHP's PDO
reads non-ASCII and long texts exactly."""

import datetime
import json
import os
import subprocess
import unittest
from decimal import Decimal

import kv7e2e  # noqa: F401  (sets up the unixODBC configuration before pyodbc loads)
import pyodbc

HERE = os.path.dirname(os.path.abspath(__file__))
SQL = "SELECT * FROM v_every_type ORDER BY id"
server = None
expected = None  # the rows as pyodbc reads them


DATA_SOURCE = "kv7clients"


def setUpModule():
    global server, expected
    server = kv7e2e.RefServer()
    kv7e2e.write_dsn(DATA_SOURCE, "127.0.0.1", server.port, kv7e2e.USER, kv7e2e.PASSWORD)
    with pyodbc.connect(server.conn_str(), autocommit=True) as cn:
        cur = cn.cursor().execute(SQL)
        expected = {"columns": [d[0] for d in cur.description], "rows": [list(r) for r in cur.fetchall()]}


def tearDownModule():
    server.stop()


def client_rows(command, source=None, sql=SQL, *extra):
    """The client's rows, connecting with `source` (a data source's name), or with the connection string."""
    run = subprocess.run(command + [source or server.conn_str(), sql, *extra], capture_output=True, text=True,
                         timeout=120)
    if run.returncode != 0:
        raise AssertionError(run.stderr + run.stdout)
    return json.loads(run.stdout)


def same_value(text, value):
    """Whether a client's text stands for the value pyodbc read (allowing for the client's own type)."""
    if value is None or text is None:
        return value is None and text is None
    if isinstance(value, bool):
        return text in ("1", "0") and (text == "1") == value
    if isinstance(value, int):
        return int(text) == value
    if isinstance(value, Decimal):
        return Decimal(text) == value
    if isinstance(value, float):
        return float(text) == value
    if isinstance(value, datetime.datetime):
        return datetime.datetime.fromisoformat(text) == value
    if isinstance(value, datetime.date):
        return datetime.date.fromisoformat(text) == value
    return text == value


class EveryTypeAsPyodbcReadsIt:
    command = None
    source = None  # a data source's name to connect with instead of the connection string

    def test_every_value_is_the_one_pyodbc_reads(self):
        got = client_rows(self.command, self.source)
        self.assertEqual(got["columns"], expected["columns"])
        self.assertEqual(len(got["rows"]), len(expected["rows"]))
        for row, (texts, values) in enumerate(zip(got["rows"], expected["rows"]), 1):
            for name, text, value in zip(expected["columns"], texts, values):
                with self.subTest(row=row, column=name):
                    self.assertTrue(same_value(text, value), f"{text!r} is not {value!r}")


class PerlDbi(EveryTypeAsPyodbcReadsIt, unittest.TestCase):
    command = ["perl", os.path.join(HERE, "perl_dbi_rows.pl")]


class PhpOdbc(EveryTypeAsPyodbcReadsIt, unittest.TestCase):
    command = ["php", os.path.join(HERE, "php_odbc_rows.php")]

    def test_field_types_name_the_column_types(self):
        types = dict(zip(*(client_rows(self.command)[k] for k in ("columns", "types"))))
        self.assertEqual({name: types[name] for name in ("id", "c_numeric", "c_boolean", "c_text", "c_date")},
                         {"id": "bigint", "c_numeric": "numeric", "c_boolean": "boolean", "c_text": "text",
                          "c_date": "date"})


class PerlDbiByName(PerlDbi):
    source = DATA_SOURCE


class PhpOdbcByName(PhpOdbc):
    source = DATA_SOURCE


class PhpPdoByName(unittest.TestCase):
    def test_connects_by_name_and_queries(self):
        got = client_rows(["php", os.path.join(HERE, "php_pdo_rows.php")], DATA_SOURCE,
                          "SELECT id, label FROM texts WHERE id <= 3 ORDER BY id")
        self.assertEqual(got, {"columns": ["id", "label"], "rows": [["1", "plain"], ["2", "pipe"], ["3", "quote"]]})


class PhpPdo(unittest.TestCase):
    """PDO_ODBC binds a buffer of the display size to each short column and keeps the whole length the
    driver reports; longer columns it reads in pieces."""
    command = ["php", os.path.join(HERE, "php_pdo_rows.php")]

    def test_short_non_ascii_texts_read_exactly(self):
        rows = client_rows(self.command, None, kv7e2e.SHORT_TEXTS_SQL)["rows"]
        self.assertEqual(rows, [[str(r[0]), *r[1:]] for r in kv7e2e.SHORT_TEXTS])

    def test_long_texts_read_exactly(self):
        rows = client_rows(self.command, None, kv7e2e.LONG_TEXTS_SQL, "driver-cursors")["rows"]
        self.assertEqual(rows, [[str(r[0]), *r[1:]] for r in kv7e2e.LONG_TEXTS])


if __name__ == "__main__":
    unittest.main()
