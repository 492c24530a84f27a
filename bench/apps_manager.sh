#!/usr/bin/env bash
# Opening the apps manager from the panel's button on 300 catalogue records in 8 groups, the
# catalogue refresh from a local server included, and the GUI thread's longest stall while the
# pages fetch their images. The figures come from inside the program (the click path cannot be
# timed from outside); the local server is its own, on a free port.
# Usage: bench/apps_manager.sh [build dir]   (builds nothing: build first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
bin=$build/bench/kestu_bench_apps_manager
bench_need_bin "$bin"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bench_work apps-manager

"$bin" >"$work/out.txt"
grep -v '^median_ms ' "$work/out.txt"
median=$(sed -n 's/^median_ms //p' "$work/out.txt")
[[ -n $median ]] || { echo "the program gave no median" >&2; exit 1; }
bench_line "$(bench_le "$median" 299.999)" "median $median ms (target: under 300 ms)"
bench_end
