#!/usr/bin/env bash
# CPU use of a 5 s wait, and start-up time with the remote services unreachable.
# Usage: bench/waits_startup.sh [build-dir]   (build first: cmake --build build)
set -euo pipefail
build=${1:-"$(dirname "$0")/../build"}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/kestu_bench_waits"
ours=$("$build/bench/kestu_bench_startup")
bare=$("$build/bench/kestu_bench_startup" bare)
echo "start-up to window shown, services unreachable   ours: ${ours} s | bare window baseline: ${bare} s (target: within 0.3 s)"
