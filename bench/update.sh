#!/usr/bin/env bash
# Updating an installed app of 20,000 files (100 MB of text) through the package job, against
# the local package service (scripts/package-service) on 127.0.0.1, beside "bsdtar -xzf" of the
# same tarball over a copy of the same installed tree. Every file of the app gets new content.
# Ours does the whole update in the panel: download of the package (about 15 MB), unzip into the
# package folder, the version check, the unpack over the installed app and the finishing
# (configuration copies, the registry write), and the main window's rebuild that the write
# causes, until that has ended with the app's row showing the new version; the baseline only
# unpacks. The panel's main window comes up untimed; the timed part runs from the order to start
# the job until the row shows.
# Usage: bench/update.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_install and
# bench/kestu_bench_archive. Everything is made in a temporary folder and removed at the end.
# Timing as bench/lib.sh says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-5}
install=$build/bench/kestu_bench_install
tree=$build/bench/kestu_bench_archive
bench_need_runs "$runs"
bench_need_bin "$install" "$tree"
bench_need zip bsdtar python3
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bench_work update

# package <version> <revision> <seed>: the app's package on the service, 20,000 files of text,
# 100 MB.
package() {
    rm -rf "$work/src" "$work/pkg"
    "$tree" tree "$work/src" 20000 $((100 * 1024 * 1024)) text "$3" >/dev/null
    mkdir -p "$work/pkg"
    bsdtar -czf "$work/pkg/many.tar.gz" -C "$work/src" .
    rm -rf "$work/src"
    printf '{"quorname": "many", "type": "app", "version": "%s", "mod": %d}\n' "$1" "$2" >"$work/pkg/info.json"
    rm -f "$svc/packages/many/many.zip"
    (cd "$work/pkg" && zip -0 -q "$svc/packages/many/many.zip" many.tar.gz info.json)
}

echo "laying out the test data in $work ..."
svc=$work/service
mkdir -p "$svc/packages/many"
printf '{"2": {"aid": "2", "quorname": "many"}}\n' >"$svc/catalogue.json"
bench_service "$svc"

# The installed app, 1.0 revision 1, installed the way the apps manager does it.
package 1.0 1 12345
"$install" install "$work/installed" "$base" 2 many utilities >/dev/null
[[ $(find "$work/installed/apps/many" -type f | wc -l) -eq 20000 ]] || { echo "the install is incomplete" >&2; exit 1; }
# 1.1 revision 2: the same paths, other content.
package 1.1 2 777
mv "$work/pkg/many.tar.gz" "$work/new.tar.gz"
cat "$svc/packages/many/many.zip" "$work/new.tar.gz" >/dev/null
echo "package: $(bench_mb "$svc/packages/many/many.zip") MB; its tarball unpacks to" \
    "$(bsdtar -tvzf "$work/new.tar.gz" | awk '{s += $5} END {printf "%.1f", s / 1048576}') MB"

fresh() {
    bench_reap
    if [[ $1 == ours ]]; then
        rm -rf "$work/root"
        cp -a "$work/installed" "$work/root"
        bench_spawn ready "$install" update-in-panel "$work/root" "$base" 2 many utilities 1.1 2
    else
        rm -rf "$work/tree"
        cp -a "$work/installed/apps/many" "$work/tree"
    fi
}
ours() {
    bench_say go
    bench_hear && [[ $bench_heard == "done "* ]]
}
baseline() { bsdtar -xzf "$work/new.tar.gz" -C "$work/tree"; }
bench_alternate "$runs" fresh ours baseline
bench_reap

# Both leave the same app folder behind (the last run of each).
diff -rq "$work/root/apps/many" "$work/tree" >/dev/null || { echo "the update and bsdtar differ" >&2; exit 1; }
bench_report "update of an installed app of 20,000 files, 100 MB" \
    "ours (download, unzip, check, unpack, finish, rebuild with the row)" "bsdtar -xzf over the same tree" 1.3
bench_end
