#!/usr/bin/env bash
# scripts/runtests.sh FOLDER [ctest arguments]: runs the tests of the build
# folder FOLDER with CTest (test.sh calls it after the build).
#
# A Ctrl-C ends the whole run: the running tests end as on any interrupt
# (their watchers end what they started and remove what they left), and no
# further test starts. CTest runs in a process group of its own, which the
# terminal's signals do not reach, so that this script handles them whatever
# CTest itself does with them: it stops CTest, interrupts the tests, ends
# CTest, waits until the group's last process (a watcher) is done, and ends
# as the signal ends a command.
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 build-folder [ctest arguments]" >&2
    exit 2
fi
folder=$1
shift
set -m
ctest --test-dir "$folder" --output-on-failure -j "$(nproc)" "$@" </dev/null &
run=$!
end_run() {
    trap '' INT TERM HUP QUIT
    kill -STOP "$run" 2>/dev/null || true
    kill -INT -- "-$run" 2>/dev/null || true
    { kill -KILL "$run" && wait "$run"; } 2>/dev/null || true
    for _ in $(seq 1200); do
        kill -0 -- "-$run" 2>/dev/null || break
        sleep 0.1
    done
    echo "Interrupted: the running tests were ended, and no further test started." >&2
    exit "$1"
}
trap 'end_run 130' INT
trap 'end_run 129' HUP
trap 'end_run 131' QUIT
trap 'end_run 143' TERM
wait "$run"
