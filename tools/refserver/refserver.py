#!/usr/bin/python3
"""Reference server for the kv7odbc driver: the query service, the data dictionary and the project list over HTTP
(or HTTPS), backed by an SQLite database. Standard library only; see README.md for the interface."""

import argparse
import base64
import decimal
import hmac
import ipaddress
import itertools
import json
import math
import os
import shutil
import signal
import socket
import socketserver
import ssl
import sqlite3
import struct
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

QUERY_PATH = "/services/data/v1.0/query/"
DD_PATH = "/services/data/v1.0/dd/"
PROJECTS_PATH = "/zarvo/api/projects"
CONTROL_PREFIX = "/__control/"

DEFAULT_USERS = "kv7user:kv7pass"
GZIP_LEVEL = 6
MAX_REQUEST_BODY = 64 * 1024 * 1024
FETCH_ROWS = 5000

# --------------------------------------------------------------------------------------------------------------------
# Server type names and value rendering
# --------------------------------------------------------------------------------------------------------------------

_TYPE_ALIASES = {
    "bigint": "bigint", "int8": "bigint", "bigserial": "bigint",
    "integer": "integer", "int": "integer", "int4": "integer", "serial": "integer", "mediumint": "integer",
    "smallint": "smallint", "int2": "smallint", "tinyint": "smallint",
    "numeric": "numeric", "decimal": "numeric",
    "double precision": "double precision", "double": "double precision", "float8": "double precision",
    "float": "double precision",
    "real": "real", "float4": "real",
    "boolean": "boolean", "bool": "boolean",
    "character varying": "character varying", "varchar": "character varying", "nvarchar": "character varying",
    "character": "character", "char": "character", "nchar": "character",
    "text": "text", "clob": "text", "": "text",
    "date": "date",
    "timestamp with time zone": "timestamp with time zone", "timestamptz": "timestamp with time zone",
    "timestamp": "timestamp without time zone", "timestamp without time zone": "timestamp without time zone",
    "datetime": "timestamp without time zone",
    "time": "time without time zone", "time without time zone": "time without time zone",
    "bytea": "bytea", "blob": "bytea",
}

_KIND_OF_TYPE = {
    "bigint": "int", "integer": "int", "smallint": "int",
    "numeric": "numeric",
    "double precision": "float", "real": "float",
    "boolean": "bool",
}


def server_type_name(declared):
    """The server's type name for an SQLite declared type: length and precision arguments are dropped, letter case
    and blanks are normalised, and the common aliases map to the server's own names. Unknown names pass through in
    lower case; a column without a declared type (an expression column of a view) is "text"."""
    text = declared or ""
    while "(" in text:
        start = text.index("(")
        end = text.find(")", start)
        text = text[:start] + " " + (text[end + 1:] if end >= 0 else "")
    text = " ".join(text.lower().split())
    return _TYPE_ALIASES.get(text, text)


def pg_float8(value):
    """A double in the server's text form: the shortest digits that read back to the same double, in fixed notation
    when the decimal exponent is in [-4, 15) and as d.ddde+XX otherwise; "NaN", "Infinity", "-Infinity", "-0"."""
    if value != value:
        return "NaN"
    if math.isinf(value):
        return "Infinity" if value > 0 else "-Infinity"
    if value == 0:
        return "-0" if math.copysign(1.0, value) < 0 else "0"
    sign = "-" if value < 0 else ""
    tup = decimal.Decimal(repr(abs(value))).as_tuple()
    exp10 = tup.exponent + len(tup.digits) - 1
    digits = "".join(map(str, tup.digits)).rstrip("0") or "0"
    if -4 <= exp10 < 15:
        if exp10 < 0:
            text = "0." + "0" * (-exp10 - 1) + digits
        else:
            int_part = digits[:exp10 + 1].ljust(exp10 + 1, "0")
            frac = digits[exp10 + 1:]
            text = int_part + ("." + frac if frac else "")
    else:
        mant = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        text = "%se%s%02d" % (mant, "-" if exp10 < 0 else "+", abs(exp10))
    return sign + text


def plain_decimal(value):
    """A double held by a numeric column as plain decimal text (no exponent), shortest round-trip digits."""
    if value != value:
        return "NaN"
    if math.isinf(value):
        return "Infinity" if value > 0 else "-Infinity"
    if value == 0:
        return "0"
    return format(decimal.Decimal(repr(value)), "f")


def _bytea(value):
    return "\\x" + bytes(value).hex()


def _render_generic(v):
    t = type(v)
    if t is str:
        return v
    if t is int:
        return str(v)
    if t is float:
        return pg_float8(v)
    if t is bytes:
        return _bytea(v)
    return str(v)


def _render_int(v):
    t = type(v)
    if t is int:
        return str(v)
    if t is float:
        return str(int(v)) if v.is_integer() else pg_float8(v)
    return _render_generic(v)


def _render_numeric(v):
    t = type(v)
    if t is int:
        return str(v)
    if t is float:
        return plain_decimal(v)
    return _render_generic(v)


_BOOL_WORDS = {"t": "T", "true": "T", "1": "T", "y": "T", "yes": "T", "on": "T",
               "f": "F", "false": "F", "0": "F", "n": "F", "no": "F", "off": "F"}


def _render_bool(v):
    t = type(v)
    if t is int or t is float:
        return "T" if v else "F"
    if t is str:
        return _BOOL_WORDS.get(v.strip().lower(), v)
    return _render_generic(v)


_RENDERERS = {"int": _render_int, "numeric": _render_numeric, "float": _render_generic, "bool": _render_bool}


def renderer_for(declared):
    """The function that turns a non-NULL value of a column with this declared type into its text form."""
    if declared is None:
        return _render_generic
    return _RENDERERS.get(_KIND_OF_TYPE.get(server_type_name(declared)), _render_generic)


