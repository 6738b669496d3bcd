#!/usr/bin/env bash
# Installs what is needed, builds, and starts Talvenor (arguments pass through).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
zhq_install_packages
zhq_build
hive="${ZHQ_REGISTRY:-${XDG_CONFIG_HOME:-$HOME/.config}/Corvalis/ZHQ/registry.db}"
if [ ! -f "$hive" ]; then
    # First run: what a setup program would have done, once.
    build/bin/zhq /SetSecurityFlag
fi
exec build/bin/zhq "$@"
