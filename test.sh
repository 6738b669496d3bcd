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
# The tests end with this script however it ends, a Ctrl-C or a kill
# (scripts/runtests.sh).
exec scripts/runtests.sh build "$@"
