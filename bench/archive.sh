#!/usr/bin/env bash
# The unpacking layer beside the system's own tools on the same files, in one run:
#   a 300 MB zip of stored entries against "unzip -q -o",
#   a 300 MB tar.gz of 20,000 entries against "bsdtar -xzf" (content that does not compress, so
#   the archive itself is 300 MB), and the same with text content (300 MB unpacked, ~45 MB packed).
# Usage: bench/archive.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_archive.
# Everything is made in a temporary folder and removed at the end. Times are wall clock
# (including process start) with a warm page cache; the median of the runs is shown.
set -euo pipefail

build=${1:-"$(dirname "$0")/../build"}
runs=${2:-5}
bin=$build/bench/kestu_bench_archive
if [[ ! -x $bin ]]; then
    echo "no $bin: build the project first (cmake --build $build)" >&2
    exit 2
fi
for tool in unzip zip bsdtar; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
secs() { awk -v ns="$1" 'BEGIN {printf "%.3f", ns / 1e9}'; }

echo "laying out the test data in $work ..."
"$bin" tree "$work/zipsrc" 300 $((300 * 1024 * 1024)) noise
(cd "$work/zipsrc" && zip -0 -q -r "$work/stored.zip" .)
rm -rf "$work/zipsrc"
"$bin" tree "$work/tarsrc" 20000 $((300 * 1024 * 1024)) noise
bsdtar -czf "$work/many.tar.gz" -C "$work/tarsrc" .
rm -rf "$work/tarsrc"
"$bin" tree "$work/tarsrc" 20000 $((300 * 1024 * 1024)) text
bsdtar -czf "$work/text.tar.gz" -C "$work/tarsrc" .
rm -rf "$work/tarsrc"

# run <command...>: prints the wall time in ns; the output folder is emptied first.
run() {
    rm -rf "$work/out"
    mkdir -p "$work/out"
    sync
    local t0 t1
    t0=$(now)
    "$@" >"$work/last.txt"
    t1=$(now)
    echo $((t1 - t0))
}

compare() {
    local name=$1 archive=$2 baseline_label=$3
    shift 3
    local base_times=() our_times=() extra=() line
    # The order alternates, so neither side always runs right after the other's files were deleted.
    for ((i = 0; i < runs; i++)); do
        if ((i % 2)); then
            base_times+=("$(run "$@")")
        fi
        our_times+=("$(run "$bin" unpack "$archive" "$work/out")")
        read -r _ before after _ _ <"$work/last.txt"
        extra+=($(((after - before) / 1024)))
        if ((i % 2 == 0)); then
            base_times+=("$(run "$@")")
        fi
    done
    local base ours ratio
    base=$(printf '%s\n' "${base_times[@]}" | median)
    ours=$(printf '%s\n' "${our_times[@]}" | median)
    ratio=$(awk -v a="$ours" -v b="$base" 'BEGIN {printf "%.2f", a / b}')
    local extra_mb
    extra_mb=$(printf '%s\n' "${extra[@]}" | sort -n | tail -1)
    printf '%-40s ours: %s s (%sx, extra peak RSS %s MB) | %s: %s s\n' \
        "$name" "$(secs "$ours")" "$ratio" "$extra_mb" "$baseline_label" "$(secs "$base")"
}

compare "300 MB zip, stored entries" "$work/stored.zip" "unzip -q -o" \
    unzip -q -o "$work/stored.zip" -d "$work/out"
compare "300 MB tar.gz, 20,000 entries" "$work/many.tar.gz" "bsdtar -xzf" \
    bsdtar -xzf "$work/many.tar.gz" -C "$work/out"
compare "tar.gz of 300 MB text, 20,000 entries" "$work/text.tar.gz" "bsdtar -xzf" \
    bsdtar -xzf "$work/text.tar.gz" -C "$work/out"
echo "archive sizes: zip $(($(stat -c %s "$work/stored.zip") / 1048576)) MB," \
    "tar.gz $(($(stat -c %s "$work/many.tar.gz") / 1048576)) MB, text tar.gz $(($(stat -c %s "$work/text.tar.gz") / 1048576)) MB"
echo "targets: at most 1.1x the baseline; under 50 MB extra peak RSS for the zip"
