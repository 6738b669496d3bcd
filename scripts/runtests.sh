#!/usr/bin/env bash
# scripts/runtests.sh FOLDER [ctest arguments]: runs the tests of the build
# folder FOLDER with CTest (test.sh calls it after the build). The tests end
# with this script, however it ends.
#
# CTest runs in a session of its own, without a controlling terminal: no
# terminal can stop it or its tests (a read of the terminal, or a write with
# `stty tostop`, stops only a process of the terminal's session), and a test
# that opens /dev/tty gets an error in place of a terminal. This script stays
# in the terminal's job: a Ctrl-Z stops it alone, the tests run on (a pause
# would use up their time limits), and `fg` goes on waiting for them.
#
# A Ctrl-C ends the whole run: the running tests end as on any interrupt
# (their watchers end what they started and remove what they left), and no
# further test starts. The terminal's signals reach this script, not CTest's
# group, so that this script handles them whatever CTest itself does with
# them. A guard in CTest's group ends the run: it stops CTest, interrupts the
# tests, ends CTest, continues what was stopped (so that a stopped test gets
# the interrupt), and after a grace of 5 s terminates what is left (a test's
# child that ignores the interrupt, as every command a non-interactive shell
# starts with & does). The guard and the tests' watchers ignore both
# signals, and the watchers get a minute to do their work; whatever of the
# group is left then is killed, the guard last. The script waits until the
# group is gone and ends as the signal ends a command.
#
# A stop of CTest (kill -STOP) is not its end: this script runs without job
# control, so its wait returns only once CTest has ended, and CTest goes on
# once continued. Where the run is to end while its group is stopped, this
# script first continues whatever of the group but CTest was stopped, the
# guard included, so that the guard can end the run.
#
# The guard reads a pipe whose writing end only this script holds: a line
# "end" asks it to end the run, "done" to leave (the run ended by itself).
# The pipe closes however the script ends: a kill (SIGKILL, which a time
# limit sends to this script's process group) cannot be handled, and CTest's
# group, which the kill does not reach, would run on. On a close without a
# word the guard ends the run too. Should CTest end by a signal while this
# script runs (a kill of CTest alone), the tests it ran would run on as
# orphans: the script has the guard end them in the same way.
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 build-folder [ctest arguments]" >&2
    exit 2
fi
folder=$1
shift

