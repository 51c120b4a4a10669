"""pyodbc through the unixODBC Driver Manager against the reference server's demo database."""

import ctypes
import datetime
import gzip
import multiprocessing
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from decimal import Decimal

import kv7e2e  # sets up the private ODBC configuration before pyodbc loads

import pyodbc

server = kv7e2e.module_server(__name__)


def connect(**kw):
    return pyodbc.connect(server.conn_str(**kw), autocommit=True)


class DriverConnect(unittest.TestCase):
    def test_driver_string_connects_and_queries(self):
        with connect() as cn:
            self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 1").fetchall()[0][0], 1)

    def test_manual_commit_connection_commits_and_closes(self):
        with pyodbc.connect(server.conn_str()) as cn:  # commits on leaving the block
            self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 3").fetchval(), 3)
            cn.commit()
            cn.rollback()

    def test_wrong_password_is_access_denied(self):
        with self.assertRaises(pyodbc.Error) as caught:
            connect(password="wrong")
        self.assertIn("Access denied. (using password: YES)", str(caught.exception))

    def test_a_key_given_twice_fails_and_names_it(self):
        # The user id came from someone else and smuggles in a server of its own.
        text = (f"DRIVER={{{kv7e2e.DRIVER_NAME}}};UID={kv7e2e.USER};SERVER=127.0.0.2;SERVER=127.0.0.1;"
                f"PORT={server.port};PWD={kv7e2e.PASSWORD}")
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect(text, autocommit=True)
        self.assertIn("HY000", str(caught.exception))
        self.assertIn("The connection string gives SERVER more than once", str(caught.exception))

    def test_an_empty_password_server_or_user_fails_in_the_record_and_says_nothing_on_stderr(self):
        # Run in a process of its own, so that its standard error can be read.
        base = f"DRIVER={{{kv7e2e.DRIVER_NAME}}};PORT={server.port};"
        cases = [  # (connection string, reason)
            (base + f"SERVER=127.0.0.1;UID={kv7e2e.USER};PWD=", "Password cannot be empty"),
            (base + f"SERVER=;UID={kv7e2e.USER};PWD={kv7e2e.PASSWORD}", "Server cannot be empty"),
            (base + f"SERVER=127.0.0.1;UID= ;PWD={kv7e2e.PASSWORD}", "UserName cannot be empty"),
        ]
        script = ("import sys, pyodbc\n"
                  "for text in sys.argv[1:]:\n"
                  "    try:\n"
                  "        pyodbc.connect(text, autocommit=True)\n"
                  "        print('connected')\n"
                  "    except pyodbc.Error as e:\n"
                  "        print(e.args[0], e.args[1])\n")
        server.control("reset", "")
        run = subprocess.run([sys.executable, "-c", script] + [text for text, _ in cases], capture_output=True,
                             text=True, timeout=60, env=os.environ)
        self.assertEqual(run.stderr, "")
        lines = run.stdout.splitlines()
        self.assertEqual(len(lines), len(cases), run.stdout)
        for line, (_, reason) in zip(lines, cases):
            self.assertTrue(line.startswith("HY000 "), line)
            self.assertIn("[Kestrova][ODBC Driver]" + reason, line)
        self.assertEqual(server.requests("dd"), 0)

    def test_braced_values_and_a_port_after_the_password(self):
        base = f"DRIVER={{{kv7e2e.DRIVER_NAME}}};SERVER=127.0.0.1;"
        for text in (base + f"UID={{{kv7e2e.USER}}};PWD={{{kv7e2e.PASSWORD}}};PORT={server.port};",
                     base + f"UID={kv7e2e.USER};pwd={kv7e2e.PASSWORD};Port={server.port};"):
            with pyodbc.connect(text, autocommit=True) as cn:
                self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 1").fetchval(), 1)

    def test_stored_data_source_with_encrypted_password(self):
        kv7e2e.write_dsn("kv7demo", "127.0.0.1", server.port, kv7e2e.USER, kv7e2e.PASSWORD)
        self.assertNotIn(kv7e2e.PASSWORD, kv7e2e.odbc_ini_text())
        with pyodbc.connect("DSN=kv7demo", autocommit=True) as cn:
            self.assertEqual(cn.cursor().execute("SELECT label FROM texts WHERE id = 1").fetchone()[0], "plain")

    def test_user_and_password_given_beside_a_data_source_replace_the_stored_ones(self):
        kv7e2e.write_dsn("kv7given", "127.0.0.1", server.port, kv7e2e.USER, kv7e2e.PASSWORD)
        kv7e2e.write_dsn("kv7given_other", "127.0.0.1", server.port, "someone", "else")
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DSN=kv7given;PWD=wrong", autocommit=True)
        self.assertIn("28000", str(caught.exception))
        self.assertIn("Access denied. (using password: YES)", str(caught.exception))
        with pyodbc.connect(f"DSN=kv7given_other;UID={kv7e2e.USER};PWD={{{kv7e2e.PASSWORD}}}", autocommit=True) as cn:
            self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)

    def test_stored_data_source_with_a_password_longer_than_255_bytes(self):
        password = "k" * 300  # a long token as password: stored encrypted, it must come back whole
        own = kv7e2e.RefServer("--users", "tokenuser:" + password)
        try:
            kv7e2e.write_dsn("kv7token", "127.0.0.1", own.port, "tokenuser", password)
            with pyodbc.connect("DSN=kv7token", autocommit=True) as cn:
                self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)
        finally:
            own.stop()

    def test_data_source_without_a_password_fails_with_a_reason(self):
        with open(os.environ["ODBCINI"], "a") as f:
            f.write(f"\n[kv7nopwd]\nDriver={kv7e2e.DRIVER_NAME}\nSERVER=127.0.0.1\nPORT={server.port}\n"
                    f"UID={kv7e2e.USER}\n")
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DSN=kv7nopwd", autocommit=True)
        self.assertIn("Please configure the Kestrova ODBC Driver DSN", str(caught.exception))
        self.assertNotIn("did not supply an error", str(caught.exception))


