"""The pyodbc client of the end-to-end benchmark: SELECT * and fetchall, rows per second and peak memory."""

import resource
import sys
import time

import pyodbc

connection, sql = sys.argv[1], sys.argv[2]
cn = pyodbc.connect(connection, autocommit=True)
start = time.monotonic()
cur = cn.cursor().execute(sql)
executed = time.monotonic()
rows = cur.fetchall()
done = time.monotonic()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"pyodbc rows={len(rows)} execute_s={executed - start:.3f} fetch_s={done - executed:.3f} "
      f"total_s={done - start:.3f} rows_per_s={len(rows) / (done - start):.0f} peak_mib={peak:.0f}")
