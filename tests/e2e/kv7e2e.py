"""Shared set-up of the end-to-end tests: the reference server, a private unixODBC configuration that
registers the built driver, and connection strings.

Import this module before pyodbc: unixODBC reads ODBCSYSINI and ODBCINI once, at the first ODBC call."""

import atexit
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE_DIR = os.environ.get("KV7_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DRIVER = os.environ.get("KV7_DRIVER") or os.path.join(SOURCE_DIR, "build", "release", "kv7odbc.so")
REFSERVER = os.path.join(SOURCE_DIR, "tools", "refserver", "refserver.py")
DRIVER_NAME = "Kestrova ODBC Driver"
# The same library registered with Threading=0: unixODBC then takes no locks of its own, and calls from
# several threads reach the driver at once.
UNLOCKED_DRIVER_NAME = "Kestrova ODBC Driver without Driver Manager locks"
USER, PASSWORD = "kv7user", "kv7pass"

WORK = tempfile.mkdtemp(prefix="kv7e2e-")
atexit.register(shutil.rmtree, WORK, ignore_errors=True)


def _write_odbc_files():
    with open(os.path.join(WORK, "odbcinst.ini"), "w") as f:
        f.write(f"[{DRIVER_NAME}]\nDescription=Kestrova ODBC Driver\nDriver={DRIVER}\nSetup={DRIVER}\n")
        f.write(f"[{UNLOCKED_DRIVER_NAME}]\nDriver={DRIVER}\nThreading=0\n")
    open(os.path.join(WORK, "odbc.ini"), "w").close()
    os.makedirs(os.path.join(WORK, "programdata"), exist_ok=True)
    os.environ["ODBCSYSINI"] = WORK
    os.environ["ODBCINI"] = os.path.join(WORK, "odbc.ini")
    os.environ["PROGRAMDATA"] = os.path.join(WORK, "programdata")


_write_odbc_files()


class RefServer:
    """The reference server on a free loopback port, stopped at exit."""

    def __init__(self, *args, start=True):
        """Started at once unless `start` is false; `args` go to the server's command line."""
        self.args = args
        self.proc = None
        if start:
            self.start()

    def start(self):
        folder = tempfile.mkdtemp(dir=WORK)
        port_file = os.path.join(folder, "port")
        self.log_path = os.path.join(folder, "server.log")
        with open(self.log_path, "w") as log:
            self.proc = subprocess.Popen(
                [sys.executable, REFSERVER, "--port", "0", "--port-file", port_file, *self.args],
                stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.time() + 60
        while not os.path.exists(port_file):
            if self.proc.poll() is not None:
                with open(self.log_path) as log:
                    raise RuntimeError("refserver stopped: " + log.read())
            if time.time() > deadline:
                raise RuntimeError("refserver did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read().strip())
        atexit.register(self.stop)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()

    def control(self, what, body=None):
        """A control request (GET without a body, POST with one); the server's JSON answer."""
        data = body.encode() if body is not None else None
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/__control/{what}", data=data, timeout=30) as r:
            return json.loads(r.read())

    def requests(self, endpoint="query"):
        """How many requests of one endpoint the server has answered since it started or was reset."""
        return self.control("faults")["requests"][endpoint]

    def conn_str(self, user=USER, password=PASSWORD, driver=DRIVER_NAME):
        return (f"DRIVER={{{driver}}};SERVER=127.0.0.1;PORT={self.port};UID={user};PWD={password};")


def module_server(module_name, *args):
    """The reference server of one test module, started before the module's tests and stopped after them:
    becomes the module's setUpModule and tearDownModule. Returns the server (not started yet)."""
    server = RefServer(*args, start=False)
    module = sys.modules[module_name]
    module.setUpModule, module.tearDownModule = server.start, server.stop
    return server


# Texts whose UTF-8 form is longer than their count of characters, in columns whose cells differ in length:
# short ones (the demo's texts 9 to 11 and two literals) and long ones (the 5,000-character text 12 and
# 3,000 characters of two bytes each), with the rows that read them, ids first.
SHORT_TEXTS_SQL = ("SELECT id, body, 'caf\u00e9' AS cafe, '\u6771\u4eac' AS tokyo FROM texts "
                   "WHERE id BETWEEN 9 AND 11 ORDER BY id")
SHORT_TEXTS = [(9, "caf\u00e9 M\u00fcller \u00df", "caf\u00e9", "\u6771\u4eac"),
               (10, "\u03a9\u03bc\u03ad\u03b3\u03b1 \u04a9 \u65e5\u672c\u8a9e", "caf\u00e9", "\u6771\u4eac"),
               (11, "\U0001F600 \U0001D11E \U00020000", "caf\u00e9", "\u6771\u4eac")]
LONG_TEXTS_SQL = ("SELECT * FROM (SELECT id, body FROM texts WHERE id = 12 "
                  "UNION ALL SELECT 100, replace(hex(zeroblob(3000)), '00', '\u00e9')) ORDER BY id")
LONG_TEXTS = [(12, "".join(chr(97 + k % 26) for k in range(5000))), (100, "\u00e9" * 3000)]


def write_dsn(name, server, port, user, password):
    """Stores a data source through the driver's own settings writer (password encrypted)."""
    tool = os.environ.get("KV7_WRITE_DSN")
    if not tool:
        raise RuntimeError("KV7_WRITE_DSN is not set")
    subprocess.run([tool, name, server, str(port), user, password], check=True, env=os.environ)


def odbc_ini_text():
    with open(os.environ["ODBCINI"]) as f:
        return f.read()
