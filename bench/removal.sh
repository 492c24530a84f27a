#!/usr/bin/env bash
# Removing an app of 20,000 files from its card beside rm -rf of a copy, and the status
# timer's lateness meanwhile.
# Usage: bench/removal.sh [build-dir]   (build first: cmake --build build)
set -euo pipefail
build=${1:-"$(dirname "$0")/../build"}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/kestu_bench_removal"
