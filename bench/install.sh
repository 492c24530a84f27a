#!/usr/bin/env bash
# The install pipeline beside curl, unzip and bsdtar on the same files, in one run, against the
# local package service (scripts/package-service) on 127.0.0.1:
#   downloading a 300 MB package                       ours vs "curl -s -o"
#   installing a 300 MB package of 20,000 files        ours vs curl + "unzip -q -o" + "bsdtar -xzf"
#     (download, unzip into the package folder, unpack the tarball into the app folder, and for
#      ours the finishing: configuration copies and the registry write)
#   the lateness of a timer at the status timer's period (1000 ms) and of a 20 ms probe, both on
#   the GUI thread, during our install.
# Usage: bench/install.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_install and
# bench/kestu_bench_archive. Everything is made in a temporary folder and removed at the end.
# Times are wall clock with a warm page cache; the median of the runs is shown.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
runs=${2:-3}
bin=$build/bench/kestu_bench_install
tree=$build/bench/kestu_bench_archive
for b in "$bin" "$tree"; do
    [[ -x $b ]] || { echo "no $b: build the project first (cmake --build $build)" >&2; exit 2; }
done
for tool in curl unzip zip bsdtar python3; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench-install.XXXXXX")
service_pid=
cleanup() {
    [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
secs() { awk -v ns="$1" 'BEGIN {printf "%.3f", ns / 1e9}'; }

echo "laying out the test data in $work ..."
svc=$work/service
mkdir -p "$svc/packages/big" "$svc/packages/many"
# A 300 MB package of one incompressible file, for the download.
"$tree" tree "$work/bigsrc" 1 $((300 * 1024 * 1024)) noise >/dev/null
(cd "$work/bigsrc" && zip -0 -q -r "$svc/packages/big/big.zip" .)
rm -rf "$work/bigsrc"
# A package whose tarball holds 20,000 files, 300 MB in all.
"$tree" tree "$work/manysrc" 20000 $((300 * 1024 * 1024)) text >/dev/null
mkdir -p "$work/manypkg"
bsdtar -czf "$work/manypkg/many.tar.gz" -C "$work/manysrc" .
rm -rf "$work/manysrc"
printf '{"quorname": "many", "type": "utility"}\n' >"$work/manypkg/info.json"
(cd "$work/manypkg" && zip -0 -q "$svc/packages/many/many.zip" many.tar.gz info.json)
rm -rf "$work/manypkg"
printf '{"1": {"aid": "1", "quorname": "big"}, "2": {"aid": "2", "quorname": "many"}}\n' >"$svc/catalogue.json"
echo "package sizes: $(du -m "$svc/packages/big/big.zip" | cut -f1) MB and $(du -m "$svc/packages/many/many.zip" | cut -f1) MB"

python3 "$here/../scripts/package-service" --folder "$svc" --port-file "$work/port" >/dev/null 2>&1 &
service_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.05; done
port=$(cat "$work/port")
base="http://127.0.0.1:$port"
url() { echo "$base/giveapp.php?version=4.4&arch=mac64&appid=$1"; }

timed() { # command...: wall time in ns
    local t0 t1
    t0=$(now)
    "$@" >"$work/last.txt"
    t1=$(now)
    echo $((t1 - t0))
}

# --- download ---
base_t=() our_t=() rss=()
for ((i = 0; i < runs; i++)); do
    rm -f "$work/dl.zip"
    base_t+=("$(timed curl -s -o "$work/dl.zip" "$(url 1)")")
    rm -f "$work/dl.zip"
    "$bin" download "$(url 1)" "$work/dl.zip" >"$work/last.txt"
    read -r ns bytes _ after <"$work/last.txt"
    our_t+=("$ns")
    rss+=("$after")
done
size=$(stat -c %s "$work/dl.zip")
b=$(printf '%s\n' "${base_t[@]}" | median)
o=$(printf '%s\n' "${our_t[@]}" | median)
peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
awk -v s="$size" -v o="$o" -v b="$b" -v p="$peak" 'BEGIN {
    printf "download 300 MB:  ours %.0f MB/s (%.2fx of curl, peak RSS %d MB) | curl -o: %.0f MB/s\n",
        s / (o / 1e9) / 1048576, (s / o) / (s / b), p / 1024, s / (b / 1e9) / 1048576 }'

# --- whole install ---
baseline_install() {
    rm -rf "$work/base"
    mkdir -p "$work/base/packages/many" "$work/base/apps/many"
    curl -s -o "$work/base/packages/many/many.zip" "$(url 2)"
    unzip -q -o "$work/base/packages/many/many.zip" -d "$work/base/packages/many"
    bsdtar -xzf "$work/base/packages/many/many.tar.gz" -C "$work/base/apps/many"
}
base_t=() our_t=() late=() probe=()
for ((i = 0; i < runs; i++)); do
    base_t+=("$(timed baseline_install)")
    rm -rf "$work/base"
    sync
    rm -rf "$work/root"
    "$bin" install "$work/root" "$base" 2 many utilities >"$work/last.txt"
    read -r ns status ticks lateness pticks plateness <"$work/last.txt"
    [[ $status == done ]] || { echo "our install failed" >&2; exit 1; }
    [[ $(find "$work/root/apps/many" -type f | wc -l) -eq 20000 ]] || { echo "our install is incomplete" >&2; exit 1; }
    our_t+=("$ns")
    late+=("$lateness")
    probe+=("$plateness")
    rm -rf "$work/root"
    sync
done
b=$(printf '%s\n' "${base_t[@]}" | median)
o=$(printf '%s\n' "${our_t[@]}" | median)
maxlate=$(printf '%s\n' "${late[@]}" | sort -n | tail -1)
maxprobe=$(printf '%s\n' "${probe[@]}" | sort -n | tail -1)
awk -v o="$o" -v b="$b" 'BEGIN {
    printf "install 300 MB, 20,000 files:  ours %.3f s (%.2fx) | curl + unzip + bsdtar: %.3f s\n", o / 1e9, o / b, b / 1e9 }'
echo "status timer during our install: ticks at most $maxlate ms late (1000 ms period); 20 ms probe at most $maxprobe ms late"
echo "targets: download at least 0.9x curl's throughput with flat memory; install at most 1.2x; ticks under 50 ms late"
