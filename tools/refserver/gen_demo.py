#!/usr/bin/python3
"""Builds the demo database of the reference server.

    python3 tools/refserver/gen_demo.py OUT.sqlite

The content is fixed (no clock, no random numbers): tests assert the exact values. Column types are declared with
the server's type names, so the data dictionary and the value rendering of refserver.py follow them. What the server
sends for each row (the text of each cell) is listed in README.md; the stored values are these:

all_types (table) and v_all_types (view: SELECT * FROM all_types)
    id bigint, c_bigint bigint, c_integer integer, c_smallint smallint, c_numeric numeric,
    c_double double precision, c_boolean boolean, c_varchar character varying, c_text text, c_date date,
    c_timestamp timestamp with time zone
    1 | 1                   | 10         | 100   | 1.5        | 0.25   | true  | alpha | first row  | 2019-05-31 | 2019-05-31 12:34:56.123+08
    2 | 9223372036854775807 | 2147483647 | 32767 | 12345.6789 | 1234.5 | false | beta  | second row | 2000-02-29 | 2000-02-29 23:59:59.999999+08
    3 | 0                   | 0          | 0     | 0          | 0.0    | true  | gamma | third row  | 1970-01-01 | 1970-01-01 00:00:00+08
    4 | every other column NULL

number_forms (table): negative and extreme numbers
    id bigint, c_bigint bigint, c_integer integer, c_smallint smallint, c_numeric numeric, c_double double precision
    1 | -1                   | -10         | -100   | -1.5           | -0.25
    2 | -9223372036854775808 | -2147483648 | -32768 | -12345.6789    | -1234.5
    3 | 1000000              | 123456      | 1234   | 99999999999.99 | 1e20
    4 | 7                    | 7           | 7      | 0.001          | 1.5e-07
    5 | 8                    | 8           | 8      | 1e20           | 0.1 + 0.2

texts (table) and v_texts (view: SELECT id, label, body FROM texts): id bigint, label character varying, body text;
    rows in TEXT_ROWS below (pipes, quotes, CR/LF, non-ASCII, a 5,000-character text, an empty text, NULL,
    the word NULL).

every_type (table) and v_every_type (view: SELECT * FROM every_type): one column for every type the driver infers
from the cells, and the texts it must keep as texts
    id bigint, c_signed bigint, c_unsigned bigint, c_numeric numeric, c_double double precision, c_boolean boolean,
    c_code character varying, c_text text, c_date date, c_not_a_date character varying,
    c_timestamp timestamp with time zone
    1 | -3000000000          | 3000000000          | -1.5       | 5.311912462713231e-05 | true  | 007   | Ωμέγα ҩ 日本語 (non-ASCII)
      | 2019-05-31 | 2019-02-30 | 2019-05-31 12:34:31.4+08
    2 | -9223372036854775808 | 9223372036854775807 | 12345.6789 | 1e20                  | false | 00701 | LONG_TEXT (5,000)
      | 2000-02-29 | 2019-13-01 | 2000-02-29 23:59:59.999999+08
    3 | 0                    | 2147483648          | 0.001      | -0.25                 | true  | 42    | plain
      | 1970-01-01 | 24:00      | 1970-01-01 00:00:00.123+08
    4 | every other column NULL

unicode_base (table): id bigint, grp character varying, name character varying, city_no integer
    1 | Ω | Ωmega  | 1
    2 | ҩ | ҩ 😀   | 2
"unicode_Ω" and "unicode_ҩ" (views): the rows of group Ω and ҩ with the columns id, "名前" (name) and
"città" (city_no). The two view names differ only in a character above U+00FF (U+03A9 and U+04A9, same low byte).

empty_table (table): id bigint, name character varying, created date; no rows.

refserver_projects and refserver_remarks: the project list and the remarks of the data dictionary; tables whose
name begins with "refserver_" are left out of the data dictionary.
"""

import os
import sqlite3
import sys

LONG_TEXT = "".join(chr(97 + i % 26) for i in range(5000))  # "abc...z" repeated, 5,000 characters

ALL_TYPES_COLUMNS = [
    ("id", "bigint"),
    ("c_bigint", "bigint"),
    ("c_integer", "integer"),
    ("c_smallint", "smallint"),
    ("c_numeric", "numeric"),
    ("c_double", "double precision"),
    ("c_boolean", "boolean"),
    ("c_varchar", "character varying"),
    ("c_text", "text"),
    ("c_date", "date"),
    ("c_timestamp", "timestamp with time zone"),
]

ALL_TYPES_ROWS = [
    (1, 1, 10, 100, 1.5, 0.25, 1, "alpha", "first row", "2019-05-31", "2019-05-31 12:34:56.123+08"),
    (2, 9223372036854775807, 2147483647, 32767, 12345.6789, 1234.5, 0, "beta", "second row", "2000-02-29",
     "2000-02-29 23:59:59.999999+08"),
    (3, 0, 0, 0, 0, 0.0, 1, "gamma", "third row", "1970-01-01", "1970-01-01 00:00:00+08"),
    (4, None, None, None, None, None, None, None, None, None, None),
]

NUMBER_FORMS_COLUMNS = ALL_TYPES_COLUMNS[:6]

NUMBER_FORMS_ROWS = [
    (1, -1, -10, -100, -1.5, -0.25),
    (2, -9223372036854775808, -2147483648, -32768, -12345.6789, -1234.5),
    (3, 1000000, 123456, 1234, 99999999999.99, 1e20),
    (4, 7, 7, 7, 0.001, 1.5e-07),
    (5, 8, 8, 8, 1e20, 0.1 + 0.2),
]

