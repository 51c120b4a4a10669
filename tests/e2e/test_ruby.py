"""Ruby's ruby-odbc, which reads rows with SQLFetchScroll(SQL_FETCH_NEXT) and prepares before it executes."""

import json
import os
import subprocess
import unittest

import kv7e2e

server = kv7e2e.module_server(__name__)
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ruby_odbc_rows.rb")
# Debian's ruby-odbc module does not pull in the Driver Manager's libraries by itself.
ENV = dict(os.environ, LD_PRELOAD="libodbc.so.2:libodbcinst.so.2")


def ruby_rows(sql, mode="run"):
    run = subprocess.run(["ruby", SCRIPT, server.conn_str(), sql, mode], env=ENV, capture_output=True, text=True,
                         timeout=120)
    if run.returncode != 0:
        raise AssertionError(run.stderr + run.stdout)
    return json.loads(run.stdout)


class RubyOdbc(unittest.TestCase):
    def test_every_row_is_read(self):
        for mode in ("run", "prepare"):
            with self.subTest(mode=mode):
                before = server.requests()
                answer = ruby_rows("SELECT id, label FROM texts WHERE id <= 3 ORDER BY id", mode)
                self.assertEqual(answer["columns"], ["id", "label"])
                self.assertEqual(answer["rows"], [[1, "plain"], [2, "pipe"], [3, "quote"]])
                self.assertEqual(server.requests() - before, 1)

    def test_an_empty_result_reads_no_row(self):
        self.assertEqual(ruby_rows("SELECT * FROM empty_table")["rows"], [])

    def test_non_ascii_and_long_texts_read_exactly(self):
        # ruby-odbc sizes its buffer from the display size and keeps the whole length the driver reports,
        # so a size in characters would cut a short non-ASCII text and hand out bytes past it.
        for sql, rows in ((kv7e2e.SHORT_TEXTS_SQL, kv7e2e.SHORT_TEXTS), (kv7e2e.LONG_TEXTS_SQL, kv7e2e.LONG_TEXTS)):
            with self.subTest(sql=sql):
                self.assertEqual(ruby_rows(sql)["rows"], [list(r) for r in rows])


if __name__ == "__main__":
    unittest.main()
