#!/usr/bin/env bash
# Start-up after a self-update that replaced many files: the time from the program's start
# (its main) until the main window shows (and from the password answer until then) with the update's replaced
# files in kestu/kestu_del, against the same start without them. The deletion runs on the
# pool once the window is up; when it ended is shown too, and every run checks that nothing of
# them is left. Target: our median within 0.3 s of the baseline's; the script exits 1 when it
# is missed.
# Usage: bench/leftovers_startup.sh [build dir] [runs]   (builds nothing: build first)
# Timing as bench/lib.sh says, but the figures come from inside the program (since its main
# began, and from the answer): the two sides run in alternating order, each on a fresh root
# laid out untimed and synced first. The roots live in one scratch folder, removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-7}
files=40000
bin=$build/bench/kestu_bench_leftovers
bench_need_runs "$runs"
bench_need_bin "$bin"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench-leftovers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

declare -A window answer deleted
one() {  # one <side>: with | without
    local side=$1 root=$scratch/root w a d
    rm -rf "$root"
    "$bin" prepare "$root" "$([[ $side == with ]] && echo "$files" || echo 0)" || { echo "could not lay out $root" >&2; exit 1; }
    sync
    read -r w a d < <("$bin" run "$root") || { echo "the $side run failed" >&2; exit 1; }
    if [[ -e $root/kestu/kestu_del || -e $root/kestu/.being-deleted ]]; then
        echo "the $side run left replaced files behind" >&2
        exit 1
    fi
    window[$side]+="$w "
    answer[$side]+="$a "
    deleted[$side]+="$d "
    rm -rf "$root"
}
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then one with; one without; else one without; one with; fi
done

target_ns=300000000
# shellcheck disable=SC2086
gap=$(($(bench_median ${window[with]}) - $(bench_median ${window[without]})))
# shellcheck disable=SC2086
gap_answer=$(($(bench_median ${answer[with]}) - $(bench_median ${answer[without]})))
echo "start-up with $files replaced files against none ($runs runs each, min / median / max)"
for side in with without; do
    # shellcheck disable=SC2086
    printf '  %-8s window after main: %s   after the answer: %s   deletion ended: %s\n' "$side:" \
        "$(bench_stats ${window[$side]})" "$(bench_stats ${answer[$side]})" "$(bench_stats ${deleted[$side]})"
done
verdict=met
((gap <= target_ns && gap_answer <= target_ns)) || verdict="NOT met"
awk -v g="$gap" -v a="$gap_answer" -v v="$verdict" 'BEGIN {
    printf "  window later by %.3f s after main, %.3f s after the answer (target <= 0.300 s): %s\n", g / 1e9, a / 1e9, v }'
[[ $verdict == met ]]