class Failures(unittest.TestCase):
    """Every failure reaches the application with its class and its reason; time-outs are honoured."""

    def tearDown(self):
        server.control("reset", "")

    def failure(self, call):
        with self.assertRaises(pyodbc.Error) as caught:
            call()
        return str(caught.exception)

    def test_connect_failures_say_why(self):
        closed = kv7e2e.RefServer()
        closed.stop()  # nothing listens on its port any more
        cases = [  # (connect, SQLSTATE, text)
            (lambda: connect(password="wrong"), "28000", "Access denied. (using password: YES)"),
            (lambda: pyodbc.connect(closed.conn_str(), autocommit=True), "08001", "Cannot reach the server"),
        ]
        for call, state, text in cases:
            message = self.failure(call)
            self.assertIn(state, message)
            self.assertIn(text, message)

    def test_login_failures_say_what_the_server_answered(self):
        cases = [  # (fault, text)
            ("500-empty@dd", "The login failed: The server answered status 500 with an empty body"),
            ("500-text@dd", "The login failed: The server answered status 500: <html><body><h1>500 Internal"),
            ("dd-content-type", "The login failed: The data dictionary answer is not JSON: its content type is "
                                "text/plain"),
            ("redirect@dd", "The login failed: The server answered status 302, a redirect to "
                            f"http://127.0.0.1:{server.port}/moved/services/data/v1.0/dd/"),
        ]
        for fault, text in cases:
            server.control("reset", "")
            server.control("fault", fault)
            message = self.failure(lambda: connect())
            self.assertIn("HY000", message, fault)
            self.assertIn(text, message, fault)
        self.assertEqual(server.requests("moved"), 0)

    def test_query_failures_say_why(self):
        cases = [  # (fault, SQLSTATE, text)
            ("500-text@query", "HY000",
             "The server answered status 500: <html><body><h1>500 Internal Server Error</h1></body></html>"),
            ("close@query", "08S01", "The REST query request failed, the error message is: An exception is throw"),
            # A body that ends before its announced length (2^40 bytes) is a broken transfer, not a short result.
            ("huge-length", "08S01", "The REST query request failed, the error message is: "),
            ("401@query", "28000", "Unknown exception in rest query with return code 401"),
            ("403@query", "HY000", "The REST query request failed, the error message is: The server answered "
                                   "status 403: Forbidden"),
            ("404@query", "HY000", "The REST query request failed, the error message is: The server answered "
                                   "status 404: Not Found"),
            ("redirect=303@query", "HY000", "The server answered status 303, a redirect to "
                                            f"http://127.0.0.1:{server.port}/moved/services/data/v1.0/query/"),
        ]
        with connect() as cn:
            for fault, state, text in cases:
                server.control("reset", "")
                server.control("fault", fault)
                message = self.failure(lambda: cn.cursor().execute("SELECT id FROM texts"))
                self.assertIn(state, message, fault)
                self.assertIn(text, message, fault)
        self.assertEqual(server.requests("moved"), 0)

    def test_a_refused_login_reaches_the_server_once(self):
        before = server.requests("dd")
        self.failure(lambda: connect(password="wrong"))
        self.assertEqual(server.requests("dd") - before, 1)

    def test_bad_sql_is_an_error_class_record(self):
        with connect() as cn:
            message = self.failure(lambda: cn.cursor().execute("SELECT * FROM no_such_table"))
        self.assertIn("HY000", message)
        self.assertIn("no such table", message)

    def test_login_timeout_expires_once(self):
        server.control("fault", "slow=4@dd")
        before = server.requests("dd")
        started = time.monotonic()
        message = self.failure(lambda: pyodbc.connect(server.conn_str(), autocommit=True, timeout=1))
        self.assertLess(time.monotonic() - started, 3.5)
        self.assertIn("HYT00", message)
        time.sleep(3.5)  # let the server finish the slow answer before the count is read
        self.assertEqual(server.requests("dd") - before, 1)

    def test_query_timeout_expires_and_the_cursor_stays_usable(self):
        with connect() as cn:
            cn.timeout = 1  # the query time-out of the cursors made from now on
            cur = cn.cursor()
            server.control("fault", "slow=4@query")
            started = time.monotonic()
            message = self.failure(lambda: cur.execute("SELECT id FROM texts WHERE id = 1"))
            self.assertLess(time.monotonic() - started, 3.5)
            self.assertIn("HYT00", message)
            server.control("unfault", "slow")
            self.assertEqual(cur.execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)

    def test_a_time_out_bounds_the_whole_query_not_only_silences(self):
        cases = [  # (faults, what the answer does)
            ("trickle=0.5@query", "a small answer trickling one byte every half second"),
            ("trickle=0.5@query endless", "an endless trickle"),
            ("endless", "an answer that never ends, arriving fast"),
        ]
        with connect() as cn:
            cn.timeout = 2
            cur = cn.cursor()
            for faults, what in cases:
                with self.subTest(what):
                    server.control("fault", faults)
                    started = time.monotonic()
                    message = self.failure(lambda: cur.execute("SELECT id FROM texts WHERE id = 1"))
                    self.assertLess(time.monotonic() - started, 5, message)
                    self.assertIn("HYT00", message)
                    server.control("reset", "")
                    self.assertEqual(cur.execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)

    def test_a_trickling_dictionary_ends_at_the_login_deadline(self):
        server.control("fault", "trickle=0.5@dd")
        started = time.monotonic()
        message = self.failure(lambda: pyodbc.connect(server.conn_str(), autocommit=True, timeout=2))
        self.assertLess(time.monotonic() - started, 5, message)
        self.assertIn("HYT00", message)

    def test_a_broken_answer_ends_the_transfer_at_once(self):
        server.control("fault", "gzip-corrupt endless")
        with connect() as cn:
            cur = cn.cursor()
            started = time.monotonic()
            message = self.failure(lambda: cur.execute("SELECT id FROM texts WHERE id = 1"))
            self.assertLess(time.monotonic() - started, 3, message)
            self.assertIn("gzip decompress failed", message)
            server.control("reset", "")
            self.assertEqual(cur.execute("SELECT id FROM texts WHERE id = 3").fetchval(), 3)

    def test_cancel_from_another_thread_stops_a_slow_query(self):
        server.control("fault", "hold=4")
        with connect() as cn:
            cur = cn.cursor()
            outcome = {}

            def run():
                started = time.monotonic()
                try:
                    cur.execute("SELECT id FROM texts WHERE id = 1")
                    outcome["message"] = "no failure"
                except pyodbc.Error as e:
                    outcome["message"] = str(e)
                outcome["seconds"] = time.monotonic() - started

            runner = threading.Thread(target=run)
            runner.start()
            server.control("wait", "held=1")  # the query is at the server
            cur.cancel()
            runner.join(10)
            self.assertIn("HY008", outcome["message"])
            self.assertIn("Operation canceled", outcome["message"])
            self.assertLess(outcome["seconds"], 2.5)
            server.control("reset", "")
            self.assertEqual(cur.execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)
            cur.cancel()  # nothing runs: a no-op
            self.assertEqual(cur.execute("SELECT id FROM texts WHERE id = 3").fetchval(), 3)


