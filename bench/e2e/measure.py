"""Runs the end-to-end benchmark's processes, each as a whole process the way a user starts it, and prints their
figures and the ratios against the floor. run.sh sets everything up and calls this.

    measure.py --client BIN --pyodbc SCRIPT --answer ANSWER.gz --connection CONN
               --tiny-answer TINY.gz --tiny-connection CONN [--peer-connection CONN] [--runs N] [--sql SQL]

Every figure is the median of --runs rounds; in each round the processes run one after the other, and a ratio
is taken within the round (so that a drift of the machine's speed between rounds cancels out) before its
median is taken. Wall time and peak resident memory come from the operating system's accounting of the
finished child; the phase split and the resident memory after connecting come from the client itself.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

MIB = 1048576.0


def run(cmd):
    """Runs cmd to its end: wall seconds, peak resident MiB and the key=value figures of its last output line."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    proc.stdout.close()
    if proc.returncode != 0:
        sys.exit("%s exited with %d" % (cmd[0], proc.returncode))
    lines = out.decode().split()
    figures = dict(word.split("=", 1) for word in lines if "=" in word)
    figures["wall_s"] = wall
    figures["rss_mib"] = usage.ru_maxrss / 1024.0
    return figures


def median(rounds, key):
    return statistics.median(float(r[key]) for r in rounds)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--client", required=True)
    p.add_argument("--pyodbc", required=True)
    p.add_argument("--answer", required=True)
    p.add_argument("--connection", required=True)
    p.add_argument("--tiny-answer", required=True)
    p.add_argument("--tiny-connection", required=True)
    p.add_argument("--peer-connection", help="the same rows through another driver, for comparison")
    p.add_argument("--sql", default="SELECT * FROM large")
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()

    cases = [
        ("floor", [args.client, "--floor", args.answer]),
        ("c_row", [args.client, "--odbc", args.connection, args.sql, "1"]),
        ("c_rowset", [args.client, "--odbc", args.connection, args.sql, "1000"]),
        ("pyodbc", [sys.executable, args.pyodbc, args.connection, args.sql]),
    ]
    if args.peer_connection:
        cases += [
            ("c_row_peer", [args.client, "--odbc", args.peer_connection, args.sql, "1"]),
            ("pyodbc_peer", [sys.executable, args.pyodbc, args.peer_connection, args.sql]),
        ]
    tiny_cases = [
        ("floor", [args.client, "--floor", args.tiny_answer]),
        ("c_rowset", [args.client, "--odbc", args.tiny_connection, args.sql, "1000"]),
    ]
    for _, cmd in cases + tiny_cases:  # warm-up: page cache, the driver's first load
        run(cmd)
    rounds = {name: [] for name, _ in cases}
    tiny = {name: [] for name, _ in tiny_cases}
    for _ in range(args.runs):
        for name, cmd in cases:
            rounds[name].append(run(cmd))
        for name, cmd in tiny_cases:
            tiny[name].append(run(cmd))

    load = os.getloadavg()
    floor = rounds["floor"][0]
    cells, cell_bytes = int(floor["cells"]), float(floor["cell_utf16_mib"]) * MIB
    print("machine: %d processors, load average %.2f %.2f %.2f; median of %d rounds, whole processes"
          % (os.cpu_count(), load[0], load[1], load[2], args.runs))
    print("answer: %s rows, %d cells; gzip %.1f MiB, UTF-8 text %.1f MiB, UTF-16 text %.1f MiB, UTF-16 of the cells "
          "%.1f MiB" % (rounds["c_row"][0]["rows"], cells, float(floor["gzip_mib"]), float(floor["utf8_mib"]),
                        float(floor["utf16_mib"]), cell_bytes / MIB))
    labels = {
        "floor": "floor: streaming inflate + UTF-8 -> UTF-16",
        "c_row": "C client, bound SQL_C_CHAR, one row per SQLFetch",
        "c_rowset": "C client, bound SQL_C_CHAR, rowsets of 1000",
        "pyodbc": "pyodbc fetchall",
        "c_row_peer": "peer (PostgreSQL's driver): C client, one row",
        "pyodbc_peer": "peer (PostgreSQL's driver): pyodbc fetchall",
    }
    print("%-50s %8s %8s  %s" % ("process", "wall s", "peak MiB", "connect / execute / fetch s"))
    for name, _ in cases:
        rs = rounds[name]
        split = ""
        if "execute_s" in rs[0]:
            split = "%.3f / %.3f / %.3f" % (median(rs, "connect_s"), median(rs, "execute_s"), median(rs, "fetch_s"))
        print("%-50s %8.3f %8.1f  %s" % (labels[name], median(rs, "wall_s"), median(rs, "rss_mib"), split))

    def ratio(name, base="floor"):
        return statistics.median(r["wall_s"] / f["wall_s"] for r, f in zip(rounds[name], rounds[base]))

    tiny_floor = tiny["floor"][0]
    tiny_cells = int(tiny_floor["cells"])
    tiny_text = float(tiny_floor["cell_utf16_mib"]) * MIB
    tr = tiny["c_rowset"]
    beyond = (median(tr, "rss_mib") - median(tr, "baseline_mib")) * MIB - tiny_text
    print("tiny cells: %s rows of \"1|1\", %d cells, gzip %.2f MiB, UTF-8 text %.1f MiB; C client (rowsets of 1000) "
          "%.3f s, peak %.1f MiB, %.1f MiB after connecting"
          % (tr[0]["rows"], tiny_cells, float(tiny_floor["gzip_mib"]), float(tiny_floor["utf8_mib"]),
             median(tr, "wall_s"), median(tr, "rss_mib"), median(tr, "baseline_mib")))
    print("goals:")
    goals = [
        ("C client, one row per SQLFetch / floor", ratio("c_row"), "<= 2.0"),
        ("C client, rowsets of 1000 / floor", ratio("c_rowset"), "<= 2.0"),
        ("pyodbc fetchall / floor", ratio("pyodbc"), "<= 6"),
        ("C client peak memory / UTF-16 of the cells", median(rounds["c_row"], "rss_mib") * MIB / cell_bytes,
         "<= 1.3"),
        ("tiny cells: bytes per cell beyond the text", beyond / max(tiny_cells, 1), "<= 6"),
    ]
    if args.peer_connection:
        goals += [
            ("pyodbc fetchall / the same through the peer", ratio("pyodbc", "pyodbc_peer"), "<= 0.7"),
            ("C client, one row / the same through the peer", ratio("c_row", "c_row_peer"), "none"),
        ]
    for label, value, goal in goals:
        print("  %-50s %6.2f  (goal %s)" % (label, value, goal))


if __name__ == "__main__":
    main()
