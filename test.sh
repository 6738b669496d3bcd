#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
zhq_install_packages
zhq_build
# Tests that need a throwaway account for the loopback sshd get it here when
# we run as root; elsewhere they skip and say why.
if [ "$(id -u)" -eq 0 ] && [ -x tests/fixtures/test-account.sh ]; then
    tests/fixtures/test-account.sh create
fi
export QT_QPA_PLATFORM=offscreen
# A Ctrl-C ends the whole run: the running tests end as on any interrupt
# (their watchers end what they started and remove what they left), and no
# further test starts. CTest runs in a process group of its own, which the
# terminal's signals do not reach, so that this script handles them whatever
# CTest itself does with them: it stops CTest, interrupts the tests, ends
# CTest, waits until the group's last process (a watcher) is done, and ends
# as the signal ends a command.
set -m
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@" </dev/null &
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