TEXT_ROWS = [
    (1, "plain", "hello world"),
    (2, "pipe", "a|b|c"),
    (3, "quote", 'say "hi"'),
    (4, "quoted", '"quoted"'),
    (5, "crlf", "line1\r\nline2"),
    (6, "lf", "line1\nline2"),
    (7, "cr", "line1\rline2"),
    (8, "mixed", 'x|"y"\r\nz'),
    (9, "latin1", "café Müller ß"),
    (10, "bmp", "Ωμέγα ҩ 日本語"),
    (11, "astral", "\U0001F600 \U0001D11E \U00020000"),
    (12, "long", LONG_TEXT),
    (13, "empty", ""),
    (14, "null", None),
    (15, "null_word", "NULL"),
    (16, "backslash", "C:\\temp\\new"),
    (17, "tab", "a\tb"),
    (18, "spaces", "  padded  "),
]

EVERY_TYPE_COLUMNS = [
    ("id", "bigint"),
    ("c_signed", "bigint"),
    ("c_unsigned", "bigint"),
    ("c_numeric", "numeric"),
    ("c_double", "double precision"),
    ("c_boolean", "boolean"),
    ("c_code", "character varying"),
    ("c_text", "text"),
    ("c_date", "date"),
    ("c_not_a_date", "character varying"),
    ("c_timestamp", "timestamp with time zone"),
]

EVERY_TYPE_ROWS = [
    (1, -3000000000, 3000000000, -1.5, 5.311912462713231e-05, 1, "007", "\u03a9\u03bc\u03ad\u03b3\u03b1 \u04a9 \u65e5\u672c\u8a9e",
     "2019-05-31", "2019-02-30", "2019-05-31 12:34:31.4+08"),
    (2, -9223372036854775808, 9223372036854775807, 12345.6789, 1e20, 0, "00701", LONG_TEXT, "2000-02-29",
     "2019-13-01", "2000-02-29 23:59:59.999999+08"),
    (3, 0, 2147483648, 0.001, -0.25, 1, "42", "plain", "1970-01-01", "24:00", "1970-01-01 00:00:00.123+08"),
    (4, None, None, None, None, None, None, None, None, None, None),
]

UNICODE_ROWS = [
    (1, "\u03a9", "\u03a9mega", 1),
    (2, "\u04a9", "\u04a9 \U0001F600", 2),
]

PROJECTS = ["demo", "analytics", "projekt_\u03a9"]

REMARKS = [
    ("all_types", None, "Every server type; row 4 holds NULLs"),
    ("all_types", "c_bigint", "a bigint column"),
    ("all_types", "c_timestamp", "timestamps with a +08 offset"),
    ("texts", None, "Texts that need quoting"),
    ("texts", "body", "the text under test"),
    ("unicode_\u03a9", None, "rows of group \u03a9"),
    ("unicode_\u04a9", None, "rows of group \u04a9"),
]


def _create_table(conn, name, columns):
    cols = ", ".join('"%s" %s' % (c, t) for c, t in columns)
    conn.execute('CREATE TABLE "%s" (%s)' % (name, cols))


def _insert(conn, name, rows):
    if rows:
        marks = ", ".join("?" for _ in rows[0])
        conn.executemany('INSERT INTO "%s" VALUES (%s)' % (name, marks), rows)


def build_demo(path):
    """Writes the demo database to path (replacing it), through a temporary file and a rename."""
    tmp = path + ".tmp-%d" % os.getpid()
    if os.path.exists(tmp):
        os.remove(tmp)
    conn = sqlite3.connect(tmp)
    try:
        with conn:
            _create_table(conn, "all_types", ALL_TYPES_COLUMNS)
            _insert(conn, "all_types", ALL_TYPES_ROWS)
            conn.execute("CREATE VIEW v_all_types AS SELECT * FROM all_types")

            _create_table(conn, "number_forms", NUMBER_FORMS_COLUMNS)
            _insert(conn, "number_forms", NUMBER_FORMS_ROWS)

            _create_table(conn, "texts", [("id", "bigint"), ("label", "character varying"), ("body", "text")])
            _insert(conn, "texts", TEXT_ROWS)
            conn.execute("CREATE VIEW v_texts AS SELECT id, label, body FROM texts")

            _create_table(conn, "every_type", EVERY_TYPE_COLUMNS)
            _insert(conn, "every_type", EVERY_TYPE_ROWS)
            conn.execute("CREATE VIEW v_every_type AS SELECT * FROM every_type")

            _create_table(conn, "unicode_base", [("id", "bigint"), ("grp", "character varying"),
                                                 ("name", "character varying"), ("city_no", "integer")])
            _insert(conn, "unicode_base", UNICODE_ROWS)
            for grp in ("\u03a9", "\u04a9"):
                conn.execute('CREATE VIEW "unicode_%s" AS SELECT id, name AS "\u540d\u524d", '
                             'city_no AS "citt\u00e0" FROM unicode_base WHERE grp = \'%s\'' % (grp, grp))

            _create_table(conn, "empty_table", [("id", "bigint"), ("name", "character varying"),
                                                ("created", "date")])

            conn.execute("CREATE TABLE refserver_projects (name text)")
            _insert(conn, "refserver_projects", [(p,) for p in PROJECTS])
            conn.execute("CREATE TABLE refserver_remarks (object_name text, column_name text, remarks text)")
            _insert(conn, "refserver_remarks", REMARKS)
    finally:
        conn.close()
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: gen_demo.py OUT.sqlite\n")
        return 2
    build_demo(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
