#!/bin/sh
# Starts the reference server in the background on a free loopback port, or stops it.
#   refserver_ctl.sh start RUN_DIR PYTHON REFSERVER [server options...]
#   refserver_ctl.sh stop RUN_DIR
# The chosen port goes to RUN_DIR/port, the process id to RUN_DIR/pid, the server's output to RUN_DIR/server.log.
set -eu

command=$1
dir=$2

case "$command" in
start)
    python=$3
    server=$4
    shift 4
    if [ -f "$dir/pid" ]; then
        kill "$(cat "$dir/pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    # The server must not hold ctest's output pipes open, or ctest waits for it to end.
    setsid "$python" "$server" --host 127.0.0.1 --port 0 --port-file "$dir/port" "$@" \
        </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    tries=0
    while [ ! -s "$dir/port" ]; do
        if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
            echo "refserver_ctl: the reference server ended before it listened:"
            cat "$dir/server.log"
            exit 1
        fi
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ]; then
            echo "refserver_ctl: the reference server did not start within 60 seconds"
            kill "$(cat "$dir/pid")" 2>/dev/null || true
            exit 1
        fi
        sleep 0.1
    done
    echo "refserver_ctl: reference server (pid $(cat "$dir/pid")) on 127.0.0.1:$(cat "$dir/port")"
    ;;
stop)
    if [ -f "$dir/pid" ]; then
        pid=$(cat "$dir/pid")
        kill "$pid" 2>/dev/null || true
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/pid" "$dir/port"
        echo "refserver_ctl: reference server stopped"
    fi
    ;;
*)
    echo "usage: refserver_ctl.sh start RUN_DIR PYTHON REFSERVER [options] | stop RUN_DIR" >&2
    exit 2
    ;;
esac
