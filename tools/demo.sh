#!/usr/bin/env bash
# The driver's main job, end to end: builds the driver, starts the reference server on its demo
# database, registers the driver in a private unixODBC configuration and queries the server through
# the Driver Manager with isql and pyodbc. Everything stays inside build/demo; nothing of the
# machine's own ODBC configuration is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target kv7odbc

demo=$PWD/build/demo
rm -rf "$demo" && mkdir -p "$demo/programdata"
driver=$PWD/build/release/kv7odbc.so

python3 tools/refserver/refserver.py --port 0 --port-file "$demo/port" >"$demo/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do [ -s "$demo/port" ] && break; sleep 0.05; done
port=$(cat "$demo/port")

cat >"$demo/odbcinst.ini" <<INI
[Kestrova ODBC Driver]
Description=Kestrova ODBC Driver
Driver=$driver
Setup=$driver
INI
: >"$demo/odbc.ini"
export ODBCSYSINI=$demo ODBCINI=$demo/odbc.ini PROGRAMDATA=$demo/programdata
conn="DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=$port;UID=kv7user;PWD=kv7pass;"

echo "== reference server on 127.0.0.1:$port, driver $driver"
echo
echo "== isql: SELECT id, label, body FROM texts WHERE id <= 3"
echo "SELECT id, label, body FROM texts WHERE id <= 3" | isql -k "$conn" -b -v -c -d'|'
echo
echo "== pyodbc: every type of the demo database"
/usr/bin/python3 - "$conn" <<'PY'
import sys
import pyodbc

cn = pyodbc.connect(sys.argv[1], autocommit=True)
cur = cn.cursor()
cur.execute("SELECT * FROM all_types ORDER BY id")
print(" | ".join(f"{d[0]}:{d[1].__name__}" for d in cur.description))
for row in cur.fetchall():
    print(" | ".join(repr(v) for v in row))
print()
print("views:", ", ".join(t.table_name for t in cn.cursor().tables()))
print("non-ASCII:", cn.cursor().execute("SELECT body FROM texts WHERE label = 'bmp'").fetchval())
cn.close()
PY
echo
echo "== done (log files in $demo/programdata/Kestrova/KestrovaODBCLogs)"
