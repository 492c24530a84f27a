#!/usr/bin/env bash
# A first run of the installer window on a fresh root from the local service: the catalogue
# fetched from it, then three apps (PHP 8.2, Redis, Adminer), the library Adminer requires and
# the auto-installer, all real packages of the demo (scripts/demo-root with KESTU_DEMO_FRESH=1).
# Beside it, in the same run, the system's tools on the same files: curl for the catalogue, the
# feed and every archive, bsdtar -xf for every package archive and the auto-installer,
# bsdtar -xzf for every tarball.
# Usage: bench/firstrun.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_firstrun. Needs the
# demo's packages (scripts/setup) and curl, bsdtar. Everything lives in a temporary folder,
# removed at the end; the local service takes a free port. Timing as bench/lib.sh says: each
# side is one command timed from this shell (ours: the catalogue's download, then the installer
# window's whole run, from its construction to its close after the registry write).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-5}
repo=$(cd "$here/.." && pwd)
bin=$build/bench/kestu_bench_firstrun
bench_need_runs "$runs"
bench_need_bin "$bin"
bench_need curl bsdtar python3
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

bench_work firstrun

echo "laying out a fresh demo root and its packages in $work ..."
KESTU_DEMO_FRESH=1 bash "$repo/scripts/demo-root" "$work/root" >/dev/null
root=$(cd "$work/root" && pwd -P)
service=$root/demo-service
# The catalogue of this run: PHP 8.2, Redis and Adminer are the default apps.
python3 - "$service/catalogue.json" <<'PY'
import json, sys
path = sys.argv[1]
c = json.load(open(path, encoding="utf-8"))
for aid, r in c.items():
    r["default"] = "1" if r.get("quorname") in ("php82", "redis", "adminer") else "0"
json.dump(c, open(path, "w", encoding="utf-8"), indent=4)
PY

bench_service "$service"
sed -i "s|http://127.0.0.1:[0-9]*/|$base/|" "$service/installer.json"

# The same files by hand.
baseline() {
    local b=$work/base aid name
    curl -sf -o "$b/catalogue.json" "$base/apps.php?in=json&arch=mac64"
    curl -sf -o "$b/feed.json" "$base/updates.php?version=latest&panel=kestu&in=json"
    curl -sf -o "$b/quorvelline.zip" "$base/files/quorvelline.zip"
    mkdir -p "$b/quorvelline"
    bsdtar -xf "$b/quorvelline.zip" -C "$b/quorvelline"
    for pair in 3:php82 30:redis 31:adminer 32:adminer-design; do
        aid=${pair%%:*}
        name=${pair#*:}
        mkdir -p "$b/packages/$name" "$b/apps/$name"
        curl -sf -o "$b/packages/$name/$name.zip" "$base/giveapp.php?version=4.4&arch=mac64&appid=$aid"
        bsdtar -xf "$b/packages/$name/$name.zip" -C "$b/packages/$name"
        bsdtar -xzf "$b/packages/$name/$name.tar.gz" -C "$b/apps/$name"
    done
}
ours() { "$bin" "$root" "$base" 1 >>"$work/ours.txt"; }
fresh() {
    rm -rf "$work/base" "$root/apps" "$root/packages" "$root/kestu/quorvelline"
    mkdir -p "$work/base" "$root/apps" "$root/packages"
}
: >"$work/ours.txt"
bench_alternate "$runs" fresh ours baseline
if ! awk '$4 != 1 || $6 != "3,30,31,32" {bad = 1} END {exit bad}' "$work/ours.txt"; then
    echo "a run did not install everything:" >&2
    cat "$work/ours.txt" >&2
    exit 1
fi
echo "first run, catalogue + 3 apps + 1 library + auto-installer (${#bench_ours[@]} runs each, min / median / max)"
echo "  ours (catalogue, installer window's whole run, process start included): $(bench_stats "${bench_ours[@]}")"
echo "  curl + bsdtar -xf + bsdtar -xzf:                                         $(bench_stats "${bench_base[@]}")"
median=$(bench_median "${bench_ours[@]}")
bench_line "$(bench_le "$median" 9999999999)" \
    "$(awk -v o="$median" -v b="$(bench_median "${bench_base[@]}")" 'BEGIN {
        printf "median %.3f s, ratio ours/baseline %.2fx (target: median under 10 s)", o / 1e9, o / b }')"
bench_end
