"""The pyodbc client of the end-to-end benchmark: connect, SELECT *, fetchall; the time of each phase and the peak
resident memory."""

import resource
import sys
import time

import pyodbc

connection, sql = sys.argv[1], sys.argv[2]
start = time.monotonic()
cn = pyodbc.connect(connection, autocommit=True)
connected = time.monotonic()
cur = cn.cursor().execute(sql)
executed = time.monotonic()
rows = cur.fetchall()
done = time.monotonic()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"pyodbc rows={len(rows)} connect_s={connected - start:.3f} execute_s={executed - connected:.3f} "
      f"fetch_s={done - executed:.3f} peak_mib={peak:.1f}")
