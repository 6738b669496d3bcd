#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz (every library
# instrumented) and runs each for the given seconds (default 120), keeping
# its corpus in build-fuzz/corpus/<target>. A crash stops the script with the
# reproducer's path; run `build-fuzz/fuzz/<target> <file>` to see it again.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_logengine fuzz_filterfile fuzz_httpResponseReader fuzz_minisign)
# The build's packages, clang and its runtime libraries (libFuzzer and the
# sanitizers, only recommended by clang).
. scripts/deps.sh
zhq_install_packages $ZHQ_PACKAGES clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZHQ_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${targets[@]}"
for t in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$t
    mkdir -p "$corpus" build-fuzz/crashes
    seeds=()
    [ -d "tests/fuzz/seeds/$t" ] && seeds=("tests/fuzz/seeds/$t")
    echo "== $t for ${seconds}s"
    # One core: the engine's passes then run inline, which fuzzes faster
    # than handing each small input to a pool of workers.
    taskset -c "${ZHQ_FUZZ_CPU:-0}" build-fuzz/fuzz/"$t" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -max_len=65536 \
        -artifact_prefix=build-fuzz/crashes/"$t"- -print_final_stats=1 2>&1 | tail -n 12
done
