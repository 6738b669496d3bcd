#!/usr/bin/env bash
# Installs what is needed, builds, and starts Talvenor (arguments pass through).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
zhq_install_packages
zhq_build $ZHQ_PROGRAM_TARGETS
exec build/bin/zhq "$@"
