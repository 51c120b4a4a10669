#!/usr/bin/env bash
# End-to-end benchmark: a C client and pyodbc fetch a whole table through unixODBC and the driver from
# the reference server, which serves a precomputed answer so that the server costs nothing; beside
# them, the floor (inflate and decode of the same answer).
#
#   bench/e2e/run.sh [ROWS]      (default 1000000; builds build/release first)
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-1000000}
build=$PWD/build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target kv7odbc bench_e2e_odbc_fetch >/dev/null

data=$PWD/build/bench-data
mkdir -p "$data"
answer=$data/answer_$rows.gz
[ -s "$answer" ] || python3 tools/refserver/gen_large.py --rows "$rows" --answer "$answer"

work=$(mktemp -d)
python3 tools/refserver/refserver.py --port 0 --port-file "$work/port" --answer-file "$answer" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
printf '[Kestrova ODBC Driver]\nDriver=%s\n' "$build/kv7odbc.so" >"$work/odbcinst.ini"
: >"$work/odbc.ini"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini PROGRAMDATA=$work
conn="DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=$(cat "$work/port");UID=kv7user;PWD=kv7pass;"

echo "rows: $rows"
"$build/bench/e2e/bench_e2e_odbc_fetch" --floor "$answer"
"$build/bench/e2e/bench_e2e_odbc_fetch" --odbc "$conn" "SELECT * FROM large"
/usr/bin/python3 bench/e2e/pyodbc_fetch.py "$conn" "SELECT * FROM large"
