#!/usr/bin/env bash
# The idle panel's CPU use beside one raw read of every process's command name, in one
# run; and one status tick's lookup work and the cost of matching many names.
#
# Usage: bench/status_tick.sh [build dir] [seconds] [runs] [windows]
# Builds nothing: the build dir (default: build beside this script) must hold
# bench/kestu_bench_status, bench/kestu_bench_panel and bench/kestu_bench_rawread. Makes
# sure about 600 processes exist (starts "sleep" processes when fewer run, and ends them
# afterwards), lays out a temporary install root with 10 running services (renamed
# copies of sleep with their pid files), starts the panel (its main window) on it, and measures
# its CPU time over windows (default 5) of the given seconds (default 4) after it has settled. The baseline runs
# beside it over the same seconds: a process that makes one raw read of every command
# name once a second, so both pay the same for waking up with cold caches on a machine
# under the same load.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"
build=${1:-$here/../build}
seconds=${2:-4}
runs=${3:-300}
windows=${4:-5}
((windows >= 5)) || { echo "at least 5 windows, please" >&2; exit 2; }
status_bin=$build/bench/kestu_bench_status
panel_bin=$build/bench/kestu_bench_panel
raw_bin=$build/bench/kestu_bench_rawread
bench_need_bin "$status_bin" "$panel_bin" "$raw_bin"

bench_work status
root=$work
started=()
panel=
baseline=
cleanup() {
    for p in $panel $baseline; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    if ((${#started[@]})); then
        kill "${started[@]}" 2>/dev/null || true
        wait "${started[@]}" 2>/dev/null || true
    fi
}
bench_at_exit cleanup

# A glob, not find: a process that ends while the folder is read is simply not counted.
count_processes() {
    local entries
    shopt -s nullglob
    entries=(/proc/[0-9]*)
    shopt -u nullglob
    echo "${#entries[@]}"
}

# CPU time of a process and all its threads, in nanoseconds (the scheduler's own count,
# much finer than the clock ticks of /proc/<pid>/stat).
cpu_ns() {
    local total=0 t first
    for t in /proc/"$1"/task/*/schedstat; do
        read -r first _ <"$t" 2>/dev/null || continue
        total=$((total + first))
    done
    echo "$total"
}

# Ten services, each running under its own name, with a second name that does not run
# for every other one.
mkdir -p "$root/apps" "$root/packages" "$root/kestu/data" "$root/kestu/json"
registry="{"
for i in $(seq 0 9); do
    name=$(printf 'service%02d' "$i")
    if ((i % 2)); then procs='"'$name'd", "'$name'w"'; else procs='"'$name'd"'; fi
    mkdir -p "$root/packages/$name" "$root/apps/$name"
    cp /bin/sleep "$root/apps/$name/${name}d"
    "$root/apps/$name/${name}d" 3600 &
    started+=($!)
    echo $! >"$root/apps/$name/$name.pid"
    cat >"$root/packages/$name/info.json" <<EOF
{
    "quorname": "$name",
    "type": "service",
    "process": [$procs],
    "pid": "/$name/$name.pid",
    "commands": {"mac": "true"},
    "stop_commands": {"mac": "get_pid"}
}
EOF
    ((i == 0)) || registry+=","
    registry+="\"$((i + 1))\": {\"aid\": \"$((i + 1))\", \"name\": \"$name\", \"fullname\": \"Service $i\",
        \"type\": \"service\", \"group_type\": \"service$i\", \"version\": \"1\", \"default\": \"1\"}"
done
echo "$registry}" >"$root/kestu/data/apps"
echo "{}" >"$root/kestu/json/kestu_apps.json"
date >"$root/kestu/data/LastRun.txt"

want=600
have=$(count_processes)
for ((i = have; i < want; i++)); do
    sleep 3600 &
    started+=($!)
done
echo "processes: $(count_processes) (started ${#started[@]})"

"$status_bin" "$root" "$runs" | tee "$root/status.out"
hot_raw_us=$(sed -n 's/^raw_us=//p' "$root/status.out")

# The panel, idle on that root, and the baseline beside it.
QT_QPA_PLATFORM=offscreen "$panel_bin" "$root" >"$root/panel.out" 2>"$root/panel.err" &
panel=$!
"$raw_bin" &
baseline=$!
for _ in $(seq 1 100); do
    grep -q "panel up" "$root/panel.out" 2>/dev/null && break
    sleep 0.1
done
grep -q "panel up" "$root/panel.out" || { echo "the panel did not come up" >&2; cat "$root/panel.err" >&2; exit 1; }
sleep 3
# Windows one after the other, both measured over each: min, median and max of the ratio.
ratios=()
for ((w = 0; w < windows; w++)); do
    p0=$(cpu_ns "$panel")
    b0=$(cpu_ns "$baseline")
    sleep "$seconds"
    p1=$(cpu_ns "$panel")
    b1=$(cpu_ns "$baseline")
    ratios+=("$(awk -v p="$((p1 - p0))" -v b="$((b1 - b0))" 'BEGIN {printf "%.3f", p / b}')")
    echo "window $((w + 1)): idle panel $(((p1 - p0) / 1000 / seconds)) us of CPU per second;" \
        "baseline $(((b1 - b0) / 1000 / seconds)) us per second"
done
echo "baseline in a loop: ${hot_raw_us} us per raw read of every command name"
ratio_line=$(printf '%s\n' "${ratios[@]}" | sort -n | awk -v n="$windows" -v s="$seconds" '{a[NR] = $1} END {
    printf "idle panel per second = raw reads per second x (min / median / max of %d windows of %d s): %.2f / %.2f / %.2f (target: median at most 1.5)",
        n, s, a[1], a[int((NR + 1) / 2)], a[NR] }')
bench_line "$(bench_le "$(bench_median "${ratios[@]}")" 1.5)" "$ratio_line"
bench_end
