#!/usr/bin/env bash
# One status tick's listing work beside one raw read of the process table, in one run.
#
# Usage: bench/status_tick.sh [build dir] [runs]
# Builds nothing: the build dir (default /work/main/build) must hold bench/kestu_bench_status.
# Makes sure about 500 processes exist (starts "sleep 60" processes when fewer run, and
# ends them afterwards), lays out a temporary install root with 10 active services,
# their descriptors and pid files, and prints the figures.
set -euo pipefail

build=${1:-/work/main/build}
runs=${2:-300}
bin=$build/bench/kestu_bench_status
if [[ ! -x $bin ]]; then
    echo "no $bin: build the project first (cmake --build $build)" >&2
    exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench.XXXXXX")
sleepers=()
cleanup() {
    if ((${#sleepers[@]})); then
        kill "${sleepers[@]}" 2>/dev/null || true
        wait "${sleepers[@]}" 2>/dev/null || true
    fi
    rm -rf "$root"
}
trap cleanup EXIT

count_processes() { find /proc -maxdepth 1 -name '[0-9]*' | wc -l; }

want=500
have=$(count_processes)
if ((have < want)); then
    for ((i = have; i < want; i++)); do
        sleep 60 &
        sleepers+=($!)
    done
fi

# Ten services of two process names each: some run ("sleep", "bash"), some do not.
mkdir -p "$root/apps" "$root/packages" "$root/kestu/data"
for i in $(seq 0 9); do
    name=$(printf 'service%02d' "$i")
    case $((i % 3)) in
        0) procs='"sleep", "'$name'd"' ;;
        1) procs='"'$name'd", "bash"' ;;
        *) procs='"'$name'd", "'$name'w"' ;;
    esac
    mkdir -p "$root/packages/$name" "$root/apps/$name"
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
    echo $$ >"$root/apps/$name/$name.pid"
done

echo "started sleepers: ${#sleepers[@]}"
"$bin" "$root" "$runs"
