#!/usr/bin/env bash
# Time to open the apps manager on 300 catalogue records in 8 groups, beside a bare window.
# Usage: bench/apps_manager.sh [build-dir]   (build first: cmake --build build)
set -euo pipefail
build=${1:-"$(dirname "$0")/../build"}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/kestu_bench_apps_manager"
