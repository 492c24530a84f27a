#!/usr/bin/env bash
# The install pipeline beside curl and bsdtar on the same files, against the local package
# service (scripts/package-service) on 127.0.0.1:
#   downloading a 300 MB package                     ours vs "curl -s -o"
#   installing a 300 MB package of 20,000 files      ours vs curl + "bsdtar -xf" + "bsdtar -xzf"
#     (download, unzip into the package folder, unpack the tarball into the app folder, and for
#      ours the finishing: configuration copies, the registry write, and the main window's
#      rebuild that it causes, until that has ended with the app's row there); the files do
#      not compress, so the package is 300 MB to fetch and 300 MB unpacked
#   the lateness of the panel's status timer (1000 ms) and of a 20 ms probe, both on the GUI
#   thread, during those installs of ours (until the job's end).
# Our install runs in the panel: its main window comes up untimed, and the timed part runs from
# the order to start the job until the rebuild shows the row.
# Usage: bench/install.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_install and
# bench/kestu_bench_archive. Everything is made in a temporary folder and removed at the end.
# Timing as bench/lib.sh says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-5}
bin=$build/bench/kestu_bench_install
tree=$build/bench/kestu_bench_archive
bench_need_runs "$runs"
bench_need_bin "$bin" "$tree"
bench_need curl zip bsdtar python3
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bench_work install

echo "laying out the test data in $work ..."
svc=$work/service
mkdir -p "$svc/packages/big" "$svc/packages/many"
# A 300 MB package of one incompressible file, for the download.
"$tree" tree "$work/bigsrc" 1 $((300 * 1024 * 1024)) noise >/dev/null
(cd "$work/bigsrc" && zip -0 -q -r "$svc/packages/big/big.zip" .)
rm -rf "$work/bigsrc"
# A package whose tarball holds 20,000 files that do not compress, 300 MB in all.
"$tree" tree "$work/manysrc" 20000 $((300 * 1024 * 1024)) noise >/dev/null
mkdir -p "$work/manypkg"
bsdtar -czf "$work/manypkg/many.tar.gz" -C "$work/manysrc" .
rm -rf "$work/manysrc"
printf '{"quorname": "many", "type": "utility"}\n' >"$work/manypkg/info.json"
(cd "$work/manypkg" && zip -0 -q "$svc/packages/many/many.zip" many.tar.gz info.json)
rm -rf "$work/manypkg"
printf '{"1": {"aid": "1", "quorname": "big"}, "2": {"aid": "2", "quorname": "many"}}\n' >"$svc/catalogue.json"
cat "$svc"/packages/*/*.zip >/dev/null
echo "package sizes: $(bench_mb "$svc/packages/big/big.zip") MB and $(bench_mb "$svc/packages/many/many.zip") MB"

bench_service "$svc"
url() { echo "$base/giveapp.php?version=4.4&arch=mac64&appid=$1"; }

# --- download ---
no_download() { rm -f "$work/dl.zip"; }
ours() { "$bin" download "$(url 1)" "$work/dl.zip" >>"$work/download.txt"; }
baseline() { curl -sf -o "$work/dl.zip" "$(url 1)"; }
: >"$work/download.txt"
bench_alternate "$runs" no_download ours baseline
cmp -s "$work/dl.zip" "$svc/packages/big/big.zip" || { echo "the download differs" >&2; exit 1; }
awk -v s="$(stat -c %s "$svc/packages/big/big.zip")" '$1 != s {bad = 1} END {exit bad}' "$work/download.txt" \
    || { echo "one of our downloads came out short" >&2; exit 1; }
# 0.9x of curl's throughput is 1/0.9 of its time.
bench_report "download of a $(bench_mb "$svc/packages/big/big.zip") MB package" "ours" "curl -o" 1.11
peak=$(awk '{if ($3 > m) m = $3} END {printf "%.0f", m / 1024}' "$work/download.txt")
bench_line "$(bench_le "$peak" 49)" "our peak RSS: $peak MB (target: flat, under 50 MB)"

# --- whole install, until the main window shows its row ---
fresh() {
    bench_reap
    if [[ $1 == ours ]]; then
        rm -rf "$work/root"
        bench_spawn ready "$bin" install-in-panel "$work/root" "$base" 2 many utilities
    else
        rm -rf "$work/base"
    fi
}
late=() probe=()
ours() {
    bench_say go
    bench_hear || return 1
    read -r status _ lateness _ plateness <<<"$bench_heard"
    [[ $status == "done" ]] || return 1
    late+=("$lateness")
    probe+=("$plateness")
}
baseline() {
    mkdir -p "$work/base/packages/many" "$work/base/apps/many"
    curl -sf -o "$work/base/packages/many/many.zip" "$(url 2)"
    bsdtar -xf "$work/base/packages/many/many.zip" -C "$work/base/packages/many"
    bsdtar -xzf "$work/base/packages/many/many.tar.gz" -C "$work/base/apps/many"
}
bench_alternate "$runs" fresh ours baseline
bench_reap
[[ $(find "$work/root/apps/many" -type f | wc -l) -eq 20000 ]] || { echo "our install is incomplete" >&2; exit 1; }
bench_report "install of a $(bench_mb "$svc/packages/many/many.zip") MB package of 20,000 files" \
    "ours (download, unzip, unpack, finish, rebuild with the row)" "curl + bsdtar -xf + bsdtar -xzf" 1.2
worst=$(bench_max "${late[@]}")
bench_line "$(bench_le "$worst" 49)" \
    "during our installs: status timer ticks at most $worst ms late (1000 ms period; target: under 50 ms)"
echo "  20 ms probe at most $(bench_max "${probe[@]}") ms late"
bench_end