def json_value(declared, v):
    """A value in the JSON form of a query answer: null, an integer, true/false for booleans, else its text."""
    if v is None:
        return None
    kind = _KIND_OF_TYPE.get(server_type_name(declared)) if declared is not None else None
    if kind == "bool":
        text = _render_bool(v)
        return True if text == "T" else False if text == "F" else text
    if type(v) is int:
        return v
    if type(v) is float and kind == "int" and v.is_integer():
        return int(v)
    return renderer_for(declared)(v)


def quote_field(text, delim):
    """Encloses a field holding the delimiter, a double quote, a CR or a LF in double quotes, doubling inner quotes."""
    if delim in text or '"' in text or "\n" in text or "\r" in text:
        return '"' + text.replace('"', '""') + '"'
    return text


# --------------------------------------------------------------------------------------------------------------------
# Running SQL
# --------------------------------------------------------------------------------------------------------------------

def open_db(path):
    conn = sqlite3.connect(path, timeout=30, isolation_level=None, check_same_thread=False)
    return conn


def result_decltypes(conn, sql):
    """Declared types of the columns of a SELECT, read by defining it as a temporary view (SQLite carries the
    declared type of a plain column reference through views and subqueries). None for statements that are not a
    query or that fail; an expression column gives ''."""
    body = sql.strip()
    while body.endswith(";"):
        body = body[:-1].rstrip()
    if not body:
        return None
    try:
        conn.execute('CREATE TEMP VIEW "refserver_result" AS ' + body)
    except (sqlite3.Error, sqlite3.Warning, ValueError):
        return None
    try:
        return [row[2] for row in conn.execute('PRAGMA temp.table_info("refserver_result")')]
    except sqlite3.Error:
        return None
    finally:
        try:
            conn.execute('DROP VIEW IF EXISTS temp."refserver_result"')
        except sqlite3.Error:
            pass


class QueryResult:
    """The columns of a result set and a cursor positioned before its first row (no columns: not a query)."""

    def __init__(self, names, decltypes, cursor):
        self.names = names
        self.decltypes = decltypes
        self.cursor = cursor


def run_query(conn, sql):
    decl = result_decltypes(conn, sql)
    cur = conn.execute(sql)
    if cur.description is None:
        return QueryResult(None, None, cur)
    names = [d[0] for d in cur.description]
    if decl is None or len(decl) != len(names):
        decl = [None] * len(names)
    return QueryResult(names, decl, cur)


def csv_chunks(result, delim="|", null="NULL", header=True, fetch_rows=FETCH_ROWS):
    """Yields the delimited answer of a result as UTF-8 byte chunks: a header row, then one line per row, each line
    ended by LF; NULL cells are the null text."""
    names = result.names
    if names is None:
        return
    n = len(names)
    if header:
        yield (delim.join(quote_field(c, delim) for c in names) + "\n").encode("utf-8", "surrogatepass")
    renderers = [renderer_for(d) for d in result.decltypes]
    cur = result.cursor
    seps = n - 1
    while True:
        rows = cur.fetchmany(fetch_rows)
        if not rows:
            break
        lines = []
        for row in rows:
            fields = [null if v is None else r(v) for r, v in zip(renderers, row)]
            line = delim.join(fields)
            if '"' in line or "\n" in line or "\r" in line or line.count(delim) != seps:
                line = delim.join(quote_field(f, delim) for f in fields)
            lines.append(line)
        lines.append("")
        yield "\n".join(lines).encode("utf-8", "surrogatepass")


def json_answer(result):
    """The JSON form of a query answer: an array with one object per row, members in column order."""
    if result.names is None:
        return b"[]"
    keys = [json.dumps(c, ensure_ascii=False) + ":" for c in result.names]
    decl = result.decltypes
    parts = []
    for row in result.cursor:
        members = ",".join(k + json.dumps(json_value(d, v), ensure_ascii=False) for k, d, v in zip(keys, decl, row))
        parts.append("{" + members + "}")
    return ("[" + ",".join(parts) + "]").encode("utf-8", "surrogatepass")


def gzip_chunks(chunks, level=GZIP_LEVEL):
    """Compresses a sequence of byte chunks into one gzip member (no file name, time stamp 0), chunk by chunk."""
    xfl = 2 if level == 9 else 4 if level == 1 else 0
    yield b"\x1f\x8b\x08\x00\x00\x00\x00\x00" + bytes([xfl]) + b"\xff"
    comp = zlib.compressobj(level, zlib.DEFLATED, -15)
    crc = 0
    size = 0
    for chunk in chunks:
        crc = zlib.crc32(chunk, crc)
        size += len(chunk)
        out = comp.compress(chunk)
        if out:
            yield out
    yield comp.flush()
    yield struct.pack("<II", crc & 0xFFFFFFFF, size & 0xFFFFFFFF)


def gzip_bytes(data, level=GZIP_LEVEL):
    return b"".join(gzip_chunks([data], level))


# --------------------------------------------------------------------------------------------------------------------
# Data dictionary and projects
# --------------------------------------------------------------------------------------------------------------------

def _table_exists(conn, name):
    return conn.execute("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", (name,)).fetchone() is not None


