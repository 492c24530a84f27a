#!/usr/bin/env bash
# CPU use of a 5 s wait; then start-up with no saved password against remote services that
# refuse at once, stall (take the connection and never answer) or trickle (a byte every 0.2 s):
# the time from process start until the password dialog shows, and from its answer (given the
# moment it shows, the hardest case for the wait that follows) until the main window shows.
# The refusing services are the reference: nothing there is worth waiting for.
# Usage: bench/waits_startup.sh [build dir] [runs]   (builds nothing: build first)
# Timing as bench/lib.sh says, but the figures come from inside the program (since process
# start, and between two points of its own): the three cases run in rotating order. The
# programs' temporary roots live in a folder of this script's, removed however it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-7}
bin=$build/bench/kestu_bench_startup
bench_need_runs "$runs"
bench_need_bin "$build/bench/kestu_bench_waits" "$bin"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bench_work waits

"$build/bench/kestu_bench_waits"

cases=(refuse stall trickle)
declare -A dialog after
for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < ${#cases[@]}; k++)); do
        c=${cases[$(((i + k) % ${#cases[@]}))]}
        read -r d a < <("$bin" "$c") || { echo "the $c run failed" >&2; exit 1; }
        dialog[$c]+="$d "
        after[$c]+="$a "
    done
done

target_ns=300000000
echo "start-up, no saved password ($runs runs each, min / median / max; target: every max within 0.3 s)"
for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    met=$( (($(bench_max ${dialog[$c]}) <= target_ns && $(bench_max ${after[$c]}) <= target_ns)) && echo 1 || echo 0)
    # shellcheck disable=SC2086
    bench_line "$met" "$(printf '%-8s dialog after start: %s   window after the answer: %s' "$c:" \
        "$(bench_stats ${dialog[$c]})" "$(bench_stats ${after[$c]})")"
done
bench_end
