"""ConfigDSN through unixODBC's installer: SQLConfigDataSource loads the driver's Setup library (kv7odbc.so)
from the private odbcinst.ini and calls its ConfigDSN. Removing needs no dialog; adding shows the
configuration dialog, which a person fills in on a terminal (here a pseudo-terminal)."""

import configparser
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

import kv7e2e  # sets up the private ODBC configuration before anything loads unixODBC

import pyodbc

ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN = 1, 2, 3

# Calls SQLConfigDataSource in a process of its own and exits with its result (1 TRUE, 0 FALSE).
CONFIG_SCRIPT = """
import ctypes, sys
installer = ctypes.CDLL("libodbcinst.so.2")
installer.SQLConfigDataSource.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_char_p, ctypes.c_char_p]
request, attributes = int(sys.argv[1]), sys.argv[2].encode().replace(b"|", b"\\0") + b"\\0\\0"
sys.exit(installer.SQLConfigDataSource(None, request, b"Kestrova ODBC Driver", attributes))
"""

server = kv7e2e.module_server(__name__)


def config_data_source(request, attributes, **kw):
    """SQLConfigDataSource in a child process; attributes are separated by "|". Returns the process."""
    return subprocess.run([sys.executable, "-c", CONFIG_SCRIPT, str(request), attributes], capture_output=True,
                          text=True, timeout=120, env=os.environ, **kw)


def odbc_ini():
    """The private odbc.ini, read with its keys' case kept."""
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read_string(kv7e2e.odbc_ini_text())
    return parser


def read_file(path):
    with open(path) as f:
        return f.read()


def sections():
    return odbc_ini().sections()


class Person:
    """Someone at the terminal on which the dialog of a child's SQLConfigDataSource shows."""

    def __init__(self, request, attributes):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: a new session whose controlling terminal is the pty
            os.execv(sys.executable, [sys.executable, "-c", CONFIG_SCRIPT, str(request), attributes])
        self.seen = b""
        self.mark = 0

    def read_until(self, text, timeout=60):
        needle = text.encode()
        deadline = time.time() + timeout
        while self.seen.find(needle, self.mark) < 0:
            if time.time() > deadline:
                raise AssertionError(f"{text!r} did not show; the terminal shows:\n{self.seen.decode(errors='replace')}")
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("the terminal closed:\n" + self.seen.decode(errors="replace"))
                self.seen += chunk
        self.mark = self.seen.find(needle, self.mark) + len(needle)

    def type(self, text):
        os.write(self.fd, text.encode())

    def choose(self, choice):
        self.read_until("button's letter to press it: ")
        self.type(choice + "\n")

    def set_field(self, number, value):
        self.choose(str(number))
        self.read_until("(Enter alone empties it): ")
        self.type(value + "\n")

    def result(self):
        """The child's exit code, reading the terminal until it has gone."""
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.seen += chunk
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


class Remove(unittest.TestCase):
    def test_remove_deletes_the_data_source(self):
        kv7e2e.write_dsn("kv7remove", "127.0.0.1", server.port, kv7e2e.USER, kv7e2e.PASSWORD)
        self.assertIn("kv7remove", sections())
        run = config_data_source(ODBC_REMOVE_DSN, "DSN=kv7remove")
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertNotIn("kv7remove", sections())
        self.assertNotIn("kv7remove", kv7e2e.odbc_ini_text())

    def test_removing_a_missing_data_source_fails(self):
        self.assertEqual(config_data_source(ODBC_REMOVE_DSN, "DSN=kv7never").returncode, 0)
        self.assertEqual(config_data_source(ODBC_REMOVE_DSN, "UID=x|DSN=kv7never").returncode, 0)


