#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
# One run at a time in build/: another one's configure and build would change
# the files and programs this run's CTest reads, and its tests would meet
# this run's in the places named for their programs. A second run waits
# until the first and every process of it are gone (they all hold the lock).
mkdir -p build
exec {lock}>>build/.testrun.lock
if ! flock -n "$lock"; then
    echo "Another test run in build/ ($(cat build/.testrun.lock 2>/dev/null)) is still going: waiting until it ends." >&2
    flock "$lock"
fi
echo "./test.sh, process $$, started $(date '+%F %T')" >build/.testrun.lock
zhq_install_packages
zhq_build
# Tests that need a throwaway account for the loopback sshd get it here when
# we run as root; elsewhere they skip and say why.
if [ "$(id -u)" -eq 0 ] && [ -x tests/fixtures/test-account.sh ]; then
    tests/fixtures/test-account.sh create
fi
export QT_QPA_PLATFORM=offscreen
# The tests end with this script however it ends, a Ctrl-C or a kill
# (scripts/runtests.sh).
exec scripts/runtests.sh build "$@"
