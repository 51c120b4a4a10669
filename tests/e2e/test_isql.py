"""isql, the Driver Manager's narrow command-line client, in batch mode with a connection string."""

import subprocess
import unittest

import kv7e2e

server = None


def setUpModule():
    global server
    server = kv7e2e.RefServer()


def tearDownModule():
    server.stop()


def isql(sql, *options):
    run = subprocess.run(["isql", "-k", server.conn_str(), "-b", *options], input=sql, capture_output=True,
                         text=True, timeout=120)
    return run.returncode, run.stdout, run.stderr


class Isql(unittest.TestCase):
    def test_batch_query_prints_the_rows(self):
        code, out, err = isql("SELECT id, label FROM texts WHERE id <= 2\n", "-d|", "-c")
        self.assertEqual(code, 0, err + out)
        lines = [l for l in out.splitlines() if l.strip()]
        self.assertEqual(lines[0], "id|label")
        self.assertIn("1|plain", lines)
        self.assertIn("2|pipe", lines)

    def test_sql_error_is_reported(self):
        code, out, err = isql("SELECT * FROM no_such_table\n", "-v")
        self.assertIn("no such table", out + err)

    def test_each_statement_reaches_the_server_once(self):
        # isql prepares every statement and then executes it.
        before = server.requests()
        script = "CREATE TABLE once_t (n integer)\nINSERT INTO once_t VALUES (1)\nSELECT count(*) FROM once_t\n"
        code, out, err = isql(script, "-d|", "-c")
        self.assertEqual(code, 0, err + out)
        self.assertEqual(server.requests() - before, 3)
        lines = [l for l in out.splitlines() if l.strip()]
        self.assertEqual(lines[-1], "1")  # one row for the one INSERT

    def test_a_data_source_name_alone_is_refused_with_what_to_do(self):
        # "isql name" connects through SQLConnect, which the driver refuses.
        kv7e2e.write_dsn("kv7isql", "127.0.0.1", server.port, kv7e2e.USER, kv7e2e.PASSWORD)
        run = subprocess.run(["isql", "-v", "kv7isql"], input="", capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0)
        # isql works as an ODBC 2 application, so the Driver Manager shows HYC00 as its ODBC 2 form S1C00.
        self.assertIn("Optional feature not implemented: SQLConnect", run.stdout + run.stderr)
        self.assertIn('isql -k "DSN=', run.stdout + run.stderr)

    def test_help_lists_the_views(self):
        code, out, err = isql("help\n")
        self.assertEqual(code, 0, err + out)
        for name in ("all_types", "texts", "v_texts"):
            self.assertIn(name, out)


if __name__ == "__main__":
    unittest.main()