class WithoutAForm(unittest.TestCase):
    """tools/configure-dsn.py with settings: ConfigDSN with a null window stores them without a form."""

    TOOL = os.path.join(kv7e2e.SOURCE_DIR, "tools", "configure-dsn.py")

    def run_tool(self, *args, password):
        return subprocess.run([sys.executable, self.TOOL, *args], input=password, capture_output=True, text=True,
                              timeout=120, env=os.environ, start_new_session=True)

    def test_a_script_stores_a_data_source_and_connects_through_it(self):
        os.chmod(os.environ["ODBCINI"], 0o644)
        run = self.run_tool("add", "kv7script", "--server", "127.0.0.1", "--port", str(server.port), "--uid",
                            kv7e2e.USER, password=kv7e2e.PASSWORD + "\n")
        self.assertEqual(run.returncode, 0, run.stderr)
        saved = odbc_ini()
        self.assertEqual(saved["ODBC Data Sources"]["kv7script"], "Kestrova ODBC Driver")
        self.assertEqual(saved["kv7script"]["SERVER"], "127.0.0.1")
        self.assertEqual(saved["kv7script"]["UID"], kv7e2e.USER)
        self.assertRegex(saved["kv7script"]["PWD"], "^[0-9A-F]+$")
        self.assertNotIn(kv7e2e.PASSWORD, kv7e2e.odbc_ini_text())
        self.assertEqual(os.stat(os.environ["ODBCINI"]).st_mode & 0o777, 0o600)  # it holds a password now
        with pyodbc.connect("DSN=kv7script", autocommit=True) as cn:
            self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)
        self.assertEqual(config_data_source(ODBC_REMOVE_DSN, "DSN=kv7script").returncode, 1)

    def test_a_password_with_blanks_around_it_is_kept_and_connects(self):
        password = "  lead and trail "
        blank_server = kv7e2e.RefServer("--users", f"{kv7e2e.USER}:{password}")
        self.addCleanup(blank_server.stop)
        run = self.run_tool("add", "kv7blanks", "--server", "127.0.0.1", "--port", str(blank_server.port), "--uid",
                            kv7e2e.USER, password=password + "\n")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.addCleanup(config_data_source, ODBC_REMOVE_DSN, "DSN=kv7blanks")
        with pyodbc.connect("DSN=kv7blanks", autocommit=True) as cn:
            self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)
        # The same password in braces in a connection string; unbraced it loses its blanks.
        with pyodbc.connect(blank_server.conn_str(password="{" + password + "}"), autocommit=True) as cn:
            self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)
        with self.assertRaises(pyodbc.Error):
            pyodbc.connect(blank_server.conn_str(password=password), autocommit=True)

    def test_another_users_odbc_ini_takes_no_password(self):
        if os.geteuid() != 0:
            self.skipTest("only root can give a file away")
        folder = tempfile.mkdtemp(dir=kv7e2e.WORK)
        other = os.path.join(folder, "odbc.ini")
        with open(other, "w") as f:
            f.write("[ODBC Data Sources]\n")
        os.chmod(other, 0o666)
        os.chown(other, 65534, 65534)  # nobody's, and anyone may write it
        before = read_file(other)
        run = subprocess.run([sys.executable, self.TOOL, "add", "kv7other", "--server", "127.0.0.1", "--uid",
                              kv7e2e.USER], input=kv7e2e.PASSWORD + "\n", capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, ODBCINI=other), start_new_session=True)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn(f"The data-source file {other} belongs to another user", run.stderr)
        self.assertEqual(run.stdout.splitlines()[-1], "not changed")
        self.assertEqual(read_file(other), before)

    def test_an_odbc_ini_in_a_folder_that_another_user_can_change_takes_no_password(self):
        # Where others can write, anyone could rename a file of their own over it, unless the folder has the
        # sticky bit (as /tmp has); a folder's owner can always replace its files, so only the user's own
        # folders and root's are trusted.
        writable = "which other users can write and which has no sticky bit"
        owned = "which belongs to another user: that user can replace the file"
        cases = [(0o777, None, writable), (0o1777, None, None)]
        if os.geteuid() == 0:  # only root can give a folder away
            cases += [(0o755, 65534, owned), (0o1777, 65534, owned), (0o755, 0, None)]
        for mode, owner, refusal in cases:
            folder = tempfile.mkdtemp(dir=kv7e2e.WORK)
            path = os.path.join(folder, "odbc.ini")
            with open(path, "w") as f:
                f.write("[ODBC Data Sources]\n")
            os.chmod(path, 0o600)
            os.chmod(folder, mode)
            if owner is not None:
                os.chown(folder, owner, -1)
            before = read_file(path)
            run = subprocess.run([sys.executable, self.TOOL, "add", "kv7folder", "--server", "127.0.0.1", "--uid",
                                  kv7e2e.USER], input=kv7e2e.PASSWORD + "\n", capture_output=True, text=True,
                                 timeout=120, env=dict(os.environ, ODBCINI=path), start_new_session=True)
            if refusal is not None:
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(f"The data-source file {path} lies in the folder {folder}, {refusal}", run.stderr)
                self.assertEqual(run.stdout.splitlines()[-1], "not changed")
                self.assertEqual(read_file(path), before)
            else:
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("kv7folder", read_file(path))

    def test_the_tool_names_the_registered_driver_or_says_it_is_not_registered(self):
        run = self.run_tool("remove", "kv7never", password="")
        self.assertIn(f'Using the registered driver "Kestrova ODBC Driver" ({kv7e2e.DRIVER}).', run.stdout)
        empty = tempfile.mkdtemp(dir=kv7e2e.WORK)
        run = subprocess.run([sys.executable, self.TOOL, "remove", "kv7never"], capture_output=True, text=True,
                             timeout=120, env=dict(os.environ, ODBCSYSINI=empty), start_new_session=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn(f'The driver "Kestrova ODBC Driver" is not registered in {empty}/odbcinst.ini', run.stderr)

    def test_a_missing_setting_fails_with_the_installer_error_and_stores_nothing(self):
        before = kv7e2e.odbc_ini_text()
        run = self.run_tool("add", "kv7partial", "--server", "127.0.0.1", password="")
        self.assertEqual(run.returncode, 1)
        self.assertIn("Username cannot be empty", run.stderr)
        run = self.run_tool("add", "kv7partial", "--server", "127.0.0.1", "--uid", kv7e2e.USER, password="\n")
        self.assertEqual(run.returncode, 1)
        self.assertIn("Password cannot be empty", run.stderr)
        self.assertEqual(kv7e2e.odbc_ini_text(), before)


class Dialog(unittest.TestCase):
    def test_without_a_terminal_the_dialog_is_not_shown(self):
        before = kv7e2e.odbc_ini_text()
        run = config_data_source(ODBC_ADD_DSN, "DSN=kv7notty", start_new_session=True, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(kv7e2e.odbc_ini_text(), before)

    def test_a_person_adds_a_data_source_on_the_terminal_and_connects_through_it(self):
        os.chmod(os.environ["ODBCINI"], 0o644)
        person = Person(ODBC_ADD_DSN, "")
        person.read_until("Kestrova ODBC Driver DSN Configuration")
        person.set_field(1, "kv7tty")
        person.set_field(2, "127.0.0.1")
        person.set_field(3, str(server.port))
        person.set_field(4, kv7e2e.USER)
        person.set_field(5, "wrong")
        person.choose("T")
        person.read_until("Connection failed.")
        person.set_field(5, kv7e2e.PASSWORD)
        person.choose("T")
        person.read_until("Connection succeeded.")
        person.choose("S")
        self.assertEqual(person.result(), 1, person.seen.decode(errors="replace"))
        self.assertNotIn(kv7e2e.PASSWORD.encode(), person.seen)  # the password was typed without echo

        text = kv7e2e.odbc_ini_text()
        self.assertIn("kv7tty", sections())
        self.assertNotIn(kv7e2e.PASSWORD, text)
        saved = odbc_ini()
        self.assertEqual(saved["ODBC Data Sources"]["kv7tty"], "Kestrova ODBC Driver")
        self.assertEqual(saved["kv7tty"]["SERVER"], "127.0.0.1")
        self.assertEqual(saved["kv7tty"]["PORT"], str(server.port))
        self.assertEqual(saved["kv7tty"]["Driver"], kv7e2e.DRIVER)
        self.assertRegex(saved["kv7tty"]["PWD"], "^[0-9A-F]+$")
        self.assertEqual(os.stat(os.environ["ODBCINI"]).st_mode & 0o777, 0o600)
        with pyodbc.connect("DSN=kv7tty", autocommit=True) as cn:
            self.assertEqual(cn.cursor().execute("SELECT label FROM texts WHERE id = 1").fetchone()[0], "plain")

        # Configuring it again under a new name moves it; cancelling changes nothing.
        person = Person(ODBC_CONFIG_DSN, "DSN=kv7tty")
        person.read_until("1. DSN Name:    kv7tty")
        person.choose("C")
        self.assertEqual(person.result(), 0)
        self.assertEqual(kv7e2e.odbc_ini_text(), text)

        person = Person(ODBC_CONFIG_DSN, "DSN=kv7tty")
        person.set_field(1, "kv7moved")
        person.choose("S")
        self.assertEqual(person.result(), 1, person.seen.decode(errors="replace"))
        moved = odbc_ini()
        self.assertEqual(moved["ODBC Data Sources"]["kv7moved"], "Kestrova ODBC Driver")
        self.assertNotIn("kv7tty", moved["ODBC Data Sources"])
        self.assertNotIn("kv7tty", moved.sections())
        with pyodbc.connect("DSN=kv7moved", autocommit=True) as cn:
            self.assertEqual(cn.cursor().execute("SELECT id FROM texts WHERE id = 2").fetchval(), 2)

        self.assertEqual(config_data_source(ODBC_REMOVE_DSN, "DSN=kv7moved").returncode, 1)
        self.assertNotIn("kv7moved", sections())


if __name__ == "__main__":
    unittest.main()
