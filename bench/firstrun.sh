#!/usr/bin/env bash
# A first run of the installer window on a fresh root from the local service: three apps
# (PHP 8.2, Redis, Adminer), the library Adminer requires and the auto-installer, all real
# packages of the demo (scripts/demo-root with KESTU_DEMO_FRESH=1). Beside it, in the same run,
# the system's tools on the same files: curl for the feed and every archive, bsdtar -xf for
# every package archive and the auto-installer, bsdtar -xzf for every tarball.
# Usage: bench/firstrun.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_firstrun. Needs the
# demo's packages (scripts/setup) and curl, bsdtar. Everything lives in a temporary folder,
# removed at the end; the local service takes a free port. Timing as bench/lib.sh says: each
# side is one command timed from this shell (ours: the installer window's whole run, from its
# construction to its close after the registry write).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-5}
repo=$(cd "$here/.." && pwd)
bin=$build/bench/kestu_bench_firstrun
bench_need_runs "$runs"
bench_need_bin "$bin"
bench_need curl bsdtar python3
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench-firstrun.XXXXXX")
service_pid=
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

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
cp -- "$service/catalogue.json" "$root/kestu/json/kestu_apps.json"

python3 "$repo/scripts/package-service" --folder "$service" --port 0 --port-file "$work/port" >/dev/null &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"
sed -i "s|http://127.0.0.1:[0-9]*/|$base/|" "$service/installer.json"

# The same files by hand.
baseline() {
    local b=$work/base aid name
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
echo "first run, 3 apps + 1 library + auto-installer (${#bench_ours[@]} runs each, min / median / max)"
echo "  ours (installer window, whole run, process start included): $(bench_stats "${bench_ours[@]}")"
echo "  curl + bsdtar -xf + bsdtar -xzf:                             $(bench_stats "${bench_base[@]}")"
awk -v o="$(bench_median "${bench_ours[@]}")" -v b="$(bench_median "${bench_base[@]}")" 'BEGIN {
    printf "  ratio ours/baseline %.2fx; target: under 10 s: %s\n", o / b, o < 10e9 ? "met" : "NOT met" }'
