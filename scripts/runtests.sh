#!/usr/bin/env bash
# scripts/runtests.sh FOLDER [ctest arguments]: runs the tests of the build
# folder FOLDER with CTest (test.sh calls it after the build). The tests end
# with this script, however it ends.
#
# A Ctrl-C ends the whole run: the running tests end as on any interrupt
# (their watchers end what they started and remove what they left), and no
# further test starts. CTest runs in a process group of its own, which the
# terminal's signals do not reach, so that this script handles them whatever
# CTest itself does with them: it stops CTest, interrupts the tests, ends
# CTest, waits until the group's last process (a watcher) is done, and ends
# as the signal ends a command.
#
# A kill (SIGKILL, which a time limit sends to this script's process group)
# cannot be handled: the script is gone at once, and CTest's group, which the
# kill does not reach, would run on. So a guard in CTest's group watches the
# script: it reads a pipe whose writing end only this script holds, which
# closes however the script ends. Should CTest still run then, the guard ends
# the run as a Ctrl-C does (stops CTest, interrupts the tests, ends CTest).
# The guard ignores the interrupt it sends, and leaves once CTest is gone.
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 build-folder [ctest arguments]" >&2
    exit 2
fi
folder=$1
shift

# guard RUN: the guard of CTest's group RUN, reading the pipe from this
# script on its input. Being in that group, it keeps its number from naming
# any other process while it runs, so CTest is signalled by it safely.
guard() {
    local run=$1
    while read -r _; do :; done
    # A CTest that has ended (one that waits to be collected included) takes
    # the signals harmlessly, and nothing else has its number.
    kill -0 "$run" 2>/dev/null || exit 0
    kill -STOP "$run" 2>/dev/null || true
    kill -INT -- "-$run" 2>/dev/null || true
    kill -KILL "$run" 2>/dev/null || true
    echo "The test script ended while CTest ran: the running tests were ended, and no further test started." >&2
}

run=
alive=
end_run() {
    trap '' INT TERM HUP QUIT
    # A signal that comes before this script knows CTest's process: the
    # guard ends the run once this script is gone.
    if [ -n "$run" ]; then
        kill -STOP "$run" 2>/dev/null || true
        kill -INT -- "-$run" 2>/dev/null || true
        # A wait returns on any change of CTest's state, the stop included:
        # CTest is collected once it is gone. The guard leaves once its pipe
        # is closed and CTest gone. (Bash's note that CTest was killed goes
        # to /dev/null.)
        {
            kill -KILL "$run"
            while kill -0 "$run"; do wait "$run" || true; done
            [ -z "$alive" ] || exec {alive}>&-
            for _ in $(seq 1200); do
                kill -0 -- "-$run" || break
                sleep 0.1
            done
        } 2>/dev/null || true
    fi
    echo "Interrupted: the running tests were ended, and no further test started." >&2
    exit "$1"
}
# Set before CTest starts, so that no signal ends this script without them.
trap 'end_run 130' INT
trap 'end_run 129' HUP
trap 'end_run 131' QUIT
trap 'end_run 143' TERM

exec {out}>&1
set -m
# CTest and its guard, a job of their own (so a group of their own): CTest
# reads nothing and writes to this script's output; the guard reads the
# pipe that bash makes to a coprocess's input.
coproc RUN {
    run=$BASHPID
    (trap '' INT TERM HUP QUIT; guard "$run") <&0 >/dev/null {out}>&- &
    exec ctest --test-dir "$folder" --output-on-failure -j "$(nproc)" "$@" </dev/null >&"$out" {out}>&-
}
# Bash closes its ends of a coprocess's pipes once the coprocess stops or
# ends: this script keeps a copy of its own. (A CTest that ended before this
# line left its guard nothing to guard.)
[ -z "${RUN[1]:-}" ] || exec {alive}>&"${RUN[1]}"
run=$!
exec {out}>&-
status=0
wait "$run" || status=$?
exit "$status"