def data_dictionary(conn):
    """The tables and views of the database (not sqlite_* nor refserver_*), by name, each with its columns and their
    server type names, in the data-dictionary JSON form."""
    remarks = {}
    if _table_exists(conn, "refserver_remarks"):
        for obj, col, text in conn.execute("SELECT object_name, column_name, remarks FROM refserver_remarks"):
            remarks[(obj, col)] = text
    names = [r[0] for r in conn.execute(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE 'refserver\\_%' ESCAPE '\\'")]
    views = []
    for name in sorted(names):
        try:
            cols = conn.execute("SELECT name, type FROM pragma_table_info(?) ORDER BY cid", (name,)).fetchall()
        except sqlite3.Error:
            continue  # a view whose definition no longer compiles
        views.append({
            "view": name,
            "remarks": remarks.get((name, None)),
            "type_CAT": None,
            "type_SCHEM": None,
            "type_NAME": None,
            "self_REFERENCING_COL_NAME": None,
            "ref_GENERATION": None,
            "columns": [{"column": c, "data_type": server_type_name(t), "description": remarks.get((name, c))}
                        for c, t in cols],
        })
    return views


def project_list(conn):
    if _table_exists(conn, "refserver_projects"):
        return [{"name": r[0]} for r in conn.execute("SELECT name FROM refserver_projects ORDER BY rowid")]
    return [{"name": "default"}]


# --------------------------------------------------------------------------------------------------------------------
# Faults
# --------------------------------------------------------------------------------------------------------------------

ENDPOINTS = ("query", "dd", "projects")
ALL = frozenset(ENDPOINTS)
# Where the redirect fault points: requests there are counted, never answered with data.
MOVED_PREFIX = "/moved/"
COUNTED = ENDPOINTS + ("moved",)

# name: (default endpoints, description)
FAULTS = {
    "401": (ALL, "answer 401 (with WWW-Authenticate) whatever the credentials"),
    "403": (ALL, "answer 403 with a JSON error object"),
    "404": (ALL, "answer 404 with a JSON error object"),
    "500": (ALL, "answer 500 with a JSON error object (msg \"ERROR: injected server error\")"),
    "500-text": (ALL, "answer 500 with an HTML body (not JSON)"),
    "slow": (ALL, "wait --slow-seconds (or slow=S) before answering"),
    "hold": (frozenset(["query"]), "hold the request until POST /__control/release or reset, at most 60 s (or hold=S)"),
    "trickle": (ALL, "send the answer's body one byte at a time, one every 0.5 s (or trickle=S)"),
    "endless": (frozenset(["query"]), "the body never ends: after the answer its rows come again and again"),
    "close": (ALL, "close the connection without an answer"),
    "redirect": (ALL, "answer 302 (or redirect=STATUS) with a Location on this server's /moved/ path"),
    "500-empty": (ALL, "answer 500 with an empty body"),
    "500-huge": (ALL, "answer 500 with a JSON error object of 1 GiB (or 500-huge=BYTES)"),
    "reset": (ALL, "reset the connection (RST) without an answer"),
    "short-body": (frozenset(["query"]), "announce the full Content-Length, send half the body, close"),
    "huge-length": (frozenset(["query"]), "announce a Content-Length of 2^40 bytes, send the body, close"),
    "error-text-huge": (frozenset(["query"]), "answer 200 with an ERROR: text of 1 GiB (or error-text-huge=BYTES)"),
    "dd-content-type": (frozenset(["dd"]), "data dictionary with Content-Type text/plain (body still JSON)"),
    "dd-bad-json": (frozenset(["dd"]), "data dictionary body cut in the middle of its JSON"),
    "projects-empty": (frozenset(["projects"]), "project list []"),
    "gzip-truncated": (frozenset(["query"]), "gzip body cut to half its length (Content-Length matches)"),
    "gzip-corrupt": (frozenset(["query"]), "gzip body whose first deflate block has the invalid type 3"),
    "gzip-badcrc": (frozenset(["query"]), "gzip body with a wrong CRC-32 in its trailer"),
    "gzip-plain": (frozenset(["query"]), "Content-Encoding gzip over the uncompressed body"),
    "gzip-concat": (frozenset(["query"]), "two gzip members, each holding the whole body"),
    "gzip-upper": (frozenset(["query"]), "gzip body labelled Content-Encoding GZIP"),
    "deflate": (frozenset(["query"]), "zlib-wrapped deflate body, Content-Encoding deflate"),
    "deflate-raw": (frozenset(["query"]), "raw deflate body (no zlib wrapper), Content-Encoding deflate"),
    "bom": (frozenset(["query"]), "the body starts with a UTF-8 byte order mark"),
    "empty-body": (frozenset(["query"]), "200 with an empty body for every query"),
    "errors-as-200": (frozenset(["query"]), "SQL errors answer 200 with an ERROR: body (as --errors-as-200)"),
}

# Faults that take a value, and what it must be.
VALUE_FAULTS = {
    "slow": "slow=S needs a number of seconds >= 0",
    "hold": "hold=S needs a number of seconds >= 0",
    "trickle": "trickle=S needs a number of seconds >= 0",
    "redirect": "redirect=STATUS needs a status from 300 to 399",
    "500-huge": "500-huge=BYTES needs a number of bytes > 0",
    "error-text-huge": "error-text-huge=BYTES needs a number of bytes > 0",
}
HUGE_BODY_BYTES = 1 << 30
HOLD_SECONDS = 60           # the longest a held request waits for its release
WAIT_SECONDS = 30           # the longest a control wait waits for its counts
HUGE_LENGTH = 1 << 40
TRICKLE_SECONDS = 0.5
ENDLESS_BLOCK = 64 * 1024   # bytes of text an endless answer adds at a time,
ENDLESS_PAUSE = 0.01        # and the pause after each: about 6 MB of text a second

ENCODING_FAULTS = ("gzip-truncated", "gzip-corrupt", "gzip-badcrc", "gzip-plain", "gzip-concat", "gzip-upper",
                   "deflate", "deflate-raw")


def endless_blocks(plain):
    """The data rows of an answer (the whole of it when it has none), again and again, in blocks of about
    ENDLESS_BLOCK bytes."""
    rows = plain.partition(b"\n")[2] or plain or b"\n"
    block = rows * max(1, ENDLESS_BLOCK // len(rows))
    while True:
        yield block


class Fault:
    __slots__ = ("name", "value", "endpoints")

    def __init__(self, name, value, endpoints):
        self.name = name
        self.value = value
        self.endpoints = endpoints

    def label(self):
        text = self.name + ("=" + self.value if self.value is not None else "")
        if self.endpoints != FAULTS[self.name][0]:
            text += "@" + ("all" if self.endpoints == ALL else ",".join(sorted(self.endpoints)))
        return text


def parse_fault(word):
    """NAME[=VALUE][@ENDPOINT], ENDPOINT one of query, dd, projects, all. Raises ValueError."""
    text = word.strip()
    endpoints = None
    if "@" in text:
        text, _, where = text.rpartition("@")
        where = where.strip().lower()
        if where == "all":
            endpoints = ALL
        elif where in ENDPOINTS:
            endpoints = frozenset([where])
        else:
            raise ValueError("unknown endpoint %r (query, dd, projects, all)" % where)
    name, eq, value = text.partition("=")
    name = name.strip().lower()
    if name not in FAULTS:
        raise ValueError("unknown fault %r; known: %s" % (name, ", ".join(sorted(FAULTS))))
    value = value.strip() if eq else None
    if value is not None:
        if name not in VALUE_FAULTS:
            raise ValueError("fault %r takes no value" % name)
        try:
            if name in ("slow", "trickle", "hold"):
                ok = float(value) >= 0
            elif name == "redirect":
                ok = 300 <= int(value) <= 399
            else:
                ok = int(value) > 0
            if not ok:
                raise ValueError
        except ValueError:
            raise ValueError(VALUE_FAULTS[name]) from None
    return Fault(name, value, endpoints if endpoints is not None else FAULTS[name][0])


def parse_wait(words):
    """The counts a control wait waits for: NAME=N words, NAME an endpoint's request counter ("query", "dd",
    "projects", "moved"), "held" (requests being held now) or "streamed" (chunked bodies begun). Raises ValueError."""
    wanted = {}
    for word in words:
        name, eq, number = word.partition("=")
        name = name.strip().lower()
        if name not in COUNTED + ("held", "streamed") or not eq or not number.strip().isdigit():
            raise ValueError("a wait takes NAME=N words, NAME one of %s" % ", ".join(COUNTED + ("held", "streamed")))
        wanted[name] = int(number)
    if not wanted:
        raise ValueError("a wait needs at least one NAME=N word")
    return wanted


class ServerState:
    """Everything a request handler reads: configuration, the active faults (changed at run time), counters."""

    def __init__(self, args, db_path, users, answer_gz):
        self.lock = threading.Lock()
        self.db_path = db_path
        self.users = users
        self.answer_gz = answer_gz
        self._answer_plain = None
        self.verbose = args.verbose
        self.slow_seconds = args.slow_seconds
        startup = [parse_fault(f) for f in args.fault]
        if args.errors_as_200:
            startup.append(parse_fault("errors-as-200"))
        self.startup_faults = startup
        self.faults = list(startup)
        self.requests = {e: 0 for e in COUNTED}
        self.last_request = None
        # Signalled whenever a count below or a request counter changes, and at every release.
        self.changed = threading.Condition(self.lock)
        self.held = 0          # requests being held now
        self.streamed = 0      # chunked bodies whose first chunk has gone out
        self.releases = 0      # releases so far: a held request goes at the next one

    def answer_plain(self):
        with self.lock:
            if self._answer_plain is None:
                self._answer_plain = zlib.decompress(self.answer_gz, 47)
            return self._answer_plain

    def add_faults(self, faults):
        with self.lock:
            for f in faults:
                self.faults = [g for g in self.faults if not (g.name == f.name and g.endpoints == f.endpoints)]
                self.faults.append(f)

    def remove_faults(self, names):
        with self.lock:
            self.faults = [g for g in self.faults if g.name not in names]

    def reset(self):
        with self.lock:
            self.faults = list(self.startup_faults)
            self.last_request = None
            self.requests = {e: 0 for e in COUNTED}
            self.streamed = 0
            self.releases += 1
            self.changed.notify_all()

    def count(self, what):
        """Adds one to a request counter (an endpoint's name) or to "streamed", waking the waits."""
        with self.lock:
            if what == "streamed":
                self.streamed += 1
            else:
                self.requests[what] += 1
            self.changed.notify_all()

    def hold(self, seconds):
        """Holds the calling request until the next release (or reset), at most `seconds`."""
        with self.lock:
            release = self.releases
            self.held += 1
            self.changed.notify_all()
            self.changed.wait_for(lambda: self.releases != release, seconds)
            self.held -= 1
            self.changed.notify_all()

    def release(self):
        with self.lock:
            self.releases += 1
            self.changed.notify_all()

    def counts(self):
        """What a control wait can wait for: the request counters, "held" and "streamed". Under the lock."""
        return dict(self.requests, held=self.held, streamed=self.streamed)

    def wait_for_counts(self, wanted):
        """Waits until every count named in `wanted` has reached its number; False after WAIT_SECONDS."""
        with self.lock:
            return self.changed.wait_for(lambda: all(self.counts()[k] >= n for k, n in wanted.items()), WAIT_SECONDS)

    def active(self, endpoint):
        with self.lock:
            return {f.name: f for f in self.faults if endpoint in f.endpoints}

    def describe(self):
        with self.lock:
            return {"faults": [f.label() for f in self.faults], "slow_seconds": self.slow_seconds,
                    "requests": dict(self.requests), "held": self.held, "streamed": self.streamed,
                    "known_faults": {k: v[1] for k, v in sorted(FAULTS.items())}}


# --------------------------------------------------------------------------------------------------------------------
# HTTP
# --------------------------------------------------------------------------------------------------------------------

def accepts_gzip(header):
    """Whether an Accept-Encoding value allows gzip (q-values honoured, "*" counts)."""
    if not header:
        return False
    gzip_ok = None
    star_ok = False
    for part in header.split(","):
        token, _, params = part.partition(";")
        token = token.strip().lower()
        q = 1.0
        for p in params.split(";"):
            k, _, v = p.partition("=")
            if k.strip().lower() == "q":
                try:
                    q = float(v)
                except ValueError:
                    q = 0.0
        if token in ("gzip", "x-gzip"):
            gzip_ok = q > 0
        elif token == "*":
            star_ok = q > 0
    return gzip_ok if gzip_ok is not None else star_ok


def parse_form(body):
    """The fields of an application/x-www-form-urlencoded body; the last occurrence of a field wins."""
    text = body.decode("utf-8", "replace")
    return dict(urllib.parse.parse_qsl(text, keep_blank_values=True, encoding="utf-8", errors="replace"))


def unescape_query(text):
    """The driver sends each double quote of the SQL as backslash + double quote; this restores the SQL."""
    return text.replace('\\"', '"')


def is_loopback(host):
    try:
        ip = ipaddress.ip_address(host.split("%", 1)[0])
    except ValueError:
        return False
    if ip.version == 6 and ip.ipv4_mapped is not None:
        ip = ip.ipv4_mapped
    return ip.is_loopback


class Answer:
    """A response to send: status, content type, body (already UTF-8), and whether the body may be gzipped."""

    def __init__(self, status, ctype, body, compressible=True, headers=(), gz=None):
        self.status = status
        self.ctype = ctype
        self.body = body          # uncompressed body, or None when only gz is known
        self.gz = gz              # gzip form when already known (answer file)
        self.compressible = compressible
        self.headers = list(headers)


JSON_TYPE = "application/json; charset=utf-8"
TEXT_TYPE = "text/plain; charset=utf-8"


def json_body(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8", "surrogatepass")


def error_object(url, msg):
    return json.dumps({"url": url, "msg": msg}, ensure_ascii=False).encode("utf-8", "surrogatepass")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "refserver/1.0"
    timeout = 300

    def version_string(self):
        return self.server_version

    # -- plumbing ----------------------------------------------------------------------------------------------------

    @property
    def state(self):
        return self.server.state

    def log_message(self, fmt, *args):
        if self.server.state.verbose:
            sys.stderr.write("refserver: %s - %s\n" % (self.address_string(), fmt % args))
            sys.stderr.flush()

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            n = int(length)
            if n < 0 or n > MAX_REQUEST_BODY:
                raise ValueError("request body too large")
            return self.rfile.read(n) if n else b""
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            parts = []
            total = 0
            while True:
                line = self.rfile.readline(1024)
                size = int(line.split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                total += size
                if total > MAX_REQUEST_BODY:
                    raise ValueError("request body too large")
                parts.append(self.rfile.read(size))
                self.rfile.readline(1024)
            return b"".join(parts)
        return b""

    def send_raw(self, status, headers, body, send_len=None, close_after=False):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body) if send_len is None else send_len))
        if close_after:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if body:
            self.wfile.write(body)

    def send_huge(self, status, ctype, head, tail, fault):
        """A body of the fault's size (HUGE_BODY_BYTES by default): head, "x" filler, tail. gzip when the request
        accepts it, as a series of gzip members built from one compressed filler piece, so that it costs little
        to make; plain otherwise, written a piece at a time. A client that goes away ends the answer quietly."""
        size = int(fault.value) if fault.value is not None else HUGE_BODY_BYTES
        piece = 1 << 20
        fill = max(0, size - len(head) - len(tail))
        whole, rest = divmod(fill, piece)
        if accepts_gzip(self.headers.get("Accept-Encoding")):
            member = gzip_bytes(b"x" * piece)
            parts = [gzip_bytes(head)] + [member] * whole + [gzip_bytes(b"x" * rest + tail)]
            headers = [("Content-Type", ctype), ("Content-Encoding", "gzip")]
        else:
            parts = [head] + [b"x" * piece] * whole + [b"x" * rest + tail]
            headers = [("Content-Type", ctype)]
        try:
            self.send_raw(status, headers, b"", send_len=sum(len(p) for p in parts), close_after=True)
            for p in parts:
                self.wfile.write(p)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_json_error(self, status, msg, extra=()):
        self.send_raw(status, [("Content-Type", JSON_TYPE)] + list(extra), error_object(self.path_only, msg))

    # -- dispatch ----------------------------------------------------------------------------------------------------

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def dispatch(self, method):
        self.path_only = urllib.parse.urlsplit(self.path).path
        try:
            body = self.read_body()
        except (ValueError, OSError):
            self.send_raw(413, [("Content-Type", TEXT_TYPE)], b"bad or oversized request body\n", close_after=True)
            return
        if self.path_only.startswith(CONTROL_PREFIX):
            self.handle_control(method, body)
            return
        if self.path_only.startswith(MOVED_PREFIX):
            # A redirect's target: a sign-in page, as a portal in front of a server would show.
            self.state.count("moved")
            self.send_raw(200, [("Content-Type", "text/html; charset=utf-8")],
                          b"<html><body><form>Sign in</form></body></html>\n")
            return
        p = self.path_only
        if p in (QUERY_PATH, QUERY_PATH.rstrip("/")):
            endpoint, want = "query", "POST"
        elif p in (DD_PATH, DD_PATH.rstrip("/")):
            endpoint, want = "dd", "GET"
        elif p in (PROJECTS_PATH, PROJECTS_PATH + "/"):
            endpoint, want = "projects", "GET"
        else:
            self.send_json_error(404, "Not Found")
            return
        self.record(endpoint, method, body)
        faults = self.state.active(endpoint)
        if "hold" in faults:
            f = faults["hold"]
            self.state.hold(float(f.value) if f.value is not None else HOLD_SECONDS)
        if "slow" in faults:
            f = faults["slow"]
            time.sleep(float(f.value) if f.value is not None else self.state.slow_seconds)
        if "close" in faults or "reset" in faults:
            if "reset" in faults:
                # Linger 0 turns the close into an RST. Closing here (the real close follows when the handler's
                # streams are released) keeps socketserver from sending a FIN through shutdown() first.
                try:
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.connection.close()
                except OSError:
                    pass
            self.close_connection = True
            return
        if "redirect" in faults:
            f = faults["redirect"]
            scheme = "https" if self.server.ssl_context is not None else "http"
            host = self.headers.get("Host") or "%s:%d" % self.server.server_address[:2]
            self.send_raw(int(f.value) if f.value is not None else 302,
                          [("Location", "%s://%s%s%s" % (scheme, host, MOVED_PREFIX.rstrip("/"), self.path)),
                           ("Content-Type", "text/html; charset=utf-8")], b"<html><body>Moved</body></html>\n")
            return
        for code, msg in (("401", None), ("403", "Forbidden"), ("404", "Not Found"),
                          ("500", "ERROR: injected server error")):
            if code in faults:
                if code == "401":
                    self.send_unauthorized()
                else:
                    self.send_json_error(int(code), msg)
                return
        if "500-empty" in faults:
            self.send_raw(500, [], b"")
            return
        if "500-huge" in faults:
            head = b'{"url": "%s", "msg": "ERROR: injected huge server error", "detail": "' % self.path_only.encode()
            self.send_huge(500, JSON_TYPE, head, b'"}', faults["500-huge"])
            return
        if "500-text" in faults:
            self.send_raw(500, [("Content-Type", "text/html; charset=utf-8")],
                          b"<html><body><h1>500 Internal Server Error</h1></body></html>\n")
            return
        if method != want:
            self.send_json_error(405, "Method Not Allowed", [("Allow", want)])
            return
        if not self.authorized():
            self.send_unauthorized()
            return
        if endpoint == "query" and "error-text-huge" in faults:
            self.send_huge(200, TEXT_TYPE, b"ERROR: injected huge error text ", b"\n", faults["error-text-huge"])
            return
        try:
            if endpoint == "query":
                answer = self.answer_query(body, faults)
            elif endpoint == "dd":
                answer = self.answer_dd(faults)
            else:
                answer = self.answer_projects(faults)
        except Exception as exc:  # anything unexpected still gets a well-formed error answer
            if self.state.verbose:
                import traceback
                traceback.print_exc()
            answer = Answer(500, JSON_TYPE, error_object(self.path_only, "ERROR: internal error: %s" % exc))
        self.send_answer(answer, faults)

    def record(self, endpoint, method, body):
        form = None
        sql = None
        if endpoint == "query":
            form = parse_form(body)
            if "query" in form:
                sql = unescape_query(form["query"])
        entry = {
            "endpoint": endpoint,
            "method": method,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body[:1 << 20].decode("utf-8", "replace"),
            "form": form,
            "sql": sql,
            "client": self.client_address[0],
        }
        with self.state.lock:
            self.state.last_request = entry
        self.state.count(endpoint)

    def authorized(self):
        value = self.headers.get("Authorization", "")
        scheme, _, token = value.strip().partition(" ")
        if scheme.lower() != "basic":
            return False
        try:
            cred = base64.b64decode(token.strip(), validate=True)
        except (ValueError, TypeError):
            return False
        ok = False
        for user in self.state.users:
            ok |= hmac.compare_digest(cred, user)
        return ok

    def send_unauthorized(self):
        self.send_json_error(401, "Unauthorized", [("WWW-Authenticate", 'Basic realm="refserver"')])

    # -- endpoints ---------------------------------------------------------------------------------------------------

    def sql_error(self, msg, want_json, faults):
        if "errors-as-200" in faults:
            if want_json:
                return Answer(200, JSON_TYPE, json_body({"error": msg}))
            return Answer(200, TEXT_TYPE, msg.encode("utf-8", "surrogatepass"))
        return Answer(500, JSON_TYPE, error_object(self.path_only, msg))

    def answer_query(self, body, faults):
        form = parse_form(body)
        want_json = form.get("output_type", "").strip().lower() == "json"
        if "empty-body" in faults:
            return Answer(200, JSON_TYPE if want_json else TEXT_TYPE, b"")
        if "query" not in form:
            return self.sql_error("ERROR: missing form field: query", want_json, faults)
        sql = unescape_query(form["query"])
        delim = form.get("delimiter", "|")
        if len(delim) != 1 or delim in '"\r\n':
            return self.sql_error("ERROR: unsupported delimiter", want_json, faults)
        null = form.get("null_string", "NULL")
        header = form.get("header", "yes").strip().lower() not in ("no", "false", "off", "0")
        if self.state.answer_gz is not None:
            return Answer(200, TEXT_TYPE, None, gz=self.state.answer_gz)
        conn = open_db(self.state.db_path)
        try:
            try:
                result = run_query(conn, sql)
                if want_json:
                    data = json_answer(result)
                    return Answer(200, JSON_TYPE, data)
                chunks = csv_chunks(result, delim, null, header)
                if accepts_gzip(self.headers.get("Accept-Encoding")) and not faults.keys() & set(ENCODING_FAULTS):
                    return Answer(200, TEXT_TYPE, None, gz=b"".join(gzip_chunks(chunks)))
                return Answer(200, TEXT_TYPE, b"".join(chunks))
            except (sqlite3.Error, sqlite3.Warning, ValueError) as exc:  # ValueError: a NUL inside the SQL
                return self.sql_error("ERROR: %s" % exc, want_json, faults)
        finally:
            conn.close()

    def answer_dd(self, faults):
        conn = open_db(self.state.db_path)
        try:
            body = json_body(data_dictionary(conn))
        finally:
            conn.close()
        if "dd-bad-json" in faults:
            body = body[:max(1, len(body) // 2)]
        ctype = TEXT_TYPE if "dd-content-type" in faults else JSON_TYPE
        return Answer(200, ctype, body)

    def answer_projects(self, faults):
        if "projects-empty" in faults:
            return Answer(200, JSON_TYPE, b"[]")
        conn = open_db(self.state.db_path)
        try:
            return Answer(200, JSON_TYPE, json_body(project_list(conn)))
        finally:
            conn.close()

    # -- sending with content codings and body faults ---------------------------------------------------------------

    def send_answer(self, answer, faults):
        headers = [("Content-Type", answer.ctype)]
        gz_ok = accepts_gzip(self.headers.get("Accept-Encoding"))
        chosen = [n for n in ENCODING_FAULTS if n in faults]
        plain, gz = answer.body, answer.gz
        if "bom" in faults or chosen or (gz is not None and not gz_ok):
            if plain is None:
                plain = self.state.answer_plain() if gz is self.state.answer_gz else zlib.decompress(gz, 47)
            gz = None
        if "bom" in faults:
            plain = b"\xef\xbb\xbf" + plain
        coding = None
        body = plain
        if chosen:
            name = chosen[0]
            if name == "deflate":
                coding, body = "deflate", zlib.compress(plain, GZIP_LEVEL)
            elif name == "deflate-raw":
                c = zlib.compressobj(GZIP_LEVEL, zlib.DEFLATED, -15)
                coding, body = "deflate", c.compress(plain) + c.flush()
            elif name == "gzip-plain":
                coding = "gzip"
            else:
                coding = "GZIP" if name == "gzip-upper" else "gzip"
                body = gzip_bytes(plain)
                if name == "gzip-truncated":
                    body = body[:len(body) // 2]
                elif name == "gzip-corrupt":
                    # first deflate byte 0xFF: final block of the reserved type 3, an error for every inflater
                    body = body[:10] + b"\xff" + body[11:]
                elif name == "gzip-badcrc":
                    body = body[:-8] + bytes(b ^ 0xFF for b in body[-8:-4]) + body[-4:]
                elif name == "gzip-concat":
                    body = body + body
        elif gz is not None:
            coding, body = "gzip", gz
        elif answer.compressible and gz_ok:
            coding, body = "gzip", gzip_bytes(plain)
        if coding is not None:
            headers.append(("Content-Encoding", coding))
        if answer.compressible:
            headers.append(("Vary", "Accept-Encoding"))
        headers.extend(answer.headers)
        if "huge-length" in faults:
            self.send_raw(answer.status, headers, body, send_len=HUGE_LENGTH, close_after=True)
            return
        if "short-body" in faults and len(body) > 1:
            self.send_raw(answer.status, headers, body[:len(body) // 2], send_len=len(body), close_after=True)
            return
        if "trickle" in faults or "endless" in faults:
            more = None
            if "endless" in faults:
                if plain is None:
                    plain = self.state.answer_plain() if gz is self.state.answer_gz else zlib.decompress(gz, 47)
                if coding == "gzip" and not chosen:
                    # one gzip member that never ends: the answer, then its rows again, each flushed
                    squeeze = zlib.compressobj(GZIP_LEVEL, zlib.DEFLATED, 31)
                    body = squeeze.compress(plain) + squeeze.flush(zlib.Z_SYNC_FLUSH)
                    more = (squeeze.compress(b) + squeeze.flush(zlib.Z_SYNC_FLUSH) for b in endless_blocks(plain))
                else:
                    more = endless_blocks(plain)
            f = faults.get("trickle")
            delay = None if f is None else float(f.value) if f.value is not None else TRICKLE_SECONDS
            self.send_streamed(answer.status, headers, body, more, delay)
            return
        self.send_raw(answer.status, headers, body)

    def send_streamed(self, status, headers, body, more, delay):
        """The body in chunks (Transfer-Encoding: chunked), then, when `more` is given, the blocks it yields without
        end, one chunk each: the body then ends only when the client goes. With `delay`: one byte every `delay`
        seconds, each a chunk of its own."""
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

        def chunk(data):
            if data:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

        try:
            for piece in itertools.chain([body], more if more is not None else []):
                if delay is None:
                    chunk(piece)
                    if piece is body:
                        self.state.count("streamed")
                    else:
                        time.sleep(ENDLESS_PAUSE)
                    continue
                for i in range(len(piece)):
                    chunk(piece[i:i + 1])
                    if piece is body and i == 0:
                        self.state.count("streamed")
                    time.sleep(delay)
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            self.close_connection = True  # the client went away

    # -- control -----------------------------------------------------------------------------------------------------

    def handle_control(self, method, body):
        if not is_loopback(self.client_address[0]):
            self.send_raw(403, [("Content-Type", TEXT_TYPE)], b"control requests are accepted from loopback only\n")
            return
        what = self.path_only[len(CONTROL_PREFIX):].strip("/")
        words = body.decode("utf-8", "replace").replace(",", " ").split()
        try:
            if what == "fault" and method in ("POST", "PUT"):
                self.state.add_faults([parse_fault(w) for w in words])
            elif what == "unfault" and method in ("POST", "DELETE"):
                self.state.remove_faults({w.partition("@")[0].partition("=")[0].lower() for w in words})
            elif what == "reset" and method == "POST":
                self.state.reset()
            elif what == "release" and method == "POST":
                self.state.release()
            elif what == "wait" and method == "POST":
                wanted = parse_wait(words)
                if not self.state.wait_for_counts(wanted):
                    self.send_raw(504, [("Content-Type", TEXT_TYPE)],
                                  ("not reached within %d s: %s; now %s\n" % (WAIT_SECONDS, " ".join(words),
                                                                            json.dumps(self.state.describe())))
                                  .encode())
                    return
            elif what == "last" and method == "GET":
                with self.state.lock:
                    last = self.state.last_request
                self.send_raw(200, [("Content-Type", JSON_TYPE)], json_body(last))
                return
            elif what in ("faults", "state") and method == "GET":
                pass
            else:
                self.send_raw(404, [("Content-Type", TEXT_TYPE)], b"unknown control request\n")
                return
        except ValueError as exc:
            self.send_raw(400, [("Content-Type", TEXT_TYPE)], (str(exc) + "\n").encode())
            return
        self.send_raw(200, [("Content-Type", JSON_TYPE)], json_body(self.state.describe()))


class RefServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, state, ssl_context=None):
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        self.state = state
        self.ssl_context = ssl_context
        super().__init__(address, Handler)

    def server_bind(self):
        # HTTPServer.server_bind looks the host name up (getfqdn), which can stall on machines without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address):
        if self.ssl_context is None:
            super().finish_request(request, client_address)
            return
        # The TLS handshake runs here, in the connection's own thread, so that a slow or failing client cannot
        # hold up the accept loop.
        try:
            request.settimeout(30)
            tls = self.ssl_context.wrap_socket(request, server_side=True)
        except (OSError, ValueError) as exc:
            if self.state.verbose:
                sys.stderr.write("refserver: TLS handshake with %s failed: %s\n" % (client_address[0], exc))
            return
        try:
            tls.settimeout(Handler.timeout)
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.settimeout(0.5)
                tls.unwrap()
            except (OSError, ValueError):
                pass
            tls.close()

    def handle_error(self, request, client_address):
        if self.state.verbose:
            super().handle_error(request, client_address)


# --------------------------------------------------------------------------------------------------------------------
# Command line
# --------------------------------------------------------------------------------------------------------------------

def parse_users(text):
    users = []
    for entry in text.split(","):
        if not entry:
            continue
        if ":" not in entry:
            raise argparse.ArgumentTypeError("users are user:password pairs separated by commas")
        users.append(os.fsencode(entry))
    if not users:
        raise argparse.ArgumentTypeError("no user given")
    return users


def build_parser():
    p = argparse.ArgumentParser(description="Reference server for the kv7odbc driver (see README.md).")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8080, help="0 picks a free port")
    p.add_argument("--port-file", help="write the chosen port to this file (atomically)")
    p.add_argument("--db", help="SQLite database (default: the demo database, built at start in a temp folder)")
    p.add_argument("--users", type=parse_users, default=parse_users(DEFAULT_USERS),
                   help="user:pass[,user:pass...] (default %s)" % DEFAULT_USERS)
    p.add_argument("--cert", help="PEM certificate chain: serve HTTPS (TLS 1.2+)")
    p.add_argument("--key", help="PEM private key for --cert")
    p.add_argument("--tls-max", choices=("1.1", "1.2", "1.3"), default="1.3",
                   help="the newest TLS version served (default 1.3); 1.1 serves TLS 1.0 and 1.1 only")
    p.add_argument("--answer-file", help="gzip file served as the answer to every query")
    p.add_argument("--fault", action="append", default=[], metavar="NAME[=S][@ENDPOINT]",
                   help="fault switch, repeatable: " + ", ".join(sorted(FAULTS)))
    p.add_argument("--errors-as-200", action="store_true", help="SQL errors answer 200 with an ERROR: body")
    p.add_argument("--slow-seconds", type=float, default=2.0, help="delay of the slow fault (default 2)")
    p.add_argument("--verbose", action="store_true", help="log requests to stderr")
    return p


def write_port_file(path, port):
    tmp = "%s.tmp-%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    for word in args.fault:
        try:
            parse_fault(word)
        except ValueError as exc:
            parser.error(str(exc))
    if bool(args.cert) != bool(args.key):
        parser.error("--cert and --key go together")
    if args.slow_seconds < 0:
        parser.error("--slow-seconds must be >= 0")

    tmpdir = None
    try:
        if args.db:
            if not os.path.isfile(args.db):
                parser.error("no such database: %s" % args.db)
            db_path = args.db
        else:
            import gen_demo
            tmpdir = tempfile.mkdtemp(prefix="refserver-")
            db_path = os.path.join(tmpdir, "demo.sqlite")
            gen_demo.build_demo(db_path)

        answer_gz = None
        if args.answer_file:
            with open(args.answer_file, "rb") as f:
                answer_gz = f.read()
            try:
                zlib.decompressobj(47).decompress(answer_gz[:65536])
            except zlib.error:
                parser.error("--answer-file is not gzip data: %s" % args.answer_file)

        ctx = None
        if args.cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            if args.tls_max == "1.1":
                # Obsolete versions, for tests of clients that refuse them; OpenSSL allows them only at the
                # lowest security level.
                ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
                ctx.minimum_version = ssl.TLSVersion.TLSv1
                ctx.maximum_version = ssl.TLSVersion.TLSv1_1
            else:
                ctx.minimum_version = ssl.TLSVersion.TLSv1_2
                ctx.maximum_version = ssl.TLSVersion.TLSv1_3 if args.tls_max == "1.3" else ssl.TLSVersion.TLSv1_2
            ctx.load_cert_chain(args.cert, args.key)

        state = ServerState(args, db_path, args.users, answer_gz)
        server = RefServer((args.host, args.port), state, ctx)
        port = server.server_address[1]
        if args.port_file:
            write_port_file(args.port_file, port)
        sys.stdout.write("refserver listening on %s:%d\n" % (args.host, port))
        sys.stdout.flush()

        def stop(signum, frame):
            raise SystemExit(0)

        signal.signal(signal.SIGTERM, stop)
        try:
            server.serve_forever(poll_interval=0.2)
        except KeyboardInterrupt:
            pass
        finally:
            server.server_close()
    finally:
        if tmpdir:
            shutil.rmtree(tmpdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
