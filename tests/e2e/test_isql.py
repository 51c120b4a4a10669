"""isql, the Driver Manager's narrow command-line client, in batch mode with a connection string."""

import subprocess
import unittest

import kv7e2e

server = kv7e2e.module_server(__name__)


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

    def test_a_data_source_name_connects_and_queries(self):
        # "isql name [user password]" connects through SQLConnect; a user and password given replace the stored ones.
        kv7e2e.write_dsn("kv7isql", "127.0.0.1", server.port, kv7e2e.USER, kv7e2e.PASSWORD)
        kv7e2e.write_dsn("kv7isql_other", "127.0.0.1", server.port, "someone", "else")
        for arguments in (["kv7isql"], ["kv7isql_other", kv7e2e.USER, kv7e2e.PASSWORD]):
            run = subprocess.run(["isql", *arguments, "-b", "-d|", "-c"], input="SELECT id, label FROM texts WHERE id <= 2\n",
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
            self.assertEqual([l for l in run.stdout.splitlines() if l.strip()][:3], ["id|label", "1|plain", "2|pipe"])

    def test_a_wrong_password_given_with_a_data_source_name_is_refused(self):
        kv7e2e.write_dsn("kv7isql_wrong", "127.0.0.1", server.port, kv7e2e.USER, kv7e2e.PASSWORD)
        run = subprocess.run(["isql", "-v", "kv7isql_wrong", kv7e2e.USER, "wrong"], input="", capture_output=True,
                             text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("[28000]", run.stdout + run.stderr)
        self.assertIn("Access denied. (using password: YES)", run.stdout + run.stderr)

    def test_a_port_that_is_no_port_number_is_refused_before_connecting_and_nothing_reaches_stderr(self):
        kv7e2e.write_dsn("kv7isql_badport", "127.0.0.1", "8080abc", kv7e2e.USER, kv7e2e.PASSWORD)
        before = server.requests("dd")
        runs = [(["-k", server.conn_str().replace(f"PORT={server.port}", "PORT=" + port)], f'gives "{port}"')
                for port in ("abc", "0", "70000", "8080abc")]
        runs.append((["kv7isql_badport"], 'the data source kv7isql_badport stores "8080abc"'))
        for arguments, reason in runs:
            run = subprocess.run(["isql", "-v", *arguments], input="", capture_output=True, text=True, timeout=60)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("PORT must be a number from 1 to 65535; ", run.stdout)
            self.assertIn(reason, run.stdout)
            # Only isql's own line: the driver writes nothing on the application's standard error.
            self.assertRegex(run.stderr, r"^(\[ISQL\]ERROR: Could not SQL(Driver)?Connect\n)+$")
        self.assertEqual(server.requests("dd"), before)

    def test_help_lists_the_views(self):
        code, out, err = isql("help\n")
        self.assertEqual(code, 0, err + out)
        for name in ("all_types", "texts", "v_texts"):
            self.assertIn(name, out)


if __name__ == "__main__":
    unittest.main()
