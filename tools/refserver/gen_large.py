#!/usr/bin/python3
"""Builds a large table for benchmarks, and the answer the server sends for it.

    python3 tools/refserver/gen_large.py --rows N --db OUT.sqlite [--answer OUT.gz] [--table large]
    python3 tools/refserver/gen_large.py --rows N --answer OUT.gz
    python3 tools/refserver/gen_large.py --rows N --tiny --answer OUT.gz

The table has N rows and 8 columns (row i counts from 1; values depend on i only):

    id       bigint                    i
    n_int    integer                   (i * 7919) % 1000000
    n_num    numeric                   (i * 37) % 100000 + (i % 100) / 100      e.g. 12345.67, 12345 when i % 100 = 0
    n_dbl    double precision          i / 8                                    e.g. 0.125, 1
    s_code   character varying         "K" + ((i * 13) % 10000) in 4 digits     e.g. K0013
    s_name   text                      WORDS[i % 8] + "-" + (i % 97)            e.g. beta-1
    d_day    date                      2020-01-01 + (i % 3650) days
    ts_event timestamp with time zone  2020-01-01 00:00:00 + i * 61.001 s, with the offset +08; trailing zeros of
                                       the fraction are dropped and a zero fraction is left out

--answer writes the gzip answer of "SELECT * FROM <table>" exactly as the server sends it (header row, "|", "NULL",
the same renderer and compressor), for refserver.py --answer-file. Without --db the table is built in a temporary
file that is removed afterwards.

--tiny writes instead the answer of a table of many tiny cells: two integer columns a and b, every cell 1, so N
lines "1|1" after the header (4 bytes of text a row). It is built straight, without a database.
"""

import argparse
import datetime
import os
import shutil
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import refserver  # noqa: E402

WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]

COLUMNS = [
    ("id", "bigint"),
    ("n_int", "integer"),
    ("n_num", "numeric"),
    ("n_dbl", "double precision"),
    ("s_code", "character varying"),
    ("s_name", "text"),
    ("d_day", "date"),
    ("ts_event", "timestamp with time zone"),
]

_DAY0 = datetime.date(2020, 1, 1)
_TS0 = datetime.datetime(2020, 1, 1)


def timestamp_text(i):
    millis = i * 61001
    t = _TS0 + datetime.timedelta(milliseconds=millis)
    frac = ("%03d" % (millis % 1000)).rstrip("0")
    return t.strftime("%Y-%m-%d %H:%M:%S") + ("." + frac if frac else "") + "+08"


def row(i):
    return (
        i,
        (i * 7919) % 1000000,
        (((i * 37) % 100000) * 100 + i % 100) / 100,
        i / 8,
        "K%04d" % ((i * 13) % 10000),
        "%s-%d" % (WORDS[i % 8], i % 97),
        (_DAY0 + datetime.timedelta(days=i % 3650)).isoformat(),
        timestamp_text(i),
    )


def build_table(path, rows, table="large"):
    conn = sqlite3.connect(path)
    try:
        with conn:
            conn.execute('DROP TABLE IF EXISTS "%s"' % table)
            conn.execute('CREATE TABLE "%s" (%s)' % (table, ", ".join('"%s" %s' % c for c in COLUMNS)))
            conn.executemany('INSERT INTO "%s" VALUES (?, ?, ?, ?, ?, ?, ?, ?)' % table,
                             (row(i) for i in range(1, rows + 1)))
    finally:
        conn.close()


def write_answer(db_path, out_path, table="large"):
    """The server's gzip answer of SELECT * on the table, written chunk by chunk through a temporary file."""
    conn = refserver.open_db(db_path)
    tmp = "%s.tmp-%d" % (out_path, os.getpid())
    try:
        result = refserver.run_query(conn, 'SELECT * FROM "%s"' % table)
        with open(tmp, "wb") as f:
            for chunk in refserver.gzip_chunks(refserver.csv_chunks(result)):
                f.write(chunk)
        os.replace(tmp, out_path)
    finally:
        conn.close()
        if os.path.exists(tmp):
            os.remove(tmp)


def write_tiny_answer(out_path, rows):
    """The server's gzip answer of SELECT * on a table of `rows` rows of two integer columns, every cell 1."""
    block = 65536

    def chunks():
        yield b"a|b\n"
        full, rest = divmod(rows, block)
        line_block = b"1|1\n" * block
        for _ in range(full):
            yield line_block
        if rest:
            yield b"1|1\n" * rest

    tmp = "%s.tmp-%d" % (out_path, os.getpid())
    try:
        with open(tmp, "wb") as f:
            for chunk in refserver.gzip_chunks(chunks()):
                f.write(chunk)
        os.replace(tmp, out_path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def main(argv=None):
    p = argparse.ArgumentParser(description="Large table and precomputed answer for benchmarks.")
    p.add_argument("--rows", type=int, required=True)
    p.add_argument("--db", help="SQLite database to create or add the table to")
    p.add_argument("--answer", help="gzip answer file of SELECT * on the table")
    p.add_argument("--table", default="large")
    p.add_argument("--tiny", action="store_true", help="the answer of many tiny cells instead (with --answer only)")
    args = p.parse_args(argv)
    if args.rows < 0:
        p.error("--rows must be >= 0")
    if args.tiny:
        if args.db or not args.answer:
            p.error("--tiny goes with --answer alone")
        write_tiny_answer(args.answer, args.rows)
        return 0
    if not args.db and not args.answer:
        p.error("give --db, --answer or both")
    tmpdir = None
    try:
        db = args.db
        if not db:
            tmpdir = tempfile.mkdtemp(prefix="gen_large-")
            db = os.path.join(tmpdir, "large.sqlite")
        build_table(db, args.rows, args.table)
        if args.answer:
            write_answer(db, args.answer, args.table)
    finally:
        if tmpdir:
            shutil.rmtree(tmpdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