def query_id(n):
    """One connection and one query: what a forked worker does."""
    with connect() as cn:
        return cn.cursor().execute(f"SELECT id FROM texts WHERE id = {n}").fetchval()


def outcome_of(call):
    """The text of a call's result, or of its failure."""
    try:
        return str(call())
    except BaseException as e:  # everything goes back to the parent
        return "failed: " + str(e)


def fork_child(child, exit_code=0, before_wait=None, seconds=15):
    """Forks a child that runs `child()`, sends its text to the parent and leaves through the C library's exit
    (its exit handlers and destructors run). The parent runs `before_wait()`, then waits for the child at most
    `seconds`: a child that has not ended by then is killed and None returned. Else (text, exit code)."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        os.write(write, child().encode())
        os.close(write)
        ctypes.CDLL(None).exit(exit_code)
    os.close(write)
    if before_wait is not None:
        before_wait()
    deadline = time.monotonic() + seconds
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(read)
            return None
        time.sleep(0.01)
    with os.fdopen(read) as f:
        return f.read(), os.waitstatus_to_exitcode(status)


class Fork(unittest.TestCase):
    """A process that has queried forks (Python's multiprocessing, gunicorn --preload, Celery prefork): its children
    connect and query."""

    ROUNDS = 20

    def tearDown(self):
        server.control("reset", "")

    def test_a_forked_child_connects_and_queries(self):
        self.assertEqual(query_id(1), 1)
        ended = fork_child(lambda: outcome_of(lambda: query_id(2)), exit_code=7)
        self.assertIsNotNone(ended, "the forked child hangs")
        self.assertEqual(ended, ("2", 7))
        self.assertEqual(query_id(3), 3)  # the parent goes on

    def test_a_multiprocessing_pool_forked_after_a_query(self):
        self.assertEqual(query_id(1), 1)
        with multiprocessing.get_context("fork").Pool(2) as pool:
            self.assertEqual(pool.map_async(query_id, [4, 5, 6]).get(timeout=20), [4, 5, 6])

    def test_a_child_forked_while_a_query_runs_fails_at_once_saying_why(self):
        server.control("fault", "hold=2")
        running = threading.Thread(target=query_id, args=(1,))
        running.start()
        server.control("wait", "held=1")  # the query is at the server

        def child():
            started = time.monotonic()
            text = outcome_of(lambda: query_id(2))
            return f"{time.monotonic() - started:.3f} {text}"

        ended = fork_child(child)
        running.join()
        self.assertIsNotNone(ended, "the forked child hangs")
        seconds, _, message = ended[0].partition(" ")
        self.assertIn("forked while a request to the server was on its way", message)
        self.assertLess(float(seconds), 1)

    def test_children_forked_while_another_thread_queries_exit_and_leave_its_query_alone(self):
        server.control("fault", "hold")
        for round_ in range(self.ROUNDS):
            answer = {}
            running = threading.Thread(target=lambda: answer.update(value=outcome_of(lambda: query_id(1))))
            running.start()
            server.control("wait", "held=1")  # the query is at the server
            ended = fork_child(lambda: outcome_of(lambda: query_id(2)), seconds=10)
            server.control("release", "")
            running.join(15)
            self.assertIsNotNone(ended, f"round {round_}: the child hangs in exit()")
            text, code = ended
            self.assertEqual(code, 0)
            self.assertIn("forked while a request to the server was on its way", text)
            self.assertEqual(answer.get("value"), "1", f"round {round_}: the parent's query")

    def test_children_forked_right_after_a_request_that_did_not_end_connect_and_query(self):
        def huge_error_body(cn):
            server.control("fault", "500-huge@query")
            self.assertRaises(pyodbc.Error, cn.cursor().execute, "SELECT id FROM texts")

        def cancel(cn):
            server.control("fault", "hold")
            cur = cn.cursor()
            running = threading.Thread(target=lambda: self.assertRaises(pyodbc.Error, cur.execute, "SELECT 1"))
            running.start()
            server.control("wait", "held=1")
            cur.cancel()
            running.join(10)

        def deadline(cn):
            server.control("fault", "hold")
            cn.timeout = 1
            self.assertRaises(pyodbc.OperationalError, cn.cursor().execute, "SELECT 1")

        for ending in (huge_error_body, cancel, deadline):
            with connect() as cn:
                for round_ in range(self.ROUNDS):
                    with self.subTest(ending=ending.__name__, round=round_):
                        ending(cn)
                        go_read, go_write = os.pipe()

                        def child():
                            with connect() as child_cn:  # the first request of the child, right after the fork
                                os.read(go_read, 1)  # the parent has taken its faults away
                                return str(child_cn.cursor().execute("SELECT id FROM texts WHERE id = 2").fetchval())

                        def go():
                            server.control("reset", "")
                            os.write(go_write, b"g")

                        ended = fork_child(lambda: outcome_of(child), before_wait=go)
                        os.close(go_read)
                        os.close(go_write)
                        self.assertEqual(ended, ("2", 0))


class Footprint(unittest.TestCase):
    """Batch schedulers and shared hosts limit a process's address space: the driver connects and queries within
    a limit that a driver with a thread or two meets, and starts only a few threads."""

    def test_a_process_limited_to_1000000_kib_of_address_space_connects_and_queries(self):
        script = ("import resource, sys, pyodbc\n"
                  "def threads():\n"
                  "    return int(next(l for l in open('/proc/self/status') if l.startswith('Threads:')).split()[1])\n"
                  "before = threads()\n"
                  "with pyodbc.connect(sys.argv[1], autocommit=True) as cn:\n"
                  "    value = cn.cursor().execute('SELECT id FROM texts WHERE id = 3').fetchval()\n"
                  "    print(value, threads() - before)\n")
        limit = 1_000_000 * 1024  # ulimit -v 1000000

        def limit_address_space():
            import resource
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        run = subprocess.run([sys.executable, "-c", script, server.conn_str()], capture_output=True, text=True,
                             timeout=60, env=os.environ, preexec_fn=limit_address_space)
        self.assertEqual(run.returncode, 0, run.stderr)
        value, added = run.stdout.split()
        self.assertEqual(value, "3")
        self.assertLessEqual(int(added), 8)


class Values(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cn = connect()

    @classmethod
    def tearDownClass(cls):
        cls.cn.close()

    def test_every_column_type_reads_back_with_its_python_type(self):
        rows = self.cn.cursor().execute("SELECT * FROM all_types ORDER BY id").fetchall()
        self.assertEqual(len(rows), 4)
        first = rows[0]
        self.assertEqual(first.id, 1)
        self.assertEqual(first.c_bigint, 1)
        self.assertEqual(first.c_integer, 10)
        self.assertEqual(first.c_smallint, 100)
        self.assertEqual(first.c_numeric, Decimal("1.5"))
        self.assertEqual(first.c_double, Decimal("0.25"))
        self.assertIs(first.c_boolean, True)
        self.assertEqual(first.c_varchar, "alpha")
        self.assertEqual(first.c_text, "first row")
        self.assertEqual(first.c_date, datetime.date(2019, 5, 31))
        self.assertEqual(first.c_timestamp, datetime.datetime(2019, 5, 31, 12, 34, 56, 123000))
        second = rows[1]
        self.assertEqual(second.c_bigint, 9223372036854775807)
        self.assertEqual(second.c_numeric, Decimal("12345.6789"))
        self.assertIs(second.c_boolean, False)
        self.assertEqual(second.c_timestamp, datetime.datetime(2000, 2, 29, 23, 59, 59, 999999))
        self.assertEqual(list(rows[3])[1:], [None] * 10)

    def test_description_names_and_types(self):
        cur = self.cn.cursor().execute("SELECT * FROM all_types")
        names = [d[0] for d in cur.description]
        self.assertEqual(names, ["id", "c_bigint", "c_integer", "c_smallint", "c_numeric", "c_double",
                                 "c_boolean", "c_varchar", "c_text", "c_date", "c_timestamp"])
        types = [d[1] for d in cur.description]
        self.assertEqual(types, [int, int, int, int, Decimal, Decimal, bool, str, str, datetime.date,
                                 datetime.datetime])
        cur.fetchall()

    def test_inferred_types_keep_what_the_text_says(self):
        cur = self.cn.cursor().execute("SELECT * FROM v_every_type ORDER BY id")
        first = cur.fetchone()
        self.assertEqual(first.c_signed, -3000000000)
        self.assertEqual(first.c_numeric, Decimal("-1.5"))
        self.assertEqual(first.c_double, 5.311912462713231e-05)
        self.assertEqual(first.c_code, "007")
        self.assertEqual(first.c_not_a_date, "2019-02-30")
        self.assertEqual(first.c_timestamp, datetime.datetime(2019, 5, 31, 12, 34, 31, 400000))
        # Column size, decimal digits and the Python type of every column, as ODBC describes them.
        described = {d[0]: (d[1], d[3], d[5]) for d in cur.description}
        self.assertEqual(described, {
            "id": (int, 19, 0), "c_signed": (int, 19, 0), "c_unsigned": (int, 19, 0),
            "c_numeric": (Decimal, 9, 4), "c_double": (float, 15, 0), "c_boolean": (bool, 1, 0),
            "c_code": (str, 5, 0), "c_text": (str, 5000, 0), "c_date": (datetime.date, 10, 0),
            "c_not_a_date": (str, 10, 0), "c_timestamp": (datetime.datetime, 26, 6)})
        cur.fetchall()

    def test_pandas_sums_negative_decimals_as_numbers(self):
        import pandas
        frame = pandas.read_sql("SELECT c_numeric, c_double FROM number_forms WHERE id <= 2", self.cn)
        # Texts would concatenate: "-1.5-12345.6789".
        self.assertAlmostEqual(frame["c_numeric"].sum(), -12347.1789, places=6)
        self.assertAlmostEqual(frame["c_double"].sum(), -1234.75, places=6)

    def test_texts_survive_the_round_trip(self):
        bodies = dict(self.cn.cursor().execute("SELECT label, body FROM texts").fetchall())
        self.assertEqual(bodies["plain"], "hello world")
        self.assertEqual(bodies["pipe"], "a|b|c")
        self.assertEqual(bodies["quote"], 'say "hi"')
        self.assertEqual(bodies["quoted"], '"quoted"')
        self.assertEqual(bodies["crlf"], "line1\r\nline2")
        long_text = [b for b in bodies.values() if b and len(b) == 5000]
        self.assertEqual(len(long_text), 1)
        self.assertTrue(long_text[0].startswith("abcdefghijklmnopqrstuvwxyz"))
        non_ascii = [b for b in bodies.values() if b and any(ord(c) > 0xFF for c in b)]
        self.assertTrue(non_ascii)
        self.assertTrue(any(any(ord(c) > 0xFFFF for c in b) for b in non_ascii))
        self.assertIn(None, bodies.values())

    def test_texts_that_spell_null_stay_texts(self):
        row = self.cn.cursor().execute("SELECT 'null' AS a, 'Null' AS b, 'nULL' AS c, NULL AS d").fetchone()
        self.assertEqual(list(row), ["null", "Null", "nULL", None])

    def test_whole_seconds_and_offsets_with_minutes_are_timestamps(self):
        import pandas
        sql = ("SELECT '2019-05-31 12:34:56' AS whole, '2019-05-31 12:34:56.5+05:30' AS offset "
               "UNION ALL SELECT '2019-06-01 00:00:00.25', '2019-06-01 01:02:03-03:30' "
               "UNION ALL SELECT '2019-06-02 10:00:00', '2019-06-02 10:00:00+05:45'")
        frame = pandas.read_sql(sql, self.cn)
        self.assertEqual(str(frame["whole"].dtype), "datetime64[ns]")
        self.assertEqual(str(frame["offset"].dtype), "datetime64[ns]")
        self.assertEqual(list(frame["whole"]), [pandas.Timestamp("2019-05-31 12:34:56"),
                                                pandas.Timestamp("2019-06-01 00:00:00.25"),
                                                pandas.Timestamp("2019-06-02 10:00:00")])
        # The offset is dropped, as a "+08" is.
        self.assertEqual(list(frame["offset"]), [pandas.Timestamp("2019-05-31 12:34:56.5"),
                                                 pandas.Timestamp("2019-06-01 01:02:03"),
                                                 pandas.Timestamp("2019-06-02 10:00:00")])

    def test_a_byte_order_mark_is_not_part_of_the_first_column_name(self):
        server.control("fault", "bom")
        try:
            cur = self.cn.cursor().execute("SELECT id, label FROM texts WHERE id = 1")
            self.assertEqual([d[0] for d in cur.description], ["id", "label"])
            self.assertEqual(cur.fetchone().id, 1)
        finally:
            server.control("unfault", "bom")

    def test_an_answer_of_more_columns_than_odbc_counts_is_refused(self):
        folder = tempfile.mkdtemp(dir=kv7e2e.WORK)
        answer = os.path.join(folder, "wide.gz")
        with gzip.open(answer, "wt") as f:
            f.write("|".join(f"c{i}" for i in range(100000)) + "\n" + "|".join("1" * 100000) + "\n")
        own = kv7e2e.RefServer("--answer-file", answer)
        try:
            with pyodbc.connect(own.conn_str(), autocommit=True) as cn:
                with self.assertRaises(pyodbc.Error) as caught:
                    cn.cursor().execute("SELECT * FROM wide")
        finally:
            own.stop()
        self.assertIn("HY000", str(caught.exception))
        self.assertIn("The answer has 100000 columns, more than the 32767 that ODBC can describe",
                      str(caught.exception))

    def test_sql_error_reaches_the_application_with_the_server_text(self):
        with self.assertRaises(pyodbc.Error) as caught:
            self.cn.cursor().execute("SELECT * FROM no_such_table")
        message = str(caught.exception)
        self.assertIn("The REST query request failed, the error message is: ", message)
        self.assertIn("no such table: no_such_table", message)

    def test_an_empty_qualifier_is_dropped_only_outside_literals_and_quoted_names(self):
        cur = self.cn.cursor()
        self.assertEqual(cur.execute("""SELECT 'a"".b'""").fetchval(), 'a"".b')
        self.assertEqual(cur.execute('SELECT 1 AS "a"".b"').description[0][0], 'a".b')
        self.assertEqual(tuple(cur.execute("""SELECT 'a"".b', id FROM "".texts WHERE id = 2""").fetchone()),
                         ('a"".b', 2))

    def test_comment_in_the_middle_of_a_statement_keeps_the_rest(self):
        rows = self.cn.cursor().execute("SELECT id FROM texts -- every row\nWHERE id = 2").fetchall()
        self.assertEqual([r[0] for r in rows], [2])

    def test_nextset_reports_no_further_result(self):
        cur = self.cn.cursor().execute("SELECT id FROM texts WHERE id = 1")
        cur.fetchall()
        self.assertFalse(cur.nextset())

    def test_rowcount_of_a_statement_without_a_result_set_is_unknown(self):
        cur = self.cn.cursor()
        cur.execute("CREATE TABLE pyodbc_counts (n integer)")
        for sql in ("INSERT INTO pyodbc_counts VALUES (1), (2)", "UPDATE pyodbc_counts SET n = 3",
                    "DELETE FROM pyodbc_counts WHERE n = 3"):
            with self.subTest(sql=sql):
                self.assertEqual(cur.execute(sql).rowcount, -1)  # the server does not say how many rows changed
        self.assertEqual(cur.execute("SELECT id FROM texts WHERE id <= 3").rowcount, 3)  # a result set counts its rows


class Catalog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cn = connect()

    @classmethod
    def tearDownClass(cls):
        cls.cn.close()

    def test_tables_lists_the_views_of_the_dictionary(self):
        tables = self.cn.cursor().tables().fetchall()
        names = [t.table_name for t in tables]
        for name in ("all_types", "texts", "v_texts", "unicode_\u03a9", "unicode_\u04a9"):
            self.assertIn(name, names)
        self.assertEqual({t.table_type for t in tables}, {"VIEW"})

    def test_columns_of_a_view_named_in_another_letter_case(self):
        columns = self.cn.cursor().columns(table="ALL_TYPES").fetchall()
        self.assertEqual([c.column_name for c in columns][:3], ["id", "c_bigint", "c_integer"])
        by_name = {c.column_name: c for c in columns}
        self.assertEqual(by_name["c_date"].type_name, "date")
        self.assertEqual(by_name["c_varchar"].type_name, "character varying")
        double = by_name["c_double"]
        self.assertEqual((double.type_name, double.data_type, double.column_size, double.buffer_length),
                         ("double precision", pyodbc.SQL_DOUBLE, 15, 8))
        self.assertEqual([c.ordinal_position for c in columns], list(range(1, len(columns) + 1)))

    def test_tables_and_columns_apply_search_patterns(self):
        cur = self.cn.cursor()
        self.assertEqual([t.table_name for t in cur.tables(table="TEXTS").fetchall()], ["texts"])
        self.assertEqual(cur.tables(table="no_such_view").fetchall(), [])  # an existence check answers no
        self.assertEqual([t.table_name for t in cur.tables(table="%\\_texts").fetchall()], ["v_texts"])
        self.assertEqual(cur.tables(tableType="'TABLE'").fetchall(), [])
        self.assertIn("texts", [t.table_name for t in cur.tables(tableType="TABLE,VIEW").fetchall()])
        self.assertEqual([c.column_name for c in cur.columns(table="texts", column="%").fetchall()],
                         ["id", "label", "body"])
        self.assertEqual([c.column_name for c in cur.columns(table="v_text_", column="_ODY").fetchall()], ["body"])

    def test_key_calls_answer_odbcs_columns_without_rows(self):
        # The dictionary holds no keys; clients still describe and bind the key columns by name.
        text, small = str, int
        cases = (
            (lambda cur: cur.primaryKeys("texts"),
             [("table_cat", text, True), ("table_schem", text, True), ("table_name", text, False),
              ("column_name", text, False), ("key_seq", small, False), ("pk_name", text, True)]),
            (lambda cur: cur.foreignKeys(table="texts"),
             [("pktable_cat", text, True), ("pktable_schem", text, True), ("pktable_name", text, False),
              ("pkcolumn_name", text, False), ("fktable_cat", text, True), ("fktable_schem", text, True),
              ("fktable_name", text, False), ("fkcolumn_name", text, False), ("key_seq", small, False),
              ("update_rule", small, True), ("delete_rule", small, True), ("fk_name", text, True),
              ("pk_name", text, True), ("deferrability", small, True)]),
        )
        for call, columns in cases:
            cur = call(self.cn.cursor())
            self.assertEqual([(d[0], d[1], d[6]) for d in cur.description], columns)
            self.assertEqual(cur.fetchall(), [])

    def test_table_type_list_request(self):
        rows = self.cn.cursor().tables(catalog="", schema="", table="", tableType="%").fetchall()
        self.assertEqual([(r.table_cat, r.table_schem, r.table_name, r.table_type) for r in rows],
                         [(None, None, None, "VIEW")])

    def test_identity_texts(self):
        self.assertEqual(self.cn.getinfo(pyodbc.SQL_DBMS_NAME), "VRAX")
        self.assertEqual(self.cn.getinfo(pyodbc.SQL_DRIVER_NAME), "kv7odbc.so")
        self.assertRegex(self.cn.getinfo(pyodbc.SQL_DRIVER_VER), r"^\d\d\.\d\d\.\d{4}$")

    def test_information_type_without_an_answer_is_an_error_not_a_made_up_value(self):
        for info_type in (pyodbc.SQL_MAX_COLUMN_NAME_LEN, pyodbc.SQL_KEYWORDS):
            with self.assertRaises(pyodbc.Error) as caught:
                self.cn.getinfo(info_type)
            self.assertIn("HY096", str(caught.exception))
        self.assertEqual(self.cn.getinfo(pyodbc.SQL_MAX_TABLE_NAME_LEN), 63)

    def test_bitmask_answers_of_features_the_driver_lacks_are_zero(self):
        self.cn.getinfo(pyodbc.SQL_DBMS_NAME)  # leaves text in pyodbc's answer buffer
        for info_type in (pyodbc.SQL_DATETIME_LITERALS, pyodbc.SQL_CONVERT_GUID,
                          pyodbc.SQL_CONVERT_INTERVAL_DAY_TIME, pyodbc.SQL_CONVERT_INTERVAL_YEAR_MONTH):
            self.assertEqual(self.cn.getinfo(info_type), 0)


class Volume(unittest.TestCase):
    def test_pandas_reads_a_hundred_thousand_rows(self):
        import pandas
        sql = ("WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 100000) "
               "SELECT i, 'row ' || i AS label FROM r")
        with connect() as cn:
            frame = pandas.read_sql(sql, cn)
        self.assertEqual(len(frame), 100000)
        self.assertEqual(int(frame["i"].iloc[-1]), 100000)
        self.assertEqual(frame["label"].iloc[41], "row 42")

    def four_threads_query(self, connection_of):
        """Threads 1 to 4 each read their own row ten times, each query on a fresh cursor of
        connection_of(n); every failure is collected and none is expected."""
        errors = []

        def work(n):
            try:
                cn = connection_of(n)
                for _ in range(10):
                    cursor = cn.cursor()
                    got = cursor.execute(f"SELECT id, label FROM texts WHERE id = {n}").fetchall()
                    if len(got) != 1 or got[0][0] != n:
                        errors.append((n, got))
                    cursor.close()
            except Exception as e:  # noqa: BLE001 - every failure is reported by the assertion below
                errors.append((n, repr(e)))

        threads = [threading.Thread(target=work, args=(n,)) for n in range(1, 5)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])

    def test_four_threads_query_on_their_own_connections(self):
        self.four_threads_query(lambda n: connect())

    def test_four_threads_share_one_connection_without_driver_manager_locks(self):
        with pyodbc.connect(server.conn_str(driver=kv7e2e.UNLOCKED_DRIVER_NAME), autocommit=True) as cn:
            self.four_threads_query(lambda n: cn)

if __name__ == "__main__":
    unittest.main()
