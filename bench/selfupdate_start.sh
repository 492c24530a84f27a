#!/usr/bin/env bash
# The start that follows a self-update, beside a start without one: the time from starting the
# program until its main window has started up and is shown, on a root that a 100 MB
# self-update has just been applied to (its replaced files, 46 of 2 MB and 3000 of text, wait in
# kestu/kestu_del for this start to remove them) and on a copy of the same root as it was before
# the update. The update itself is applied untimed before each of our runs.
#
# Usage: bench/selfupdate_start.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_panel,
# bench/kestu_bench_selfupdate and bench/kestu_bench_archive. Every remote service points at a
# closed local port, so neither start waits on the network. Timing as bench/lib.sh says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-5}
panel=$build/bench/kestu_bench_panel
apply=$build/bench/kestu_bench_selfupdate
tree=$build/bench/kestu_bench_archive
bench_need_runs "$runs"
bench_need_bin "$panel" "$apply" "$tree"
bench_need zip sha256sum
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bench_work selfupdate-start

# layout <dir> <seed>: program-like files that do not compress and text that does, the same
# paths for every seed.
layout() {
    "$tree" tree "$1/Kestu.app/Contents/Frameworks" 46 $((92 * 1024 * 1024)) noise "$2" >/dev/null
    "$tree" tree "$1/apps/docs" 3000 $((60 * 1024 * 1024)) text "$(($2 + 1))" >/dev/null
}
echo "laying out the test data in $work ..."
layout "$work/installed" 7
mkdir -p "$work/installed/kestu/data" "$work/installed/kestu/json"
layout "$work/payload" 70
(cd "$work/payload" && zip -q -r "$work/update.zip" .)
rm -rf "$work/payload"
zip=$work/update.zip
sha=$(sha256sum "$zip" | cut -d' ' -f1)
echo "self-update archive: $(bench_mb "$zip") MB"

fresh() {
    bench_reap
    rm -rf "$work/root"
    cp -a "$work/installed" "$work/root"
    if [[ $1 == ours ]]; then
        "$apply" "$zip" "$work/root" "$sha" >/dev/null
        [[ -d $work/root/kestu/kestu_del/Kestu.app ]] || { echo "the update left no replaced files" >&2; exit 1; }
    fi
}
start() { bench_spawn "panel up" "$panel" "$work/root"; }
ours() {
    start
    # The start has removed what the update replaced.
    [[ ! -e $work/root/kestu/kestu_del ]] || { echo "the replaced files are still there after the start" >&2; return 1; }
}
bench_alternate "$runs" fresh ours start
bench_reap
bench_report "start until the main window is up" "ours, after a 100 MB self-update" "a start without an update" 1.2
bench_end
