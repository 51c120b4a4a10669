"""PHP's odbc extension with prepared statements: each odbc_execute reaches the server once, also though PHP
describes the prepared statement (which runs it) and closes its cursor before executing."""

import json
import os
import subprocess
import unittest

import kv7e2e  # noqa: F401  (sets up the unixODBC configuration before pyodbc loads)
import pyodbc

HERE = os.path.dirname(os.path.abspath(__file__))
server = None


def setUpModule():
    global server
    server = kv7e2e.RefServer()


def tearDownModule():
    server.stop()


def php(script, *args):
    run = subprocess.run(["php", os.path.join(HERE, script), server.conn_str(), *args], capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError(run.stderr + run.stdout)
    return json.loads(run.stdout)


class PreparedStatements(unittest.TestCase):
    def test_each_execution_inserts_once(self):
        for runs in (1, 2):
            with self.subTest(runs=runs):
                table = f"php_inserts_{runs}"
                with pyodbc.connect(server.conn_str(), autocommit=True) as cn:
                    cn.execute(f"CREATE TABLE {table} (n integer)")
                before = server.requests()
                php("php_prepared.php", f"INSERT INTO {table} VALUES (1)", str(runs))
                self.assertEqual(server.requests() - before, runs)
                with pyodbc.connect(server.conn_str(), autocommit=True) as cn:
                    self.assertEqual(cn.execute(f"SELECT count(*) FROM {table}").fetchval(), runs)

    def test_each_execution_reads_its_rows(self):
        before = server.requests()
        answers = php("php_prepared.php", "SELECT id, label FROM texts WHERE id <= 2 ORDER BY id", "2")
        self.assertEqual(answers, [[["1", "plain"], ["2", "pipe"]]] * 2)
        self.assertEqual(server.requests() - before, 2)


if __name__ == "__main__":
    unittest.main()
