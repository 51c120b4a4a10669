#!/usr/bin/env bash
# End-to-end benchmark: a C client and pyodbc fetch a whole table through unixODBC and the driver from the
# reference server, which serves a precomputed answer so that the server costs nothing, timed as whole
# processes (start, connect, execute, fetch, exit) against the floor: a process that inflates the same answer
# and decodes it to UTF-16 as it streams. A second answer of many tiny cells ("1|1" lines) measures what a
# cell costs beyond its text. Where PostgreSQL and its ODBC driver are installed (tools/install-deps.sh
# --bench, which this script runs, installs them), the same rows are also fetched from a throwaway
# PostgreSQL server through its driver, as a peer.
#
#   bench/e2e/run.sh [ROWS] [TINY_ROWS]
#
# ROWS: rows of the 8-column table (default 1000000). TINY_ROWS: "1|1" lines of the tiny-cells answer (default
# 16777216, 64 MiB of text; 67108864 makes 256 MiB). RUNS (environment): rounds to take the median of (default
# 3). The driver and the client are built as Release in build/bench; answers are kept in build/bench-data.
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-1000000}
tiny_rows=${2:-16777216}
build=$PWD/build/bench
tools/install-deps.sh --bench >/dev/null
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target kv7odbc bench_e2e_odbc_fetch >/dev/null

data=$PWD/build/bench-data
mkdir -p "$data"
answer=$data/answer_$rows.gz
tiny=$data/tiny_$tiny_rows.gz
[ -s "$answer" ] || python3 tools/refserver/gen_large.py --rows "$rows" --answer "$answer"
[ -s "$tiny" ] || python3 tools/refserver/gen_large.py --rows "$tiny_rows" --tiny --answer "$tiny"

work=$(mktemp -d)
servers=()
pg=""
as_postgres() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$pg" ] || as_postgres "$pg_bin/pg_ctl" -D "$pg/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work" ${pg:+"$pg"}
}
trap cleanup EXIT
# Starts a reference server serving answer $1; its port is written to $work/$2.
serve() {
  python3 tools/refserver/refserver.py --port 0 --port-file "$work/$2" --answer-file "$1" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 1 200); do [ -s "$work/$2" ] && return; sleep 0.05; done
  echo "the reference server did not start" >&2
  exit 1
}
serve "$answer" port
serve "$tiny" tiny_port
printf '[Kestrova ODBC Driver]\nDriver=%s\n' "$build/kv7odbc.so" >"$work/odbcinst.ini"
: >"$work/odbc.ini"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini PROGRAMDATA=$work
connection() { echo "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=$(cat "$work/$1");UID=kv7user;PWD=kv7pass;"; }

# The peer: a PostgreSQL server of its own on a Unix socket, holding the same rows in the columns' own types.
peer=()
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
psqlodbc=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -1)
if [ -n "$pg_bin" ] && [ -n "$psqlodbc" ]; then
  pg=$(mktemp -d)
  chmod 755 "$pg"
  [ "$(id -u)" -ne 0 ] || chown postgres "$pg"
  as_postgres "$pg_bin/initdb" -D "$pg/data" -A trust -U bench >/dev/null
  as_postgres "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/log" -w -o "-k $pg -c listen_addresses=''" start >/dev/null
  psql=("$pg_bin/psql" -q -h "$pg" -U bench -d postgres -v ON_ERROR_STOP=1)
  "${psql[@]}" -c "CREATE TABLE large (id bigint, n_int integer, n_num numeric, n_dbl double precision,
                   s_code character varying, s_name text, d_day date, ts_event timestamp with time zone)"
  python3 - "$rows" <<'EOF' | "${psql[@]}" -c "COPY large FROM STDIN (FORMAT csv)"
import csv, sys
sys.path.insert(0, "tools/refserver")
import gen_large
out = csv.writer(sys.stdout, lineterminator="\n")
for i in range(1, int(sys.argv[1]) + 1):
    out.writerow([int(v) if isinstance(v, float) and v.is_integer() else v for v in gen_large.row(i)])
EOF
  "${psql[@]}" -c "VACUUM ANALYZE large"
  printf '[PostgreSQL]\nDriver=%s\n' "$psqlodbc" >>"$work/odbcinst.ini"
  peer=(--peer-connection "DRIVER={PostgreSQL};SERVERNAME=$pg;PORT=5432;DATABASE=postgres;UID=bench;")
fi

/usr/bin/python3 bench/e2e/measure.py --runs "${RUNS:-3}" --client "$build/bench/e2e/bench_e2e_odbc_fetch" \
  --pyodbc bench/e2e/pyodbc_fetch.py --answer "$answer" --connection "$(connection port)" \
  --tiny-answer "$tiny" --tiny-connection "$(connection tiny_port)" "${peer[@]}"