# group_members GROUP: sets the array `members` to the processes other than
# this shell that run in the process group GROUP, each as PID:STATE (the
# state as /proc shows it: T for stopped). One that ended and waits to be
# collected is left out.
group_members() {
    local stat line state
    members=()
    for stat in /proc/[0-9]*/stat; do
        [ "$stat" != "/proc/$BASHPID/stat" ] || continue
        { read -r line <"$stat"; } 2>/dev/null || continue
        # The fields after the command name: state, parent, group.
        line=${line##*) }
        state=${line%% *}
        [ "$state" != Z ] || continue
        line=${line#* * }
        [ "${line%% *}" = "$1" ] || continue
        stat=${stat#/proc/}
        members+=("${stat%/stat}:$state")
    done
}

# group_runs GROUP: whether a process other than this shell runs in GROUP.
group_runs() {
    local members
    group_members "$1"
    [ ${#members[@]} -gt 0 ]
}

# group_ends GROUP SECONDS: whether no process but this shell runs in GROUP
# within SECONDS.
group_ends() {
    local end=$((${EPOCHREALTIME/[.,]/} + $2 * 1000000))
    while group_runs "$1"; do
        [ "${EPOCHREALTIME/[.,]/}" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# end_group RUN: ends CTest (RUN) and every process of its group, this shell
# last, as the header says.
end_group() {
    local run=$1
    kill -STOP "$run" 2>/dev/null || true
    kill -INT -- "-$run" 2>/dev/null || true
    kill -KILL "$run" 2>/dev/null || true
    kill -CONT -- "-$run" 2>/dev/null || true
    group_ends "$run" 5 && return 0
    kill -TERM -- "-$run" 2>/dev/null || true
    group_ends "$run" 60 && return 0
    kill -KILL -- "-$run"
}

# guard RUN: the guard of CTest's group RUN, reading the pipe from this
# script on its input. Being in that group, it keeps the group's number (and
# so CTest's) from naming any other process while it runs: they are
# signalled by it safely.
guard() {
    local run=$1 word=
    while read -r word; do
        case $word in
            done) exit 0 ;;
            end) break ;;
        esac
    done
    if [ "$word" != end ]; then
        # The script is gone. (A CTest that ended just before, which waits to
        # be collected, leaves nothing to end but its tests' watchers.)
        local stat=
        { read -r stat <"/proc/$run/stat"; } 2>/dev/null || true
        stat=${stat##*) }
        if [ -n "$stat" ] && [ "${stat%% *}" != Z ]; then
            echo "The test script ended while CTest ran: the running tests were ended, and no further test started." >&2 || true
        elif ! group_runs "$run"; then
            exit 0
        fi
    fi
    end_group "$run"
}

# session FOLDER [ctest arguments]: CTest's new session (this shell becomes
# CTest), with the guard beside it; the guard reads the pipe on this shell's
# input.
session() {
    local run=$$ folder=$1
    shift
    (
        trap '' INT TERM HUP QUIT
        guard "$run"
    ) <&0 >/dev/null &
    export -fn group_members group_runs group_ends end_group guard session
    exec ctest --test-dir "$folder" --output-on-failure -j "$(nproc)" "$@" </dev/null
}

run=
alive=
# tell_guard WORD: writes WORD to the guard ("end" or "done").
tell_guard() {
    trap '' PIPE
    [ -z "$alive" ] || { echo "$1" >&"$alive"; } 2>/dev/null || true
}
# end_run STATUS MESSAGE: has the guard end the run, waits until CTest's
# group is gone, and exits with STATUS.
end_run() {
    trap '' INT TERM HUP QUIT
    # A signal that comes before this script knows CTest's process: the
    # guard ends the run once this script is gone.
    if [ -n "$run" ]; then
        # What of the group was stopped goes on, the guard included; CTest
        # stays as it is until the guard stops it. (Stopped, a process ends
        # by no other means than a kill: its number names nothing else.)
        local members member
        group_members "$run"
        for member in "${members[@]}"; do
            [ "${member#*:}" = T ] && [ "${member%:*}" != "$run" ] || continue
            kill -CONT "${member%:*}" 2>/dev/null || true
        done
        tell_guard end
        # The wait returns once CTest is gone, and collects it. (Bash's note
        # that CTest was killed goes to /dev/null.)
        {
            while kill -0 "$run"; do wait "$run" || true; done
            local end=$((${EPOCHREALTIME/[.,]/} + 90000000))
            while kill -0 -- "-$run" && [ "${EPOCHREALTIME/[.,]/}" -lt "$end" ]; do sleep 0.1; done
        } 2>/dev/null || true
    fi
    echo "$2: the running tests were ended, and no further test started." >&2
    exit "$1"
}
# Set before CTest starts, so that no signal ends this script without them.
trap 'end_run 130 Interrupted' INT
trap 'end_run 129 Interrupted' HUP
trap 'end_run 131 Interrupted' QUIT
trap 'end_run 143 Interrupted' TERM

exec {out}>&1
# CTest and its guard, started as a coprocess (so this script holds the
# writing end of a pipe to the guard's input) that makes a session of its
# own: setsid does so in place, as the coprocess leads no process group, so
# that CTest's number is the one this script waits for. CTest reads nothing
# and writes to this script's output. It gets Ctrl-C and Ctrl-\ as this
# script got them (a shell without job control may start a command in the
# background with both ignored, which a test's shell could not undo). Its
# tests get none of this script's functions.
coproc RUN {
    trap - INT QUIT
    export -f group_members group_runs group_ends end_group guard session
    exec setsid "$BASH" -uc 'session "$@"' runtests "$folder" "$@" >&"$out" {out}>&-
}
# Bash closes its ends of a coprocess's pipes once the coprocess ends: this
# script keeps a copy of its own. (A CTest that ended before this line left
# its guard nothing to guard.)
[ -z "${RUN[1]:-}" ] || exec {alive}>&"${RUN[1]}"
run=$!
exec {out}>&-
status=0
wait "$run" || status=$?
# CTest ended by a signal (a kill of CTest alone) leaves the tests it ran.
[ "$status" -le 128 ] || end_run "$status" "CTest ended by signal $((status - 128))"
tell_guard done
exit "$status"
