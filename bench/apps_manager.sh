#!/usr/bin/env bash
# Opening the apps manager from the panel's button on 300 catalogue records in 8 groups, the
# catalogue refresh from a local server included, and the GUI thread's longest stall while the
# pages fetch their images.
# Usage: bench/apps_manager.sh [build-dir]   (build first: cmake --build build)
set -euo pipefail
build=${1:-"$(dirname "$0")/../build"}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/kestu_bench_apps_manager"
