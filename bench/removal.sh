#!/usr/bin/env bash
# Removing an app of 20,000 files from its card in the apps manager, the main window behind it,
# beside "rm -rf" of a copy of the same tree; and the status timer's lateness meanwhile (it
# ticks ten times a second here, each tick a real one).
# Usage: bench/removal.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_removal and
# bench/kestu_bench_archive. Ours: the window and the apps manager come up untimed; the timed
# part runs from the order to click until the removal has ended. Timing as bench/lib.sh says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-5}
bin=$build/bench/kestu_bench_removal
tree=$build/bench/kestu_bench_archive
bench_need_runs "$runs"
bench_need_bin "$bin" "$tree"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bench_work removal

echo "laying out the test data in $work ..."
"$tree" tree "$work/app" 20000 $((20 * 1024 * 1024)) text >/dev/null

fresh() {
    bench_reap
    if [[ $1 == ours ]]; then
        rm -rf "$work/root"
        mkdir -p "$work/root/apps"
        cp -a "$work/app" "$work/root/apps/big"
        bench_spawn ready "$bin" "$work/root"
    else
        rm -rf "$work/copy"
        cp -a "$work/app" "$work/copy"
    fi
}
late=()
ours() {
    bench_say go
    bench_hear || return 1
    read -r status _ lateness <<<"$bench_heard"
    [[ $status == "done" ]] || return 1
    late+=("$lateness")
}
baseline() { rm -rf "$work/copy"; }
bench_alternate "$runs" fresh ours baseline
bench_reap
bench_report "removing an app of 20,000 files" "ours, from its card" "rm -rf of a copy" 2
worst=$(bench_max "${late[@]}")
bench_line "$(bench_le "$worst" 49.999)" \
    "status timer (100 ms period) during the removals: at most $worst ms late (target: under 50 ms)"
bench_end
