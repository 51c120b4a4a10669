"""Self-test of the reference server: run `python3 -m unittest` from this folder."""

import base64
import csv
import gzip
import http.client
import io
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_demo  # noqa: E402

SERVER = os.path.join(HERE, "refserver.py")
AUTH = "Basic " + base64.b64encode(b"kv7user:kv7pass").decode()
QUERY = "/services/data/v1.0/query/"
DD = "/services/data/v1.0/dd/"
PROJECTS = "/zarvo/api/projects"


def start_server(tmpdir, *args):
    """Starts refserver.py on a free port; returns (process, port)."""
    port_file = os.path.join(tmpdir, "port-%d" % time.monotonic_ns())
    proc = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--port-file", port_file] + list(args),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("refserver listening on 127.0.0.1:"):
        proc.kill()
        raise RuntimeError("server did not start: %r %s" % (line, proc.stderr.read()))
    port = int(line.rsplit(":", 1)[1])
    with open(port_file) as f:
        assert int(f.read()) == port
    return proc, port


def stop_server(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stdout.close()
    proc.stderr.close()


def driver_form(sql, json_output=False):
    """The form body exactly as the driver builds it: quotes escaped, TAB/CR/LF blanked, then percent-encoded."""
    text = sql.replace('"', '\\"')
    for c in "\t\r\n":
        text = text.replace(c, " ")
    prefix = "output_type=json&query=" if json_output else "header=yes&delimiter=|&null_string=NULL&query="
    return prefix + urllib.parse.quote(text, safe="-._~")


def driver_rows(text, delim="|"):
    """The rows the driver's CSV parser reads from an answer (same state machine: CR skipped everywhere, a field
    opening with a quote is quoted until an odd run of quotes, a quote right before a field end is dropped)."""
    rows, pos, n = [], 0, len(text)
    while True:
        row, buf, in_quotes, prev_quote, quote_run = [], [], False, False, 0
        while True:
            end = pos >= n
            if end:
                if not buf and not row:
                    return rows
                c = "\n"
            else:
                c = text[pos]
                pos += 1
                if c == "\r":
                    continue
                if not buf and not prev_quote and c == '"':
                    in_quotes = prev_quote = True
                    continue
            if c == '"':
                quote_run += 1
                in_quotes = quote_run % 2 == 0
                if in_quotes:
                    buf.pop()
            else:
                quote_run = 0
            if end or ((c == delim or c == "\n") and not in_quotes):
                if prev_quote and buf:
                    buf.pop()
                row.append("".join(buf))
                if c == "\n":
                    rows.append(row)
                    break
                buf, in_quotes, quote_run, prev_quote = [], False, 0, False
                continue
            buf.append(c)
            prev_quote = c == '"'


class ServerCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="refserver-test-")
        cls.proc, cls.port = start_server(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        stop_server(cls.proc)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def tearDown(self):
        self.control("reset")

    def request(self, method, path, body=None, auth=AUTH, headers=None, port=None, context=None):
        if context is not None:
            conn = http.client.HTTPSConnection("127.0.0.1", port or self.port, timeout=10, context=context)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", port or self.port, timeout=10)
        try:
            h = {"Accept": "application/json", "Content-Type": "application/x-www-form-urlencoded",
                 "User-Agent": "Kestrova ODBC Driver"}
            if auth:
                h["Authorization"] = auth
            h.update(headers or {})
            conn.request(method, path, body=body.encode() if isinstance(body, str) else body, headers=h)
            resp = conn.getresponse()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
        finally:
            conn.close()

    def query(self, sql, headers=None, json_output=False, port=None):
        return self.request("POST", QUERY, driver_form(sql, json_output), headers=headers, port=port)

    def control(self, what, body=""):
        status, _, data = self.request("POST", "/__control/" + what, body, auth=None)
        self.assertEqual(status, 200, data)
        return json.loads(data)

    # ---------------------------------------------------------------------------------------------------------------

    def test_auth_required(self):
        bad = "Basic " + base64.b64encode(b"kv7user:wrong").decode()
        for method, path in (("GET", DD), ("GET", PROJECTS), ("POST", QUERY)):
            for auth in (None, bad, "Bearer x"):
                status, headers, _ = self.request(method, path, driver_form("SELECT 1"), auth=auth)
                self.assertEqual(status, 401, (path, auth))
                self.assertIn("Basic", headers["www-authenticate"])
            self.assertEqual(self.request(method, path, driver_form("SELECT 1"))[0], 200, path)

    def test_data_dictionary(self):
        status, headers, body = self.request("GET", DD)
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("application/json"))
        views = json.loads(body.decode("utf-8"))
        by_name = {v["view"]: v for v in views}
        self.assertEqual(sorted(by_name), ["all_types", "empty_table", "every_type", "number_forms", "texts",
                                           "unicode_base", "unicode_\u03a9", "unicode_\u04a9", "v_all_types",
                                           "v_every_type", "v_texts"])
        for v in views:
            self.assertEqual(set(v), {"view", "remarks", "type_CAT", "type_SCHEM", "type_NAME",
                                      "self_REFERENCING_COL_NAME", "ref_GENERATION", "columns"})
        for name in ("all_types", "v_all_types"):
            self.assertEqual([(c["column"], c["data_type"]) for c in by_name[name]["columns"]],
                             gen_demo.ALL_TYPES_COLUMNS)
        self.assertEqual(by_name["all_types"]["remarks"], "Every server type; row 4 holds NULLs")
        self.assertEqual(by_name["all_types"]["columns"][1]["description"], "a bigint column")
        self.assertEqual([(c["column"], c["data_type"]) for c in by_name["unicode_\u04a9"]["columns"]],
                         [("id", "bigint"), ("\u540d\u524d", "character varying"), ("citt\u00e0", "integer")])

    def test_projects(self):
        status, _, body = self.request("GET", PROJECTS)
        self.assertEqual(json.loads(body), [{"name": "demo"}, {"name": "analytics"}, {"name": "projekt_\u03a9"}])
        self.control("fault", "projects-empty")
        self.assertEqual(json.loads(self.request("GET", PROJECTS)[2]), [])

    def test_value_rendering(self):
        status, headers, body = self.query("SELECT * FROM v_all_types ORDER BY id")
        self.assertEqual(status, 200)
        self.assertNotIn("content-encoding", headers)
        self.assertEqual(body.decode("utf-8").split("\n"), [
            "id|c_bigint|c_integer|c_smallint|c_numeric|c_double|c_boolean|c_varchar|c_text|c_date|c_timestamp",
            "1|1|10|100|1.5|0.25|T|alpha|first row|2019-05-31|2019-05-31 12:34:56.123+08",
            "2|9223372036854775807|2147483647|32767|12345.6789|1234.5|F|beta|second row|2000-02-29|"
            "2000-02-29 23:59:59.999999+08",
            "3|0|0|0|0|0|T|gamma|third row|1970-01-01|1970-01-01 00:00:00+08",
            "4|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
            ""])
        body = self.query("SELECT c_numeric, c_double FROM number_forms ORDER BY id")[2].decode()
        self.assertEqual(body, "c_numeric|c_double\n-1.5|-0.25\n-12345.6789|-1234.5\n99999999999.99|1e+20\n"
                               "0.001|1.5e-07\n100000000000000000000|0.30000000000000004\n")

    def test_quoting_round_trip(self):
        status, _, body = self.query('SELECT id, "label", body FROM texts ORDER BY id')
        self.assertEqual(status, 200)
        text = body.decode("utf-8")
        expected = [["id", "label", "body"]] + [[str(i), l, "NULL" if b is None else b]
                                                for i, l, b in gen_demo.TEXT_ROWS]
        self.assertEqual(list(csv.reader(io.StringIO(text, newline=""), delimiter="|", strict=True)), expected)
        # The driver's parser drops every CR; everything else comes through unchanged.
        self.assertEqual(driver_rows(text), [[f.replace("\r", "") for f in r] for r in expected])
        self.assertEqual(len(driver_rows(text)[12][2]), 5000)

    def test_gzip_when_accepted(self):
        plain = self.query("SELECT * FROM texts")[2]
        for accept in ("gzip,deflate", "deflate, gzip;q=0.5", "*"):
            status, headers, body = self.query("SELECT * FROM texts", {"Accept-Encoding": accept})
            self.assertEqual(headers.get("content-encoding"), "gzip", accept)
            self.assertEqual(gzip.decompress(body), plain)
        status, headers, body = self.query("SELECT * FROM texts", {"Accept-Encoding": "gzip;q=0, deflate"})
        self.assertNotIn("content-encoding", headers)
        self.assertEqual(body, plain)

    def test_sql_error_500_then_error_200(self):
        status, headers, body = self.query("SELECT * FROM nope")
        self.assertEqual(status, 500)
        self.assertTrue(headers["content-type"].startswith("application/json"))
        self.assertEqual(json.loads(body), {"url": QUERY, "msg": "ERROR: no such table: nope"})
        self.control("fault", "errors-as-200")
        status, _, body = self.query("SELECT * FROM nope")
        self.assertEqual((status, body), (200, b"ERROR: no such table: nope"))
        status, _, body = self.query("SELECT * FROM nope", json_output=True)
        self.assertEqual((status, json.loads(body)), (200, {"error": "ERROR: no such table: nope"}))

    def test_json_output(self):
        status, _, body = self.query('SELECT id, c_boolean, c_numeric, c_date FROM all_types WHERE id IN (1, 4) '
                                     'ORDER BY id', json_output=True)
        self.assertEqual(json.loads(body), [
            {"id": 1, "c_boolean": True, "c_numeric": "1.5", "c_date": "2019-05-31"},
            {"id": 4, "c_boolean": None, "c_numeric": None, "c_date": None}])

    def test_form_fields_other_than_the_drivers(self):
        body = "header=no&delimiter=,&null_string=&query=" + urllib.parse.quote(
            "SELECT label, body FROM texts WHERE id IN (2, 14) ORDER BY id")
        self.assertEqual(self.request("POST", QUERY, body)[2], b"pipe,a|b|c\nnull,\n")

    def test_statement_without_rows_and_empty_view(self):
        self.assertEqual(self.query("SELECT * FROM empty_table")[2], b"id|name|created\n")
        self.assertEqual(self.query("CREATE TEMP TABLE x (a)")[:3:2], (200, b""))

    def test_last_request_seen_by_server(self):
        self.query('SELECT "a\\b" -- note\n', {"Accept-Encoding": "gzip,deflate"})
        status, _, body = self.request("GET", "/__control/last", auth=None)
        last = json.loads(body)
        self.assertEqual(last["sql"], 'SELECT "a\\b" -- note ')
        self.assertEqual(last["form"]["delimiter"], "|")
        self.assertIn(["Accept-Encoding", "gzip,deflate"], last["headers"])

    def test_status_and_content_faults(self):
        cases = [
            ("403@dd", "GET", DD, 403, "application/json"),
            ("404", "POST", QUERY, 404, "application/json"),
            ("500-text", "GET", DD, 500, "text/html"),
            ("500@dd", "GET", DD, 500, "application/json"),
            ("dd-content-type", "GET", DD, 200, "text/plain"),
            ("401", "GET", PROJECTS, 401, "application/json"),
        ]
        for fault, method, path, status, ctype in cases:
            self.control("reset")
            self.control("fault", fault)
            got, headers, _ = self.request(method, path, driver_form("SELECT 1"))
            self.assertEqual((got, headers["content-type"].split(";")[0]), (status, ctype), fault)
        self.control("reset")
        self.control("fault", "403@dd")
        self.assertEqual(self.query("SELECT 1")[0], 200)  # scoped to the dictionary only

    def test_encoding_faults(self):
        plain = self.query("SELECT * FROM texts")[2]
        accept = {"Accept-Encoding": "gzip,deflate"}

        def inflate_ok(data, wbits):
            d = zlib.decompressobj(wbits)
            out = d.decompress(data)
            return d.eof and out == plain

        cases = [
            ("gzip-upper", "GZIP", lambda b: inflate_ok(b, 31)),
            ("deflate", "deflate", lambda b: inflate_ok(b, 15)),
            ("deflate-raw", "deflate", lambda b: inflate_ok(b, -15)),
            ("gzip-plain", "gzip", lambda b: b == plain),
            ("gzip-truncated", "gzip", lambda b: not inflate_ok(b, 31) and plain.startswith(
                zlib.decompressobj(31).decompress(b))),
            ("gzip-concat", "gzip", lambda b: inflate_ok(b[:len(b) // 2], 31) and b[:len(b) // 2] == b[len(b) // 2:]),
        ]
        for fault, coding, check in cases:
            self.control("reset")
            self.control("fault", fault)
            status, headers, body = self.query("SELECT * FROM texts", accept)
            self.assertEqual((status, headers.get("content-encoding")), (200, coding), fault)
            self.assertTrue(check(body), fault)
        for fault in ("gzip-corrupt", "gzip-badcrc"):
            self.control("reset")
            self.control("fault", fault)
            body = self.query("SELECT * FROM texts", accept)[2]
            with self.assertRaises(zlib.error, msg=fault):
                zlib.decompress(body, 31)

    def test_connection_faults(self):
        self.control("fault", "close")
        with self.assertRaises(http.client.RemoteDisconnected):
            self.request("GET", DD)
        self.control("reset")
        self.control("fault", "reset")
        with self.assertRaises(ConnectionResetError) as caught:
            self.request("GET", DD)
        self.assertNotIsInstance(caught.exception, http.client.RemoteDisconnected)  # an RST, not a clean close
        self.control("reset")
        self.control("fault", "slow=0.3@dd")
        start = time.monotonic()
        self.assertEqual(self.request("GET", DD)[0], 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.3)

    def test_held_query_goes_on_at_its_release_and_waits_see_it_arrive(self):
        self.control("fault", "hold")
        answers = []
        client = threading.Thread(target=lambda: answers.append(self.query("SELECT 1")[0]))
        client.start()
        state = self.control("wait", "query=1 held=1")  # answers once the query is at the server
        self.assertEqual((state["requests"]["query"], state["held"]), (1, 1))
        self.assertEqual(answers, [])
        self.control("release")
        client.join(10)
        self.assertEqual(answers, [200])
        self.assertEqual(self.control("wait", "held=0")["held"], 0)
        self.control("fault", "hold=0.2")  # a hold with a limit ends by itself
        self.assertEqual(self.query("SELECT 1")[0], 200)
        self.control("reset")
        self.control("fault", "endless")
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("POST", QUERY, driver_form("SELECT 1"), {"Authorization": AUTH})
            self.assertEqual(conn.getresponse().status, 200)
            self.assertEqual(self.control("wait", "streamed=1")["streamed"], 1)
        finally:
            conn.close()
        for bad in ("", "query", "query=x", "nothing=1"):
            self.assertEqual(self.request("POST", "/__control/wait", bad, auth=None)[0], 400, bad)

    def test_redirect_fault_points_at_the_moved_path(self):
        self.control("fault", "redirect=307@dd")
        status, headers, _ = self.request("GET", DD)
        self.assertEqual(status, 307)
        self.assertEqual(headers["location"], "http://127.0.0.1:%d/moved%s" % (self.port, DD))
        self.assertEqual(self.request("GET", "/moved" + DD)[0], 200)
        faults = json.loads(self.request("GET", "/__control/faults", auth=None)[2])
        self.assertEqual(faults["requests"]["moved"], 1)
        self.assertEqual(self.query("SELECT 1")[0], 200)  # scoped to the dictionary only

    def test_error_body_faults(self):
        accept = {"Accept-Encoding": "gzip"}
        self.control("fault", "500-empty")
        self.assertEqual(self.request("GET", DD)[::2], (500, b""))
        self.control("reset")
        self.control("fault", "500-huge=3000000")
        for headers in (None, accept):
            status, got, body = self.query("SELECT 1", headers)
            if headers:
                self.assertEqual(got["content-encoding"], "gzip")
                body = gzip.decompress(body)  # a series of gzip members
            self.assertEqual((status, len(body)), (500, 3000000))
            self.assertEqual(json.loads(body)["msg"], "ERROR: injected huge server error")
        self.control("reset")
        self.control("fault", "error-text-huge=2000000")
        status, got, body = self.query("SELECT 1", accept)
        self.assertEqual((status, got["content-type"].split(";")[0]), (200, "text/plain"))
        body = gzip.decompress(body)
        self.assertEqual((len(body), body[:32], body[-2:]), (2000000, b"ERROR: injected huge error text ", b"x\n"))

    def test_huge_length_fault(self):
        self.control("fault", "huge-length")
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("POST", QUERY, driver_form("SELECT 1"), {"Authorization": AUTH, "Accept-Encoding": "gzip"})
            resp = conn.getresponse()
            self.assertEqual(resp.getheader("Content-Length"), str(1 << 40))
            body = b""
            while True:  # the body ends (the connection closes) long before the announced length
                piece = resp.read(65536)
                if not piece:
                    break
                body += piece
            self.assertEqual(gzip.decompress(body), b"1\n1\n")
        finally:
            conn.close()

    def test_trickling_and_endless_bodies(self):
        self.control("fault", "trickle=0.05")
        start = time.monotonic()
        status, _, body = self.query("SELECT id FROM texts WHERE id = 1")
        self.assertEqual((status, body), (200, b"id\n1\n"))
        self.assertGreaterEqual(time.monotonic() - start, 0.05 * 4)
        self.control("reset")
        self.control("fault", "endless")
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("POST", QUERY, driver_form("SELECT id, label FROM texts WHERE id = 1"),
                         headers={"Authorization": AUTH, "Accept-Encoding": "gzip"})
            resp = conn.getresponse()
            self.assertEqual(resp.getheader("Transfer-Encoding"), "chunked")
            inflate = zlib.decompressobj(31)
            text = b""
            while len(text) < 200000:
                text += inflate.decompress(resp.read1(65536))
            lines = text.split(b"\n")
            self.assertEqual(lines[:3], [b"id|label", b"1|plain", b"1|plain"])
        finally:
            conn.close()

    def test_control_rejects_unknown_fault(self):
        status, _, body = self.request("POST", "/__control/fault", "no-such-fault", auth=None)
        self.assertEqual(status, 400)
        self.assertIn(b"unknown fault", body)


class GeneratedDataCase(unittest.TestCase):
    """gen_large's answer file is byte for byte what the server sends for SELECT * on the same table."""

    def test_large_answer_matches_server(self):
        tmp = tempfile.mkdtemp(prefix="refserver-test-")
        try:
            db, answer = os.path.join(tmp, "large.sqlite"), os.path.join(tmp, "large.gz")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_large.py"), "--rows", "300", "--db", db,
                            "--answer", answer], check=True)
            with open(answer, "rb") as f:
                expected = f.read()
            lines = gzip.decompress(expected).decode().split("\n")
            self.assertEqual(lines[0], "id|n_int|n_num|n_dbl|s_code|s_name|d_day|ts_event")
            self.assertEqual(lines[1], "1|7919|37.01|0.125|K0013|beta-1|2020-01-02|2020-01-01 00:01:01.001+08")
            self.assertEqual(len(lines), 302)
            for extra in ([], ["--answer-file", answer]):
                proc, port = start_server(tmp, "--db", db, *extra)
                try:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    conn.request("POST", QUERY, driver_form("SELECT * FROM large"),
                                 {"Authorization": AUTH, "Accept-Encoding": "gzip,deflate"})
                    resp = conn.getresponse()
                    self.assertEqual(resp.getheader("Content-Encoding"), "gzip")
                    self.assertEqual(resp.read(), expected, extra)
                    conn.close()
                finally:
                    stop_server(proc)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def test_tiny_answer(self):
        tmp = tempfile.mkdtemp(prefix="refserver-test-")
        try:
            answer = os.path.join(tmp, "tiny.gz")
            for rows in (0, 70000):
                subprocess.run([sys.executable, os.path.join(HERE, "gen_large.py"), "--rows", str(rows), "--tiny",
                                "--answer", answer], check=True)
                with open(answer, "rb") as f:
                    self.assertEqual(gzip.decompress(f.read()), b"a|b\n" + b"1|1\n" * rows, rows)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


@unittest.skipUnless(shutil.which("openssl"), "openssl not installed")
class TlsCase(unittest.TestCase):
    def test_https_with_certificate(self):
        tmp = tempfile.mkdtemp(prefix="refserver-test-")
        try:
            cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            proc, port = start_server(tmp, "--cert", cert, "--key", key)
            try:
                ctx = ssl.create_default_context(cafile=cert)
                conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=10, context=ctx)
                conn.request("GET", DD, headers={"Authorization": AUTH})
                resp = conn.getresponse()
                self.assertEqual(resp.status, 200)
                self.assertIn(conn.sock.version(), ("TLSv1.2", "TLSv1.3"))
                resp.read()
                conn.close()
                with self.assertRaises(ssl.SSLCertVerificationError):  # untrusted without the certificate
                    conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=10,
                                                       context=ssl.create_default_context(cafile=None, capath=tmp))
                    conn.request("GET", DD)
            finally:
                stop_server(proc)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
